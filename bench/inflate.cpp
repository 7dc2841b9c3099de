// Inflate throughput: a 24 MiB corpus (12 MiB of text, 12 MiB of the
// system's own binaries), compressed by zlib at level 6, decoded by a
// decoder stream of type 1 read in 64 KiB pieces to the end, by zlib's
// inflate and by libdeflate's libdeflate_zlib_decompress into a buffer.
// Prints each throughput and the ratios to the peers.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "io/stream.h"
#include "zqkut/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPart = 12u << 20;

Bytes textPart() {
  std::mt19937 rnd(1);
  std::vector<std::string> words;
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    for (int n = 1 + static_cast<int>(rnd() % 10); n > 0; --n) w += static_cast<char>('a' + rnd() % 26);
    words.push_back(w);
  }
  std::string text;
  while (text.size() < kPart) {
    int n = 3 + static_cast<int>(rnd() % 14);
    for (int i = 0; i < n; ++i) {
      // A few words are far more frequent, as in real text.
      uint32_t pick = rnd() % 10 < 6 ? rnd() % 60 : rnd() % words.size();
      text += words[pick];
      text += i + 1 < n ? " " : ".\n";
    }
  }
  return Bytes(text.begin(), text.begin() + kPart);
}

Bytes binaryPart() {
  Bytes out;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                           "/usr/bin/cmake", "/usr/bin/ninja"}) {
    std::ifstream in(path, std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.insert(out.end(), file.begin(), file.end());
    if (out.size() >= kPart) break;
  }
  if (out.size() < kPart) {
    std::fprintf(stderr, "inflate bench: the system binaries give only %zu bytes\n", out.size());
    std::exit(2);
  }
  out.resize(kPart);
  return out;
}

struct Corpus {
  Bytes plain;
  Bytes packed;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    k.plain = textPart();
    Bytes bin = binaryPart();
    k.plain.insert(k.plain.end(), bin.begin(), bin.end());
    uLongf size = compressBound(k.plain.size());
    k.packed.resize(size);
    if (compress2(k.packed.data(), &size, k.plain.data(), k.plain.size(), 6) != Z_OK) std::exit(2);
    k.packed.resize(size);
    return k;
  }();
  return c;
}

// A read-only source over memory.
struct MemSource {
  IOHandle handle;
  const Bytes* data;
  uint64_t pos;
};
MemSource* memOf(IOHandle* h) { return reinterpret_cast<MemSource*>(h); }
IOERR memRead(IOHandle* h, void* buf, uint32_t n, uint32_t* got) {
  MemSource* m = memOf(h);
  uint64_t left = m->data->size() - m->pos;
  uint32_t k = left < n ? static_cast<uint32_t>(left) : n;
  std::memcpy(buf, m->data->data() + m->pos, k);
  m->pos += k;
  *got = k;
  return k == 0 && n > 0 ? IOERR_EOF : 0;
}
IOERR memSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  MemSource* m = memOf(h);
  int64_t base = origin == 1 ? static_cast<int64_t>(m->pos) : origin == 2 ? static_cast<int64_t>(m->data->size()) : 0;
  int64_t t = base + offset;
  if (t < 0 || static_cast<uint64_t>(t) > m->data->size()) return IOERR_FAIL;
  m->pos = static_cast<uint64_t>(t);
  return 0;
}
IOERR memTell(IOHandle* h, uint32_t* p) {
  *p = static_cast<uint32_t>(memOf(h)->pos);
  return 0;
}

std::map<std::string, double> gRates;

void BM_DecoderStream(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes buf(65536);
  for (auto _ : state) {
    MemSource src{{zqk::io::unsupported::close, memRead, zqk::io::unsupported::write, memSeek, memTell,
                   zqk::io::unsupported::getInfo, zqk::io::unsupported::open, zqk::io::unsupported::seek64,
                   zqk::io::unsupported::tell64},
                  &c.packed,
                  0};
    IOCompressParams p{&src.handle, 0, IOCOMPRESS_ZLIB, 0, 0, 0, nullptr};
    IOHandle* h = nullptr;
    if (zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    size_t total = 0;
    uint32_t got = 0;
    while (h->Read(h, buf.data(), 65536, &got) == 0) total += got;
    h->Close(h);
    if (total != c.plain.size()) {
      state.SkipWithError("wrong size");
      return;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes out(c.plain.size());
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(c.packed.data());
    z.avail_in = static_cast<uInt>(c.packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
      state.SkipWithError("zlib failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_Libdeflate(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes out(c.plain.size());
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t n = 0;
    if (libdeflate_zlib_decompress(d, c.packed.data(), c.packed.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != c.plain.size()) {
      state.SkipWithError("libdeflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

BENCHMARK(BM_DecoderStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Libdeflate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's throughput for the ratios printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) gRates[r.benchmark_name()] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Corpus& c = corpus();
  std::printf("corpus: %zu bytes, zlib level 6: %zu bytes\n", c.plain.size(), c.packed.size());
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double us = gRates["BM_DecoderStream/min_time:2.000"];
  double zlib = gRates["BM_ZlibInflate/min_time:2.000"];
  double ld = gRates["BM_Libdeflate/min_time:2.000"];
  if (us > 0 && zlib > 0 && ld > 0)
    std::printf("decoder stream %.0f MB/s, zlib %.0f MB/s, libdeflate %.0f MB/s; vs zlib %.2fx, vs libdeflate %.2fx\n",
                us / 1e6, zlib / 1e6, ld / 1e6, us / zlib, us / ld);
  benchmark::Shutdown();
  return 0;
}
