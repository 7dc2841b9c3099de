// Shared set-up of the persistent-list tests: a private data directory and
// registry per test, the option semaphore, element patterns and the image
// writer script beside these tests.
#ifndef ZQK_TESTS_LSLIST_LIST_SUPPORT_H
#define ZQK_TESTS_LSLIST_LIST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "support/test_env.h"
#include "zqkut/lslist.h"
#include "zqkut/storage.h"

namespace lstest {

// Element i of a pattern list: byte j is i * 16 + j (as listfile.py elems).
inline std::vector<uint8_t> element(uint32_t i, uint32_t size) {
  std::vector<uint8_t> e(size);
  for (uint32_t j = 0; j < size; ++j) e[j] = static_cast<uint8_t>(i * 16 + j);
  return e;
}

inline std::string script() { return std::string(ZQK_SOURCE_DIR) + "/tests/lslist/listfile.py"; }

// Output of listfile.py with args (fails the test when it cannot run).
inline std::string runScript(const std::string& args) {
  std::string out;
  EXPECT_EQ(zqk::test::runCommand("/usr/bin/python3 '" + script() + "' " + args, &out), 0) << args;
  return out;
}

// Creates HKLM "Software\ZQK\Korvane\OEM99\<key>" with "ElementSize" =
// elementSize (4 bytes, or the bytes of sizeValue when given) and the values,
// each stored as REG_BINARY with the bytes of its text.
inline void putRegistryList(const std::string& key, uint32_t elementSize,
                            const std::vector<std::pair<std::string, std::string>>& values,
                            const std::string* sizeValue = nullptr) {
  using namespace zqk::platform;
  const std::string path = "Software\\ZQK\\Korvane\\OEM99\\" + key;
  const uint8_t size[4] = {static_cast<uint8_t>(elementSize), static_cast<uint8_t>(elementSize >> 8),
                           static_cast<uint8_t>(elementSize >> 16), static_cast<uint8_t>(elementSize >> 24)};
  auto put = [&](const std::string& name, uint32_t type, const void* data, size_t n) {
    EXPECT_EQ(regSetValueForTest(hkeyLocalMachine(), path.c_str(), name.c_str(), type,
                                 static_cast<const uint8_t*>(data), static_cast<uint32_t>(n)),
              kRegSuccess)
        << name;
  };
  if (sizeValue) put("ElementSize", kRegBinary, sizeValue->data(), sizeValue->size());
  else put("ElementSize", kRegDword, size, sizeof size);
  for (auto& [name, data] : values) put(name, kRegBinary, data.data(), data.size());
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(UTInitOptionSemaphore(), nullptr); }
  void TearDown() override { UTCloseOptionSemaphore(); }

  // The storage file path of a list id in this test's data directory.
  static std::string storagePath(uint32_t id) {
    char p[UT_STORAGEPATH_MAX];
    EXPECT_EQ(UTGetStoragePath(p, id), 0u);
    return p;
  }

  // A dirty list of n pattern elements of size bytes.
  static LSList* patternList(uint32_t id, uint32_t n, uint32_t size) {
    LSList* l = nullptr;
    EXPECT_EQ(LSCreateList(id, 0, size, &l), LSERR_OK);
    for (uint32_t i = 0; i < n && l; ++i) EXPECT_EQ(LSAddElement(&l, element(i, size).data()), LSERR_OK);
    return l;
  }

  // Checks that l holds n pattern elements of size bytes.
  static void expectPattern(LSList* l, uint32_t n, uint32_t size) {
    uint32_t count = 0, elementSize = 0;
    ASSERT_EQ(LSGetListCount(l, &count), LSERR_OK);
    ASSERT_EQ(LSGetListElementSize(l, &elementSize), LSERR_OK);
    ASSERT_EQ(count, n);
    ASSERT_EQ(elementSize, size);
    std::vector<uint8_t> got(size);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(LSGetElementByIndex(l, i, got.data()), LSERR_OK);
      ASSERT_EQ(got, element(i, size)) << "element " << i;
    }
  }

  // Only the storage file of id and the semaphore's lock file are in the
  // data directory.
  static void expectOnlyStorage(uint32_t id) {
    const std::filesystem::path file = storagePath(id);
    for (auto& e : std::filesystem::directory_iterator(file.parent_path()))
      EXPECT_TRUE(e.path() == file || e.path().filename() == "OptionSemaphore.lock") << "left behind: " << e.path();
  }

  zqk::test::ScopedEnv data_{"ZMR_DATA_PATH", zqk::test::makeTempDir("data")};
  zqk::test::ScopedEnv registry_{"ZQK_REGISTRY_ROOT", zqk::test::makeTempDir("registry")};
};

}  // namespace lstest

#endif
