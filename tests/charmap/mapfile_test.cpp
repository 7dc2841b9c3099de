// The map file: every generated map against its source table and against a
// second source; the directory merge; hand-made malformed directories and
// programs; copy cycles; the eviction pass and the reverse-table cache.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "charmap_support.h"
#include "manifest.h"
#include "sources.h"

namespace zqk::test {
namespace {

std::vector<cmmapgen::ManifestEntry> manifest() {
  std::vector<cmmapgen::ManifestEntry> entries;
  std::string error;
  EXPECT_TRUE(cmmapgen::readManifest(ZQK_CMMAP_MANIFEST, entries, &error)) << error;
  return entries;
}

TEST(MapFile, EveryMapEqualsItsSource) {
  MapSession session(buildTechDir());
  ASSERT_EQ(session.initResult(), 0u);
  size_t fileMaps = 0;
  for (const auto& e : manifest()) {
    std::vector<cmmapgen::SourceMap> maps;
    std::string error;
    ASSERT_TRUE(cmmapgen::sourceMaps(e, maps, &error)) << error;
    if (!e.builtin) fileMaps += maps.size();
    for (const auto& m : maps) {
      Table t{};
      ASSERT_TRUE(mapTable(m.id, t)) << std::hex << m.id;
      ASSERT_EQ(t, m.table) << std::hex << m.id;
    }
  }
  // The directory's maps were merged with the built-in records.
  EXPECT_EQ(text::mapState().programCount, fileMaps);
  EXPECT_EQ(text::mapState().recordCount, fileMaps + text::kBuiltinMapCount);
}

// The second source of each glibc or ICU table: Python's codec, or ICU where
// Python has none.
struct SecondSource {
  uint32_t id;
  const char* codec;  // "py:NAME" or "icu:NAME"
};

const SecondSource kSecond[] = {
    {0x00080102, "py:iso8859_2"}, {0x00080103, "py:iso8859_3"}, {0x00080104, "py:iso8859_4"},
    {0x00080105, "py:iso8859_5"}, {0x00080106, "py:iso8859_6"}, {0x00080107, "py:iso8859_7"},
    {0x00080108, "py:iso8859_8"}, {0x12C40100, "py:iso8859_6"}, {0x12D00100, "py:cp720"},
    {0x13540100, "py:cp852"},     {0x13570100, "py:cp855"},     {0x13590100, "py:cp857"},
    {0x135E0100, "py:cp862"},     {0x13620100, "py:cp866"},     {0x136A0100, "py:cp874"},
    {0x13A40000, "py:cp932"},     {0x13A80000, "py:cp936"},     {0x13B50000, "py:cp949"},
    {0x13B60000, "py:cp950"},     {0x15510000, "py:johab"},     {0x14E20100, "py:cp1250"},
    {0x14E30100, "py:cp1251"},    {0x14E50100, "py:cp1253"},    {0x14E60100, "py:cp1254"},
    {0x14E70100, "py:cp1255"},    {0x14E80100, "py:cp1256"},    {0x14E90100, "py:cp1257"},
    {0x14EA0100, "py:cp1258"},    {0x41110100, "py:cp273"},     {0x41F40100, "py:cp500"},
    {0x44020100, "py:cp1026"},    {0x41150100, "icu:ibm-277_P100-1995"},
    {0x41160100, "icu:ibm-278_P100-1995"}, {0x41180100, "icu:ibm-280_P100-1995"},
    {0x411C0100, "icu:ibm-284_P100-1995"}, {0x411D0100, "icu:ibm-285_P100-1995"},
    {0x41290100, "icu:ibm-297_P100-1995"}, {0x43660100, "icu:ibm-870_P100-1995"},
    {0x43670100, "icu:ibm-871_P100-1995"}, {0x80030100, "py:mac_turkish"},
    {0x80050100, "py:mac_cyrillic"}, {0x80060100, "py:mac_greek"}, {0x80070100, "py:mac_latin2"},
};

// A listed difference: map, byte range, our code and the second source's
// code (-1: any).
struct Known {
  uint32_t id, lo, hi;
  int32_t ours, theirs;
  std::string text;
  bool seen = false;
  bool covers(uint32_t map, uint32_t b, uint16_t a, uint16_t t) const {
    return map == id && b >= lo && b <= hi && (ours < 0 || ours == a) && (theirs < 0 || theirs == t);
  }
};

// Lines "<map id> <byte or lo-hi> <our code or *> <their code or *>", all hex.
std::vector<Known> knownDifferences() {
  std::vector<Known> out;
  std::ifstream in(std::string(ZQK_SOURCE_DIR) + "/tests/charmap/known_differences.txt");
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream w(line);
    std::string id, bytes, a, b;
    if (!(w >> id >> bytes >> a >> b)) continue;
    Known k;
    k.id = uint32_t(std::stoul(id, nullptr, 16));
    size_t dash = bytes.find('-');
    k.lo = uint32_t(std::stoul(bytes.substr(0, dash), nullptr, 16));
    k.hi = dash == std::string::npos ? k.lo : uint32_t(std::stoul(bytes.substr(dash + 1), nullptr, 16));
    k.ours = a == "*" ? -1 : int32_t(std::stoul(a, nullptr, 16));
    k.theirs = b == "*" ? -1 : int32_t(std::stoul(b, nullptr, 16));
    k.text = line;
    out.push_back(k);
  }
  return out;
}

std::string hex(uint32_t v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", width, v);
  return buf;
}

TEST(MapFile, SecondSourceAgrees) {
  MapSession session(buildTechDir());
  ASSERT_EQ(session.initResult(), 0u);
  // Every map of each set, by id, from the map file.
  std::map<uint32_t, Table> ours;
  std::string requests;
  std::map<uint32_t, Table> theirs;
  for (const SecondSource& s : kSecond) {
    std::string codec = s.codec;
    bool dbcs = !(s.id & 0x100);
    for (uint32_t lead = 0; lead < (dbcs ? 256u : 1u); ++lead) {
      Table t{};
      if (!mapTable(s.id | lead, t)) continue;
      ours[s.id | lead] = t;
      if (codec.rfind("py:", 0) == 0) {
        requests += hex(s.id | lead, 8) + " " + codec.substr(3) + " " + std::to_string(dbcs ? int(lead) : -1) + "\n";
      } else {
        cmmapgen::ManifestEntry e;
        e.id = s.id;
        e.kind = cmmapgen::SourceKind::icu;
        e.name = codec.substr(4);
        std::vector<cmmapgen::SourceMap> maps;
        std::string error;
        ASSERT_TRUE(cmmapgen::sourceMaps(e, maps, &error)) << error;
        theirs[s.id] = maps[0].table;
      }
    }
  }
  std::string in = makeTempDir("py") + "/requests.txt";
  writeFile(in, requests);
  std::string out;
  ASSERT_EQ(runCommand("/usr/bin/python3 " ZQK_SOURCE_DIR "/tests/charmap/second_source.py < " + in, &out), 0);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    std::string id;
    w >> id;
    Table t{};
    for (auto& c : t) {
      std::string v;
      w >> v;
      c = uint16_t(std::stoul(v, nullptr, 16));
    }
    theirs[uint32_t(std::stoul(id, nullptr, 16))] = t;
  }
  std::vector<Known> known = knownDifferences();
  for (const auto& [id, table] : ours) {
    ASSERT_TRUE(theirs.count(id)) << std::hex << id;
    const Table& other = theirs[id];
    for (uint32_t b = 0; b < 256; ++b) {
      if (table[b] == other[b]) continue;
      bool listed = false;
      for (Known& k : known) {
        if (!k.covers(id, b, table[b], other[b])) continue;
        k.seen = listed = true;
      }
      EXPECT_TRUE(listed) << "unlisted difference: " << hex(id, 8) << " " << hex(b, 2) << " " << hex(table[b], 4)
                          << " " << hex(other[b], 4);
    }
  }
  for (const Known& k : known) EXPECT_TRUE(k.seen) << "listed difference no longer seen: " << k.text;
}

