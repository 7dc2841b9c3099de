// The class table and the shaping, ligature and presentation-form lookups.
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "text/bidi_tables.h"
#include "zqkut.h"

namespace {

// Runs the generator again on the installed Unicode data and compares its output with the
// committed source byte for byte, so a hand edit of the table fails here. The command's result is
// asserted first, because after a failed run the comparison would say nothing about the table.
TEST(BidiTables, CommittedTableIsTheGeneratorsOutput) {
  std::string generated;
  ASSERT_EQ(zqk::test::runCommand("'" ZQK_GEN_BIDI_TABLES
                                  "' /usr/share/unicode/UnicodeData.txt /usr/share/unicode/DerivedAge.txt",
                                  &generated),
            0)
      << "unicode-data must be installed";
  EXPECT_EQ(generated, zqk::test::readFile(ZQK_SOURCE_DIR "/ut/text/bidi_tables.cpp"));
}

// Both ends of a range are sampled where possible: 0x30 and 0x39 both give class 3, so a range
// that is one short at either end shows.
TEST(BidiTables, ClassesOfUnicodeCharacters) {
  struct Row {
    uint16_t c;
    uint8_t cls;
  };
  const Row rows[] = {
      // Listed members of the fixed classes, at the ends of their ranges.
      {0x30, 3}, {0x39, 3}, {0xB2, 3}, {0xB9, 3}, {0x6F0, 3}, {0x2074, 3}, {0x2089, 3}, {0xFF19, 3},
      {0x2E, 4}, {0x2F, 4}, {0x2007, 4}, {0xFE52, 4}, {0xFF0F, 4},
      {0x23, 5}, {0x25, 5}, {0x2B, 5}, {0x2D, 5}, {0xA5, 5}, {0x66A, 5}, {0x20AB, 5}, {0x2213, 5}, {0xFFE6, 5},
      {0x660, 6}, {0x669, 6},
      {0x2C, 7}, {0x3A, 7}, {0x66C, 7}, {0xFF1A, 7},
      {0x2028, 8}, {0x2029, 8}, {0x09, 9},
      {0x20, 10}, {0xA0, 10}, {0x2006, 10}, {0x200B, 10}, {0x3000, 10},
      {0x202A, 11}, {0x202E, 11}, {0x28, 13}, {0x29, 14},
      // Class 0: controls but tab, U+FEFF, private use, unassigned and the
      // points the table never covered.
      {0x00, 0}, {0x0A, 0}, {0x0D, 0}, {0x85, 0}, {0xFEFF, 0}, {0xE000, 0}, {0xF8FF, 0}, {0xD800, 0},
      {0x0218, 0}, {0x024F, 0}, {0x0F40, 0}, {0x0710, 0}, {0x0780, 0}, {0x0591, 0}, {0x05AF, 0},
      {0xFB1D, 0}, {0x20AC, 0}, {0xFFFD, 0}, {0x0378, 0},
      // Strong classes from the database.
      {u'A', 1}, {u'z', 1}, {0x0301, 1}, {0x03B1, 1}, {0x0416, 1}, {0x4E00, 1}, {0xAC00, 1}, {0x200E, 1},
      {0x05D0, 2}, {0x05B0, 2}, {0x0627, 2}, {0x064B, 2}, {0x0670, 2}, {0xFB50, 2}, {0xFEFC, 2}, {0x200F, 2},
      // Other neutrals.
      {u'!', 11}, {u'[', 11}, {u'<', 11}, {0xAB, 11}, {0x2190, 11}, {0x061F, 2},
  };
  for (const Row& r : rows) EXPECT_EQ(zqk::text::bidiClass(r.c), r.cls) << std::hex << r.c;
}

// The public call adds 0x10 to the class of Hebrew letters: bidiClass gives 2 for 0x05D0, this
// gives 0x12. Arabic letters stay 2, and so does the Hebrew presentation form 0xFB2A.
TEST(BidiTables, CharDirectionOfUnicode) {
  struct Row {
    uint16_t c;
    uint8_t cls;
  };
  for (Row r : {Row{0x05D0, 0x12}, Row{0x05EA, 0x12}, Row{0x0627, 2}, Row{u'0', 3}, Row{0x0661, 6}, Row{u'a', 1},
                Row{0xFB2A, 2}}) {
    // No row expects 0xEE, so a call that leaves cls unwritten fails.
    uint8_t cls = 0xEE;
    UTGetCharDirection(r.c, UTCS_UNICODE, &cls);
    EXPECT_EQ(cls, r.cls) << std::hex << r.c;
  }
  UTGetCharDirection(u'a', UTCS_UNICODE, nullptr);  // no class wanted: nothing written
}

// The first 50 rows follow the code points without a gap: 0x0652 - 0x0621 + 1 = 50. After that
// rows exist just for listed letters, so row 51 is already 0x0671. Result 0 means no row, as for
// 0x0653 in the gap.
TEST(BidiTables, ShapingIndex) {
  EXPECT_EQ(FindShapingIndex(0x0627), 7);
  EXPECT_EQ(FindShapingIndex(0x0621), 1);
  EXPECT_EQ(FindShapingIndex(0x0652), 50);
  EXPECT_EQ(FindShapingIndex(0x0671), 51);
  EXPECT_EQ(FindShapingIndex(0x067E), 53);
  EXPECT_EQ(FindShapingIndex(0x06D0), 88);
  EXPECT_EQ(FindShapingIndex(0x0041), 0);
  EXPECT_EQ(FindShapingIndex(0x0653), 0);
  EXPECT_EQ(FindShapingIndex(0x06FF), 0);
  EXPECT_EQ(FindShapingIndex(0), 0);
}

TEST(BidiTables, ShapingRowsHoldUnicodeFormsOfTheirLetters) {
  using zqk::text::kShapingRows;
  EXPECT_EQ(kShapingRows[0].type, 5);
  // The last row has letter 0, which is what ends the loop below.
  EXPECT_EQ(kShapingRows[zqk::text::kShapingRowCount - 1].letter, 0);
  // Each row's letter is found at its row, and every presentation form maps back to it.
  for (size_t r = 1; kShapingRows[r].letter; ++r) {
    const auto& row = kShapingRows[r];
    EXPECT_EQ(FindShapingIndex(row.letter), r);
    for (uint16_t form : {row.isolated, row.final, row.medial, row.initial}) {
      // Smaller values are not presentation forms: 0 stands for a form the letter lacks, and
      // 0x0640 lists itself in all four places.
      if (form < 0xFB00) continue;
      // The start value shows that second is written even when there is no second letter.
      uint16_t second = 0xEEEE;
      EXPECT_EQ(UTReverseMapBiDiPresentation(form, &second), row.letter) << std::hex << form;
      EXPECT_EQ(second, 0);
    }
  }
  struct Row {
    uint16_t letter, type, iso, fin, med, ini;
  };
  // Medial comes before initial here, so the Unicode values are not ascending: beh has 0xFE92 as
  // medial and 0xFE91 as initial.
  for (Row r : {Row{0x0628, 3, 0xFE8F, 0xFE90, 0xFE92, 0xFE91}, Row{0x0627, 2, 0xFE8D, 0xFE8E, 0, 0},
                Row{0x0621, 5, 0xFE80, 0, 0, 0}, Row{0x0640, 3, 0x640, 0x640, 0x640, 0x640},
                Row{0x064E, 6, 0x064E, 0, 0, 0}, Row{0x063C, 5, 0, 0, 0, 0}, Row{0x0677, 5, 0xFBDD, 0, 0, 0},
                Row{0x06D0, 3, 0xFBE4, 0xFBE5, 0xFBE7, 0xFBE6}}) {
    // The letter is compared along with the forms, so a lookup that lands on another row fails.
    const auto& row = kShapingRows[FindShapingIndex(r.letter)];
    EXPECT_EQ((std::array<uint16_t, 6>{row.letter, row.type, row.isolated, row.final, row.medial, row.initial}),
              (std::array<uint16_t, 6>{r.letter, r.type, r.iso, r.fin, r.med, r.ini}));
  }
}

// A lam-alef ligature returns the alef and puts the lam in second: 0xFEF5 gives 0x0622 and 0x0644.
// A haraka form returns its carrier, 0x0020 or 0x0640, with the mark in second. A unit that is not
// in the map comes back unchanged with second 0.
TEST(BidiTables, ReverseMapOfPresentationForms) {
  struct Row {
    uint16_t form, first, second;
  };
  const Row rows[] = {
      {0xFEF5, 0x0622, 0x0644}, {0xFEFC, 0x0627, 0x0644}, {0xFEF9, 0x0625, 0x0644}, {0xFE8E, 0x0627, 0},
      {0x0041, 0x0041, 0},      {0xFAFF, 0xFAFF, 0},      {0xFE72, 0x0020, 0x064C}, {0xFE7F, 0x0640, 0x0652},
      {0xFFFF, 0xFFFF, 0},      {0xFB00, 0xFB00, 0},
  };
  for (const Row& r : rows) {
    uint16_t second = 0xEEEE;
    EXPECT_EQ(UTReverseMapBiDiPresentation(r.form, &second), r.first) << std::hex << r.form;
    EXPECT_EQ(second, r.second) << std::hex << r.form;
  }
  // The second letter is optional; with null the first is still returned.
  EXPECT_EQ(UTReverseMapBiDiPresentation(0xFEF5, nullptr), 0x0622);
}

}  // namespace
