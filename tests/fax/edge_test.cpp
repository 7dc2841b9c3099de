// Hand-made fax streams for what the encoders' streams do not show: row
// ends, RTC and EOFB, bad codes, alignment, truncation, source failures,
// Seek to the end with a spill.
#include <gtest/gtest.h>

#include "fax/fax_support.h"

namespace zqk::test {
namespace {

// Codes of T.4 used below (first bit first).
constexpr uint32_t kWhite8 = 0x13;   // 10011 (5 bits)
constexpr uint32_t kWhite2 = 0x7;    // 0111 (4 bits)
constexpr uint32_t kWhite3 = 0x8;    // 1000 (4 bits)
constexpr uint32_t kWhite10 = 0x7;   // 00111 (5 bits)
constexpr uint32_t kBlack1 = 0x2;    // 010 (3 bits)
constexpr uint32_t kBlack5 = 0x3;    // 0011 (4 bits)
constexpr uint32_t kEol = 0x1;       // 000000000001 (12 bits)

struct Case {
  const char* name;
  Bytes stream;
  int32_t k;
  uint32_t options;
  uint32_t columns;
  Bytes rows;     // what is delivered, 1 = black, pad bits 0
  IOERR first;    // the first failure (-9: none)
};

Bytes rtcStream() {
  FaxWriter w;
  w.bits(kEol, 12);
  w.bits(kWhite3, 4);
  w.bits(kBlack5, 4);
  for (int i = 0; i < 6; ++i) w.bits(kEol, 12);
  return w.finish();
}

Bytes shortRowStream() {
  // Row 1 ends on an EOL after 2 white and 1 black pixel; row 2 is white.
  FaxWriter w;
  w.bits(kEol, 12);
  w.bits(kWhite2, 4);
  w.bits(kBlack1, 3);
  w.bits(kEol, 12);
  w.bits(kWhite8, 5);
  return w.finish();
}

Bytes overrunStream() {
  // MH: a white run of 10 in a row of 8, then white 3 black 5.
  FaxWriter w;
  w.bits(kWhite10, 5);
  w.bits(kWhite3, 4);
  w.bits(kBlack5, 4);
  return w.finish();
}

Bytes wordAlignedStream() {
  // MH rows each starting at a 16-bit boundary.
  FaxWriter w;
  w.bits(kWhite8, 5);
  w.bits(0, 11);
  w.bits(kWhite3, 4);
  w.bits(kBlack5, 4);
  w.bits(0, 8);
  w.bits(kWhite3, 4);
  w.bits(kBlack5, 4);
  return w.finish();
}

Bytes g4Invalid() {
  // T.6: a white row (V0), then horizontal mode with 9 zeros and a 1, which
  // is no white code: nothing moves past it.
  FaxWriter w;
  w.mode("V0");
  w.mode("H");
  w.bits(1, 10);
  w.bits(0xFFF, 12);
  return w.finish();
}

Bytes g4Eofb(int rows) {
  FaxWriter w;
  for (int i = 0; i < rows; ++i) w.mode("V0");
  w.mode("EOL");
  w.mode("EOL");
  w.bits(0xFF, 8);  // after the EOFB: never read
  return w.finish();
}

TEST(FaxEdge, HandMadeRows) {
  const Case cases[] = {
      // An RTC after a T.4 row: five white rows.
      {"rtc", rtcStream(), 0, 1 | 16, 8, {0x1F, 0, 0, 0, 0, 0}, IOERR_EOF},
      {"short row completed with white", shortRowStream(), 0, 1 | 16, 8, {0x20, 0x00}, IOERR_EOF},
      // The overrun row is cut to the width: no run is left, so it is white.
      {"overrun cut", overrunStream(), 0, 64 | 16, 8, {0x00, 0x1F}, IOERR_EOF},
      {"16-bit alignment", wordAlignedStream(), 0, 64 | 8 | 16, 8, {0x00, 0x1F, 0x1F}, IOERR_EOF},
      {"T.6 invalid code ends the data", g4Invalid(), -1, 16, 8, {0x00}, IOERR_EOF},
      {"T.6 EOFB", g4Eofb(3), -1, 0, 12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, IOERR_EOF},
  };
  for (const Case& c : cases) {
    for (uint32_t piece : {1u, 3u, 1000u}) {
      MemSource src(c.stream);
      Decoder d;
      ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, faxK(c.k), c.options, faxSize(c.columns, 0)), 0) << c.name;
      Bytes out;
      EXPECT_EQ(readToEnd(d.h(), piece, &out), c.first) << c.name;
      EXPECT_EQ(out.size(), c.rows.size()) << c.name;
      EXPECT_EQ(firstBadRow(out, c.rows, c.columns, static_cast<uint32_t>(c.rows.size() / ((c.columns + 7) / 8))), -1)
          << c.name;
    }
  }
}

