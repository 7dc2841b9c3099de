// JBIG2 throughput: every shared fixture that decoder type 23 supports (the
// page reader of fuzz/jbig2_page.h decodes it, equal to jbig2dec), decoded
// whole, page composition included, by us and by jbig2dec in the same run.
// Two groups: the small test pages (each pass decodes all of them once;
// 1,000 passes each side) and the full pages of 2,480 x 3,508 pixels and
// more from jbig2enc and scanners (20 passes each side). Throughput counts
// page bytes (1 bit per pixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/ratio_reporter.h"
#include "fuzz/jbig2_page.h"
#include "fuzz/jbig2_reference.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct File {
  std::string name;
  Bytes bytes;
  bool embedded = false;
  uint64_t pageBytes = 0;
};

struct Groups {
  std::vector<File> small, large;
};

// The supported fixtures, by page size.
const Groups& groups() {
  static const Groups g = [] {
    Groups out;
    const fs::path root = fs::path(ZQK_SHARED_FIXTURES) / "jbig2";
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".jb2" || ext == ".jbig2")) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    static constexpr uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const fs::path& p : paths) {
      std::ifstream in(p, std::ios::binary);
      File f;
      f.name = p.string();
      f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      f.embedded = f.bytes.size() < 8 || !std::equal(kId, kId + 8, f.bytes.begin());
      if (p.filename() == "github-21.jb2") {  // an embedded stream: its globals go in front
        std::ifstream g(root / "pdfbox/github-21.glob", std::ios::binary);
        f.bytes.insert(f.bytes.begin(), std::istreambuf_iterator<char>(g), std::istreambuf_iterator<char>());
      }
      zqk::jbig2page::Result r = zqk::jbig2page::decodeFile(f.bytes.data(), f.bytes.size());
      if (r.outcome != zqk::jbig2page::Outcome::decoded) continue;
      std::vector<zqk::jbig2page::Page> ref;
      if (!zqk::jbig2page::referenceDecode(f.bytes.data(), f.bytes.size(), f.embedded, &ref) ||
          ref.size() != r.pages.size())
        continue;
      bool same = true;
      for (size_t i = 0; i < ref.size(); ++i) {
        same = same && ref[i].rows == r.pages[i].rows;
        f.pageBytes += r.pages[i].rows.size();
      }
      if (same) (f.pageBytes > (1u << 20) ? out.large : out.small).push_back(std::move(f));
    }
    std::printf("supported fixtures: %zu small pages, %zu large pages\n", out.small.size(), out.large.size());
    return out;
  }();
  return g;
}

const std::vector<File>& group(int64_t which) { return which == 0 ? groups().small : groups().large; }

uint64_t pageBytes(const std::vector<File>& files) {
  uint64_t n = 0;
  for (const File& f : files) n += f.pageBytes;
  return n;
}

void BM_Zqk(benchmark::State& state) {
  const std::vector<File>& files = group(state.range(0));
  for (auto _ : state)
    for (const File& f : files) {
      zqk::jbig2page::Result r = zqk::jbig2page::decodeFile(f.bytes.data(), f.bytes.size());
      if (r.outcome != zqk::jbig2page::Outcome::decoded) {
        state.SkipWithError("decode failed");
        return;
      }
      benchmark::DoNotOptimize(r.pages.data());
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageBytes(files)));
}

void BM_Jbig2dec(benchmark::State& state) {
  const std::vector<File>& files = group(state.range(0));
  for (auto _ : state)
    for (const File& f : files) {
      std::vector<zqk::jbig2page::Page> pages;
      if (!zqk::jbig2page::referenceDecode(f.bytes.data(), f.bytes.size(), f.embedded, &pages)) {
        state.SkipWithError("jbig2dec failed");
        return;
      }
      benchmark::DoNotOptimize(pages.data());
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageBytes(files)));
}

BENCHMARK(BM_Zqk)->Arg(0)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2dec)->Arg(0)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zqk)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2dec)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zqk::bench::benchDir();
  benchmark::Initialize(&argc, argv);
  zqk::bench::RatioReporter reporter({{"BM_Zqk/", "BM_Jbig2dec/", "jbig2dec"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
