// Range streams (kind 8): bounds, seeks, repositioning of a shared source,
// GetInfo forwarding, and sources beyond 4 GiB.
#include <gtest/gtest.h>

#include <vector>

#include "streams/fake_source.h"
#include "zqkut/iostreams.h"

namespace {

using zqk::test::FakeSource;
using zqk::test::patternByte;

IOHandle* openRange(IOHandle* source, uint64_t first, uint64_t last, uint32_t flags = IOOPEN_NOSNIFF) {
  IORangeSpec spec{source, first, last};
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_RANGE, &spec, flags), 0);
  return h;
}

// A memory stream over bytes 0..99.
struct MemSource {
  std::vector<uint8_t> bytes;
  IOHandle* h = nullptr;
  MemSource() : bytes(100) {
    for (int i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i);
    IOMemSpec spec{sizeof(IOMemSpec), bytes.data(), 100, nullptr, 100};
    EXPECT_EQ(IOOpen(&h, IOSPEC_MEMORY, &spec, 0), 0);
  }
  ~MemSource() { IOMemClose(h); }
};

TEST(Range, ReadsItsBytesThenEnds) {
  MemSource src;
  IOHandle* r = openRange(src.h, 10, 19);
  uint8_t buf[50] = {};
  uint32_t got = 99;
  EXPECT_EQ(r->Read(r, buf, 50, &got), 0);
  ASSERT_EQ(got, 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], 10 + i);
  got = 99;
  EXPECT_EQ(r->Read(r, buf, 50, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);
  // A read of 0 bytes succeeds without touching the source, got may be null.
  EXPECT_EQ(r->Read(r, buf, 0, nullptr), 0);
  // Writes do nothing and leave put alone.
  uint32_t put = 7;
  EXPECT_EQ(r->Write(r, buf, 5, &put), 0);
  EXPECT_EQ(put, 7u);
  EXPECT_EQ(src.bytes[10], 10);
  r->Close(r);
}

struct SeekCase {
  bool wide;       // through Seek64
  uint16_t origin;
  int64_t offset;
  uint32_t from;   // position before the seek
  IOERR result;
  uint32_t after;  // position after it
};

TEST(Range, SeekBoundsTable) {
  const SeekCase cases[] = {
      {false, 0, 10, 3, 0, 10},  {false, 0, 11, 3, IOERR_SEEKRANGE, 3}, {false, 2, -10, 5, 0, 0},
      {false, 1, -1, 0, IOERR_SEEKRANGE, 0}, {false, 1, 4, 5, 0, 9}, {false, 2, 0, 1, 0, 10},
      {false, 2, 1, 1, IOERR_SEEKRANGE, 1}, {false, 0, -1, 4, IOERR_SEEKRANGE, 4},
      {true, 0, 10, 3, 0, 10},   {true, 0, 11, 3, IOERR_SEEKRANGE, 3},  {true, 2, -10, 5, 0, 0},
      {true, 1, -1, 0, IOERR_SEEKRANGE, 0},  {true, 2, -11, 5, IOERR_SEEKRANGE, 5},
      {true, 0, INT64_MAX, 2, IOERR_SEEKRANGE, 2}, {true, 0, INT64_MIN, 2, IOERR_SEEKRANGE, 2},
  };
  MemSource src;
  for (const SeekCase& c : cases) {
    IOHandle* r = openRange(src.h, 10, 19);
    ASSERT_EQ(r->Seek(r, 0, static_cast<int32_t>(c.from)), 0);
    IOERR e = c.wide ? r->Seek64(r, c.origin, c.offset) : r->Seek(r, c.origin, static_cast<int32_t>(c.offset));
    EXPECT_EQ(e, c.result) << c.wide << " " << c.origin << " " << c.offset;
    uint32_t p = 0;
    uint64_t p64 = 0;
    EXPECT_EQ(r->Tell(r, &p), 0);
    EXPECT_EQ(r->Tell64(r, &p64), 0);
    EXPECT_EQ(p, c.after) << c.wide << " " << c.origin << " " << c.offset;
    EXPECT_EQ(p64, c.after);
    // The next byte read is the one at the new position.
    if (c.after < 10) {
      uint8_t b = 0;
      uint32_t got = 0;
      EXPECT_EQ(r->Read(r, &b, 1, &got), 0);
      EXPECT_EQ(b, 10 + c.after);
    }
    r->Close(r);
  }
}

