// The Group 4 encoder: the byte vectors of T.6 coding by hand, and random
// and text-like bitmaps of 1 to 20,000 columns decoded back by libtiff and
// by our decoder type 11, and compared with tiffcp -c g4's strips.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <random>
#include <string>

#include "compress/support.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

struct Bitmap {
  std::string name;
  uint32_t width;
  uint32_t rows;
  Bytes bits;  // 1 = white, pad bits 1
  uint32_t rowBytes() const { return (width + 7) / 8; }
};

Bytes encode(const Bitmap& b, uint32_t* capacity = nullptr) {
  uint8_t* out = nullptr;
  uint32_t cap = 0;
  const uint32_t n = UTCompressGroup4(b.bits.data(), &out, &cap, b.width, static_cast<int32_t>(b.rows));
  EXPECT_NE(n, 0xFFFFFFFFu) << b.name;
  EXPECT_LE(n, cap) << b.name;
  Bytes r = n == 0xFFFFFFFFu ? Bytes() : Bytes(out, out + n);
  std::free(out);
  if (capacity != nullptr) *capacity = cap;
  return r;
}

std::string bitString(const Bytes& b, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (b[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

Bitmap bitmap(std::string name, uint32_t width, uint32_t rows, uint8_t fill) {
  Bitmap b{std::move(name), width, rows, Bytes(size_t{(width + 7) / 8} * rows, fill)};
  return b;
}

void setPixel(Bitmap& b, uint32_t x, uint32_t y, bool black) {
  uint8_t& byte = b.bits[y * size_t{b.rowBytes()} + x / 8];
  const auto m = static_cast<uint8_t>(0x80u >> (x % 8));
  byte = black ? static_cast<uint8_t>(byte & ~m) : static_cast<uint8_t>(byte | m);
}

TEST(Group4, ByteVectors) {
  // One white row of 8: V0, then the EOFB.
  EXPECT_EQ(encode(bitmap("white8", 8, 1, 0xFF)), (Bytes{0x80, 0x08, 0x00, 0x80}));
  // 2600 black pixels: horizontal, white 0, black make-up 2560, black 40.
  const Bytes black = encode(bitmap("black2600", 2600, 1, 0x00));
  EXPECT_EQ(bitString(black, 3 + 8 + 12 + 12), "001" "00110101" "000000011111" "000001101100");
  // A white run of 128 in horizontal mode: make-up 128, terminating 0.
  Bitmap w = bitmap("white128", 200, 1, 0xFF);
  for (uint32_t x = 128; x < 200; ++x) setPixel(w, x, 0, true);
  const Bytes white = encode(w);
  EXPECT_EQ(bitString(white, 3 + 5 + 8), "001" "10010" "00110101");
}

TEST(Group4, Refusals) {
  const Bytes row(4, 0xFF);
  uint8_t* out = nullptr;
  uint32_t cap = 0;
  EXPECT_EQ(UTCompressGroup4(row.data(), &out, &cap, 0, 1), 0xFFFFFFFFu);
  // No rows: refused like no columns (the EOFB alone is no image).
  EXPECT_EQ(UTCompressGroup4(row.data(), &out, &cap, 8, 0), 0xFFFFFFFFu);
  EXPECT_EQ(UTCompressGroup4(row.data(), &out, &cap, 8, -3), 0xFFFFFFFFu);
  EXPECT_EQ(UTCompressGroup4(nullptr, &out, &cap, 8, 1), 0xFFFFFFFFu);
  EXPECT_EQ(out, nullptr);
}

// Random bitmaps, and text-like ones (glyph-sized blocks with strokes).
std::vector<Bitmap> bitmaps() {
  std::vector<Bitmap> all;
  for (uint32_t w : {1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 100u, 1728u, 2560u, 2561u, 2600u, 4099u, 10000u, 20000u}) {
    const uint32_t rows = w >= 10000 ? 8 : 24;
    std::mt19937 rnd(w);
    for (int density : {50, 5}) {
      Bitmap b = bitmap("random" + std::to_string(density) + "_" + std::to_string(w), w, rows, 0xFF);
      for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < w; ++x)
          if (static_cast<int>(rnd() % 100) < density) setPixel(b, x, y, true);
      all.push_back(std::move(b));
    }
    Bitmap t = bitmap("text_" + std::to_string(w), w, rows, 0xFF);
    for (uint32_t gx = 2; gx + 9 < w; gx += 11 + rnd() % 5)
      for (uint32_t y = 3; y < rows - 3; ++y)
        for (uint32_t x = gx; x < gx + 9; ++x)
          if ((y == 3 || x == gx || (x + y + gx) % 7 == 0) && rnd() % 4 != 0) setPixel(t, x, y, true);
    // A few long black bars across make-up boundaries.
    for (uint32_t x = 0; x < w && x < 2700; ++x) setPixel(t, x, rows - 2, true);
    all.push_back(std::move(t));
  }
  return all;
}

// Writes the bitmaps as the pages of one TIFF: uncompressed (1 = black, as
// min-is-white stores it) or as our T.6 strips.
void writeTiff(const std::string& path, const std::vector<Bitmap>& maps, const std::vector<Bytes>* strips) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (size_t i = 0; i < maps.size(); ++i) {
    const Bitmap& b = maps[i];
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, b.rows);
    if (strips != nullptr) {
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      ASSERT_GE(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>((*strips)[i].data()),
                                  static_cast<tmsize_t>((*strips)[i].size())),
                0);
    } else {
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      Bytes inverted = b.bits;
      for (uint8_t& x : inverted) x = static_cast<uint8_t>(~x);
      ASSERT_GE(TIFFWriteEncodedStrip(t, 0, inverted.data(), static_cast<tmsize_t>(inverted.size())), 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// Each page's raw strip, or (decoded) libtiff's rows with pad bits set, 1 = white.
std::vector<Bytes> readTiff(const std::string& path, const std::vector<Bitmap>& maps, bool decoded) {
  std::vector<Bytes> pages;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(t, nullptr);
  if (t == nullptr) return pages;
  for (size_t i = 0; i < maps.size(); ++i) {
    EXPECT_TRUE(TIFFSetDirectory(t, static_cast<tdir_t>(i)));
    Bytes page;
    if (decoded) {
      page.resize(maps[i].bits.size());
      EXPECT_EQ(TIFFReadEncodedStrip(t, 0, page.data(), static_cast<tmsize_t>(page.size())),
                static_cast<tmsize_t>(page.size()))
          << maps[i].name;
      const uint32_t pad = maps[i].rowBytes() * 8 - maps[i].width;
      for (size_t k = 0; k < page.size(); ++k) {
        page[k] = static_cast<uint8_t>(~page[k]);
        if ((k + 1) % maps[i].rowBytes() == 0) page[k] |= static_cast<uint8_t>((1u << pad) - 1);
      }
    } else {
      toff_t* sizes = nullptr;
      TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes);
      page.resize(sizes[0]);
      TIFFReadRawStrip(t, 0, page.data(), static_cast<tmsize_t>(page.size()));
    }
    pages.push_back(std::move(page));
  }
  TIFFClose(t);
  return pages;
}

TEST(Group4, DecodesBackAndMatchesTiffcp) {
  const std::vector<Bitmap> maps = bitmaps();
  std::vector<Bytes> ours;
  for (const Bitmap& b : maps) ours.push_back(encode(b));
  const std::string dir = makeTempDir("g4");

  // Our decoder type 11 (1 = white out, pad bits white).
  for (size_t i = 0; i < maps.size(); ++i) {
    MemSource src(ours[i]);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, 0xFFFF, 0, maps[i].width | maps[i].rows << 16), 0);
    Bytes back;
    EXPECT_EQ(readToEnd(d.h(), 0, &back), IOERR_EOF);
    EXPECT_EQ(back, maps[i].bits) << maps[i].name;
  }

  // libtiff, our strips wrapped as G4 TIFF pages.
  writeTiff(dir + "/ours.tif", maps, &ours);
  const std::vector<Bytes> viaLibtiff = readTiff(dir + "/ours.tif", maps, true);
  for (size_t i = 0; i < maps.size() && i < viaLibtiff.size(); ++i)
    EXPECT_EQ(viaLibtiff[i], maps[i].bits) << maps[i].name;

  // tiffcp -c g4 codes the same bitmaps the same way.
  writeTiff(dir + "/plain.tif", maps, nullptr);
  ASSERT_EQ(runCommand("tiffcp -c g4 -r 65535 '" + dir + "/plain.tif' '" + dir + "/tiffcp.tif' 2>&1"), 0);
  const std::vector<Bytes> theirs = readTiff(dir + "/tiffcp.tif", maps, false);
  for (size_t i = 0; i < maps.size() && i < theirs.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << maps[i].name;
}

// A caller's buffer too small from the start grows by one row width at a
// time; *capacity tells its final size.
TEST(Group4, CallersBufferGrows) {
  const Bitmap b = bitmaps()[3 * 9 + 0];  // random 50% of 1728 columns
  ASSERT_EQ(b.width, 1728u);
  uint8_t* out = static_cast<uint8_t*>(std::malloc(4));
  uint32_t cap = 4;
  const uint32_t n = UTCompressGroup4(b.bits.data(), &out, &cap, b.width, static_cast<int32_t>(b.rows));
  ASSERT_NE(n, 0xFFFFFFFFu);
  EXPECT_GE(cap, n);
  EXPECT_EQ((cap - 4) % b.width, 0u);
  EXPECT_LT(cap - n, b.width + 4);
  EXPECT_EQ(Bytes(out, out + n), encode(b));
  for (uint32_t i = n; i < cap; ++i) EXPECT_EQ(out[i], 0) << i;  // the rest stays zeroed
  std::free(out);
}

}  // namespace
}  // namespace zqk::test
