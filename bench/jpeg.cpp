// JPEG decoding throughput: 20 images made by cjpeg (grey, 4:2:0, 4:2:2 and
// 4:4:4, five of each from 2 to 12 megapixels, quality 85), decoded to
// samples by a type-9 decoder stream over a memory stream, read in 64 KiB
// pieces, and by libjpeg-turbo with its float IDCT and replicating
// upsampling (the same arithmetic class as ours) into one image buffer.
// Throughput counts decoded sample bytes; the ratios are ours / libjpeg-turbo
// per sampling and over all 20.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_dir.h"
#include "picture.h"
#include "ratio_reporter.h"
#include "zqkut.h"
#include "zqkut/iostreams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Times two JPEG decoders on the same cjpeg output and reports how they compare. images() makes
// the files of one group on first use and keeps them in memory; main calls it for all four groups
// before a benchmark runs, so making and encoding the pictures stays out of the timings. run() is
// the shared timing loop, with the decoder as its template argument, and it checks the size a
// decoder returns against the sample count stored beside the file. A mismatch ends the benchmark
// with an error instead of a throughput.
struct Image {
  Bytes file;
  size_t samples;
};

struct Group {
  const char* name;
  int nc;
  const char* args;
};
// The position in this table is the group number used by images(), run() and benchmark arguments 0
// to 3, so reordering it changes what an argument measures. nc has to agree with args, since it
// also picks the PNM header: 1 writes P5, 3 writes P6.
constexpr Group kGroups[4] = {{"grey", 1, "-grayscale"},
                              {"420", 3, "-sample 2x2"},
                              {"422", 3, "-sample 2x1"},
                              {"444", 3, "-sample 1x1"}};
constexpr int kSizes[5][2] = {{1728, 1152}, {2400, 1600}, {3000, 2000}, {3672, 2448}, {4240, 2832}};

const std::vector<Image>& images(int group) {
  static std::vector<Image> all[4];
  if (all[group].empty()) {
    const Group& g = kGroups[group];
    const std::string dir = zqk::bench::benchDir();
    for (int i = 0; i < 5; ++i) {
      const int w = kSizes[i][0], h = kSizes[i][1];
      const Bytes px = zqk::bench::picture(w, h, g.nc, static_cast<uint32_t>(group * 10 + i));
      const std::string in = dir + "/in.pnm", out = dir + "/out.jpg";
      {
        // The block closes the stream, and so flushes it, before cjpeg opens the file.
        std::ofstream f(in, std::ios::binary);
        f << (g.nc == 1 ? "P5\n" : "P6\n") << w << " " << h << "\n255\n";
        f.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
      }
      const std::string cmd = std::string("cjpeg -quality 85 ") + g.args + " -outfile '" + out + "' '" + in + "'";
      if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "jpeg bench: cjpeg failed\n");
        std::exit(2);
      }
      std::ifstream f(out, std::ios::binary);
      Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      all[group].push_back({file, px.size()});
    }
  }
  return all[group];
}

size_t decodeOurs(const Image& img, Bytes& buf) {
  IOMemSpec spec{sizeof(IOMemSpec), const_cast<uint8_t*>(img.file.data()), static_cast<uint32_t>(img.file.size()),
                 nullptr, static_cast<uint32_t>(img.file.size())};
  IOHandle* mem = nullptr;
  if (IOOpen(&mem, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) return 0;
  IOCompressParams p{mem, 0, IOCOMPRESS_JPEG, 0, 0, 0, nullptr};
  IOHandle* h = nullptr;
  size_t total = 0;
  if (IOOpen(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) == 0) {
    uint32_t got = 0;
    while (h->Read(h, buf.data(), static_cast<uint32_t>(buf.size()), &got) == 0) total += got;
    // The Read that ends the loop may still have delivered bytes; its count is added here because
    // the loop body skips it.
    total += got;
    h->Close(h);
  }
  mem->Close(mem);
  return total;
}

size_t decodeTurbo(const Image& img, Bytes& out) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, img.file.data(), img.file.size());
  jpeg_read_header(&d, TRUE);
  // These settings belong between the two calls: jpeg_read_header fills in the defaults, and
  // jpeg_start_decompress acts on the choice.
  d.dct_method = JDCT_FLOAT;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  const size_t pitch = static_cast<size_t>(d.output_width) * d.output_components;
  // run() passes one buffer for all images, so it only ever grows; the largest colour picture
  // needs 4240 * 3 * 2832 = 36,023,040 bytes.
  if (out.size() < pitch * d.output_height) out.resize(pitch * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[4];
    // Rows past the end point to the last row, so all four pointers stay inside the image: from
    // scanline 1150 of 1152 they would be 1150, 1151, 1151, 1151. The call may return fewer than
    // four rows, so the loop goes by output_scanline.
    for (int k = 0; k < 4; ++k) rows[k] = out.data() + pitch * std::min(d.output_scanline + k, d.output_height - 1);
    jpeg_read_scanlines(&d, rows, 4);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pitch * d.output_height;
}

template <size_t (*Decode)(const Image&, Bytes&)>
void run(benchmark::State& state) {
  // Argument 4 gives first = 4 and last = 3, and the loop below then starts from 0 and covers
  // groups 0 to 3; argument 2 covers only group 2.
  const int first = static_cast<int>(state.range(0)), last = first == 4 ? 3 : first;
  Bytes buf(65536);
  size_t perIteration = 0;
  for (auto _ : state) {
    perIteration = 0;
    for (int g = first == 4 ? 0 : first; g <= last; ++g)
      for (const Image& img : images(g)) {
        const size_t n = Decode(img, buf);
        if (n != img.samples) {
          state.SkipWithError("wrong size");
          return;
        }
        perIteration += n;
      }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

// Arguments 0 to 3: the groups of kGroups; 4: all 20 images.
void ZqkJpeg(benchmark::State& state) { run<decodeOurs>(state); }
void TurboJpeg(benchmark::State& state) { run<decodeTurbo>(state); }
BENCHMARK(ZqkJpeg)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(TurboJpeg)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int g = 0; g < 4; ++g) {
    size_t bytes = 0;
    for (const Image& img : images(g)) bytes += img.file.size();
    std::printf("group %d (%s): 5 images, %zu JPEG bytes\n", g, kGroups[g].name, bytes);
  }
  zqk::bench::RatioReporter reporter({{"ZqkJpeg/", "TurboJpeg/", "libjpeg-turbo"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(zqk::bench::benchDir());
  return 0;
}
