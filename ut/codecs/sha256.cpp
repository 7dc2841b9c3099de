// SHA-224 and SHA-256 (FIPS 180-4, "Secure Hash Standard", sections 5.3.2,
// 5.3.3 and 6.2), portable and with the SHA extensions (SHA256RNDS2 does two
// rounds on the state held as ABEF and CDGH; SHA256MSG1/MSG2 extend the
// message schedule four words at a time).
#include <immintrin.h>

#include "codecs/cpu.h"
#include "codecs/sha.h"
#include "zqkut/crypto.h"

namespace zqk::codecs {
namespace {

// The alignment is required: the SHA extension path reads four constants at a time with an aligned
// load from kK + 4 * g.
alignas(16) constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInit256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// SHA-224 differs from SHA-256 only in these starting words and in leaving the eighth state word
// out of the digest.
constexpr uint32_t kInit224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                  0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

// s must lie in 1 to 31, as a shift by 32 is undefined.
inline uint32_t rotr(uint32_t v, int s) { return (v >> s) | (v << (32 - s)); }
inline uint32_t loadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void portableBlocks(uint32_t* h, const uint8_t* data, size_t blocks) {
  // A ring of the last sixteen schedule words, so no 64-word array is needed.
  uint32_t w[16];
  for (; blocks; --blocks, data += 64) {
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int t = 0; t < 64; ++t) {
      uint32_t wt;
      if (t < 16) {
        wt = w[t] = loadBe32(data + 4 * t);
      } else {
        // Round 16 reads slots 1, 14, 9 and 0, that is words t - 15, t - 2, t - 7 and t - 16, and
        // then overwrites slot 0, whose old word no later round needs.
        uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
        // The last term is a plain shift, not a rotation; the same holds for s1.
        uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
        uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
        wt = w[t & 15] = w[t & 15] + s0 + w[(t - 7) & 15] + s1;
      }
      // g ^ (e & (f ^ g)) takes f where e has a 1 bit and g where it has a 0. t2 adds the majority
      // of a, b and c.
      uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kK[t] + wt;
      uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
      // The registers move from the last to the first so that each is read before it is replaced;
      // e must take d + t1 before d receives c.
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  // The ring still holds words derived from the message.
  explicit_bzero(w, sizeof w);
}

// Only the function marked with this is built for these instructions, so the run-time check must
// come before any call to it.
#define ZQK_TARGET_SHANI __attribute__((target("sha,ssse3,sse4.1")))

// Four rounds of group g with message words m[g % 4]; the schedule words of
// later groups are extended on the way (MSG1 three groups ahead, MSG2 one).
#define ZQK_SHA256_GROUP(g)                                                                       \
  do {                                                                                            \
    __m128i& cur = m[(g) & 3];                                                                    \
    if ((g) < 4) cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (g))), bswap); \
    __m128i wk = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(kK + 4 * (g)))); \
    s1 = _mm_sha256rnds2_epu32(s1, s0, wk);                                                       \
    if ((g) >= 3 && (g) < 15) {                                                                   \
      __m128i& nxt = m[((g) + 1) & 3];                                                            \
      nxt = _mm_add_epi32(nxt, _mm_alignr_epi8(cur, m[((g) + 3) & 3], 4));                        \
      nxt = _mm_sha256msg2_epu32(nxt, cur);                                                       \
    }                                                                                             \
    s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(wk, 0x0E));                              \
    if ((g) >= 1 && (g) < 13) m[((g) + 3) & 3] = _mm_sha256msg1_epu32(m[((g) + 3) & 3], cur);      \
  } while (0)

ZQK_TARGET_SHANI void niBlocks(uint32_t* h, const uint8_t* data, size_t blocks) {
  // Swaps the bytes inside each 32-bit lane but keeps the lanes in order, so the first message
  // word stays in the lowest lane, where SHA256RNDS2 takes its first word.
  const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state as the instructions want it: s0 = A B E F, s1 = C D G H (high to low).
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
  // From high to low, t now holds C D A B and s1 holds E F G H.
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
  // Joins the low half of t (A B) to the high half of s1 (E F). It must precede the blend below,
  // which overwrites E F with C D.
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);
  s1 = _mm_blend_epi16(s1, t, 0xF0);
  __m128i m[4];
  for (; blocks; --blocks, data += 64) {
    const __m128i save0 = s0, save1 = s1;
    // SHA256RNDS2 uses the two low lanes of wk, so the macro moves the upper two down for its
    // second call. After two rounds the old A B E F is the new C D G H, so s0 and s1 just swap
    // roles, and two swaps per group restore them.
    ZQK_SHA256_GROUP(0);
    ZQK_SHA256_GROUP(1);
    ZQK_SHA256_GROUP(2);
    // The first group to finish new schedule words: m[0], prepared by MSG1 in group 1, receives
    // words 9 to 12 (the t - 7 terms) and then MSG2, which yields words 16 to 19.
    ZQK_SHA256_GROUP(3);
    ZQK_SHA256_GROUP(4);
    ZQK_SHA256_GROUP(5);
    ZQK_SHA256_GROUP(6);
    ZQK_SHA256_GROUP(7);
    ZQK_SHA256_GROUP(8);
    ZQK_SHA256_GROUP(9);
    ZQK_SHA256_GROUP(10);
    ZQK_SHA256_GROUP(11);
    ZQK_SHA256_GROUP(12);
    ZQK_SHA256_GROUP(13);
    ZQK_SHA256_GROUP(14);
    // The last group only runs rounds. Extension stopped with group 14, which produced words 60 to
    // 63.
    ZQK_SHA256_GROUP(15);
    // Adds the state from before the block, as portableBlocks does with h.
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
  }
  // Undoes the packing: from low to high, t becomes A B E F and s1 becomes G H C D. The blend then
  // stores A B C D, and the byte align stores E F G H.
  t = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(t, s1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(s1, t, 8));
  // The schedule registers held message words.
  m[0] = m[1] = m[2] = m[3] = _mm_setzero_si128();
  explicit_bzero(m, sizeof m);
}

#undef ZQK_SHA256_GROUP

ShaBlocksFn chooseBlocks() { return useShaNi() ? niBlocks : portableBlocks; }

}  // namespace

// All eight state words are loaded for both variants. size_ decides how many final writes: 28 / 4
// = 7 words or 32 / 4 = 8.
Sha256::Sha256(bool is224) : ShaStream(chooseBlocks(), is224 ? kInit224 : kInit256, 8), size_(is224 ? 28 : 32) {}

}  // namespace zqk::codecs

extern "C" ZQKAPI UTERR UTSHA2(uint32_t size, const uint8_t* data, int32_t length, uint8_t* out) {
  // A negative length is refused rather than read as a huge count.
  if (data == nullptr || out == nullptr || length <= 0) return 18;
  // size counts digest bytes, not bits, so 224 and 256 are refused. out must have room for size
  // bytes.
  if (size != 28 && size != 32) return 18;
  zqk::codecs::Sha256 sha(size == 28);
  sha.update(data, static_cast<size_t>(length));
  sha.final(out);
  return 0;
}
