// The toolkit directory from the host: environment first, always ending in '/'.
#include <gtest/gtest.h>

#include <string>

#include "support/test_env.h"
#include "zqkut.h"

namespace {

// Calls UTGetKLPXPath on a buffer prefilled with 0xAAAA, so that a terminator found there was
// written by the call. The buffer has one unit more than the size passed on, which keeps data()
// usable for size 0.
std::u16string techDir(uint32_t size, uint32_t* len) {
  std::u16string buf(size + 1, u'\xAAAA');
  *len = UTGetKLPXPath(buf.data(), size);
  return buf;
}

TEST(TechDir, FromEnvironmentWithSeparatorAndBounds) {
  struct Row {
    const char* env;
    uint32_t size;
    const char16_t* want;  // null: fails with 0
  };
  // The result "/opt/zqk/" has 9 units and its terminator makes 10, so size 10 just fits.
  const Row rows[] = {
      {"/opt/zqk", 261, u"/opt/zqk/"},
      {"/opt/zqk/", 261, u"/opt/zqk/"},
      {"/opt/zqk", 10, u"/opt/zqk/"},
      {"/opt/zqk", 9, nullptr},  // no room for the terminator
      {"/opt/zqk", 0, nullptr},
  };
  for (const Row& r : rows) {
    zqk::test::ScopedEnv e("ZQK_TECH_DIR", std::string(r.env));
    uint32_t len;
    std::u16string buf = techDir(r.size, &len);
    if (!r.want) {
      EXPECT_EQ(len, 0u) << r.env << " " << r.size;
      continue;
    }
    std::u16string want(r.want);
    EXPECT_EQ(len, want.size());
    // Compares one unit past the reported length, which covers the terminator that len leaves out.
    EXPECT_EQ(buf.substr(0, len + 1), want + u'\0');
  }
}

TEST(TechDir, DefaultsToTheLibraryFolder) {
  zqk::test::ScopedEnv e("ZQK_TECH_DIR", std::nullopt);
  uint32_t len;
  std::u16string buf = techDir(261, &len);
  ASSERT_GT(len, 0u);
  EXPECT_EQ(buf[len - 1], u'/');
}

}  // namespace
