// The one maker of game images for the tests: a seeded plain image with a
// valid game header and checksum at any size, and each copier layout of it,
// written straight from the byte rules (no code of segacopier's). Pure: it
// only builds bytes in memory, for unit and end-to-end tests alike.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sc {

constexpr std::size_t kMbit = 131072;
constexpr std::size_t kBlock = 16384;
constexpr std::size_t kUnit = 1048576;
constexpr std::size_t kPiece = 524288;

/// A plain image of `size` bytes of random content (from `seed`) with a
/// game header: "SEGA MEGA DRIVE ", a copyright, titles (the domestic one
/// with a byte outside ASCII), a product number, ROM 0 to size - 1, RAM,
/// the region "JUE", and the checksum computed here. With `sega` false the
/// system name is "NOT A GAME".
std::string game(std::size_t size, unsigned seed, bool sega = true);

/// The checksum of a plain image: big-endian words from 0x200 to the end.
unsigned checksum(const std::string& plain);

/// `data` padded with 0x00 to a multiple of `grain`.
std::string padded(const std::string& data, std::size_t grain);

/// The five layouts, by their command-line names.
extern const std::vector<std::string> kLayouts;
/// The grain a layout pads to.
std::size_t grain_of(const std::string& layout);

/// Plain bytes (a whole number of `grain` bytes) in split order: of every
/// grain, the odd-address bytes, then the even-address ones.
std::string split(const std::string& plain, std::size_t grain);
/// The inverse of split.
std::string unsplit(const std::string& data, std::size_t grain);

/// The piece header: byte 0 the payload's blocks (low 8 bits), 03, byte 2
/// 40 or (last) 00, AA BB 06 at 8.
std::string header(std::size_t payload, bool last);

/// The files that hold `plain` in `layout`, named from `name` (a file name
/// for bin and smd, a prefix for the others), each with its bytes: padded
/// to the layout's grain, FE pieces of 524,288 payload bytes (the last one
/// shorter), MGD2 files of one unit each with the extension of the size.
std::vector<std::pair<std::string, std::string>> files_of(const std::string& layout,
                                                          const std::string& name,
                                                          const std::string& plain);

}  // namespace sc
