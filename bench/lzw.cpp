// LZW throughput (decoder type 8) against libtiff's LZW decoder, in one run:
// 64 MiB of 8-bit rows (the DEFLATE corpus's text and binaries, repeated)
// written by libtiff as an LZW TIFF with strips of 64 rows of 4 KiB
// (256 KiB a strip). Ours: each raw strip through a decoder stream over
// memory, read whole into the image buffer; libtiff: TIFFReadEncodedStrip of
// every strip of the file (page cache, mapped). Prints each throughput
// (decoded bytes per second) and the ratio ours / libtiff.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "deflate_corpus.h"
#include "ratio_reporter.h"

namespace {

using zqk::bench::Bytes;

// Compares two ways of decoding the same LZW strips into one image. strips() builds the test data
// once: it fills an image, has libtiff compress it into a file and reads the raw strips back, so
// both sides decode identical data. ZqkLzw works from the strips in memory and LibtiffLzw from the
// file, each writing strip i at i times the strip size in its own buffer. Both compare that buffer
// with the source image after the timing loop, so the check costs no measured time. The file has
// to exist until both are done, and main deletes it last.
constexpr uint32_t kWidth = 4096;
constexpr uint32_t kRows = 16384;
constexpr uint32_t kRowsPerStrip = 64;

struct Strips {
  std::string path;
  std::vector<Bytes> raw;
  Bytes image;
};

const Strips& strips() {
  static const Strips s = [] {
    Strips k;
    const Bytes& plain = zqk::bench::deflateCorpus().plain;
    k.image.resize(size_t{kWidth} * kRows);
    // Each further pass over the corpus starts 4099 bytes later than the one before, so the copies
    // do not line up: with a corpus of N bytes (N above 4099), i = N reads plain[4099], not
    // plain[0].
    for (size_t i = 0; i < k.image.size(); ++i) k.image[i] = plain[(i + i / plain.size() * 4099) % plain.size()];
    k.path = zqk::bench::benchDir() + "/lzw.tif";
    TIFF* t = TIFFOpen(k.path.c_str(), "w");
    if (t == nullptr) std::exit(2);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    // This makes 16384 / 64 = 256 strips of 64 * 4096 = 262,144 bytes; the last is as full as the
    // others because the row count divides evenly.
    for (uint32_t s = 0; s < kRows / kRowsPerStrip; ++s)
      if (TIFFWriteEncodedStrip(t, s, k.image.data() + size_t{s} * kRowsPerStrip * kWidth,
                                tmsize_t{kRowsPerStrip} * kWidth) < 0)
        std::exit(2);
    TIFFClose(t);
    // TIFFClose has written the strip table, so the reopened file gives the compressed size of
    // each strip.
    t = TIFFOpen(k.path.c_str(), "r");
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      Bytes raw(static_cast<size_t>(TIFFRawStripSize(t, s)));
      if (TIFFReadRawStrip(t, s, raw.data(), static_cast<tmsize_t>(raw.size())) < 0) std::exit(2);
      k.raw.push_back(std::move(raw));
    }
    TIFFClose(t);
    return k;
  }();
  return s;
}

size_t packedSize() {
  size_t n = 0;
  for (const Bytes& r : strips().raw) n += r.size();
  return n;
}

void ZqkLzw(benchmark::State& state) {
  const Strips& s = strips();
  Bytes out(s.image.size());
  const uint32_t stripSize = kRowsPerStrip * kWidth;
  for (auto _ : state) {
    for (size_t i = 0; i < s.raw.size(); ++i) {
      // A TIFF strip is a complete LZW stream of its own, so each one gets a new source and a new
      // decoder.
      zqk::bench::MemSource src{{zqk::io::unsupported::close, zqk::bench::memRead, zqk::io::unsupported::write,
                                 zqk::bench::memSeek, zqk::bench::memTell, zqk::io::unsupported::getInfo,
                                 zqk::io::unsupported::open, zqk::io::unsupported::seek64,
                                 zqk::io::unsupported::tell64},
                                &s.raw[i],
                                0};
      IOCompressParams p{&src.handle, 0, IOCOMPRESS_LZW, 0, 0, 0, nullptr};
      IOHandle* h = nullptr;
      uint32_t got = 0;
      // The order of the tests matters: Read runs only on an opened handle, and got counts only
      // after a Read that returned 0. One Read has to deliver the whole strip.
      if (zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) != 0 ||
          h->Read(h, out.data() + i * stripSize, stripSize, &got) != 0 || got != stripSize) {
        state.SkipWithError("decoding failed");
        return;
      }
      h->Close(h);
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (out != s.image) state.SkipWithError("wrong pixels");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.image.size()));
}

void LibtiffLzw(benchmark::State& state) {
  const Strips& s = strips();
  Bytes out(s.image.size());
  // Opened once outside the loop, so the timing covers reading and decoding strips but not opening
  // the file.
  TIFF* t = TIFFOpen(s.path.c_str(), "r");
  const tmsize_t stripSize = tmsize_t{kRowsPerStrip} * kWidth;
  for (auto _ : state) {
    for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i)
      if (TIFFReadEncodedStrip(t, i, out.data() + size_t{i} * stripSize, stripSize) != stripSize) {
        state.SkipWithError("libtiff failed");
        break;
      }
    benchmark::DoNotOptimize(out.data());
  }
  TIFFClose(t);
  if (out != s.image) state.SkipWithError("wrong pixels");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.image.size()));
}

BENCHMARK(ZqkLzw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LibtiffLzw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("image: %zu bytes in %zu strips, LZW: %zu bytes\n", strips().image.size(), strips().raw.size(),
              packedSize());
  zqk::bench::RatioReporter reporter({{"ZqkLzw/", "LibtiffLzw/", "libtiff"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // rmdir removes only an empty directory, so the file goes first.
  unlink(strips().path.c_str());
  rmdir(zqk::bench::benchDir().c_str());
  return 0;
}
