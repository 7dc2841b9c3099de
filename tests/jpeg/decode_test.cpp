// The JPEG decoder stream (type 9) against libjpeg-turbo: cjpeg and libjpeg
// API files of every sampling, restart intervals, SOF1, CMYK and YCCK, the
// transform choice, flat blocks exactly, files read as empty, truncated and
// damaged data, and hand-made streams for the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "compress/jpeg/jpeg.h"
#include "jpeg/peer.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

struct PeerCase {
  const char* name;
  int w, h, nc;
  const char* args;  // cjpeg's
};

// Whether the file has the marker 0xFF code before its scan.
bool hasMarker(const Bytes& f, uint8_t code) {
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    if (f[i] == 0xFF && f[i + 1] == 0xDA) return code == 0xDA;
    if (f[i] == 0xFF && f[i + 1] == code) return true;
  }
  return false;
}

// A cjpeg -qtables file of three 8-bit tables.
std::string threeTables() {
  const std::string path = makeTempDir("qt") + "/tables.txt";
  std::string text;
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 64; ++i) text += std::to_string(2 + (i * (t + 2)) % 60) + (i % 8 == 7 ? "\n" : " ");
  writeFile(path, text);
  return "'" + path + "'";
}

TEST(JpegDecode, CjpegFilesMatchLibjpegWithinOne) {
  const PeerCase cases[] = {
      {"grey", 37, 29, 1, "-grayscale -quality 85"},
      {"420", 123, 77, 3, "-sample 2x2 -quality 75"},
      {"422", 64, 48, 3, "-sample 2x1 -quality 90"},
      {"444", 50, 33, 3, "-sample 1x1 -quality 95"},
      {"411", 101, 20, 3, "-sample 4x1 -quality 80"},
      {"1x1", 1, 1, 3, "-sample 2x2"},
      {"odd", 17, 9, 3, "-sample 2x2 -quality 100"},
      {"restart every MCU", 45, 38, 3, "-sample 2x2 -restart 1B"},
      {"restart rows", 40, 70, 1, "-grayscale -restart 1"},
      {"optimised tables", 70, 50, 3, "-optimize -quality 60"},
      {"three quantisation tables", 40, 24, 3, "-qslots 0,1,2 -qtables "},
      {"Adobe RGB", 33, 21, 3, "-rgb -quality 90"},
      {"quality 5", 48, 40, 3, "-quality 5 -baseline"},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    if (args.find("-qtables") != std::string::npos) args += threeTables();
    const Bytes file = cjpeg(testImage(c.w, c.h, c.nc), c.w, c.h, c.nc, args);
    if (std::strstr(c.args, "-rgb")) {
      EXPECT_TRUE(hasMarker(file, 0xEE));
    }
    const PeerImage peer = libjpegDecode(file, c.nc == 1 ? JCS_GRAYSCALE : JCS_RGB);
    ASSERT_TRUE(peer.ok);
    for (uint32_t piece : {0u, 1u, 4093u}) {
      IOERR open = 1, end = 1;
      const Bytes ours = ourDecode(file, piece, 0, 0, &open, &end);
      EXPECT_EQ(open, 0);
      EXPECT_EQ(end, IOERR_EOF);
      EXPECT_EQ(ours.size(), static_cast<size_t>(c.w) * c.h * c.nc);
      EXPECT_LE(maxDiff(ours, peer.samples), 1) << "piece " << piece;
    }
    // The canonical code table alone gives the same samples as the lookups.
    EXPECT_EQ(ourDecode(file, 65536, 0, 0, nullptr, nullptr, true), ourDecode(file, 65536));
  }
}

