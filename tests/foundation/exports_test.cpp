// The shared library exports only the library's own C symbols.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/test_env.h"

// Runs nm on the built library's dynamic symbol table and checks the third field of each output
// line, the name, against one full name and a list of prefixes.
TEST(Exports, OnlyPublishedCNames) {
  std::string out;
  ASSERT_EQ(zqk::test::runCommand("nm -D --defined-only '" ZQK_LIB_PATH "'", &out), 0);
  std::istringstream in(out);
  std::string line;
  auto allowed = [](const std::string& n) {
    if (n == "FindShapingIndex") return true;
    for (const char* p : {"IO", "UT", "_UT", "O2", "LS", "CM", "ZQK"}) {
      if (n.rfind(p, 0) == 0) {
        // A matching prefix is not enough: a versioned name such as IOx@@V1 still fails, on the
        // '@'.
        for (char c : n)
          if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
        return true;
      }
    }
    return false;
  };
  size_t count = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string addr, type, name;
    f >> addr >> type >> name;
    if (name.empty()) continue;
    ++count;
    EXPECT_TRUE(allowed(name)) << "unexpected export " << name;
  }
  EXPECT_GT(count, 0u);
}
