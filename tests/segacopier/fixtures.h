// Fixtures for segacopier's end-to-end tests: plain images with a game
// header, and the same images written in every layout straight from the
// byte rules (not by any code of segacopier), the digests python3 computes,
// and a snapshot of a directory.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../e2e/harness.h"

namespace sc {

constexpr std::size_t kMbit = 131072;
constexpr std::size_t kBlock = 16384;
constexpr std::size_t kUnit = 1048576;
constexpr std::size_t kPiece = 524288;

/// The segacopier under test.
const std::string& segacopier();
const std::string& varnok();
const std::string& tildra();

/// Runs segacopier with `args` in `dir`.
e2e::RunResult run(const std::string& dir, const std::vector<std::string>& args);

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

/// Writes the files of files_of into `dir`.
void write_all(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& files);

/// CRC32 and SHA-1 of `data` as python3's zlib and hashlib give them.
std::pair<std::string, std::string> python_digests(const std::string& data);

/// What python3 prints for `code`, run in `dir` (a program of this system,
/// whatever the tools under test are).
std::string python(const std::string& dir, const std::string& code);

/// The bytes of a file, read in large pieces; a test failure when it
/// cannot be read.
std::string slurp(const std::string& path);

/// Every file of `dir` (not recursive) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);

/// True when the two files hold the same bytes; a failure names the first
/// differing offset.
::testing::AssertionResult same_file(const std::string& a, const std::string& b);

/// Whether all sizes of the large tables are to run (the developer build),
/// or a few (sanitizers and emulators).
bool all_sizes();

}  // namespace sc
