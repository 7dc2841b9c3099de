// The byte-pull DEFLATE decoder (types 7 and 24): the encoders' corpus as
// zlib streams, and hand-made streams written field by field: header checks,
// stored blocks, symbols 286 and 287, distances before the start, headers
// that cannot be decoded, the "CK" signatures of cabinet data. Every case
// decodes the same through the lookups and fast loop and through the
// careful bit-by-bit path, whole and a byte at a time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>

#include "compress/flate.h"
#include "compress/support.h"

namespace zqk::test {
namespace {

struct Outcome {
  IOERR open = 0;
  Bytes out;
  IOERR end = 0;  // the code that ended reading
  bool operator==(const Outcome& o) const { return open == o.open && out == o.out && end == o.end; }
};

struct Params {
  uint32_t p4 = 0, p5 = 0, p6 = 0;
};

Outcome flateWith(const Bytes& stream, uint32_t type, bool careful, uint32_t piece, Params p = {}) {
  MemSource src(stream);
  Decoder d;
  Outcome o;
  o.open = d.open(src.handle(), type, p.p4, p.p5, p.p6);
  if (o.open != 0) return o;
  compress::flateSetCareful(d.s(), careful);
  o.end = readToEnd(d.h(), piece, &o.out);
  return o;
}

// Decodes by the fast paths and by the careful path, whole, a byte at a
// time and in random pieces; all must agree.
Outcome flate(const Bytes& stream, uint32_t type = IOCOMPRESS_FLATE, Params p = {}) {
  Outcome o = flateWith(stream, type, false, 65536, p);
  EXPECT_TRUE(o == flateWith(stream, type, true, 65536, p)) << "the careful path differs";
  EXPECT_TRUE(o == flateWith(stream, type, false, 1, p)) << "byte reads differ";
  EXPECT_TRUE(o == flateWith(stream, type, true, 1, p)) << "careful byte reads differ";
  EXPECT_TRUE(o == flateWith(stream, type, false, 0, p)) << "random pieces differ";
  return o;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kZlibHeader = {0x78, 0x9C};

// A final fixed block of the given literals.
Bytes fixedBlock(const std::string& text) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  for (char c : text) fixedLiteral(w, static_cast<uint8_t>(c));
  fixedLiteral(w, 256);
  return w.finish();
}

// ---- the encoders' corpus ----

TEST(FlateCorpus, DecodesEveryEncodersStreams) {
  for (const CorpusStream& c : corpus()) {
    SCOPED_TRACE(c.name);
    // Raw streams get a zlib header (the trailer is not read).
    Bytes stream = c.type == IOCOMPRESS_DEFLATE ? concat({kZlibHeader, c.stream}) : c.stream;
    if (c.name == "text.zdict") {  // a preset dictionary is refused
      EXPECT_EQ(flateWith(stream, IOCOMPRESS_FLATE, false, 65536).open, IOERR_FAIL);
      continue;
    }
    Outcome fast = flateWith(stream, IOCOMPRESS_FLATE, false, 65536);
    EXPECT_EQ(fast.end, IOERR_EOF);
    ASSERT_EQ(fast.out.size(), c.payload->size());
    EXPECT_TRUE(fast.out == *c.payload);
    // The careful path and odd pieces on a few encoders (each pass is slow).
    if (c.name.ends_with("zlib6") || c.name.ends_with("zlib0") || c.name.ends_with("7zzip")) {
      EXPECT_TRUE(fast == flateWith(stream, IOCOMPRESS_FLATE, true, 65536)) << "careful path";
      EXPECT_TRUE(fast == flateWith(stream, IOCOMPRESS_FLATE, false, 0)) << "random pieces";
      EXPECT_TRUE(fast == flateWith(stream, IOCOMPRESS_FLATE, false, 4093)) << "odd pieces";
    }
  }
}

TEST(FlateCorpus, SeeksAcrossTheSpill) {
  const CorpusStream* c = nullptr;
  for (const CorpusStream& s : corpus())
    if (s.name == "binary.zlib9") c = &s;
  ASSERT_NE(c, nullptr);
  MemSource src(c->stream);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FLATE), 0);
  IOHandle* h = d.h();
  const Bytes& payload = *c->payload;
  std::mt19937 rnd(3);
  Bytes buf(100000);
  for (int step = 0; step < 40; ++step) {
    const uint32_t at = static_cast<uint32_t>(rnd() % (payload.size() - 100000));
    ASSERT_EQ(h->Seek(h, 0, static_cast<int32_t>(at)), 0);
    uint32_t got = 0;
    ASSERT_EQ(h->Read(h, buf.data(), 100000, &got), 0);
    ASSERT_EQ(got, 100000u);
    ASSERT_TRUE(std::equal(buf.begin(), buf.end(), payload.begin() + at)) << "at " << at;
  }
  ASSERT_EQ(h->Seek(h, 2, 0), 0);
  uint32_t end = 0;
  ASSERT_EQ(h->Tell(h, &end), 0);
  EXPECT_EQ(end, payload.size());
}

