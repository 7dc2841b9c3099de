// Digests: the library's MD5 against OpenSSL's MD5 on the same buffers, in one
// run. Each pair reports bytes per second; the ratio is ours / OpenSSL's.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zqkut/md5.h"

namespace {

// 1 MB of random bytes; every benchmark digests a prefix of it.
const uint8_t* input() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(1 << 20);
    std::mt19937 rng(7);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data.data();
}

void ZqkMD5(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* p = input();
  uint8_t d[16];
  for (auto _ : state) {
    UTMD5Context c;
    UTMD5Init(&c);
    UTMD5Update(&c, p, static_cast<uint32_t>(n));
    UTMD5Final(d, &c);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void OpensslMD5(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* p = input();
  uint8_t d[16];
  for (auto _ : state) {
    MD5_CTX c;
    MD5_Init(&c);
    MD5_Update(&c, p, n);
    MD5_Final(d, &c);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

BENCHMARK(ZqkMD5)->Arg(64)->Arg(1024)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(OpensslMD5)->Arg(64)->Arg(1024)->Arg(64 << 10)->Arg(1 << 20);

// Console output plus, at the end, ours / OpenSSL's throughput per size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, rate] : rates_) {
      if (name.rfind("ZqkMD5/", 0) != 0) continue;
      auto peer = rates_.find("OpensslMD5/" + name.substr(7));
      if (peer != rates_.end() && peer->second > 0)
        std::printf("ratio MD5/%s: %.3f (ours / OpenSSL)\n", name.substr(7).c_str(), rate / peer->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
