/*
 * Computes CRC-32 and SHA-1 piece by piece: each update folds its bytes into the object's state,
 * so the result depends on the byte stream and not on how it was cut into calls. The CRC carries
 * just a 32-bit register between calls, while SHA-1 also keeps a partial 64-byte block and the
 * byte count that final needs for the padding. The hex functions turn either result into text.
 */
#include "segacopier/digest.h"

#include <algorithm>
#include <cstring>

namespace segacopier {
namespace {

// Eight tables: table[0] is the classic byte table, table[k] the CRC of a
// byte followed by k zero bytes, so eight bytes are folded in at a time.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  CrcTables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::size_t n = 0; n < 256; ++n) {
      for (std::size_t k = 1; k < 8; ++k) {
        const std::uint32_t prev = t[k - 1][n];
        t[k][n] = (prev >> 8) ^ t[0][prev & 0xFFU];
      }
    }
  }
};

// Built on the first call and shared by all Crc32 objects; a function-local static is initialised
// once even when several threads arrive together.
const CrcTables& crc_tables() {
  static const CrcTables tables;
  return tables;
}

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t load_be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

void Crc32::update(const unsigned char* data, std::size_t size) {
  const auto& t = crc_tables().t;
  std::uint32_t c = state_;
  while (size >= 8) {
    // The bytes are combined one by one, so the result does not depend on
    // the byte order of the machine.
    const std::uint32_t lo =
        c ^
        (static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
         (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24));
    // A byte takes the table numbered by how many bytes of the group follow it: data[0] has seven
    // after it, hence t[7], and data[7] has none, hence t[0].
    c = t[7][lo & 0xFFU] ^ t[6][(lo >> 8) & 0xFFU] ^ t[5][(lo >> 16) & 0xFFU] ^ t[4][lo >> 24] ^
        t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    size -= 8;
  }
  for (; size > 0; --size, ++data) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFFU];
  state_ = c;
}

Sha1::Sha1() : h_{0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U} {}

void Sha1::block(const unsigned char* p) {
  std::array<std::uint32_t, 80> w{};
  for (std::size_t i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
  for (std::size_t i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = h_[0];
  std::uint32_t b = h_[1];
  std::uint32_t c = h_[2];
  std::uint32_t d = h_[3];
  std::uint32_t e = h_[4];
  for (std::size_t i = 0; i < 80; ++i) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999U;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1U;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCU;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6U;
    }
    const std::uint32_t next = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = next;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha1::update(const unsigned char* data, std::size_t size) {
  length_ += size;
  // A started block is completed first, to keep the stream in order. With 60 bytes pending and 10
  // arriving, 4 complete the block and 6 go on to the code below.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) return;
    block(pending_.data());
    pending_size_ = 0;
  }
  for (; size >= 64; size -= 64, data += 64) block(data);
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

Sha1::Digest Sha1::final() {
  // Taken before the padding goes through update, which adds the padding to length_ as well.
  const std::uint64_t bits = length_ * 8;
  // A 1 bit, zeros up to 56 bytes into a block, the length in bits.
  std::array<unsigned char, 72> tail{};
  tail[0] = 0x80;
  // With 3 bytes pending, 53 bytes of padding and 8 of length fill one block. With 56 pending the
  // length no longer fits, so 64 + 8 bytes run on through a second block; that is the longest
  // tail.
  const std::size_t zeros = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  for (int i = 0; i < 8; ++i) {
    tail[zeros + static_cast<std::size_t>(i)] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  }
  update(tail.data(), zeros + 8);
  Digest out{};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      out[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    }
  }
  return out;
}

std::string hex(std::uint32_t crc) {
  static const char digits[] = "0123456789abcdef";
  std::string s(8, '0');
  // Filled from the right, lowest digit first, so a small value keeps its leading zeros.
  for (int i = 7; i >= 0; --i, crc >>= 4) s[static_cast<std::size_t>(i)] = digits[crc & 0xFU];
  return s;
}

std::string hex(const Sha1::Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : digest) {
    s += digits[b >> 4];
    s += digits[b & 0xFU];
  }
  return s;
}

}  // namespace segacopier
