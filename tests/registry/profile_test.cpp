// The win.ini stand-in: lookup rules, defaults and truncation as Windows has
// them, code-page answers of the 8-bit form, and GetProfileInt's numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/profile.h"
#include "support/test_env.h"

using namespace zqk::platform;

namespace {

class WinIni : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the directory has to come before
  // the environment variable that points to it. The code page is pinned to 1252 because the 8-bit
  // answers depend on it.
  std::string root = zqk::test::makeTempDir("ini");
  zqk::test::ScopedEnv env{"ZQK_REGISTRY_ROOT", root};
  zqk::test::ScopedEnv acp{"ZQK_ACP", "1252"};
  void SetUp() override {
    // The text mixes line endings, pads a section name with blanks and repeats sDecimal, both in
    // another section and within intl. The first entry in the matching section wins, so "second"
    // must never be returned.
    zqk::test::writeFile(root + "/win.ini",
                         "[windows]\n"
                         "sDecimal=,\n"
                         "; comment=x\n"
                         "[ intl ]\r\n"
                         "  sDecimal  =  .  \r\n"
                         "sThousand=\"  ,  \"\n"
                         "sTime='x\n"
                         "sCurrency=\xe2\x82\xac\n"   // the euro sign in UTF-8
                         "sLong=abcdef\n"
                         "sEmpty=\n"
                         "sDecimal=second\n"
                         "iMeasure=0\n"
                         "iNeg=  -5\n"
                         "iTrail=12abc\n"
                         "iWord=abc\n"
                         "iHex=0x1F\n"
                         "iPlus=+7\n"
                         "iBig=4294967297\n"
                         "noequals\n");
  }
  std::string get(const char* key, const char* def, uint32_t size = 64, uint32_t* n = nullptr) {
    char buf[64];
    // The '#' filling exposes a missing terminator at the returned length. `size` may not exceed
    // 64, the size of the buffer, and a size of 0 cannot go through this helper because nothing is
    // written then.
    std::memset(buf, '#', sizeof buf);
    uint32_t r = getProfileString("Intl", key, def, buf, size);
    if (n) *n = r;
    return std::string(buf, r) + (buf[r] == '\0' ? "" : "<unterminated>");
  }
};

TEST_F(WinIni, StringsDefaultsAndTruncation) {
  EXPECT_EQ(get("SDECIMAL", "x"), ".");            // names without regard to case, blanks trimmed
  EXPECT_EQ(get("sThousand", "x"), "  ,  ");       // one pair of quotes removed, inner blanks kept
  EXPECT_EQ(get("sTime", "x"), "'x");              // unmatched quote kept
  EXPECT_EQ(get("sCurrency", "$"), "\x80");        // answered in code page 1252
  EXPECT_EQ(get("sEmpty", "x"), "");               // present but empty: not the default
  EXPECT_EQ(get("comment", "d"), "d");
  EXPECT_EQ(get("noequals", "d"), "d");
  EXPECT_EQ(get("missing", "  ab \t "), "  ab");   // only trailing blanks leave the default
  EXPECT_EQ(get("missing", nullptr), "");
  uint32_t n = 0;
  // The size counts the terminator: 4 leaves room for "abc", and the result is the 3 characters
  // copied, not the 6 that the value has. Defaults are cut by the same rule.
  EXPECT_EQ(get("sLong", "x", 4, &n), "abc");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(get("missing", "default", 3, &n), "de");
  EXPECT_EQ(get("sLong", "x", 1, &n), "");
  char untouched[2] = {'#', '#'};
  EXPECT_EQ(getProfileString("Intl", "sLong", "x", untouched, 0), 0u);
  EXPECT_EQ(untouched[0], '#');
  // Another section, and no file at all.
  char buf[8];
  getProfileString("windows", "sDecimal", "x", buf, sizeof buf);
  EXPECT_STREQ(buf, ",");
  zqk::test::ScopedEnv none("ZQK_REGISTRY_ROOT", root + "/none");
  EXPECT_EQ(get("sDecimal", "dflt"), "dflt");
}

TEST_F(WinIni, WideForm) {
  char16_t buf[8];
  EXPECT_EQ(getProfileStringW(u"INTL", u"sCurrency", u"$", buf, 8), 1u);
  EXPECT_EQ(buf[0], u'\u20ac');
  EXPECT_EQ(getProfileStringW(u"Intl", u"s1159", u"AM  ", buf, 8), 2u);
  EXPECT_EQ(std::u16string(buf), u"AM");
  EXPECT_EQ(getProfileStringW(u"Intl", u"sLong", u"", buf, 4), 3u);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(getProfileStringW(u"Intl", u"s2359", nullptr, buf, 8), 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(WinIni, Integers) {
  struct Case {
    const char* key;
    int32_t def;
    uint32_t want;
  } cases[] = {
      {"iMeasure", 1, 0},   {"iNeg", 1, 0xFFFFFFFBu}, {"iTrail", 1, 12}, {"iWord", 1, 0},
      {"iHex", 1, 31},      {"iPlus", 1, 7},          {"iBig", 1, 1},    {"sEmpty", 9, 9},
      {"missing", -2, 0xFFFFFFFEu},
  };
  for (const Case& c : cases) EXPECT_EQ(getProfileInt("intl", c.key, c.def), c.want) << c.key;
}

}  // namespace
