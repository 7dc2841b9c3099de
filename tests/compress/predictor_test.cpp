// The row predictor behind decoder types 7 and 8, and LZW: PNG rows from
// PIL and ImageMagick, TIFF strips from libtiff's tiffcp (zip:2, lzw,
// lzw:2), Ghostscript's FlateEncode predictors (every PNG filter at 1 to 16
// bits, TIFF differencing below 8 bits) and LZWEncode, all decoding to
// their pixels; and hand-made rows for tags, the end of the data inside a
// row and the parameters that are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compress/flate.h"
#include "compress/lzw.h"
#include "compress/support.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

struct Rows {
  IOERR open = 0;
  Bytes out;
  IOERR end = 0;
};

// Decodes a stream of rows (zlib for type 7, LZW for type 8) through the
// predictor, fast and careful, in large pieces and a byte at a time; all
// must agree.
Rows predicted(const Bytes& stream, uint32_t p4, uint32_t columns, uint32_t colours, uint32_t bits,
               uint32_t type = IOCOMPRESS_FLATE) {
  Rows first;
  bool have = false;
  for (bool careful : {false, true}) {
    for (uint32_t piece : {65536u, 1u}) {
      MemSource src(stream);
      Decoder d;
      Rows r;
      r.open = d.open(src.handle(), type, p4, columns, colours | bits << 8);
      if (r.open == 0) {
        if (type == IOCOMPRESS_LZW) {
          compress::lzwSetCareful(d.s(), careful);
        } else {
          compress::flateSetCareful(d.s(), careful);
        }
        r.end = readToEnd(d.h(), piece, &r.out);
      }
      if (!have) {
        first = r;
        have = true;
      }
      EXPECT_EQ(r.open, first.open);
      EXPECT_EQ(r.end, first.end);
      EXPECT_TRUE(r.out == first.out) << (careful ? "careful" : "fast") << " piece " << piece;
    }
  }
  return first;
}

// ---- peers ----

struct PeerCase {
  std::string name, stream, pixels;
  uint32_t type, predictor, columns, param6;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

std::vector<PeerCase> peerCases() {
  const std::string dir = generatedDir("make_predicted.py", "compress-predicted-2");
  std::istringstream in(readFile(dir + "/MANIFEST"));
  std::vector<PeerCase> cases;
  PeerCase c;
  while (in >> c.name >> c.type >> c.predictor >> c.columns >> c.param6 >> c.stream >> c.pixels) {
    c.stream = dir + "/" + c.stream;
    c.pixels = dir + "/" + c.pixels;
    cases.push_back(c);
  }
  return cases;
}

class PredictorPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PredictorPeer, DecodesToThePeersPixels) {
  const PeerCase& c = GetParam();
  const std::string s = readFile(c.stream), p = readFile(c.pixels);
  const Bytes px(p.begin(), p.end());
  Rows r = predicted(Bytes(s.begin(), s.end()), c.predictor, c.columns, c.param6 & 0xFF, c.param6 >> 8, c.type);
  ASSERT_EQ(r.open, 0);
  EXPECT_EQ(r.end, IOERR_EOF);
  ASSERT_EQ(r.out.size(), px.size());
  auto diff = std::mismatch(r.out.begin(), r.out.end(), px.begin());
  EXPECT_TRUE(diff.first == r.out.end()) << "first difference at byte " << (diff.first - r.out.begin()) << " of "
                                         << px.size();
}

