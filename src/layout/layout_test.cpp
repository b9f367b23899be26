// Tests of the copier layouts. Every expected value is written out here from
// the layout's own arithmetic (unit 1,048,576, block 16,384, half-block
// 8,192), never obtained from the module itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "layout/layout.h"

namespace {

using std::int64_t;

TEST(Layout, Constants) {
  EXPECT_EQ(layout::kHalfBlock, 8192);
  EXPECT_EQ(layout::kBlock, 16384);
  EXPECT_EQ(layout::kUnit, 1048576);
  EXPECT_EQ(layout::kHalfUnit, 524288);
  EXPECT_EQ(layout::kPiecePayload, 524288);
  EXPECT_EQ(layout::kHeaderSize, 512);
  EXPECT_EQ(layout::kMbit, 131072);
  EXPECT_EQ(layout::kMbitPerUnit, 8);
  EXPECT_EQ(layout::kBlocksPerUnit, 64);
  EXPECT_EQ(layout::kHalvesPerUnit, 128);
  EXPECT_EQ(layout::kPiecesPerUnit, 2);
  EXPECT_EQ(layout::kBlocksPerPiece, 32);
  EXPECT_EQ(layout::kMaxImageFiles, 26);
}

TEST(Layout, PieceNames) {
  EXPECT_EQ(layout::piece_name("thor", 1), "thor.1");
  EXPECT_EQ(layout::piece_name("thor", 9), "thor.9");
  EXPECT_EQ(layout::piece_name("thor", 10), "thor.10");
  EXPECT_EQ(layout::piece_name("c:\\temp\\thor", 2), "c:\\temp\\thor.2");
  EXPECT_EQ(layout::piece_name("", 123), ".123");
}

TEST(Layout, ImageNames) {
  EXPECT_EQ(layout::image_name("md24017", 'C', "038"), "md24017C.038");
  EXPECT_EQ(layout::image_name("b:\\md16066", 'A', "018"), "b:\\md16066A.018");
  EXPECT_EQ(layout::image_letter(0), 'A');
  EXPECT_EQ(layout::image_letter(1), 'B');
  EXPECT_EQ(layout::image_letter(2), 'C');
  EXPECT_EQ(layout::image_letter(25), 'Z');
}

TEST(Layout, ExtensionBySize) {
  struct Row {
    long long mbit;
    const char* ext;
  };
  const Row rows[] = {{8, "008"},  {16, "018"}, {24, "038"},  {32, "038"},
                      {40, "038"}, {0, "038"},  {208, "038"}, {4, "038"},
                      {12, "038"}, {18, "038"}, {80, "038"},  {160, "038"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mbit);
    ASSERT_NE(layout::extension_for(r.mbit), nullptr);
    EXPECT_STREQ(layout::extension_for(r.mbit), r.ext);
  }
  ASSERT_EQ(layout::kExtensionCandidates.size(), 3u);
  EXPECT_STREQ(layout::kExtensionCandidates[0], "008");
  EXPECT_STREQ(layout::kExtensionCandidates[1], "018");
  EXPECT_STREQ(layout::kExtensionCandidates[2], "038");
}

TEST(Layout, PieceHeaderBytes) {
  for (bool final_piece : {false, true}) {
    SCOPED_TRACE(final_piece ? "final piece" : "not the final piece");
    unsigned char want[512] = {};
    want[0] = 0x20;
    want[1] = 0x03;
    want[2] = final_piece ? 0x00 : 0x40;
    want[8] = 0xAA;
    want[9] = 0xBB;
    want[10] = 0x06;
    const layout::PieceHeader got = layout::piece_header(final_piece);
    ASSERT_EQ(got.size(), 512u);
    for (size_t i = 0; i < 512; ++i) EXPECT_EQ(got[i], want[i]) << "header byte " << i;
  }
}

// One byte named by unit, block, half and byte of the half, with its FE image
// data offset and MGD2 image data offset worked out by hand. The rows are the
// byte correspondences a copier user can check with a hex viewer: MGD2 file
// 'A' (unit 0) and 'B' (unit 1) against pieces of 524,288 payload bytes after
// a 512-byte header, so FE offset f is byte 512 + f - 524,288 (n - 1) of
// piece n.
struct Byte {
  int64_t u;
  int k, h;
  int64_t b;
  int64_t fe;
  int64_t mgd2;
};

const Byte kBytes[] = {
    // file A bytes 0..8191 are piece 1 bytes 512..8703
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 8191, 8191, 8191},
    // file A bytes 524288..532479 are piece 1 bytes 8704..16895
    {0, 0, 1, 0, 8192, 524288},
    {0, 0, 1, 8191, 16383, 532479},
    // file A bytes 8192..16383 are piece 1 bytes 16896..25087
    {0, 1, 0, 0, 16384, 8192},
    {0, 1, 0, 8191, 24575, 16383},
    {0, 1, 1, 0, 24576, 532480},
    // last half-blocks of piece 1: blocks 31 of both halves
    {0, 31, 0, 0, 507904, 253952},
    {0, 31, 1, 8191, 524287, 786431},
    // file A byte 262144 is piece 2 byte 512
    {0, 32, 0, 0, 524288, 262144},
    {0, 32, 0, 8191, 532479, 270335},
    {0, 32, 1, 0, 532480, 786432},
    // the last bytes of the unit: block 63
    {0, 63, 0, 8191, 1040383, 524287},
    {0, 63, 1, 0, 1040384, 1040384},
    {0, 63, 1, 8191, 1048575, 1048575},
    // file B byte 0 is piece 3 byte 512
    {1, 0, 0, 0, 1048576, 1048576},
    {1, 0, 1, 0, 1056768, 1572864},
    {1, 63, 1, 8191, 2097151, 2097151},
    // a 40 Mbit image's last unit, and units past 2 GiB (no 32-bit overflow)
    {4, 5, 1, 7, 4194304 + 81920 + 8192 + 7, 4194304 + 524288 + 40960 + 7},
    {2048, 0, 0, 0, 2147483648LL, 2147483648LL},
    {3000, 17, 1, 100, 3145728000LL + 278528 + 8192 + 100, 3145728000LL + 524288 + 139264 + 100},
};

