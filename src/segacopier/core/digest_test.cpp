#include "segacopier/core/digest.h"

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

std::string crc_of(const Crc32Kernel& k, const std::string& s) {
  Crc32 c(k);
  c.update(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return hex(c.value());
}

std::string sha_of(const Sha1Kernel& k, const std::string& s) {
  Sha1 h(k);
  h.update(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  return hex(h.final());
}

// Every kernel this processor runs is tested on its own: the default one
// and the portable one that other processors (and WebAssembly) use.
TEST(Digest, KernelsOfThisProcessor) {
  std::string crcs;
  std::string shas;
  for (const Crc32Kernel& k : crc32_kernels()) crcs += std::string(" ") + k.name;
  for (const Sha1Kernel& k : sha1_kernels()) shas += std::string(" ") + k.name;
  std::printf("CRC32 kernels:%s; SHA-1 kernels:%s\n", crcs.c_str(), shas.c_str());
  EXPECT_EQ(std::string(crc32_kernels().back().name), "portable");
  EXPECT_EQ(std::string(sha1_kernels().back().name), "portable");
#ifdef SEGACOPIER_CPUINFO
  // What the kernel says of this processor, read independently of cpuid.
  std::ifstream in(SEGACOPIER_CPUINFO);
  std::string line;
  std::string flags;
  while (std::getline(in, line)) {
    if (line.rfind("flags", 0) == 0) {
      flags = line + " ";
      break;
    }
  }
  const struct {
    const char* flag;
    std::string kernels;
    const char* kernel;
  } expected[] = {{" pclmulqdq ", crcs + " ", " pclmul "}, {" sha_ni ", shas + " ", " sha-ni "}};
  for (const auto& e : expected) {
    EXPECT_EQ(flags.find(e.flag) != std::string::npos,
              e.kernels.find(e.kernel) != std::string::npos)
        << "flag" << e.flag << "in /proc/cpuinfo, kernels:" << e.kernels;
  }
#endif
}

// The published check values, for each kernel.
TEST(Digest, StandardVectors) {
  const std::string million(1000000, 'a');
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  const struct {
    std::string input;
    const char* crc;
  } crc_cases[] = {{"", "00000000"},
                   {"123456789", "cbf43926"},
                   {fox, "414fa339"},
                   // Long enough for the folding kernel: 129 bytes, values from zlib.
                   {fox + fox + fox, "d99691f3"},
                   {million, "dc25bfbc"}};
  for (const Crc32Kernel& k : crc32_kernels()) {
    for (const auto& c : crc_cases) {
      EXPECT_EQ(crc_of(k, c.input), c.crc) << k.name << ", " << c.input.size() << " bytes";
    }
  }
  const struct {
    std::string input;
    const char* sha;
  } sha_cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Sha1Kernel& k : sha1_kernels()) {
    for (const auto& c : sha_cases) {
      EXPECT_EQ(sha_of(k, c.input), c.sha) << k.name << ", " << c.input.size() << " bytes";
    }
  }
}

// The kernels against each other where no vector reaches: every length up
// to a few folding steps, at every alignment, fed on after a start that
// leaves the register or the state in the middle of a message.
TEST(Digest, KernelsAgreeAtEveryLengthAndAlignment) {
  std::mt19937 gen(7);
  std::vector<unsigned char> data(4096 + 64);
  for (unsigned char& b : data) b = static_cast<unsigned char>(gen());
  const Crc32Kernel portable_crc = crc32_kernels().back();
  const Sha1Kernel portable_sha = sha1_kernels().back();
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n <= 600; ++n) {
      const unsigned char* p = data.data() + offset;
      Crc32 want_crc(portable_crc);
      Sha1 want_sha(portable_sha);
      want_crc.update(data.data() + 4096, 5);
      want_crc.update(p, n);
      want_sha.update(data.data() + 4096, 64);
      want_sha.update(p, n);
      const std::string want = hex(want_sha.final());
      for (const Crc32Kernel& k : crc32_kernels()) {
        Crc32 c(k);
        c.update(data.data() + 4096, 5);
        c.update(p, n);
        ASSERT_EQ(c.value(), want_crc.value()) << k.name << ", offset " << offset << ", " << n;
      }
      for (const Sha1Kernel& k : sha1_kernels()) {
        Sha1 h(k);
        h.update(data.data() + 4096, 64);
        h.update(p, n);
        ASSERT_EQ(hex(h.final()), want) << k.name << ", offset " << offset << ", " << n;
      }
    }
  }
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
    {
      // The default kernels.
      Crc32 crc;
      Sha1 sha;
      crc.update(bytes, n);
      sha.update(bytes, n);
      EXPECT_EQ(hex(crc.value()), crc_expected) << "length " << n;
      EXPECT_EQ(hex(sha.final()), sha_expected) << "length " << n;
    }
    // Each kernel, fed in pieces of changing sizes, some of them long
    // enough for the folding and block kernels.
    for (const Crc32Kernel& kernel : crc32_kernels()) {
      Crc32 crc(kernel);
      for (std::size_t i = 0, step = 1; i < n; i += step, step = step * 7 % 301 + 1) {
        crc.update(bytes + i, std::min(step, n - i));
      }
      EXPECT_EQ(hex(crc.value()), crc_expected) << kernel.name << ", length " << n << " in pieces";
    }
    for (const Sha1Kernel& kernel : sha1_kernels()) {
      Sha1 sha(kernel);
      for (std::size_t i = 0, step = 1; i < n; i += step, step = step * 7 % 301 + 1) {
        sha.update(bytes + i, std::min(step, n - i));
      }
      EXPECT_EQ(hex(sha.final()), sha_expected) << kernel.name << ", length " << n << " in pieces";
    }
    at += n;
  }
}
#endif

}  // namespace
}  // namespace segacopier
