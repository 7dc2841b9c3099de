// Zip reading against libzip on the same archives, in one run:
//  - many: open an archive of 10,000 small deflated members (200 B to 4 KiB
//    of text each) and read every member, found by its name;
//  - big: open an archive and read its one 100 MiB deflated member.
// Both sides read the archive file from disk (page cache; ours with and, for
// the small members, also without the native read cache; libzip through stdio) and the members in 64 KiB pieces. The archives are written by libzip itself at start, in
// $TMPDIR (or /tmp), and removed at the end. Prints each median throughput
// (bytes of member data per second) and our ratio to libzip.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zqkut.h"

namespace {

constexpr int kManyMembers = 10000;
constexpr size_t kBigSize = 100u << 20;

std::map<std::string, double> gRates;

std::string textOf(std::mt19937& rnd, size_t n) {
  static const char* words[] = {"stream", "zip",    "member", "archive", "window", "range", "decoder",
                                "the",    "of",     "and",    "a",       "reads",  "byte",  "source"};
  std::string s;
  while (s.size() < n) {
    s += words[rnd() % (sizeof words / sizeof *words)];
    s += rnd() % 9 ? ' ' : '\n';
    if (rnd() % 50 == 0) s += std::to_string(rnd());
  }
  s.resize(n);
  return s;
}

struct Bench {
  std::string dir;
  std::string many, big;
  std::vector<std::string> names;
  uint64_t manyBytes = 0;
};

void writeArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) std::exit(2);
  for (const auto& [name, data] : members) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (!s || i < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6) != 0) std::exit(2);
  }
  if (zip_close(z) != 0) std::exit(2);
}

Bench& bench() {
  static Bench b = [] {
    Bench k;
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/zqk_bench_zipXXXXXX";
    if (!mkdtemp(t.data())) std::exit(2);
    k.dir = t;
    std::mt19937 rnd(40);
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < kManyMembers; ++i) {
      std::string name = "docs/part" + std::to_string(i % 97) + "/item" + std::to_string(i) + ".xml";
      std::string data = textOf(rnd, 200 + rnd() % 3900);
      k.manyBytes += data.size();
      k.names.push_back(name);
      members.emplace_back(std::move(name), std::move(data));
    }
    k.many = k.dir + "/many.zip";
    writeArchive(k.many, members);
    members.clear();
    members.emplace_back("big.txt", textOf(rnd, kBigSize));
    k.big = k.dir + "/big.zip";
    writeArchive(k.big, members);
    return k;
  }();
  return b;
}

// Our side: the archive over a native file; members by name.
struct OurArchive {
  IOHandle* file = nullptr;
  IOHandle* archive = nullptr;
  explicit OurArchive(const std::string& path, bool cache = true) {
    const uint32_t flags = IOOPEN_READ | IOOPEN_NOSNIFF | (cache ? uint32_t{IOOPEN_READCACHE} : 0u);
    if (IOOpen(&file, IOSPEC_ANSIPATH, const_cast<char*>(path.c_str()), flags) != 0) return;
    archive = file;
    if (IOOpen(&archive, IOSPEC_ZIP, nullptr, IOOPEN_READ) != 0) archive = nullptr;
  }
  ~OurArchive() {
    if (archive) archive->Close(archive);
    if (file) file->Close(file);
  }
  // Bytes of the member read to its end; -1 on failure.
  int64_t readMember(const std::string& name, std::vector<char>& buf) {
    std::vector<unsigned char> spec(IOZIPMEMBERSPEC_SIZE(name.size()));
    auto* ms = reinterpret_cast<IOZipMemberSpec*>(spec.data());
    ms->archive = archive;
    std::copy(name.begin(), name.end() + 1, ms->name);
    IOHandle* m = nullptr;
    if (archive->Open(&m, IOSPEC_ZIPMEMBER, ms, IOOPEN_READ) != 0) return -1;
    int64_t total = 0;
    for (;;) {
      uint32_t got = 0;
      IOERR e = m->Read(m, buf.data(), static_cast<uint32_t>(buf.size()), &got);
      total += got;
      if (e == IOERR_EOF) break;
      if (e != 0) {
        total = -1;
        break;
      }
    }
    m->Close(m);
    return total;
  }
};

