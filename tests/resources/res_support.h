// Shared set-up of the resource tests: every test starts with no
// localisation library, no load callback, no option suffix and the test
// toolkit directory that holds the test libraries.
#ifndef ZQK_TESTS_RESOURCES_RES_SUPPORT_H
#define ZQK_TESTS_RESOURCES_RES_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/globals.h"
#include "foundation/modules.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {

inline void resetResources() {
  UTReleaseLO();
  foundation::dllLoadCallback() = nullptr;
  foundation::dllLoadContext() = nullptr;
  foundation::dllLoadFlags() = 0;
  foundation::setLanguageSuffixSource(nullptr);
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { resetResources(); }
  void TearDown() override { resetResources(); }

  ScopedEnv tech_{"ZQK_TECH_DIR", std::string(ZQK_RES_TECH_DIR)};
};

// UTGetWordString into a buffer of size units; the result goes to *code.
inline std::u16string wordString(UTStringId id, uint32_t* code, uint32_t size = 64) {
  std::u16string buf(size + 1, u'#');
  *code = UTGetWordString(id, buf.data(), size);
  return buf.substr(0, buf.find(u'\0'));
}

inline std::string narrowString(UTStringId id, uint32_t* code, uint32_t size = 64) {
  std::string buf(size + 1, '#');
  *code = UTGetString(id, buf.data(), size);
  return buf.substr(0, buf.find('\0'));
}

// A load callback that records every request and answers with a chosen
// status (and module for status 2).
struct LoadRecorder {
  struct Seen {
    uint32_t size;
    void* context;
    uint32_t flags;
    uint32_t status;
    std::string path;
    std::string entryPoint;
  };
  static inline std::vector<Seen> seen;
  static inline uint32_t answer = 1;
  static inline void* module = nullptr;

  static void callback(UTDllLoadRequest* r) {
    seen.push_back({r->size, r->context, r->flags, r->status, r->path, r->entryPoint});
    r->status = answer;
    if (answer == 2) r->module = module;
  }
  static void install(uint32_t status, void* context = nullptr, uint32_t flags = 0) {
    seen.clear();
    answer = status;
    ASSERT_EQ(UTSetupDllLoadCallback(callback, context, flags), 0u);
  }
};

inline std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace zqk::test

#endif
