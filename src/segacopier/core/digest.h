// CRC32 (the one of zlib, PNG and the ROM databases) and SHA-1, written out
// here so that every build has them without a library: pure computation,
// fed in pieces of any size.
//
// Each has a portable kernel, which every target runs, and on x86 kernels
// that use the processor's carry-less multiply (CRC32) and SHA instructions
// (SHA-1), taken when cpuid says the processor has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace segacopier {

/// One way to compute CRC32: `update` takes the register (not inverted) and
/// gives it back after `size` more bytes.
struct Crc32Kernel {
  const char* name;
  std::uint32_t (*update)(std::uint32_t state, const unsigned char* data, std::size_t size);
};

/// One way to run SHA-1's compression: `blocks` folds `count` 64-byte
/// blocks into the five words of state.
struct Sha1Kernel {
  const char* name;
  void (*blocks)(std::uint32_t* state, const unsigned char* data, std::size_t count);
};

/// Every kernel this processor can run, the one used by default first; the
/// portable one is always there.
std::vector<Crc32Kernel> crc32_kernels();
std::vector<Sha1Kernel> sha1_kernels();

/// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final
/// xor 0xFFFFFFFF.
class Crc32 {
 public:
  Crc32();
  /// With the given kernel rather than the default one.
  explicit Crc32(const Crc32Kernel& kernel) : update_(kernel.update) {}
  void update(const unsigned char* data, std::size_t size) { state_ = update_(state_, data, size); }
  /// The CRC of everything fed so far; the object may be fed further.
  [[nodiscard]] std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t (*update_)(std::uint32_t, const unsigned char*, std::size_t);
  std::uint32_t state_ = 0xFFFFFFFFU;
};

/// SHA-1 (FIPS 180-4).
class Sha1 {
 public:
  using Digest = std::array<unsigned char, 20>;

  Sha1();
  /// With the given kernel rather than the default one.
  explicit Sha1(const Sha1Kernel& kernel);
  void update(const unsigned char* data, std::size_t size);
  /// The digest of everything fed; the object is used up.
  Digest final();

 private:
  void (*blocks_)(std::uint32_t*, const unsigned char*, std::size_t);
  std::array<std::uint32_t, 5> h_{0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;  ///< bytes fed
};

/// Lower-case hexadecimal: 8 digits for a CRC, 40 for a digest.
std::string hex(std::uint32_t crc);
std::string hex(const Sha1::Digest& digest);

}  // namespace segacopier
