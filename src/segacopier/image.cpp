/*
 * Converts game images between plain byte order and the stored layouts, and reads or checks two
 * headers: the one in front of a piece and the game's own inside the image. The interleaved
 * layouts share one operation: each group of grain bytes is stored as its odd-numbered bytes
 * followed by its even-numbered ones. sega_orders relies on the same split to recognise a layout
 * from where the letters of SEGA land. Checksum carries a running sum between calls; the free
 * functions keep no state.
 */
#include "segacopier/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace segacopier {

const char* layout_name(Layout l) {
  switch (l) {
    case Layout::bin:
      return "bin";
    case Layout::smd:
      return "smd";
    case Layout::fe:
      return "fe";
    case Layout::fe_n:
      return "fe-n";
    case Layout::mgd2:
      return "mgd2";
    case Layout::bin_headered:
      return "bin-headered";
    case Layout::bin_swapped:
      return "bin-swapped";
    case Layout::fe_raw:
      return "fe-raw";
  }
  return "?";
}

// Compares with layout_name's own output, so the two cannot disagree; a new layout must also join
// this list to be found. The match is exact, case included, and an unknown name gives nullopt.
std::optional<Layout> layout_from_name(const std::string& name) {
  static constexpr std::array<Layout, 8> all = {
      Layout::bin,  Layout::smd,          Layout::fe,          Layout::fe_n,
      Layout::mgd2, Layout::bin_headered, Layout::bin_swapped, Layout::fe_raw};
  const auto* found =
      std::find_if(all.begin(), all.end(), [&](Layout l) { return name == layout_name(l); });
  if (found == all.end()) return std::nullopt;
  return *found;
}

std::int64_t grain(Layout l) {
  switch (l) {
    case Layout::bin:
    case Layout::bin_headered:
      return 1;
    case Layout::bin_swapped:
      return 2;
    case Layout::smd:
    case Layout::fe:
    case Layout::fe_raw:
      return layout::kBlock;
    case Layout::fe_n:
    case Layout::mgd2:
      return layout::kUnit;
  }
  return 1;
}

std::string mbit_text(std::int64_t bytes) {
  if (bytes % layout::kMbit == 0) return std::to_string(bytes / layout::kMbit);
  // Cut, never rounded: a size short of a whole Mbit must not read as one.
  // Each further decimal is exact (an Mbit is 2^17 bytes), so the digits
  // are taken by integer arithmetic.
  auto rest = static_cast<long long>(bytes % layout::kMbit);
  std::string decimals;
  // Runs until there are two decimals and one of them is not zero, so a small excess stays
  // visible: 196,608 bytes give 1.50, 131,071 give 0.99 and 131,073 give 1.000007.
  while (decimals.size() < 2 || decimals.find_first_not_of('0') == std::string::npos) {
    rest *= 10;
    decimals += static_cast<char>('0' + rest / layout::kMbit);
    rest %= layout::kMbit;
  }
  return std::to_string(bytes / layout::kMbit) + "." + decimals;
}

// Rounds up: 20,000 with a grain of 16,384 gives 32,768, while an exact multiple, zero included,
// stays as it is.
std::int64_t padded_size(std::int64_t size, std::int64_t grain) {
  return (size + grain - 1) / grain * grain;
}

// size must be a multiple of grain, since a full grain is converted at each base, and the buffers
// must not overlap, because output is written before all input is read. With a grain of 4 the
// bytes 0 1 2 3 come out as 1 3 0 2; with 2, neighbours are swapped.
void plain_to_split(const unsigned char* plain, unsigned char* out, std::size_t size,
                    std::size_t grain) {
  const std::size_t half = grain / 2;
  for (std::size_t base = 0; base < size; base += grain) {
    const unsigned char* in = plain + base;
    unsigned char* odd = out + base;
    unsigned char* even = odd + half;
    for (std::size_t i = 0; i < half; ++i) {
      odd[i] = in[2 * i + 1];
      even[i] = in[2 * i];
    }
  }
}

// The inverse of plain_to_split, under the same conditions: 1 3 0 2 becomes 0 1 2 3 again.
void split_to_plain(const unsigned char* split, unsigned char* out, std::size_t size,
                    std::size_t grain) {
  const std::size_t half = grain / 2;
  for (std::size_t base = 0; base < size; base += grain) {
    const unsigned char* odd = split + base;
    const unsigned char* even = odd + half;
    unsigned char* to = out + base;
    for (std::size_t i = 0; i < half; ++i) {
      to[2 * i + 1] = odd[i];
      to[2 * i] = even[i];
    }
  }
}

