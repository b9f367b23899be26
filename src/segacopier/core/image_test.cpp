/*
 * Checks the byte orders, padded sizes, headers and checksums of game images. The byte-order tests
 * encode or decode seeded random bytes and compare them with loops that place the bytes by index,
 * so the fast routines are held to a plain second statement of each rule. The later tests compare
 * sizes, Mbit figures, header bytes and parsed fields with literal values. The last one takes
 * images from the shared maker through both checksum and decoding. The tests share only constants
 * and two small helpers, so they can run in any order.
 */
#include "segacopier/core/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game_images.h"

#include "layout/layout.h"

namespace segacopier {
namespace {

using Bytes = std::vector<unsigned char>;

// The standard fixes the output of mt19937 for a given seed, so a failing byte index can be
// reproduced on any platform. The cast keeps the low 8 bits of each 32-bit draw.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(gen());
  return b;
}

// Encodes into a second buffer of the same size: a layout moves bytes but adds none. Callers here
// pass whole units, which are whole grains in every layout.
Bytes encoded(Layout l, const Bytes& plain) {
  Bytes out(plain.size());
  encode(l, plain.data(), out.data(), plain.size());
  return out;
}

// One 8M unit is 8 Mbit, or 1,048,576 bytes: 64 blocks of 16,384.
constexpr std::size_t kUnit = 1048576;
constexpr std::size_t kBlock = 16384;

// The byte rules, written out from their definition: in FE data every
// 16,384-byte block holds its odd-address bytes, then its even-address ones;
// in MGD2 data every 8M unit does the same.
TEST(ByteRules, FeAndMgd2OrdersAreTheDefinedOnes) {
  const Bytes plain = random_bytes(2 * kUnit, 1);
  const Bytes fe = encoded(Layout::fe, plain);
  const Bytes mgd2 = encoded(Layout::mgd2, plain);
  for (std::size_t k = 0; k < plain.size() / kBlock; ++k) {
    for (std::size_t i = 0; i < 8192; ++i) {
      // For k = 1 and i = 0, plain byte 16385 (odd) must be at 16384 and plain byte 16384 (even)
      // at 24576. ASSERT rather than EXPECT ends the test at the first mismatch, instead of
      // reporting up to two million of them.
      ASSERT_EQ(plain[16384 * k + 2 * i + 1], fe[16384 * k + i]) << "block " << k << " i " << i;
      ASSERT_EQ(plain[16384 * k + 2 * i], fe[16384 * k + 8192 + i]) << "block " << k << " i " << i;
    }
  }
  for (std::size_t u = 0; u < 2; ++u) {
    for (std::size_t j = 0; j < 524288; ++j) {
      // The same rule with halves of 524,288 bytes: for u = 1 and j = 0, plain byte 1048577 is
      // stored at 1048576 and plain byte 1048576 at 1572864.
      ASSERT_EQ(plain[kUnit * u + 2 * j + 1], mgd2[kUnit * u + j]) << "unit " << u << " j " << j;
      ASSERT_EQ(plain[kUnit * u + 2 * j], mgd2[kUnit * u + 524288 + j])
          << "unit " << u << " j " << j;
    }
  }
  // fe-n is MGD2 order inside the pieces, byte for byte.
  EXPECT_EQ(encoded(Layout::fe_n, plain), mgd2);
  EXPECT_EQ(encoded(Layout::smd, plain), fe);
  EXPECT_EQ(encoded(Layout::bin, plain), plain);
}

// Together the two byte rules are the half-block correspondence of the
// layout module: byte b of half h of block k of unit u is at fe_offset in
// the FE data and at mgd2_offset in the MGD2 data.
TEST(ByteRules, AgreeWithTheLayoutModulesCorrespondence) {
  const Bytes plain = random_bytes(3 * kUnit, 2);
  const Bytes fe = encoded(Layout::fe, plain);
  const Bytes mgd2 = encoded(Layout::mgd2, plain);
  for (std::int64_t u = 0; u < 3; ++u) {
    for (int k = 0; k < layout::kBlocksPerUnit; ++k) {
      for (int h = 0; h < 2; ++h) {
        for (std::int64_t b = 0; b < layout::kHalfBlock; ++b) {
          // The plain image takes no part here. The two stored forms are compared directly, so the
          // offsets must pair the same byte in both, for all 3 units and both halves of each
          // block.
          ASSERT_EQ(fe[static_cast<std::size_t>(layout::fe_offset(u, k, h, b))],
                    mgd2[static_cast<std::size_t>(layout::mgd2_offset(u, k, h, b))])
              << "u " << u << " k " << k << " h " << h << " b " << b;
        }
      }
    }
  }
  // And the half-block moves built on the module give the same bytes.
  Bytes moved(kUnit);
  Bytes back(kUnit);
  for (std::size_t u = 0; u < 3; ++u) {
    // Each call converts one unit, from pointers to the start of that unit. The way back starts
    // from the encoded mgd2 data, not from `moved`, so two errors that cancel out cannot pass.
    fe_unit_to_mgd2(fe.data() + u * kUnit, moved.data());
    ASSERT_EQ(0, std::memcmp(moved.data(), mgd2.data() + u * kUnit, kUnit)) << "unit " << u;
    mgd2_unit_to_fe(mgd2.data() + u * kUnit, back.data());
    ASSERT_EQ(0, std::memcmp(back.data(), fe.data() + u * kUnit, kUnit)) << "unit " << u;
  }
}

// The rule for any even grain, with the buffers at any alignment: the
// vector and word steps and the bytes left after them.
TEST(ByteRules, SplitOrderForEveryGrainAndAlignment) {
  // The grains lie just below, at and above round sizes, because it is the half that is filled in
  // one run: 30, 32 and 34 give halves of 15, 16 and 17 bytes, and 62, 64 and 66 give 31, 32 and
  // 33.
  const std::size_t grains[] = {2, 4, 6, 8, 10, 30, 32, 34, 62, 64, 66, 98, 130, 16384};
  for (std::size_t g : grains) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      // Three grains in a row also test the step from one grain to the next.
      const std::size_t size = 3 * g;
      const Bytes plain = random_bytes(size + shift, static_cast<unsigned>(g + shift));
      Bytes want(size);
      for (std::size_t base = 0; base < size; base += g) {
        for (std::size_t i = 0; i < g / 2; ++i) {
          // For a grain of 6, the bytes 0 1 2 3 4 5 become 1 3 5 0 2 4.
          want[base + i] = plain[shift + base + 2 * i + 1];
          want[base + g / 2 + i] = plain[shift + base + 2 * i];
        }
      }
      Bytes split(size + shift);
      plain_to_split(plain.data() + shift, split.data() + shift, size, g);
      // The first `shift` bytes only move the data off its alignment and are left out of the
      // comparison.
      ASSERT_EQ(Bytes(split.begin() + static_cast<std::ptrdiff_t>(shift), split.end()), want)
          << "grain " << g << ", shifted by " << shift;
      Bytes back(size + shift);
      split_to_plain(split.data() + shift, back.data() + shift, size, g);
      ASSERT_EQ(0, std::memcmp(back.data() + shift, plain.data() + shift, size))
          << "grain " << g << ", shifted by " << shift;
      // In place, the same.
      Bytes here = plain;
      // Source and destination are the same buffer, so a routine that wrote a half before reading
      // what lay there would lose bytes.
      plain_to_split(here.data() + shift, here.data() + shift, size, g);
      ASSERT_EQ(Bytes(here.begin() + static_cast<std::ptrdiff_t>(shift), here.end()), want)
          << "in place, grain " << g << ", shifted by " << shift;
      split_to_plain(here.data() + shift, here.data() + shift, size, g);
      // The whole buffer is compared, with the `shift` bytes in front, so a write before the start
      // of the data would show as well.
      ASSERT_EQ(here, plain) << "in place, grain " << g << ", shifted by " << shift;
    }
  }
}

