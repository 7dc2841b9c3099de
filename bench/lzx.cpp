// LZX throughput: two LZX folders decoded by a decoder stream of type 25
// (read in 64 KiB pieces to the end) and extracted by libmspack's cabinet
// decompressor from the same cabinet in memory, in one run:
//   Fixture  the largest fixture cabinet (makecab, window 2^21, aligned
//            blocks, E8 on; 14 MiB of long repeats), twice per iteration
//   Writer   a 20 MiB folder of text and x86 code made by our test writer
//            (tests/data/lzx/make_lzx.py: window 2^21, aligned and
//            verbatim blocks, E8 on)
// Prints each throughput and the ratios to libmspack.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/mem_source.h"
#include "bench/mspack_mem.h"
#include "bench/ratio_reporter.h"
#include "io/stream.h"
#include "zqkut/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.empty()) {
    std::fprintf(stderr, "lzx bench: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return b;
}

uint32_t le(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

struct Folder {
  Bytes cab;
  Bytes stream;  // the folder's data-block payloads, concatenated
  uint32_t bits = 0;
  uint64_t size = 0;  // decoded bytes (the files' extent)
  int repeat = 1;
};

// A one-folder cabinet without reserve fields or cabinet-set names.
Folder folderOf(Bytes cab, int repeat) {
  Folder f;
  f.repeat = repeat;
  uint32_t first = le(cab, 36, 4), blocks = le(cab, 40, 2);
  f.bits = (le(cab, 42, 2) >> 8) & 31;
  size_t at = 44;
  for (uint32_t k = 0, n = le(cab, 28, 2); k < n; ++k) {
    f.size = std::max<uint64_t>(f.size, uint64_t{le(cab, at, 4)} + le(cab, at + 4, 4));
    at += 16;
    while (cab.at(at) != 0) ++at;
    ++at;
  }
  size_t p = first;
  for (uint32_t k = 0; k < blocks; ++k) {
    uint32_t packed = le(cab, p + 4, 2);
    f.stream.insert(f.stream.end(), cab.begin() + p + 8, cab.begin() + p + 8 + packed);
    p += 8 + packed;
  }
  f.cab = std::move(cab);
  return f;
}

const Folder& fixture() {
  static const Folder f = folderOf(readAll(ZQK_SHARED_FIXTURES "/cab/cabextract-test/large-files-cab.cab"), 2);
  return f;
}

const Folder& writer() {
  static const Folder f = [] {
    const std::string dir = zqk::bench::benchDir() + "/lzx";
    std::string cmd = "/usr/bin/python3 '" ZQK_SOURCE_DIR "/tests/data/lzx/make_lzx.py' '" + dir + "' --bench " +
                      std::to_string(20u << 20);
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "lzx bench: make_lzx.py failed\n");
      std::exit(2);
    }
    return folderOf(readAll(dir + "/bench.cab"), 1);
  }();
  return f;
}

void zqkLzx(benchmark::State& state, const Folder& f) {
  Bytes buf(65536);
  for (auto _ : state) {
    for (int k = 0; k < f.repeat; ++k) {
      zqk::bench::MemSource src(&f.stream);
      IOCompressParams p{src.handle(), 0, IOCOMPRESS_LZX, f.bits, 0, 0, nullptr};
      IOHandle* h = nullptr;
      if (zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) {
        state.SkipWithError("open failed");
        return;
      }
      uint64_t total = 0;
      uint32_t got = 0;
      while (total < f.size && h->Read(h, buf.data(), 65536, &got) == 0) total += got;
      h->Close(h);
      if (total < f.size) {
        state.SkipWithError("short decode");
        return;
      }
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size * f.repeat));
}

void mspackLzx(benchmark::State& state, const Folder& f) { zqk::bench::benchMspack(state, f.cab, f.size, f.repeat); }

void BM_ZqkLzx_Fixture(benchmark::State& s) { zqkLzx(s, fixture()); }
void BM_MspackLzx_Fixture(benchmark::State& s) { mspackLzx(s, fixture()); }
void BM_ZqkLzx_Writer(benchmark::State& s) { zqkLzx(s, writer()); }
void BM_MspackLzx_Writer(benchmark::State& s) { mspackLzx(s, writer()); }

BENCHMARK(BM_ZqkLzx_Fixture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MspackLzx_Fixture)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZqkLzx_Writer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MspackLzx_Writer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  zqk::bench::benchDir();
  benchmark::Initialize(&argc, argv);
  zqk::bench::RatioReporter reporter({{"BM_ZqkLzx_", "BM_MspackLzx_", "libmspack"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
