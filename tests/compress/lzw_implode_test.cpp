// LZW (type 8) and implode (type 10). LZW: hand-made code sequences for
// clear and end codes, the width growing one code early, the KwKwK case,
// codes above the next free one and a full table (libtiff's and
// Ghostscript's streams are in predictor_test.cpp). Implode: data imploded
// by libstorm9 and checked against libdynamite0 (make_imploded.py), and
// hand-made streams for the header, matches and the end code. Every case
// decodes the same by the fast and the careful path, whole and a byte at a
// time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compress/implode.h"
#include "compress/lzw.h"
#include "compress/support.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

struct Outcome {
  IOERR open = 0;
  Bytes out;
  IOERR end = 0;
  bool operator==(const Outcome& o) const { return open == o.open && out == o.out && end == o.end; }
};

Outcome decodeOnce(const Bytes& stream, uint32_t type, bool careful, uint32_t piece) {
  MemSource src(stream);
  Decoder d;
  Outcome o;
  o.open = d.open(src.handle(), type);
  if (o.open != 0) return o;
  if (type == IOCOMPRESS_LZW) {
    compress::lzwSetCareful(d.s(), careful);
  } else {
    compress::implodeSetCareful(d.s(), careful);
  }
  o.end = readToEnd(d.h(), piece, &o.out);
  return o;
}

Outcome decode(const Bytes& stream, uint32_t type, bool thorough = true) {
  Outcome o = decodeOnce(stream, type, false, 65536);
  if (!thorough) return o;
  EXPECT_TRUE(o == decodeOnce(stream, type, true, 65536)) << "the careful path differs";
  EXPECT_TRUE(o == decodeOnce(stream, type, false, 1)) << "byte reads differ";
  EXPECT_TRUE(o == decodeOnce(stream, type, false, 0)) << "random pieces differ";
  return o;
}

// ---- LZW ----

// Writes LZW codes most significant bit first, tracking the next free code
// as the decoder does so that each code gets the width it is read with.
class LzwWriter {
 public:
  LzwWriter& code(uint32_t c) {
    if (next_ >= (1u << width_) - 1 && width_ < 12) ++width_;
    for (unsigned i = width_; i-- > 0;) bit((c >> i) & 1);
    if (c == 256) {
      next_ = 258;
      width_ = 9;
      first_ = true;
    } else if (first_) {
      first_ = false;
    } else if (next_ < 4096) {
      ++next_;
    }
    return *this;
  }
  uint32_t next() const { return next_; }
  Bytes finish() {
    while (n_ != 0) bit(0);
    return out_;
  }

 private:
  void bit(uint32_t b) {
    acc_ = acc_ << 1 | b;
    if (++n_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      n_ = 0;
    }
  }
  Bytes out_;
  uint32_t acc_ = 0;
  unsigned n_ = 0;
  unsigned width_ = 9;
  uint32_t next_ = 258;
  bool first_ = true;
};

TEST(Lzw, ClearEndAndTheKwKwKCase) {
  struct Row {
    const char* what;
    std::vector<uint32_t> codes;
    Bytes out;
    IOERR end;
  } rows[] = {
      {"entry 258 is 65 66", {256, 65, 66, 258, 257}, {65, 66, 65, 66}, IOERR_EOF},
      {"no clear first", {65, 66, 258, 257}, {65, 66, 65, 66}, IOERR_EOF},
      {"KwKwK: the code being made", {65, 258, 259, 257}, {65, 65, 65, 65, 65, 65}, IOERR_EOF},
      {"two clears, then data", {256, 256, 67, 257}, {67}, IOERR_EOF},
      {"clear, then the end", {65, 256, 257}, {65}, IOERR_EOF},
      {"a code above the next free one", {65, 66, 260, 257}, {65, 66}, IOERR_FAIL},
      {"a first code above 255", {256, 258, 257}, {}, IOERR_FAIL},
      {"no end code", {65, 66}, {65, 66}, IOERR_EOF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LzwWriter w;
    for (uint32_t c : row.codes) w.code(c);
    Outcome o = decode(w.finish(), IOCOMPRESS_LZW);
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.end, row.end);
  }
}

// Literal codes only: every code adds an entry, so the width grows after
// entries 510, 1022 and 2046, and after entry 4095 a further literal is
// corrupt while a clear starts over.
TEST(Lzw, WidthGrowsAndTheTableFills) {
  for (bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "clear at the full table" : "a literal at the full table");
    LzwWriter w;
    Bytes expect;
    for (uint32_t i = 0; w.next() < 4096 || i == 0; ++i) {
      w.code(i % 251);
      expect.push_back(static_cast<uint8_t>(i % 251));
    }
    if (clear) {
      w.code(256).code(7).code(8).code(258).code(257);
      expect.insert(expect.end(), {7, 8, 7, 8});
    } else {
      w.code(9).code(257);
    }
    Outcome o = decode(w.finish(), IOCOMPRESS_LZW);
    EXPECT_EQ(o.out, expect);
    EXPECT_EQ(o.end, clear ? IOERR_EOF : IOERR_FAIL);
  }
}

// ---- implode ----