// Every layout and reading decoded into another buffer and where it lies,
// held to the rules written out here: a copy, the bytes of each word
// swapped, or split order by 16 KiB blocks or 8M units.
TEST(ByteRules, DecodeAnywhereAndInPlace) {
  // The 6 extra bytes make a size that is even but not a whole number of blocks. Only the copied
  // and swapped cases use all of it; the split cases take the first two units.
  const Bytes stored = random_bytes(2 * kUnit + 6, 5);
  const struct {
    Layout layout;
    std::size_t size;
    std::size_t grain;  // of split order; 0: a copy; 2: words swapped
  } cases[] = {{Layout::bin, stored.size(), 0},         {Layout::bin_headered, stored.size(), 0},
               {Layout::bin_swapped, stored.size(), 2}, {Layout::bin_swapped, 14, 2},
               {Layout::smd, 2 * kUnit, kBlock},        {Layout::fe, 2 * kUnit, kBlock},
               {Layout::fe_raw, 2 * kUnit, kBlock},     {Layout::fe_n, 2 * kUnit, kUnit},
               {Layout::mgd2, 2 * kUnit, kUnit}};
  for (const auto& c : cases) {
    const Bytes in(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(c.size));
    Bytes want = in;
    if (c.grain == 2) {
      // Reading i + 1 stays in range because both sizes used with grain 2 are even.
      for (std::size_t i = 0; i < c.size; i += 2) std::swap(want[i], want[i + 1]);
    } else if (c.grain > 2) {
      for (std::size_t base = 0; base < c.size; base += c.grain) {
        for (std::size_t i = 0; i < c.grain / 2; ++i) {
          // The inverse of the encoding rule: with a grain of 16384, stored byte 0 goes to address
          // 1 and stored byte 8192 to address 0.
          want[base + 2 * i + 1] = in[base + i];
          want[base + 2 * i] = in[base + c.grain / 2 + i];
        }
      }
    }
    Bytes out(c.size);
    decode(c.layout, in.data(), out.data(), c.size);
    EXPECT_EQ(out, want) << layout_name(c.layout) << ", " << c.size << " bytes";
    Bytes here = in;
    decode(c.layout, here.data(), here.data(), c.size);
    EXPECT_EQ(here, want) << layout_name(c.layout) << ", " << c.size << " bytes, in place";
  }
  // And encoding in place gives back the stored bytes of a split layout.
  for (Layout l : {Layout::bin, Layout::smd, Layout::mgd2}) {
    Bytes here(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(2 * kUnit));
    // `plain` holds the stored bytes here, before they are decoded. Random bytes will do as stored
    // data, since these layouts only reorder bytes and any content is valid.
    const Bytes plain = here;
    decode(l, here.data(), here.data(), here.size());
    encode(l, here.data(), here.data(), here.size());
    EXPECT_EQ(here, plain) << layout_name(l);
  }
}

