// Decoder type 23 on segments written field by field with the test-side MQ
// encoder and bit writer: the MQ test sequence of T.88 Annex H, generic
// region templates against contexts formed pixel by pixel, integer
// decoding, symbol dictionaries, text regions, refinement, the Huffman
// paths, the refusals and the limits on sizes from the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "compress/jbig2/jbig2.h"
#include "fuzz/jbig2_page.h"
#include "jbig2/encoder.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

using compress::IOJbig2ReleaseBitmap;

Bytes readFixture(const std::string& name) {
  std::ifstream f(std::filesystem::path(ZQK_SHARED_FIXTURES) / "jbig2" / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A type-23 decoder stream over bytes it keeps.
class Segment {
 public:
  Segment(Bytes data, uint32_t type, void* extra = nullptr, uint32_t numSyms = 0)
      : data_(std::move(data)), d_(data_.data(), data_.size(), type, numSyms, extra) {}
  IOERR open() const { return d_.openCode(); }
  IOHandle* h() const { return d_.handle(); }
  // Everything in pieces, past failures; the first failure, or -9.
  IOERR readAll(Bytes* out, uint32_t piece = 65536) {
    IOERR r = d_.readAll(out, UINT64_MAX, piece);
    return r != 0 ? r : IOERR_EOF;
  }

 private:
  Bytes data_;
  jbig2page::detail::Decoder d_;
};

// A stream object around bytes, enough for the arithmetic decoder alone.
struct Bare {
  IOCompressStream s{};
  compress::IOJbig2State st{};
  Bytes data;
  explicit Bare(Bytes d) : data(std::move(d)) {
    s.input = data.data();
    s.inputHeld = static_cast<uint32_t>(data.size());
    s.inputShort = 1;
    s.state = &st;
    st.mqPastEndLimit = UINT32_MAX;
  }
};

TEST(Jbig2Mq, AnnexH2TestSequence) {
  Bare b(readFixture("pdfbox/annexH2-arith-encoded.bin"));
  const Bytes expected = readFixture("pdfbox/annexH2-arith-decoded.bin");
  ASSERT_EQ(b.data.size(), 30u);
  ASSERT_EQ(expected.size(), 32u);
  ASSERT_EQ(compress::IOJbig2MqInit(&b.s), 0);
  uint8_t cx = 0;
  Bytes got;
  for (size_t i = 0; i < expected.size(); ++i) {
    uint32_t byte = 0;
    for (int k = 0; k < 8; ++k) {
      uint32_t bit;
      ASSERT_EQ(compress::IOJbig2MqDecode(&b.s, &cx, &bit), 0);
      byte = byte << 1 | bit;
    }
    got.push_back(static_cast<uint8_t>(byte));
  }
  EXPECT_EQ(got, expected);
}

TEST(Jbig2Mq, EncoderRoundTripAndFillLimit) {
  std::mt19937 rng(5);
  MqEncoder e;
  std::vector<uint8_t> cxs(4, 0);
  std::vector<uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t c = rng() % 4, bit = (rng() % 10) < c;
    bits.push_back(c << 1 | bit);
    e.encode(&cxs[c], bit);
  }
  Bare b(e.finish());
  ASSERT_EQ(compress::IOJbig2MqInit(&b.s), 0);
  std::vector<uint8_t> dcx(4, 0);
  for (uint32_t cb : bits) {
    uint32_t bit;
    ASSERT_EQ(compress::IOJbig2MqDecode(&b.s, &dcx[cb >> 1], &bit), 0);
    ASSERT_EQ(bit, cb & 1u);
  }
  // Decoding on past the marker ends with -9 within the fill limit.
  IOERR r = 0;
  uint8_t cx = 0;
  for (uint64_t i = 0; r == 0 && i < (uint64_t{compress::kMqMaxOverrun} + 8) * 8 * 0x8000; ++i) {
    uint32_t bit;
    r = compress::IOJbig2MqDecode(&b.s, &cx, &bit);
    cx = static_cast<uint8_t>(cx & 0x80);  // keep the largest Qe: every decision renormalises
  }
  EXPECT_EQ(r, IOERR_EOF);
}

TEST(Jbig2Int, IaxAndIaid) {
  // The sequences sign 1, prefix 0, bits 00 (OOB) and sign 0, prefix 10, bits 0000 (4), then a spread of values.
  const std::vector<int64_t> values = {4, 0, -1, 3, -3, 19, 20, 83, -84, 339, 340, 4435, 4436, 100000, INT32_MAX, -INT32_MAX};
  MqEncoder e;
  Contexts c;
  encodeInt(e, c.ia[0], 0, true);
  for (int64_t v : values) encodeInt(e, c.ia[0], v);
  c.iaid.assign(1u << 5, 0);
  encodeIaid(e, c.iaid, 5, 21);
  encodeIaid(e, c.iaid, 5, 0);
  encodeInt(e, c.ia[0], int64_t{INT32_MAX} + 1);  // does not fit 32 bits
  Bare b(e.finish());
  b.st.iaid = c.iaid.data();
  std::fill(c.iaid.begin(), c.iaid.end(), 0);
  ASSERT_EQ(compress::IOJbig2MqInit(&b.s), 0);
  int32_t v = 7;
  EXPECT_EQ(compress::IOJbig2DecodeInt(&b.s, b.st.ia[0], &v), 1);
  EXPECT_EQ(v, 0);
  for (int64_t want : values) {
    ASSERT_EQ(compress::IOJbig2DecodeInt(&b.s, b.st.ia[0], &v), 0);
    EXPECT_EQ(v, want);
  }
  uint32_t id;
  ASSERT_EQ(compress::IOJbig2DecodeIaid(&b.s, 5, &id), 0);
  EXPECT_EQ(id, 21u);
  ASSERT_EQ(compress::IOJbig2DecodeIaid(&b.s, 5, &id), 0);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(compress::IOJbig2DecodeInt(&b.s, b.st.ia[0], &v), IOERR_FAIL);
}

Bits randomBits(uint32_t w, uint32_t h, uint32_t seed, bool repeatRows) {
  std::mt19937 rng(seed);
  Bits b(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b.set(x, y, repeatRows && y % 3 != 0 ? b.at(x, y - 1) : (rng() % 5 == 0));
  return b;
}

Bytes genericSegment(const Bits& b, int t, bool tpgdon, const int8_t* at = nullptr) {
  static constexpr int8_t kNominal[3][8] = {{3, -1, -3, -1, 2, -2, -2, -2}, {3, -1}, {2, -1}};
  Bytes seg;
  regionInfo(seg, b.w, b.h);
  seg.push_back(static_cast<uint8_t>(t << 1 | (tpgdon ? 8 : 0)));
  const int8_t* a = at != nullptr ? at : kNominal[t];
  seg.insert(seg.end(), a, a + (t == 0 ? 8 : 2));
  MqEncoder e;
  Contexts c;
  encodeGeneric(e, c.gb, b, t, tpgdon);
  append(seg, e.finish());
  return seg;
}

TEST(Jbig2Generic, TemplatesMatchPixelByPixelContexts) {
  struct Case {
    uint32_t w, h;
    int t;
    bool tpgdon;
  } cases[] = {{1, 3, 0, false}, {7, 5, 1, false}, {8, 4, 2, false}, {61, 40, 0, true},
               {61, 40, 1, true}, {61, 40, 2, true}, {200, 30, 0, false}, {17, 9, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " T" << c.t << " tpgdon " << c.tpgdon);
    const Bits b = randomBits(c.w, c.h, c.w * 31 + c.h, c.tpgdon);
    for (uint32_t piece : {65536u, 1u, 7u}) {
      Segment s(genericSegment(b, c.t, c.tpgdon), 38);
      ASSERT_EQ(s.open(), 0);
      Bytes out;
      EXPECT_EQ(s.readAll(&out, piece), IOERR_EOF);
      EXPECT_EQ(out, b.packed()) << "piece " << piece;
    }
  }
}

TEST(Jbig2Generic, TypicalFirstRowIsZeroAndRowsRepeat) {
  Bits b(12, 4);
  for (uint32_t x = 0; x < 12; x += 3) b.set(x, 2, 1);
  for (uint32_t x = 0; x < 12; x += 3) b.set(x, 3, 1);  // row 3 repeats row 2
  Segment s(genericSegment(b, 0, true), 39);
  ASSERT_EQ(s.open(), 0);
  Bytes out;
  EXPECT_EQ(s.readAll(&out), IOERR_EOF);
  EXPECT_EQ(out, b.packed());
  EXPECT_EQ(out[0] | out[1], 0);
}

TEST(Jbig2Generic, LargeRegionSpillsAndReadsBack) {
  const Bits b = randomBits(1500, 1600, 9, true);  // 300,000 bytes: passes the 256 KiB window
  Segment s(genericSegment(b, 1, true), 38);
  ASSERT_EQ(s.open(), 0);
  Bytes out;
  EXPECT_EQ(s.readAll(&out, 10000), IOERR_EOF);
  EXPECT_EQ(out, b.packed());
  ASSERT_EQ(s.h()->Seek(s.h(), 0, 5000), 0);
  uint8_t again[100];
  uint32_t got;
  ASSERT_EQ(s.h()->Read(s.h(), again, 100, &got), 0);
  EXPECT_EQ(0, std::memcmp(again, b.packed().data() + 5000, 100));
}

TEST(Jbig2Generic, TruncatedDataEndsWithinTheFillLimit) {
  Bytes seg;
  regionInfo(seg, 16128, 100000);
  seg.push_back(0);
  const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  seg.insert(seg.end(), at, at + 8);
  seg.push_back(0x55);  // one byte of coded data
  Segment s(seg, 38);
  ASSERT_EQ(s.open(), 0);
  Bytes out;
  EXPECT_EQ(s.readAll(&out), IOERR_EOF);
  EXPECT_LT(out.size(), uint64_t{16128} / 8 * 100000);
}

TEST(Jbig2Open, Refusals) {
  const Bits b(9, 2);
  const int8_t offAt[8] = {3, -1, -3, -1, 2, -2, -2, -1};
  const int8_t offAt1[2] = {2, -1};
  struct Case {
    const char* what;
    Bytes data;
    uint32_t type;
    IOERR want;
  } cases[] = {
      {"template 0 with adaptive pixel (-2,-1)", genericSegment(b, 0, false, offAt), 38, IOERR_FAIL},
      {"template 1 with a moved adaptive pixel", genericSegment(b, 1, false, offAt1), 38, IOERR_FAIL},
      {"page information", genericSegment(b, 0, false), 48, IOERR_FAIL},
      {"refinement region", genericSegment(b, 0, false), 42, IOERR_FAIL},
      {"pattern dictionary", genericSegment(b, 0, false), 16, IOERR_FAIL},
      {"nominal template 0", genericSegment(b, 0, false), 36, 0},
      {"empty", {}, 38, IOERR_EOF},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Segment s(c.data, c.type);
    EXPECT_EQ(s.open(), c.want);
  }
  // Header fields one at a time.
  auto generic = [](uint32_t width, uint8_t flags) {
    Bytes seg;
    regionInfo(seg, width, 1);
    seg.push_back(flags);
    const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    seg.insert(seg.end(), at, at + 8);
    return seg;
  };
  EXPECT_EQ(Segment(generic(0, 0), 38).open(), IOERR_FAIL);
  EXPECT_EQ(Segment(generic(16129, 0), 38).open(), IOERR_FAIL);
  EXPECT_EQ(Segment(generic(16128, 0), 38).open(), 0);
  EXPECT_EQ(Segment(generic(8, 1), 38).open(), IOERR_FAIL);  // MMR
  EXPECT_EQ(Segment(generic(8, 6), 38).open(), IOERR_FAIL);  // template 3
}

// ---- symbol dictionaries ----

struct DictSpec {
  uint32_t flags;              // dictionary flags (SDHUFF 0)
  std::vector<Bits> symbols;   // one height class per distinct height, in order
  std::vector<int64_t> runs;   // export runs
  uint32_t numEx;
};

// An arithmetic dictionary of generic-coded symbols, one height class per symbol.
Bytes dictSegment(const DictSpec& d) {
  Bytes seg;
  put16(seg, d.flags);
  const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  seg.insert(seg.end(), at, at + 8);
  put32(seg, d.numEx);
  put32(seg, static_cast<uint32_t>(d.symbols.size()));
  MqEncoder e;
  Contexts c;
  int64_t height = 0;
  for (const Bits& s : d.symbols) {
    encodeInt(e, c.ia[compress::kIADH], int64_t{s.h} - height);
    height = s.h;
    encodeInt(e, c.ia[compress::kIADW], s.w);
    encodeGeneric(e, c.gb, s, 0, false);
    encodeInt(e, c.ia[compress::kIADW], 0, true);
  }
  for (int64_t r : d.runs) encodeInt(e, c.ia[compress::kIAEX], r);
  append(seg, e.finish());
  return seg;
}

std::vector<IOJbig2Bitmap*> pointers(const Bytes& out) {
  std::vector<IOJbig2Bitmap*> p(out.size() / 8);
  if (!p.empty()) std::memcpy(p.data(), out.data(), p.size() * 8);
  return p;
}

bool equalBits(const IOJbig2Bitmap* b, const Bits& want) {
  if (b->width != want.w || b->height != want.h) return false;
  return Bytes(b->rows, b->rows + size_t{b->bytesPerRow} * b->height) == want.packed();
}

TEST(Jbig2SymbolDict, ExportsAndReferenceCounts) {
  const DictSpec d{0, {randomBits(5, 7, 1, false), randomBits(11, 9, 2, false)}, {0, 2}, 2};
  Segment s(dictSegment(d), 0);
  ASSERT_EQ(s.open(), 0);
  Bytes out;
  EXPECT_EQ(s.readAll(&out), IOERR_EOF);
  ASSERT_EQ(out.size(), 16u);
  std::vector<IOJbig2Bitmap*> p = pointers(out);
  EXPECT_TRUE(equalBits(p[0], d.symbols[0]));
  EXPECT_TRUE(equalBits(p[1], d.symbols[1]));
  EXPECT_EQ(p[0]->refs, 1u);
  EXPECT_EQ(p[1]->refs, 1u);
  for (IOJbig2Bitmap* b : p) IOJbig2ReleaseBitmap(b);  // frees both (the leak checker sees the rest)
}

TEST(Jbig2SymbolDict, ExportRunErrors) {
  const std::vector<Bits> three = {randomBits(3, 3, 1, false), randomBits(4, 4, 2, false), randomBits(5, 5, 3, false)};
  struct Case {
    const char* what;
    std::vector<int64_t> runs;
    uint32_t numEx;
    IOERR want;
    size_t pointers;
  } cases[] = {{"runs 1, 5 pass the 3 symbols", {1, 5}, 2, UTERR_GENERAL, 0},
               {"export count differs", {1, 2}, 1, IOERR_FAIL, 0},
               {"export the middle one", {1, 1, 1}, 1, IOERR_EOF, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Segment s(dictSegment({0, three, c.runs, c.numEx}), 0);
    ASSERT_EQ(s.open(), 0);
    Bytes out;
    EXPECT_EQ(s.readAll(&out), c.want);
    ASSERT_EQ(out.size(), c.pointers * 8);
    for (IOJbig2Bitmap* b : pointers(out)) {
      EXPECT_TRUE(equalBits(b, three[1]));
      IOJbig2ReleaseBitmap(b);
    }
  }
}

TEST(Jbig2SymbolDict, HeaderRefusals) {
  auto header = [](uint32_t flags, uint32_t numEx, uint32_t numNew) {
    Bytes seg;
    put16(seg, flags);
    if ((flags & 1) == 0) {
      const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
      seg.insert(seg.end(), at, at + (((flags >> 10) & 3) == 0 ? 8 : 2));
    }
    put32(seg, numEx);
    put32(seg, numNew);
    return seg;
  };
  EXPECT_EQ(Segment(header(1 | 3 << 2, 1, 1), 0).open(), IOERR_FAIL);    // SDHUFFDH 3: custom table
  EXPECT_EQ(Segment(header(1 | 1 << 6, 1, 1), 0).open(), IOERR_FAIL);    // custom BMSIZE table
  EXPECT_EQ(Segment(header(0x2000, 1, 1), 0).open(), IOERR_FAIL);        // reserved bit
  EXPECT_EQ(Segment(header(0x100, 1, 1), 0).open(), IOERR_FAIL);         // needs retained contexts
  EXPECT_EQ(Segment(header(3 << 10, 1, 1), 0).open(), IOERR_FAIL);       // template 3
  EXPECT_EQ(Segment(header(0, 1, 0xFFFFFFFF), 0).open(), IOERR_FAIL);    // symbol count
  EXPECT_EQ(Segment(header(0, 0xFFFFFFFF, 1), 0).open(), IOERR_FAIL);
  EXPECT_EQ(Segment(header(1, 1, 1), 0).open(), 0);
}

// Sizes and refinement ids from the file, checked as they are decoded: one
// input symbol, then one height class and its symbols written by hand, then
// the export runs (the new symbols exported); decoding stops with -1 at the
// bad value, handing out no pointer.
TEST(Jbig2SymbolDict, SizesAndReferencesFromTheFile) {
  const Bits sym = randomBits(3, 2, 4, false);
  IOERR made;
  IOJbig2Bitmap* input = compress::IOJbig2NewBitmap(sym.w, sym.h, &made);
  ASSERT_NE(input, nullptr);
  IOJbig2SymbolList inputs{1, &input};
  struct Case {
    const char* what;
    uint32_t flags;  // SDREFAGG with SDRTEMPLATE 1 (no SDRAT bytes) where set
    uint32_t numNew;
    int64_t hcdh;
    std::vector<int64_t> dws;  // the class's widths, each symbol coded after it, then OOB
    int64_t nInst;             // REFAGGNINST, refinement dictionaries only
    uint32_t refId;            // 0 the input symbol, 1 the first new one
    IOERR want = IOERR_FAIL;
  } cases[] = {
      {"sound", 0, 1, 2, {3}, 0, 0, IOERR_EOF},
      {"negative height", 0, 1, -1, {3}, 0, 0},
      {"negative first width", 0, 1, 2, {-1}, 0, 0},
      {"width step above 0x100000", 0, 1, 2, {0x100001}, 0, 0},
      {"more symbols than SDNUMNEWSYMS", 0, 1, 2, {3, 0}, 0, 0},
      {"sound refinement", 2 | 1u << 12, 1, 2, {3}, 1, 0, IOERR_EOF},
      {"aggregation of two instances", 2 | 1u << 12, 1, 2, {3}, 2, 0},
      {"reference to the symbol being decoded", 2 | 1u << 12, 1, 2, {3}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes seg;
    put16(seg, c.flags);
    const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    seg.insert(seg.end(), at, at + 8);
    put32(seg, c.numNew);
    put32(seg, c.numNew);
    MqEncoder e;
    Contexts ctx;
    const uint32_t codeLen = c.numNew > 1 ? 2 : 1;  // SDNUMINSYMS + SDNUMNEWSYMS symbols
    ctx.iaid.assign(size_t{1} << codeLen, 0);
    encodeInt(e, ctx.ia[compress::kIADH], c.hcdh);
    for (int64_t dw : c.dws) {
      encodeInt(e, ctx.ia[compress::kIADW], dw);
      if (c.flags & 2) {
        encodeInt(e, ctx.ia[compress::kIAAI], c.nInst);
        encodeIaid(e, ctx.iaid, codeLen, c.refId);
        encodeInt(e, ctx.ia[compress::kIARDX], 0);
        encodeInt(e, ctx.ia[compress::kIARDY], 0);
        encodeRefine(e, ctx.gb, sym, Bits(sym.w, sym.h), 1, 0, 0, nullptr);  // against the blank input symbol
      } else {
        encodeGeneric(e, ctx.gb, sym, 0, false);
      }
    }
    encodeInt(e, ctx.ia[compress::kIADW], 0, true);
    encodeInt(e, ctx.ia[compress::kIAEX], 1);
    encodeInt(e, ctx.ia[compress::kIAEX], c.numNew);
    append(seg, e.finish());
    Segment s(seg, 0, &inputs);
    ASSERT_EQ(s.open(), 0);
    Bytes out;
    EXPECT_EQ(s.readAll(&out), c.want);
    if (c.want != IOERR_EOF) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 8u);
    IOJbig2Bitmap* b = pointers(out)[0];
    EXPECT_TRUE(equalBits(b, sym));
    IOJbig2ReleaseBitmap(b);
  }
  EXPECT_EQ(input->refs, 1u);
  IOJbig2ReleaseBitmap(input);
}

// A Huffman dictionary (B.4 heights, B.2 widths, B.1 sizes) whose collective
// bitmap is stored raw (BMSIZE 0).
TEST(Jbig2SymbolDict, HuffmanRawCollectiveBitmap) {
  const Bits a = randomBits(6, 5, 4, false), b = randomBits(10, 5, 5, false);
  Bytes seg;
  put16(seg, 1);  // SDHUFF
  put32(seg, 2);
  put32(seg, 2);
  BitWriter w;
  w.put(0b1110, 4);   // HCDH 5 (B.4: 4..11 -> 1110 + 3 bits)
  w.put(1, 3);
  w.put(0b1110, 4);   // DW 6 (B.2: 3..10 -> 1110 + 3 bits)
  w.put(3, 3);
  w.put(0b1110, 4);   // DW 4: width 10
  w.put(1, 3);
  w.put(0b111111, 6); // OOB
  w.put(0, 1);        // BMSIZE 0 (B.1: 0..15 -> 0 + 4 bits)
  w.put(0, 4);
  w.align();
  Bits coll(16, 5);
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 6; ++x) coll.set(x, y, a.at(x, y));
    for (uint32_t x = 0; x < 10; ++x) coll.set(6 + x, y, b.at(x, y));
  }
  for (uint8_t byte : coll.packed()) w.put(byte, 8);
  w.put(0, 1);  // export run 0 (B.1)
  w.put(0, 4);
  w.put(0, 1);  // export run 2
  w.put(2, 4);
  append(seg, w.finish());
  Segment s(seg, 0);
  ASSERT_EQ(s.open(), 0);
  Bytes out;
  EXPECT_EQ(s.readAll(&out), IOERR_EOF);
  ASSERT_EQ(out.size(), 16u);
  std::vector<IOJbig2Bitmap*> p = pointers(out);
  EXPECT_TRUE(equalBits(p[0], a));
  EXPECT_TRUE(equalBits(p[1], b));
  for (IOJbig2Bitmap* bm : p) IOJbig2ReleaseBitmap(bm);
}

// ---- text regions ----

struct Instance {
  int64_t dt;      // strip delta (first instance of a strip only); INT64_MIN: same strip
  int64_t ds;      // DFS for a strip's first instance, else IDS
  uint32_t id;
  bool refine = false;
  int rdw = 0, rdh = 0, rdx = 0, rdy = 0;
};

struct TextSpec {
  uint32_t flags;  // text region flags (SBHUFF 0)
  std::vector<Instance> instances;
  uint32_t numInstances;
  uint32_t numSyms;
  const std::vector<Bits>* symbols;
  std::vector<Bits> refined;  // the target bitmaps of refined instances, in order
};

Bytes textSegment(const TextSpec& t) {
  Bytes seg;
  regionInfo(seg, 100, 50);
  put16(seg, t.flags);
  const bool refine = (t.flags & 2) != 0;
  const int8_t at[4] = {-1, -1, -1, -1};
  if (refine && (t.flags & 0x8000) == 0) seg.insert(seg.end(), at, at + 4);
  put32(seg, t.numInstances);
  MqEncoder e;
  Contexts c;
  uint32_t codeLen = 0;
  while ((1u << codeLen) < t.numSyms) ++codeLen;
  c.iaid.assign(size_t{1} << codeLen, 0);
  encodeInt(e, c.ia[compress::kIADT], 0);  // initial STRIPT
  size_t refinedAt = 0;
  for (size_t i = 0; i < t.instances.size(); ++i) {
    const Instance& in = t.instances[i];
    if (in.dt != INT64_MIN) {
      if (i != 0) encodeInt(e, c.ia[compress::kIADS], 0, true);  // end the previous strip
      encodeInt(e, c.ia[compress::kIADT], in.dt);
      encodeInt(e, c.ia[compress::kIAFS], in.ds);
    } else {
      encodeInt(e, c.ia[compress::kIADS], in.ds);
    }
    encodeIaid(e, c.iaid, codeLen, in.id);
    if (refine) {
      encodeInt(e, c.ia[compress::kIARI], in.refine);
      if (in.refine) {
        encodeInt(e, c.ia[compress::kIARDW], in.rdw);
        encodeInt(e, c.ia[compress::kIARDH], in.rdh);
        encodeInt(e, c.ia[compress::kIARDX], in.rdx);
        encodeInt(e, c.ia[compress::kIARDY], in.rdy);
        encodeRefine(e, c.gb, t.refined[refinedAt++], (*t.symbols)[in.id], (t.flags >> 15) & 1,
                     (in.rdw >> 1) + in.rdx, (in.rdh >> 1) + in.rdy, at);
      }
    }
  }
  encodeInt(e, c.ia[compress::kIADS], 0, true);
  append(seg, e.finish());
  return seg;
}

struct TextOut {
  IOERR code;
  std::vector<IOJbig2InstanceRecord> records;
};

TextOut decodeText(const TextSpec& t, std::vector<IOJbig2Bitmap*>& syms) {
  IOJbig2SymbolList list{static_cast<uint32_t>(syms.size()), syms.data()};
  IOJbig2SymbolList* lists[2] = {&list, nullptr};
  Segment s(textSegment(t), 6, lists, t.numSyms);
  TextOut o{s.open(), {}};
  if (o.code != 0) return o;
  Bytes out;
  o.code = s.readAll(&out);
  o.records.resize(out.size() / 24);
  if (!o.records.empty()) std::memcpy(o.records.data(), out.data(), o.records.size() * 24);
  return o;
}

class Jbig2Text : public testing::Test {
 protected:
  void SetUp() override {
    symbols_ = {randomBits(10, 6, 1, false), randomBits(4, 8, 2, false), randomBits(7, 7, 3, false)};
    for (const Bits& b : symbols_) {
      IOERR r;
      IOJbig2Bitmap* bm = compress::IOJbig2NewBitmap(b.w, b.h, &r);
      const Bytes p = b.packed();
      std::memcpy(bm->rows, p.data(), p.size());
      syms_.push_back(bm);
    }
  }
  void TearDown() override {
    for (IOJbig2Bitmap* b : syms_) {
      EXPECT_EQ(b->refs, 1u);
      IOJbig2ReleaseBitmap(b);
    }
  }
  void release(TextOut& o) {
    for (auto& r : o.records) IOJbig2ReleaseBitmap(r.bitmap);
  }
  std::vector<Bits> symbols_;
  std::vector<IOJbig2Bitmap*> syms_;
};

TEST_F(Jbig2Text, OneStripOfThreeThenEnd) {
  TextSpec t{1u << 4, {{5, 2, 0}, {INT64_MIN, 1, 1}, {INT64_MIN, -3, 2}}, 3, 3, &symbols_, {}};  // top-left
  TextOut o = decodeText(t, syms_);
  EXPECT_EQ(o.code, IOERR_EOF);
  ASSERT_EQ(o.records.size(), 3u);  // 72 bytes
  // Top-left: S advances by the width - 1 after each instance, then IDS.
  EXPECT_EQ(o.records[0].s, 2);
  EXPECT_EQ(o.records[0].t, 5);
  EXPECT_EQ(o.records[1].s, 2 + 9 + 1);
  EXPECT_EQ(o.records[2].s, 12 + 3 - 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.records[i].id, static_cast<uint32_t>(i));
    EXPECT_EQ(o.records[i].refined, 0u);
    EXPECT_EQ(o.records[i].bitmap, syms_[i]);
    EXPECT_EQ(syms_[i]->refs, 2u);
  }
  release(o);
}