TEST(JpegDecode, ApiFilesCmykYcckAndRawYcc) {
  const int w = 41, h = 27;
  const Bytes cmyk = testImage(w, h, 4, 3);
  struct ApiCase {
    const char* name;
    J_COLOR_SPACE file;
    J_COLOR_SPACE peerOut;
    uint32_t p4, p5;
  } cases[] = {
      {"CMYK, Adobe transform 0", JCS_CMYK, JCS_CMYK, 0, 0},
      {"YCCK, Adobe transform 2", JCS_YCCK, JCS_CMYK, 0, 0},
      // The Adobe record decides even when the caller asked otherwise.
      {"YCCK, params ask for none", JCS_YCCK, JCS_CMYK, 1, 0},
      {"CMYK, params ask to convert", JCS_CMYK, JCS_CMYK, 1, 1},
  };
  for (const ApiCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = libjpegEncode(cmyk, w, h, 4, JCS_CMYK, c.file, 90, 2);
    const PeerImage peer = libjpegDecode(file, c.peerOut);
    ASSERT_TRUE(peer.ok);
    EXPECT_LE(maxDiff(ourDecode(file, 0, c.p4, c.p5), peer.samples), 1);
  }
  // SOF1: the third component codes with Huffman tables 2.
  const Bytes rgb = testImage(w, h, 3, 4);
  const Bytes sof1 = libjpegEncode(rgb, w, h, 3, JCS_RGB, JCS_YCbCr, 85, 0, true);
  EXPECT_TRUE(hasMarker(sof1, 0xC1));
  EXPECT_LE(maxDiff(ourDecode(sof1), libjpegDecode(sof1, JCS_RGB).samples), 1);
  // A JFIF file with ids 1, 2, 3: RGB by default, Y Cb Cr with [4] = 1, [5] = 0.
  const Bytes jfif = cjpeg(rgb, w, h, 3, "-sample 2x1");
  EXPECT_LE(maxDiff(ourDecode(jfif), libjpegDecode(jfif, JCS_RGB).samples), 1);
  EXPECT_LE(maxDiff(ourDecode(jfif, 0, 1, 0), libjpegDecode(jfif, JCS_YCbCr).samples), 1);
  EXPECT_LE(maxDiff(ourDecode(jfif, 0, 1, 7), libjpegDecode(jfif, JCS_YCbCr).samples), 1);  // not 1 or 255: none
}

TEST(JpegDecode, FlatBlocksExactly) {
  // Every 8 x 8 block one value: only DC coefficients.
  const int w = 64, h = 40;
  Bytes grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x / 8) * 37 + (y / 8) * 11);
  for (const char* args : {"-grayscale -quality 100", "-grayscale -quality 50"}) {
    SCOPED_TRACE(args);
    const Bytes file = cjpeg(grey, w, h, 1, args);
    EXPECT_EQ(ourDecode(file), libjpegDecode(file, JCS_GRAYSCALE).samples);
  }
  Bytes colour(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < grey.size(); ++i)
    for (int c = 0; c < 3; ++c) colour[i * 3 + c] = static_cast<uint8_t>(grey[i] + c * 40);
  const Bytes file = cjpeg(colour, w, h, 3, "-sample 1x1 -quality 100");
  EXPECT_EQ(ourDecode(file, 0, 1, 0), libjpegDecode(file, JCS_YCbCr).samples);
}

TEST(JpegDecode, UnsupportedFramesReadEmpty) {
  const Bytes img = testImage(32, 32, 3);
  for (const char* args : {"-progressive", "-arithmetic"}) {
    SCOPED_TRACE(args);
    IOERR open = 1, end = 1;
    EXPECT_TRUE(ourDecode(cjpeg(img, 32, 32, 3, args), 0, 0, 0, &open, &end).empty());
    EXPECT_EQ(open, 0);
    EXPECT_EQ(end, IOERR_EOF);
  }
  // No JPEG at all, and nothing.
  for (const Bytes& junk : {Bytes{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}, Bytes{}, Bytes{0xFF, 0xD8, 0xFF}}) {
    IOERR open = 1, end = 1;
    EXPECT_TRUE(ourDecode(junk, 0, 0, 0, &open, &end).empty());
    EXPECT_EQ(open, 0);
    EXPECT_EQ(end, IOERR_EOF);
  }
}