// Writes an implode stream: header, then least-significant-bit-first flag
// bits, literals and codes whose bits go out inverted, most significant first.
class ImplodeWriter {
 public:
  explicit ImplodeWriter(uint8_t dictBits, uint8_t mode = 0) : dictBits_(dictBits) {
    w_.byte(mode);
    w_.byte(dictBits);
  }
  ImplodeWriter& literal(uint8_t b) {
    w_.bits(0, 1);
    w_.bits(b, 8);
    return *this;
  }
  // A match: length symbol and its extra bits, distance symbol and low bits.
  ImplodeWriter& match(uint32_t lengthSym, uint32_t extra, uint32_t distSym, uint32_t low) {
    static const std::vector<uint8_t> kLengthLens = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
    static const uint8_t kExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    static const std::vector<uint8_t> kDistLens = [] {
      std::vector<uint8_t> l(64);
      for (unsigned i = 0; i < 64; ++i) l[i] = i < 1 ? 2 : i < 3 ? 4 : i < 7 ? 5 : i < 22 ? 6 : i < 48 ? 7 : 8;
      return l;
    }();
    w_.bits(1, 1);
    inverted(canonicalCodes(kLengthLens)[lengthSym], kLengthLens[lengthSym]);
    w_.bits(extra, kExtra[lengthSym]);
    if (lengthSym == 15 && extra == 255) return *this;  // the end code
    inverted(canonicalCodes(kDistLens)[distSym], kDistLens[distSym]);
    w_.bits(low, lengthSym == 1 ? 2 : dictBits_);
    return *this;
  }
  ImplodeWriter& end() { return match(15, 255, 0, 0); }
  Bytes finish() { return w_.finish(); }

 private:
  void inverted(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) w_.bits(((code >> i) & 1) ^ 1, 1);
  }
  BitWriter w_;
  uint8_t dictBits_;
};

TEST(Implode, HandMadeStreams) {
  struct Row {
    const char* what;
    Bytes stream;
    Bytes out;
    IOERR end;
  } rows[] = {
      // Length symbol 0 is length 3, distance symbol 0 with low bits 0 is 1.
      {"literal and a match of 3 at distance 1", ImplodeWriter(4).literal(0x41).match(0, 0, 0, 0).end().finish(),
       Bytes(4, 0x41), IOERR_EOF},
      // Length symbol 1 is length 2: 2 low distance bits (3: distance 4).
      {"a length-2 match uses 2 low bits",
       ImplodeWriter(6).literal(1).literal(2).literal(3).literal(4).match(1, 0, 0, 3).end().finish(),
       {1, 2, 3, 4, 1, 2}, IOERR_EOF},
      // Length 3 with 6 dictionary bits: symbol 1, low 33 is distance 98.
      {"a length-3 match uses the dictionary bits", [] {
         ImplodeWriter w(6);
         for (int i = 0; i < 100; ++i) w.literal(static_cast<uint8_t>(i));
         return w.match(0, 0, 1, 33).end().finish();
       }(),
       [] {
         Bytes b;
         for (int i = 0; i < 100; ++i) b.push_back(static_cast<uint8_t>(i));
         b.insert(b.end(), {2, 3, 4});
         return b;
       }(),
       IOERR_EOF},
      // Distance 5 after 3 bytes: the 2 bytes before the start read zeros.
      {"before the start", ImplodeWriter(4).literal(7).literal(8).literal(9).match(0, 0, 0, 4).end().finish(),
       {7, 8, 9, 0, 0, 7}, IOERR_EOF},
      // Symbol 15 with 253 and 254 extra: lengths 517 and 518 copy; 255 ends.
      {"lengths 517 and 518", ImplodeWriter(4).literal(5).match(15, 253, 0, 0).match(15, 254, 0, 0).end().finish(),
       Bytes(1 + 517 + 518, 5), IOERR_EOF},
      {"no end code", ImplodeWriter(5).literal(1).literal(2).finish(), {1, 2}, IOERR_EOF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Outcome o = decode(row.stream, IOCOMPRESS_IMPLODE);
    EXPECT_EQ(o.open, 0);
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.end, row.end);
  }
}

TEST(Implode, HeaderChecks) {
  struct Row {
    Bytes header;
    IOERR open;
  } rows[] = {{{0, 4}, 0}, {{0, 5}, 0}, {{0, 6}, 0}, {{1, 6}, IOERR_FAIL}, {{0, 7}, IOERR_FAIL},
              {{0, 3}, IOERR_FAIL}, {{0}, IOERR_EOF}, {{}, IOERR_EOF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.header));
    EXPECT_EQ(decode(row.header, IOCOMPRESS_IMPLODE, false).open, row.open);
  }
}

struct ImplodeCase {
  std::string name, packed, plain;
  uint32_t mode, dict;
};
void PrintTo(const ImplodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<ImplodeCase> implodeCases() {
  const std::string dir = generatedDir("make_imploded.py", "compress-imploded-1");
  std::istringstream in(readFile(dir + "/MANIFEST"));
  std::vector<ImplodeCase> cases;
  ImplodeCase c;
  while (in >> c.name >> c.mode >> c.dict >> c.packed >> c.plain) {
    c.packed = dir + "/" + c.packed;
    c.plain = dir + "/" + c.plain;
    cases.push_back(c);
  }
  return cases;
}

class ImplodePeer : public ::testing::TestWithParam<ImplodeCase> {};

TEST_P(ImplodePeer, DecodesLikeLibstormAndLibdynamite) {
  const ImplodeCase& c = GetParam();
  const std::string packed = readFile(c.packed), plain = readFile(c.plain);
  const Bytes stream(packed.begin(), packed.end());
  // The slow ways on the smaller inputs only.
  Outcome o = decode(stream, IOCOMPRESS_IMPLODE, plain.size() < 400000);
  if (c.mode != 0) {  // ASCII mode: coded literals are refused
    EXPECT_EQ(o.open, IOERR_FAIL);
    return;
  }
  ASSERT_EQ(o.open, 0);
  EXPECT_EQ(o.end, IOERR_EOF);
  ASSERT_EQ(o.out.size(), plain.size());
  EXPECT_TRUE(o.out == Bytes(plain.begin(), plain.end()));
}

INSTANTIATE_TEST_SUITE_P(Libstorm, ImplodePeer, ::testing::ValuesIn(implodeCases()),
                         [](const ::testing::TestParamInfo<ImplodeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zqk::test