TEST_F(Jbig2Text, TopRightCornerAndSecondStrip) {
  // REFCORNER top-right: a symbol of width 10 at CURS 100 lies at S = 109, and the next CURS starts there;
  // the second strip's FIRSTS is 100 + 7.
  TextSpec t{3u << 4, {{4, 100, 0}, {INT64_MIN, 0, 1}, {2, 7, 2}}, 3, 3, &symbols_, {}};
  TextOut o = decodeText(t, syms_);
  EXPECT_EQ(o.code, IOERR_EOF);
  ASSERT_EQ(o.records.size(), 3u);
  EXPECT_EQ(o.records[0].s, 109);
  EXPECT_EQ(o.records[1].s, 109 + 0 + 4 - 1);
  EXPECT_EQ(o.records[2].t, 6);
  EXPECT_EQ(o.records[2].s, 107 + 7 - 1);
  release(o);
}

TEST_F(Jbig2Text, RefinedInstance) {
  Bits target(10 + 2, 6 - 1);
  for (uint32_t y = 0; y < target.h; ++y)
    for (uint32_t x = 0; x < target.w; ++x) target.set(x, y, symbols_[0].at(x, y) ^ (x == y));
  for (uint32_t tmpl : {0u, 1u}) {
    SCOPED_TRACE(tmpl);
    Instance in{1, 3, 0, true, 2, -1, 1, 0};
    TextSpec t{2u | 1u << 4 | tmpl << 15, {in, {INT64_MIN, 0, 2}}, 2, 3, &symbols_, {target}};
    TextOut o = decodeText(t, syms_);
    EXPECT_EQ(o.code, IOERR_EOF);
    ASSERT_EQ(o.records.size(), 2u);
    EXPECT_EQ(o.records[0].refined, 1u);
    EXPECT_TRUE(equalBits(o.records[0].bitmap, target));
    EXPECT_EQ(o.records[0].bitmap->refs, 1u);
    EXPECT_EQ(o.records[1].refined, 0u);
    release(o);
  }
}