// ---- zlib header ----

TEST(FlateEdge, ZlibHeaderChecks) {
  const Bytes body = fixedBlock("a");
  struct Row {
    Bytes header;
    Params params;
    IOERR open;
  } rows[] = {
      {{0x78, 0x9C}, {}, 0},
      {{0x78, 0x9D}, {}, IOERR_FAIL},                 // CMF x 256 + FLG not a multiple of 31
      {{0x79, 0x9C}, {}, IOERR_FAIL},                 // CM 9
      {{0x78, 0xBB}, {}, IOERR_FAIL},                 // FDICT
      {{0x08, 0x1D}, {}, 0},                          // CINFO 0
      {{0x88, 0x98}, {}, 0},                          // CINFO 8: no history is sized without the predictor
      {{0x88, 0x98}, {10, 1, 0x0801}, IOERR_FAIL},    // ... and refused with it
      {{0x78, 0x9C}, {10, 1, 0x0801}, 0},
      {{0x78}, {}, IOERR_EOF},                        // cut inside the header
      {{}, {}, IOERR_EOF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.header) + " predictor " + std::to_string(row.params.p4));
    Bytes s = row.header.size() == 2 ? concat({row.header, body}) : row.header;
    Outcome o = flate(s, IOCOMPRESS_FLATE, row.params);
    EXPECT_EQ(o.open, row.open);
    if (row.open == 0) {
      EXPECT_EQ(o.out, bytesOf("a"));
      EXPECT_EQ(o.end, IOERR_EOF);
    }
  }
}

TEST(FlateEdge, HistorySizeFollowsCinfoWithThePredictor) {
  struct Row {
    uint8_t cmf;
    uint16_t history;
  } rows[] = {{0x78, 32768}, {0x08, 256}, {0x48, 4096}};
  for (const Row& row : rows) {
    uint8_t flg = 0;
    while ((row.cmf * 256 + flg) % 31 != 0) ++flg;
    MemSource src(concat({{row.cmf, flg}, fixedBlock("a")}));
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FLATE, 12, 3, 0x0801), 0);
    auto* st = static_cast<compress::IOFlateState*>(d.s()->state);
    EXPECT_EQ(st->historySize, row.history);
    EXPECT_EQ(st->predictor->historyMask, row.history - 1);
  }
}

// A back-reference that the predictor's ring cannot serve: further back
// than the header's window, or before the start.
TEST(FlateEdge, DistancesBeyondTheRingWithThePredictor) {
  Bytes data(1000);
  std::mt19937 rnd(2);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rnd());
  data.insert(data.end(), data.begin(), data.begin() + 300);  // a match 1000 back
  Bytes wide = zlibDeflate(data, 9);                         // a 32 KiB window
  Params rows1{10, 1, 0x0801};                                // rows of 1 byte pass unchanged
  EXPECT_EQ(flate(wide, IOCOMPRESS_FLATE, rows1).out, data);
  // The same stream claiming a 256-byte window (CINFO 0).
  Bytes narrow = wide;
  narrow[0] = 0x08;
  narrow[1] = 0;
  while ((narrow[0] * 256 + narrow[1]) % 31 != 0) ++narrow[1];
  Outcome o = flate(narrow, IOCOMPRESS_FLATE, rows1);
  EXPECT_EQ(o.end, IOERR_FAIL);
  EXPECT_LT(o.out.size(), 1010u);  // it stops at the match 1000 back
  EXPECT_TRUE(std::equal(o.out.begin(), o.out.end(), data.begin()));
  // Without the predictor the window serves it.
  EXPECT_EQ(flate(narrow).out, data);
}

// ---- blocks ----

TEST(FlateEdge, StoredBlocksOf70000Bytes) {
  Bytes data(70000);
  std::mt19937 rnd(9);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rnd());
  Bytes stream = zlibDeflate(data, 0);
  EXPECT_EQ(flate(stream).out, data);
  // Through the predictor: rows of 100 bytes that pass unchanged.
  Outcome o = flate(stream, IOCOMPRESS_FLATE, {10, 100, 0x0801});
  EXPECT_EQ(o.out, data);
  EXPECT_EQ(o.end, IOERR_EOF);
  // Data that ends inside a stored block: what came, then -9.
  Bytes cut(stream.begin(), stream.begin() + 40000);
  o = flate(cut);
  EXPECT_EQ(o.end, IOERR_EOF);
  EXPECT_TRUE(std::equal(o.out.begin(), o.out.end(), data.begin()));
  EXPECT_GT(o.out.size(), 39000u);
}

