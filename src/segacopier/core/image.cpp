/*
 * Turns stored cartridge images into plain byte order and back, and reads or builds the headers
 * that go with them. Raw bytes can first be tested with looks_like_header and sega_orders; decode
 * then yields plain order, which parse_game_header and Checksum expect, and encode goes the other
 * way. encode and decode both rest on one pair of kernels, unzip and zip, run grain by grain with
 * the size that grain() gives for the layout. They handle payload bytes alone, so a piece header
 * has to be removed before decoding and added after encoding. Only Checksum keeps state between
 * calls.
 */
#include "segacopier/core/image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "segacopier/core/bytes.h"

namespace segacopier {

// The switch has no default, so the "?" after it is reached only by a value outside the
// enumerators. layout_from_name compares against these same strings, so changing one changes what
// is accepted as input too.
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

std::optional<Layout> layout_from_name(const std::string& name) {
  // A layout left out of this array could not be found by name, even if layout_name knew it. The
  // match is exact, including case.
  static constexpr std::array<Layout, 8> all = {
      Layout::bin,  Layout::smd,          Layout::fe,          Layout::fe_n,
      Layout::mgd2, Layout::bin_headered, Layout::bin_swapped, Layout::fe_raw};
  const auto* found =
      std::find_if(all.begin(), all.end(), [&](Layout l) { return name == layout_name(l); });
  if (found == all.end()) return std::nullopt;
  return *found;
}

// Besides padding, this value is the split size that encode and decode hand to plain_to_split and
// split_to_plain, so changing it changes the stored byte order.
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
  // Long division, one decimal digit per round, until there are two digits and one of them is not
  // zero. It ends because the remainder starts nonzero and a fraction over 2^17 has at most 17
  // decimals. For 589,824 bytes the remainder is 65,536: the digits are 5, then 0, giving "4.50".
  // For 1,048,577 the remainder is 1 and five zeros come before the 7.
  while (decimals.size() < 2 || decimals.find_first_not_of('0') == std::string::npos) {
    rest *= 10;
    decimals += static_cast<char>('0' + rest / layout::kMbit);
    rest %= layout::kMbit;
  }
  return std::to_string(bytes / layout::kMbit) + "." + decimals;
}

std::int64_t padded_size(std::int64_t size, std::int64_t grain) {
  // Integer division drops the excess: 16,385 with a grain of 16,384 gives 32,767 / 16,384 = 1,
  // hence 32,768 if one more byte tips it over, so the added grain - 1 is what lifts any partial
  // grain to a whole one. Zero stays zero.
  return (size + grain - 1) / grain * grain;
}

namespace {

// Bytes 0, 2, 4 and 6 of x, packed into its low 32 bits.
std::uint64_t even_bytes(std::uint64_t x) {
  // Each step closes the gaps by half: 0x7766554433221100 is masked to 0x0066004400220000, becomes
  // 0x0000664400002200, and ends as 0x66442200.
  x &= 0x00FF00FF00FF00FFULL;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  return (x | (x >> 16)) & 0xFFFFFFFFULL;
}

// The low 32 bits of x spread to bytes 0, 2, 4 and 6.
std::uint64_t spread_bytes(std::uint64_t x) {
  // Runs the steps of even_bytes backwards, so 0x66442200 becomes 0x0066004400220000. The zero
  // bytes left between are where zip puts the odd-numbered ones.
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
}

// Of 2n bytes at `in`, the odd-numbered ones to `odd` and the even-numbered
// ones to `even`: vector instructions where the target has them, 64-bit
// words elsewhere, byte by byte for what is left.
void unzip(const unsigned char* in, unsigned char* odd, unsigned char* even, std::size_t n) {
  // The loops share this index, each starting where the one before stopped. With n = 23 and
  // vectors available, 16 pairs go by vector, 4 by the 64-bit step and 3 singly. The outputs must
  // not overlap the input, since a store could destroy bytes still to be read.
  std::size_t i = 0;
  // NOLINTBEGIN(portability-simd-intrinsics): the portable steps follow.
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16));
    // The pack instruction saturates instead of truncating, but the mask here and the shift below
    // leave each lane at 0 to 255, so values pass unchanged. In a little-endian lane the
    // even-numbered byte is the low one.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even + i),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + i),
                     _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
#elif defined(__ARM_NEON)
  for (; i + 16 <= n; i += 16) {
    const uint8x16x2_t v = vld2q_u8(in + 2 * i);
    vst1q_u8(even + i, v.val[0]);
    vst1q_u8(odd + i, v.val[1]);
  }
