// Console reporter for benchmarks that pair our runs with a peer's: after the
// usual table it prints ours / peer throughput for every run of ours whose
// argument suffix has a peer run of the same suffix.
#ifndef ZQK_BENCH_RATIO_REPORTER_H
#define ZQK_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zqk::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair: the name prefix of our runs and of the peer's (e.g. "ZqkMD5/",
  // "OpensslMD5/"), and the peer's name for the printed line.
  struct Pair {
    const char* ours;
    const char* peer;
    const char* peerName;
  };
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& p : pairs_)
      for (const auto& [name, rate] : rates_) {
        if (name.rfind(p.ours, 0) != 0) continue;
        const std::string arg = name.substr(std::strlen(p.ours));
        auto peer = rates_.find(p.peer + arg);
        if (peer != rates_.end() && peer->second > 0)
          std::printf("ratio %s%s: %.3f (ours / %s)\n", p.ours, arg.c_str(), rate / peer->second, p.peerName);
      }
  }

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> rates_;
};

}  // namespace zqk::bench

#endif