TEST(JpegDecode, TruncatedAndDamagedFilesEndWithWhatWasDecoded) {
  const int w = 48, h = 128;
  const Bytes file = cjpeg(testImage(w, h, 3), w, h, 3, "-sample 2x2 -restart 1B");
  const Bytes whole = ourDecode(file);
  ASSERT_EQ(whole.size(), static_cast<size_t>(w) * h * 3);
  const size_t rowOfMcus = static_cast<size_t>(w) * 16 * 3;
  for (size_t cut : {size_t{700}, file.size() / 2, file.size() - 40, file.size() - 2}) {
    SCOPED_TRACE(cut);
    IOERR end = 0;
    const Bytes part = ourDecode(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), 0, 0, 0, nullptr, &end);
    EXPECT_EQ(end, IOERR_EOF);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    EXPECT_TRUE(part.size() % rowOfMcus == 0 || part.size() == whole.size());
  }
  EXPECT_EQ(ourDecode(Bytes(file.begin(), file.end() - 2)), whole);  // EOI missing: every row is there
  // A restart marker out of order ends the stream after the rows before it.
  Bytes bad = file;
  size_t rst = 0, seen = 0;
  for (size_t i = 0; i + 1 < bad.size(); ++i)
    if (bad[i] == 0xFF && bad[i + 1] >= 0xD0 && bad[i + 1] <= 0xD7 && ++seen == 20) rst = i;
  ASSERT_NE(rst, 0u);
  bad[rst + 1] = static_cast<uint8_t>(0xD0 + (bad[rst + 1] - 0xD0 + 3) % 8);
  const Bytes part = ourDecode(bad);
  EXPECT_EQ(part.size(), rowOfMcus * 6);  // marker 20 comes before MCU 20, in the seventh row of three
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
}

// ---- hand-made streams ----

// A one-component 8 x 8 frame: DQT of q, DC codes of one length for the
// given symbols, an AC table whose only code is EOB, then the entropy bytes.
Bytes tinyJpeg(uint8_t q, const Bytes& dcSymbols, const Bytes& entropy, uint16_t w = 8, uint16_t h = 8,
               uint8_t nf = 1, uint8_t ns = 1, uint8_t hv = 0x11) {
  Bytes f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  f.insert(f.end(), 64, q);
  f.insert(f.end(), {0xFF, 0xC0, 0x00, static_cast<uint8_t>(8 + 3 * nf), 8, static_cast<uint8_t>(h >> 8),
                     static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), nf});
  for (uint8_t i = 1; i <= nf; ++i) f.insert(f.end(), {i, hv, 0});
  // DC table 0: dcSymbols.size() codes of 5 bits (at most 32).
  f.insert(f.end(), {0xFF, 0xC4, 0x00, static_cast<uint8_t>(19 + dcSymbols.size()), 0x00, 0, 0, 0, 0,
                     static_cast<uint8_t>(dcSymbols.size())});
  f.insert(f.end(), 11, 0);
  f.insert(f.end(), dcSymbols.begin(), dcSymbols.end());
  // AC table 0: EOB with the 1-bit code 0.
  f.insert(f.end(), {0xFF, 0xC4, 0x00, 20, 0x10, 1});
  f.insert(f.end(), 15, 0);
  f.push_back(0x00);
  f.insert(f.end(), {0xFF, 0xDA, 0x00, static_cast<uint8_t>(6 + 2 * ns), ns});
  for (uint8_t i = 1; i <= ns; ++i) f.insert(f.end(), {i, 0x00});
  f.insert(f.end(), {0, 63, 0});
  f.insert(f.end(), entropy.begin(), entropy.end());
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

