// Numbers kept in bytes: lowest byte first (little-endian: the FAT12 boot
// sector and directory, the CRC32s closing BPS and UPS, the layouts' word
// loops) or highest byte first (big-endian: the 68000's game header, the
// offsets and lengths of IPS). Read and written byte by byte, so that the
// result does not depend on the byte order of the machine; the 64-bit
// little-endian forms are one copy on a little-endian machine, for the
// loops that take a word at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace segacopier {

inline std::uint16_t load_le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&x, p, sizeof x);
#else
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
#endif
  return x;
}

inline std::uint16_t load_be16(const unsigned char* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t load_be24(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
         static_cast<std::uint32_t>(p[2]);
}

inline std::uint32_t load_be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void store_le16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFFU);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void store_le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFU);
}

inline void store_le64(unsigned char* p, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, sizeof v);
#else
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFU);
#endif
}

inline void store_be16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v & 0xFFU);
}

inline void store_be24(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>((v >> 16) & 0xFFU);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFFU);
  p[2] = static_cast<unsigned char>(v & 0xFFU);
}

inline void store_be32(unsigned char* p, std::uint32_t v) {
  store_be16(p, static_cast<std::uint16_t>(v >> 16));
  store_be16(p + 2, static_cast<std::uint16_t>(v & 0xFFFFU));
}

inline void store_be64(unsigned char* p, std::uint64_t v) {
  store_be32(p, static_cast<std::uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<std::uint32_t>(v & 0xFFFFFFFFU));
}

}  // namespace segacopier