TEST(FaxEdge, TruncatedDataDeliversWholeRowsOnly) {
  const FaxStream& f = faxStream("text1728.tiff_g4");
  const uint32_t bpr = (f.columns + 7) / 8;
  for (size_t cut : {f.stream.size() / 3, f.stream.size() / 2, f.stream.size() - 4}) {
    MemSource src(Bytes(f.stream.begin(), f.stream.begin() + cut));
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, faxK(-1), f.options, faxSize(f.columns, f.rows)), 0);
    Bytes out;
    EXPECT_EQ(readToEnd(d.h(), 7, &out), IOERR_EOF);
    EXPECT_EQ(out.size() % bpr, 0u);
    EXPECT_LT(out.size(), f.expected.size());
    EXPECT_EQ(firstBadRow(out, f.expected, f.columns, static_cast<uint32_t>(out.size() / bpr)), -1);
  }
}

TEST(FaxEdge, RefusedOpens) {
  const FaxStream& f = faxStream("text100.gs_k0_e1_a0_b1");
  {
    MemSource src(f.stream);
    Decoder d;
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, 0, f.options, faxSize(0, 5)), IOERR_FAIL);  // no columns
    EXPECT_EQ(d.h(), nullptr);
  }
  {
    MemSource src(f.stream);
    src.failOn(MemSource::seek, 1, IOERR_SEEKRANGE);  // seeking to 0
    Decoder d;
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, 0, f.options, faxSize(f.columns, 0)), IOERR_SEEKRANGE);
  }
  {
    // No EOL mode asked for: the trial runs and the rewind after it fails.
    MemSource src(f.stream);
    src.failOn(MemSource::seek, 2, IOERR_SEEKRANGE);
    Decoder d;
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, 0, f.options & ~1u, faxSize(f.columns, 0)), IOERR_SEEKRANGE);
    EXPECT_EQ(d.h(), nullptr);
  }
}

// 200,000 white rows of 8 pixels in T.6: one V0 each, 25,000 bytes.
Bytes manyWhiteRows(uint32_t rows) {
  FaxWriter w;
  for (uint32_t i = 0; i < rows; ++i) w.mode("V0");
  return w.finish();
}

TEST(FaxEdge, SourceFailureIsReportedOnce) {
  MemSource src(manyWhiteRows(200000));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, faxK(-1), 0, faxSize(8, 0)), 0);
  src.failOn(MemSource::read, 1, IOERR_SHORTRECORD);  // the refill after the first 16 KiB
  Bytes out;
  EXPECT_EQ(readToEnd(d.h(), 4096, &out), IOERR_SHORTRECORD);
  // The rows of the first 16 KiB, but for the last few: a mode code is
  // looked up in 7 bits, and those were not all there.
  EXPECT_LE(out.size(), 16384u * 8);
  EXPECT_GE(out.size(), 16384u * 8 - 7);
  EXPECT_EQ(out, Bytes(out.size(), 0xFF));
}

TEST(FaxEdge, SeekToTheEndThroughTheSpill) {
  // 10,000 columns x 300 white rows: 375,000 bytes, more than the window.
  MemSource src(manyWhiteRows(300));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, faxK(-1), 0, faxSize(10000, 300)), 0);
  ASSERT_EQ(d.h()->Seek(d.h(), 2, 0), 0);
  uint32_t end = 0;
  ASSERT_EQ(d.h()->Tell(d.h(), &end), 0);
  EXPECT_EQ(end, 375000u);
  ASSERT_EQ(d.h()->Seek(d.h(), 0, 0), 0);
  Bytes out;
  EXPECT_EQ(readToEnd(d.h(), 0, &out), IOERR_EOF);
  EXPECT_EQ(out, Bytes(375000, 0xFF));
}

}  // namespace
}  // namespace zqk::test
