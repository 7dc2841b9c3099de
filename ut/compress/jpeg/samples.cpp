// Sample kernels of the JPEG decoder. The inverse DCT: the 8 x 8 IDCT of
// ITU-T T.81 A.3.3 in double precision, computed separably (rows, then
// columns) by one fixed sequence of additions and multiplications, then
// level shift and clamp. The colour conversion: YCbCr (and the YCC of YCCK)
// to RGB in 16.16 fixed point. The interleaving of three planes into pixels.
//
// Every sample must come out the same on every build and machine, so this
// file is compiled with -ffp-contract=off (cmake/modules/jpeg.cmake): no
// multiply and add is ever fused. Both passes run on eight rows or columns
// at once in vectors of doubles, each lane doing exactly the scalar
// operations. Every kernel has an AVX2 build of the same code, chosen at run
// time (the interleaving moves bytes with SSSE3 shuffles there). Blocks of
// DC alone, or of one non-zero row, take shortcuts that give the same
// doubles: with x1..x7 zero every output of the pass is (x0 x s2) x 0.25.
#include <immintrin.h>

#include <cstring>

#include "compress/jpeg/jpeg.h"

namespace zqk::compress {

namespace {

typedef double Lanes __attribute__((vector_size(64)));
typedef int32_t IntLanes __attribute__((vector_size(32)));

constexpr double s2 = 1.41421356, c4 = 0.70710678, c8 = 0.92387953, s8 = 0.38268343, c16 = 0.98078528,
                 s16 = 0.19509032, c3 = 0.83146961, s3 = 0.55557023;

// The one-dimensional pass: x[0..7] to y[0..7], on lanes of doubles.
#define ZQK_IDCT_INLINE inline __attribute__((always_inline))
ZQK_IDCT_INLINE void pass(const Lanes* x, Lanes* y) {
  const Lanes a0 = x[0] * s2, a4 = x[4] * s2;
  const Lanes d1 = (x[1] - x[7]) * c4, m1 = (x[1] + x[7]) * c4;
  const Lanes r = x[2] * c8 + x[6] * s8, t = x[2] * s8 - x[6] * c8;
  const Lanes e0 = (x[3] + m1) * 0.5, e1 = (d1 - x[5]) * 0.5, e2 = (m1 - x[3]) * 0.5, e3 = (x[5] + d1) * 0.5;
  const Lanes f0 = (r + (a4 + a0) * 0.5) * 0.5, f1 = ((a4 + a0) * 0.5 - r) * 0.5;
  const Lanes f2 = (t + (a0 - a4) * 0.5) * 0.5, f3 = ((a0 - a4) * 0.5 - t) * 0.5;
  const Lanes g0 = e3 * s3 + e0 * c3, g1 = e3 * c3 - e0 * s3, g2 = e2 * c16 - e1 * s16, g3 = e2 * s16 + e1 * c16;
  y[0] = f0 + g0;
  y[7] = f0 - g0;
  y[1] = f2 + g3;
  y[6] = f2 - g3;
  y[2] = f3 + g2;
  y[5] = f3 - g2;
  y[3] = f1 + g1;
  y[4] = f1 - g1;
}

typedef double Half __attribute__((vector_size(32)));

// Transposes the 4 x 4 block whose rows are a, b, c, d.
ZQK_IDCT_INLINE void transpose4(Half& a, Half& b, Half& c, Half& d) {
  const Half t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const Half t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// m[i] becomes column i of the matrix whose rows were m[0..7], by its four
// 4 x 4 quarters.
ZQK_IDCT_INLINE void transpose(Lanes* m) {
  Half lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    std::memcpy(&lo[i], &m[i], sizeof(Half));
    std::memcpy(&hi[i], reinterpret_cast<const char*>(&m[i]) + sizeof(Half), sizeof(Half));
  }
  transpose4(lo[0], lo[1], lo[2], lo[3]);
  transpose4(hi[0], hi[1], hi[2], hi[3]);
  transpose4(lo[4], lo[5], lo[6], lo[7]);
  transpose4(hi[4], hi[5], hi[6], hi[7]);
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&m[i], &lo[i], sizeof(Half));
    std::memcpy(reinterpret_cast<char*>(&m[i]) + sizeof(Half), &lo[i + 4], sizeof(Half));
    std::memcpy(&m[i + 4], &hi[i], sizeof(Half));
    std::memcpy(reinterpret_cast<char*>(&m[i + 4]) + sizeof(Half), &hi[i + 4], sizeof(Half));
  }
}