TEST(JpegDecode, MagnitudeCategoriesAndSaturation) {
  // Code 00000 = symbol 11, then 11 one bits: DC +2047, x 255 far beyond
  // the clamp range: the samples saturate at 255. EOB (0), pad with ones.
  // The second byte 0xFF comes stuffed as 0xFF 0x00, or 0xFF 0xFF 0x00.
  EXPECT_EQ(ourDecode(tinyJpeg(255, {11}, {0x07, 0xFF, 0x00, 0x7F})), Bytes(64, 255));
  EXPECT_EQ(ourDecode(tinyJpeg(255, {11}, {0x07, 0xFF, 0xFF, 0x00, 0x7F})), Bytes(64, 255));
  // The same with 11 zero bits: -2047 saturates at 0.
  EXPECT_EQ(ourDecode(tinyJpeg(255, {11}, {0x00, 0x00, 0x7F})), Bytes(64, 0));
  // A marker where the block needs bits fails it.
  EXPECT_TRUE(ourDecode(tinyJpeg(255, {11}, {0x07, 0xFF, 0xD0, 0x7F})).empty());
  // Category 12 and above fail the block: nothing is decoded.
  for (uint8_t cat : {12, 15, 200}) {
    IOERR open = 1, end = 1;
    EXPECT_TRUE(ourDecode(tinyJpeg(1, {cat}, {0x07, 0xFF, 0x00, 0xFF, 0x00}), 0, 0, 0, &open, &end).empty())
        << int{cat};
    EXPECT_EQ(open, 0);
    EXPECT_EQ(end, IOERR_EOF);
  }
}

TEST(JpegDecode, HugeMcusDecodeBlockByBlock) {
  // Four components sampled 5 x 5: MCUs of 100 blocks, each DC 0 (00000)
  // and EOB (0), 75 bytes in all; more than one reader takes at once.
  const Bytes f = tinyJpeg(1, {0}, Bytes(75, 0), 40, 40, 4, 4, 0x55);
  EXPECT_EQ(ourDecode(f), Bytes(40 * 40 * 4, 128));
  EXPECT_EQ(ourDecode(f, 4093, 0, 0, nullptr, nullptr, true), Bytes(40 * 40 * 4, 128));
  // One byte short: the last block lacks its bits, and the only row fails.
  EXPECT_TRUE(ourDecode(tinyJpeg(1, {0}, Bytes(74, 0), 40, 40, 4, 4, 0x55)).empty());
}

TEST(JpegDecode, HeaderFaultsGiveAnEmptyStream) {
  const Bytes good = tinyJpeg(1, {0}, {0x00});
  ASSERT_EQ(ourDecode(good), Bytes(64, 128));
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
  };
  const size_t sof = 2 + 2 + 2 + 65, dht = sof + 2 + 11, sos = dht + 2 + 20 + 2 + 20;
  ASSERT_EQ(good[sof + 1], 0xC0);
  ASSERT_EQ(good[dht + 1], 0xC4);
  ASSERT_EQ(good[sos + 1], 0xDA);
  struct Fault {
    const char* name;
    Bytes file;
  } faults[] = {
      {"precision 12", patched(sof + 4, {12})},
      {"width 0", patched(sof + 7, {0, 0})},
      {"five components", patched(sof + 9, {5})},
      {"sampling 0", patched(sof + 11, {0x01})},
      {"quantisation table 4", patched(sof + 12, {4})},
      {"16-bit DQT", patched(6, {0x10})},
      {"DHT table 4", patched(dht + 4, {0x04})},
      {"DHT counts past 256", patched(dht + 13, {255, 255})},
      {"DHT over-subscribed", patched(dht + 5, {3})},
      {"DHT length short", patched(dht + 2, {0, 10})},
      {"SOS length", patched(sos + 3, {9})},
      {"SOS unknown component", patched(sos + 5, {7})},
      {"SOS table 4", patched(sos + 6, {0x40})},
      {"SOF2", patched(sof + 1, {0xC2})},
      {"APP1 length 1", patched(0, {0xFF, 0xE1, 0x00, 0x01})},
      {"4 GiB of samples", tinyJpeg(1, {0}, {0x00}, 65535, 65535, 3, 3)},
      {"scan of two of three", tinyJpeg(1, {0}, {0x00}, 8, 8, 3, 2)},
  };
  for (const Fault& f : faults) {
    IOERR open = 1, end = 1;
    EXPECT_TRUE(ourDecode(f.file, 0, 0, 0, &open, &end).empty()) << f.name;
    EXPECT_EQ(open, 0) << f.name;
    EXPECT_EQ(end, IOERR_EOF) << f.name;
  }
  // A height of 0 yields no rows; a DRI of length 4 is fine, of 5 not.
  EXPECT_TRUE(ourDecode(patched(sof + 5, {0, 0})).empty());
  Bytes dri = good;
  const uint8_t seg[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
  dri.insert(dri.begin() + 2, seg, seg + 6);
  EXPECT_EQ(ourDecode(dri), Bytes(64, 128));
  dri[5] = 5;
  EXPECT_TRUE(ourDecode(dri).empty());
  // An APP14 of length 8 is skipped without reading into the next segment.
  Bytes app = good;
  const uint8_t app14[] = {0xFF, 0xEE, 0x00, 0x08, 'A', 'd', 'o', 'b', 'e', 0};
  app.insert(app.begin() + 2, app14, app14 + 10);
  EXPECT_EQ(ourDecode(app), Bytes(64, 128));
}