int64_t libzipReadMember(zip_t* z, const std::string& name, std::vector<char>& buf) {
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  if (!f) return -1;
  int64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) {
      total = -1;
      break;
    }
    if (n == 0) break;
    total += n;
  }
  zip_fclose(f);
  return total;
}

// range(0): 1 reads the archive file through the native read cache, 0 without.
void BM_ManyMembers_Zqk(benchmark::State& state) {
  Bench& b = bench();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    OurArchive a(b.many, state.range(0) != 0);
    if (!a.archive) return state.SkipWithError("open failed");
    uint64_t total = 0;
    for (const std::string& name : b.names) {
      int64_t n = a.readMember(name, buf);
      if (n < 0) return state.SkipWithError("member failed");
      total += static_cast<uint64_t>(n);
    }
    if (total != b.manyBytes) return state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.manyBytes));
}

void BM_ManyMembers_Libzip(benchmark::State& state) {
  Bench& b = bench();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    int err = 0;
    zip_t* z = zip_open(b.many.c_str(), ZIP_RDONLY, &err);
    if (!z) return state.SkipWithError("open failed");
    uint64_t total = 0;
    for (const std::string& name : b.names) {
      int64_t n = libzipReadMember(z, name, buf);
      if (n < 0) return state.SkipWithError("member failed");
      total += static_cast<uint64_t>(n);
    }
    zip_discard(z);
    if (total != b.manyBytes) return state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.manyBytes));
}

void BM_BigMember_Zqk(benchmark::State& state) {
  Bench& b = bench();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    OurArchive a(b.big);
    if (!a.archive) return state.SkipWithError("open failed");
    if (a.readMember("big.txt", buf) != static_cast<int64_t>(kBigSize)) return state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_BigMember_Libzip(benchmark::State& state) {
  Bench& b = bench();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    int err = 0;
    zip_t* z = zip_open(b.big.c_str(), ZIP_RDONLY, &err);
    if (!z) return state.SkipWithError("open failed");
    int64_t n = libzipReadMember(z, "big.txt", buf);
    zip_discard(z);
    if (n != static_cast<int64_t>(kBigSize)) return state.SkipWithError("wrong size");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

// Five repetitions each; the ratios compare medians, which a busy machine
// disturbs least.
BENCHMARK(BM_ManyMembers_Zqk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ManyMembers_Libzip)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BigMember_Zqk)->Unit(benchmark::kMillisecond)->MinTime(1.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BigMember_Libzip)->Unit(benchmark::kMillisecond)->MinTime(1.5)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median throughput for the ratios printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && r.aggregate_name == "median")
        gRates[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = it->second.value;
    }
  }
};

void printRatio(const char* what, const char* ours, const char* peer) {
  double us = gRates[ours], them = gRates[peer];
  if (us > 0 && them > 0)
    std::printf("%s: zqkut %.1f MB/s, libzip %.1f MB/s, ratio %.2fx\n", what, us / 1e6, them / 1e6, us / them);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench& b = bench();
  std::printf("many.zip: %d members, %llu bytes of data; big.zip: one member of %zu bytes\n", kManyMembers,
              static_cast<unsigned long long>(b.manyBytes), kBigSize);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatio("10,000 small members, read cache", "BM_ManyMembers_Zqk/1", "BM_ManyMembers_Libzip");
  printRatio("10,000 small members, no read cache", "BM_ManyMembers_Zqk/0", "BM_ManyMembers_Libzip");
  printRatio("one 100 MiB member", "BM_BigMember_Zqk", "BM_BigMember_Libzip");
  benchmark::Shutdown();
  std::remove(b.many.c_str());
  std::remove(b.big.c_str());
  rmdir(b.dir.c_str());
  return 0;
}
