// MD5 (RFC 1321, "The MD5 Message-Digest Algorithm", section 3) over the
// caller's UTMD5Context. The block transform runs over as many whole blocks as
// the input holds without copying them into the context; only a partial block
// is buffered. Message words are loaded little-endian whatever the alignment.
#include "zqkut/md5.h"

#include <cstring>

namespace zqk::codecs {
namespace {

// Builds the word from single bytes, so data needs no alignment and the host's byte order does not
// matter: 01 02 03 04 gives 0x04030201. The casts come before the shifts because a promoted byte
// of 0x80 or more, shifted by 24, would not fit a signed int.
inline uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// s must lie in 1 to 31, since a shift by 32 is undefined for s = 0. The steps below use 4 to 23.
inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// The four round functions. F and G are written so that each needs one
// operation fewer than the textbook forms; G's two disjoint terms are added
// separately, which shortens the dependency chain on b.
#define ZQK_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define ZQK_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define ZQK_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Computes a = b + rotl(a + f(b, c, d) + w[k] + t, s). It expands to separate statements and reads
// w from the enclosing scope, so it cannot stand as the body of an unbraced if.
#define ZQK_MD5_STEP(f, a, b, c, d, k, t, s) \
  a += f(b, c, d) + w[k] + (t);              \
  a = rotl(a, s) + (b)
#define ZQK_MD5_STEPG(a, b, c, d, k, t, s) \
  a += (~(d) & (c)) + w[k] + (t);          \
  a += (d) & (b);                          \
  a = rotl(a, s) + (b)

// Transforms blocks whole 64-byte blocks at data into state.
void transform(uint32_t state[4], const uint8_t* data, size_t blocks) {
  // With blocks at 0 the loop is skipped, data is not read and the state is stored back unchanged.
  // UTMD5Update relies on this when less than a block is left.
  uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3];
  for (; blocks; --blocks, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load32(data + 4 * i);
    uint32_t a = a0, b = b0, c = c0, d = d0;

    // Each step changes only its first argument. Instead of moving four values round after each
    // step, the calls rotate the names (a b c d, then d a b c), so the roles line up again after
    // four steps. The first round takes the message words in order.
    ZQK_MD5_STEP(ZQK_MD5_F, a, b, c, d, 0, 0xd76aa478, 7);
    ZQK_MD5_STEP(ZQK_MD5_F, d, a, b, c, 1, 0xe8c7b756, 12);
    ZQK_MD5_STEP(ZQK_MD5_F, c, d, a, b, 2, 0x242070db, 17);
    ZQK_MD5_STEP(ZQK_MD5_F, b, c, d, a, 3, 0xc1bdceee, 22);
    ZQK_MD5_STEP(ZQK_MD5_F, a, b, c, d, 4, 0xf57c0faf, 7);
    ZQK_MD5_STEP(ZQK_MD5_F, d, a, b, c, 5, 0x4787c62a, 12);
    ZQK_MD5_STEP(ZQK_MD5_F, c, d, a, b, 6, 0xa8304613, 17);
    ZQK_MD5_STEP(ZQK_MD5_F, b, c, d, a, 7, 0xfd469501, 22);
    ZQK_MD5_STEP(ZQK_MD5_F, a, b, c, d, 8, 0x698098d8, 7);
    ZQK_MD5_STEP(ZQK_MD5_F, d, a, b, c, 9, 0x8b44f7af, 12);
    ZQK_MD5_STEP(ZQK_MD5_F, c, d, a, b, 10, 0xffff5bb1, 17);
    ZQK_MD5_STEP(ZQK_MD5_F, b, c, d, a, 11, 0x895cd7be, 22);
    ZQK_MD5_STEP(ZQK_MD5_F, a, b, c, d, 12, 0x6b901122, 7);
    ZQK_MD5_STEP(ZQK_MD5_F, d, a, b, c, 13, 0xfd987193, 12);
    ZQK_MD5_STEP(ZQK_MD5_F, c, d, a, b, 14, 0xa679438e, 17);
    ZQK_MD5_STEP(ZQK_MD5_F, b, c, d, a, 15, 0x49b40821, 22);

    // The second round takes word (5i + 1) mod 16 at step i: 1, 6, 11, 0 and so on.
    ZQK_MD5_STEPG(a, b, c, d, 1, 0xf61e2562, 5);
    ZQK_MD5_STEPG(d, a, b, c, 6, 0xc040b340, 9);
    ZQK_MD5_STEPG(c, d, a, b, 11, 0x265e5a51, 14);
    ZQK_MD5_STEPG(b, c, d, a, 0, 0xe9b6c7aa, 20);
    ZQK_MD5_STEPG(a, b, c, d, 5, 0xd62f105d, 5);
    ZQK_MD5_STEPG(d, a, b, c, 10, 0x02441453, 9);
    ZQK_MD5_STEPG(c, d, a, b, 15, 0xd8a1e681, 14);
    ZQK_MD5_STEPG(b, c, d, a, 4, 0xe7d3fbc8, 20);
    ZQK_MD5_STEPG(a, b, c, d, 9, 0x21e1cde6, 5);
    ZQK_MD5_STEPG(d, a, b, c, 14, 0xc33707d6, 9);
    ZQK_MD5_STEPG(c, d, a, b, 3, 0xf4d50d87, 14);
    ZQK_MD5_STEPG(b, c, d, a, 8, 0x455a14ed, 20);
    ZQK_MD5_STEPG(a, b, c, d, 13, 0xa9e3e905, 5);
    ZQK_MD5_STEPG(d, a, b, c, 2, 0xfcefa3f8, 9);
    ZQK_MD5_STEPG(c, d, a, b, 7, 0x676f02d9, 14);
    ZQK_MD5_STEPG(b, c, d, a, 12, 0x8d2a4c8a, 20);

    // The third round takes word (3i + 5) mod 16: 5, 8, 11, 14, 1 and so on.
    ZQK_MD5_STEP(ZQK_MD5_H, a, b, c, d, 5, 0xfffa3942, 4);
    ZQK_MD5_STEP(ZQK_MD5_H, d, a, b, c, 8, 0x8771f681, 11);
    ZQK_MD5_STEP(ZQK_MD5_H, c, d, a, b, 11, 0x6d9d6122, 16);
    ZQK_MD5_STEP(ZQK_MD5_H, b, c, d, a, 14, 0xfde5380c, 23);
    ZQK_MD5_STEP(ZQK_MD5_H, a, b, c, d, 1, 0xa4beea44, 4);
    ZQK_MD5_STEP(ZQK_MD5_H, d, a, b, c, 4, 0x4bdecfa9, 11);
    ZQK_MD5_STEP(ZQK_MD5_H, c, d, a, b, 7, 0xf6bb4b60, 16);
    ZQK_MD5_STEP(ZQK_MD5_H, b, c, d, a, 10, 0xbebfbc70, 23);
    ZQK_MD5_STEP(ZQK_MD5_H, a, b, c, d, 13, 0x289b7ec6, 4);
    ZQK_MD5_STEP(ZQK_MD5_H, d, a, b, c, 0, 0xeaa127fa, 11);
    ZQK_MD5_STEP(ZQK_MD5_H, c, d, a, b, 3, 0xd4ef3085, 16);
    ZQK_MD5_STEP(ZQK_MD5_H, b, c, d, a, 6, 0x04881d05, 23);
    ZQK_MD5_STEP(ZQK_MD5_H, a, b, c, d, 9, 0xd9d4d039, 4);
    ZQK_MD5_STEP(ZQK_MD5_H, d, a, b, c, 12, 0xe6db99e5, 11);
    ZQK_MD5_STEP(ZQK_MD5_H, c, d, a, b, 15, 0x1fa27cf8, 16);
    ZQK_MD5_STEP(ZQK_MD5_H, b, c, d, a, 2, 0xc4ac5665, 23);

    // The fourth round takes word 7i mod 16: 0, 7, 14, 5 and so on.
    ZQK_MD5_STEP(ZQK_MD5_I, a, b, c, d, 0, 0xf4292244, 6);
    ZQK_MD5_STEP(ZQK_MD5_I, d, a, b, c, 7, 0x432aff97, 10);
    ZQK_MD5_STEP(ZQK_MD5_I, c, d, a, b, 14, 0xab9423a7, 15);
    ZQK_MD5_STEP(ZQK_MD5_I, b, c, d, a, 5, 0xfc93a039, 21);
    ZQK_MD5_STEP(ZQK_MD5_I, a, b, c, d, 12, 0x655b59c3, 6);
    ZQK_MD5_STEP(ZQK_MD5_I, d, a, b, c, 3, 0x8f0ccc92, 10);
    ZQK_MD5_STEP(ZQK_MD5_I, c, d, a, b, 10, 0xffeff47d, 15);
    ZQK_MD5_STEP(ZQK_MD5_I, b, c, d, a, 1, 0x85845dd1, 21);
    ZQK_MD5_STEP(ZQK_MD5_I, a, b, c, d, 8, 0x6fa87e4f, 6);
    ZQK_MD5_STEP(ZQK_MD5_I, d, a, b, c, 15, 0xfe2ce6e0, 10);
    ZQK_MD5_STEP(ZQK_MD5_I, c, d, a, b, 6, 0xa3014314, 15);
    ZQK_MD5_STEP(ZQK_MD5_I, b, c, d, a, 13, 0x4e0811a1, 21);
    ZQK_MD5_STEP(ZQK_MD5_I, a, b, c, d, 4, 0xf7537e82, 6);
    ZQK_MD5_STEP(ZQK_MD5_I, d, a, b, c, 11, 0xbd3af235, 10);
    ZQK_MD5_STEP(ZQK_MD5_I, c, d, a, b, 2, 0x2ad7d2bb, 15);
    ZQK_MD5_STEP(ZQK_MD5_I, b, c, d, a, 9, 0xeb86d391, 21);

    // Adding the chaining value from before the block, modulo 2^32, keeps the block step from
    // being simply run backwards.
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
}

#undef ZQK_MD5_F
#undef ZQK_MD5_H
#undef ZQK_MD5_I
#undef ZQK_MD5_STEP
#undef ZQK_MD5_STEPG

}  // namespace
}  // namespace zqk::codecs

