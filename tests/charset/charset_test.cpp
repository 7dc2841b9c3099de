// Character-set ids: pseudo ids, code pages, the file-id tables, lead and
// trail bytes, double-byte widening, font classes and script tests.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "foundation/globals.h"
#include "zqkut.h"

namespace {

using zqk::foundation::charSet;

// Sets the four system ids for its scope.
class SystemSets {
 public:
  SystemSets(uint32_t ansi, uint32_t oem, uint32_t mac, uint32_t os) {
    // The old values are saved before the first overwrite; slots 8 to 11 are global state that
    // other tests in the process share.
    for (uint32_t i = 0; i < 4; ++i) saved_[i] = charSet(8 + i);
    charSet(8) = ansi;
    charSet(9) = oem;
    charSet(10) = mac;
    charSet(11) = os;
  }
  // Running as a destructor, the restore also happens when a failed ASSERT leaves the test early.
  ~SystemSets() {
    for (uint32_t i = 0; i < 4; ++i) charSet(8 + i) = saved_[i];
  }

 private:
  uint32_t saved_[4];
};

TEST(CharSetIds, PseudoIdsResolveToTheSystemSets) {
  // Four different values, so that an id resolved through the wrong slot shows up as a wrong
  // result.
  SystemSets s(0x13A40000, 0x13520100, 0x80030100, 0x14E20100);
  EXPECT_EQ(UTGetOSCharSet(), 0x14E20100u);
  struct Row {
    uint32_t id, want;
  };
  // Both 0 and 0x00030100 give the ansi set, 0x00010100 the oem set and 0x00020100 the mac set.
  // The match is on the whole id: 0x00010101 differs in its last byte and comes back unchanged, as
  // do ordinary ids.
  for (Row r : {Row{0, 0x13A40000}, Row{0x00030100, 0x13A40000}, Row{0x00010100, 0x13520100},
                Row{0x00020100, 0x80030100}, Row{0x00040100, 0x00040100}, Row{0x00010101, 0x00010101},
                Row{0x14B00000, 0x14B00000}, Row{0xFFFFFFFF, 0xFFFFFFFF}}) {
    EXPECT_EQ(UTGetUnknownCharSet(r.id), r.want) << std::hex << r.id;
  }
}

TEST(CharSetIds, CodePageRule) {
  struct Row {
    uint32_t cp, id;
  };
  // The upper half is 0x1000 plus the code page: 932 is 0x3A4, which gives 0x13A4. The lower half
  // is 0x0100, or 0 for the double-byte pages. The rows 900 and 999 show that the 9xx pages get 0
  // even where no real double-byte page is meant, while 874 just below keeps 0x0100.
  for (Row r : {Row{437, 0x11B50100}, Row{850, 0x13520100}, Row{874, 0x136A0100}, Row{932, 0x13A40000},
                Row{936, 0x13A80000}, Row{949, 0x13B50000}, Row{950, 0x13B60000}, Row{900, 0x13840000},
                Row{999, 0x13E70000}, Row{1252, 0x14E40100}, Row{1258, 0x14EA0100}, Row{1361, 0x15510000}}) {
    EXPECT_EQ(zqk::foundation::charSetIdOfCodePage(r.cp, 0), r.id) << r.cp;
  }
  // Every double-byte code page id is one the file-id table knows.
  for (uint32_t cp : {932, 936, 949, 950, 1361})
    EXPECT_NE(UTFileIDFromCharSet(zqk::foundation::charSetIdOfCodePage(cp, 0)), 1999) << cp;
}

TEST(FileIds, BothDirections) {
  struct Row {
    int16_t fileId;
    uint32_t set;
  };
  // File id -> set, including ids of one set that are not the one it gives back.
  for (Row r : {Row{4004, 0x00010100}, Row{4007, 0x00020100}, Row{1101, 0x14E40100}, Row{1132, 0x14E40100},
                Row{4132, 0x14E40100}, Row{1116, 0x14E30100}, Row{1170, 0x10000100}, Row{4000, 0x10000100},
                Row{1153, 0x0F0C0000}, Row{4025, 0x000B000B}, Row{4082, 0x15510000}, Row{1184, 0x41F40100},
                Row{4119, 0x800B0000}, Row{1999, 0x00030100}, Row{4005, 0x00030100}, Row{0, 0x00030100},
                Row{-1, 0x00030100}, Row{4001, 0x00030100}, Row{4133, 0x00030100}}) {
    EXPECT_EQ(UTCharSetFromFileID(r.fileId), r.set) << r.fileId;
  }
  // Set -> file id: one chosen id each, two rows of their own, 1999 else.
  for (Row r : {Row{4093, 0x14E40100}, Row{1118, 0x14E30100}, Row{1119, 0x000A0101}, Row{4002, 0x10000100},
                Row{4008, 0x00020100}, Row{4003, 0x14B00000}, Row{4082, 0x15510000}, Row{1184, 0x41F40100},
                Row{1170, 0}, Row{4005, 0x00030100}, Row{1999, 0x15510100}, Row{1999, 0x00080103},
                Row{1999, 0x14E40101}}) {
    // Set 0 does not survive a round trip: it gives 1170, which reads back as 0x10000100. The
    // sweep below starts from sets that file ids yield, so it never meets this case.
    EXPECT_EQ(UTFileIDFromCharSet(r.set), r.fileId) << std::hex << r.set;
  }
  // Over the whole 16-bit range: 136 file ids carry a set, 61 sets in all,
  // and the file id of each set gives that set back.
  std::set<uint32_t> sets;
  int known = 0;
  // The counter is an int because an int16_t could never exceed 32767 and the loop would not end.
  for (int f = -32768; f <= 32767; ++f) {
    uint32_t set = UTCharSetFromFileID(static_cast<int16_t>(f));
    // 0x00030100 is the fallback for unknown file ids, so it marks an id without a set and is not
    // counted.
    if (set == 0x00030100) continue;
    ++known;
    sets.insert(set);
    EXPECT_TRUE((f >= 1101 && f <= 1184) || (f >= 4000 && f <= 4132)) << f;
    // The comparison is between sets, not file ids, since several ids share a set: 1101 gives
    // 0x14E40100, whose chosen id is 4093, and 4093 must lead back to 0x14E40100.
    EXPECT_EQ(UTCharSetFromFileID(UTFileIDFromCharSet(set)), set) << f;
  }
  EXPECT_EQ(known, 136);
  EXPECT_EQ(sets.size(), 61u);
}

TEST(DoubleByte, LeadAndTrailBytes) {
  struct Range {
    uint8_t lo, hi;
  };
  struct Set {
    uint32_t id;
    std::vector<Range> lead, trail;
    int hole;  // a trail byte the range excludes, or -1
  };
  const Set sets[] = {
      {0x13A40000, {{0x81, 0x9F}, {0xE0, 0xFC}}, {{0x40, 0xFC}}, 0x7F},
      {0x13A80000, {{0x81, 0xFE}}, {{0xA1, 0xFE}}, -1},
      {0x13B50000, {{0x81, 0xFE}}, {{0xA1, 0xFE}}, -1},
      {0x13B60000, {{0xA1, 0xC6}, {0xC9, 0xF9}}, {{0x40, 0xFE}}, 0x7F},
      {0x15510000, {}, {}, -1},  // 1361 converts byte by byte here
      {0x0F0C0000, {}, {}, -1},
      {0x14E40100, {}, {}, -1},
      {0x00000000, {}, {}, -1},  // pseudo ids are not resolved
  };
  // Both ends of a range count as inside. An empty list matches nothing, so for those sets all 256
  // bytes must be refused as lead and as trail.
  auto in = [](const std::vector<Range>& rs, int b) {
    for (Range r : rs)
      if (b >= r.lo && b <= r.hi) return true;
    return false;
  };
  for (const Set& s : sets) {
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(UTIsLeadByte(s.id, static_cast<uint8_t>(b)), in(s.lead, b) ? 1 : 0) << std::hex << s.id << " " << b;
      // The hole is cut out of the range here: 0x7F lies within 0x40 to 0xFC but is no trail byte
      // of 0x13A40000. A hole of -1 equals no byte and so removes nothing.
      EXPECT_EQ(UTIsTrailByte(s.id, static_cast<uint8_t>(b)), (in(s.trail, b) && b != s.hole) ? 1 : 0)
          << std::hex << s.id << " " << b;
    }
  }
}