// Half blocks move whole, with no byte inside them reordered. They lie in sequence on the mgd2
// side; mgd2_unit_to_fe uses the same offsets the other way round, so the two must change
// together.
void fe_unit_to_mgd2(const unsigned char* fe, unsigned char* mgd2) {
  constexpr auto half = static_cast<std::size_t>(layout::kHalfBlock);
  for (int j = 0; j < layout::kHalvesPerUnit; ++j) {
    std::memcpy(mgd2 + static_cast<std::size_t>(j) * half,
                fe + layout::fe_offset_of_unit_half(0, j, true), half);
  }
}

void mgd2_unit_to_fe(const unsigned char* mgd2, unsigned char* fe) {
  constexpr auto half = static_cast<std::size_t>(layout::kHalfBlock);
  for (int j = 0; j < layout::kHalvesPerUnit; ++j) {
    std::memcpy(fe + layout::fe_offset_of_unit_half(0, j, true),
                mgd2 + static_cast<std::size_t>(j) * half, half);
  }
}

void encode(Layout l, const unsigned char* plain, unsigned char* out, std::size_t size) {
  if (l == Layout::bin) {
    std::memcpy(out, plain, size);
  } else {
    plain_to_split(plain, out, size, static_cast<std::size_t>(grain(l)));
  }
}

// stored must point at the payload: no header is skipped here, not even for bin_headered.
void decode(Layout l, const unsigned char* stored, unsigned char* out, std::size_t size) {
  if (l == Layout::bin || l == Layout::bin_headered) {
    std::memcpy(out, stored, size);
  } else if (l == Layout::bin_swapped) {
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      out[i] = stored[i + 1];
      out[i + 1] = stored[i];
    }
  } else {
    split_to_plain(stored, out, size, static_cast<std::size_t>(grain(l)));
  }
}

Header make_header(std::int64_t payload, bool more_follow) {
  // The converters' header, with byte 0 the payload's own block count.
  Header h = layout::piece_header(!more_follow);
  // Only the low byte of the count fits: 512 KiB is 32 blocks and gives 0x20, 4 MiB is 256 blocks
  // and gives 0x00. header_findings masks its count the same way.
  h[0] = static_cast<unsigned char>((payload / layout::kBlock) & 0xFF);
  return h;
}

namespace {

std::string byte_hex(unsigned char b) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  s += digits[b >> 4];
  s += digits[b & 0xF];
  return s;
}

}  // namespace

// Collects each deviation as text instead of stopping at the first; an empty list means that the
// header is as expected. index counts from zero.
std::vector<std::string> header_findings(const unsigned char* header, std::int64_t payload,
                                         std::size_t index, std::size_t count) {
  std::vector<std::string> found;
  const std::int64_t blocks = payload / layout::kBlock;
  if (header[0] != (blocks & 0xFF)) {
    found.push_back("header byte 0 is " + byte_hex(header[0]) + ", but the payload holds " +
                    std::to_string(blocks) + " blocks of 16 KiB (" +
                    byte_hex(static_cast<unsigned char>(blocks & 0xFF)) + ")");
  }
  if (header[1] != 0x03) found.push_back("header byte 1 is " + byte_hex(header[1]) + ", not 0x03");
  const bool last = index + 1 == count;
  if (header[2] == 0x40 && last) {
    found.emplace_back("header byte 2 is 0x40 (more pieces follow), but this is the last piece");
  } else if (header[2] == 0x00 && !last) {
    found.emplace_back("header byte 2 is 0x00 (the last piece), but more pieces follow");
  } else if (header[2] != 0x00 && header[2] != 0x40) {
    found.push_back("header byte 2 is " + byte_hex(header[2]) + ", not " +
                    (last ? "0x00" : "0x40"));
  }
  if (header[8] != 0xAA || header[9] != 0xBB || header[10] != 0x06) {
    found.push_back("header bytes 8 to 10 are " + byte_hex(header[8]) + " " + byte_hex(header[9]) +
                    " " + byte_hex(header[10]) + ", not 0xaa 0xbb 0x06");
  }
  std::size_t others = 0;
  std::size_t first = 0;
  for (std::size_t i = 3; i < kHeaderSize; ++i) {
    if (i >= 8 && i <= 10) continue;
    if (header[i] != 0 && others++ == 0) first = i;
  }
  if (others > 0) {
    found.push_back(std::to_string(others) + " header byte" + (others == 1 ? "" : "s") +
                    " past byte 2 that should be 0x00 are not (the first at " +
                    std::to_string(first) + ")");
  }
  return found;
}

// Bytes 0 and 2 are left out because they vary with the size and place of the piece. The size test
// comes first and guards the reads.
bool looks_like_header(const unsigned char* bytes, std::size_t size) {
  return size >= kHeaderSize && bytes[1] == 0x03 && bytes[8] == 0xAA && bytes[9] == 0xBB &&
         bytes[10] == 0x06;
}