TEST(JpegDecode, ShortReadsGiveTheSameSamples) {
  const Bytes file = cjpeg(testImage(160, 90, 3), 160, 90, 3, "-sample 2x2 -restart 2");
  const Bytes whole = ourDecode(file);
  ASSERT_EQ(whole.size(), 160u * 90 * 3);
  for (uint32_t cap : {1u, 7u, 291u, 16383u}) {
    MemSource mem(file);
    ShortReads src(mem.handle(), cap);
    IOERR end = 0;
    EXPECT_EQ(ourDecodeFrom(src.handle(), 0, &end), whole) << cap;
    EXPECT_EQ(end, IOERR_EOF) << cap;
  }
}

TEST(JpegDecode, SourceFailures) {
  const Bytes file = cjpeg(testImage(300, 200, 3), 300, 200, 3, "-sample 2x2");
  ASSERT_GT(file.size(), 20000u);
  {
    MemSource src(file);
    src.failOn(MemSource::read, 1, IOERR_FAIL);
    Decoder d;
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_JPEG), IOERR_FAIL);
    EXPECT_EQ(d.h(), nullptr);
  }
  {
    // A failing second buffer fill ends the stream after what was decoded.
    MemSource src(file);
    src.failOn(MemSource::read, 2, IOERR_FAIL);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_JPEG), 0);
    Bytes out;
    EXPECT_EQ(readToEnd(d.h(), 0, &out), IOERR_EOF);
    EXPECT_LT(out.size(), 300u * 200 * 3);
    const Bytes whole = ourDecode(file);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin()));
  }
}

}  // namespace
}  // namespace zqk::test

