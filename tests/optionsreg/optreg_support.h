// Shared set-up of the default, regional and registry option tests: option
// sets on the heap, typed access to their fields, a registry root and win.ini
// of each test's own, and registry values written and read back.
#ifndef ZQK_TESTS_OPTIONSREG_OPTREG_SUPPORT_H
#define ZQK_TESTS_OPTIONSREG_OPTREG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/optiondata.h"
#include "options/optionstore.h"
#include "options/optiontable.h"
#include "platform/registry.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {

using namespace zqk::options;
namespace reg = zqk::platform;

// Tests build option sets on the heap, hand them to the library directly or publish them as the
// global set, and read the results from the block at the offsets in the option table. A set's
// owner frees its alias memory before the set itself, and publishing lasts for one scope, so the
// owner must be declared before the scope object and outlive it. The registry helpers work under
// the current user, in a root directory that the fixture makes for its test and names in the
// environment.
struct SetFree {
  void operator()(UTOptionSet* s) const {
    UTFreeFontAliases(s);
    std::free(s);
  }
};
using SetPtr = std::unique_ptr<UTOptionSet, SetFree>;

// A zero-filled set with its size word.
inline SetPtr newSet(uint32_t flags = 0) {
  // calloc matches the std::free in SetFree, and its zeros make the id lists and alias tables
  // start empty.
  auto* s = static_cast<UTOptionSet*>(std::calloc(1, sizeof(UTOptionSet)));
  s->flags = flags;
  s->data.size = UT_OPTIONDATA_SIZE;
  return SetPtr(s);
}

// The result of findOption is used unchecked here and in the helpers below, so the id must be in
// the option table.
inline uint8_t* field(UTOptionSet& s, uint32_t id) { return blockBytes(s.data) + findOption(id)->offset; }
inline uint32_t u32At(const UTOptionSet& s, uint32_t offset) { return load<uint32_t>(s.data, offset); }
inline uint32_t u32Of(const UTOptionSet& s, uint32_t id) { return u32At(s, findOption(id)->offset); }
inline void setU32(UTOptionSet& s, uint32_t id, uint32_t v) { store<uint32_t>(s.data, findOption(id)->offset, v); }
inline std::string textAt(const uint8_t* p, size_t width) {
  // strnlen stops at the field's end, so a text that fills its whole width needs no NUL.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), width));
}
// Returns a copy; changing it does not change the set.
inline layout::RegionalFormats formatsOf(const UTOptionSet& s) {
  return load<layout::RegionalFormats>(s.data, findOption(UTOPT_FORMATS)->offset);
}

// Makes set the global set for its scope.
class ScopedGlobalSet {
 public:
  // The previous set is remembered before the new one is published. Null is allowed and stands for
  // having no global set; the global flag stays on the set after the scope ends.
  explicit ScopedGlobalSet(UTOptionSet* set) : old_(globalSet()) {
    if (set) set->flags |= UTOPTSET_GLOBAL;
    publishGlobalSet(set);
  }
  // Puts back whatever was published before, so scopes can be nested, as when a test ends with a
  // null one inside another.
  ~ScopedGlobalSet() { publishGlobalSet(old_); }
  ScopedGlobalSet(const ScopedGlobalSet&) = delete;
  ScopedGlobalSet& operator=(const ScopedGlobalSet&) = delete;

 private:
  UTOptionSet* old_;
};

// A registry root (and win.ini) of the test's own.
class RegistryRootTest : public ::testing::Test {
 protected:
  // Members are built in this order, so the directory exists before env names it, and both are
  // ready before a derived SetUp runs.
  std::string root = makeTempDir("reg");
  ScopedEnv env{"ZQK_REGISTRY_ROOT", root};
  // Fixes the code page, so that conversions to 8-bit text do not depend on the machine.
  ScopedEnv acp{"ZQK_ACP", "1252"};

  void writeWinIni(const std::string& text) { writeFile(root + "/win.ini", text); }
};

// One registry value as the 8-bit calls see it.
struct RegValue {
  uint32_t type = 0;
  std::string bytes;
  bool operator==(const RegValue&) const = default;
};

// The bytes are in memory order, as the registry calls take them.
inline RegValue dwordValue(uint32_t v) { return {reg::kRegDword, std::string(reinterpret_cast<char*>(&v), 4)}; }
// No NUL is counted: "0" is stored as one byte.
inline RegValue textValue(const std::string& s) { return {reg::kRegSz, s}; }

// The caller closes the key. A failed open is reported and gives null; ASSERT cannot be used in a
// function that returns a value.
inline reg::HKEY openKey(const std::string& path) {
  reg::HKEY k = nullptr;
  EXPECT_EQ(reg::regOpenKeyEx(reg::hkeyCurrentUser(), path.c_str(), reg::kKeyAllAccess, &k), reg::kRegSuccess)
      << path;
  return k;
}

inline void putValue(const std::string& key, const std::string& name, const RegValue& v) {
  ASSERT_EQ(reg::regSetValueForTest(reg::hkeyCurrentUser(), key.c_str(), name.c_str(), v.type,
                                    reinterpret_cast<const uint8_t*>(v.bytes.data()),
                                    static_cast<uint32_t>(v.bytes.size())),
            reg::kRegSuccess)
      << key << " " << name;
}

// The value, or nullopt when it is missing (or the key is).
inline std::optional<RegValue> getValue(const std::string& key, const std::string& name) {
  reg::HKEY k = nullptr;
  if (reg::regOpenKeyEx(reg::hkeyCurrentUser(), key.c_str(), reg::kKeyRead, &k) != reg::kRegSuccess)
    return std::nullopt;
  std::vector<uint8_t> buf(4096);
  // size goes in as the buffer's capacity and comes back as the value's length, which cuts the
  // result to size.
  uint32_t size = static_cast<uint32_t>(buf.size()), type = 0;
  int32_t r = reg::regQueryValueEx(k, name.c_str(), &type, buf.data(), &size);
  // Closed before the result is looked at, so a missing value does not leave the key open.
  reg::regCloseKey(k);
  if (r != reg::kRegSuccess) return std::nullopt;
  return RegValue{type, std::string(reinterpret_cast<char*>(buf.data()), size)};
}

inline size_t valueCount(const std::string& key) {
  reg::HKEY k = nullptr;
  if (reg::regOpenKeyEx(reg::hkeyCurrentUser(), key.c_str(), reg::kKeyRead, &k) != reg::kRegSuccess) return 0;
  size_t n = 0;
  // Counts up the index until the call fails, which also ends the loop after the last value. The
  // size is set anew in each round because the call overwrites it.
  for (;; ++n) {
    char name[512];
    uint32_t size = sizeof name;
    if (reg::regEnumValue(k, static_cast<uint32_t>(n), name, &size, nullptr, nullptr, nullptr) != reg::kRegSuccess)
      break;
  }
  reg::regCloseKey(k);
  return n;
}

inline void makeKey(const std::string& path) {
  ASSERT_EQ(reg::regCreateKeyForTest(reg::hkeyCurrentUser(), path.c_str()), reg::kRegSuccess) << path;
}

}  // namespace zqk::test

#endif