SegaOrders sega_orders(const unsigned char* head, std::size_t size,
                       const std::optional<std::array<unsigned char, 2>>& at_half_unit) {
  SegaOrders o;
  auto at = [&](std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    return offset + n <= size && std::memcmp(head + offset, text, n) == 0;
  };
  o.plain = at(0x100, "SEGA");
  o.swapped = at(0x100, "ESAG");
  // The split moves byte 2i + 1 to position i, so the E at 0x101 and the A at 0x103 land at 0x80
  // and 0x81.
  const bool odd_half = at(0x80, "EA");
  // S and G are even bytes, so they land 0x80 into the second half, which starts at 0x2000 in a 16
  // KiB block.
  o.fe = odd_half && at(0x2080, "SG");
  // Here the second half starts half a unit in, so the caller passes those two bytes separately;
  // without them mgd2 stays false.
  o.mgd2 = odd_half && at_half_unit && (*at_half_unit)[0] == 'S' && (*at_half_unit)[1] == 'G';
  return o;
}

namespace {

std::uint32_t be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::string field(const unsigned char* plain, std::size_t offset, std::size_t size) {
  return {reinterpret_cast<const char*>(plain + offset), size};
}

std::string trimmed(const std::string& raw) {
  std::size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  return raw.substr(0, end);
}

}  // namespace

// The bytes must be in plain order, so a stored layout is decoded first. Text fields keep their
// padding, which shown_text and json_text cut off; numbers are read high byte first.
std::optional<GameHeader> parse_game_header(const unsigned char* plain, std::size_t size) {
  if (size < kGameHeaderEnd) return std::nullopt;
  GameHeader g;
  g.system = field(plain, 0x100, 16);
  g.copyright = field(plain, 0x110, 16);
  g.domestic = field(plain, 0x120, 48);
  g.overseas = field(plain, 0x150, 48);
  g.product = field(plain, 0x180, 14);
  g.checksum = static_cast<std::uint16_t>((plain[0x18E] << 8) | plain[0x18F]);
  g.devices = field(plain, 0x190, 16);
  g.rom_start = be32(plain + 0x1A0);
  g.rom_end = be32(plain + 0x1A4);
  g.ram_start = be32(plain + 0x1A8);
  g.ram_end = be32(plain + 0x1AC);
  g.extra_ram = field(plain, 0x1B0, 4);
  g.extra_ram_start = be32(plain + 0x1B4);
  g.extra_ram_end = be32(plain + 0x1B8);
  g.modem = field(plain, 0x1BC, 12);
  g.memo = field(plain, 0x1C8, 40);
  g.regions = field(plain, 0x1F0, 16);
  return g;
}

// A literal backslash is doubled so that it cannot be taken for the start of an escape such as
// \x83, which stands for the byte 0x83.
std::string shown_text(const std::string& raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : trimmed(raw)) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
  }
  return out;
}

std::string json_text(const std::string& raw) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : trimmed(raw)) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      out += "\\u00";
      out += digits[b >> 4];
      out += digits[b & 0xF];
    }
  }
  out += '"';
  return out;
}

// Adds up big-endian 16-bit words from 0x200 on. offset is the place of plain[0] in the whole
// image and decides which bytes are high ones, so pieces may have odd lengths.
void Checksum::update(const unsigned char* plain, std::size_t size, std::int64_t offset) {
  std::size_t i = 0;
  if (offset < static_cast<std::int64_t>(kGameHeaderEnd)) {
    const auto skip = static_cast<std::size_t>(static_cast<std::int64_t>(kGameHeaderEnd) - offset);
    if (skip >= size) return;
    i = skip;
    offset += static_cast<std::int64_t>(skip);
  }
  // Offsets from 0x200 on: an even one is a high byte. Wrapping at 2^32
  // keeps the sum right modulo 65,536.
  std::uint32_t sum = sum_;
  // An odd start is the low half of a word whose high byte belongs to another piece. The bytes 12
  // 34 56 (hex) at 0x200 add 0x1234 and 0x5600; a 78 at 0x203 then adds 0x78, which makes 0x68AC,
  // the same as 0x1234 + 0x5678.
  if (offset % 2 != 0 && i < size) sum += plain[i++];
  for (; i + 1 < size; i += 2) sum += (static_cast<std::uint32_t>(plain[i]) << 8) | plain[i + 1];
  if (i < size) sum += static_cast<std::uint32_t>(plain[i]) << 8;
  sum_ = sum & 0xFFFFU;
}

// Stored high byte first, the order in which parse_game_header reads it. The buffer must still be
// in plain order, so this comes before encode.
void store_checksum(unsigned char* plain, std::uint16_t value) {
  plain[kChecksumOffset] = static_cast<unsigned char>(value >> 8);
  plain[kChecksumOffset + 1] = static_cast<unsigned char>(value & 0xFF);
}

}  // namespace segacopier
