#include "segacopier/core/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace segacopier {
namespace {

// Eight distinct bytes, so that a byte read from or written to the wrong
// place, or the two orders mixed up, shows in the number.
constexpr std::array<unsigned char, 8> kBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TEST(Bytes, LoadsReadTheBytesInTheirOrder) {
  const unsigned char* p = kBytes.data();
  EXPECT_EQ(load_le16(p), 0x2301U);
  EXPECT_EQ(load_le32(p), 0x67452301U);
  EXPECT_EQ(load_le64(p), 0xEFCDAB8967452301ULL);
  EXPECT_EQ(load_be16(p), 0x0123U);
  EXPECT_EQ(load_be24(p), 0x012345U);
  EXPECT_EQ(load_be32(p), 0x01234567U);
  // The high bytes, where a sign extension of a byte would show.
  EXPECT_EQ(load_le16(p + 6), 0xEFCDU);
  EXPECT_EQ(load_le32(p + 4), 0xEFCDAB89U);
  EXPECT_EQ(load_be16(p + 6), 0xCDEFU);
  EXPECT_EQ(load_be24(p + 5), 0xABCDEFU);
  EXPECT_EQ(load_be32(p + 4), 0x89ABCDEFU);
}

TEST(Bytes, StoresWriteTheirBytesAndNoOthers) {
  struct Case {
    const char* name;
    void (*store)(unsigned char*);
    std::size_t size;
    std::array<unsigned char, 8> expected;  // the first `size` bytes
  };
  const Case cases[] = {
      {"le16", [](unsigned char* p) { store_le16(p, 0xEFCD); }, 2, {0xCD, 0xEF}},
      {"le32", [](unsigned char* p) { store_le32(p, 0x89ABCDEF); }, 4, {0xEF, 0xCD, 0xAB, 0x89}},
      {"le64",
       [](unsigned char* p) { store_le64(p, 0x0123456789ABCDEFULL); },
       8,
       {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
      {"be16", [](unsigned char* p) { store_be16(p, 0xEFCD); }, 2, {0xEF, 0xCD}},
      {"be24", [](unsigned char* p) { store_be24(p, 0xABCDEF); }, 3, {0xAB, 0xCD, 0xEF}},
      {"be32", [](unsigned char* p) { store_be32(p, 0x89ABCDEF); }, 4, {0x89, 0xAB, 0xCD, 0xEF}},
      {"be64",
       [](unsigned char* p) { store_be64(p, 0x0123456789ABCDEFULL); },
       8,
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte before and after the number, which must stay as they are.
    std::array<unsigned char, 10> out{};
    out.fill(0x5A);
    c.store(out.data() + 1);
    EXPECT_EQ(out[0], 0x5A);
    for (std::size_t i = 0; i < c.size; ++i) EXPECT_EQ(out[1 + i], c.expected[i]) << "byte " << i;
    for (std::size_t i = 1 + c.size; i < out.size(); ++i) EXPECT_EQ(out[i], 0x5A) << "byte " << i;
  }
}

TEST(Bytes, A24BitStoreKeepsTheLowBytesOfALargerNumber) {
  // IPS keeps offsets and lengths in three bytes: the byte above them is
  // never written.
  std::array<unsigned char, 4> out = {0x5A, 0x5A, 0x5A, 0x5A};
  store_be24(out.data(), 0xFF123456U);
  EXPECT_EQ(out, (std::array<unsigned char, 4>{0x12, 0x34, 0x56, 0x5A}));
}

}  // namespace
}  // namespace segacopier
