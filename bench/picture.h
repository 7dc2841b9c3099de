// A photograph-like test picture for the JPEG benchmarks: soft gradients, a
// few edges, fine texture and a little noise, the same for every seed-size
// pair on every run.
#ifndef ZQK_BENCH_PICTURE_H
#define ZQK_BENCH_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqk::bench {

inline std::vector<uint8_t> picture(int w, int h, int nc, uint32_t seed) {
  uint32_t rnd = seed * 2654435761u + 1;
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * nc);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int base = (x * 255 / w + y * 255 / h) / 2;
      for (int c = 0; c < nc; ++c) {
        int v = base + ((x / 97 + y / 61 + c) % 4) * 30 - 45 + static_cast<int>((x * (c + 3) + y * 5) % 23) +
                static_cast<int>((rnd = rnd * 1664525u + 1013904223u) >> 28) % 9 - 4;
        p[(static_cast<size_t>(y) * w + x) * nc + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return p;
}

}  // namespace zqk::bench

#endif
