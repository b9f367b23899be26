#include "segacopier/core/digest.h"

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SEGACOPIER_X86_KERNELS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "segacopier/core/bytes.h"

namespace segacopier {
namespace {

// ---------------------------------------------------------------------------
// The portable kernels, for every target

// Sixteen tables: table[0] is the classic byte table, table[k] the CRC of a
// byte followed by k zero bytes, so sixteen bytes are folded in at a time.
struct CrcTables {
  std::array<std::array<std::uint32_t, 256>, 16> t{};
  CrcTables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::size_t n = 0; n < 256; ++n) {
      for (std::size_t k = 1; k < t.size(); ++k) {
        const std::uint32_t prev = t[k - 1][n];
        t[k][n] = (prev >> 8) ^ t[0][prev & 0xFFU];
      }
    }
  }
};

const CrcTables& crc_tables() {
  static const CrcTables tables;
  return tables;
}

std::uint32_t crc32_portable(std::uint32_t c, const unsigned char* data, std::size_t size) {
  const auto& t = crc_tables().t;
  while (size >= 16) {
    // The bytes are combined one by one, so the result does not depend on
    // the byte order of the machine.
    const std::uint32_t lo = c ^ load_le32(data);
    c = t[15][lo & 0xFFU] ^ t[14][(lo >> 8) & 0xFFU] ^ t[13][(lo >> 16) & 0xFFU] ^ t[12][lo >> 24] ^
        t[11][data[4]] ^ t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^ t[7][data[8]] ^
        t[6][data[9]] ^ t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^ t[2][data[13]] ^
        t[1][data[14]] ^ t[0][data[15]];
    data += 16;
    size -= 16;
  }
  for (; size > 0; --size, ++data) c = (c >> 8) ^ t[0][(c ^ *data) & 0xFFU];
  return c;
}

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The message schedule kept as its last sixteen words.
struct Schedule {
  std::array<std::uint32_t, 16> w{};
  std::uint32_t at(std::size_t i) {
    if (i >= 16) {
      w[i & 15U] = rotl(w[(i - 3) & 15U] ^ w[(i - 8) & 15U] ^ w[(i - 14) & 15U] ^ w[i & 15U], 1);
    }
    return w[i & 15U];
  }
};

void sha1_portable(std::uint32_t* h, const unsigned char* p, std::size_t count) {
  for (; count > 0; --count, p += 64) {
    Schedule s;
    for (std::size_t i = 0; i < 16; ++i) s.w[i] = load_be32(p + 4 * i);
    std::uint32_t a = h[0];
    std::uint32_t b = h[1];
    std::uint32_t c = h[2];
    std::uint32_t d = h[3];
    std::uint32_t e = h[4];
    auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t w) {
      const std::uint32_t next = rotl(a, 5) + f + e + k + w;
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = next;
    };
    std::size_t i = 0;
    for (; i < 20; ++i) step(d ^ (b & (c ^ d)), 0x5A827999U, s.at(i));
    for (; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1U, s.at(i));
    for (; i < 60; ++i) step((b & c) | (d & (b | c)), 0x8F1BBCDCU, s.at(i));
    for (; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6U, s.at(i));
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#ifdef SEGACOPIER_X86_KERNELS
// ---------------------------------------------------------------------------
// x86: carry-less multiplication for CRC32, the SHA instructions for SHA-1.
// Compiled for those instructions alone, whatever the rest of the build
// targets, and called only when cpuid reports them; the portable kernels
// above stay for every other processor.
// NOLINTBEGIN(portability-simd-intrinsics)

#define SEGACOPIER_CLMUL_INLINE __attribute__((target("pclmul,sse2"), always_inline)) inline
#define SEGACOPIER_SHA_INLINE __attribute__((target("sha,ssse3,sse4.1"), always_inline)) inline

struct X86Features {
  bool clmul = false;
  bool sha = false;
};

X86Features x86_features() {
  X86Features f;
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool sse2 = ((d >> 26) & 1U) != 0;
  const bool ssse3 = ((c >> 9) & 1U) != 0;
  const bool sse41 = ((c >> 19) & 1U) != 0;
  f.clmul = sse2 && ((c >> 1) & 1U) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    f.sha = sse2 && ssse3 && sse41 && ((b >> 29) & 1U) != 0;
  }
  return f;
}

// CRC32 as polynomials over GF(2), bit-reflected: in a register loaded
// little-endian from the data, bit 0 is the highest power. Multiplying a
// 128-bit piece by x^n modulo the polynomial moves it n bits further along
// the message without changing the CRC of the whole, so the pieces are
// folded onto the ones that follow and only the last 16 bytes go through
// the tables. A carry-less product of two reflected 64-bit halves comes out
// multiplied by x once more, which the constants make up for: each is
// x^(n - 1) modulo the polynomial, reflected into 64 bits.
constexpr std::uint64_t fold_constant(int n) {
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r & 0x100000000ULL) != 0) r ^= 0x104C11DB7ULL;
  }
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (((r >> bit) & 1U) != 0) reflected |= 1ULL << (63 - bit);
  }
  return reflected;
}

// The constants that move a 128-bit piece `Bits` along: its first half
// (the higher powers) by Bits + 64, its second by Bits.
template <int Bits>
SEGACOPIER_CLMUL_INLINE __m128i fold_by() {
  constexpr std::uint64_t high = fold_constant(Bits + 63);
  constexpr std::uint64_t low = fold_constant(Bits - 1);
  return _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
}

