// The byte rules of the layouts a Mega Drive game is kept in, the piece
// header, the game header at 0x100 and its checksum. Pure computation on
// bytes in memory: no I/O, nothing printed, nothing ends the program.
//
// A plain image is the cartridge as the 68000 sees it, address 0 first; the
// even address of a 16-bit word is its high byte. The copier layouts keep
// each grain of it (a 16 KiB block in FE data, an 8M unit in MGD2 data) as
// its odd-address bytes followed by its even-address bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout.h"

namespace segacopier {

/// The five layouts.
enum class Layout {
  bin,   ///< plain image (.bin, .md, .gen)
  smd,   ///< one file: a 512-byte header, then the FE data of the whole game
  fe,    ///< FE piece set, interlaced (as tildra writes it)
  fe_n,  ///< FE piece set, non-interlaced: MGD2 order inside its pieces (varnok -n)
  mgd2,  ///< MGD2 image files, one 8M unit each
  // Readings of a source only, never written:
  bin_headered,  ///< a plain image behind a 512-byte header (the header dropped)
  bin_swapped,   ///< a plain image with the bytes of every word swapped
  fe_raw         ///< FE data (interlaced) without a header
};

/// The layout's name on the command line: bin, smd, fe, fe-n, mgd2,
/// bin-headered, bin-swapped, fe-raw.
const char* layout_name(Layout l);
/// The layout of a command-line name; none for an unknown name.
std::optional<Layout> layout_from_name(const std::string& name);

/// The unit in which a layout stores its data, and so the size it pads to:
/// 16 KiB blocks for smd, fe and fe-raw, 8M units for mgd2 and fe-n, a
/// word for bin-swapped, 1 byte for bin and bin-headered.
std::int64_t grain(Layout l);

/// A size in Mbit: "8", or, when not whole, cut (not rounded) to two
/// decimals, with more where two would show a whole number: "4.50",
/// "7.99" for 1,048,575 bytes, "8.000007" for 1,048,577.
std::string mbit_text(std::int64_t bytes);

/// `size` rounded up to a whole number of `grain`-sized pieces.
std::int64_t padded_size(std::int64_t size, std::int64_t grain);

// ---------------------------------------------------------------------------
// Byte order

/// Plain bytes to split order: of every `grain` bytes (even; 16,384 for FE
/// data, 1,048,576 for MGD2 data), the odd-address bytes first, then the
/// even-address ones. `size` is a multiple of `grain`. `out` may be
/// `plain` itself: a small grain is then reordered where it lies, in the
/// processor's cache.
void plain_to_split(const unsigned char* plain, unsigned char* out, std::size_t size,
                    std::size_t grain);
/// The inverse of plain_to_split; `out` may be `split` itself.
void split_to_plain(const unsigned char* split, unsigned char* out, std::size_t size,
                    std::size_t grain);

/// One 8M unit of FE data (interlaced) to MGD2 order, by half-blocks.
void fe_unit_to_mgd2(const unsigned char* fe, unsigned char* mgd2);
/// One 8M unit of MGD2 data to FE data (interlaced), by half-blocks.
void mgd2_unit_to_fe(const unsigned char* mgd2, unsigned char* fe);

/// Plain bytes to the stored order of `l` (bin: a copy); `size` a multiple
/// of grain(l). `out` may be `plain` itself (the bytes are then reordered
/// where they lie, which for a small grain keeps them in the cache).
void encode(Layout l, const unsigned char* plain, unsigned char* out, std::size_t size);
/// Stored bytes of `l` (any layout or reading) to plain; `size` a
/// multiple of grain(l). `out` may be `stored` itself.
void decode(Layout l, const unsigned char* stored, unsigned char* out, std::size_t size);

// ---------------------------------------------------------------------------
// The piece header of an FE piece or an .smd file

constexpr std::size_t kHeaderSize = static_cast<std::size_t>(layout::kHeaderSize);
using Header = std::array<unsigned char, kHeaderSize>;

/// The header of a piece whose payload is `payload` bytes: byte 0 the low 8
/// bits of its number of 16 KiB blocks, byte 1 0x03, byte 2 0x40 when more
/// pieces follow and 0x00 in the last, bytes 8 to 10 AA BB 06, all else 0.
Header make_header(std::int64_t payload, bool more_follow);

/// What is off in one header, read as the header of piece `index` (from 0)
/// of `count` pieces whose payload is `payload` bytes. Texts without the
/// file's name, e.g. "header byte 1 is 0x00, not 0x03". Byte 0 is taken
/// as right when it equals the block count modulo 256.
std::vector<std::string> header_findings(const unsigned char* header, std::int64_t payload,
                                         std::size_t index, std::size_t count);

/// True when the bytes look like a piece header: byte 1 0x03 and bytes 8
/// to 10 AA BB 06.
bool looks_like_header(const unsigned char* bytes, std::size_t size);

// ---------------------------------------------------------------------------
// Where "SEGA" stands

/// The orders in which "SEGA", the start of the system name at 0x100 of
/// the plain image, can be found in stored data.
struct SegaOrders {
  bool plain = false;    ///< "SEGA" at 0x100
  bool swapped = false;  ///< "ESAG" at 0x100: the bytes of every word swapped
  bool fe = false;       ///< "EA" at 0x80 and "SG" at 0x2080: interlaced FE
  bool mgd2 = false;     ///< "EA" at 0x80 and "SG" at 0x80080: MGD2 order
};

/// Looks at `head`, the first bytes of the stored data (16 KiB or all of
/// it when shorter), and `at_half_unit`, the two bytes at 0x80080 when the
/// data reaches that far.
SegaOrders sega_orders(const unsigned char* head, std::size_t size,
                       const std::optional<std::array<unsigned char, 2>>& at_half_unit);

/// The offset in the stored data of the bytes the MGD2 test looks at.
constexpr std::int64_t kHalfUnitProbe = layout::kHalfUnit + 0x80;

// ---------------------------------------------------------------------------
// The game header

constexpr std::size_t kGameHeaderEnd = 0x200;  ///< the game header is 0x100 to 0x1FF

/// The fields of the game header, as stored (texts are the raw bytes).
struct GameHeader {
  std::string system;                        ///< 0x100, 16 bytes
  std::string copyright;                     ///< 0x110, 16
  std::string domestic;                      ///< 0x120, 48
  std::string overseas;                      ///< 0x150, 48
  std::string product;                       ///< 0x180, 14: type, product number and version
  std::uint16_t checksum = 0;                ///< 0x18E
  std::string devices;                       ///< 0x190, 16
  std::uint32_t rom_start = 0, rom_end = 0;  ///< 0x1A0
  std::uint32_t ram_start = 0, ram_end = 0;  ///< 0x1A8
  std::string extra_ram;                     ///< 0x1B0, 4: "RA" and two bytes
  std::uint32_t extra_ram_start = 0, extra_ram_end = 0;  ///< 0x1B4
  std::string modem;                                     ///< 0x1BC, 12
  std::string memo;                                      ///< 0x1C8, 40
  std::string regions;                                   ///< 0x1F0, 16
};

/// The game header of a plain image whose first bytes are `plain`; none when
/// it is shorter than 0x200 bytes.
std::optional<GameHeader> parse_game_header(const unsigned char* plain, std::size_t size);

/// Offset of the checksum in the plain image.
constexpr std::size_t kChecksumOffset = 0x18E;

/// A text of the header as it is shown: trailing blanks and NULs dropped,
/// bytes outside printable ASCII written \xNN (and a backslash as \\).
std::string shown_text(const std::string& raw);
/// The same text for JSON: a quoted string with each byte outside
/// printable ASCII as \u00XX (its Latin-1 reading).
std::string json_text(const std::string& raw);

/// The checksum of the game header: the sum, modulo 65,536, of the
/// big-endian words from 0x200 to the end of the image; an odd last byte is
/// the high byte of a word whose low byte is 0. Fed in order, in pieces of
/// any size, with the offset in the plain image of each piece's first byte.
class Checksum {
 public:
  void update(const unsigned char* plain, std::size_t size, std::int64_t offset);
  [[nodiscard]] std::uint16_t value() const { return static_cast<std::uint16_t>(sum_); }

 private:
  std::uint32_t sum_ = 0;
};

/// Writes `value` big-endian at the checksum's place of a plain image that
/// holds at least 0x200 bytes.
void store_checksum(unsigned char* plain, std::uint16_t value);

}  // namespace segacopier