INSTANTIATE_TEST_SUITE_P(Encoders, PredictorPeer, ::testing::ValuesIn(peerCases()),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// ---- hand-made rows ----

Bytes rowsOf(std::initializer_list<std::initializer_list<uint8_t>> rows) {
  Bytes out;
  for (auto row : rows) out.insert(out.end(), row.begin(), row.end());
  return zlibDeflate(out, 6);
}

TEST(Predictor, TagsChooseEachRowsFilter) {
  // Predictor 12, 3 columns, 1 colour, 8 bits: a tag byte and 3 data bytes a
  // row; tag 2 (Up) adds the row above (zeros above the first), tag 7 is no
  // filter and passes the row as it is.
  Rows r = predicted(rowsOf({{2, 1, 2, 3}, {2, 1, 1, 1}, {7, 9, 8, 7}, {1, 5, 1, 1}}), 12, 3, 1, 8);
  EXPECT_EQ(r.out, (Bytes{1, 2, 3, 2, 3, 4, 9, 8, 7, 5, 6, 7}));
  EXPECT_EQ(r.end, IOERR_EOF);
  // Predictor 10: no tag bytes; rows pass unchanged.
  r = predicted(rowsOf({{2, 1, 2}, {3, 4, 5}}), 10, 3, 1, 8);
  EXPECT_EQ(r.out, (Bytes{2, 1, 2, 3, 4, 5}));
}

TEST(Predictor, TiffDifferencing) {
  // 8 bits, 1 colour: running sums along the row.
  Rows r = predicted(rowsOf({{1, 1, 1, 250}, {5, 0, 0, 1}}), 2, 4, 1, 8);
  EXPECT_EQ(r.out, (Bytes{1, 2, 3, 253, 5, 5, 5, 6}));
  // 8 bits, 2 colours: each colour sums on its own.
  r = predicted(rowsOf({{1, 10, 1, 10, 1, 10}}), 2, 3, 2, 8);
  EXPECT_EQ(r.out, (Bytes{1, 10, 2, 20, 3, 30}));
  // 16 bits pass unchanged.
  r = predicted(rowsOf({{0, 1, 0, 1}}), 2, 2, 1, 16);
  EXPECT_EQ(r.out, (Bytes{0, 1, 0, 1}));
  // 3 colours of 1 bit, 5 columns: 15 sample bits, then one pad bit.
  // Raw samples (colour order r g b): 101 001 010 100 111 0 -> sums per
  // colour: 101 100 110 010 101 0.
  r = predicted(rowsOf({{0b10100101, 0b01001110}}), 2, 5, 3, 1);
  EXPECT_EQ(r.out, (Bytes{0b10110011, 0b00101010}));
}

TEST(Predictor, IncompleteLastRowIsDropped) {
  // 2.5 rows of 4 data bytes with tags.
  Rows r = predicted(rowsOf({{1, 1, 1, 1, 1}, {2, 1, 1, 1, 1}, {0, 9, 9}}), 11, 4, 1, 8);
  EXPECT_EQ(r.out, (Bytes{1, 2, 3, 4, 2, 3, 4, 5}));
  EXPECT_EQ(r.end, IOERR_EOF);
}

TEST(Predictor, ParametersAreChecked) {
  const Bytes stream = rowsOf({{0, 1, 2, 3}});
  struct Row {
    uint32_t p4, columns, p6;
    IOERR open;
  } rows[] = {
      {12, 3, 0x0801, 0},
      {12, 0, 0x0801, IOERR_FAIL},           // no columns
      {12, 3, 0x0800, IOERR_FAIL},           // no colours
      {12, 3, 0x0301, IOERR_FAIL},           // 3 bits
      {12, 3, 0x2001, IOERR_FAIL},           // 32 bits
      {12, 3, 0x0001, IOERR_FAIL},           // 0 bits
      {12, 0x80000000u, 0x10FF, IOERR_FAIL},  // a row of 2^31 x 255 x 2 bytes
      {12, 0x800000u, 0x0802, IOERR_FAIL},   // 16 MiB of row data and 2 bytes per pixel
      {12, 0x7FFFFEu, 0x0802, 0},            // just under 16 MiB in all
      {1, 0, 0, 0},                          // predictor off: nothing looked at
      {0, 0, 0x0300, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.p4 << " " << row.columns << " " << std::hex << row.p6);
    MemSource src(stream);
    Decoder d;
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_FLATE, row.p4, row.columns, row.p6), row.open);
  }
}

// Predictor 10 with its bytes per pixel: consecutive Reads never skip
// decoded bytes.
TEST(Predictor, ReadsNeverSkipBytes) {
  Bytes plain(600);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  MemSource src(zlibDeflate(plain, 6));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FLATE, 10, 50, 0x0803), 0);
  Bytes out;
  uint8_t buf[7];
  uint32_t got = 0;
  while (d.h()->Read(d.h(), buf, sizeof buf, &got) == 0) out.insert(out.end(), buf, buf + got);
  EXPECT_EQ(out, plain);
  uint32_t at = 0;
  ASSERT_EQ(d.h()->Tell(d.h(), &at), 0);
  EXPECT_EQ(at, plain.size());
}

}  // namespace
}  // namespace zqk::test