TEST(MapFile, LookupRules) {
  MapSession session(buildTechDir());
  Table a{}, b{};
  ASSERT_TRUE(mapTable(0x14E20100, a));
  ASSERT_TRUE(mapTable(0x14E20500, b));  // bit 0x400 is ignored
  EXPECT_EQ(a, b);
  EXPECT_EQ(text::CMGetMapTableLocked(0, 0, nullptr), 18u);
  EXPECT_EQ(text::CMGetMapTableLocked(0x14E20101, 0, nullptr), 18u);
  // The closing directory entry is no map.
  EXPECT_EQ(text::CMGetMapTableLocked(0, 1, nullptr), 18u);
}

TEST(MapFile, FileEntryWithBuiltinIdIsIgnored) {
  std::string file = mapFile({{k1252, Bytes().u8(3).u16(0x1111).s}, {0x00110100, Bytes().u8(3).u16(0x2222).s}});
  MapSession session(techDirWith(file));
  ASSERT_EQ(session.initResult(), 0u);
  Table t{};
  ASSERT_TRUE(mapTable(0x00110100, t));
  EXPECT_EQ(t[7], 0x2222);
  ASSERT_TRUE(mapTable(k1252, t));
  EXPECT_EQ(t[0x41], 0x41);
  EXPECT_EQ(text::mapState().recordCount, text::kBuiltinMapCount + 1);
}