// Must run before the first update. The buffer can stay unset, because the number of valid bytes
// in it is derived from count, which starts at 0.
extern "C" ZQKAPI void UTMD5Init(UTMD5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->count[0] = context->count[1] = 0;
}

extern "C" ZQKAPI void UTMD5Update(UTMD5Context* context, const uint8_t* data, uint32_t length) {
  // Returning here also keeps a null data pointer away from memcpy when there is nothing to hash.
  if (length == 0) return;
  // count holds the message length in bits, low word first, so the fill level of the buffer needs
  // no field of its own: after 70 bytes count[0] is 560, and 560 / 8 modulo 64 gives 6.
  uint32_t used = (context->count[0] >> 3) & 63;
  uint32_t low = context->count[0] + (length << 3);
  // A sum below the old value means the low word wrapped: 0xfffffff8 plus 16 bits gives 8, and the
  // carry goes to the high word.
  if (low < context->count[0]) ++context->count[1];
  context->count[0] = low;
  // These are the three top bits that length << 3 pushed out of the low word.
  context->count[1] += length >> 29;

  if (used) {
    uint32_t room = 64 - used;
    // With 60 bytes buffered, 3 more only wait here, while 4 more complete the block and are
    // transformed at once. A full block therefore never stays in the buffer between calls.
    if (length < room) {
      std::memcpy(context->buffer + used, data, length);
      return;
    }
    std::memcpy(context->buffer + used, data, room);
    zqk::codecs::transform(context->state, context->buffer, 1);
    data += room;
    length -= room;
  }
  zqk::codecs::transform(context->state, data, length / 64);
  // For a length of 150, two blocks are hashed in place, data moves on by 128 and the last 22
  // bytes are kept for the next call.
  data += length & ~63u;
  length &= 63;
  if (length) std::memcpy(context->buffer, data, length);
}

