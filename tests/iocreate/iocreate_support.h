// Shared pieces of the IOCreate tests: a private TMPDIR per test, option
// readers the tests steer, and name helpers.
#ifndef ZQK_TESTS_IOCREATE_SUPPORT_H
#define ZQK_TESTS_IOCREATE_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/createconfig.h"
#include "io/pathconv.h"
#include "support/test_env.h"
#include "zqkut/iostreams.h"

namespace zqk::test {

namespace fs = std::filesystem;

// What the option readers answer; reset for every test.
struct OptionState {
  io::TempFileCreator creator = nullptr;
  bool haveDir = false;
  io::TempDirOption dir{};
};
inline OptionState gOptions;

inline io::TempFileCreator readCreator() { return gOptions.creator; }
inline bool readTempDir(io::TempDirOption* out) {
  if (!gOptions.haveDir) return false;
  *out = gOptions.dir;
  return true;
}
inline const io::CreateOptionReaders kTestReaders = {readCreator, readTempDir};

inline void setDirOption8(const std::string& path, uint32_t type = 1) {
  gOptions.haveDir = true;
  std::memset(&gOptions.dir, 0, sizeof gOptions.dir);
  gOptions.dir.nameType = type;
  std::memcpy(gOptions.dir.path, path.data(), std::min(path.size(), sizeof gOptions.dir.path - 1));
}

inline void setDirOption16(const std::u16string& path) {
  gOptions.haveDir = true;
  std::memset(&gOptions.dir, 0, sizeof gOptions.dir);
  gOptions.dir.nameType = 4;
  std::memcpy(gOptions.dir.path, path.data(), std::min(path.size() * 2, sizeof gOptions.dir.path - 2));
}

inline std::u16string toU16(const std::string& s) {
  std::u16string w(io::utf16Length(s.data(), s.size()), u'\0');
  io::toUtf16(s.data(), s.size(), w.data());
  return w;
}

inline std::string toU8(const char16_t* w) {
  size_t n = 0;
  while (w[n]) ++n;
  std::string s(io::utf8Length(w, n), '\0');
  io::toUtf8(w, n, s.data());
  return s;
}

// The full name of a handle (GetInfo 18), as a native path.
inline std::string fullName(IOHandle* h) {
  char16_t buf[IONAMEW_UNITS] = {};
  EXPECT_EQ(h->GetInfo(h, IOINFO_FULLNAMEW, buf), 0);
  return toU8(buf);
}

inline std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.insert(e.path().filename().string());
  return v;
}

// A fresh TMPDIR (and no TMP or TEMP) for each test; options answer nothing
// until a test sets them.
class CreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = makeTempDir("tmp");
    envTmpdir_ = std::make_unique<ScopedEnv>("TMPDIR", tmp_);
    envTmp_ = std::make_unique<ScopedEnv>("TMP", std::nullopt);
    envTemp_ = std::make_unique<ScopedEnv>("TEMP", std::nullopt);
    gOptions = OptionState{};
    io::setCreateOptionReaders(&kTestReaders);
  }
  void TearDown() override { io::setCreateOptionReaders(nullptr); }

  // tmp_ with a trailing '/'.
  std::string tmpSlash() const { return tmp_ + "/"; }

  std::string tmp_;
  std::unique_ptr<ScopedEnv> envTmpdir_, envTmp_, envTemp_;
};

}  // namespace zqk::test

#endif
