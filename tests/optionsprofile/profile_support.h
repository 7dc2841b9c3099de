// Shared set-up of the profile file tests: a data directory, registry root,
// temporary directory and time zone of each test's own, the option
// semaphore, the profile file's path, loads and saves of the global set,
// and a set holding only the defaults to compare with.
#ifndef ZQK_TESTS_OPTIONSPROFILE_PROFILE_SUPPORT_H
#define ZQK_TESTS_OPTIONSPROFILE_PROFILE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "options/fontalias.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "options/optiontable.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {

using namespace zqk::options;

// The zone the tests run in: two hours east of UTC, a bias of -120 minutes.
constexpr const char* kZone = "ZQK-2";
// What a stored 61440 ("the system's zone") becomes on a load in kZone.
constexpr int32_t kZoneLoaded = 61440 + 120 / 15;

struct SetFree {
  void operator()(UTOptionSet* s) const { freeOptionSet(s); }
};
using SetPtr = std::unique_ptr<UTOptionSet, SetFree>;

// A set holding what a load from nothing usable gives: the defaults, then
// the regional settings.
inline SetPtr defaultsSet() {
  SetPtr s(newOptionSet());
  UTInitDefaultOptions(s.get());
  UTInitDynamicOptions(s.get());
  return s;
}

inline const uint8_t* bytesAt(const UTOptionSet& s, uint32_t offset) { return blockBytes(s.data) + offset; }
inline uint8_t* bytesAt(UTOptionSet& s, uint32_t offset) { return blockBytes(s.data) + offset; }
inline uint32_t u32At(const UTOptionSet& s, uint32_t offset) { return load<uint32_t>(s.data, offset); }
inline uint32_t offsetOf(uint32_t id) { return findOption(id)->offset; }

inline std::string hexOf(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

// The text of entry i of a table as UTF-8 (the tests use ASCII).
inline std::string aliasText(const char16_t* block) {
  std::string s;
  for (size_t i = 0; block && i < 128 && block[i]; ++i) s += static_cast<char>(block[i]);
  return s;
}

// Both id lists hold only ids the library knows, each once, within their slots.
inline void expectTidyLists(const UTOptionData& d) {
  ASSERT_LE(d.setHereCount, UT_OPTION_LIST_SLOTS);
  ASSERT_LE(d.pendingCount, UT_OPTION_LIST_SLOTS + 1);
  auto check = [](const uint32_t* ids, uint32_t n, const char* list) {
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_NE(findOption(ids[i]), nullptr) << list << " id " << std::hex << ids[i];
      for (uint32_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]) << list << " repeats " << std::hex << ids[i];
    }
  };
  check(d.setHereIds, d.setHereCount, "set here");
  if (d.pendingCount <= UT_OPTION_LIST_SLOTS) check(d.pendingIds, d.pendingCount, "pending");
}

class ProfileTest : public ::testing::Test {
 protected:
  std::string data = makeTempDir("data");
  std::string tmp = makeTempDir("tmp");
  ScopedEnv dataEnv{"ZMR_DATA_PATH", data};
  ScopedEnv regEnv{"ZQK_REGISTRY_ROOT", makeTempDir("reg")};
  ScopedEnv tmpEnv{"TMPDIR", tmp};
  ScopedEnv tzEnv{"TZ", std::string(kZone)};

  void SetUp() override {
    ASSERT_NE(UTInitOptionSemaphore(), nullptr);
    // The regional settings are worked out once per process and marked set
    // here only then: worked out now, every load and every set to compare
    // with take them alike.
    SetPtr first(newOptionSet());
    UTInitDynamicOptions(first.get());
  }
  void TearDown() override {
    dropGlobal();
    UTCloseOptionSemaphore();
  }

  std::string profilePath() {
    char p[UT_STORAGEPATH_MAX];
    EXPECT_EQ(UTGetStoragePath(p, 0x10073), 0u);
    return p;
  }
  void putProfile(const std::string& bytes) { writeFile(profilePath(), bytes); }
  std::string profileBytes() { return readFile(profilePath()); }

  // Loads the global set afresh (the one before is freed unsaved).
  UTOptionSet& loadGlobal() {
    dropGlobal();
    UTLoadDefaultOptions();
    UTOptionSet* g = UTGetGlobalOptionSet();
    EXPECT_NE(g, nullptr);
    return *g;
  }
  // Frees the global set without saving it.
  static void dropGlobal() {
    if (UTOptionSet* g = globalSet()) {
      publishGlobalSet(nullptr);
      freeOptionSet(g);
    }
  }
};

}  // namespace zqk::test

#endif
