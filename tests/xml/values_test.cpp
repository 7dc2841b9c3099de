// Typed values of attribute and content text.
#include <gtest/gtest.h>

#include <cmath>

#include "zqkut.h"

namespace {

// Conversion stops at the first character that is no hexadecimal digit, and used tells how many
// were taken: "12345z" gives 0x12345 and 5. The word form keeps the low 16 bits, here 0x2345. The
// return code is 0 even when nothing was converted, so a caller has to look at used to notice it.
TEST(XmlValues, Hexadecimal) {
  struct Row {
    const char16_t* text;
    uint32_t dw;
    uint16_t word, used;
  };
  for (Row r : {Row{u"1A2b", 0x1A2B, 0x1A2B, 4}, Row{u"FFFFFFFFF", 0xFFFFFFFF, 0xFFFF, 9}, Row{u"12345z", 0x12345, 0x2345, 5},
                Row{u"g", 0, 0, 0}, Row{u"", 0, 0, 0}}) {
    // Start values that no row expects, so a function that left its outputs untouched would fail.
    uint32_t dw = 7;
    uint16_t w = 7, used = 99;
    EXPECT_EQ(UTXMLHexToDW(r.text, &dw, &used), 0);
    EXPECT_EQ(dw, r.dw);
    EXPECT_EQ(used, r.used);
    EXPECT_EQ(UTXMLHexToWord(r.text, &w, nullptr), 0);
    EXPECT_EQ(w, r.word);
  }
}

// The sign counts as a used character, even when no digit follows it. Values wrap at 32 bits:
// 4294967297 is 2^32 + 1 and gives 1. For booleans, "1" and "true" in exactly this spelling give 1
// and the other texts 0.
TEST(XmlValues, DecimalAndBoolean) {
  struct Row {
    const char16_t* text;
    uint32_t value;
    uint16_t used;
  };
  for (Row r : {Row{u"123", 123, 3}, Row{u"-42x", uint32_t(-42), 3}, Row{u"-", 0, 1}, Row{u"abc", 0, 0},
                Row{u"4294967297", 1, 10}}) {
    uint32_t v = 7;
    uint16_t used = 99;
    EXPECT_EQ(UTXMLGetDecDWord(r.text, &v, &used), 0);
    EXPECT_EQ(v, r.value) << std::u16string_view(r.text).size();
    EXPECT_EQ(used, r.used);
  }
  for (auto [text, want] : {std::pair{u"1", 1u}, {u"true", 1u}, {u"0", 0u}, {u"false", 0u}, {u"True", 0u},
                            {u"10", 0u}, {u"", 0u}}) {
    uint32_t v = 7;
    EXPECT_EQ(UTXMLGetBoolean(text, &v), 0);
    EXPECT_EQ(v, want);
  }
}

// The exponent needs a capital E and at least one digit. "1e3" therefore stops after the 1, and
// "5E" uses one character and leaves the E. An exponent too large for a double gives infinity,
// with all 8 characters used.
TEST(XmlValues, Double) {
  struct Row {
    const char16_t* text;
    double value;
    uint16_t used;
  };
  for (Row r : {Row{u"1.5E12", 1.5e12, 6}, Row{u"-2.5", -2.5, 4}, Row{u"1e3", 1, 1}, Row{u"0.125", 0.125, 5},
                Row{u"3E-2", 0.03, 4}, Row{u"7E+1", 70, 4}, Row{u"5E", 5, 1}, Row{u".5", 0.5, 2},
                Row{u"12345678901234567890123", 1.2345678901234567e22, 23}, Row{u"1E999999", HUGE_VAL, 8}}) {
    double v = -1;
    uint16_t used = 99;
    EXPECT_EQ(UTXMLGetDouble(r.text, &v, &used), 0);
    EXPECT_DOUBLE_EQ(v, r.value) << std::u16string_view(r.text).size();
    EXPECT_EQ(used, r.used);
  }
}

TEST(XmlValues, DateTime) {
  UTXMLDateTime d;
  uint16_t used = 0;
  EXPECT_EQ(UTXMLGetDateTime(u"2013-06-24T10:20:30+05:30", &d, &used), 0);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.day, 24);
  EXPECT_EQ(d.year, 2013);
  EXPECT_EQ(d.hour, 10);
  EXPECT_EQ(d.minute, 20);
  EXPECT_EQ(d.second, 30);
  // The zone is given in minutes with its sign: 5 * 60 + 30 = 330, and below -(60 + 15) = -75. The
  // time fields stay as written and are not shifted by it.
  EXPECT_EQ(d.zoneMinutes, 330);
  EXPECT_EQ(used, 25);
  EXPECT_EQ(UTXMLGetDateTime(u"2013-06-24T10:20:30.123-01:15", &d, nullptr), 0);
  EXPECT_EQ(d.zoneMinutes, -75);
  // The fraction .123 is passed over, neither stored nor rounded into the seconds.
  EXPECT_EQ(d.second, 30);
  EXPECT_EQ(UTXMLGetDateTime(u"1999-12-31T23:59:59", &d, &used), 0);
  EXPECT_EQ(d.zoneMinutes, 0);
  EXPECT_EQ(d.year, 1999);
  EXPECT_EQ(used, 19);
  for (const char16_t* bad : {u"2013-06-24", u"2013/06/24T10:20:30", u"2013-06-24T10-20", u"", u"2013-06-24T10:20:30+05"}) {
    // Not a possible month, so the empty text shows that the field is reset to 0.
    d.month = 99;
    EXPECT_EQ(UTXMLGetDateTime(bad, &d, nullptr), UTXML_EMARKUP) << std::u16string_view(bad).size();
    EXPECT_EQ(d.month, bad[0] ? d.month : 0);
  }
}

// Red lands in the lowest byte and blue in the third, so "#FF8000" becomes 0x000080FF. Each pair
// of digits stands alone: in "#GG8000" the bad red counts as 0 and green is still read. Missing or
// incomplete pairs also count as 0.
TEST(XmlValues, RgbColour) {
  for (auto [text, want] : {std::pair{u"#FF8000", 0x000080FFu}, {u"FF8000", 0x000080FFu}, {u"#0000ff", 0x00FF0000u},
                            {u"#GG8000", 0x00008000u}, {u"#FF", 0x000000FFu}, {u"#F", 0u}, {u"", 0u}}) {
    uint32_t c = 7;
    EXPECT_EQ(UTXMLGetRGBColor(text, &c), 0);
    EXPECT_EQ(c, want);
  }
}

// Any of the outputs may be null, and a null text is no error: the functions return 0, and the
// boolean reads as 0.
TEST(XmlValues, NullArgumentsStoreNothing) {
  uint32_t v = 7;
  EXPECT_EQ(UTXMLHexToDW(nullptr, &v, nullptr), 0);
  EXPECT_EQ(UTXMLGetDecDWord(u"1", nullptr, nullptr), 0);
  EXPECT_EQ(UTXMLGetBoolean(nullptr, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(UTXMLGetDouble(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(UTXMLGetRGBColor(nullptr, &v), 0);
}

}  // namespace
