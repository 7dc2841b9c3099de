// Font names to character sets, and the OEM table.
#include <gtest/gtest.h>

#include <string>

#include "foundation/globals.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace {

// The character set entries are reached by reference and outlive the test, so it saves two of
// them, plants distinct values to recognise in the results, and puts the old ones back at the end.
// The checks in between are EXPECT, since an ASSERT would return before the restore.
TEST(FontNames, FoldedKeyLookup) {
  uint32_t& oem = zqk::foundation::charSet(UTGD_OEMCHARSET);
  uint32_t& ansi = zqk::foundation::charSet(UTGD_ANSICHARSET);
  const uint32_t savedOem = oem, savedAnsi = ansi;
  oem = 0x13520100;
  ansi = 0x14E20100;
  struct Row {
    const char16_t* name;
    uint32_t defaultId;
    uint32_t want;
  };
  const Row rows[] = {
      {u"Times New Roman CE", 0x10000100, 0x14E20100},
      {u"tImEs  nEw rOmAn ce", 0x10000100, 0x14E20100},
      {u"MS Gothic", 0x10000100, 0x13A40000},
      {u"Wingdings 2", 0x10000100, 0x201E0100},
      {u"8514oem", 0x10000100, 0x11B50100},
      {u"Zapf Dingbats BT", 0x10000100, 0x20040100},
      {u"Gulim Che", 0x10000100, 0x13B50000},
      {u"\u0153ymbol", 0x10000100, 0x20000100},  // each unit counts by its low byte
      {u"Symbo", 0x10000100, 0x10000100},
      {u"Symbols", 0x10000100, 0x10000100},
      {u"Unknown Font", 0x00010100, 0x13520100},  // the default resolves like a pseudo id
      {u"Unknown Font", 0, 0x14E20100},
      {u"", 0x00020100, zqk::foundation::charSet(UTGD_MACCHARSET)},
      {u"   ", 0x80000100, 0x80000100},
      {nullptr, 0x00010100, 0x13520100},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(UTCharSetFromName(r.name, r.defaultId), r.want) << std::hex << r.defaultId;
  }
  // A unit whose low byte is 0 stays in the key.
  const char16_t nul[] = {u's', u'y', u'm', u'b', u'o', u'l', 0x0100, 0};
  // Were 0x0100 taken as the end, the key would be "symbol" and match; the default shows that it
  // wasn't.
  EXPECT_EQ(UTCharSetFromName(nul, 0x10000100), 0x10000100u);
  // Long names are cut to 127 key bytes and never match.
  std::u16string longName = u"symbol" + std::u16string(500, u'x');
  EXPECT_EQ(UTCharSetFromName(longName.c_str(), 0x10000100), 0x10000100u);
  oem = savedOem;
  ansi = savedAnsi;
}

TEST(OemToChar, FixedTableFrom437To1252) {
  struct Row {
    uint8_t oem, ansi;
  };
  // Letters keep their meaning, as 0x82 (é in 437) becomes 0xE9, while line-drawing codes get
  // ASCII look-alikes and the shade 0xB0 gets '?'.
  for (Row r : {Row{0x00, 0x00}, Row{0x41, 0x41}, Row{0x7F, 0x7F}, Row{0x80, 0xC7}, Row{0x82, 0xE9},
                Row{0x9C, 0xA3}, Row{0x9F, 0x83}, Row{0xE1, 0xDF}, Row{0xFF, 0xA0}, Row{0xC4, '-'},
                Row{0xB3, '|'}, Row{0xDA, '+'}, Row{0xB0, '?'}}) {
    EXPECT_EQ(UTOemToChar(r.oem), r.ansi) << std::hex << int(r.oem);
  }
}

// Fails when either the generator or the committed file changes without the other, as the
// comparison is byte for byte.
TEST(OemToChar, CommittedTableIsTheGeneratorsOutput) {
  std::string generated;
  ASSERT_EQ(zqk::test::runCommand("'" ZQK_GEN_OEMTABLE "'", &generated), 0);
  EXPECT_EQ(generated, zqk::test::readFile(ZQK_SOURCE_DIR "/platform/oemtable.cpp"));
}

}  // namespace
