// Inflate throughput against zlib's inflate and libdeflate, in one run, on
// four inputs: the DEFLATE corpus (deflate_corpus.h, synthetic text and
// system binaries at zlib level 6) and the corpus of real files of this
// machine (documentation text and shared objects) at zlib levels 1, 6 and
// 9. Ours is a decoder stream of type 1 read in 64 KiB pieces to the end
// (window, spill and all); zlib's inflate and libdeflate's
// libdeflate_zlib_decompress decode into one buffer. Prints each median
// throughput and our ratio to each peer on every input.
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

struct Input {
  const char* name;
  const Bytes* plain;
  Bytes packed;
};

const std::vector<Input>& inputs() {
  static const Bytes real = zqk::bench::realFiles();
  static const std::vector<Input> in = [] {
    const auto& c = zqk::bench::deflateCorpus();
    std::vector<Input> v;
    v.push_back({"corpus-6", &c.plain, c.packed});
    v.push_back({"real-1", &real, zqk::bench::zlibPacked(real, 1)});
    v.push_back({"real-6", &real, zqk::bench::zlibPacked(real, 6)});
    v.push_back({"real-9", &real, zqk::bench::zlibPacked(real, 9)});
    return v;
  }();
  return in;
}

void BM_DecoderStream(benchmark::State& state) {
  const Input& in = inputs()[static_cast<size_t>(state.range(0))];
  zqk::bench::decoderStreamLoop(state, in.packed, in.plain->size(), IOCOMPRESS_ZLIB);
}

void BM_ZlibInflate(benchmark::State& state) {
  const Input& in = inputs()[static_cast<size_t>(state.range(0))];
  zqk::bench::zlibInflateLoop(state, in.packed, in.plain->size());
}

void BM_Libdeflate(benchmark::State& state) {
  const Input& in = inputs()[static_cast<size_t>(state.range(0))];
  Bytes out(in.plain->size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t n = 0;
    if (libdeflate_zlib_decompress(d, in.packed.data(), in.packed.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != out.size()) {
      state.SkipWithError("libdeflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

BENCHMARK(BM_DecoderStream)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Libdeflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's throughput, by function and input: the median when the
// run has repetitions, else the single run's.
std::map<std::pair<std::string, std::string>, double> gRates;

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (single || r.aggregate_name == "median") gRates[{r.run_name.function_name, r.run_name.args}] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto& in = inputs();
  for (size_t i = 0; i < in.size(); ++i)
    std::printf("input %zu %s: %zu bytes, packed %zu bytes\n", i, in[i].name, in[i].plain->size(), in[i].packed.size());
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string arg = std::to_string(i);
    const double us = gRates[{"BM_DecoderStream", arg}];
    const double zlib = gRates[{"BM_ZlibInflate", arg}];
    const double ld = gRates[{"BM_Libdeflate", arg}];
    if (us > 0 && zlib > 0 && ld > 0)
      std::printf("%-9s decoder stream %.0f MB/s, zlib %.0f MB/s, libdeflate %.0f MB/s; vs zlib %.2fx, vs libdeflate %.2fx\n",
                  in[i].name, us / 1e6, zlib / 1e6, ld / 1e6, us / zlib, us / ld);
  }
  benchmark::Shutdown();
  return 0;
}
