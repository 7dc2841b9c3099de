// Byte-pull DEFLATE throughput (decoder type 7) against zlib's inflate, in
// one run, on the DEFLATE corpus (deflate_corpus.h):
//  - plain: the corpus's zlib stream, no predictor;
//  - png: the corpus cut into PNG rows of 4 KiB (tag 0, one colour, 8 bits),
//    compressed by zlib at level 6, decoded with predictor 15: rows go
//    through the row predictor. zlib only inflates those bytes (no filter).
// Prints each throughput and the ratio ours / zlib.
#include <benchmark/benchmark.h>

#include "deflate_corpus.h"
#include "ratio_reporter.h"

namespace {

using zqk::bench::Bytes;
using zqk::bench::deflateCorpus;

constexpr uint32_t kRow = 4096;

struct PngCorpus {
  Bytes rows;
  Bytes packed;
};

const PngCorpus& pngCorpus() {
  static const PngCorpus c = [] {
    const Bytes& plain = deflateCorpus().plain;
    PngCorpus k;
    for (size_t at = 0; at + kRow <= plain.size(); at += kRow) {
      k.rows.push_back(0);
      k.rows.insert(k.rows.end(), plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(at + kRow));
    }
    uLongf size = compressBound(k.rows.size());
    k.packed.resize(size);
    if (compress2(k.packed.data(), &size, k.rows.data(), k.rows.size(), 6) != Z_OK) std::exit(2);
    k.packed.resize(size);
    return k;
  }();
  return c;
}

void ZqkFlate(benchmark::State& state) {
  const auto& c = deflateCorpus();
  zqk::bench::decoderStreamLoop(state, c.packed, c.plain.size(), IOCOMPRESS_FLATE);
}

void ZlibInflate(benchmark::State& state) {
  const auto& c = deflateCorpus();
  zqk::bench::zlibInflateLoop(state, c.packed, c.plain.size());
}

void ZqkFlatePng(benchmark::State& state) {
  const PngCorpus& c = pngCorpus();
  const size_t rows = c.rows.size() / (kRow + 1);
  zqk::bench::decoderStreamLoop(state, c.packed, rows * kRow, IOCOMPRESS_FLATE, {15, kRow, 0x0801});
}

void ZlibInflatePng(benchmark::State& state) {
  const PngCorpus& c = pngCorpus();
  zqk::bench::zlibInflateLoop(state, c.packed, c.rows.size());
}

BENCHMARK(ZqkFlate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ZqkFlatePng)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ZlibInflatePng)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto& c = deflateCorpus();
  std::printf("corpus: %zu bytes, zlib level 6: %zu bytes; png rows: %zu bytes packed\n", c.plain.size(),
              c.packed.size(), pngCorpus().packed.size());
  zqk::bench::RatioReporter reporter({{"ZqkFlate/", "ZlibInflate/", "zlib"}, {"ZqkFlatePng/", "ZlibInflatePng/", "zlib"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
