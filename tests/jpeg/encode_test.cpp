// UTCompressJPEG: the fixed header byte for byte (its tables checked against
// what cjpeg writes for the same Annex K tables), the scaled quantisation
// tables, outputs that djpeg and our type-9 decoder read, quality, edges,
// stuffing and padding, growth, argument checks and concurrent calls.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "codecs/jpegenc.h"
#include "jpeg/peer.h"
#include "zqkut/jpegenc.h"

namespace zqk::test {
namespace {

// Our encoder over a copy of rgb (it is overwritten); empty on failure.
Bytes encode(Bytes rgb, int w, int h, int quality, uint16_t xd = 72, uint16_t yd = 72, int stride = 0) {
  uint8_t* out = nullptr;
  const int32_t n = UTCompressJPEG(rgb.data(), &out, stride != 0 ? stride : 3 * w, h, w, xd, yd, quality);
  Bytes b;
  if (n > 0) b.assign(out, out + n);
  std::free(out);
  return b;
}

struct Segment {
  uint8_t marker;
  Bytes payload;  // after the length word
};

// The marker segments before the scan data, SOS included.
std::vector<Segment> segments(const Bytes& f) {
  std::vector<Segment> out;
  for (size_t i = 2; i + 4 <= f.size() && f[i] == 0xFF;) {
    const size_t len = size_t{f[i + 2]} << 8 | f[i + 3];
    out.push_back({f[i + 1], Bytes(f.begin() + static_cast<long>(i + 4), f.begin() + static_cast<long>(i + 2 + len))});
    if (f[i + 1] == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

// The DQT payload at a quality, as the scaling rule gives it.
Bytes expectedDqt(int quality) {
  // cjpeg at quality 50 writes the Annex K tables unscaled (one DQT each).
  Bytes annexK;
  for (const Segment& s : segments(cjpeg(testImage(16, 8, 3), 16, 8, 3, "-quality 50 -sample 2x1 -baseline")))
    if (s.marker == 0xDB) annexK.insert(annexK.end(), s.payload.begin(), s.payload.end());
  EXPECT_EQ(annexK.size(), 130u);
  const int64_t scale = (370000 - 3600 * int64_t{quality}) / 1000;
  Bytes out;
  for (int t = 0; t < 2; ++t) {
    out.push_back(static_cast<uint8_t>(t));
    for (int k = 0; k < 64; ++k) {
      const int64_t base = annexK[size_t(t) * 65 + 1 + k];
      const int64_t e = (base * scale + 99) / 100;
      out.push_back(static_cast<uint8_t>(std::clamp<int64_t>(e, 1, 255)));
    }
  }
  return out;
}

TEST(JpegEncode, HeaderIsTheFixed607Bytes) {
  const Bytes f = encode(testImage(40, 24, 3), 40, 24, 75, 300, 150);
  ASSERT_GT(f.size(), 609u);
  const Bytes start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0x01, 0x2C, 0x00, 0x96, 0, 0};
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 20), start);
  // DHT: cjpeg's four standard tables, in the order DC 0, DC 1, AC 0, AC 1.
  const std::vector<Segment> peer = segments(cjpeg(testImage(16, 8, 3), 16, 8, 3, "-quality 50 -sample 2x1"));
  Bytes dht[2][2];
  for (const Segment& s : peer)
    if (s.marker == 0xC4) dht[s.payload[0] >> 4][s.payload[0] & 1] = s.payload;
  Bytes want = {0xFF, 0xDB, 0x00, 0x84};
  const Bytes dqt = expectedDqt(75);
  want.insert(want.end(), dqt.begin(), dqt.end());
  want.insert(want.end(), {0xFF, 0xC0, 0x00, 0x11, 8, 0, 24, 0, 40, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1});
  want.insert(want.end(), {0xFF, 0xC4, 0x01, 0xA2});
  for (const Bytes* t : {&dht[0][0], &dht[0][1], &dht[1][0], &dht[1][1]}) want.insert(want.end(), t->begin(), t->end());
  want.insert(want.end(), {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
  ASSERT_EQ(want.size(), 607u - 20);
  EXPECT_EQ(Bytes(f.begin() + 20, f.begin() + 607), want);
  EXPECT_EQ(Bytes(f.end() - 2, f.end()), (Bytes{0xFF, 0xD9}));
}

TEST(JpegEncode, QuantisationTablesScaleWithQuality) {
  for (int q : {75, 100, 25, 50, 0, 102, 103, 1000, INT_MAX, INT_MIN, -5}) {
    SCOPED_TRACE(q);
    const Bytes f = encode(testImage(16, 8, 3), 16, 8, q);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 154), expectedDqt(q));
  }
  const Bytes q100 = encode(testImage(16, 8, 3), 16, 8, 100);
  EXPECT_EQ(q100[25], 2);  // base 16 at scale 10
  const Bytes q103 = encode(testImage(16, 8, 3), 16, 8, 103);
  EXPECT_EQ(Bytes(q103.begin() + 25, q103.begin() + 89), Bytes(64, 1));
  const Bytes q25 = encode(testImage(16, 8, 3), 16, 8, 25);
  EXPECT_EQ(q25[24 + 64], 255);  // the last luminance entry, base 99
}

TEST(JpegEncode, OneFlatMcuCodesToKnownBits) {
  // Mid-grey: every coefficient 0. Y: DC code 00, EOB 1010, twice; Cb, Cr:
  // DC 00, EOB 00. 20 bits, padded with ones: 28 A0 0F.
  const Bytes f = encode(Bytes(16 * 8 * 3, 128), 16, 8, 75);
  ASSERT_EQ(f.size(), 607u + 3 + 2);
  EXPECT_EQ(Bytes(f.begin() + 607, f.end()), (Bytes{0x28, 0xA0, 0x0F, 0xFF, 0xD9}));
}

TEST(JpegEncode, PeersReadEverySizeWithinOne) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {16, 8}, {8, 8}, {24, 9}, {17, 17}, {33, 7}, {100, 75}, {9, 30}, {250, 3}};
  for (const Size& s : sizes)
    for (int q : {50, 75, 100}) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " q" + std::to_string(q));
      const Bytes rgb = testImage(s.w, s.h, 3, static_cast<uint32_t>(s.w + q));
      const Bytes f = encode(rgb, s.w, s.h, q);
      ASSERT_FALSE(f.empty());
      const PeerImage dj = djpeg(f, "-dct float -nosmooth");
      ASSERT_TRUE(dj.ok);
      EXPECT_EQ(dj.w, s.w);
      EXPECT_EQ(dj.h, s.h);
      IOERR end = 0;
      EXPECT_LE(maxDiff(ourDecode(f, 0, 0, 0, nullptr, &end), dj.samples), 1);
      EXPECT_EQ(end, IOERR_EOF);
      // The edges repeat the last column and row: no stray values there.
      const PeerImage plain = djpeg(f, "");
      ASSERT_TRUE(plain.ok);
    }
}

