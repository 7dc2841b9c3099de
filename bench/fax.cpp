// Group 4 decoding throughput: 200 scanned-like pages (fax_pages.h) coded by
// tiffcp -c g4, decoded by a decoder stream of type 11 over each raw strip
// (read whole, rows 1 = black) and by libtiff's TIFFReadEncodedStrip over
// the same strips in the G4 TIFF file held in memory. Throughput counts the
// decoded bytes; the ratio is ours / libtiff.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>

#include "fax_pages.h"
#include "ratio_reporter.h"
#include "zqkut.h"

namespace {

using namespace zqk::bench;

// The containers run in step: strips[i] is the T.6 coding of pages[i], and directory i of the TIFF
// holds the same page, so one index serves both decoders.
struct Corpus {
  std::vector<Bytes> pages;
  std::vector<Bytes> strips;
  Bytes tiff;  // the G4 TIFF file
};

// Built once, on the first call, by the initialiser of the static local; later calls return the
// same object.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    k.pages = makePages();
    std::string path;
    k.strips = makeG4Strips(k.pages, &path);
    const std::string file = runOut("cat '" + path + "'");
    k.tiff.assign(file.begin(), file.end());
    // The file's bytes are in k.tiff by now, so the copy on disk is no longer needed.
    std::remove(path.c_str());
    size_t coded = 0;
    for (const Bytes& s : k.strips) coded += s.size();
    std::printf("%d pages of %ux%u, %zu bytes of T.6 data\n", kPages, kPageWidth, kPageHeight, coded);
    return k;
  }();
  return c;
}

// 216 * 2200 = 475,200 bytes, the exact output of one decoded strip.
constexpr size_t kPageBytes = size_t{kPageRowBytes} * kPageHeight;

// Opens a memory stream over the strip and a decoder stream on top of it, then asks for the whole
// page in one Read. A short read counts as failure, as does an error code.
bool decodeOurs(const Bytes& strip, uint8_t* out) {
  IOMemSpec spec{};
  spec.recordSize = sizeof spec;
  spec.data = const_cast<uint8_t*>(strip.data());
  spec.size = static_cast<uint32_t>(strip.size());
  spec.capacity = spec.size;
  IOHandle* mem = nullptr;
  if (IOOpen(&mem, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) return false;
  // The last number packs both dimensions: the shift binds tighter than the |, so the width sits
  // in the low 16 bits and the height above them, 2200 << 16 | 1728 = 0x089806C0.
  IOCompressParams p{mem, 0, IOCOMPRESS_FAX, 0xFFFF /* K = -1 */, 16 /* 1 = black */,
                     kPageWidth | kPageHeight << 16, nullptr};
  IOHandle* h = nullptr;
  bool ok = IOOpen(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) == 0;
  if (ok) {
    uint32_t got = 0;
    ok = h->Read(h, out, kPageBytes, &got) == 0 && got == kPageBytes;
    // The decoder goes first because it was opened over mem; mem itself is closed whether or not
    // the decoder opened.
    h->Close(h);
  }
  mem->Close(mem);
  return ok;
}

void BM_Fax_Zqk(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes out(kPageBytes);
  // Compares each page with its source bitmap before the timed loop, so a decoder that gives wrong
  // rows reports an error instead of a speed.
  for (int i = 0; i < kPages; ++i) {
    if (!decodeOurs(c.strips[i], out.data()) || out != c.pages[i]) return state.SkipWithError("wrong rows");
  }
  for (auto _ : state) {
    for (const Bytes& strip : c.strips)
      if (!decodeOurs(strip, out.data())) return state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration decodes all 200 pages, 200 * 475,200 = 95,040,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPages * kPageBytes));
}

void BM_Fax_Libtiff(benchmark::State& state) {
  const Corpus& c = corpus();
  Bytes out(kPageBytes);
  MemFile m{c.tiff, 0};
  // The m in the mode turns off memory mapping in libtiff, so the file is read through the
  // callbacks. The MemFile must outlive the TIFF handle.
  TIFF* t = openMemTiff(&m, "rm");
  if (t == nullptr) return state.SkipWithError("libtiff cannot open the pages");
  for (auto _ : state) {
    for (int i = 0; i < kPages; ++i) {
      // Moving to the page's directory is part of the timed work. Strip 0 is the whole page, so a
      // smaller count than kPageBytes is an error.
      if (!TIFFSetDirectory(t, static_cast<tdir_t>(i)) ||
          TIFFReadEncodedStrip(t, 0, out.data(), static_cast<tmsize_t>(kPageBytes)) != static_cast<tmsize_t>(kPageBytes)) {
        TIFFClose(t);
        return state.SkipWithError("libtiff decode failed");
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  TIFFClose(t);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPages * kPageBytes));
}

BENCHMARK(BM_Fax_Zqk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Fax_Libtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Builds the corpus up front, so that running the external tools falls outside the measurements.
  corpus();
  RatioReporter reporter({{"BM_Fax_Zqk", "BM_Fax_Libtiff", "libtiff"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
