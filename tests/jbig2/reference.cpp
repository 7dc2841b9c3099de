/*
 * Runs a whole file through jbig2dec with its messages silenced and copies out the pages it
 * yields. The take lambda drains finished pages once the data is in, and again after a forced
 * completion. Results are appended to pages, which should start empty because both the completion
 * step and the return value test it.
 */
#include "jbig2/reference.h"

#include <cstddef>
#include <cstdio>

extern "C" {
#include <jbig2.h>
}

namespace zqk::test {

namespace {
void quiet(void*, const char*, Jbig2Severity, uint32_t) {}
}  // namespace

bool referenceDecode(const std::vector<uint8_t>& file, bool embedded, std::vector<jbig2page::Page>* pages) {
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, embedded ? JBIG2_OPTIONS_EMBEDDED : static_cast<Jbig2Options>(0), nullptr,
                                quiet, nullptr);
  if (ctx == nullptr) return false;
  bool ok = jbig2_data_in(ctx, file.data(), file.size()) >= 0;
  auto take = [&] {
    while (Jbig2Image* img = jbig2_page_out(ctx)) {
      jbig2page::Page p;
      p.width = img->width;
      p.height = img->height;
      p.bytesPerRow = (img->width + 7) / 8;
      p.rows.resize(static_cast<size_t>(p.bytesPerRow) * p.height);
      for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t i = 0; i < p.bytesPerRow; ++i) {
          uint8_t b = img->data[static_cast<size_t>(y) * img->stride + i];
          // Clears the padding bits so that equal pages have equal bytes: width 10 keeps 0xC0 of
          // the second byte.
          if (i + 1 == p.bytesPerRow && p.width % 8 != 0) b &= static_cast<uint8_t>(0xFF00u >> (p.width % 8));
          p.rows[static_cast<size_t>(y) * p.bytesPerRow + i] = b;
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

}  // namespace zqk::test
