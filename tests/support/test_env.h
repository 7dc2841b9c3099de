// Test support: every test program runs with its own registry root, HOME,
// TMPDIR and data directories (set by main before any test), and tests can
// make scratch folders and swap environment variables for their scope.
#ifndef ZQK_TESTS_SUPPORT_TEST_ENV_H
#define ZQK_TESTS_SUPPORT_TEST_ENV_H

#include <optional>
#include <string>
#include <vector>

namespace zqk::test {

// Root scratch folder of this test program (removed at exit).
const std::string& scratchRoot();

// A new empty folder under the scratch root.
std::string makeTempDir(const std::string& tag = "t");

// Sets (or with nullopt unsets) environment variables for its scope.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Whole file contents, or empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

// Runs a shell command; returns its exit status (stdout into *out if given).
int runCommand(const std::string& cmd, std::string* out = nullptr);

}  // namespace zqk::test

#endif