// A round trip alone would also pass if both directions shared the same wrong order; the tests
// above pin the order itself. Two units are a whole number of grains in each of these layouts.
TEST(ByteRules, DecodeUndoesEncodeInEveryLayout) {
  const Bytes plain = random_bytes(2 * kUnit, 3);
  for (Layout l : {Layout::bin, Layout::smd, Layout::fe, Layout::fe_n, Layout::mgd2}) {
    const Bytes stored = encoded(l, plain);
    Bytes back(plain.size());
    decode(l, stored.data(), back.data(), stored.size());
    EXPECT_EQ(back, plain) << layout_name(l);
  }
}

// "SEGA" at 0x100: S and G at even addresses, E and A at odd ones.
TEST(ByteRules, WhereSegaLandsInEachOrder) {
  Bytes plain(kUnit, 0);
  std::memcpy(plain.data() + 0x100, "SEGA", 4);
  const Bytes fe = encoded(Layout::fe, plain);
  // E at 0x101 and A at 0x103 are odd bytes 0x80 and 0x81. S and G are even bytes with the same
  // numbers, so they come half a grain later: at 0x2000 + 0x80 in FE data and at 0x80000 + 0x80 in
  // MGD2 data.
  EXPECT_EQ(std::string(fe.begin() + 0x80, fe.begin() + 0x82), "EA");
  EXPECT_EQ(std::string(fe.begin() + 0x2080, fe.begin() + 0x2082), "SG");
  const Bytes mgd2 = encoded(Layout::mgd2, plain);
  EXPECT_EQ(std::string(mgd2.begin() + 0x80, mgd2.begin() + 0x82), "EA");
  EXPECT_EQ(std::string(mgd2.begin() + 0x80080, mgd2.begin() + 0x80082), "SG");

  // The check gets only the first 16 KiB and, apart from them, the two bytes at 0x80080, so a
  // caller need not hold a whole unit to tell the orders apart.
  auto orders = [](const Bytes& data) {
    std::array<unsigned char, 2> at{data[0x80080], data[0x80081]};
    return sega_orders(data.data(), 16384, at);
  };
  const SegaOrders p = orders(plain);
  EXPECT_TRUE(p.plain && !p.fe && !p.mgd2 && !p.swapped);
  // FE and MGD2 data both have "EA" at 0x80. What separates them is where "SG" is found, at 0x2080
  // or at 0x80080.
  const SegaOrders f = orders(fe);
  EXPECT_TRUE(f.fe && !f.mgd2 && !f.plain);
  const SegaOrders m = orders(mgd2);
  EXPECT_TRUE(m.mgd2 && !m.fe && !m.plain);
  Bytes swapped = plain;
  std::memcpy(swapped.data() + 0x100, "ESAG", 4);
  EXPECT_TRUE(orders(swapped).swapped);
  // Data too short to reach 0x80080 cannot show MGD2 order.
  EXPECT_FALSE(sega_orders(mgd2.data(), 0x2000, std::nullopt).mgd2);
  // 0x102 bytes end after the "SE" at 0x100 and 0x101, so the name is not complete.
  EXPECT_FALSE(sega_orders(plain.data(), 0x102, std::nullopt).plain);
}