SEGACOPIER_CLMUL_INLINE __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x moved along by k, added to the 16 bytes at `next`.
SEGACOPIER_CLMUL_INLINE __m128i fold(__m128i x, __m128i k, const unsigned char* next) {
  const __m128i moved =
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
  return _mm_xor_si128(moved, load128(next));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t crc32_clmul(std::uint32_t c,
                                                                 const unsigned char* p,
                                                                 std::size_t size) {
  if (size < 64) return crc32_portable(c, p, size);
  const __m128i k512 = fold_by<512>();
  const __m128i k128 = fold_by<128>();
  // The register goes into the first four bytes; four pieces are folded
  // side by side, 64 bytes along each time.
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load128(p + 16);
  __m128i x2 = load128(p + 32);
  __m128i x3 = load128(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; p += 64, size -= 64) {
    x0 = fold(x0, k512, p);
    x1 = fold(x1, k512, p + 16);
    x2 = fold(x2, k512, p + 32);
    x3 = fold(x3, k512, p + 48);
  }
  alignas(16) unsigned char pieces[64];
  _mm_store_si128(reinterpret_cast<__m128i*>(pieces + 16), x1);
  _mm_store_si128(reinterpret_cast<__m128i*>(pieces + 32), x2);
  _mm_store_si128(reinterpret_cast<__m128i*>(pieces + 48), x3);
  x0 = fold(x0, k128, pieces + 16);
  x0 = fold(x0, k128, pieces + 32);
  x0 = fold(x0, k128, pieces + 48);
  for (; size >= 16; p += 16, size -= 16) x0 = fold(x0, k128, p);
  _mm_store_si128(reinterpret_cast<__m128i*>(pieces), x0);
  return crc32_portable(crc32_portable(0, pieces, 16), p, size);
}

// Four 32-bit sums (what _mm_add_epi32 does) in the compiler's vector
// arithmetic: clang-tidy reports that intrinsic here without a place in the
// source, where no suppression comment can reach it.
SEGACOPIER_SHA_INLINE __m128i add_lanes(__m128i a, __m128i b) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  return reinterpret_cast<__m128i>(reinterpret_cast<Lanes>(a) + reinterpret_cast<Lanes>(b));
}

// Four rounds of SHA-1 and the message words they take, group I of 20
// (from the second on): `e` holds the ABCD words from before the previous
// group, which sha1nexte turns into this group's E.
template <int I>
SEGACOPIER_SHA_INLINE void sha1_group(__m128i& abcd, __m128i& e, __m128i (&w)[4]) {
  if constexpr (I >= 4) {
    w[I % 4] = _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(w[I % 4], w[(I + 1) % 4]), w[(I + 2) % 4]),
        w[(I + 3) % 4]);
  }
  const __m128i ew = _mm_sha1nexte_epu32(e, w[I % 4]);
  e = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, ew, I / 5);
  if constexpr (I < 19) sha1_group<I + 1>(abcd, e, w);
}

__attribute__((target("sha,ssse3,sse4.1"))) void sha1_shani(std::uint32_t* h,
                                                            const unsigned char* p,
                                                            std::size_t count) {
  // The words big-endian, the first in the highest lane.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  for (; count > 0; --count, p += 64) {
    const __m128i abcd_before = abcd;
    const __m128i e_before = e0;
    __m128i w[4];
    for (std::size_t i = 0; i < 4; ++i) {
      w[i] =
          _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), reverse);
    }
    // The first four rounds take E itself; the others make it from the
    // state four rounds before.
    const __m128i ew = add_lanes(e0, w[0]);
    __m128i e = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, ew, 0);
    sha1_group<1>(abcd, e, w);
    e0 = _mm_sha1nexte_epu32(e, e_before);
    abcd = add_lanes(abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}
// NOLINTEND(portability-simd-intrinsics)
#endif

const Crc32Kernel& default_crc32() {
  static const Crc32Kernel kernel = crc32_kernels().front();
  return kernel;
}

const Sha1Kernel& default_sha1() {
  static const Sha1Kernel kernel = sha1_kernels().front();
  return kernel;
}

}  // namespace

std::vector<Crc32Kernel> crc32_kernels() {
  std::vector<Crc32Kernel> kernels;
#ifdef SEGACOPIER_X86_KERNELS
  if (x86_features().clmul) kernels.push_back({"pclmul", crc32_clmul});
#endif
  kernels.push_back({"portable", crc32_portable});
  return kernels;
}

std::vector<Sha1Kernel> sha1_kernels() {
  std::vector<Sha1Kernel> kernels;
#ifdef SEGACOPIER_X86_KERNELS
  if (x86_features().sha) kernels.push_back({"sha-ni", sha1_shani});
#endif
  kernels.push_back({"portable", sha1_portable});
  return kernels;
}

Crc32::Crc32() : update_(default_crc32().update) {}

Sha1::Sha1() : blocks_(default_sha1().blocks) {}

Sha1::Sha1(const Sha1Kernel& kernel) : blocks_(kernel.blocks) {}

void Sha1::update(const unsigned char* data, std::size_t size) {
  length_ += size;
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) return;
    blocks_(h_.data(), pending_.data(), 1);
    pending_size_ = 0;
  }
  if (size >= 64) {
    blocks_(h_.data(), data, size / 64);
    data += size / 64 * 64;
    size %= 64;
  }
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

Sha1::Digest Sha1::final() {
  const std::uint64_t bits = length_ * 8;
  // A 1 bit, zeros up to 56 bytes into a block, the length in bits.
  std::array<unsigned char, 72> tail{};
  tail[0] = 0x80;
  const std::size_t zeros = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  store_be64(tail.data() + zeros, bits);
  update(tail.data(), zeros + 8);
  Digest out{};
  for (std::size_t i = 0; i < 5; ++i) store_be32(out.data() + 4 * i, h_[i]);
  return out;
}

std::string hex(std::uint32_t crc) {
  static const char digits[] = "0123456789abcdef";
  std::string s(8, '0');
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