TEST(FlateEdge, StoredBlockHeaders) {
  auto stored = [](bool final, uint16_t len, uint16_t nlen, const std::string& text) {
    BitWriter w;
    w.bits(final, 1);
    w.bits(0, 2);
    w.align();
    w.bits(len, 16);
    w.bits(nlen, 16);
    for (char c : text) w.byte(static_cast<uint8_t>(c));
    return w.finish();
  };
  // LEN 0, not final, then the next block at once.
  Outcome o = flate(concat({kZlibHeader, stored(false, 0, 0xFFFF, ""), stored(true, 2, 0xFFFD, "hi")}));
  EXPECT_EQ(o.out, bytesOf("hi"));
  EXPECT_EQ(o.end, IOERR_EOF);
  // NLEN that is not LEN's complement.
  o = flate(concat({kZlibHeader, stored(false, 2, 0xFFFD, "ab"), stored(true, 2, 0x1234, "cd")}));
  EXPECT_EQ(o.out, bytesOf("ab"));
  EXPECT_EQ(o.end, IOERR_FAIL);
}

TEST(FlateEdge, Symbols286And287AreEmptyMatches) {
  for (uint32_t sym : {286u, 287u}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedLiteral(w, 'a');
    fixedLiteral(w, 'b');
    fixedLiteral(w, sym);
    fixedDistance(w, 0);
    fixedLiteral(w, 'c');
    fixedLiteral(w, 256);
    Outcome o = flate(concat({kZlibHeader, w.finish()}));
    EXPECT_EQ(o.out, bytesOf("abc"));
    EXPECT_EQ(o.end, IOERR_EOF);
  }
}

TEST(FlateEdge, CorruptBlocks) {
  auto fixed = [](const std::function<void(BitWriter&)>& body) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixedLiteral(w, 'a');
    fixedLiteral(w, 'b');
    fixedLiteral(w, 'c');
    body(w);
    fixedLiteral(w, 256);
    return concat({kZlibHeader, w.finish()});
  };
  BitWriter hdist31;  // a dynamic header with HDIST 31, after a block of "abc"
  hdist31.bits(0, 1);
  hdist31.bits(1, 2);
  for (char c : std::string("abc")) fixedLiteral(hdist31, static_cast<uint8_t>(c));
  fixedLiteral(hdist31, 256);
  dynamicHeader(hdist31, true, 257, 31, kClLens, direct(std::vector<uint8_t>(288, 9)));
  BitWriter btype3;
  btype3.bits(1, 1);
  btype3.bits(3, 2);
  struct Row {
    const char* what;
    Bytes stream;
    const char* out;
  } rows[] = {
      {"distance 5 after 3 bytes", fixed([](BitWriter& w) {
         fixedLiteral(w, 257);
         fixedDistance(w, 4);
         w.bits(0, 1);
       }),
       "abc"},
      {"distance code 30", fixed([](BitWriter& w) {
         fixedLiteral(w, 257);
         fixedDistance(w, 30);
         w.bits(0, 16);
       }),
       "abc"},
      {"HDIST 31", concat({kZlibHeader, hdist31.finish()}), "abc"},
      {"BTYPE 3", concat({kZlibHeader, btype3.finish()}), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Outcome o = flate(row.stream);
    EXPECT_EQ(o.out, bytesOf(row.out));
    EXPECT_EQ(o.end, IOERR_FAIL);
    Bytes peer;
    EXPECT_FALSE(zlibInflate(Bytes(row.stream.begin() + 2, row.stream.end()), true, &peer)) << "zlib rejects it too";
  }
}

TEST(FlateEdge, RepeatAfterZerosRepeatsZero) {
  // Literal/length lengths 'a', 'b', 'c' and 256 of 2 bits, the rest 0; the
  // 16 after a run of zeros (code 18) repeats that zero, not the 2 written
  // before the run.
  const std::vector<ClSym> seq = {
      {18, 97 - 11},             // 0-96
      {2, 0},   {2, 0}, {2, 0},  // 'a', 'b', 'c'
      {18, 138 - 11},            // 100-237
      {16, 0},                   // 238-240
      {18, 15 - 11},             // 241-255
      {2, 0},                    // 256
      {1, 0},                    // one distance code
  };
  BitWriter w;
  dynamicHeader(w, true, 257, 1, kClLens, seq);
  std::vector<uint8_t> lens(257, 0);
  lens['a'] = lens['b'] = lens['c'] = lens[256] = 2;
  for (uint32_t sym : {uint32_t{'c'}, uint32_t{'a'}, uint32_t{'b'}, 256u}) writeSym(w, lens, sym);
  Bytes stream = concat({kZlibHeader, w.finish()});
  Outcome o = flate(stream);
  EXPECT_EQ(o.out, bytesOf("cab"));
  EXPECT_EQ(o.end, IOERR_EOF);
  Bytes peer;
  EXPECT_TRUE(zlibInflate(Bytes(stream.begin() + 2, stream.end()), true, &peer));
  EXPECT_EQ(peer, bytesOf("cab"));
}