TEST(Padding, GrainsAndPaddedSizes) {
  EXPECT_EQ(grain(Layout::bin), 1);
  EXPECT_EQ(grain(Layout::smd), 16384);
  EXPECT_EQ(grain(Layout::fe), 16384);
  EXPECT_EQ(grain(Layout::fe_n), 1048576);
  EXPECT_EQ(grain(Layout::mgd2), 1048576);
  // Sizes go up to the next multiple of the grain. An exact multiple stays as it is, 1048577 bytes
  // need a 65th block of 16,384, and 0 stays 0 instead of becoming one grain.
  EXPECT_EQ(padded_size(524288, 1048576), 1048576);
  EXPECT_EQ(padded_size(1048576, 1048576), 1048576);
  EXPECT_EQ(padded_size(1048577, 16384), 1048576 + 16384);
  EXPECT_EQ(padded_size(0, 16384), 0);
  // One Mbit is 131,072 bytes, so 1572864 / 131072 = 12, written without decimals. Other sizes get
  // two decimals: 1114112 bytes are 8.50.
  EXPECT_EQ(mbit_text(1572864), "12");
  EXPECT_EQ(mbit_text(1048576 + 65536), "8.50");
  // Cut, never rounded up to a whole number of Mbit.
  EXPECT_EQ(mbit_text(1048575), "7.99");
  // Where two decimals would read .00, the figure runs on to its first digit that is not zero, so
  // a size one byte over 8 Mbit is never shown as exactly 8.
  EXPECT_EQ(mbit_text(1048577), "8.000007");
  EXPECT_EQ(mbit_text(1), "0.000007");
  EXPECT_EQ(mbit_text(131071), "0.99");
  EXPECT_EQ(mbit_text(1048576 + 1310), "8.009");
  EXPECT_EQ(grain(Layout::bin_headered), 1);
  EXPECT_EQ(grain(Layout::bin_swapped), 2);
  EXPECT_EQ(grain(Layout::fe_raw), 16384);
}