#endif
  // NOLINTEND(portability-simd-intrinsics)
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t x = load_le64(in + 2 * i);
    store_le32(even + i, static_cast<std::uint32_t>(even_bytes(x)));
    // Shifting by 8 moves bytes 1, 3, 5 and 7 to the places even_bytes collects from.
    store_le32(odd + i, static_cast<std::uint32_t>(even_bytes(x >> 8)));
  }
  for (; i < n; ++i) {
    odd[i] = in[2 * i + 1];
    even[i] = in[2 * i];
  }
}

// The inverse of unzip: 2n bytes to `out`, taken in turn from `even` and
// `odd`.
void zip(const unsigned char* odd, const unsigned char* even, unsigned char* out, std::size_t n) {
  std::size_t i = 0;
  // NOLINTBEGIN(portability-simd-intrinsics): the portable steps follow.
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(even + i));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(odd + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(e, o));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(e, o));
  }
#elif defined(__ARM_NEON)
  for (; i + 16 <= n; i += 16) {
    uint8x16x2_t v;
    v.val[0] = vld1q_u8(even + i);
    v.val[1] = vld1q_u8(odd + i);
    vst2q_u8(out + 2 * i, v);
  }
#endif
  // NOLINTEND(portability-simd-intrinsics)
  for (; i + 4 <= n; i += 4) {
    const std::uint64_t x =
        spread_bytes(load_le32(even + i)) | (spread_bytes(load_le32(odd + i)) << 8);
    // Written lowest byte first, so even[i] lands at out[2 * i] and odd[i] right after it,
    // whatever the byte order of the machine.
    for (int b = 0; b < 8; ++b)
      out[2 * i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(x >> (8 * b));
  }
  for (; i < n; ++i) {
    out[2 * i + 1] = odd[i];
    out[2 * i] = even[i];
  }
}

// Room for one grain: an FE block on the stack, anything larger on the heap.
class GrainBuffer {
 public:
  explicit GrainBuffer(std::size_t grain) {
    // A grain of exactly 16,384 still fits the array. Otherwise large_ stays empty, and data()
    // takes that emptiness as the sign to use block_.
    if (grain > sizeof block_) large_.resize(grain);
  }
  unsigned char* data() { return large_.empty() ? block_ : large_.data(); }

 private:
  unsigned char block_[16384];
  std::vector<unsigned char> large_;
};

}  // namespace

void plain_to_split(const unsigned char* plain, unsigned char* out, std::size_t size,
                    std::size_t grain) {
  const std::size_t half = grain / 2;
  // Only exact equality selects the in-place path; buffers that overlap partly would be corrupted
  // by the direct one. Each pass handles a full grain, so a size that is not a multiple would run
  // past the end.
  if (plain != out) {
    for (std::size_t base = 0; base < size; base += grain) {
      unzip(plain + base, out + base, out + base + half, half);
    }
    return;
  }
  // In place: each grain reordered into a buffer of its size and copied back.
  GrainBuffer buffer(grain);
  for (std::size_t base = 0; base < size; base += grain) {
    unzip(out + base, buffer.data(), buffer.data() + half, half);
    std::memcpy(out + base, buffer.data(), grain);
  }
}

void split_to_plain(const unsigned char* split, unsigned char* out, std::size_t size,
                    std::size_t grain) {
  const std::size_t half = grain / 2;
  if (split != out) {
    for (std::size_t base = 0; base < size; base += grain) {
      zip(split + base, split + base + half, out + base, half);
    }
    return;
  }
  // zip writes two bytes for each one it takes from either half, so working directly in place
  // would overwrite even-address bytes it has yet to read.
  GrainBuffer buffer(grain);
  for (std::size_t base = 0; base < size; base += grain) {
    zip(out + base, out + base + half, buffer.data(), half);
    std::memcpy(out + base, buffer.data(), grain);
  }
}

void fe_unit_to_mgd2(const unsigned char* fe, unsigned char* mgd2) {
  constexpr auto half = static_cast<std::size_t>(layout::kHalfBlock);
  // Both orders keep odd-address and even-address bytes in separate half-blocks, so whole
  // half-blocks move and no byte changes place within one. The MGD2 side is filled in sequence
  // while the FE offset is looked up. The two buffers must not overlap, because memcpy does the
  // moving.
  for (int j = 0; j < layout::kHalvesPerUnit; ++j) {
    std::memcpy(mgd2 + static_cast<std::size_t>(j) * half,
                fe + layout::fe_offset_of_unit_half(0, j, true), half);
  }
}

void mgd2_unit_to_fe(const unsigned char* mgd2, unsigned char* fe) {
  constexpr auto half = static_cast<std::size_t>(layout::kHalfBlock);
  // Uses the same offset lookup as fe_unit_to_mgd2 with source and destination exchanged, which is
  // what makes the two exact inverses.
  for (int j = 0; j < layout::kHalvesPerUnit; ++j) {
    std::memcpy(fe + layout::fe_offset_of_unit_half(0, j, true),
                mgd2 + static_cast<std::size_t>(j) * half, half);
  }
}