TEST(Range, FirstAboveLastRefusesReads) {
  MemSource src;
  IOHandle* r = openRange(src.h, 20, 5);
  uint8_t b;
  uint32_t got = 5;
  EXPECT_EQ(r->Read(r, &b, 1, &got), IOERR_SEEKRANGE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(r->Seek(r, 0, 0), IOERR_SEEKRANGE);
  r->Close(r);
  // An empty range (last = first - 1) can be positioned at 0 but reads -8.
  r = openRange(src.h, 20, 19);
  EXPECT_EQ(r->Seek(r, 0, 0), 0);
  EXPECT_EQ(r->Read(r, &b, 1, &got), IOERR_SEEKRANGE);
  r->Close(r);
}

TEST(Range, TwoRangesAndAPlainReaderTakeTurns) {
  MemSource src;
  IOHandle* a = openRange(src.h, 0, 49);
  IOHandle* b = openRange(src.h, 50, 99);
  std::vector<uint8_t> fromA, fromB, plain;
  ASSERT_EQ(src.h->Seek(src.h, 0, 30), 0);
  for (int turn = 0; turn < 10; ++turn) {
    uint8_t buf[7];
    uint32_t got = 0;
    ASSERT_EQ(a->Read(a, buf, 5, &got), 0);
    fromA.insert(fromA.end(), buf, buf + got);
    ASSERT_EQ(b->Read(b, buf, 5, &got), 0);
    fromB.insert(fromB.end(), buf, buf + got);
    // The plain reader keeps its own position by seeking before each read.
    ASSERT_EQ(src.h->Seek(src.h, 0, 30 + turn * 3), 0);
    ASSERT_EQ(src.h->Read(src.h, buf, 3, &got), 0);
    plain.insert(plain.end(), buf, buf + got);
  }
  ASSERT_EQ(fromA.size(), 50u);
  ASSERT_EQ(fromB.size(), 50u);
  ASSERT_EQ(plain.size(), 30u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(fromA[i], i);
    EXPECT_EQ(fromB[i], 50 + i);
  }
  for (int i = 0; i < 30; ++i) EXPECT_EQ(plain[i], 30 + i);
  a->Close(a);
  b->Close(b);
}

TEST(Range, CloseRestoresTheSourcePosition) {
  MemSource src;
  ASSERT_EQ(src.h->Seek(src.h, 0, 77), 0);
  IOHandle* r = openRange(src.h, 10, 19);
  uint32_t p = 0;
  ASSERT_EQ(src.h->Tell(src.h, &p), 0);
  EXPECT_EQ(p, 10u);  // the open positions the source at first
  uint8_t buf[4];
  uint32_t got;
  ASSERT_EQ(r->Read(r, buf, 4, &got), 0);
  r->Close(r);
  ASSERT_EQ(src.h->Tell(src.h, &p), 0);
  EXPECT_EQ(p, 77u);
}

TEST(Range, GetInfoAnswersAndForwards) {
  FakeSource src(1000, false);
  IOHandle* r = openRange(src.h(), 100, 199);
  uint32_t v = 0;
  uint64_t v64 = 0;
  IOHandle* s = nullptr;
  EXPECT_EQ(r->GetInfo(r, IOINFO_KIND, &v), 0);
  EXPECT_EQ(v, 8u);
  EXPECT_EQ(r->GetInfo(r, IOINFO_SOURCE, &s), 0);
  EXPECT_EQ(s, src.h());
  // Sizes are the source's, not the range's.
  EXPECT_EQ(r->GetInfo(r, IOINFO_SIZE, &v), 0);
  EXPECT_EQ(v, 1000u);
  EXPECT_EQ(r->GetInfo(r, IOINFO_SIZE64, &v64), 0);
  EXPECT_EQ(v64, 1000u);
  for (uint32_t id : {4u, 8u, 9u}) EXPECT_EQ(r->GetInfo(r, id, nullptr), IOERR_UNSUPPORTED) << id;
  for (uint32_t id : {5u, 24u}) EXPECT_EQ(r->GetInfo(r, id, nullptr), 0) << id;
  EXPECT_EQ(r->GetInfo(r, IOINFO_FULLNAME, nullptr), IOERR_BADINFOID);  // forwarded
  r->Close(r);
}

TEST(Range, SourceFailuresPassThroughAndKeepThePosition) {
  FakeSource src(1000, false);
  IOHandle* r = openRange(src.h(), 100, 199);
  uint8_t buf[8];
  uint32_t got = 3;
  ASSERT_EQ(r->Read(r, buf, 4, &got), 0);
  for (IOERR FakeSource::*fail : {&FakeSource::failTell, &FakeSource::failSeek, &FakeSource::failRead}) {
    src.position = 0;  // somebody moved the source: the range must seek
    src.*fail = -14;
    EXPECT_EQ(r->Read(r, buf, 4, &got), -14);
    src.*fail = 0;
    uint64_t p = 0;
    r->Tell64(r, &p);
    EXPECT_EQ(p, 4u);
  }
  src.failSeek = -5;
  EXPECT_EQ(r->Seek(r, 0, 10), -5);
  uint32_t p = 0;
  r->Tell(r, &p);
  EXPECT_EQ(p, 4u);
  src.failSeek = 0;
  r->Close(r);

  // A source that cannot be positioned at first fails the open and leaves
  // *out alone.
  src.failSeek = IOERR_FAIL;
  IORangeSpec spec{src.h(), 5, 9};
  IOHandle* keep = reinterpret_cast<IOHandle*>(0x1);
  EXPECT_EQ(IOOpen(&keep, IOSPEC_RANGE, &spec, IOOPEN_NOSNIFF), IOERR_FAIL);
  EXPECT_EQ(keep, reinterpret_cast<IOHandle*>(0x1));
}

TEST(Range, ReadRepositionsOnlyWhenTheSourceMoved) {
  FakeSource src(1000, false);
  IOHandle* r = openRange(src.h(), 100, 199);
  const int seeksAfterOpen = src.seeks;
  uint8_t buf[8];
  uint32_t got;
  ASSERT_EQ(r->Read(r, buf, 8, &got), 0);
  ASSERT_EQ(r->Read(r, buf, 8, &got), 0);
  EXPECT_EQ(src.seeks, seeksAfterOpen);
  src.position = 3;
  ASSERT_EQ(r->Read(r, buf, 8, &got), 0);
  EXPECT_EQ(src.seeks, seeksAfterOpen + 1);
  EXPECT_EQ(src.seekTargets.back(), 116u);
  EXPECT_EQ(buf[0], patternByte(116));
  r->Close(r);
}

TEST(Range, BeyondFourGiBUsesTheSourcesWidePositions) {
  const uint64_t first = 5ull << 30, last = first + 999;
  FakeSource src(6ull << 30, true);
  src.position = (4ull << 30) + 12;  // restored on Close
  IOHandle* r = openRange(src.h(), first, last);
  uint8_t buf[16];
  uint32_t got;
  ASSERT_EQ(r->Read(r, buf, 16, &got), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], patternByte(first + i));
  ASSERT_EQ(r->Seek64(r, 2, -4), 0);
  src.position = 0;
  ASSERT_EQ(r->Read(r, buf, 16, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buf[0], patternByte(last - 3));
  r->Close(r);
  EXPECT_EQ(src.position, (4ull << 30) + 12);
  for (uint64_t t : src.seekTargets) EXPECT_GE(t, 4ull << 30) << "a seek landed on the low 32 bits";
}

TEST(Range, NarrowSourceBeyondFourGiBIsRefusedNotCut) {
  const uint64_t first = 5ull << 30;
  FakeSource src(6ull << 30, false);
  IORangeSpec spec{src.h(), first, first + 99};
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_RANGE, &spec, IOOPEN_NOSNIFF), IOERR_SEEKRANGE);
  EXPECT_TRUE(src.seekTargets.empty());

  // A range that crosses 4 GiB on a narrow source reads up to 4 GiB only.
  FakeSource src2(6ull << 30, false);
  IOHandle* r = openRange(src2.h(), (4ull << 30) - 8, (4ull << 30) + 8);
  uint8_t buf[8];
  uint32_t got = 0;
  ASSERT_EQ(r->Read(r, buf, 8, &got), 0);
  // The source stands at 4 GiB now, which it cannot tell or reach: the read
  // fails rather than reading at the low 32 bits.
  src2.reads = 0;
  EXPECT_NE(r->Read(r, buf, 8, &got), 0);
  EXPECT_EQ(src2.reads, 0);
  ASSERT_EQ(r->Seek64(r, 0, 9), IOERR_SEEKRANGE);
  for (uint64_t t : src2.seekTargets) EXPECT_GE(t, (4ull << 30) - 8);
  r->Close(r);
}

TEST(Range, OpensWithTheSignatureTest) {
  // Without IOOPEN_NOSNIFF the dispatcher reads the first eight bytes of the
  // range; a range that is no compound file stays a range at position 0.
  MemSource src;
  IOHandle* r = openRange(src.h, 10, 19, IOOPEN_READ);
  uint32_t kind = 0, p = 9;
  EXPECT_EQ(r->GetInfo(r, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, 8u);
  EXPECT_EQ(r->Tell(r, &p), 0);
  EXPECT_EQ(p, 0u);
  r->Close(r);
}

TEST(Range, BadOpenRecords) {
  IOHandle* h = reinterpret_cast<IOHandle*>(0x1);
  EXPECT_EQ(IOOpen(&h, IOSPEC_RANGE, nullptr, 0), IOERR_BADARG);
  IORangeSpec spec{nullptr, 0, 9};
  EXPECT_EQ(IOOpen(&h, IOSPEC_RANGE, &spec, 0), IOERR_BADARG);
  EXPECT_EQ(h, reinterpret_cast<IOHandle*>(0x1));
}

}  // namespace
