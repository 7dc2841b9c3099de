// Inflate throughput on the DEFLATE corpus (deflate_corpus.h): a decoder
// stream of type 1 read in 64 KiB pieces to the end, zlib's inflate and
// libdeflate's libdeflate_zlib_decompress into a buffer.
// Prints each throughput and the ratios to the peers.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "deflate_corpus.h"

namespace {

using zqk::bench::Bytes;
using zqk::bench::deflateCorpus;

std::map<std::string, double> gRates;

void BM_DecoderStream(benchmark::State& state) {
  const auto& c = deflateCorpus();
  zqk::bench::decoderStreamLoop(state, c.packed, c.plain.size(), IOCOMPRESS_ZLIB);
}

void BM_ZlibInflate(benchmark::State& state) {
  const auto& c = deflateCorpus();
  zqk::bench::zlibInflateLoop(state, c.packed, c.plain.size());
}

void BM_Libdeflate(benchmark::State& state) {
  const auto& c = deflateCorpus();
  Bytes out(c.plain.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t n = 0;
    if (libdeflate_zlib_decompress(d, c.packed.data(), c.packed.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != c.plain.size()) {
      state.SkipWithError("libdeflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

BENCHMARK(BM_DecoderStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's throughput for the ratios printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) gRates[r.benchmark_name()] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto& c = deflateCorpus();
  std::printf("corpus: %zu bytes, zlib level 6: %zu bytes\n", c.plain.size(), c.packed.size());
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double us = gRates["BM_DecoderStream/min_time:2.000"];
  double zlib = gRates["BM_ZlibInflate/min_time:2.000"];
  double ld = gRates["BM_Libdeflate/min_time:2.000"];
  if (us > 0 && zlib > 0 && ld > 0)
    std::printf("decoder stream %.0f MB/s, zlib %.0f MB/s, libdeflate %.0f MB/s; vs zlib %.2fx, vs libdeflate %.2fx\n",
                us / 1e6, zlib / 1e6, ld / 1e6, us / zlib, us / ld);
  benchmark::Shutdown();
  return 0;
}