TEST(ByteOrder, TheNewReadingsDecodeToThePlainImage) {
  // The last pair, 1 and 2, shows that the swap covers all of the data and not just the name.
  const unsigned char swapped[] = {'E', 'S', 'A', 'G', 1, 2};
  unsigned char out[6];
  decode(Layout::bin_swapped, swapped, out, sizeof out);
  const unsigned char plain[] = {'S', 'E', 'G', 'A', 2, 1};
  EXPECT_EQ(0, std::memcmp(out, plain, sizeof plain));
  decode(Layout::bin_headered, plain, out, sizeof out);
  EXPECT_EQ(0, std::memcmp(out, plain, sizeof plain));
  EXPECT_EQ(layout_from_name("bin-headered"), Layout::bin_headered);
  EXPECT_EQ(layout_from_name("fe-raw"), Layout::fe_raw);
  EXPECT_STREQ(layout_name(Layout::bin_swapped), "bin-swapped");
}

TEST(Header, AsWrittenForAPieceAndAnSmdFile) {
  // 524288 bytes are 32 blocks of 16,384, hence 0x20 in byte 0. The `true` says that more pieces
  // follow, which byte 2 records as 0x40.
  const Header piece = make_header(524288, true);
  const unsigned char start[] = {0x20, 0x03, 0x40, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0x06};
  EXPECT_EQ(0, std::memcmp(piece.data(), start, sizeof start));
  for (std::size_t i = sizeof start; i < piece.size(); ++i) ASSERT_EQ(piece[i], 0) << i;
  // 40 Mbit is 320 blocks: byte 0 holds the low 8 bits, 0x40; the only
  // piece carries 0x00 in byte 2.
  const Header smd = make_header(40 * 131072, false);
  EXPECT_EQ(smd[0], 0x40);
  EXPECT_EQ(smd[2], 0x00);
  EXPECT_EQ(make_header(16384 * 3, false)[0], 3);
}

TEST(Header, Findings) {
  struct Case {
    const char* what;
    std::size_t at;
    unsigned char value;
    std::int64_t payload;
    std::size_t index, count;
    const char* expected;  // a part of the one finding, or "" for none
  };
  const Case cases[] = {
      {"as written", 0, 0x20, 524288, 0, 2, ""},
      {"byte 1 left 0x00", 1, 0x00, 524288, 0, 2, "header byte 1 is 0x00, not 0x03"},
      {"byte 2 0x40 on the last", 2, 0x40, 524288, 1, 2, "but this is the last piece"},
      {"byte 2 0x00 on an earlier", 2, 0x00, 524288, 0, 2, "but more pieces follow"},
      {"byte 2 odd", 2, 0x12, 524288, 0, 2, "header byte 2 is 0x12, not 0x40"},
      {"byte 0 not the count", 0, 0x10, 524288, 0, 2, "holds 32 blocks of 16 KiB (0x20)"},
      {"byte 0 the count mod 256", 0, 0x40, 40 * 131072, 0, 2, ""},
      {"byte 9 wrong", 9, 0x00, 524288, 0, 2, "header bytes 8 to 10 are 0xaa 0x00 0x06"},
      {"a stray byte", 300, 0x01, 524288, 0, 2, "(the first at 300)"},
  };
  for (const Case& c : cases) {
    // Each case starts from a correct header and changes one byte. With index 1 of 2, 1 + 1 < 2 is
    // false, so the header is that of a last piece.
    Header h = make_header(c.payload, c.index + 1 < c.count);
    h[0] = 0x20;
    // For 40 Mbit the count is 5242880 / 16384 = 320, or 0x140, and byte 0 keeps 0x40.
    if (c.payload != 524288) h[0] = static_cast<unsigned char>((c.payload / 16384) & 0xFF);
    // The changed byte goes in last, so that a case for byte 0 is not overwritten by the count set
    // above.
    h[c.at] = c.value;
    const std::vector<std::string> found = header_findings(h.data(), c.payload, c.index, c.count);
    if (*c.expected == '\0') {
      EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found[0]);
    } else {
      // Exactly one finding: a single wrong byte must not set off the other checks as well.
      ASSERT_EQ(found.size(), 1U) << c.what;
      EXPECT_NE(found[0].find(c.expected), std::string::npos) << c.what << ": " << found[0];
    }
  }
}