// Samples of one row of eight outputs: trunc(x + 128.5) clamped to 0..255
// (values beyond the clamp range saturate, through the saturating packs).
ZQK_IDCT_INLINE uint64_t samples(const Lanes& v) {
  const Lanes shifted = v + 128.5;
  __m128d q[4];
  std::memcpy(q, &shifted, sizeof q);
  const __m128i a = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q[0]), _mm_cvttpd_epi32(q[1]));
  const __m128i b = _mm_unpacklo_epi64(_mm_cvttpd_epi32(q[2]), _mm_cvttpd_epi32(q[3]));
  const __m128i w = _mm_packs_epi32(a, b);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(w, w)));
}

ZQK_IDCT_INLINE void put(uint64_t b, uint8_t* out, uint32_t pitch, unsigned rx, unsigned ry) {
  if (rx == 1) {
    for (unsigned k = 0; k < ry; ++k) std::memcpy(out + k * pitch, &b, 8);
    return;
  }
  if (rx == 2) {  // 4:2:x chroma: each byte twice
    const __m128i v = _mm_cvtsi64_si128(static_cast<int64_t>(b));
    const __m128i twice = _mm_unpacklo_epi8(v, v);
    for (unsigned k = 0; k < ry; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * pitch), twice);
    return;
  }
  uint8_t* row = out;
  for (unsigned c = 0; c < 8; ++c)
    for (unsigned k = 0; k < rx; ++k) *row++ = static_cast<uint8_t>(b >> (8 * c));
  for (unsigned k = 1; k < ry; ++k) std::memcpy(out + k * pitch, out, 8 * rx);
}

// ct: the block's coefficients by column, ct[8 j + r] at row r, column j.
ZQK_IDCT_INLINE void inverseDct(const int32_t* ct, uint32_t rows, uint32_t acRows, uint8_t* out, uint32_t pitch,
                                unsigned rx, unsigned ry) {
  Lanes t[8];
  if ((rows & ~1u) == 0) {
    // Row 0 alone: its pass, then every column's outputs are (t0 x s2) x 0.25.
    Lanes row;
    if ((acRows & 1) == 0) {
      row = Lanes{} + (ct[0] * s2) * 0.25;  // 0 + v is v
    } else {
      Lanes x[8], y[8];
      for (unsigned j = 0; j < 8; ++j) x[j] = Lanes{} + static_cast<double>(ct[8 * j]);
      pass(x, y);
      row = Lanes{y[0][0], y[1][0], y[2][0], y[3][0], y[4][0], y[5][0], y[6][0], y[7][0]};
    }
    const uint64_t b = samples((row * s2) * 0.25);
    for (unsigned r = 0; r < 8; ++r) put(b, out + r * ry * pitch, pitch, rx, ry);
    return;
  }
  if (acRows == 0) {
    // Column 0 alone: row r's pass gives (x0 x s2) x 0.25 everywhere.
    IntLanes c0;
    std::memcpy(&c0, ct, sizeof c0);
    const Lanes col = (__builtin_convertvector(c0, Lanes) * s2) * 0.25;
    for (unsigned i = 0; i < 8; ++i) t[i] = Lanes{} + col[i];
  } else {
    // Row pass with one row per lane: x[j] holds column j of the block.
    Lanes x[8];
    for (unsigned j = 0; j < 8; ++j) {
      IntLanes c;
      std::memcpy(&c, ct + 8 * j, sizeof c);
      x[j] = __builtin_convertvector(c, Lanes);
    }
    pass(x, t);  // t[j]: output j of every row
    transpose(t);  // t[r]: the outputs of row r
  }
  Lanes y[8];
  pass(t, y);  // one column per lane
  for (unsigned r = 0; r < 8; ++r) put(samples(y[r]), out + r * ry * pitch, pitch, rx, ry);
}

