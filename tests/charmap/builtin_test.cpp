// The built-in maps: their ids, the entries that differ from the published
// tables, that they need no map file, and that the committed program source
// is the generator's output.
#include <gtest/gtest.h>

#include "charmap_support.h"

namespace zqk::test {
namespace {

// Compares position by position. The order matters to the next test too, which reaches the 850 map
// by its index 4.
TEST(BuiltinMaps, IdsInAscendingOrder) {
  const uint32_t ids[] = {0x00080101, 0x00080109, 0x10000100, 0x11B50100, 0x13520100,
                          0x14E40100, 0x201A0100, 0x40250100, 0x80000100};
  for (size_t i = 0; i < text::kBuiltinMapCount; ++i) EXPECT_EQ(text::kBuiltinMaps[i].id, ids[i]);
}

// One expected cell of a forward table: the map's id, the byte looked up and the 16-bit code it
// must give.
struct Entry {
  uint32_t id;
  uint8_t byte;
  uint16_t code;
};

TEST(BuiltinMaps, EntriesWithoutMapFile) {
  // The directory has no map file, so starting the session reports 0x900, yet the lookups below
  // must succeed.
  MapSession session(makeTempDir("empty"));
  EXPECT_EQ(session.initResult(), 0x900u);
  // 0xFFFF marks a byte without a character, as with 0x80 in kRoman8. Several unassigned bytes map
  // to themselves instead, such as 0x81 in k1252, while 0x20, 0x3F and 0xFF in k037 all give the
  // question mark, 0x003F.
  const Entry entries[] = {
      {kIso1, 0xAB, 0x00AB},      {0x00080109, 0xD0, 0x011E}, {0x00080109, 0xFD, 0x0131},
      {0x10000100, 0x9A, 0x009A}, {k437, 0x80, 0x00C7},       {k437, 0xB0, 0x2591},
      {k437, 0x9B, 0x00A2},       {k850, 0x9B, 0x00F8},       {k850, 0x80, 0x00C7},
      {k1252, 0x80, 0x20AC},      {k1252, 0x81, 0x0081},      {k1252, 0x8A, 0x0160},
      {k1252, 0x8D, 0x008D},      {k1252, 0x8E, 0x008E},      {k1252, 0x8F, 0x008F},
      {k1252, 0x90, 0x0090},      {k1252, 0x9D, 0x009D},      {k1252, 0x9E, 0x009E},
      {k1252, 0x9F, 0x0178},      {kRoman8, 0x41, 0x0041},    {kRoman8, 0x80, 0xFFFF},
      {kRoman8, 0xA0, 0xFFFF},    {kRoman8, 0xFF, 0xFFFF},    {kRoman8, 0xA1, 0x00C0},
      {kRoman8, 0xA9, 0x0060},    {kRoman8, 0xAA, 0x005E},    {kRoman8, 0xF3, 0x03BC},
      {kRoman8, 0xF6, 0x2015},    {kRoman8, 0xFC, 0x2588},    {k037, 0x04, 0x0004},
      {k037, 0x0A, 0x000A},       {k037, 0x14, 0x0014},       {k037, 0x17, 0x0017},
      {k037, 0x1A, 0x001A},       {k037, 0x1B, 0x001B},       {k037, 0x20, 0x003F},
      {k037, 0x3F, 0x003F},       {k037, 0xFF, 0x003F},       {k037, 0x40, 0x0020},
      {k037, 0xC1, 0x0041},       {kMacRoman, 0x80, 0x00C4},  {kMacRoman, 0xBD, 0x2126},
      {kMacRoman, 0xDB, 0x00A4},  {kMacRoman, 0xDE, 0xFFFD},  {kMacRoman, 0xDF, 0xFFFD},
      {kMacRoman, 0xF0, 0xFDFF},
  };
  for (const Entry& e : entries) {
    Table t{};
    ASSERT_TRUE(mapTable(e.id, t)) << std::hex << e.id;
    // The cast makes the byte print as a number; a uint8_t would print as a character.
    EXPECT_EQ(t[e.byte], e.code) << std::hex << e.id << " byte " << int(e.byte);
  }
  // The 850 program copies 437 and sets what differs.
  const text::BuiltinProgram& p850 = text::kBuiltinMaps[4].program;
  // Checked first because the next line reads five bytes: 04, then the id of 437 in big-endian
  // order, 11 B5 01 00.
  ASSERT_GE(p850.size, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p850.bytes), 5), Bytes().u8(4).u32(k437).s);
  // Only the built-in records exist while the map file is missing.
  EXPECT_EQ(text::CMGetMapTableLocked(0x14E20100, 0, nullptr), 0x900u);
  // The failed request for a file map must not leave a record behind.
  EXPECT_EQ(text::mapState().recordCount, text::kBuiltinMapCount);
}

TEST(BuiltinMaps, CommittedSourceIsGeneratorOutput) {
  std::string out = makeTempDir("gen") + "/builtinmaps.cpp";
  // The generator writes to a temporary directory, so the source tree stays untouched. A failed
  // run ends the test, as there would be nothing to compare.
  ASSERT_EQ(runCommand(std::string(ZQK_CMMAPGEN) + " builtin " + ZQK_CMMAP_MANIFEST + " " + out), 0);
  std::string generated = readFile(out);
  // Without this, an empty output would match an empty committed file.
  ASSERT_FALSE(generated.empty());
  EXPECT_EQ(generated, readFile(std::string(ZQK_SOURCE_DIR) + "/ut/text/builtinmaps.cpp"))
      << "ut/text/builtinmaps.cpp is out of date: run cmmapgen builtin";
}

}  // namespace
}  // namespace zqk::test