TEST(Layout, ByteCorrespondence) {
  for (const Byte& x : kBytes) {
    SCOPED_TRACE("u=" + std::to_string(x.u) + " k=" + std::to_string(x.k) +
                 " h=" + std::to_string(x.h) + " b=" + std::to_string(x.b));
    EXPECT_EQ(layout::fe_offset(x.u, x.k, x.h, x.b), x.fe);
    EXPECT_EQ(layout::mgd2_offset(x.u, x.k, x.h, x.b), x.mgd2);
  }
}

TEST(Layout, CorrespondenceOverAWholeUnitIsABijection) {
  // Over all blocks and halves of unit 1, each formula hits every half-block
  // start of the unit once; the FE one walks blocks, the MGD2 one halves.
  std::set<int64_t> fe, mgd2;
  for (int k = 0; k < 64; ++k) {
    for (int h = 0; h < 2; ++h) {
      const int64_t f = layout::fe_offset(1, k, h, 0);
      const int64_t m = layout::mgd2_offset(1, k, h, 0);
      EXPECT_EQ(f, 1048576 + k * 16384 + h * 8192);
      EXPECT_EQ(m, 1048576 + h * 524288 + k * 8192);
      fe.insert(f);
      mgd2.insert(m);
    }
  }
  EXPECT_EQ(fe.size(), 128u);
  EXPECT_EQ(mgd2.size(), 128u);
  EXPECT_EQ(fe, mgd2) << "both layouts hold the same half-block starts";
  EXPECT_EQ(*fe.begin(), 1048576);
  EXPECT_EQ(*fe.rbegin(), 2097152 - 8192);
}

// The half-block starts of unit u: u * 1,048,576 + i * 8,192 for i 0 to 127.
std::set<int64_t> HalfBlockStarts(int64_t u) {
  std::set<int64_t> s;
  for (int64_t i = 0; i < 128; ++i) s.insert(u * 1048576 + i * 8192);
  return s;
}

