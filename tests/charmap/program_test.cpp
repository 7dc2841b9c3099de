// The map-program interpreter: every opcode, the write index, the bounds of
// writes and copies, programs cut inside an operand, and resolver stops.
#include <gtest/gtest.h>

#include <map>

#include "charmap_support.h"
#include "text/mapprogram.h"

namespace zqk::test {
namespace {

using text::CMRunMapProgram;

// Map 0x00001234 for the copy opcodes: entry i = 0x1000 + i.
const uint16_t* resolveOne(void*, uint32_t id, bool* stop) {
  // Built on the first call and kept for the whole run, so the pointer handed back stays valid
  // after the return and the caller owns nothing.
  static Table t = [] {
    Table x{};
    for (int i = 0; i < 256; ++i) x[i] = uint16_t(0x1000 + i);
    return x;
  }();
  // Two kinds of failure are kept apart. 0x999 yields null with `stop` untouched, and the program
  // carries on after the copy; 0xDEAD yields null and raises `stop`, and the run must return
  // false.
  if (id == 0xDEAD) *stop = true;
  return id == 0x1234 ? t.data() : nullptr;
}

// `ok` comes last and defaults to true, so a row names it only when its program has to fail.
struct ProgramCase {
  const char* name;
  std::string program;
  std::map<int, uint16_t> expected;  // entries that are not 0
  bool ok = true;
};

Bytes P() { return Bytes(); }

TEST(MapProgram, Opcodes) {
  std::map<int, uint16_t> identity, fill, copied;
  // `copied` repeats the formula of resolveOne, so a whole-map copy of 0x1234 must match it entry
  // for entry.
  for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i), fill[i] = 0xABCD, copied[i] = uint16_t(0x1000 + i);
  // From index 254 a two-item list fills 254 and 255. The index is then 256, and the following
  // write of 3 must vanish instead of wrapping round to entry 0.
  std::map<int, uint16_t> tail = {{254, 1}, {255, 2}};
  // The operands after the map id are first target, last target and first source: 10, 12, 5 puts
  // source entries 5 to 7 into 10 to 12.
  std::map<int, uint16_t> range = {{10, 0x1005}, {11, 0x1006}, {12, 0x1007}};
  // Targets 0 to 255 are asked for, but the source starts at 254 and has two entries left, so the
  // copy ends after target 1.
  std::map<int, uint16_t> rangeCut = {{0, 0x10FE}, {1, 0x10FF}};
  const ProgramCase cases[] = {
      {"empty", "", {}},
      {"end stops", P().u8(1).u8(6).u16(7).s, {}},
      {"skipped opcodes", P().u8(0).u8(12).u8(200).u8(255).u8(6).u16(9).s, {{1, 9}}},
      {"identity", P().u8(2).s, identity},
      {"fill", P().u8(3).u16(0xABCD).s, fill},
      {"copy", P().u8(4).u32(0x1234).s, copied},
      {"copy of a missing map does nothing", P().u8(4).u32(0x999).u8(6).u16(5).s, {{1, 5}}},
      {"index starts at 1 and counts up", P().u8(6).u16(7).u8(6).u16(8).s, {{1, 7}, {2, 8}}},
      {"set index", P().u8(5).u8(0).u8(6).u16(0x41).s, {{0, 0x41}}},
      {"list", P().u8(5).u8(3).u8(7).u8(2).u16(0x100).u16(0x200).s, {{3, 0x100}, {4, 0x200}}},
      {"ascending wraps at 16 bits", P().u8(8).u8(2).u16(0xFFFF).s, {{1, 0xFFFF}, {2, 0}}},
      {"same high byte", P().u8(9).u8(2).u8(0x30).u8(0x41).u8(0x42).s, {{1, 0x3041}, {2, 0x3042}}},
      {"repeat", P().u8(10).u8(3).u16(0x20).s, {{1, 0x20}, {2, 0x20}, {3, 0x20}}},
      {"range copy", P().u8(11).u32(0x1234).u8(10).u8(12).u8(5).s, range},
      {"range with last below first copies nothing", P().u8(11).u32(0x1234).u8(12).u8(10).u8(5).s, {}},
      {"range cut at the end of the source", P().u8(11).u32(0x1234).u8(0).u8(255).u8(254).s, rangeCut},
      {"range of a missing map does nothing", P().u8(11).u32(0x999).u8(0).u8(255).u8(0).s, {}},
      {"writes past 255 are dropped", P().u8(5).u8(254).u8(10).u8(255).u16(1).s, {{254, 1}, {255, 1}}},
      {"index stays past the end", P().u8(5).u8(254).u8(7).u8(2).u16(1).u16(2).u8(6).u16(3).s, tail},
      {"operand cut: u16", P().u8(6).u16(5).u8(6).u8(0x12).s, {{1, 5}}},
      {"operand cut: list", P().u8(7).u8(3).u16(1).u16(2).s, {{1, 1}, {2, 2}}},
      {"operand cut: same high byte", P().u8(9).u8(3).u8(0x30).u8(1).s, {{1, 0x3001}}},
      {"operand cut: u32", P().u8(6).u16(5).u8(4).u8(0).u8(0x12).s, {{1, 5}}},
      {"operand cut: range", P().u8(11).u32(0x1234).u8(0).u8(5).s, {}},
      {"resolver stop fails the program", P().u8(6).u16(5).u8(4).u32(0xDEAD).s, {{1, 5}}, false},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    t.fill(0x5555);  // CMRunMapProgram starts from zero
    // The length is passed explicitly because programs contain zero bytes. The last argument is
    // the resolver's context, which resolveOne ignores.
    bool ok = CMRunMapProgram(reinterpret_cast<const uint8_t*>(c.program.data()), c.program.size(), t.data(),
                            resolveOne, nullptr);
    EXPECT_EQ(ok, c.ok);
    // A failed run is judged by its result alone; what it left in the table is not compared.
    if (!c.ok) continue;
    for (int i = 0; i < 256; ++i) {
      auto it = c.expected.find(i);
      // An index missing from `expected` must hold 0, which also catches stray writes and
      // leftovers of the 0x5555 fill.
      ASSERT_EQ(t[i], it == c.expected.end() ? 0 : it->second) << "entry " << i;
    }
  }
}

}  // namespace
}  // namespace zqk::test