namespace zqk::test {
namespace {

// The inverse DCT as written out: rows, then columns, one scalar at a time.
void referenceIdct(const int32_t* natural, uint8_t* out) {
  const double s2 = 1.41421356, c4 = 0.70710678, c8 = 0.92387953, s8 = 0.38268343, c16 = 0.98078528,
               s16 = 0.19509032, c3 = 0.83146961, s3 = 0.55557023;
  auto pass = [&](const double* x, double* y) {
    double a0 = x[0] * s2, a4 = x[4] * s2, d1 = (x[1] - x[7]) * c4, m1 = (x[1] + x[7]) * c4;
    double r = x[2] * c8 + x[6] * s8, t = x[2] * s8 - x[6] * c8;
    double e0 = (x[3] + m1) * 0.5, e1 = (d1 - x[5]) * 0.5, e2 = (m1 - x[3]) * 0.5, e3 = (x[5] + d1) * 0.5;
    double f0 = (r + (a4 + a0) * 0.5) * 0.5, f1 = ((a4 + a0) * 0.5 - r) * 0.5;
    double f2 = (t + (a0 - a4) * 0.5) * 0.5, f3 = ((a0 - a4) * 0.5 - t) * 0.5;
    double g0 = e3 * s3 + e0 * c3, g1 = e3 * c3 - e0 * s3, g2 = e2 * c16 - e1 * s16, g3 = e2 * s16 + e1 * c16;
    y[0] = f0 + g0, y[7] = f0 - g0, y[1] = f2 + g3, y[6] = f2 - g3;
    y[2] = f3 + g2, y[5] = f3 - g2, y[3] = f1 + g1, y[4] = f1 - g1;
  };
  double m[64], x[8], y[8];
  for (int r = 0; r < 8; ++r) {
    for (int j = 0; j < 8; ++j) x[j] = natural[8 * r + j];
    pass(x, m + 8 * r);
  }
  for (int c = 0; c < 8; ++c) {
    for (int i = 0; i < 8; ++i) x[i] = m[8 * i + c];
    pass(x, y);
    for (int i = 0; i < 8; ++i) {
      const int v = static_cast<int>(y[i] + 128.5);
      out[8 * i + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

TEST(JpegDecode, InverseDctKernelsMatchTheScalarPasses) {
  std::mt19937 rnd(5);
  for (int n = 0; n < 4000; ++n) {
    // Sparse and dense blocks: DC alone, row 0 alone, column 0 alone, anything.
    int32_t natural[64] = {};
    const int shape = n % 4;
    for (int i = 0; i < 64; ++i) {
      const bool allowed = i == 0 || shape == 3 || (shape == 1 && i < 8) || (shape == 2 && i % 8 == 0);
      if (allowed && (i == 0 || rnd() % 3 == 0))
        natural[i] = static_cast<int32_t>(rnd() % (n % 7 == 0 ? 600000 : 2000)) - (n % 7 == 0 ? 300000 : 1000);
    }
    int32_t byColumn[64];
    uint32_t rows = 0, acRows = 0;
    for (int i = 0; i < 64; ++i) {
      byColumn[(i % 8) * 8 + i / 8] = natural[i];
      if (natural[i] != 0) rows |= 1u << (i / 8), acRows |= (i % 8 != 0 ? 1u : 0u) << (i / 8);
    }
    uint8_t want[64];
    referenceIdct(natural, want);
    for (bool plain : {false, true}) {
      compress::jpegUsePlainKernels(plain);
      uint8_t got[64], twice[16 * 16];
      compress::jpegInverseDct(byColumn, rows, acRows, got, 8, 1, 1);
      compress::jpegInverseDct(byColumn, rows, acRows, twice, 16, 2, 2);
      ASSERT_EQ(Bytes(got, got + 64), Bytes(want, want + 64)) << "block " << n << (plain ? " plain" : "");
      for (int i = 0; i < 256; ++i) ASSERT_EQ(twice[i], want[(i / 32) * 8 + (i % 16) / 2]) << n;
    }
  }
  compress::jpegUsePlainKernels(false);
}

TEST(JpegDecode, ColourKernelsAgree) {
  Bytes planes[2];
  for (bool plain : {false, true})
    for (bool invert : {false, true}) {
      Bytes p = testImage(256, 3, 1, 9);
      compress::jpegUsePlainKernels(plain);
      compress::jpegConvert(p.data(), p.data() + 256, p.data() + 512, 256, invert);
      if (invert) {
        planes[plain] = p;
      } else {
        // R = Y + 1.402 (Cr - 128), rounded: spot-check the formula.
        const Bytes in = testImage(256, 3, 1, 9);
        for (int x = 0; x < 256; ++x) {
          const int r = (in[x] * 65536 + 91881 * (in[512 + x] - 128) + 32768) >> 16;
          ASSERT_EQ(p[x], std::clamp(r, 0, 255));
        }
      }
    }
  compress::jpegUsePlainKernels(false);
  EXPECT_EQ(planes[0], planes[1]);
  // Interleaving: 16 pixels at a time and a tail.
  const Bytes p = testImage(101, 3, 1, 8);
  Bytes px[2];
  for (bool plain : {false, true}) {
    compress::jpegUsePlainKernels(plain);
    px[plain].assign(303, 0);
    compress::jpegInterleave3(p.data(), p.data() + 101, p.data() + 202, px[plain].data(), 101);
  }
  compress::jpegUsePlainKernels(false);
  EXPECT_EQ(px[0], px[1]);
  for (int k = 0; k < 101; ++k)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(px[0][3 * k + c], p[101 * c + k]);
}

}  // namespace
}  // namespace zqk::test
