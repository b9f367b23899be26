// CRC32 (the one of zlib, PNG and the ROM databases) and SHA-1, written out
// here so that every build has them without a library: pure computation,
// fed in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace segacopier {

/// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final
/// xor 0xFFFFFFFF.
class Crc32 {
 public:
  void update(const unsigned char* data, std::size_t size);
  /// The CRC of everything fed so far; the object may be fed further.
  [[nodiscard]] std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFU;
};

/// SHA-1 (FIPS 180-4).
class Sha1 {
 public:
  using Digest = std::array<unsigned char, 20>;

  Sha1();
  void update(const unsigned char* data, std::size_t size);
  /// The digest of everything fed; the object is used up.
  Digest final();

 private:
  void block(const unsigned char* p);

  std::array<std::uint32_t, 5> h_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;  ///< bytes fed
};

/// Lower-case hexadecimal: 8 digits for a CRC, 40 for a digest.
std::string hex(std::uint32_t crc);
std::string hex(const Sha1::Digest& digest);

}  // namespace segacopier