// The bytes alone are not enough: the same good header is refused when only 100 bytes of it are
// given. A header of all zeros is refused at full length.
TEST(Header, LooksLikeAPieceHeader) {
  const Header h = make_header(524288, false);
  EXPECT_TRUE(looks_like_header(h.data(), h.size()));
  EXPECT_FALSE(looks_like_header(h.data(), 100));
  Header other{};
  EXPECT_FALSE(looks_like_header(other.data(), other.size()));
}

// Sums worked out by hand.
TEST(Checksum, WordsFrom0x200OnAnOddLastByteIsAHighByte) {
  Bytes image(0x205, 0xEE);  // the bytes before 0x200 do not count
  image[0x200] = 0x01;
  image[0x201] = 0x02;
  image[0x202] = 0x03;
  image[0x203] = 0x04;
  image[0x204] = 0xFF;
  Checksum even;
  even.update(image.data(), 0x204, 0);
  EXPECT_EQ(even.value(), 0x0406);
  Checksum odd;
  odd.update(image.data(), image.size(), 0);
  // The words are 0x0102 + 0x0304 = 0x0406. The lone 0xFF counts as 0xFF00, which makes 0x10306,
  // and 16 bits of that leave 0x0306.
  EXPECT_EQ(odd.value(), (0x0406 + 0xFF00) & 0xFFFF);

  // Fed in pieces that split words, the sum is the same.
  const Bytes big = random_bytes(300001, 4);
  Checksum whole;
  whole.update(big.data(), big.size(), 0);
  // The sum of some 150,000 words can pass 32 bits. That does no harm: unsigned arithmetic wraps
  // at a multiple of 65,536, so the low 16 bits stay right.
  std::uint32_t expected = 0;
  for (std::size_t i = 0x200; i < big.size(); i += 2) {
    expected += static_cast<std::uint32_t>(big[i]) << 8;
    if (i + 1 < big.size()) expected += big[i + 1];
  }
  EXPECT_EQ(whole.value(), expected & 0xFFFF);
  Checksum pieces;
  for (std::size_t at = 0; at < big.size();) {
    // The sizes run 1, 8, 64, 512, 4096 and so on, so most of these early pieces start at an odd
    // address. The leading 1 keeps n above zero, without which the loop would not end.
    const std::size_t n = std::min<std::size_t>(big.size() - at, 1 + (at * 7) % 4099);
    // The third argument is the piece's position in the image. It tells high bytes from low ones,
    // and which bytes lie before 0x200.
    pieces.update(big.data() + at, n, static_cast<std::int64_t>(at));
    at += n;
  }
  EXPECT_EQ(pieces.value(), whole.value());

  // Zeros added at the end change nothing: padding keeps the checksum.
  Bytes padded = big;
  // The image has an odd size, so the first added zero becomes the low byte of its last word and
  // the sum stays the same.
  padded.resize(big.size() + 70000, 0);
  Checksum p;
  p.update(padded.data(), padded.size(), 0);
  EXPECT_EQ(p.value(), whole.value());
}

