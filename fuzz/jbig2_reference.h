// jbig2dec as the reference decoder of whole JBIG2 files (tests, benchmark
// and fuzz target): the pages it completes, in the page reader's layout.
#ifndef ZQK_FUZZ_JBIG2_REFERENCE_H
#define ZQK_FUZZ_JBIG2_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include "fuzz/jbig2_page.h"

namespace zqk::jbig2page {

namespace detail {
inline void referenceQuiet(void*, const char*, Jbig2Severity, uint32_t) {}
}  // namespace detail

// The pages jbig2dec completes from a file (or embedded stream, whose page
// is completed at the end). False when it fails before completing a page.
inline bool referenceDecode(const uint8_t* data, size_t size, bool embedded, std::vector<Page>* pages) {
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, embedded ? JBIG2_OPTIONS_EMBEDDED : static_cast<Jbig2Options>(0), nullptr,
                                detail::referenceQuiet, nullptr);
  if (ctx == nullptr) return false;
  const bool ok = jbig2_data_in(ctx, data, size) >= 0;
  auto take = [&] {
    while (Jbig2Image* img = jbig2_page_out(ctx)) {
      Page p;
      p.width = img->width;
      p.height = img->height;
      p.bytesPerRow = (img->width + 7) / 8;
      p.rows.resize(size_t{p.bytesPerRow} * p.height);
      for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t i = 0; i < p.bytesPerRow; ++i) {
          uint8_t b = img->data[size_t{y} * img->stride + i];
          if (i + 1 == p.bytesPerRow && p.width % 8 != 0) b &= static_cast<uint8_t>(0xFF00u >> (p.width % 8));
          p.rows[size_t{y} * p.bytesPerRow + i] = b;
        }
      jbig2_release_page(ctx, img);
      pages->push_back(std::move(p));
    }
  };
  take();
  if (embedded || pages->empty()) {
    if (jbig2_complete_page(ctx) >= 0) take();
  }
  jbig2_ctx_free(ctx);
  return ok || !pages->empty();
}

}  // namespace zqk::jbig2page

#endif