// Files whose directory cannot be trusted hold no maps; the built-in maps
// keep working and nothing is read out of bounds.
TEST(MapFile, MalformedDirectoriesHoldNoMaps) {
  const std::string good = mapFile({{0x00110100, Bytes().u8(2).s}, {0x00120100, Bytes().u8(2).s}});
  auto with = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i));
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"short header", good.substr(0, 20)},
      {"bad magic", "\xFFZQX" + good.substr(4)},
      {"first offset inside the header", with(20, 16)},
      {"a single entry", with(20, 24)},
      {"first offset past the end", with(20, 0x10000)},
      {"directory cut short", good.substr(0, 30)},
      {"offsets decreasing", with(28, 30)},
      {"offset past the end", with(36, 0x7FFFFFF0)},
      {"huge first offset", with(20, 0xFFFFFFF8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapSession session(techDirWith(c.bytes));
    EXPECT_EQ(session.initResult(), 0u);
    Table t{};
    EXPECT_FALSE(mapTable(0x00110100, t));
    EXPECT_FALSE(mapTable(0x00120100, t));
    EXPECT_TRUE(mapTable(k437, t));
    EXPECT_EQ(text::mapState().recordCount, text::kBuiltinMapCount);
  }
  MapSession session(techDirWith(good));
  Table t{};
  EXPECT_TRUE(mapTable(0x00110100, t));
  EXPECT_TRUE(mapTable(0x00120100, t));
}

TEST(MapFile, ProgramLongerThan64KiBIsRefused) {
  std::string big(70000, '\0');
  big[0] = 2;
  MapSession session(techDirWith(mapFile({{0x00110100, big}, {0x00120100, Bytes().u8(2).s}})));
  Table t{};
  EXPECT_FALSE(mapTable(0x00120100, t));
}

TEST(MapFile, ProgramsAndCycles) {
  const uint32_t a = 0x00210100, b = 0x00220100, c = 0x00230100, self = 0x00240100, cut = 0x00250100,
                 range = 0x00260100, fromBuiltin = 0x00270100;
  std::vector<std::pair<uint32_t, std::string>> maps = {
      {a, Bytes().u8(4).u32(b).u8(6).u16(0xA).s},                 // A copies B ...
      {b, Bytes().u8(4).u32(a).s},                                // ... which copies A
      {c, Bytes().u8(4).u32(a).u8(6).u16(0xC).s},                 // C copies A, which does not exist
      {self, Bytes().u8(6).u16(1).u8(11).u32(self).u8(0).u8(9).u8(0).s},
      {cut, Bytes().u8(6).u16(5).u8(7).u8(200).u16(6).s},         // list cut by the end of the program
      {range, Bytes().u8(11).u32(k1252).u8(0x10).u8(0xFF).u8(0x80).s},
      {fromBuiltin, Bytes().u8(4).u32(k850 | 0x400).u8(5).u8(0).u8(6).u16(0xFFFF).s},
  };
  MapSession session(techDirWith(mapFile(maps)));
  Table t{};
  EXPECT_FALSE(mapTable(a, t));
  EXPECT_FALSE(mapTable(b, t));
  EXPECT_FALSE(mapTable(self, t));
  ASSERT_TRUE(mapTable(c, t));
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0xC);
  ASSERT_TRUE(mapTable(cut, t));
  EXPECT_EQ(t[1], 5);
  EXPECT_EQ(t[2], 6);
  EXPECT_EQ(t[3], 0);
  ASSERT_TRUE(mapTable(range, t));
  EXPECT_EQ(t[0x10], 0x20AC);  // 1252's 0x80
  EXPECT_EQ(t[0x8F], 0x00FF);  // the copy stops at 1252's last entry
  EXPECT_EQ(t[0x90], 0);
  Table t850{};
  ASSERT_TRUE(mapTable(k850, t850));
  ASSERT_TRUE(mapTable(fromBuiltin, t));
  EXPECT_EQ(t[0], 0xFFFF);
  EXPECT_TRUE(std::equal(t.begin() + 1, t.end(), t850.begin() + 1));
}

