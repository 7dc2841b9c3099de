// Map sets and conversions: UTMapDBText between code pages, Unicode and the
// double-byte lead-byte maps; the substitution; handles, pages and sets;
// the missing map file; round trips.
#include <gtest/gtest.h>

#include <thread>

#include "charmap_support.h"
#include "foundation/guard.h"
#include "host/zqkbase.h"

namespace zqk::test {
namespace {

class Convert : public ::testing::Test {
 protected:
  void SetUp() override { CMSetGlobalUnMappableChar('?'); }
  void TearDown() override { CMSetGlobalUnMappableChar(0); }
  MapSession session_{buildTechDir()};
};

struct ConvertCase {
  uint32_t from, to;
  std::vector<uint16_t> in, out;
};

TEST_F(Convert, Tables) {
  ASSERT_EQ(session_.initResult(), 0u);
  const ConvertCase cases[] = {
      // 1252 <-> 437 through their reverse tables; NUL is no code of a join.
      {k1252, k437, {'A', 0xE9, 0xFC, 0x80, 0xA0, 0x00}, {'A', 0x82, 0x81, '?', 0xFF, '?'}},
      {k437, k1252, {'A', 0x82, 0x81, 0xB0, 0xFF, 0xE1}, {'A', 0xE9, 0xFC, '?', 0xA0, 0xDF}},
      {k1252, kUnicode, {0x00, 'A', 0x80, 0x8E, 0x9F, 0xFF}, {0x00, 'A', 0x20AC, 0x008E, 0x0178, 0x00FF}},
      {kUnicode, k1252, {0x00, 0x20AC, 0x0178, 0x017D, 0x3042}, {0x00, 0x80, 0x9F, '?', '?'}},
      // Unicode to and from 932 through the lead-byte maps.
      {kUnicode, k932, {'A', 0x3042, 0x65E5, 0xFF71, 0x00E9, 0x20AC}, {'A', 0x82A0, 0x93FA, 0xB1, '?', '?'}},
      {k932, kUnicode, {'A', 0x82A0, 0x93FA, 0xB1, 0x8140}, {'A', 0x3042, 0x65E5, 0xFF71, 0x3000}},
      // Between a single-byte and a double-byte code page: joins by code.
      {k1252, k932, {'A', 0xD7, 0xB0, 0xE9}, {'A', 0x817E, 0x818B, '?'}},
      {k932, k1252, {'A', 0x817E, 0x818B, 0x82A0}, {'A', 0xD7, 0xB0, '?'}},
      // EBCDIC 037 to 1252; 0x20-0x3F are '?' in the built-in 037 map.
      {k037, k1252, {0xC1, 0x40, 0x4A, 0x81, 0x20, 0x05}, {'A', ' ', 0xA2, 'a', '?', 0x05}},
      // Pseudo ids resolve to the system sets (ANSI 1252, OEM 437).
      {0, 0x00010100, {0xE9}, {0x82}},
      {0x00030100, 0, {0xE9, 0x1234}, {0xE9, 0x1234}},
      // Symbol sets fold U+F0xx onto their bytes.
      {0x20000100, kUnicode, {0xF041, 0x41}, {0xF041, 0xF041}},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.from << " -> " << c.to);
    EXPECT_EQ(convert(c.in, c.from, c.to), c.out);
  }
}

// With bit 0x400 a target delivers the character's Unicode code.
TEST_F(Convert, UnicodeBit) {
  const struct {
    uint32_t target;
    uint16_t ch;
    uint32_t out;
  } cases[] = {
      {kUnicode | 0x400, 0x80, 0x20AC0000},
      {k437 | 0x400, 0xE9, 0x00E90000},
      {k437 | 0x400, 0x80, 0x003F0000},  // no euro in 437: the substitution, as Unicode
      {k1252 | 0x400, 0x8A, 0x01600000},
  };
  for (const auto& c : cases) {
    auto spec = setSpec(k1252, {c.target});
    CMMapHandle h;
    ASSERT_EQ(UTCreateMap(&h, spec.get()), 0u);
    uint32_t out = 0;
    UTMapCharRtn(&h, c.ch, &out);
    EXPECT_EQ(out, c.out) << std::hex << c.target << " " << c.ch;
    UTReleaseMap(&h);
  }
}

uint32_t mapOne(const CMMapSetSpec& spec, uint16_t ch) {
  CMMapHandle h;
  EXPECT_EQ(UTCreateMap(&h, &spec), 0u);
  uint32_t out = 0xDEADBEEF;
  UTMapCharRtn(&h, ch, &out);
  UTReleaseMap(&h);
  return out;
}

TEST_F(Convert, Substitution) {
  // The substitution character in the target set, the first target that has it.
  EXPECT_EQ(mapOne(*setSpec(k1252, {k437}, 0x00E9), 0x80), 0x00820000u);
  EXPECT_EQ(mapOne(*setSpec(kUnicode, {0x20050100, k437}, 0x00E9), 0x3042), 0x00820001u);
  // A Unicode target delivers the character itself.
  EXPECT_EQ(mapOne(*setSpec(k1252, {kUnicode}, 0x2603), 0x81), 0x00810000u);
  // The global unmappable character when the map set names none.
  CMSetGlobalUnMappableChar(0x00FC);
  EXPECT_EQ(mapOne(*setSpec(k1252, {k437}), 0x80), 0x00810000u);
  // Neither the character nor a space in any target: {0, space}.
  EXPECT_EQ(mapOne(*setSpec(kUnicode, {0x20050100}, 0x2603), 'A'), 0x00200000u);
  // No substitution character at all: a space. (A set that is shared keeps
  // the pages it built with its earlier substitution.)
  CMSetGlobalUnMappableChar(0);
  EXPECT_EQ(mapOne(*setSpec(k1252, {k437}, 0, 1), 0x80), 0x00200000u);
  EXPECT_EQ(mapOne(*setSpec(k1252, {k437}), 0x80), 0x00810000u);
  // A set with its own code for the global unmappable character.
  auto* st = static_cast<text::CMState*>(nullptr);
  void* p = nullptr;
  UTGetGlobalData(UTGD_CHARMAPSTATE, &p);
  st = static_cast<text::CMState*>(p);
  CMSetGlobalUnMappableChar(0x2603);
  st->unmappableCharSet = k437;
  st->unmappableCode = 0xFE;
  EXPECT_EQ(mapOne(*setSpec(kUnicode, {k1252, k437}), 0x3042), 0x00FE0001u);
  EXPECT_EQ(mapOne(*setSpec(kUnicode, {k1252, k437 | 0x400}), 0x3042), 0x26030001u);
  st->unmappableCharSet = 0;
  st->unmappableCode = 0;
}

// A page whose source map does not exist is all substitution.
TEST_F(Convert, MissingSourcePageIsSubstituted) {
  auto spec = setSpec(k1252, {k437}, '*');
  CMMapHandle h;
  ASSERT_EQ(UTCreateMap(&h, spec.get()), 0u);
  for (uint16_t ch : {0x0141, 0x01FF, 0x0100}) {
    uint32_t out = 0;
    UTMapCharRtn(&h, ch, &out);
    EXPECT_EQ(out, uint32_t('*') << 16);
  }
  UTReleaseMap(&h);
}

TEST_F(Convert, HandleSlotsAndSharedSets) {
  auto spec = setSpec(kUnicode, {k1252});
  CMMapHandle h, h2;
  ASSERT_EQ(UTCreateMap(&h, spec.get()), 0u);
  ASSERT_EQ(UTCreateMap(&h2, spec.get()), 0u);
  EXPECT_EQ(h.set, h2.set);
  EXPECT_EQ(h.key[0], 0xFFFF);
  uint32_t out = 0;
  UTMapCharRtn(&h, 0x41, &out);
  UTMapCharRtn(&h, 0x2014, &out);
  EXPECT_EQ(out, 0x00970000u);
  EXPECT_EQ(h.key[0], 0x0000);
  EXPECT_EQ(h.key[1], 0x2000);
  CMPage* first = h.page[0];
  UTMapCharRtn(&h, 0x0160, &out);
  EXPECT_EQ(out, 0x008A0000u);
  EXPECT_EQ(h.key[0], 0x0000);  // slot 0 keeps its page
  EXPECT_EQ(h.page[0], first);
  EXPECT_EQ(h.key[1], 0x0100);
  // The second handle shares the pages.
  UTMapCharRtn(&h2, 0x0161, &out);
  EXPECT_EQ(h2.page[0], h.page[1]);
  EXPECT_EQ(h.page[1]->refCount, 2);
  UTReleaseMap(&h);
  EXPECT_EQ(h.key[1], 0xFFFF);
  UTReleaseMap(&h2);
  UTReleaseMap(nullptr);
  // A different caller value makes another set; more than 512 targets count as 512.
  auto other = setSpec(kUnicode, {k1252}, 0, 7);
  auto many = setSpec(kUnicode, {k1252});
  many->targetCount = 600;
  ASSERT_EQ(UTCreateMap(&h, spec.get()), 0u);
  ASSERT_EQ(UTCreateMap(&h2, other.get()), 0u);
  EXPECT_NE(h.set, h2.set);
  UTReleaseMap(&h2);
  ASSERT_EQ(UTCreateMap(&h2, many.get()), 0u);
  uint32_t before = 0;
  UTMapCharRtn(&h2, 0x41, &before);
  EXPECT_EQ(before, 0x00410000u);
  UTReleaseMap(&h2);
  UTReleaseMap(&h);
}

// A target equal to the source: every page is the identity and loads nothing.
TEST_F(Convert, SameTargetIsIdentity) {
  for (uint32_t id : {k1252, k932, kUnicode}) {
    auto spec = setSpec(id, {id});
    CMMapHandle h;
    ASSERT_EQ(UTCreateMap(&h, spec.get()), 0u);
    uint16_t loaded = text::mapState().loadedCount;
    for (uint16_t ch : {0x0041, 0x82A0, 0x30FF, 0xFFFE}) {
      uint32_t out = 0;
      UTMapCharRtn(&h, ch, &out);
      // A single-byte set keeps the low byte.
      EXPECT_EQ(out, uint32_t(id == k1252 ? ch & 0xFF : ch) << 16);
    }
    EXPECT_EQ(text::mapState().loadedCount, loaded);
    UTReleaseMap(&h);
  }
}

// Every character whose code is the only one for it converts to Unicode and
// back to the same code.
TEST_F(Convert, RoundTripsWhereOneToOne) {
  const uint32_t sets[] = {k1252,      k437,       k850,       0x14E20100, 0x14E30100, 0x14E50100, 0x14E80100,
                           0x00080102, 0x00080105, 0x13540100, 0x13620100, 0x41F40100, 0x44020100, 0x80070100,
                           0x20050100, k932,       0x13A80000, 0x13B50000, 0x13B60000, 0x15510000};
  for (uint32_t set : sets) {
    SCOPED_TRACE(::testing::Message() << std::hex << set);
    std::vector<uint16_t> codes, units;
    std::map<uint16_t, int> uses;
    bool dbcs = !(set & 0x100);
    for (uint32_t lead = 0; lead < (dbcs ? 256u : 1u); ++lead) {
      Table t{};
      if (!mapTable(set | lead, t)) continue;
      for (uint32_t b = 0; b < 256; ++b) {
        if (t[b] == 0xFFFF || (lead == 0 && b == 0)) continue;
        codes.push_back(uint16_t((lead << 8) | b));
        units.push_back(t[b]);
        ++uses[t[b]];
      }
    }
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(convert(codes, set, kUnicode), units);
    std::vector<uint16_t> back = convert(units, kUnicode, set);
    for (size_t i = 0; i < codes.size(); ++i) {
      if (uses[units[i]] == 1) {
        ASSERT_EQ(back[i], codes[i]) << std::hex << codes[i];
      }
    }
  }
}

TEST_F(Convert, ManyThreadsShareSets) {
  std::vector<uint16_t> text;
  for (int i = 0; i < 4000; ++i) text.push_back(uint16_t(i % 3 ? 0x3041 + i % 80 : 0x4E00 + i % 2000));
  std::vector<uint16_t> expect = convert(text, kUnicode, k932);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < 20; ++r)
        if (convert(text, kUnicode, k932) != expect) ++wrong;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MissingMapFile, BuiltinsWorkAndFileMapsBailOut) {
  MapSession session(makeTempDir("nomap"));
  EXPECT_EQ(session.initResult(), 0x900u);
  EXPECT_EQ(convert({0xE9, 'x'}, k1252, k437), (std::vector<uint16_t>{0x82, 'x'}));
  EXPECT_EQ(convert({0x80}, k1252, kUnicode), (std::vector<uint16_t>{0x20AC}));
  // A set that needs a file map for its substitution: UTCreateMap raises 0x900.
  std::vector<uint16_t> u = {0x3042};
  uint32_t code = 0;
  try {
    UTMapDBText(u.data(), 1, kUnicode, k932);
  } catch (const BailOutException& e) {
    code = e.code();
  }
  EXPECT_EQ(code, 0xE0000900u);
  // A page that needs a file map: the substitution, and the host hears of it.
  auto spec = setSpec(k932, {kUnicode}, '#');
  CMMapHandle h;
  ASSERT_EQ(UTCreateMap(&h, spec.get()), 0u);
  ZQKBaseResetExceptions();
  uint32_t out = 0;
  UTMapCharRtn(&h, 0x82A0, &out);
  EXPECT_EQ(out, uint32_t('#') << 16);
  EXPECT_EQ(ZQKBaseLastException(), 0xE0000900u);
  UTMapCharRtn(&h, 'A', &out);  // the lead-0 map is a file map too
  EXPECT_EQ(out, uint32_t('#') << 16);
  UTReleaseMap(&h);
}

TEST(MapDBText, EqualIdsAndEmptyText) {
  MapSession session(buildTechDir());
  std::vector<uint16_t> u = {0x80, 0x81};
  EXPECT_EQ(UTMapDBText(u.data(), 2, 0, 0x00030100), 0u);
  EXPECT_EQ(u, (std::vector<uint16_t>{0x80, 0x81}));
  EXPECT_EQ(UTMapDBText(u.data(), 0, k1252, kUnicode), 0u);
  EXPECT_EQ(u, (std::vector<uint16_t>{0x80, 0x81}));
  EXPECT_EQ(UTMapDBText(nullptr, 5, k1252, kUnicode), 0u);
}

}  // namespace
}  // namespace zqk::test