void encode(Layout l, const unsigned char* plain, unsigned char* out, std::size_t size) {
  if (l == Layout::bin) {
    if (out != plain) std::memcpy(out, plain, size);
  } else {
    // For bin_swapped the grain is 2, so the split puts the odd-address byte before the
    // even-address one: "SEGA" becomes "ESAG".
    plain_to_split(plain, out, size, static_cast<std::size_t>(grain(l)));
  }
}

void decode(Layout l, const unsigned char* stored, unsigned char* out, std::size_t size) {
  if (l == Layout::bin || l == Layout::bin_headered) {
    if (out != stored) std::memcpy(out, stored, size);
  } else if (l == Layout::bin_swapped) {
    // The two bytes of each word swapped, eight bytes at a time; each word
    // is read before it is written, so `out` may be `stored`.
    constexpr std::uint64_t low = 0x00FF00FF00FF00FFULL;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      const std::uint64_t x = load_le64(stored + i);
      // The two masks pick alternate bytes and each set moves into the other's place, so "ESAG"
      // becomes "SEGA".
      store_le64(out + i, ((x & low) << 8) | ((x >> 8) & low));
    }
    for (; i + 1 < size; i += 2) {
      const unsigned char high = stored[i];
      out[i] = stored[i + 1];
      out[i + 1] = high;
    }
  } else {
    split_to_plain(stored, out, size, static_cast<std::size_t>(grain(l)));
  }
}

Header make_header(std::int64_t payload, bool more_follow) {
  // The converters' header, with byte 0 the payload's own block count.
  Header h = layout::piece_header(!more_follow);
  // Overwrites whatever count piece_header put there. A payload of 524,288 bytes has 32 blocks and
  // gives 0x20; 256 blocks wrap to 0x00.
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

std::vector<std::string> header_findings(const unsigned char* header, std::int64_t payload,
                                         std::size_t index, std::size_t count) {
  std::vector<std::string> found;
  // A partial block at the end of the payload is not counted. The findings are independent of each
  // other, so one header can yield several; an empty result means it matched on all points. The
  // caller must supply kHeaderSize readable bytes.
  const std::int64_t blocks = payload / layout::kBlock;
  if (header[0] != (blocks & 0xFF)) {
    found.push_back("header byte 0 is " + byte_hex(header[0]) + ", but the payload holds " +
                    std::to_string(blocks) + " blocks of 16 KiB (" +
                    byte_hex(static_cast<unsigned char>(blocks & 0xFF)) + ")");
  }
  if (header[1] != 0x03) found.push_back("header byte 1 is " + byte_hex(header[1]) + ", not 0x03");
  const bool last = index + 1 == count;
  // The first two branches catch a valid marker in the wrong position, the third a value that is
  // neither marker.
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
    // The post-increment counts each nonzero byte but records the position of the first alone:
    // with bytes 5 and 20 set, others ends at 2 and first at 5.
    if (header[i] != 0 && others++ == 0) first = i;
  }
  if (others > 0) {
    found.push_back(std::to_string(others) + " header byte" + (others == 1 ? "" : "s") +
                    " past byte 2 that should be 0x00 are not (the first at " +
                    std::to_string(first) + ")");
  }
  return found;
}

bool looks_like_header(const unsigned char* bytes, std::size_t size) {
  // The size test comes first so that short data is not read. Bytes 0 and 2 are left out because
  // they vary with the payload and the piece's position.
  return size >= kHeaderSize && bytes[1] == 0x03 && bytes[8] == 0xAA && bytes[9] == 0xBB &&
         bytes[10] == 0x06;
}

SegaOrders sega_orders(const unsigned char* head, std::size_t size,
                       const std::optional<std::array<unsigned char, 2>>& at_half_unit) {
  SegaOrders o;
  auto at = [&](std::size_t offset, const char* text) {
    const std::size_t n = std::strlen(text);
    // Text that would extend past `size` counts as absent, so short data simply leaves flags
    // false.
    return offset + n <= size && std::memcmp(head + offset, text, n) == 0;
  };
  o.plain = at(0x100, "SEGA");
  o.swapped = at(0x100, "ESAG");
  // In plain order E and A stand at the odd addresses 0x101 and 0x103, which halve to 0x80 and
  // 0x81 in the odd half. S and G, from 0x100 and 0x102, stand at the same place in the even half:
  // 0x2000 further on for FE, half a unit further for MGD2. Both layouts therefore share this
  // first test.
  const bool odd_half = at(0x80, "EA");
  o.fe = odd_half && at(0x2080, "SG");
  o.mgd2 = odd_half && at_half_unit && (*at_half_unit)[0] == 'S' && (*at_half_unit)[1] == 'G';
  return o;
}

