// Test support for the character maps: a started map session over a chosen
// toolkit directory, a writer of hand-made map files, and table access.
#ifndef ZQK_TESTS_CHARMAP_SUPPORT_H
#define ZQK_TESTS_CHARMAP_SUPPORT_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "text/charmap.h"
#include "zqkut.h"

namespace zqk::test {

using Table = std::array<uint16_t, 256>;

// The build's toolkit directory, which holds the generated map file.
inline std::string buildTechDir() { return ZQK_CMMAP_TECH_DIR; }

// UTMapInit over techDir for its scope, UTMapDeInit after.
class MapSession {
 public:
  explicit MapSession(const std::string& techDir) : env_("ZQK_TECH_DIR", techDir) { result_ = UTMapInit(); }
  ~MapSession() { UTMapDeInit(); }
  uint32_t initResult() const { return result_; }

 private:
  ScopedEnv env_;
  uint32_t result_;
};

// The forward table of id, or nullopt-like false when CMGetMapTable fails.
inline bool mapTable(uint32_t id, Table& out) {
  return text::CMGetMapTableLocked(id, 0, out.data()) == 0;
}

// Big-endian program and map-file bytes.
struct Bytes {
  std::string s;
  Bytes& u8(uint32_t v) {
    s.push_back(char(v));
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes& raw(const std::string& r) {
    s += r;
    return *this;
  }
};

// A map file: header, directory with its closing entry, programs.
inline std::string mapFile(const std::vector<std::pair<uint32_t, std::string>>& maps) {
  Bytes b;
  b.u8(0xFF).raw("ZQK").u8(0xFF).raw(std::string(11, '\0'));
  uint32_t offset = uint32_t(16 + 8 * (maps.size() + 1));
  for (const auto& [id, program] : maps) {
    b.u32(id).u32(offset);
    offset += uint32_t(program.size());
  }
  b.u32(0).u32(offset);
  for (const auto& m : maps) b.raw(m.second);
  return b.s;
}

// A fresh toolkit directory holding bytes as the map file.
inline std::string techDirWith(const std::string& bytes) {
  std::string dir = makeTempDir("tech");
  writeFile(dir + "/CMMAP000.BIN", bytes);
  return dir;
}

// Converts units in place and returns them.
inline std::vector<uint16_t> convert(std::vector<uint16_t> units, uint32_t from, uint32_t to) {
  EXPECT_EQ(UTMapDBText(units.data(), uint32_t(units.size()), from, to), 0u);
  return units;
}

// A map set spec with the given targets.
inline std::unique_ptr<CMMapSetSpec> setSpec(uint32_t source, std::vector<uint32_t> targets, uint16_t sub = 0,
                                             uint32_t callerValue = 0) {
  auto s = std::make_unique<CMMapSetSpec>();
  *s = {};
  s->size = CMMAPSET_SPECSIZE;
  s->substitution = sub;
  s->targetCount = uint16_t(targets.size());
  s->callerValue = callerValue;
  s->source = source;
  for (size_t i = 0; i < targets.size() && i < CMMAPSET_MAXTARGETS; ++i) s->targets[i] = targets[i];
  return s;
}

constexpr uint32_t k437 = 0x11B50100, k850 = 0x13520100, k1252 = 0x14E40100, k932 = 0x13A40000;
constexpr uint32_t k037 = 0x40250100, kRoman8 = 0x201A0100, kMacRoman = 0x80000100, kIso1 = 0x00080101;
constexpr uint32_t kUnicode = 0x14B00000;

}  // namespace zqk::test

#endif