inline int32_t clampSample(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Each shift rounds toward minus infinity; flip 255 inverts the results.
ZQK_IDCT_INLINE void convert(uint8_t* __restrict p0, uint8_t* __restrict p1, uint8_t* __restrict p2, uint32_t n,
                             int32_t flip) {
  for (uint32_t x = 0; x < n; ++x) {
    const int32_t yy = p0[x] * 65536, cb = p1[x] - 128, cr = p2[x] - 128;
    const int32_t r = clampSample((yy + 91881 * cr + 32768) >> 16);
    const int32_t g = clampSample((yy - 46802 * cr - 22553 * cb + 32768) >> 16);
    const int32_t b = clampSample((yy + 116130 * cb + 32768) >> 16);
    p0[x] = static_cast<uint8_t>(r ^ flip);
    p1[x] = static_cast<uint8_t>(g ^ flip);
    p2[x] = static_cast<uint8_t>(b ^ flip);
  }
}

ZQK_IDCT_INLINE void interleaveScalar(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* out,
                                      uint32_t n) {
  for (uint32_t k = 0; k < n; ++k, out += 3) {
    out[0] = p0[k];
    out[1] = p1[k];
    out[2] = p2[k];
  }
}

void interleavePlain(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* out, uint32_t n) {
  interleaveScalar(p0, p1, p2, out, n);
}

// kToWord[w][c]: the byte shuffle that places plane c's bytes of 16 pixels
// into the w-th 16 bytes of their interleaved form (0x80 gives 0).
constexpr auto kToWord = [] {
  struct {
    uint8_t m[3][3][16];
  } t{};
  for (unsigned w = 0; w < 3; ++w)
    for (unsigned c = 0; c < 3; ++c)
      for (unsigned i = 0; i < 16; ++i) {
        const unsigned byte = 16 * w + i;
        t.m[w][c][i] = byte % 3 == c ? static_cast<uint8_t>(byte / 3) : 0x80;
      }
  return t;
}();

// 16 pixels at a time with SSSE3 byte shuffles.
__attribute__((target("avx2"))) void interleaveAvx2(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                                    uint8_t* out, uint32_t n) {
  uint32_t k = 0;
  for (; k + 16 <= n; k += 16, out += 48) {
    const __m128i plane[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + k))};
    for (unsigned w = 0; w < 3; ++w) {
      __m128i v = _mm_setzero_si128();
      for (unsigned c = 0; c < 3; ++c)
        v = _mm_or_si128(v, _mm_shuffle_epi8(plane[c], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kToWord.m[w][c]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * w), v);
    }
  }
  interleaveScalar(p0 + k, p1 + k, p2 + k, out, n - k);
}

struct Kernels {
  void (*inverseDct)(const int32_t*, uint32_t, uint32_t, uint8_t*, uint32_t, unsigned, unsigned);
  void (*convert)(uint8_t*, uint8_t*, uint8_t*, uint32_t, int32_t);
  void (*interleave)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t);
};

void inverseDctPlain(const int32_t* ct, uint32_t rows, uint32_t acRows, uint8_t* out, uint32_t pitch, unsigned rx,
                     unsigned ry) {
  inverseDct(ct, rows, acRows, out, pitch, rx, ry);
}
void convertPlain(uint8_t* p0, uint8_t* p1, uint8_t* p2, uint32_t n, int32_t flip) { convert(p0, p1, p2, n, flip); }

__attribute__((target("avx2"))) void inverseDctAvx2(const int32_t* ct, uint32_t rows, uint32_t acRows,
                                                    uint8_t* out, uint32_t pitch, unsigned rx, unsigned ry) {
  inverseDct(ct, rows, acRows, out, pitch, rx, ry);
}
__attribute__((target("avx2"))) void convertAvx2(uint8_t* p0, uint8_t* p1, uint8_t* p2, uint32_t n, int32_t flip) {
  convert(p0, p1, p2, n, flip);
}

constexpr Kernels kPlain = {inverseDctPlain, convertPlain, interleavePlain};
constexpr Kernels kAvx2 = {inverseDctAvx2, convertAvx2, interleaveAvx2};

const Kernels* chosen() { return __builtin_cpu_supports("avx2") ? &kAvx2 : &kPlain; }

const Kernels* gKernels = chosen();

}  // namespace

void jpegInverseDct(const int32_t* ct, uint32_t rows, uint32_t acRows, uint8_t* out, uint32_t pitch, unsigned rx,
                    unsigned ry) {
  gKernels->inverseDct(ct, rows, acRows, out, pitch, rx, ry);
}

void jpegConvert(uint8_t* p0, uint8_t* p1, uint8_t* p2, uint32_t n, bool invert) {
  gKernels->convert(p0, p1, p2, n, invert ? 255 : 0);
}

void jpegInterleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* out, uint32_t n) {
  gKernels->interleave(p0, p1, p2, out, n);
}

void jpegUsePlainKernels(bool on) { gKernels = on ? &kPlain : chosen(); }

}  // namespace zqk::compress
