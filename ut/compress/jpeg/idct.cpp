// Inverse DCT of the JPEG decoder: the 8 x 8 IDCT of ITU-T T.81 A.3.3 in
// double precision, computed separably (rows, then columns) by one fixed
// sequence of additions and multiplications, then level shift and clamp.
//
// Every sample must come out the same on every build, so this file is
// compiled with -ffp-contract=off (cmake/modules/jpeg.cmake): no multiply
// and add is ever fused. The column pass runs on all eight columns at once
// in vectors of doubles, each lane doing exactly the scalar operations.
// Rows without AC coefficients and blocks of a single non-zero row take
// shortcuts that give the same doubles: with x1..x7 zero every output of
// the pass is exactly (x0 x s2) x 0.25.
#include <cstring>

#include "compress/jpeg/jpeg.h"

namespace zqk::compress {

namespace {

typedef double Lanes __attribute__((vector_size(64)));
typedef int32_t IntLanes __attribute__((vector_size(32)));
typedef uint8_t ByteLanes __attribute__((vector_size(8)));

constexpr double s2 = 1.41421356, c4 = 0.70710678, c8 = 0.92387953, s8 = 0.38268343, c16 = 0.98078528,
                 s16 = 0.19509032, c3 = 0.83146961, s3 = 0.55557023;

// The one-dimensional pass: x[0..7] to y[0..7], for doubles or lanes of them.
template <typename T>
inline void pass(const T* x, T* y) {
  const T a0 = x[0] * s2, a4 = x[4] * s2;
  const T d1 = (x[1] - x[7]) * c4, m1 = (x[1] + x[7]) * c4;
  const T r = x[2] * c8 + x[6] * s8, t = x[2] * s8 - x[6] * c8;
  const T e0 = (x[3] + m1) * 0.5, e1 = (d1 - x[5]) * 0.5, e2 = (m1 - x[3]) * 0.5, e3 = (x[5] + d1) * 0.5;
  const T f0 = (r + (a4 + a0) * 0.5) * 0.5, f1 = ((a4 + a0) * 0.5 - r) * 0.5;
  const T f2 = (t + (a0 - a4) * 0.5) * 0.5, f3 = ((a0 - a4) * 0.5 - t) * 0.5;
  const T g0 = e3 * s3 + e0 * c3, g1 = e3 * c3 - e0 * s3, g2 = e2 * c16 - e1 * s16, g3 = e2 * s16 + e1 * c16;
  y[0] = f0 + g0;
  y[7] = f0 - g0;
  y[1] = f2 + g3;
  y[6] = f2 - g3;
  y[2] = f3 + g2;
  y[5] = f3 - g2;
  y[3] = f1 + g1;
  y[4] = f1 - g1;
}

// Samples of one row of eight outputs: trunc(x + 128.5) clamped to 0..255
// (values beyond the clamp range saturate).
inline ByteLanes samples(const Lanes& v) {
  IntLanes i = __builtin_convertvector(v + 128.5, IntLanes);
  i = i < 0 ? 0 : i;
  i = i > 255 ? 255 : i;
  return __builtin_convertvector(i, ByteLanes);
}

inline void put(ByteLanes b, uint8_t* out, uint32_t pitch, unsigned rx, unsigned ry) {
  if (rx == 1) {
    for (unsigned k = 0; k < ry; ++k) std::memcpy(out + k * pitch, &b, 8);
    return;
  }
  uint8_t* row = out;
  for (unsigned c = 0; c < 8; ++c)
    for (unsigned k = 0; k < rx; ++k) *row++ = b[c];
  for (unsigned k = 1; k < ry; ++k) std::memcpy(out + k * pitch, out, 8 * rx);
}

}  // namespace

void jpegInverseDct(const int32_t* coef, uint32_t rows, uint32_t acRows, uint8_t* out, uint32_t pitch, unsigned rx,
                    unsigned ry) {
  alignas(64) Lanes t[8];
  for (unsigned r = 0; r < 8; ++r) {
    const int32_t* c = coef + 8 * r;
    if ((rows >> r & 1) == 0) {
      t[r] = Lanes{};
    } else if ((acRows >> r & 1) == 0) {
      t[r] = Lanes{} + (c[0] * s2) * 0.25;  // 0 + v is v
    } else {
      double x[8], y[8];
      for (unsigned j = 0; j < 8; ++j) x[j] = c[j];
      pass(x, y);
      t[r] = Lanes{y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7]};
    }
  }
  if ((rows & ~1u) == 0) {
    // Only row 0: every column's outputs are (t0 x s2) x 0.25.
    const Lanes v = (t[0] * s2) * 0.25;
    const ByteLanes b = samples(v);
    for (unsigned r = 0; r < 8; ++r) put(b, out + r * ry * pitch, pitch, rx, ry);
    return;
  }
  Lanes y[8];
  pass(t, y);
  for (unsigned r = 0; r < 8; ++r) put(samples(y[r]), out + r * ry * pitch, pitch, rx, ry);
}

}  // namespace zqk::compress