TEST(Layout, UnitHalvesFromInterlacedInput) {
  // Position j of MGD2 unit u: j < 64 is the first half of block j, j >= 64
  // the second half of block j - 64.
  struct Row {
    int j;
    int64_t fe;  // offset within the unit's FE data
  };
  const Row rows[] = {{0, 0},     {1, 16384},  {2, 32768},     {63, 1032192},
                      {64, 8192}, {65, 24576}, {126, 1024000}, {127, 1040384}};
  for (int64_t u : {0LL, 1LL, 2LL, 3000LL}) {
    for (const Row& r : rows) {
      SCOPED_TRACE("u=" + std::to_string(u) + " j=" + std::to_string(r.j));
      EXPECT_EQ(layout::fe_offset_of_unit_half(u, r.j, true), u * 1048576 + r.fe);
    }
    std::set<int64_t> got;
    for (int j = 0; j < 128; ++j) {
      const int64_t want = u * 1048576 + (j < 64 ? j * 16384 : (j - 64) * 16384 + 8192);
      const int64_t f = layout::fe_offset_of_unit_half(u, j, true);
      EXPECT_EQ(f, want) << "u=" << u << " j=" << j;
      got.insert(f);
    }
    EXPECT_EQ(got, HalfBlockStarts(u)) << "u=" << u;
  }
}

TEST(Layout, UnitHalvesFromNonInterlacedInput) {
  // The variant already lies in MGD2 order: position j is at j * 8,192.
  struct Row {
    int j;
    int64_t fe;
  };
  const Row rows[] = {{0, 0}, {1, 8192}, {63, 516096}, {64, 524288}, {65, 532480}, {127, 1040384}};
  for (int64_t u : {0LL, 1LL, 3000LL}) {
    for (const Row& r : rows) {
      SCOPED_TRACE("u=" + std::to_string(u) + " j=" + std::to_string(r.j));
      EXPECT_EQ(layout::fe_offset_of_unit_half(u, r.j, false), u * 1048576 + r.fe);
    }
    std::set<int64_t> got;
    for (int j = 0; j < 128; ++j) {
      const int64_t f = layout::fe_offset_of_unit_half(u, j, false);
      EXPECT_EQ(f, u * 1048576 + j * 8192) << "u=" << u << " j=" << j;
      got.insert(f);
    }
    EXPECT_EQ(got, HalfBlockStarts(u)) << "u=" << u;
  }
}

TEST(Layout, PieceHalvesFromAUnit) {
  // Payload position q of piece p: even q the first half of block
  // 32p + q/2 (at its MGD2 offset), odd q the second half of that block.
  struct Row {
    int p, q;
    int64_t unit_offset;
  };
  const Row rows[] = {
      {0, 0, 0},       {0, 1, 524288},  {0, 2, 8192},    {0, 3, 532480},
      {0, 62, 253952}, {0, 63, 778240}, {1, 0, 262144},  {1, 1, 786432},
      {1, 2, 270336},  {1, 3, 794624},  {1, 62, 516096}, {1, 63, 1040384},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("p=" + std::to_string(r.p) + " q=" + std::to_string(r.q));
    EXPECT_EQ(layout::unit_offset_of_piece_half(r.p, r.q), r.unit_offset);
  }
  std::set<int64_t> got;
  for (int p = 0; p < 2; ++p) {
    for (int q = 0; q < 64; ++q) {
      const int64_t block = 32 * p + q / 2;
      const int64_t want = (q % 2 == 0) ? block * 8192 : 524288 + block * 8192;
      const int64_t o = layout::unit_offset_of_piece_half(p, q);
      EXPECT_EQ(o, want) << "p=" << p << " q=" << q;
      got.insert(o);
    }
  }
  EXPECT_EQ(got, HalfBlockStarts(0)) << "the two pieces take every half-block of the unit once";
}

// Writing a unit into two pieces and reading the pieces back as interlaced
// FE data must give every half-block back at its own place.
TEST(Layout, PiecesAndUnitHalvesAreInverse) {
  for (int p = 0; p < 2; ++p) {
    for (int q = 0; q < 64; ++q) {
      // Payload position q of piece p is FE offset p * 524,288 + q * 8,192
      // within the unit.
      const int64_t fe = p * 524288 + q * 8192;
      const int64_t unit = layout::unit_offset_of_piece_half(p, q);
      const int j = static_cast<int>(unit / 8192);
      EXPECT_EQ(layout::fe_offset_of_unit_half(0, j, true), fe) << "p=" << p << " q=" << q;
    }
  }
}

}  // namespace