// `bytes` must end with a zero, since the converter gets no length. At most one unit is written
// per input byte, so the output has one slot to spare, and the 0xEEEE filling shows exactly where
// writing stopped.
std::vector<uint16_t> widen(std::vector<uint8_t> bytes, uint32_t id) {
  // Exactly the input and its terminator: reading further trips the sanitizer.
  std::vector<uint16_t> out(bytes.size() + 1, 0xEEEE);
  UTMultiToDoubleByte(out.data(), bytes.data(), id);
  return out;
}

TEST(DoubleByte, MultiToDoubleByte) {
  using V = std::vector<uint16_t>;
  // 0x82 is a lead byte and joins 0xA0 into 0x82A0, 0x41 is widened alone, then the terminator
  // follows: three units from four bytes, with two of the five slots untouched.
  EXPECT_EQ(widen({0x82, 0xA0, 0x41, 0}, 0x13A40000), (V{0x82A0, 0x0041, 0, 0xEEEE, 0xEEEE}));
  EXPECT_EQ(widen({0x82, 0xA0, 0x41, 0}, 0x14E40100), (V{0x82, 0xA0, 0x41, 0, 0xEEEE}));
  EXPECT_EQ(widen({0x82, 0x7F, 0}, 0x13A40000), (V{0x827F, 0, 0xEEEE, 0xEEEE}));  // trail not tested
  EXPECT_EQ(widen({0x41, 0x82, 0}, 0x13A40000), (V{0x41, 0x8200, 0, 0xEEEE}));    // lead before the end
  // The second 0xB0 has just the terminator after it, so it becomes 0xB000 and the zero still ends
  // the output. Taking that zero as a consumed trail byte would run past the input.
  EXPECT_EQ(widen({0xB0, 0xA1, 0xB0, 0}, 0x13A80000), (V{0xB0A1, 0xB000, 0, 0xEEEE, 0xEEEE}));
  // 0xC7 falls in the gap between the lead ranges, which end at 0xC6 and resume at 0xC9, so it and
  // the 0x40 after it are widened separately.
  EXPECT_EQ(widen({0xA1, 0x40, 0xC7, 0x40, 0}, 0x13B60000), (V{0xA140, 0xC7, 0x40, 0, 0xEEEE, 0xEEEE}));
  EXPECT_EQ(widen({0}, 0x13B50000), (V{0, 0xEEEE}));
}

