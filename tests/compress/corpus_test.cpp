// Streams made by real encoders (python zlib at every level, zlib and raw
// framing, a preset dictionary; gzip; zip; 7-Zip) decode byte-identically
// through decoder streams of types 1 and 14, read in every piece size, by
// the table path and by the plain tree walk, and with seeks back and forth
// across the spill.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compress/inflate.h"
#include "compress/support.h"

namespace zqk::test {
namespace {

std::vector<std::string> streamNames() {
  std::vector<std::string> names;
  for (const char* stem : {"text", "binary"}) {
    for (int level = 0; level < 10; ++level) {
      names.push_back(std::string(stem) + ".zlib" + std::to_string(level));
      names.push_back(std::string(stem) + ".raw" + std::to_string(level));
    }
    for (const char* tool : {"gzip", "zip", "7zzip", "7zgzip"}) names.push_back(std::string(stem) + "." + tool);
  }
  names.push_back("text.zdict");
  return names;
}

const CorpusStream& stream(const std::string& name) {
  for (const CorpusStream& c : corpus())
    if (c.name == name) return c;
  throw std::runtime_error("no stream " + name);
}

class CorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusTest, DecodesLikeZlibInEveryPieceSize) {
  const CorpusStream& c = stream(GetParam());
  const Bytes& payload = *c.payload;
  if (c.name != "text.zdict") {  // zlib wants the dictionary, which the stream never uses
    Bytes peer;
    ASSERT_TRUE(zlibInflate(c.stream, c.type == IOCOMPRESS_DEFLATE, &peer));
    ASSERT_EQ(peer, payload);
  }

  MemSource src(c.stream);
  struct Way {
    uint32_t piece;
    bool walk;
  };
  for (Way way : {Way{65536, false}, Way{65536, true}, Way{4093, false}, Way{0, false}, Way{1, false}}) {
    SCOPED_TRACE("piece " + std::to_string(way.piece) + (way.walk ? " tree walk" : ""));
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), c.type), 0);
    compress::inflateSetTreeWalk(d.s(), way.walk);
    Bytes out;
    IOERR end;
    if (way.piece == 1 && payload.size() > 1000000) {
      // A byte at a time through the first spill, then in large pieces.
      uint8_t b;
      uint32_t got;
      for (size_t i = 0; i < 300000; ++i) {
        ASSERT_EQ(d.h()->Read(d.h(), &b, 1, &got), 0);
        ASSERT_EQ(got, 1u);
        out.push_back(b);
      }
      end = readToEnd(d.h(), 65536, &out);
    } else {
      end = readToEnd(d.h(), way.piece, &out);
    }
    EXPECT_EQ(end, IOERR_EOF);
    ASSERT_EQ(out.size(), payload.size());
    EXPECT_TRUE(out == payload);
  }
}

TEST_P(CorpusTest, SeeksBackAndForthAcrossTheSpill) {
  const CorpusStream& c = stream(GetParam());
  const Bytes& payload = *c.payload;
  MemSource src(c.stream);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), c.type), 0);
  IOHandle* h = d.h();
  std::mt19937 rnd(11);
  Bytes buf;
  const uint32_t size = static_cast<uint32_t>(payload.size());
  uint32_t decodedFar = 0;
  for (int step = 0; step < 120; ++step) {
    uint32_t target;
    int how = static_cast<int>(rnd() % 5);
    if (step == 60) {  // decode everything, then come back
      ASSERT_EQ(h->Seek(h, 2, -10), 0);
      uint32_t at = 0;
      ASSERT_EQ(h->Tell(h, &at), 0);
      EXPECT_EQ(at, size - 10);
      decodedFar = size;
      continue;
    }
    if (how == 0) {  // just before or after the window base: the spill boundary
      uint32_t base = d.s()->windowBase;
      target = base > 5000 ? base - 5000 + rnd() % 10000 : rnd() % 10000;
    } else if (how == 1) {
      target = decodedFar + rnd() % 400000;  // forward, beyond what is decoded
    } else {
      target = rnd() % size;
    }
    if (target >= size) target = size - 1;
    if (how == 3) {
      uint32_t at = 0;
      ASSERT_EQ(h->Tell(h, &at), 0);
      ASSERT_EQ(h->Seek(h, 1, static_cast<int32_t>(target - at)), 0);
    } else if (how == 4) {
      ASSERT_EQ(h->Seek64(h, 0, target), 0);
    } else {
      ASSERT_EQ(h->Seek(h, 0, static_cast<int32_t>(target)), 0);
    }
    uint32_t n = 1 + rnd() % 300000;
    buf.resize(n);
    uint32_t got = 0;
    ASSERT_EQ(h->Read(h, buf.data(), n, &got), 0) << "at " << target;
    uint32_t expect = std::min<uint32_t>(n, size - target);
    ASSERT_EQ(got, expect);
    ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + got, payload.begin() + target)) << "at " << target;
    decodedFar = std::max(decodedFar, target + got);
  }
  EXPECT_EQ(h->Seek(h, 0, static_cast<int32_t>(size) + 1), IOERR_EOF);
  EXPECT_EQ(h->Seek(h, 0, static_cast<int32_t>(size)), 0);
  uint32_t got = 7;
  uint8_t b;
  EXPECT_EQ(h->Read(h, &b, 1, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);
}

INSTANTIATE_TEST_SUITE_P(Encoders, CorpusTest, ::testing::ValuesIn(streamNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace zqk::test