TEST(GameHeader, FieldsAtTheirOffsets) {
  Bytes plain(0x400, 0);
  // Copies the characters without a terminating zero, so a field can be filled to its last byte.
  auto put = [&](std::size_t at, const std::string& s) {
    std::memcpy(&plain[at], s.data(), s.size());
  };
  put(0x100, "SEGA MEGA DRIVE ");
  put(0x110, "(C)T-12 1994.JAN");
  // The blank after \x8A also ends the escape; a hex digit there would be read as part of it.
  put(0x120, "DOMESTIC \x8A TITLE");
  put(0x150, "OVERSEAS TITLE");
  put(0x180, "GM 00001009-00");
  plain[0x18E] = 0xAB;
  plain[0x18F] = 0xCD;
  put(0x190, "J6");
  // Four 32-bit numbers, high byte first: ROM start and end, then RAM start and end.
  const unsigned char rom[] = {0, 0, 0, 0, 0, 0x0F, 0xFF, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  std::memcpy(&plain[0x1A0], rom, sizeof rom);
  put(0x1B0, "RA\xF8\x20");
  put(0x1F0, "JUE");
  const auto g = parse_game_header(plain.data(), plain.size());
  ASSERT_TRUE(g);
  EXPECT_EQ(shown_text(g->system), "SEGA MEGA DRIVE");
  EXPECT_EQ(shown_text(g->copyright), "(C)T-12 1994.JAN");
  EXPECT_EQ(shown_text(g->domestic), "DOMESTIC \\x8A TITLE");
  // The same byte is shown as \x8A in plain text but as the code point U+008A in JSON, which has
  // no escape for a raw byte.
  EXPECT_EQ(json_text(g->domestic), "\"DOMESTIC \\u008a TITLE\"");
  EXPECT_EQ(shown_text(g->overseas), "OVERSEAS TITLE");
  EXPECT_EQ(shown_text(g->product), "GM 00001009-00");
  EXPECT_EQ(g->checksum, 0xABCD);
  EXPECT_EQ(shown_text(g->devices), "J6");
  EXPECT_EQ(g->rom_start, 0U);
  EXPECT_EQ(g->rom_end, 0x000FFFFFU);
  EXPECT_EQ(g->ram_start, 0x00FF0000U);
  EXPECT_EQ(g->ram_end, 0x00FFFFFFU);
  // Compared as raw bytes: the final blank is kept here, while shown_text drops the one at the end
  // of the system name.
  EXPECT_EQ(g->extra_ram, "RA\xF8\x20");
  EXPECT_EQ(shown_text(g->regions), "JUE");
  // One byte short of 0x200, where the header ends, gives no result.
  EXPECT_FALSE(parse_game_header(plain.data(), 0x1FF));

  // The backslash is doubled so that \x01 in the output can only mean an escaped byte. The quote
  // needs escaping only in JSON.
  EXPECT_EQ(shown_text(std::string("a\\b\"\x01", 5)), "a\\\\b\"\\x01");
  EXPECT_EQ(json_text(std::string("a\\b\"\x7F", 5)), "\"a\\\\b\\\"\\u007f\"");

  Bytes fixed = plain;
  store_checksum(fixed.data(), 0x1234);
  EXPECT_EQ(fixed[0x18E], 0x12);
  EXPECT_EQ(fixed[0x18F], 0x34);
}

// Game images of odd sizes from the tests' one maker: the checksum fed in
// pieces of any size is the one the maker stored, and decoding each layout
// gives the image back.
TEST(GameImages, ChecksumInPiecesAndEveryLayoutBack) {
  // The smallest size ends where the summed area begins, so nothing is added up; the next has a
  // single byte there, which counts as a high byte.
  for (const std::size_t size : {std::size_t{0x200}, std::size_t{0x201}, sc::kMbit + 1,
                                 3 * sc::kMbit + 1001, 2 * sc::kUnit}) {
    const std::string g = sc::game(size, static_cast<unsigned>(size));
    const auto* bytes = reinterpret_cast<const unsigned char*>(g.data());
    // Pieces of 1 and 3 bytes split words, and a piece of `size` is the whole image in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8192}, size}) {
      Checksum sum;
      for (std::size_t at = 0; at < size; at += piece) {
        sum.update(bytes + at, std::min(piece, size - at), static_cast<std::int64_t>(at));
      }
      EXPECT_EQ(sum.value(), (bytes[0x18E] << 8) | bytes[0x18F]) << size << " in " << piece;
      EXPECT_EQ(sum.value(), sc::checksum(g)) << size;
    }
    for (const Layout l : {Layout::smd, Layout::fe_n}) {
      // Split order needs whole grains, so the image is padded first, and the decoded bytes are
      // compared with the padded image.
      const std::string image = sc::padded(g, static_cast<std::size_t>(grain(l)));
      const std::string stored = sc::split(image, static_cast<std::size_t>(grain(l)));
      std::vector<unsigned char> out(image.size());
      decode(l, reinterpret_cast<const unsigned char*>(stored.data()), out.data(), out.size());
      // Where char is signed, the byte 0xAB would compare as -85 against 171, so it is cast before
      // the comparison.
      EXPECT_TRUE(
          std::equal(out.begin(), out.end(), image.begin(),
                     [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }))
          << layout_name(l) << " " << size;
    }
  }
}

}  // namespace
}  // namespace segacopier
