// Cabinet extraction: every file of a cabinet read to its end through the
// archive (kind 41, files of kind 42 read in 64 KiB pieces) and extracted by
// libmspack's cabinet decompressor, both from the same bytes in memory, in
// one run:
//   Mszip   100 MiB in 20 files (text and the system's binaries), made by
//           gcab -c -z (MSZIP folder)
//   Stored  the same files, gcab -c
//   Lzx     20 MiB of text and x86 code by our LZX test writer
// Prints each throughput and the ratios to libmspack.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/mspack_mem.h"
#include "bench/ratio_reporter.h"
#include "zqkut.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A missing file and an empty one look the same here, and both end the program with status 2.
Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.empty()) {
    std::fprintf(stderr, "cab bench: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return b;
}

// Goes through the shell, hence the single quotes that callers put around paths.
void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "cab bench: %s failed\n", cmd.c_str());
    std::exit(2);
  }
}

// The payload files, 100 MiB in 20 files: text, and the system's binaries.
const std::string& payloadDir() {
  static const std::string dir = [] {
    const std::string d = zqk::bench::benchDir() + "/files";
    run("mkdir -p '" + d + "'");
    std::mt19937 rnd(3);
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
      std::string w;
      // Word lengths run from 1 to 10 letters.
      for (int n = 1 + static_cast<int>(rnd() % 10); n > 0; --n) w += static_cast<char>('a' + rnd() % 26);
      words.push_back(w);
    }
    Bytes bin;
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                             "/usr/bin/cmake", "/usr/bin/ninja"}) {
      Bytes file = readAll(path);
      bin.insert(bin.end(), file.begin(), file.end());
    }
    // 20 files of 5 MiB make the 100 MiB that gcab() enters as the cabinet's total; change the two
    // together.
    constexpr size_t kFile = 5u << 20;
    for (int i = 0; i < 20; ++i) {
      std::string data;
      // Six picks in ten come from the first 60 words, the rest from all 5000, which gives the
      // text its repetition. Odd files are filled from the first byte of bin, so they all hold the
      // same 5 MiB.
      if (i % 2 == 0) {
        while (data.size() < kFile) data += words[rnd() % 10 < 6 ? rnd() % 60 : rnd() % words.size()] + " ";
      } else {
        while (data.size() < kFile) data.append(reinterpret_cast<const char*>(bin.data()), bin.size());
      }
      // Both fill loops overshoot, so the excess is cut to make every file exactly kFile bytes.
      data.resize(kFile);
      // The temporary stream closes at the end of this statement, so the file is flushed before
      // gcab reads it.
      std::ofstream(d + "/f" + std::to_string(i), std::ios::binary) << data;
    }
    return d;
  }();
  return dir;
}

struct Cabinet {
  Bytes bytes;
  uint64_t total = 0;  // bytes of all files
};

// Calls payloadDir() while composing the command, which writes the payload on first use. The
// command changes into that directory so the files are given as plain f0 to f19, while the
// cabinet's own path is absolute.
Cabinet gcab(bool mszip) {
  const std::string cab = zqk::bench::benchDir() + (mszip ? "/z.cab" : "/s.cab");
  std::string cmd = "cd '" + payloadDir() + "' && gcab -c " + (mszip ? "-z " : "") + "'" + cab + "'";
  for (int i = 0; i < 20; ++i) cmd += " f" + std::to_string(i);
  run(cmd);
  return {readAll(cab), 100u << 20};
}

const Cabinet& mszipCab() {
  static const Cabinet c = gcab(true);
  return c;
}
const Cabinet& storedCab() {
  static const Cabinet c = gcab(false);
  return c;
}
const Cabinet& lzxCab() {
  static const Cabinet c = [] {
    const std::string dir = zqk::bench::benchDir() + "/lzx";
    // ZQK_SOURCE_DIR is a string literal joined to its neighbours by the preprocessor's literal
    // concatenation. The size passed, 20,971,520, must equal the total stored below, or zqkCab
    // reports a wrong size.
    run("/usr/bin/python3 '" ZQK_SOURCE_DIR "/tests/data/lzx/make_lzx.py' '" + dir + "' --bench " +
        std::to_string(20u << 20));
    return Cabinet{readAll(dir + "/bench.cab"), 20u << 20};
  }();
  return c;
}

// Each iteration repeats the whole path: a memory stream over the cabinet, the archive on top of
// it, then every file in turn. Opening and closing are therefore part of the measured time.
void zqkCab(benchmark::State& state, const Cabinet& c) {
  Bytes buf(65536);
  for (auto _ : state) {
    IOMemSpec spec{sizeof(IOMemSpec), const_cast<uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()),
                   nullptr, 0};
    IOHandle* source = nullptr;
    if (IOOpen(&source, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) {
      state.SkipWithError("memory stream failed");
      return;
    }
    // Holds the source on the way in and the archive after a successful IOOpen, so source keeps
    // its own variable for closing.
    IOHandle* cab = source;
    if (IOOpen(&cab, IOSPEC_CAB, nullptr, 0) != 0) {
      source->Close(source);
      state.SkipWithError("cabinet open failed");
      return;
    }
    uint64_t total = 0;
    // Files are taken by index until one fails to open, which is how the end of the cabinet is
    // found.
    for (uint16_t i = 0;; ++i) {
      IOCabFileSpec fs{};
      fs.archive = cab;
      fs.index = i;
      fs.flags = IOCABFILE_NOW;
      IOHandle* f = nullptr;
      if (cab->Open(&f, IOSPEC_CABFILE, &fs, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) break;
      uint32_t got = 0;
      while (f->Read(f, buf.data(), 65536, &got) == 0) total += got;
      f->Close(f);
    }
    // The archive goes first because it reads through source.
    cab->Close(cab);
    source->Close(source);
    // Neither loop above tells an error from a normal end, so this comparison does it. With one of
    // the twenty 5 MiB files missing, total would be 99,614,720 instead of 104,857,600.
    if (total != c.total) {
      state.SkipWithError("wrong size");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.total));
}

void mspackCab(benchmark::State& state, const Cabinet& c) { zqk::bench::benchMspack(state, c.bytes, c.total); }

// The cabinet is an argument, so it is built before the timed loop starts, and a cabinet that no
// selected benchmark uses is never made.
void BM_ZqkCab_Mszip(benchmark::State& s) { zqkCab(s, mszipCab()); }
void BM_MspackCab_Mszip(benchmark::State& s) { mspackCab(s, mszipCab()); }
void BM_ZqkCab_Stored(benchmark::State& s) { zqkCab(s, storedCab()); }
void BM_MspackCab_Stored(benchmark::State& s) { mspackCab(s, storedCab()); }
void BM_ZqkCab_Lzx(benchmark::State& s) { zqkCab(s, lzxCab()); }
void BM_MspackCab_Lzx(benchmark::State& s) { mspackCab(s, lzxCab()); }

BENCHMARK(BM_ZqkCab_Mszip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MspackCab_Mszip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZqkCab_Stored)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MspackCab_Stored)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZqkCab_Lzx)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MspackCab_Lzx)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Called for its side effect: the directory exists and TMPDIR points to it before the library is
  // used.
  zqk::bench::benchDir();
  benchmark::Initialize(&argc, argv);
  // The two prefixes leave the same endings, Mszip, Stored and Lzx, so a new benchmark needs a
  // matching name on both sides.
  zqk::bench::RatioReporter reporter({{"BM_ZqkCab_", "BM_MspackCab_", "libmspack"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