TEST_F(Jbig2Text, CountsAndIds) {
  // SBNUMINSTANCES 0: no records, end of data at once.
  TextOut none = decodeText({0, {}, 0, 3, &symbols_, {}}, syms_);
  EXPECT_EQ(none.code, IOERR_EOF);
  EXPECT_TRUE(none.records.empty());
  // An ID at SBNUMSYMS: -1 after the records before it.
  TextOut bad = decodeText({0, {{1, 0, 0}, {INT64_MIN, 0, 3}}, 2, 3, &symbols_, {}}, syms_);
  EXPECT_EQ(bad.code, IOERR_FAIL);
  EXPECT_EQ(bad.records.size(), 1u);
  release(bad);
  // More instances in the strip than SBNUMINSTANCES.
  TextOut many = decodeText({0, {{1, 0, 0}, {INT64_MIN, 0, 1}}, 1, 3, &symbols_, {}}, syms_);
  EXPECT_EQ(many.code, IOERR_FAIL);
  release(many);
  // SBNUMSYMS beyond the lists given is refused at open.
  TextOut beyond = decodeText({0, {{1, 0, 0}}, 1, 4, &symbols_, {}}, syms_);
  EXPECT_EQ(beyond.code, IOERR_FAIL);
}

// A refined size below zero and a symbol whose reference count is full
// stop the region with -1 after the records before them.
TEST_F(Jbig2Text, RefinedSizeAndReferenceCountLimits) {
  const Bits dummy(1, 1);
  Instance shrink{1, 3, 1, true, -5, 0, 0, 0};  // symbol 1 is 4 wide
  TextOut o = decodeText({2u | 1u << 4, {{1, 0, 0}, shrink}, 2, 3, &symbols_, {dummy}}, syms_);
  EXPECT_EQ(o.code, IOERR_FAIL);
  EXPECT_EQ(o.records.size(), 1u);
  release(o);

  syms_[2]->refs = UINT32_MAX;
  TextOut full = decodeText({0, {{1, 0, 0}, {INT64_MIN, 0, 2}}, 2, 3, &symbols_, {}}, syms_);
  syms_[2]->refs = 1;
  EXPECT_EQ(full.code, IOERR_FAIL);
  EXPECT_EQ(full.records.size(), 1u);
  release(full);
}

}  // namespace
}  // namespace zqk::test
