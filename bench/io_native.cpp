// Sequential reads from a 256 MiB file: IOOpen kind 2 with the read cache
// against a plain pread loop and stdio fread, at 64 B, 4 KiB and 1 MiB. The
// file is made in TMPDIR when the program starts and removed at its end. The
// summary gives each size's throughput ratio to both peers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "zqkut.h"

namespace {

// 268,435,456 bytes, a multiple of all three read sizes. A pass therefore ends exactly on the last
// full read, and the read after it returns nothing.
constexpr size_t kFileBytes = 256u << 20;
// Set by makeFile, opened by every benchmark and unlinked at the end of main.
std::string gPath;

void makeFile() {
  const char* tmp = std::getenv("TMPDIR");
  gPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/zqk_bench_io_native.XXXXXX";
  // mkstemp writes the chosen name over the X's in place, so it needs the string's own buffer and
  // not a copy.
  int fd = mkstemp(gPath.data());
  if (fd < 0) std::abort();
  std::vector<unsigned char> block(1 << 20);
  uint32_t x = 12345;
  // The multiplication wraps modulo 2^32 by design. Bits 16 to 23 are kept because the low bits of
  // such a generator repeat after short periods.
  for (auto& b : block) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  // Writes the same 1 MiB block 256 times; a short write aborts just as an error does.
  for (size_t done = 0; done < kFileBytes; done += block.size())
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
  close(fd);
}

void BM_IOOpenCached(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  IOHandle* h = nullptr;
  if (IOOpen(&h, 2, gPath.data(), IOOPEN_READ | IOOPEN_READCACHE) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<char> buf(n);
  for (auto _ : state) {
    uint32_t got = 0;
    // A failed or short read starts a new pass. At 1 MiB that is one empty read after 256 full
    // ones, still counted as n bytes below. The other two loops restart in the same way, so the
    // ratios compare like with like; keep the three in step.
    if (h->Read(h, buf.data(), n, &got) != 0 || got < n) h->Seek(h, 0, 0);
    benchmark::DoNotOptimize(buf.data());
  }
  h->Close(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_Pread(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  int fd = open(gPath.c_str(), O_RDONLY);
  std::vector<char> buf(n);
  off_t pos = 0;
  for (auto _ : state) {
    ssize_t r = pread(fd, buf.data(), n, pos);
    // The cast keeps the comparison signed. An error result of -1 then counts as short and resets
    // pos, where an unsigned comparison would take it for a huge count.
    pos = r < static_cast<ssize_t>(n) ? 0 : pos + r;
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Fread(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  FILE* f = std::fopen(gPath.c_str(), "rb");
  std::vector<char> buf(n);
  for (auto _ : state) {
    // rewind also clears the stream's end-of-file and error flags along with the position.
    if (std::fread(buf.data(), 1, n, f) < n) std::rewind(f);
    benchmark::DoNotOptimize(buf.data());
  }
  std::fclose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Expands to a chain of calls after the ->, so all three benchmarks get the same sizes. summary()
// looks results up by these numbers as text, so a size added here needs an entry there too.
#define SIZES Arg(64)->Arg(4096)->Arg(1 << 20)
BENCHMARK(BM_IOOpenCached)->SIZES;
BENCHMARK(BM_Pread)->SIZES;
BENCHMARK(BM_Fread)->SIZES;

// Keeps each run's throughput for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      // Keyed by the full run name, such as BM_Pread/4096. A later run with the same name replaces
      // the earlier value.
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void summary() const {
    std::printf("\nsize      ours/pread  ours/fread\n");
    for (const char* size : {"64", "4096", "1048576"}) {
      double ours = rate("BM_IOOpenCached", size), pr = rate("BM_Pread", size), fr = rate("BM_Fread", size);
      // A row is printed only if all three rates exist, so a filtered or failed benchmark drops
      // its row and nothing is divided by zero. A ratio of 1.50 means 1.5 times the peer's
      // throughput.
      if (ours > 0 && pr > 0 && fr > 0) std::printf("%-9s %10.2f  %10.2f\n", size, ours / pr, ours / fr);
    }
  }

 private:
  double rate(const std::string& name, const std::string& size) const {
    // Plain runs, or the median when repetitions report aggregates only.
    for (const char* suffix : {"", "_median"}) {
      auto it = rates_.find(name + "/" + size + suffix);
      if (it != rates_.end()) return it->second;
    }
    // Zero stands for no result; summary() tests for it.
    return 0;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must precede the benchmarks, which open gPath.
  makeFile();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The rates are complete only once all benchmarks have run.
  reporter.summary();
  unlink(gPath.c_str());
  benchmark::Shutdown();
  return 0;
}
