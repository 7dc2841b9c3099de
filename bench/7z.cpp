// 7z extraction against 7-Zip's own 7zz, both timed as whole processes over
// the same 100 MiB solid LZMA2 archive (made once with 7zz): ours is this
// program run again with --extract, which opens the archive, reads every
// member and writes it to standard output; the peer is `7zz x -so -mmt1`.
// Both write to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/ratio_reporter.h"
#include "zqkut.h"

// Plays two roles chosen by the command line: a parent that makes the archive, spawns extractors
// and times them, and a child that unpacks one archive and exits. main stores the path of its own
// executable in gSelf before the benchmarks run, because both the archive check and the Zqk loop
// start that path again. Both loops get the archive from archivePath, which builds it on the first
// call, ahead of the caller's timed loop. A child reports back through its exit status alone.
extern char** environ;

namespace {

constexpr int kFiles = 100;
constexpr size_t kFileSize = 1 << 20;

std::string gSelf;

// Our side: every member of the archive to standard output. 0 on success.
int extract(const char* path) {
  IOHandle* file = nullptr;
  if (IOOpen(&file, IOSPEC_ANSIPATH, const_cast<char*>(path), IOOPEN_READ | IOOPEN_NOSNIFF) != 0) return 2;
  // IOOpen takes the file handle in through this variable and puts the archive handle in its
  // place; spec carries no reference to the file.
  IOHandle* archive = file;
  IO7zArchiveSpec spec{0, nullptr, 0};
  if (IOOpen(&archive, IOSPEC_7Z, &spec, IOOPEN_READ) != 0) return 3;
  std::vector<char> buffer(1 << 20);
  int rc = 0;
  // No member count is asked for: the first index that does not open ends the loop with rc left at
  // 0.
  for (uint16_t i = 0; rc == 0; ++i) {
    IO7zMemberSpec ms{};
    ms.archive = archive;
    ms.fileIndex = i;
    IOHandle* m = nullptr;
    if (archive->Open(&m, IOSPEC_7ZMEMBER, &ms, IOOPEN_READ) != 0) break;
    for (;;) {
      uint32_t got = 0;
      IOERR e = m->Read(m, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      // Written before e is looked at, so bytes that arrive together with IOERR_EOF are kept. A
      // short write sets rc, which stops the outer loop once this member has been read.
      if (got > 0 && std::fwrite(buffer.data(), 1, got, stdout) != got) rc = 4;
      if (e == IOERR_EOF) break;
      // A successful read of no bytes counts as an error, since the loop would otherwise spin
      // forever.
      if (e != 0 || got == 0) {
        rc = 5;
        break;
      }
    }
    m->Close(m);
  }
  archive->Close(archive);
  file->Close(file);
  // stdout is buffered, so a write error may show up only at this flush; it then replaces rc with
  // 4.
  return std::fflush(stdout) == 0 ? rc : 4;
}

// Runs argv with standard output (and error) on /dev/null; its exit status.
int run(const std::vector<std::string>& args) {
  // The pointers borrow from args, which has to outlive the spawn; the closing null is required by
  // posix_spawnp.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Stays -1 if the spawn fails. Otherwise it is the raw wait status, not the exit code: exit code
  // 3 comes back as 768, so callers compare with zero only.
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

const std::string& archivePath() {
  static const std::string path = [] {
    const std::string dir = zqk::bench::benchDir();
    const std::string src = dir + "/src";
    const std::string archive = dir + "/solid.7z";
    if (run({"mkdir", "-p", src}) != 0) std::abort();
    // Text of a small vocabulary with numbers: compresses about 4:1.
    std::mt19937 rng(7);
    static const char* kWords[] = {"folder", "coder", "stream", "solid", "block", "member", "archive", "header"};
    for (int f = 0; f < kFiles; ++f) {
      std::string data;
      while (data.size() < kFileSize) {
        data += kWords[rng() % 8];
        data += (rng() % 5 == 0) ? std::to_string(rng() % 100000) + "\n" : " ";
      }
      data.resize(kFileSize);
      FILE* out = std::fopen((src + "/f" + std::to_string(f) + ".txt").c_str(), "wb");
      if (!out || std::fwrite(data.data(), 1, data.size(), out) != data.size()) std::abort();
      std::fclose(out);
    }
    if (run({"7zz", "a", "-bd", "-m0=LZMA2", "-mx=5", "-ms=on", "-mmt=6", archive, src + "/."}) != 0) std::abort();
    if (run({gSelf, "--extract", archive}) != 0) std::abort();
    return archive;
  }();
  return path;
}

void BM_Extract_Zqk(benchmark::State& state) {
  const std::string& archive = archivePath();
  for (auto _ : state)
    if (run({gSelf, "--extract", archive}) != 0) state.SkipWithError("extraction failed");
  // Counts unpacked bytes, 100 * 1,048,576 = 104,857,600 per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}

void BM_Extract_7zz(benchmark::State& state) {
  const std::string& archive = archivePath();
  for (auto _ : state)
    if (run({"7zz", "x", "-so", "-mmt1", "-bd", archive}) != 0) state.SkipWithError("7zz failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * kFileSize));
}

// The work happens in child processes, so wall time is the measure; this process's own CPU time
// would miss it.
BENCHMARK(BM_Extract_Zqk)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_Extract_7zz)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--extract") return extract(argv[2]);
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  gSelf.assign(self, static_cast<size_t>(n));
  benchmark::Initialize(&argc, argv);
  zqk::bench::RatioReporter reporter({{"BM_Extract_Zqk", "BM_Extract_7zz", "7zz x -so -mmt1"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  run({"rm", "-rf", zqk::bench::benchDir()});
  return 0;
}
