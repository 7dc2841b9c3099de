// Reordering and shaping: the classic examples, a curated table against
// fribidi, Windows-1255 and 1256 input, context characters and bounds.
#include <gtest/gtest.h>

#include "bidi/bidi_support.h"
#include "charmap/charmap_support.h"
#include "foundation/guard.h"

namespace {

using zqk::test::reorder;

struct Case {
  const char* what;
  std::u16string logical;
};

// Lines where the simplified resolution and the full algorithm agree.
const Case kAgree[] = {
    {"pure Hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
    {"Latin with a Hebrew word", u"abc \u05D0\u05D1\u05D2 def"},
    {"Hebrew with a Latin word and a comma", u"a \u05D0\u05D1, \u05D2 b"},
    {"digits before Hebrew", u"1 \u05D0"},
    {"parentheses and brackets mirrored", u"\u05D0\u05D1 (\u05D2\u05D3) [x] \u05D4"},
    {"angle, curly and guillemet pairs mirrored", u"\u05D0 <\u05D1> {x} \u00AB\u05D2\u00BB"},
    {"lam-alef alone", u"\u0644\u0627"},
    {"lam-alef after a joining letter", u"\u0628\u0644\u0627"},
    {"two Arabic words", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645"},
    {"Arabic comma and exclamation", u"\u0645\u0631\u062D\u0628\u0627\u060C \u0639\u0627\u0644\u0645!"},
    {"Hebrew, then Latin words", u"\u05D0\u05D1\u05D2 abc def"},
    {"Arabic with a Latin word", u"\u0643\u062A\u0627\u0628 book \u062C\u062F\u064A\u062F"},
    {"alef forms", u"\u0623\u0625\u0622\u0627"},
    {"Persian letters", u"\u067E\u0686\u0698\u06AF\u06A9"},
};

// Lines where they differ, with the simplified resolution's visual order.
struct Differ {
  const char* what;
  std::u16string logical, expected;
};
const Differ kDiffer[] = {
    // European digits after a right-to-left letter become Arabic numbers, and
    // the blank between them and the next letter takes their level.
    {"digits inside Hebrew", u"\u05D0\u05D1\u05D2 123 \u05D3\u05D4\u05D5",
     u"\u05D5\u05D4\u05D3123  \u05D2\u05D1\u05D0"},
    {"decimal number inside Hebrew", u"\u05D0\u05D1\u05D2 12.5 \u05D3", u"\u05D312.5  \u05D2\u05D1\u05D0"},
    {"currency sign before digits", u"\u05D0 $12 \u05D1", u"\u05D1$12  \u05D0"},
    {"percent after digits", u"\u05D0 12% \u05D1", u"\u05D112%  \u05D0"},
    {"European and Arabic-Indic numbers", u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629 123 \u0661\u0662\u0663",
     u"123 \u0661\u0662\u0663 \uFE94\uFEF4\uFE91\uFEAE\uFECC\uFEDF\uFE8D"},
    // Neutrals between Latin and Hebrew go with the right-to-left run.
    {"full stop between Latin and Hebrew", u"ab. \u05D0\u05D1 cd", u"ab \u05D1\u05D0 .cd"},
    // Non-joining letters take their isolated form.
    {"hamza", u"\u0623\u0621\u0627", u"\uFE8D\uFE80\uFE83"},
    // Embedded text keeps its neutrals; the codes take the level before them.
    {"right-to-left embedding", u"abc \u202B\u05D0\u05D1 def\u202C ghi",
     u"abc \u202B \u202Cdef \u05D1\u05D0ghi"},
    {"left-to-right embedding in Hebrew", u"\u05D0 \u202Aabc \u05D1\u202C \u05D2",
     u"\u05D2 abc \u05D1\u202C\u202A \u05D0"},
    // Marks stay before their letter in visual order (fribidi moves them after).
    {"haraka inside a word", u"\u0628\u064E\u0644\u0627", u"\uFEFC\uFEFF\u064E\uFE91"},
    // A blank followed by a haraka in visual order forms a haraka ligature.
    {"haraka ligature", u"\u0634\u0651 \u064E", u"\u064E\uFE7C\uFEFF\uFEB5"},
};

std::string hex(const std::u16string& s) {
  std::string o;
  char t[8];
  for (char16_t c : s) {
    std::snprintf(t, sizeof t, "%04X ", unsigned(c));
    o += t;
  }
  return o;
}

TEST(Reorder, AgreesWithFribidiWhereTheResolutionsCoincide) {
  std::vector<std::u16string> lines;
  for (const Case& c : kAgree) lines.push_back(c.logical);
  auto ref = zqk::test::fribidiVisual(lines);
  ASSERT_EQ(ref.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(hex(reorder(lines[i])), hex(ref[i])) << kAgree[i].what;
}

TEST(Reorder, SimplifiedResolutionWhereFribidiDiffers) {
  std::vector<std::u16string> lines;
  for (const Differ& c : kDiffer) lines.push_back(c.logical);
  auto ref = zqk::test::fribidiVisual(lines);
  ASSERT_EQ(ref.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(hex(reorder(lines[i])), hex(kDiffer[i].expected)) << kDiffer[i].what;
    EXPECT_NE(hex(ref[i]), hex(kDiffer[i].expected)) << kDiffer[i].what << ": fribidi agrees now";
  }
}

TEST(Reorder, UnchangedWithoutRightToLeftOrWhenShapedAlready) {
  for (const std::u16string& s : {std::u16string(u"plain (text) 123"), std::u16string(u"\u05D0\u05D1 \uFE8D"),
                                  std::u16string(u"\uFEFB\uFEFF \u0627"), std::u16string(u"\u0661\u0662 \u202E x")}) {
    EXPECT_EQ(hex(reorder(s)), hex(s));
  }
}

TEST(Reorder, LamAlefLigatureInTheAlefsPlace) {
  // Visual order: alef (left), lam (right).
  EXPECT_EQ(hex(reorder(u"\u0644\u0627")), hex(u"\uFEFB\uFEFF"));
  EXPECT_EQ(hex(reorder(u"\u0644\u0623")), hex(u"\uFEF7\uFEFF"));
  // After a joining letter the lam is medial.
  EXPECT_EQ(hex(reorder(u"\u0645\u0644\u0627")), hex(u"\uFEFC\uFEFF\uFEE3"));
  EXPECT_EQ(hex(reorder(u"\u0645\u0644\u0625")), hex(u"\uFEFA\uFEFF\uFEE3"));
}

TEST(Reorder, ContextCharactersJoinTheEnds) {
  const std::u16string beh = u"\u0628";
  EXPECT_EQ(reorder(beh)[0], 0xFE8F);                            // isolated
  EXPECT_EQ(reorder(beh, UTCS_UNICODE, 0xFFFF, 0x0628, 0)[0], 0xFE90);  // a letter after: final
  EXPECT_EQ(reorder(beh, UTCS_UNICODE, 0xFFFF, 0, 0x0628)[0], 0xFE91);  // a letter before: initial
  EXPECT_EQ(reorder(beh, UTCS_UNICODE, 0xFFFF, 0x0628, 0x0628)[0], 0xFE92);
  EXPECT_EQ(reorder(beh, UTCS_UNICODE, 0xFFFF, u'a', u'a')[0], 0xFE8F);  // non-joining context
  // Transparent marks are passed over when the next letter is looked for.
  EXPECT_EQ(hex(reorder(u"\u0628\u064E")), hex(u"\u064E\uFE8F"));
  EXPECT_EQ(hex(reorder(u"\u0628\u064E", UTCS_UNICODE, 0xFFFF, 0x0628, 0)), hex(u"\u064E\uFE90"));
}

TEST(Reorder, BaseLevel) {
  const std::u16string s = u"abc \u05D0\u05D1";
  // The blank between Latin and Hebrew takes class E and goes with the Hebrew.
  EXPECT_EQ(hex(reorder(s, UTCS_UNICODE, 0)), hex(u"abc\u05D1\u05D0 "));
  EXPECT_EQ(hex(reorder(s, UTCS_UNICODE, 1)), hex(u"\u05D1\u05D0 abc"));
  EXPECT_EQ(hex(reorder(s, UTCS_UNICODE, 0xFFFF)), hex(reorder(s, UTCS_UNICODE, 0)));
  EXPECT_EQ(hex(reorder(u"\u202Babc \u05D0\u202C")), hex(reorder(u"\u202Babc \u05D0\u202C", UTCS_UNICODE, 1)));
  // Levels above 15 behave as 14 or 15 of the same parity.
  for (uint16_t base : {16, 17, 40, 41, 0xFFFE})
    EXPECT_EQ(hex(reorder(s, UTCS_UNICODE, base)), hex(reorder(s, UTCS_UNICODE, 14 + (base & 1)))) << base;
}

TEST(Reorder, DeepEmbeddingsStayInsideTheStack) {
  std::u16string s;
  for (int i = 0; i < 40; ++i) s += i & 1 ? u"\u202Ba\u05D0" : u"\u202A\u05D0b";
  for (int i = 0; i < 45; ++i) s += u"\u202C\u05D1";
  std::u16string out = reorder(s);
  // A permutation of the input plus shaping of nothing: same multiset of units.
  std::u16string a = s, b = out;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

TEST(Reorder, ZeroUnitEndsTheResultAndLengthBounds) {
  // The 0 unit is reordered like any other; units after it come back as 0.
  std::u16string s(u"x\0\u05D0\u05D1", 4);
  EXPECT_EQ(hex(reorder(s, UTCS_UNICODE, 0)), hex(std::u16string(u"x\u05D1\u05D0\0", 4)));
  s = std::u16string(u"\u05D0\u05D1 \0", 4);
  EXPECT_EQ(hex(reorder(s, UTCS_UNICODE, 1)), hex(std::u16string(u"\0\0\0\0", 4)));
  // A length of 0 or below does nothing.
  char16_t text[] = u"\u05D0\u05D1";
  char16_t out[] = u"zz";
  for (int32_t n : {0, -1, INT32_MIN}) {
    EXPECT_EQ(UTReorderBiDiString(text, out, n, UTCS_UNICODE, 0xFFFF, 0, 0), 0u);
    EXPECT_EQ(out[0], u'z');
    EXPECT_EQ(text[0], 0x05D0);
  }
  EXPECT_EQ(UTReorderBiDiString(nullptr, out, 2, UTCS_UNICODE, 0xFFFF, 0, 0), uint32_t(UTERR_BADARG));
  // Without out, the result replaces the text.
  EXPECT_EQ(UTReorderBiDiString(text, nullptr, 2, UTCS_UNICODE, 0xFFFF, 0, 0), 0u);
  EXPECT_EQ(text[0], 0x05D1);
  EXPECT_EQ(text[1], 0x05D0);
}

class CodePageInput : public ::testing::Test {
 protected:
  zqk::test::MapSession session_{zqk::test::buildTechDir()};
};

TEST_F(CodePageInput, Windows1256ComesBackAsPresentationForms) {
  ASSERT_EQ(session_.initResult(), 0u);
  // lam alef; beh between parentheses: no mirroring for code-page input.
  EXPECT_EQ(hex(reorder(u"\u00E1\u00C7", 0x14E80100)), hex(u"\uFEFB\uFEFF"));
  EXPECT_EQ(hex(reorder(u"(\u00C8)", 0x14E80100)), hex(u")\uFE8F("));
  EXPECT_EQ(hex(reorder(u"(\u0628)")), hex(u"(\uFE8F)"));
  // The context characters are converted too.
  EXPECT_EQ(reorder(u"\u00C8", 0x14E80100, 0xFFFF, 0x00C8, 0x00C8)[0], 0xFE92);
  // Without right-to-left letters the text still comes back as Unicode.
  EXPECT_EQ(hex(reorder(u"a\u0080", 0x14E80100)), hex(u"a\u20AC"));
}

TEST_F(CodePageInput, Windows1255IsClassifiedThroughTheMap) {
  ASSERT_EQ(session_.initResult(), 0u);
  uint8_t cls = 0;
  UTGetCharDirection(0xE0, 0x14E70100, &cls);  // alef
  EXPECT_EQ(cls, 0x12);
  UTGetCharDirection(0x41, 0x14E70100, &cls);
  EXPECT_EQ(cls, 1);
  UTGetCharDirection(0xC7, 0x14E80100, &cls);  // 1256 alef: Arabic, no Hebrew mark
  EXPECT_EQ(cls, 2);
  // The units stay code-page units, reordered, not mirrored.
  EXPECT_EQ(hex(reorder(u"a (\u00E0\u00E1)", 0x14E70100, 0)), hex(u"a)\u00E1\u00E0( "));
}

TEST(CodePageMaps, MissingMapFileGivesTheSubstitution) {
  zqk::test::MapSession session(zqk::test::makeTempDir("nomap"));
  EXPECT_EQ(session.initResult(), uint32_t(UTERR_NOCHARMAPFILE));
  EXPECT_EQ(hex(reorder(u"\u00E1\u00C7", 0x14E80100)), hex(u"  "));
}

}  // namespace
