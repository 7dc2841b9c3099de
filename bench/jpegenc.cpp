// JPEG encoding throughput: 20 R, G, B pictures of 2 to 12 megapixels
// (four sets of five sizes), encoded by UTCompressJPEG at quality 75 (the
// Annex K tables unscaled, 4:2:2, integer DCT) and by libjpeg-turbo with the
// same tables and sampling (quality 50, Y sampled 2 x 1, JDCT_ISLOW,
// baseline, standard Huffman tables) into memory. Our encoder converts the
// caller's pixels in place, so each picture is copied back before each call,
// outside the timing. Throughput counts input pixel bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "picture.h"
#include "ratio_reporter.h"
#include "zqkut/jpegenc.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
  int w, h;
  Bytes rgb;
};

constexpr int kSizes[5][2] = {{1728, 1152}, {2400, 1600}, {3000, 2000}, {3672, 2448}, {4240, 2832}};

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    std::vector<Picture> v;
    for (uint32_t set = 0; set < 4; ++set)
      for (const auto& s : kSizes) v.push_back({s[0], s[1], zqk::bench::picture(s[0], s[1], 3, 100 + set)});
    return v;
  }();
  return all;
}

size_t totalBytes() {
  size_t n = 0;
  for (const Picture& p : pictures()) n += p.rgb.size();
  return n;
}

void ZqkJpegEnc(benchmark::State& state) {
  Bytes work;
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (const Picture& p : pictures()) {
      state.PauseTiming();
      work = p.rgb;
      state.ResumeTiming();
      uint8_t* out = nullptr;
      const int32_t n = UTCompressJPEG(work.data(), &out, 3 * p.w, p.h, p.w, 72, 72, 75);
      if (n <= 0) {
        state.SkipWithError("encoding failed");
        return;
      }
      coded += static_cast<size_t>(n);
      std::free(out);
    }
  }
  state.counters["coded_MB"] = static_cast<double>(coded) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes()));
}

void TurboJpegEnc(benchmark::State& state) {
  size_t coded = 0;
  for (auto _ : state) {
    coded = 0;
    for (const Picture& p : pictures()) {
      jpeg_compress_struct c{};
      jpeg_error_mgr err{};
      c.err = jpeg_std_error(&err);
      jpeg_create_compress(&c);
      unsigned char* mem = nullptr;
      unsigned long size = 0;
      jpeg_mem_dest(&c, &mem, &size);
      c.image_width = static_cast<JDIMENSION>(p.w);
      c.image_height = static_cast<JDIMENSION>(p.h);
      c.input_components = 3;
      c.in_color_space = JCS_RGB;
      jpeg_set_defaults(&c);
      jpeg_set_quality(&c, 50, TRUE);
      c.dct_method = JDCT_ISLOW;
      c.comp_info[0].h_samp_factor = 2;
      c.comp_info[0].v_samp_factor = 1;
      c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
      c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
      jpeg_start_compress(&c, TRUE);
      while (c.next_scanline < c.image_height) {
        JSAMPROW rows[8];
        const JDIMENSION n = std::min<JDIMENSION>(8, c.image_height - c.next_scanline);
        for (JDIMENSION k = 0; k < n; ++k)
          rows[k] = const_cast<JSAMPROW>(p.rgb.data() + size_t{c.next_scanline + k} * 3 * p.w);
        jpeg_write_scanlines(&c, rows, n);
      }
      jpeg_finish_compress(&c);
      jpeg_destroy_compress(&c);
      coded += size;
      std::free(mem);
    }
  }
  state.counters["coded_MB"] = static_cast<double>(coded) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes()));
}

BENCHMARK(ZqkJpegEnc)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(TurboJpegEnc)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("20 pictures, %zu pixel bytes\n", totalBytes());
  zqk::bench::RatioReporter reporter({{"ZqkJpegEnc", "TurboJpegEnc", "libjpeg-turbo"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
