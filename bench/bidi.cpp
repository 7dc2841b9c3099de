// Reordering throughput: 10 MiB of mixed lines (Hebrew, Arabic, Latin words,
// digits and punctuation; about a third of the lines without right-to-left
// text) reordered and shaped line by line by UTReorderBiDiString and by
// libfribidi's fribidi_log2vis (automatic base direction, its default
// mirroring, joining, shaping and ligatures). Throughput counts 2 bytes per
// unit for both; fribidi's 32-bit input is prepared outside the timing.
#include <benchmark/benchmark.h>
#include <fribidi.h>

#include <random>
#include <vector>

#include "ratio_reporter.h"
#include "zqkut.h"

namespace {

constexpr size_t kTextUnits = (10u << 20) / 2;

struct Corpus {
  std::vector<std::u16string> lines;
  std::vector<std::vector<FriBidiChar>> wide;
  size_t units = 0;
};

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus k;
    std::mt19937 rng(103);
    auto word = [&](char16_t first, int span, int len) {
      std::u16string w;
      for (int i = 0; i < len; ++i) w += char16_t(first + rng() % span);
      return w;
    };
    const char16_t* punct[] = {u", ", u". ", u" (", u") ", u" - ", u": ", u" 12.5 ", u" 2026 ", u" $30 ", u"! "};
    while (k.units < kTextUnits) {
      std::u16string line;
      const int kind = rng() % 3;  // 0 Latin only, 1 Hebrew and Latin, 2 Arabic and Latin
      const int words = 6 + rng() % 10;
      for (int i = 0; i < words; ++i) {
        const int len = 2 + rng() % 7;
        const int r = rng() % 10;
        if (kind == 0 || r < 3) line += word(u'a', 26, len);
        else if (kind == 1) line += word(0x05D0, 27, len);
        else line += word(0x0627, 20, len);
        line += rng() % 5 ? std::u16string(u" ") : std::u16string(punct[rng() % 10]);
      }
      k.units += line.size();
      k.wide.emplace_back(line.begin(), line.end());
      k.lines.push_back(std::move(line));
    }
    return k;
  }();
  return c;
}

void BM_ZqkReorder(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<char16_t> out(4096);
  for (auto _ : state)
    for (const auto& l : c.lines) {
      UTReorderBiDiString(const_cast<char16_t*>(l.data()), out.data(), int32_t(l.size()), UTCS_UNICODE, 0xFFFF, 0, 0);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.units * 2));
}

void BM_FribidiLog2Vis(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<FriBidiChar> out(4096);
  for (auto _ : state)
    for (const auto& l : c.wide) {
      FriBidiParType base = FRIBIDI_PAR_ON;
      fribidi_log2vis(l.data(), FriBidiStrIndex(l.size()), &base, out.data(), nullptr, nullptr, nullptr);
      benchmark::DoNotOptimize(out.data());
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.units * 2));
}

BENCHMARK(BM_ZqkReorder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FribidiLog2Vis)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("corpus: %zu lines, %zu units\n", corpus().lines.size(), corpus().units);
  zqk::bench::RatioReporter reporter({{"BM_ZqkReorder", "BM_FribidiLog2Vis", "fribidi_log2vis"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
