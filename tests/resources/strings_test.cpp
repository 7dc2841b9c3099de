// String ids: the library's own table, the toolkit flag, missing ids, the
// data-file ids, and hard options from the localisation library.
#include <cstring>

#include "resources/res_support.h"

namespace zqk::test {
namespace {

using StringIds = ResourcesTest;

TEST_F(StringIds, OwnTableThenLocalisationThenPlaceholder) {
  struct Row {
    UTStringId id;
    uint32_t code;
    const char16_t* text;
  };
  const Row rows[] = {
      {0x10064, 0, u"ZQK"},
      {0x10065, 0, u"Korvane"},
      {0x10066, 0, u"OEM99"},
      {0x10073, 0, u"ZQ99PRF.BIN"},  // the 16-bit form has no data-file ids
      {0x10075, 0, u"CMMAP000.BIN"},  // own table before the localisation library's 117
      {0x10076, 0, u"Options"},
      {0x1271A, 0, u"Filter List"},
      {0x1271B, 0, u"Engine List"},
      {0x30064, 0, u"ZQK"},          // other high bits: the flag and the low 16 bits count
      {0x101F4, 0, u"base five hundred"},
      {0x101F5, 0, u"Gr\u00FC\u00DFe \u4E2D"},
      {0x10999, 3841, u"base: no text"},
      {0x1006E, 3841, u"base: no text"},  // rows of other modules are not compiled in
      {117, 3840, u"base: no text"},
      {0x20064, 3840, u"base: no text"},
      {0, 3840, u"base: no text"},
  };
  for (const Row& r : rows) {
    uint32_t code;
    EXPECT_EQ(wordString(r.id, &code), r.text) << std::hex << r.id;
    EXPECT_EQ(code, r.code) << std::hex << r.id;
  }
  uint32_t code;
  EXPECT_EQ(narrowString(0x10075, &code), "CMMAP000.BIN");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(narrowString(0x101F5, &code), "Gr\xFC\xDF" "e ?");  // narrowed by the host
  EXPECT_EQ(narrowString(117, &code), "base: no text");
  EXPECT_EQ(code, 3840u);
  EXPECT_EQ(narrowString(0x10999, &code), "base: no text");
  EXPECT_EQ(code, 3841u);
}

TEST_F(StringIds, BufferIsBoundedAndAlwaysStartsEmpty) {
  uint32_t code;
  EXPECT_EQ(narrowString(0x10075, &code, 4), "CMM");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(wordString(0x101F4, &code, 5), u"base");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(wordString(0x10075, &code, 1), u"");

  // Without any localisation library a missing id leaves an empty buffer.
  ScopedEnv none("ZQK_TECH_DIR", makeTempDir("nolo") + "/");
  UTReleaseLO();
  EXPECT_EQ(narrowString(0x10999, &code), "");
  EXPECT_EQ(code, 3841u);
  EXPECT_EQ(wordString(117, &code), u"");
  EXPECT_EQ(code, 3840u);
  EXPECT_EQ(wordString(0x10064, &code), u"ZQK");

  char c = 'x';
  EXPECT_EQ(UTGetString(0x10064, &c, 0), 3841u);  // nothing fits: nothing written
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(UTGetString(0x10064, nullptr, 10), 3841u);
}

TEST_F(StringIds, DataFileIdsNameTheMD5Files) {
  char name[16] = {};
  ASSERT_EQ(UTGetMD5FileName(name), 11u);
  std::string base(name);
  uint32_t code;
  EXPECT_EQ(narrowString(0x10073, &code), base + ".opt");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(narrowString(0x32710, &code), base + ".f");
  EXPECT_EQ(narrowString(0x32711, &code), base + ".d");
  EXPECT_EQ(narrowString(0x32711, &code, 5), base.substr(0, 4));
  EXPECT_EQ(code, 0u);
}

TEST_F(StringIds, HardOptionsComeFromTheLocalisationLibrary) {
  struct Row {
    const char* suffix;
    char c;
    int32_t want;
  };
  const Row rows[] = {
      {"", 'a', 1}, {"", 'b', 1}, {"", 'c', 0}, {"", ':', 0}, {"", 'H', 0}, {"", 0, 0},
      {"de", 'x', 1}, {"de", 'z', 1}, {"de", 'a', 0},
      {"pt-BR", 'p', 0},  // no string 13000: its string 0 is no "HO:" list
  };
  for (const Row& r : rows) {
    UTReleaseLO();
    ASSERT_NE(UTGetLOHandle(r.suffix), nullptr);
    EXPECT_EQ(UTIsHardOptionSet(r.c), r.want) << r.suffix << " " << r.c;
  }
  ScopedEnv none("ZQK_TECH_DIR", makeTempDir("nolo") + "/");
  UTReleaseLO();
  EXPECT_EQ(UTIsHardOptionSet('a'), 0);
}

TEST_F(StringIds, ErrorTextsOfCodes) {
  struct Row {
    uint32_t code;
    uint32_t result;
    const char16_t* text;
  };
  const Row rows[] = {
      {0, 0, u"base: success"},
      {15, 0, u"base: bad argument"},
      {18, 0, u"base: general failure"},      // no text of its own: the general one
      {12345, 0, u"base: general failure"},
      {1, 3841, u"base: no text"},           // an id the library has no text for
      {3841, 3841, u"base: no text"},
  };
  for (const Row& r : rows) {
    char narrow[64];
    EXPECT_EQ(UTGetErrorString(r.code, narrow, sizeof narrow), r.result) << r.code;
    EXPECT_EQ(widen(narrow), r.text) << r.code;
    char16_t wide[64];
    uint32_t units = UTGetWordErrorString(r.code, wide, 64);
    EXPECT_EQ(std::u16string(wide), r.text) << r.code;
    EXPECT_EQ(units, r.result ? 0 : std::u16string(r.text).size()) << r.code;
  }
  char16_t small[5];
  EXPECT_EQ(UTGetWordErrorString(0, small, 5), 4u);
  EXPECT_EQ(std::u16string(small), u"base");
  EXPECT_EQ(UTGetWordErrorString(0, nullptr, 5), 0u);

  ScopedEnv none("ZQK_TECH_DIR", makeTempDir("nolo") + "/");
  UTReleaseLO();
  char narrow[8] = "x";
  EXPECT_EQ(UTGetErrorString(0, narrow, sizeof narrow), 3841u);
  EXPECT_STREQ(narrow, "");
}

}  // namespace
}  // namespace zqk::test