TEST(FontClass, ByIdThenByCharacter) {
  struct Row {
    uint16_t ch;
    uint32_t id;
    uint32_t preferAsian;
    int16_t want;
  };
  // This id has no class of its own, so the character decides. 0x4E00 gives 1 with it but 6 with
  // 0x14E40100, where the id settles the answer first.
  const uint32_t U = 0x14B00000;
  // Many rows sit on either side of a range edge, such as 0x319F (1) and 0x31A0 (6), so moving a
  // bound by one fails a row. The preference counts only when it is exactly 1: 0x00B0 gives 1 for
  // 1, but 3 for both 0 and 2.
  const Row rows[] = {
      {0x41, 0x13A40000, 0, 1}, {0x41, 0x13B60000, 0, 1}, {0x41, 0x14E70100, 0, 3}, {0x41, 0x14E80100, 1, 3},
      {0x41, 0x201D0100, 0, 5}, {0x4E00, 0x201F0100, 1, 5}, {0x4E00, 0x14E40100, 1, 6}, {0x41, 0, 0, 6},
      {0x41, 0x15510000, 0, 6},
      {0xF041, U, 0, 5}, {0xF0FF, U, 1, 5}, {0xF100, U, 0, 3}, {0xF100, U, 1, 1},
      {0x3000, U, 0, 1}, {0x319F, U, 0, 1}, {0x31A0, U, 1, 6}, {0x3200, U, 0, 1}, {0x4E00, U, 0, 1}, {0xD7A3, U, 0, 1},
      {0xD7A4, U, 0, 6}, {0xFF00, U, 0, 1}, {0xFFEF, U, 0, 1}, {0xFE20, U, 0, 1},
      {0x03D0, U, 1, 3}, {0x0600, U, 1, 3}, {0x0E00, U, 1, 3}, {0x1F00, U, 1, 3}, {0xFFF0, U, 1, 3},
      {0xFFFD, U, 1, 3}, {0xFFFE, U, 1, 6},
      {0x00B0, U, 1, 1}, {0x00B0, U, 0, 3}, {0x00B0, U, 2, 3}, {0x00C0, U, 1, 3}, {0x00C0, U, 0, 3},
      {0x00A0, U, 1, 3}, {0x00A1, U, 1, 1}, {0x00B5, U, 1, 3}, {0x016B, U, 1, 1}, {0x016C, U, 1, 3},
      {0x0192, U, 1, 1}, {0x01FA, U, 1, 1}, {0x01F9, U, 1, 3}, {0x0251, U, 1, 1}, {0x0261, U, 1, 1},
      {0x02AF, U, 1, 3}, {0x02B0, U, 1, 1}, {0x0400, U, 1, 1}, {0x2000, U, 1, 1}, {0x27BF, U, 0, 3},
      {0xE000, U, 1, 1}, {0xFEFE, U, 1, 1}, {0xFEFF, U, 1, 6},
      {0x0041, U, 1, 6}, {0x0041, U, 0, 6}, {0x009F, U, 1, 6}, {0x0700, U, 1, 6},
  };
  for (const Row& r : rows)
    EXPECT_EQ(UTDetermineAltFontType(r.ch, r.id, r.preferAsian), r.want)
        << std::hex << r.ch << " " << r.id << " " << r.preferAsian;
}