TEST(FlateEdge, TruncatedStreamsEndCleanly) {
  Bytes text = bytesOf(std::string(3000, 'x') + "the quick brown fox jumps over the lazy dog, again and again");
  for (int level : {1, 9}) {
    Bytes stream = zlibDeflate(text, level);
    for (size_t n = 0; n < stream.size(); ++n) {
      Bytes cut(stream.begin(), stream.begin() + static_cast<long>(n));
      Outcome o = flate(cut);
      if (n < 2) continue;
      SCOPED_TRACE(n);
      EXPECT_EQ(o.end, IOERR_EOF);
      EXPECT_TRUE(o.out.size() <= text.size() && std::equal(o.out.begin(), o.out.end(), text.begin()));
    }
  }
}

// ---- cabinet data (type 24) ----

TEST(FlateMszip, HistoryCarriesAcrossSignedBlocks) {
  Bytes first(20000), second(20000);
  std::mt19937 rnd(4);
  for (uint8_t& b : first) b = static_cast<uint8_t>('a' + rnd() % 20);
  std::copy(first.begin() + 5000, first.begin() + 15000, second.begin());
  std::copy(first.begin(), first.begin() + 10000, second.begin() + 10000);
  // Each block a whole raw DEFLATE stream; the second sees the first as its
  // dictionary, as cabinet writers do.
  Bytes a = zlibDeflate(first, 9, -15);
  Bytes b = zlibDeflate(second, 9, -15, 0, &first);
  ASSERT_LT(b.size(), zlibDeflate(second, 9, -15).size()) << "the second block refers to the first";
  const Bytes ck = bytesOf("CK");
  Outcome o = flate(concat({ck, a, ck, b}), IOCOMPRESS_MSZIP);
  EXPECT_EQ(o.out, concat({first, second}));
  EXPECT_EQ(o.end, IOERR_EOF);
  // Type 24 never runs a predictor.
  MemSource src(concat({ck, a}));
  Decoder d;
  EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_MSZIP, 12, 1, 0x0801), IOERR_FAIL);
}

// "CK" is a signature only at the start and after a final block: a block
// header inside a data block whose bytes happen to be 43 4B is decoded.
TEST(FlateMszip, SignatureBytesInsideADataBlockAreData) {
  Bytes stored(600);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 13);
  BitWriter w;
  w.bits(0, 1);  // a stored block, not final
  w.bits(0, 2);
  w.align();
  w.bits(600, 16);
  w.bits(static_cast<uint16_t>(~600u), 16);
  for (uint8_t b : stored) w.byte(b);
  const size_t header = w.finish().size();
  BitWriter x;
  x.bits(1, 1);  // final, fixed: 1, 01
  x.bits(1, 2);
  fixedLiteral(x, 267);  // length 15 + 1 extra bit (0)
  x.bits(0, 1);
  fixedDistance(x, 18);  // distance 513 + 8 extra bits (0)
  x.bits(0, 8);
  fixedLiteral(x, 256);
  Bytes block = x.finish();
  ASSERT_EQ(block[0], 'C');
  ASSERT_EQ(block[1], 'K');
  Bytes data = concat({bytesOf("CK"), w.finish(), block});
  ASSERT_EQ(data.size(), 2 + header + block.size());
  Bytes expect = stored;
  expect.insert(expect.end(), stored.begin() + (600 - 513), stored.begin() + (600 - 513) + 15);
  Outcome o = flate(data, IOCOMPRESS_MSZIP);
  EXPECT_EQ(o.out, expect);
  EXPECT_EQ(o.end, IOERR_EOF);
}

TEST(FlateMszip, MissingSignatureAndTheEnd) {
  // Without "CK" the first block decodes as it stands; after a final block
  // the data goes on with the next block.
  Outcome o = flate(concat({fixedBlock("one"), bytesOf("CK"), fixedBlock("two")}), IOCOMPRESS_MSZIP);
  EXPECT_EQ(o.out, bytesOf("onetwo"));
  EXPECT_EQ(o.end, IOERR_EOF);
  o = flate(bytesOf("CK"), IOCOMPRESS_MSZIP);
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.end, IOERR_EOF);
}

}  // namespace
}  // namespace zqk::test
