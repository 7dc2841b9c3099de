// Hand-made DEFLATE and zlib streams, written field by field with a bit
// writer: header checks, FDICT, stored blocks, codes with a single symbol,
// repeat codes across the two length lists, over-full trees, bad symbols,
// truncation. Every case decodes the same by the table path and by the tree
// walk, and is compared with zlib where zlib accepts the stream.
#include <gtest/gtest.h>

#include <string>

#include "compress/inflate.h"
#include "compress/support.h"

namespace zqk::test {
namespace {

struct Outcome {
  IOERR open = 0;
  Bytes out;
  IOERR end = 0;  // the code that ended reading
  bool operator==(const Outcome& o) const { return open == o.open && out == o.out && end == o.end; }
};

Outcome decodeWith(const Bytes& stream, uint32_t type, bool walk, uint32_t piece) {
  MemSource src(stream);
  Decoder d;
  Outcome o;
  o.open = d.open(src.handle(), type);
  if (o.open != 0) return o;
  compress::inflateSetTreeWalk(d.s(), walk);
  o.end = readToEnd(d.h(), piece, &o.out);
  return o;
}

// Decodes by the table path and the tree walk, whole and a byte at a time;
// all four must agree.
Outcome decode(const Bytes& stream, uint32_t type = IOCOMPRESS_DEFLATE) {
  Outcome o = decodeWith(stream, type, false, 65536);
  EXPECT_TRUE(o == decodeWith(stream, type, true, 65536)) << "tree walk differs";
  EXPECT_TRUE(o == decodeWith(stream, type, false, 1)) << "byte reads differ";
  EXPECT_TRUE(o == decodeWith(stream, type, true, 1)) << "byte reads by tree walk differ";
  return o;
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- zlib header ----

TEST(InflateEdge, ZlibHeaderChecks) {
  BitWriter body;  // a final fixed block holding "a"
  body.bits(1, 1);
  body.bits(1, 2);
  fixedLiteral(body, 'a');
  fixedLiteral(body, 256);
  Bytes data = body.finish();
  struct Row {
    Bytes header;
    IOERR open;
  } rows[] = {
      {{0x78, 0x9C}, 0},              // CM 8, check bits right
      {{0x78, 0x9D}, IOERR_FAIL},     // CMF x 256 + FLG not a multiple of 31
      {{0x79, 0x9C}, IOERR_FAIL},     // CM 9
      {{0x08, 0x1D}, 0},              // CINFO 0: not looked at
      {{0x78}, IOERR_EOF},            // cut inside the header
      {{}, IOERR_EOF},                // no data at all
      {{0x78, 0xBB, 1, 2}, IOERR_EOF} // FDICT, DICTID cut short
  };
  for (const Row& row : rows) {
    Bytes s = row.header;
    if (row.header.size() == 2) s.insert(s.end(), data.begin(), data.end());
    SCOPED_TRACE(::testing::PrintToString(row.header));
    Outcome o = decode(s, IOCOMPRESS_ZLIB);
    EXPECT_EQ(o.open, row.open);
    if (row.open == 0) {
      EXPECT_EQ(o.out, bytesOf("a"));
      Bytes peer;
      zlibInflate(s, false, &peer);
      EXPECT_EQ(peer, bytesOf("a"));
    } else if (row.header.size() == 2) {
      Bytes peer;
      EXPECT_FALSE(zlibInflate(s, false, &peer)) << "zlib rejects it too";
    }
  }
}

TEST(InflateEdge, PresetDictionaryIdIsSkipped) {
  BitWriter w;
  for (uint8_t b : {0x78, 0xBB, 0x12, 0x34, 0x56, 0x78}) w.byte(b);  // FDICT and a DICTID
  w.bits(1, 1);
  w.bits(1, 2);
  for (char ch : std::string("abc")) fixedLiteral(w, static_cast<uint8_t>(ch));
  fixedLiteral(w, 256);
  Outcome o = decode(w.finish(), IOCOMPRESS_ZLIB);
  EXPECT_EQ(o.open, 0);
  EXPECT_EQ(o.out, bytesOf("abc"));
  EXPECT_EQ(o.end, IOERR_EOF);
}

TEST(InflateEdge, RawDataThatLooksLikeAZlibHeader) {
  // 78 01 is a valid zlib header; as raw DEFLATE 0x78 starts a stored block.
  Bytes s = {0x78, 0x01, 0x00, 0xFE, 0xFF, 'Z', 0x01, 0x00, 0x00, 0xFF, 0xFF};
  Outcome o = decode(s);
  EXPECT_EQ(o.out, bytesOf("Z"));
  Bytes peer;
  EXPECT_TRUE(zlibInflate(s, true, &peer));
  EXPECT_EQ(peer, bytesOf("Z"));
}

// ---- stored blocks ----

TEST(InflateEdge, StoredBlocks) {
  BitWriter w;
  w.bits(0, 1);  // not final
  w.bits(0, 2);  // stored, LEN 0
  w.align();
  for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) w.byte(b);
  w.bits(1, 1);  // final, stored "hello" with an NLEN that is not ~LEN
  w.bits(0, 2);
  w.align();
  for (uint8_t b : {0x05, 0x00, 0x12, 0x34}) w.byte(b);
  for (char ch : std::string("hello")) w.byte(static_cast<uint8_t>(ch));
  Outcome o = decode(w.finish());
  EXPECT_EQ(o.out, bytesOf("hello"));
  EXPECT_EQ(o.end, IOERR_EOF);
}

// ---- back-references before the start ----

TEST(InflateEdge, DistanceBeforeTheStartReadsZeros) {
  for (uint32_t length : {8u, 6u}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (char ch : std::string("ABCD")) fixedLiteral(w, static_cast<uint8_t>(ch));
    // length 8: symbol 262; length 6: symbol 260. Distance 10: symbol 6, extra bit 1.
    fixedLiteral(w, length == 8 ? 262 : 260);
    fixedDistance(w, 6);
    w.bits(1, 1);
    fixedLiteral(w, 256);
    Outcome o = decode(w.finish());
    if (length == 8) {
      EXPECT_EQ(o.out, (Bytes{'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 'A', 'B'}));
      EXPECT_EQ(o.end, IOERR_EOF);
    } else {  // all six bytes would lie before the start
      EXPECT_EQ(o.out, bytesOf("ABCD"));
      EXPECT_EQ(o.end, IOERR_FAIL);
    }
  }
}

// ---- bad symbols and block types ----

TEST(InflateEdge, BadSymbolsAndBlockTypes) {
  struct Row {
    const char* name;
    int kind;  // 0: symbol 286, 1: distance 30, 2: BTYPE 3 after a block
  } rows[] = {{"length symbol 286", 0}, {"distance symbol 30", 1}, {"block type 3", 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BitWriter w;
    w.bits(row.kind == 2 ? 0 : 1, 1);
    w.bits(1, 2);
    fixedLiteral(w, 'q');
    if (row.kind == 0) {
      fixedLiteral(w, 286);
    } else if (row.kind == 1) {
      fixedLiteral(w, 257);
      fixedDistance(w, 30);
    } else {
      fixedLiteral(w, 256);
      w.bits(1, 1);
      w.bits(3, 2);
    }
    for (int i = 0; i < 4; ++i) w.byte(0);
    Bytes s = w.finish();
    Outcome o = decode(s);
    EXPECT_EQ(o.out, bytesOf("q"));
    EXPECT_EQ(o.end, IOERR_FAIL);
    Bytes peer;
    EXPECT_FALSE(zlibInflate(s, true, &peer)) << "zlib rejects it too";
  }
  BitWriter first;  // BTYPE 3 in the first block fails the open
  first.bits(1, 1);
  first.bits(3, 2);
  EXPECT_EQ(decode(first.finish()).open, IOERR_FAIL);
}

// ---- dynamic headers ----

// HLIT 261, HDIST 16; the repeat after the length of symbol 257 covers
// 258-260 and runs on into the distance lengths.
Bytes repeatAcrossStream() {
  std::vector<ClSym> seq = {{9, 0}};
  for (int i = 0; i < 42; ++i) seq.push_back({16, 3});  // 255 more 9s ...
  seq.push_back({16, 0});                                // ... 3 of them
  seq.push_back({2, 0});                                 // end of block
  seq.push_back({4, 0});                                 // 257
  for (uint8_t e : {3, 3, 1, 0}) seq.push_back({16, e}); // 6 + 6 + 4 + 3 = 3 literal/length + 16 distance lengths
  BitWriter w;
  dynamicHeader(w, true, 261, 16, kClLens, seq);
  std::vector<uint8_t> lit = smallLitLens();
  std::vector<uint8_t> dist(16, 4);
  writeSym(w, lit, 'x');
  writeSym(w, lit, 'y');
  writeSym(w, lit, 257);  // length 3
  writeSym(w, dist, 0);   // distance 1
  writeSym(w, lit, 256);
  return w.finish();
}

TEST(InflateEdge, RepeatRunsFromLiteralIntoDistanceLengths) {
  Bytes s = repeatAcrossStream();
  Outcome o = decode(s);
  EXPECT_EQ(o.out, bytesOf("xyyyy"));
  EXPECT_EQ(o.end, IOERR_EOF);
  Bytes peer;
  EXPECT_TRUE(zlibInflate(s, true, &peer));
  EXPECT_EQ(peer, o.out);
}

TEST(InflateEdge, RepeatAfterZerosRepeatsZero) {
  // Literal/length code {'a': 1 bit, end of block: 1 bit}; a 16 right after
  // a 17 repeats the zeros just written (RFC 1951), not the 1 before them.
  std::vector<ClSym> seq = {{18, 86}, {1, 0}, {17, 7}, {16, 0}, {18, 127}, {17, 4}, {1, 0}, {0, 0}};
  BitWriter w;
  dynamicHeader(w, true, 257, 1, kClLens, seq);
  w.code(0, 1);  // 'a'
  w.code(0, 1);  // 'a'
  w.code(1, 1);  // end of block
  Bytes s = w.finish();
  Outcome o = decode(s);
  EXPECT_EQ(o.out, bytesOf("aa"));
  Bytes peer;
  EXPECT_TRUE(zlibInflate(s, true, &peer));
  EXPECT_EQ(peer, o.out);
}

TEST(InflateEdge, SingleCodes) {
  std::vector<uint8_t> lit = smallLitLens();
  std::vector<ClSym> litSeq = direct(lit);
  struct Row {
    const char* name;
    uint8_t distLen;    // the one distance length (HDIST 1)
    bool match;         // the data holds a match
    bool restartBit;    // the distance code is sent as "1" then "0"
    Bytes out;
    IOERR end;
    bool zlibAgrees;
  } rows[] = {
      {"single distance code", 1, true, false, bytesOf("xxxx"), IOERR_EOF, true},
      // A 1 bit leads back to the root of a one-code tree: the walk starts again.
      {"single code walks again on a 1 bit", 1, true, true, bytesOf("xxxx"), IOERR_EOF, false},
      {"no distance code, literals only", 0, false, false, bytesOf("xx"), IOERR_EOF, true},
      {"no distance code, a match", 0, true, false, bytesOf("x"), IOERR_FAIL, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ClSym> seq = litSeq;
    seq.push_back({row.distLen, 0});
    BitWriter w;
    dynamicHeader(w, true, 261, 1, kClLens, seq);
    writeSym(w, lit, 'x');
    if (row.match) {
      writeSym(w, lit, 257);  // length 3, distance symbol 0 = distance 1
      if (row.restartBit) w.code(1, 1);
      w.code(0, 1);
    } else {
      writeSym(w, lit, 'x');
    }
    writeSym(w, lit, 256);
    Bytes s = w.finish();
    Outcome o = decode(s);
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.end, row.end);
    Bytes peer;
    bool ok = zlibInflate(s, true, &peer);
    if (row.zlibAgrees) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(peer, o.out);
    } else {
      EXPECT_FALSE(ok);
    }
  }
  // A literal/length code of one symbol, the end of block: nothing.
  std::vector<uint8_t> only(257, 0);
  only[256] = 1;
  std::vector<ClSym> seq = direct(only);
  seq.push_back({0, 0});
  BitWriter w;
  dynamicHeader(w, true, 257, 1, kClLens, seq);
  w.code(0, 1);
  Outcome o = decode(w.finish());
  EXPECT_EQ(o.open, 0);
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.end, IOERR_EOF);
}

// Complete codes whose lengths run 1 to 15 bits, literal/length and
// distance both: the codes longer than the lookup tables (12 to 15 bits)
// walk on from where the table left them, inside the fast loop, and the
// whole stream agrees with the tree walk and with zlib.
TEST(InflateEdge, LongCodesOfCompleteCodes) {
  std::vector<uint8_t> lit(266, 0);
  const char* byLength = "abcdefghijklm";  // 1 to 13 bits
  for (unsigned i = 0; byLength[i] != 0; ++i) lit[static_cast<uint8_t>(byLength[i])] = static_cast<uint8_t>(i + 1);
  lit[257] = 14;  // length 3
  lit[265] = 15;  // lengths 11 and 12
  lit[256] = 15;  // end of block
  std::vector<uint8_t> dist(16);
  for (unsigned k = 0; k < 16; ++k) dist[k] = static_cast<uint8_t>(k < 15 ? k + 1 : 15);
  std::vector<ClSym> seq = direct(lit);
  for (const ClSym& c : direct(dist)) seq.push_back(c);
  BitWriter w;
  dynamicHeader(w, true, 266, 16, kClLens, seq);
  for (int i = 0; i < 30; ++i)
    for (const char* c = byLength; *c != 0; ++c) writeSym(w, lit, static_cast<uint8_t>(*c));
  for (int i = 0; i < 400; ++i) {
    writeSym(w, lit, 257);  // length 3, distance 129 + 5 (15-bit distance code)
    writeSym(w, dist, 14);
    w.bits(5, 6);
    writeSym(w, lit, 265);  // length 12, distance 193 + 7 (15 bits)
    w.bits(1, 1);
    writeSym(w, dist, 15);
    w.bits(7, 6);
    writeSym(w, lit, 'm');
    writeSym(w, lit, 'l');
    writeSym(w, lit, 265);  // length 11, distance 25 + 2 (10 bits)
    w.bits(0, 1);
    writeSym(w, dist, 9);
    w.bits(2, 3);
    writeSym(w, lit, 257);  // length 3, distance 1 (1 bit)
    writeSym(w, dist, 0);
    writeSym(w, lit, 'a');
  }
  writeSym(w, lit, 256);
  Bytes s = w.finish();
  Outcome o = decode(s);
  EXPECT_EQ(o.end, IOERR_EOF);
  EXPECT_EQ(o.out.size(), 30u * 13 + 400u * (3 + 12 + 2 + 11 + 3 + 1));
  Bytes peer;
  ASSERT_TRUE(zlibInflate(s, true, &peer));
  EXPECT_EQ(o.out, peer);
}

TEST(InflateEdge, OverfullCodes) {
  struct Row {
    const char* name;
    std::vector<uint8_t> clLens;
    std::vector<ClSym> seq;  // literal/length lengths (HLIT 257), then one distance length
    IOERR open;
  };
  std::vector<ClSym> fourOnes = {{1, 0}, {16, 0}};        // 1 given, three repeated
  std::vector<ClSym> threeOnes = {{1, 0}, {1, 0}, {1, 0}};  // all given directly
  auto pad = [](std::vector<ClSym> seq, unsigned total) {
    unsigned n = 0;
    for (ClSym c : seq) n += c.sym == 16 ? 3u + c.extra : 1u;
    while (total - n >= 11) {
      unsigned k = std::min(138u, total - n);
      seq.push_back({18, static_cast<uint8_t>(k - 11)});
      n += k;
    }
    while (n < total) {
      seq.push_back({0, 0});
      ++n;
    }
    return seq;
  };
  Row rows[] = {
      // Three code-length codes of 1 bit: the tree needs more than 3 nodes.
      {"code-length code", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 18},
      // Repeated lengths are not counted before the build, which overflows.
      {"literal/length code by repeats", kClLens, pad(fourOnes, 258), 18},
      // Lengths given directly are counted: three 1-bit codes cannot exist.
      {"literal/length code given directly", kClLens, pad(threeOnes, 258), IOERR_FAIL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BitWriter w;
    dynamicHeader(w, true, 257, 1, row.clLens, row.seq);
    for (int i = 0; i < 8; ++i) w.byte(0);
    Bytes s = w.finish();
    EXPECT_EQ(decode(s).open, row.open);
    Bytes peer;
    EXPECT_FALSE(zlibInflate(s, true, &peer)) << "zlib rejects it too";
  }
  // An over-full distance code after a stored block: the code 18 reaches
  // the Read and the Seek unchanged, and the stored bytes stay readable.
  std::vector<uint8_t> lit = smallLitLens();
  std::vector<ClSym> seq = direct(lit);
  for (int i = 0; i < 3; ++i) seq.push_back({1, 0});  // HDIST 3, all 1 bit
  BitWriter w;
  w.bits(0, 1);
  w.bits(0, 2);
  w.align();
  for (uint8_t b : Bytes{0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}) w.byte(b);
  dynamicHeader(w, true, 261, 3, kClLens, seq);
  Bytes s = w.finish();
  for (bool walk : {false, true}) {
    MemSource src(s);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
    compress::inflateSetTreeWalk(d.s(), walk);
    uint8_t buf[16];
    uint32_t got = 9;
    EXPECT_EQ(d.h()->Read(d.h(), buf, 16, &got), 18);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(d.h()->Read(d.h(), buf, 16, &got), 0);
    EXPECT_EQ(Bytes(buf, buf + got), bytesOf("hello"));
    Decoder e;
    ASSERT_EQ(e.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
    EXPECT_EQ(e.h()->Seek(e.h(), 2, 0), 18);
  }
}

// ---- truncation ----

TEST(InflateEdge, TruncatedStreamsEndCleanly) {
  const CorpusStream* text = nullptr;
  for (const CorpusStream& c : corpus())
    if (c.name == "text.zlib6") text = &c;
  ASSERT_NE(text, nullptr);
  const Bytes& payload = *text->payload;
  const size_t size = text->stream.size();
  for (size_t cut : {size_t{3}, size_t{4}, size_t{40}, size_t{1000}, size_t{16384}, size_t{16385}, size / 2,
                     size - 5, size - 4}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Bytes s(text->stream.begin(), text->stream.begin() + static_cast<long>(cut));
    Outcome o = decodeWith(s, IOCOMPRESS_ZLIB, false, 65536);
    EXPECT_TRUE(o == decodeWith(s, IOCOMPRESS_ZLIB, true, 65536));
    if (o.open != 0) {
      EXPECT_EQ(o.open, IOERR_EOF);
      continue;
    }
    EXPECT_EQ(o.end, IOERR_EOF);
    ASSERT_LE(o.out.size(), payload.size());
    EXPECT_TRUE(std::equal(o.out.begin(), o.out.end(), payload.begin()));
    if (cut >= size - 4) {
      EXPECT_EQ(o.out.size(), payload.size());  // only the Adler-32 is missing
    }
  }
}

}  // namespace
}  // namespace zqk::test