TEST(Scripts, AsianAndMiddleEastern) {
  const uint32_t U = 0x14B00000;
  struct Row {
    uint16_t ch;
    uint32_t id;
    int32_t punct;
    int32_t asian, midEast;
  };
  // The two answers are independent: 0xFE70 is both. `punct` goes to UTIsAsian alone and turns
  // 0x2020 from 0 to 1. Under 0x14B00000 the character decides, with edges such as 0x04FF and
  // 0x0500 for the second test; 0x14E70100 makes even 0x0041 count there, while 0x14E40100 refuses
  // even 0x0600.
  const Row rows[] = {
      {0x2018, U, 1, 0, 0}, {0x2020, U, 1, 1, 0}, {0x2020, U, 0, 0, 0}, {0x2001, U, 1, 1, 0},
      {0x2000, U, 1, 0, 0}, {0x2FFF, U, 1, 1, 0}, {0x1FFF, U, 1, 0, 1}, {0x3000, U, 0, 1, 0}, {0xFE70, U, 0, 1, 1},
      {0xFEFF, U, 0, 1, 1}, {0xFF00, U, 0, 1, 0}, {0x04FF, U, 1, 0, 0}, {0x0500, U, 1, 0, 1},
      {0x00A5, 0x13A40000, 0, 1, 0}, {0x00A5, 0x13A80000, 0, 0, 0}, {0x0100, 0x13A80000, 0, 1, 0},
      {0x0041, 0x14E40100, 1, 0, 0}, {0x0100, 0x14E40100, 0, 1, 0},
      {0x0041, 0x14E70100, 0, 0, 1}, {0x0041, 0x14E80100, 0, 0, 1}, {0x0600, 0x14E40100, 0, 1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(UTIsAsian(r.ch, r.id, r.punct), r.asian) << std::hex << r.ch << " " << r.id;
    EXPECT_EQ(UTIsMidEast(r.ch, r.id), r.midEast) << std::hex << r.ch << " " << r.id;
  }
}

}  // namespace