namespace {

std::string field(const unsigned char* plain, std::size_t offset, std::size_t size) {
  // The explicit length keeps NULs inside the field; a plain C string conversion would stop at the
  // first.
  return {reinterpret_cast<const char*>(plain + offset), size};
}

std::string trimmed(const std::string& raw) {
  std::size_t end = raw.size();
  while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
  return raw.substr(0, end);
}

}  // namespace

std::optional<GameHeader> parse_game_header(const unsigned char* plain, std::size_t size) {
  // This one test covers all the reads below, as the last field ends exactly at 0x200. The content
  // is not checked, so bytes that are no game header still give a result.
  if (size < kGameHeaderEnd) return std::nullopt;
  GameHeader g;
  g.system = field(plain, 0x100, 16);
  g.copyright = field(plain, 0x110, 16);
  g.domestic = field(plain, 0x120, 48);
  g.overseas = field(plain, 0x150, 48);
  g.product = field(plain, 0x180, 14);
  g.checksum = load_be16(plain + 0x18E);
  g.devices = field(plain, 0x190, 16);
  g.rom_start = load_be32(plain + 0x1A0);
  g.rom_end = load_be32(plain + 0x1A4);
  g.ram_start = load_be32(plain + 0x1A8);
  g.ram_end = load_be32(plain + 0x1AC);
  g.extra_ram = field(plain, 0x1B0, 4);
  g.extra_ram_start = load_be32(plain + 0x1B4);
  g.extra_ram_end = load_be32(plain + 0x1B8);
  g.modem = field(plain, 0x1BC, 12);
  g.memo = field(plain, 0x1C8, 40);
  g.regions = field(plain, 0x1F0, 16);
  return g;
}

std::string shown_text(const std::string& raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : trimmed(raw)) {
    // char may be signed, and a negative value would break both the range test and the digit
    // lookups. Doubling the backslash keeps a literal one distinct from the start of an escape, so
    // byte 0x82 shows as \x82.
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

void Checksum::update(const unsigned char* plain, std::size_t size, std::int64_t offset) {
  std::size_t i = 0;
  if (offset < static_cast<std::int64_t>(kGameHeaderEnd)) {
    // Drops the part of the piece that lies before 0x200: at offset 0x1F0 with 0x40 bytes, 16 are
    // skipped and summing starts at 0x200. A piece wholly before that point leaves the sum as it
    // was.
    const auto skip = static_cast<std::size_t>(static_cast<std::int64_t>(kGameHeaderEnd) - offset);
    if (skip >= size) return;
    i = skip;
    offset += static_cast<std::int64_t>(skip);
  }
  // Offsets from 0x200 on: an even one is a high byte. Wrapping at 2^32
  // keeps the sum right modulo 65,536.
  std::uint32_t sum = sum_;
  // A piece starting at an odd offset opens with the low byte of a word whose high byte came in
  // another piece. Taking it alone puts the loops below on word boundaries.
  if (offset % 2 != 0 && i < size) sum += plain[i++];
  // Eight bytes at a time: the high bytes of four words and their low bytes
  // summed in 16-bit lanes, which hold 257 sums of 255 before they could
  // carry into each other.
  constexpr std::uint64_t lanes = 0x00FF00FF00FF00FFULL;
  auto lane_total = [](std::uint64_t x) {
    return static_cast<std::uint32_t>((x & 0xFFFFU) + ((x >> 16) & 0xFFFFU) +
                                      ((x >> 32) & 0xFFFFU) + (x >> 48));
  };
  while (i + 8 <= size) {
    // At most 256 rounds bring a lane to 65,280, within its 16 bits; the lanes are then emptied
    // into sum and start again from zero.
    const std::size_t words = std::min<std::size_t>((size - i) / 8, 256);
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t w = 0; w < words; ++w, i += 8) {
      const std::uint64_t x = load_le64(plain + i);
      high += x & lanes;
      low += (x >> 8) & lanes;
    }
    sum += (lane_total(high) << 8) + lane_total(low);
  }
  for (; i + 1 < size; i += 2) sum += load_be16(plain + i);
  // Counting a lone last byte as a high byte also suits a word cut between pieces: 0x12 adds
  // 0x1200 here, and 0x34 at the next odd offset adds the rest, making 0x1234.
  if (i < size) sum += static_cast<std::uint32_t>(plain[i]) << 8;
  sum_ = sum & 0xFFFFU;
}

void store_checksum(unsigned char* plain, std::uint16_t value) {
  // The field lies below 0x200, outside the summed range, so storing the value does not alter the
  // checksum it records.
  store_be16(plain + kChecksumOffset, value);
}

}  // namespace segacopier
