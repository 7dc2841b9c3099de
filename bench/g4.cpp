// Group 4 encoding throughput: the 200 scanned-like pages of fax_pages.h
// encoded by UTCompressGroup4 (into one reused buffer) and by libtiff's G4
// encoder (TIFFWriteEncodedStrip into a TIFF held in memory, one page per
// directory). Throughput counts the bitmap bytes; the ratio is ours /
// libtiff. Both must give the same T.6 bytes for every page.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>

#include "fax_pages.h"
#include "ratio_reporter.h"
#include "zqkut.h"

namespace {

using namespace zqk::bench;

constexpr size_t kPageBytes = size_t{kPageRowBytes} * kPageHeight;

struct Corpus {
  std::vector<Bytes> black1;  // 1 = black, for libtiff (min-is-white)
  std::vector<Bytes> white1;  // 1 = white, for us
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    k.black1 = makePages();
    for (const Bytes& p : k.black1) {
      Bytes w = p;
      for (uint8_t& b : w) b = static_cast<uint8_t>(~b);
      k.white1.push_back(std::move(w));
    }
    return k;
  }();
  return c;
}

// libtiff's encoding of every page; false on failure.
bool libtiffEncode(const Corpus& c, MemFile* m) {
  m->data.clear();
  m->data.reserve(kPages * 40000);
  m->pos = 0;
  TIFF* t = openMemTiff(m, "w");
  if (t == nullptr) return false;
  bool ok = true;
  for (const Bytes& page : c.black1) {
    setPageFields(t, COMPRESSION_CCITTFAX4);
    ok = ok && TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(page.data()), static_cast<tmsize_t>(kPageBytes)) >= 0;
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

void BM_G4_Zqk(benchmark::State& state) {
  const Corpus& c = corpus();
  uint8_t* out = nullptr;
  uint32_t cap = 0;
  for (auto _ : state) {
    for (const Bytes& page : c.white1) {
      if (UTCompressGroup4(page.data(), &out, &cap, kPageWidth, kPageHeight) == 0xFFFFFFFFu) {
        std::free(out);
        return state.SkipWithError("encode failed");
      }
    }
    benchmark::DoNotOptimize(out);
  }
  std::free(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPages * kPageBytes));
}

void BM_G4_Libtiff(benchmark::State& state) {
  const Corpus& c = corpus();
  MemFile m;
  for (auto _ : state) {
    if (!libtiffEncode(c, &m)) return state.SkipWithError("libtiff encode failed");
    benchmark::DoNotOptimize(m.data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPages * kPageBytes));
}

BENCHMARK(BM_G4_Zqk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_G4_Libtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Our strips equal libtiff's, page by page.
void checkSameBytes(const Corpus& c) {
  MemFile m;
  if (!libtiffEncode(c, &m)) benchFail("libtiff encode failed");
  const std::string path = benchDir() + "/g4.tif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(m.data.data(), 1, m.data.size(), f) != m.data.size()) benchFail("cannot write");
  std::fclose(f);
  const std::vector<Bytes> theirs = rawStrips(path);
  std::remove(path.c_str());
  size_t coded = 0;
  for (int i = 0; i < kPages; ++i) {
    uint8_t* out = nullptr;
    uint32_t cap = 0;
    const uint32_t n = UTCompressGroup4(c.white1[i].data(), &out, &cap, kPageWidth, kPageHeight);
    if (n == 0xFFFFFFFFu || Bytes(out, out + n) != theirs[i]) benchFail("page " + std::to_string(i) + " differs");
    coded += n;
    std::free(out);
  }
  std::printf("%d pages of %ux%u, %zu bytes of T.6 data, the same as libtiff's\n", kPages, kPageWidth, kPageHeight,
              coded);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  checkSameBytes(corpus());
  RatioReporter reporter({{"BM_G4_Zqk", "BM_G4_Libtiff", "libtiff"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
