// Streams: reads from a memory stream and from a range over one, against
// memcpy of the same sizes from the same buffer; and 64 MiB written and read
// through a temporary memory file (all in memory, and spilled to disk past
// 2 MiB) against write and read on a plain file. One run; at the end each
// pair's throughput ratio (ours / peer) is printed.
#include <benchmark/benchmark.h>

#include "bench_dir.h"

#include "ratio_reporter.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "io/ioconfig.h"
#include "zqkut/iostreams.h"

namespace {

using zqk::bench::benchDir;

constexpr size_t kSourceBytes = 8u << 20;   // memory read benchmarks cycle over this
constexpr size_t kFileBytes = 64u << 20;    // temporary-file benchmarks move this much
constexpr uint32_t kFileChunk = 64u << 10;  // in chunks of this size

const std::vector<uint8_t>& source() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kFileBytes);
    std::mt19937 rng(11);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
  }();
  return data;
}

// ---- memory reads ----

void Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const uint8_t* src = source().data();
  std::vector<uint8_t> dst(n);
  size_t at = 0;
  for (auto _ : state) {
    if (at + n > kSourceBytes) at = 0;
    std::memcpy(dst.data(), src + at, n);
    at += n;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

IOHandle* openMemory() {
  IOMemSpec spec{sizeof(IOMemSpec), const_cast<uint8_t*>(source().data()), static_cast<uint32_t>(kSourceBytes),
                 nullptr, static_cast<uint32_t>(kSourceBytes)};
  IOHandle* h = nullptr;
  if (IOOpen(&h, IOSPEC_MEMORY, &spec, IOOPEN_READ) != 0) std::abort();
  return h;
}

void readLoop(benchmark::State& state, IOHandle* h) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    uint32_t got = 0;
    IOERR e = h->Read(h, dst.data(), n, &got);
    if (got < n || e != 0) {
      h->Seek(h, 0, 0);
      e = h->Read(h, dst.data(), n, &got);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void MemStream(benchmark::State& state) {
  IOHandle* h = openMemory();
  readLoop(state, h);
  h->Close(h);
}

void RangeOverMemStream(benchmark::State& state) {
  IOHandle* mem = openMemory();
  IORangeSpec spec{mem, 0, kSourceBytes - 1};
  IOHandle* r = nullptr;
  if (IOOpen(&r, IOSPEC_RANGE, &spec, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) std::abort();
  readLoop(state, r);
  r->Close(r);
  mem->Close(mem);
}

BENCHMARK(Memcpy)->Arg(4 << 10)->Arg(64 << 10);
BENCHMARK(MemStream)->Arg(4 << 10)->Arg(64 << 10);
BENCHMARK(RangeOverMemStream)->Arg(4 << 10)->Arg(64 << 10);

// ---- 64 MiB through a temporary memory file and a plain file ----

// Option 112's third value for the temporary memory file: 64 MiB (all in
// memory) or the default 2 MiB (the rest spills).
uint32_t gTempKB = 2048;
bool option112(zqk::io::Option112* out) {
  *out = {2, 8192, gTempKB, 7};
  return true;
}

IOHandle* newTempMem(uint32_t kb) {
  benchDir();
  gTempKB = kb;
  zqk::io::setOption112Reader(option112);
  IOHandle* h = nullptr;
  if (IOCreate(&h, IOSPEC_TEMP, const_cast<char*>("IOC"), 7) != 0) std::abort();
  return h;
}

void fill(IOHandle* h) {
  const uint8_t* src = source().data();
  for (size_t at = 0; at < kFileBytes; at += kFileChunk) {
    uint32_t put = 0;
    if (h->Write(h, src + at, kFileChunk, &put) != 0 || put != kFileChunk) std::abort();
  }
}

void drain(IOHandle* h, uint8_t* dst) {
  h->Seek64(h, 0, 0);
  for (size_t at = 0; at < kFileBytes; at += kFileChunk) {
    uint32_t got = 0;
    if (h->Read(h, dst, kFileChunk, &got) != 0 || got != kFileChunk) std::abort();
  }
}

void TempMemWrite(benchmark::State& state) {
  const uint32_t kb = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    IOHandle* h = newTempMem(kb);
    fill(h);
    h->Close(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void TempMemRead(benchmark::State& state) {
  const uint32_t kb = static_cast<uint32_t>(state.range(0));
  IOHandle* h = newTempMem(kb);
  fill(h);
  std::vector<uint8_t> dst(kFileChunk);
  for (auto _ : state) drain(h, dst.data());
  h->Close(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

std::string plainPath() { return benchDir() + "/plain.bin"; }

void PlainFileWrite(benchmark::State& state) {
  const uint8_t* src = source().data();
  const std::string path = plainPath();
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t at = 0; at < kFileBytes; at += kFileChunk)
      if (write(fd, src + at, kFileChunk) != static_cast<ssize_t>(kFileChunk)) std::abort();
    close(fd);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void PlainFileRead(benchmark::State& state) {
  const uint8_t* src = source().data();
  const std::string path = plainPath();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (size_t at = 0; at < kFileBytes; at += kFileChunk)
    if (write(fd, src + at, kFileChunk) != static_cast<ssize_t>(kFileChunk)) std::abort();
  std::vector<uint8_t> dst(kFileChunk);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (size_t at = 0; at < kFileBytes; at += kFileChunk)
      if (read(fd, dst.data(), kFileChunk) != static_cast<ssize_t>(kFileChunk)) std::abort();
    benchmark::DoNotOptimize(dst.data());
  }
  close(fd);
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// Argument: option 112's third value in KB (65,536: all in memory; 2,048:
// spilled past 2 MiB). The plain-file peers take the same argument to pair up.
BENCHMARK(TempMemWrite)->Arg(65536)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFileWrite)->Arg(65536)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(TempMemRead)->Arg(65536)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFileRead)->Arg(65536)->Arg(2048)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  source();
  zqk::bench::RatioReporter reporter({{"MemStream/", "Memcpy/", "memcpy"}, {"RangeOverMemStream/", "Memcpy/", "memcpy"}, {"TempMemWrite/", "PlainFileWrite/", "plain file"}, {"TempMemRead/", "PlainFileRead/", "plain file"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(benchDir());
  return 0;
}
