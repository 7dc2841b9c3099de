// SHA-1 (FIPS 180-4, "Secure Hash Standard", sections 5.3.1 and 6.1),
// portable and with the SHA extensions (SHA1RNDS4 does four rounds, SHA1NEXTE
// derives the next E, SHA1MSG1/MSG2 extend the message schedule).
#include <immintrin.h>

#include "codecs/cpu.h"
#include "codecs/sha.h"
#include "zqkut/crypto.h"

namespace zqk::codecs {
namespace {

constexpr uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
// The first byte becomes the most significant: 01 02 03 04 gives 0x01020304.
inline uint32_t loadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void portableBlocks(uint32_t* h, const uint8_t* data, size_t blocks) {
  // Sixteen words serve as a ring for all 80 rounds: slot t & 15 still holds word t - 16 when
  // round t replaces it. Round 16 combines slots 13, 8, 2 and 0 and writes slot 0.
  uint32_t w[16];
  for (; blocks; --blocks, data += 64) {
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t wt;
      if (t < 16)
        wt = w[t] = loadBe32(data + 4 * t);
      else
        wt = w[t & 15] = rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
      uint32_t f;
      // Each branch adds its round constant to f. The first form takes c where b has a 1 bit and d
      // where it has a 0; the third is the majority of b, c and d.
      if (t < 20)
        f = (d ^ (b & (c ^ d))) + 0x5a827999;
      else if (t < 40)
        f = (b ^ c ^ d) + 0x6ed9eba1;
      else if (t < 60)
        f = ((b & c) | (d & (b | c))) + 0x8f1bbcdc;
      else
        f = (b ^ c ^ d) + 0xca62c1d6;
      // Needs the old a and e, so it is formed before the registers shift down.
      uint32_t tmp = rotl(a, 5) + f + e + wt;
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = tmp;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  // The ring was filled from the message, which may be a password.
  explicit_bzero(w, sizeof w);
}

// Enables these instructions for the marked function alone, so it may only be called after
// useShaNi() has said yes.
#define ZQK_TARGET_SHANI __attribute__((target("sha,ssse3,sse4.1")))

// Rounds 4g to 4g + 3 with message words m[g % 4]. E alternates between two
// registers; later schedule words are extended on the way (MSG1 for the
// group three ahead, the XOR for two ahead, MSG2 for the next).
#define ZQK_SHA1_GROUP(g)                                                                          \
  do {                                                                                             \
    __m128i& cur = m[(g) & 3];                                                                     \
    __m128i& ecur = e[(g) & 1];                                                                    \
    if ((g) < 4) cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (g))), bswap); \
    ecur = (g) == 0 ? _mm_add_epi32(ecur, cur) : _mm_sha1nexte_epu32(ecur, cur);                  \
    e[((g) + 1) & 1] = abcd;                                                                       \
    if ((g) >= 3 && (g) <= 18) m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], cur);      \
    abcd = _mm_sha1rnds4_epu32(abcd, ecur, (g) / 5);                                               \
    if ((g) >= 1 && (g) <= 16) m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], cur);      \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], cur);           \
  } while (0)

ZQK_TARGET_SHANI void niBlocks(uint32_t* h, const uint8_t* data, size_t blocks) {
  // Reverses all 16 bytes, which both swaps each word to big-endian and puts the first word in the
  // top lane, where SHA1RNDS4 starts.
  const __m128i bswap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  // E sits in the top lane over zeros. Group 0 adds it with a plain add, so the zeros leave the
  // other three message words unchanged; SHA1NEXTE passes them on from block to block.
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  __m128i m[4], e[2];
  for (; blocks; --blocks, data += 64) {
    const __m128i saveAbcd = abcd, saveE = e0;
    e[0] = e0;
    ZQK_SHA1_GROUP(0);
    ZQK_SHA1_GROUP(1);
    ZQK_SHA1_GROUP(2);
    // The first group to finish new schedule words: m[0] has been through MSG1 in group 1 and the
    // XOR in group 2, and MSG2 now turns it into words 16 to 19.
    ZQK_SHA1_GROUP(3);
    ZQK_SHA1_GROUP(4);
    // Rounds 20 to 23. The selector g / 5 changes from 0 to 1 here, and with it the round function
    // and constant. The instruction takes it as an immediate, hence the written-out groups.
    ZQK_SHA1_GROUP(5);
    ZQK_SHA1_GROUP(6);
    ZQK_SHA1_GROUP(7);
    ZQK_SHA1_GROUP(8);
    ZQK_SHA1_GROUP(9);
    ZQK_SHA1_GROUP(10);
    ZQK_SHA1_GROUP(11);
    ZQK_SHA1_GROUP(12);
    ZQK_SHA1_GROUP(13);
    ZQK_SHA1_GROUP(14);
    ZQK_SHA1_GROUP(15);
    ZQK_SHA1_GROUP(16);
    ZQK_SHA1_GROUP(17);
    ZQK_SHA1_GROUP(18);
    ZQK_SHA1_GROUP(19);
    // After group 19 the E of the next block's first round is in e[0].
    e0 = _mm_sha1nexte_epu32(e[0], saveE);
    abcd = _mm_add_epi32(abcd, saveAbcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
  explicit_bzero(m, sizeof m);
  explicit_bzero(e, sizeof e);
}

#undef ZQK_SHA1_GROUP

}  // namespace

// The choice is made once per object. Only five state words are loaded; the other three in h_ stay
// zero.
Sha1::Sha1() : ShaStream(useShaNi() ? niBlocks : portableBlocks, kInit, 5) {}

}  // namespace zqk::codecs

// Refuses an empty message, although Sha1 itself could digest one. out must have room for 20
// bytes.
extern "C" ZQKAPI UTERR UTSHA1(const uint8_t* data, uint32_t length, uint8_t* out) {
  if (data == nullptr || out == nullptr || length == 0) return 18;
  zqk::codecs::Sha1 sha;
  sha.update(data, length);
  sha.final(out);
  return 0;
}
