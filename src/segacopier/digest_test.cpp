/*
 * Checks both digests against fixed known answers and, where SEGACOPIER_PYTHON3 is defined,
 * against Python's zlib and hashlib. For the second check one random buffer is written to a file,
 * a generated script prints a line of digests per slice, and the test walks the same slices in the
 * same order. Each slice is hashed whole and in pieces, so mistakes in carrying state between
 * updates show up too.
 */
#include "segacopier/digest.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace segacopier {
namespace {

std::string crc_of(const std::string& s) {
  Crc32 c;
  c.update(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return hex(c.value());
}

std::string sha_of(const std::string& s) {
  Sha1 h;
  h.update(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return hex(h.final());
}

// The published check values.
TEST(Digest, StandardVectors) {
  // With no bytes fed the register stays at 0xFFFFFFFF, whose complement is zero; hex must still
  // print all eight digits.
  EXPECT_EQ(crc_of(""), "00000000");
  // Nine bytes: one 8-byte table step, then one byte through the tail loop.
  EXPECT_EQ(crc_of("123456789"), "cbf43926");
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), "414fa339");
  EXPECT_EQ(sha_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 bytes, the smallest pending size at which the length needs a second block.
  EXPECT_EQ(sha_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes are exactly 15,625 blocks, so the padding is a block of its own.
  EXPECT_EQ(sha_of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

#ifdef SEGACOPIER_PYTHON3
// The lengths around SHA-1's 64-byte blocks and its 56-byte padding limit,
// CRC32's 8-byte steps, and a few large ones.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> l;
  for (std::size_t n = 0; n <= 200; ++n) l.push_back(n);
  for (std::size_t n : {511U, 512U, 513U, 4095U, 16384U, 65537U, 1048576U, 1048577U + 512U}) {
    l.push_back(n);
  }
  return l;
}

// Many random inputs against python3's zlib.crc32 and hashlib.sha1, each
// fed to ours whole and in pieces of changing sizes.
TEST(Digest, AgreeWithPythonOnRandomInputs) {
  // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 gen(20);
  std::string data;
  const std::vector<std::size_t> sizes = lengths();
  std::size_t total = 0;
  for (std::size_t n : sizes) total += n;
  data.resize(total);
  for (char& c : data) c = static_cast<char>(gen());

  const std::string dir = ::testing::TempDir();
  const std::string input = dir + "segacopier_digest_input.bin";
  const std::string script = dir + "segacopier_digest.py";
  {
    // The stream is a temporary that ends with its statement, which flushes and closes the file
    // before python opens it.
    std::ofstream(input, std::ios::binary) << data;
    std::ostringstream lens;
    for (std::size_t n : sizes) lens << n << ",";
    std::ofstream(script)
        << "import hashlib, sys, zlib\n"
           "data = open(sys.argv[1], 'rb').read()\n"
           "at = 0\n"
           "for n in ["
        << lens.str()
        << "]:\n"
           "    part = data[at:at + n]\n"
           "    at += n\n"
           "    print('%08x %s' % (zlib.crc32(part), hashlib.sha1(part).hexdigest()))\n";
  }
  const std::string command = std::string(SEGACOPIER_PYTHON3) + " " + script + " " + input;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  ASSERT_EQ(pclose(p), 0) << out;
  std::remove(input.c_str());
  std::remove(script.c_str());

  std::istringstream lines(out);
  std::size_t at = 0;
  for (std::size_t n : sizes) {
    std::string crc_expected;
    std::string sha_expected;
    ASSERT_TRUE(lines >> crc_expected >> sha_expected) << "python printed too little";
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data() + at);
    Crc32 crc;
    Sha1 sha;
    crc.update(bytes, n);
    sha.update(bytes, n);
    EXPECT_EQ(hex(crc.value()), crc_expected) << "length " << n;
    EXPECT_EQ(hex(sha.final()), sha_expected) << "length " << n;
    Crc32 crc_pieces;
    Sha1 sha_pieces;
    // Steps go 1, 4, 13, 40, 54 and so on, never above 67, so pieces end at changing places within
    // the 8-byte and 64-byte groups. For n = 10 the pieces are 1, 4 and 5 bytes; for n = 0 nothing
    // is fed.
    for (std::size_t i = 0, step = 1; i < n; i += step, step = step * 3 % 67 + 1) {
      const std::size_t k = std::min(step, n - i);
      crc_pieces.update(bytes + i, k);
      sha_pieces.update(bytes + i, k);
    }
    EXPECT_EQ(hex(crc_pieces.value()), crc_expected) << "length " << n << " in pieces";
    EXPECT_EQ(hex(sha_pieces.final()), sha_expected) << "length " << n << " in pieces";
    at += n;
  }
}
#endif

}  // namespace
}  // namespace segacopier
