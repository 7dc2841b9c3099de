// Test program main and scratch-environment helpers.
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zqk::test {
namespace {
// Empty until main stores the mkdtemp result, so scratchRoot and makeTempDir give usable paths
// only from code that runs after that, such as test bodies.
std::string gRoot;
std::atomic<int> gCounter{0};
}  // namespace

const std::string& scratchRoot() { return gRoot; }

std::string makeTempDir(const std::string& tag) {
  // The counter keeps two calls with the same tag apart, as in t.0 and t.1, and being atomic it
  // does so across threads too.
  std::string p = gRoot + "/" + tag + "." + std::to_string(gCounter++);
  std::filesystem::create_directories(p);
  return p;
}

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value) : name_(name) {
  // Copied before setenv, which may invalidate the pointer from getenv. old_ stays empty only when
  // the variable was unset, so the destructor can tell that from a variable set to an empty
  // string.
  if (const char* o = std::getenv(name.c_str())) old_ = o;
  if (value) setenv(name.c_str(), value->c_str(), 1);
  else unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

int runCommand(const std::string& cmd, std::string* out) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  std::string s;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  // The pipe is read to its end first, so a command with much output cannot block on a full pipe
  // while pclose waits for it.
  int st = pclose(p);
  if (out) *out = s;
  // A command ended by a signal has no exit status and gives -1, as a failed popen does, but here
  // *out has been filled.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace zqk::test

int main(int argc, char** argv) {
  // Each program gets its own scratch tree; nothing touches the user's dirs.
  std::string base = "/tmp";
  if (const char* t = std::getenv("ZQK_TEST_TMP")) base = t;
  std::filesystem::create_directories(base);
  std::string tmpl = base + "/zqktest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp rewrites the X characters in place and needs a writable, NUL-terminated buffer; the
  // range copy above leaves the NUL out.
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  zqk::test::gRoot = buf.data();
  const std::string& r = zqk::test::gRoot;
  for (const char* d : {"/registry", "/home", "/tmp", "/tech", "/data"}) std::filesystem::create_directories(r + d);
  setenv("ZQK_REGISTRY_ROOT", (r + "/registry").c_str(), 1);
  setenv("HOME", (r + "/home").c_str(), 1);
  setenv("TMPDIR", (r + "/tmp").c_str(), 1);
  setenv("ZQK_TECH_DIR", (r + "/tech/").c_str(), 1);
  setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (r + "/home/.config").c_str(), 1);
  for (const char* v : {"ZMR_DATA_PATH", "APPDATA", "LOCALAPPDATA", "TMP", "TEMP", "ZQK_ACP", "ZQK_OEMCP",
                        "ZQK_DBCSENABLED"})
    unsetenv(v);

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing, so the test result in rc is
  // still returned.
  if (!std::getenv("ZQK_KEEP_TEST_TMP")) std::filesystem::remove_all(r, ec);
  return rc;
}