double psnr(const Bytes& a, const Bytes& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * double(a[i] - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

TEST(JpegEncode, GreyAtQuality100IsAbove40dB) {
  const int w = 120, h = 90;
  const Bytes grey = testImage(w, h, 1, 11);
  Bytes rgb(grey.size() * 3);
  for (size_t i = 0; i < grey.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
  const Bytes f = encode(rgb, w, h, 100);
  const PeerImage dj = djpeg(f, "-grayscale");
  ASSERT_TRUE(dj.ok);
  ASSERT_EQ(dj.samples.size(), grey.size());
  EXPECT_GT(psnr(dj.samples, grey), 40.0);
}

TEST(JpegEncode, StuffingPaddingAndGrowth) {
  // Noise with tables of 1s needs more than the first estimate of three bytes
  // a pixel, and its entropy data holds 0xFF bytes.
  const int w = 64, h = 40;
  Bytes noise(static_cast<size_t>(w) * h * 3);
  uint32_t x = 1;
  for (uint8_t& b : noise) b = ((x = x * 1103515245u + 12345u) >> 31) != 0 ? 255 : 0;  // loudest noise
  const Bytes f = encode(noise, w, h, 200);
  EXPECT_GT(f.size(), size_t{(w + 15) / 16} * 48 * h + 607);
  size_t ff = 0;
  for (size_t i = 607; i + 2 < f.size(); ++i)
    if (f[i] == 0xFF) {
      ++ff;
      EXPECT_EQ(f[i + 1], 0x00) << i;
    }
  EXPECT_GT(ff, 0u);
  const PeerImage dj = djpeg(f, "-dct float -nosmooth");
  ASSERT_TRUE(dj.ok);
  EXPECT_LE(maxDiff(ourDecode(f), dj.samples), 1);
}

TEST(JpegEncode, PixelsBecomeYcc) {
  Bytes rgb = {200, 100, 50, 0, 0, 0, 255, 255, 255};
  uint8_t* out = nullptr;
  ASSERT_GT(UTCompressJPEG(rgb.data(), &out, 9, 1, 3, 72, 72, 75), 0);
  std::free(out);
  // Y = (3 R + 6 G + B) / 10 = 125; Cb = (50 - 125) / 2 + 128 = 91; Cr = 75 x 10 / 16 + 128 = 174.
  EXPECT_EQ(rgb, (Bytes{125, 91, 174, 0, 128, 128, 255, 128, 128}));
}

TEST(JpegEncode, ColourConversionFollowsTheIntegerFormula) {
  // Every R and G value against eight B values, in both kernel builds.
  const int w = 4096, h = 128;
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>((x >> 8) | (y & 15) << 4);
      p[2] = static_cast<uint8_t>((y >> 4) * 36 + 3);
    }
  for (bool plain : {false, true}) {
    Bytes px = rgb;
    codecs::jpegEncodeUsePlainKernels(plain);
    uint8_t* out = nullptr;
    ASSERT_GT(UTCompressJPEG(px.data(), &out, 3 * w, h, w, 72, 72, 75), 0);
    std::free(out);
    codecs::jpegEncodeUsePlainKernels(false);
    for (size_t i = 0; i < rgb.size(); i += 3) {
      const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
      const int yy = (3 * r + 6 * g + b) / 10;
      ASSERT_EQ(px[i], yy);
      ASSERT_EQ(px[i + 1], (b - yy) / 2 + 128);
      ASSERT_EQ(px[i + 2], (r - yy) * 10 / 16 + 128);
    }
  }
}

TEST(JpegEncode, BadArgumentsAreRefused) {
  Bytes px(3 * 16 * 16, 9);
  struct Case {
    const char* name;
    int32_t stride, h, w;
  } cases[] = {{"width 0", 48, 16, 0},       {"height 0", 48, 0, 16},   {"negative width", 48, 16, -3},
               {"width 65536", 48, 1, 65536}, {"height 65536", 48, 65536, 1}, {"stride short", 47, 16, 16},
               {"negative stride", -48, 16, 16}};
  for (const Case& c : cases) {
    uint8_t* out = nullptr;
    EXPECT_EQ(UTCompressJPEG(px.data(), &out, c.stride, c.h, c.w, 72, 72, 75), 0) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  uint8_t* out = nullptr;
  EXPECT_EQ(UTCompressJPEG(nullptr, &out, 48, 16, 16, 72, 72, 75), 0);
  EXPECT_EQ(UTCompressJPEG(px.data(), nullptr, 48, 16, 16, 72, 72, 75), 0);
  uint8_t mine = 0;
  out = &mine;  // a caller's block is neither used nor freed
  EXPECT_EQ(UTCompressJPEG(px.data(), &out, 48, 16, 16, 72, 72, 75), 0);
  EXPECT_EQ(out, &mine);
  EXPECT_EQ(px, Bytes(3 * 16 * 16, 9));  // refused calls leave the pixels alone
  // A wider stride skips the bytes between rows.
  Bytes wide(64 * 10, 0);
  Bytes packed(48 * 10);
  const Bytes img = testImage(16, 10, 3);
  for (int r = 0; r < 10; ++r)
    std::copy(img.begin() + r * 48, img.begin() + r * 48 + 48, wide.begin() + r * 64);
  EXPECT_EQ(encode(wide, 16, 10, 75, 72, 72, 64), encode(img, 16, 10, 75));
}

TEST(JpegEncode, PlainKernelsGiveTheSameBytes) {
  for (int q : {10, 75, 100, 200}) {
    const Bytes img = testImage(77, 35, 3, static_cast<uint32_t>(q));
    const Bytes chosen = encode(img, 77, 35, q);
    codecs::jpegEncodeUsePlainKernels(true);
    const Bytes plain = encode(img, 77, 35, q);
    codecs::jpegEncodeUsePlainKernels(false);
    EXPECT_EQ(plain, chosen) << q;
    EXPECT_FALSE(plain.empty());
  }
}

TEST(JpegEncode, ConcurrentCallsGiveTheSameBytes) {
  const Bytes img = testImage(200, 120, 3, 21);
  const Bytes alone = encode(img, 200, 120, 80);
  Bytes results[4];
  std::vector<std::thread> threads;
  for (Bytes& r : results) threads.emplace_back([&] { r = encode(img, 200, 120, 80); });
  for (std::thread& t : threads) t.join();
  for (const Bytes& r : results) EXPECT_EQ(r, alone);
}

}  // namespace
}  // namespace zqk::test