TEST(MapFile, DeepCopyChainIsCut) {
  // Map i copies map i + 1 and sets entry 1 to i; the last map is plain.
  std::vector<std::pair<uint32_t, std::string>> maps;
  for (uint32_t i = 0; i < 40; ++i)
    maps.push_back({0x00300100 + (i << 16), Bytes().u8(4).u32(0x00300100 + ((i + 1) << 16)).u8(6).u16(i).s});
  maps.push_back({0x00300100 + (40u << 16), Bytes().u8(3).u16(0x7777).s});
  MapSession session(techDirWith(mapFile(maps)));
  Table t{};
  ASSERT_TRUE(mapTable(0x00300100, t));  // the chain below the cut found nothing
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[2], 0);
  ASSERT_TRUE(mapTable(0x00300100 + (40u << 16), t));
  ASSERT_TRUE(mapTable(0x00300100 + (39u << 16), t));
  EXPECT_EQ(t[1], 39);
  EXPECT_EQ(t[2], 0x7777);
}

TEST(MapFile, EvictionKeepsTablesRight) {
  // 1,200 maps, each filled with its own number; the third map of every
  // group of three copies the one before it, so loads nest during passes.
  std::vector<std::pair<uint32_t, std::string>> maps;
  const uint32_t count = 1200;
  auto id = [](uint32_t i) { return 0x00400100u + (i << 16); };
  for (uint32_t i = 0; i < count; ++i) {
    if (i % 3 == 2) maps.push_back({id(i), Bytes().u8(4).u32(id(i - 1)).u8(6).u16(i).s});
    else maps.push_back({id(i), Bytes().u8(3).u16(i).s});
  }
  MapSession session(techDirWith(mapFile(maps)));
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < count; ++i) {
      Table t{};
      ASSERT_TRUE(mapTable(id(i), t)) << i;
      ASSERT_EQ(t[0], i % 3 == 2 ? i - 1 : i) << i;
      ASSERT_EQ(t[1], i) << i;
      ASSERT_LE(text::mapState().loadedCount, text::kMaxLoadedTables + 2);
    }
  }
  // The reverse-table cache (1,000 entries) cycles too.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t pairs[512];
      ASSERT_EQ(text::CMGetMapTableLocked(id(i), 1, pairs), 0u);
      // Lowest code first, and among equal codes the lowest byte.
      ASSERT_EQ(pairs[0], i % 3 == 2 ? i - 1 : i) << i;
      ASSERT_EQ(pairs[1], 0) << i;
    }
  }
}

bool cached(uint32_t id, uint32_t* flags) {
  for (size_t i = 0; i < text::kCacheEntries; ++i) {
    if (text::mapCache()[i].id != id) continue;
    *flags = text::mapCache()[i].flags;
    return true;
  }
  return false;
}

// Pins stack, and a pinned reverse table is never the cache's victim.
TEST(MapFile, PinnedCacheEntrySurvives) {
  std::vector<std::pair<uint32_t, std::string>> maps;
  auto id = [](uint32_t i) { return 0x00400100u + (i << 16); };
  for (uint32_t i = 0; i < 1002; ++i) maps.push_back({id(i), Bytes().u8(3).u16(i).s});
  MapSession session(techDirWith(mapFile(maps)));
  for (uint32_t i = 0; i < text::kCacheEntries; ++i) ASSERT_EQ(text::CMGetMapTableLocked(id(i), 1, nullptr), 0u);
  uint32_t flags = 0;
  {
    text::CharMapLock lock;
    // The entry nearest the end with the smallest use count goes first.
    text::CMPinMap(id(999));
    text::CMPinMap(id(999));
    text::CMUnpinMap(id(999));
  }
  ASSERT_EQ(text::CMGetMapTableLocked(id(1000), 1, nullptr), 0u);
  ASSERT_TRUE(cached(id(999), &flags));
  EXPECT_TRUE(flags & text::kPinned);
  EXPECT_FALSE(cached(id(998), &flags));  // the victim instead
  {
    text::CharMapLock lock;
    text::CMUnpinMap(id(999));
  }
  ASSERT_TRUE(cached(id(999), &flags));
  EXPECT_FALSE(flags & text::kPinned);
  uint16_t pairs[512];
  ASSERT_EQ(text::CMGetMapTableLocked(id(1001), 1, pairs), 0u);
  EXPECT_EQ(pairs[0], 1001);
}

}  // namespace
}  // namespace zqk::test