extern "C" ZQKAPI void UTMD5Final(uint8_t digest[16], UTMD5Context* context) {
  // One 0x80 byte, zeros up to 56 bytes modulo 64, then the bit count.
  uint32_t used = (context->count[0] >> 3) & 63;
  // used is at most 63 here, so the marker byte has room in the block.
  context->buffer[used++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte message leaves used at 56 and fits one block; a
  // 56-byte message leaves 57, so this block is zero-filled and the length goes into another.
  if (used > 56) {
    std::memset(context->buffer + used, 0, 64 - used);
    zqk::codecs::transform(context->state, context->buffer, 1);
    used = 0;
  }
  std::memset(context->buffer + used, 0, 56 - used);
  // The padding went straight into the buffer and not through UTMD5Update, so count still covers
  // the message alone.
  zqk::codecs::store32(context->buffer + 56, context->count[0]);
  zqk::codecs::store32(context->buffer + 60, context->count[1]);
  zqk::codecs::transform(context->state, context->buffer, 1);
  for (int i = 0; i < 4; ++i) zqk::codecs::store32(digest + 4 * i, context->state[i]);
  // The context held message bytes: wipe it so that nothing is left behind.
  explicit_bzero(context, sizeof *context);
}

// An empty message is accepted and the result is always 0. UTMD5Final wipes the local context.
extern "C" ZQKAPI uint32_t UTMD5(const uint8_t* data, uint32_t length, uint8_t digest[16]) {
  UTMD5Context context;
  UTMD5Init(&context);
  UTMD5Update(&context, data, length);
  UTMD5Final(digest, &context);
  return 0;
}
