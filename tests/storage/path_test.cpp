// The data directory in every fall-back order, under a private HOME and
// environment per case, and the directory write probes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/storage.h"
#include "platform/sysinfo.h"
#include "support/test_env.h"
#include "zqkut/uterr.h"

namespace fs = std::filesystem;

namespace {

// Files in dir whose names begin with "ZQK" (what a probe would leave).
int probeLeftovers(const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("ZQK", 0) == 0) ++n;
  return n;
}

// One scratch world: HOME, XDG_DATA_HOME and the three variables.
struct World {
  std::string root = zqk::test::makeTempDir("world");
  std::string home = root + "/home";
  std::string xdg = root + "/xdg";
  zqk::test::ScopedEnv homeEnv{"HOME", home};
  zqk::test::ScopedEnv xdgEnv{"XDG_DATA_HOME", xdg};
  zqk::test::ScopedEnv zmr{"ZMR_DATA_PATH", std::nullopt};
  zqk::test::ScopedEnv appdata{"APPDATA", std::nullopt};
  zqk::test::ScopedEnv local{"LOCALAPPDATA", std::nullopt};
  World() {
    fs::create_directories(home);
    fs::create_directories(xdg);
  }
  std::string dir(const std::string& name) {
    std::string p = root + "/" + name;
    fs::create_directories(p);
    return p;
  }
};

std::string optionsName() {
  return zqk::foundation::md5FileName(zqk::platform::modulePath()) + ".opt";
}

std::string storagePath(uint32_t* result) {
  char out[UT_STORAGEPATH_MAX];
  std::memset(out, 'x', sizeof out);
  *result = UTGetStoragePath(out, 0x10073);
  return out;
}

TEST(StoragePath, FallBackOrder) {
  struct Case {
    const char* what;
    // Sets the world up and answers the directory expected (ending in '/').
    std::function<std::string(World&)> setUp;
  } cases[] = {
      {"ZMR_DATA_PATH first",
       [](World& w) {
         setenv("ZMR_DATA_PATH", w.dir("zmr").c_str(), 1);
         setenv("APPDATA", w.dir("app").c_str(), 1);
         return w.root + "/zmr/.zmr/";
       }},
      {"APPDATA next, trailing slash kept single",
       [](World& w) {
         setenv("APPDATA", (w.dir("app") + "/").c_str(), 1);
         setenv("LOCALAPPDATA", w.dir("local").c_str(), 1);
         return w.root + "/app/.zmr/";
       }},
      {"LOCALAPPDATA last of the three",
       [](World& w) {
         setenv("LOCALAPPDATA", w.dir("local").c_str(), 1);
         return w.root + "/local/.zmr/";
       }},
      {"an empty variable counts as unset",
       [](World& w) {
         setenv("ZMR_DATA_PATH", "", 1);
         setenv("APPDATA", w.dir("app").c_str(), 1);
         return w.root + "/app/.zmr/";
       }},
      {"a value too long for the buffer is skipped, not cut",
       [](World& w) {
         setenv("ZMR_DATA_PATH", (w.root + "/" + std::string(300, 'z')).c_str(), 1);
         setenv("APPDATA", w.dir("app").c_str(), 1);
         return w.root + "/app/.zmr/";
       }},
      {"none set: XDG_DATA_HOME with the subfolder", [](World& w) { return w.xdg + "/.zmr/"; }},
      {"none set and no XDG_DATA_HOME: ~/.local/share, created",
       [](World& w) {
         unsetenv("XDG_DATA_HOME");
         return w.home + "/.local/share/.zmr/";
       }},
      {"a relative XDG_DATA_HOME is ignored",
       [](World& w) {
         setenv("XDG_DATA_HOME", "relative/dir", 1);
         return w.home + "/.local/share/.zmr/";
       }},
      {"missing parent: XDG_DATA_HOME as it is",
       [](World& w) {
         setenv("ZMR_DATA_PATH", (w.root + "/missing/deeper").c_str(), 1);
         return w.xdg + "/";
       }},
      {"a .zmr that is a link is not used",
       [](World& w) {
         std::string base = w.dir("zmr");
         fs::create_directory_symlink(w.dir("elsewhere"), base + "/.zmr");
         setenv("ZMR_DATA_PATH", base.c_str(), 1);
         return w.xdg + "/";
       }},
      {"a .zmr that others may write to is not used",
       [](World& w) {
         std::string base = w.dir("zmr");
         fs::create_directory(base + "/.zmr");
         chmod((base + "/.zmr").c_str(), 0777);
         setenv("ZMR_DATA_PATH", base.c_str(), 1);
         return w.xdg + "/";
       }},
      {"an unwritable base falls back",
       [](World&) {
         setenv("ZMR_DATA_PATH", "/proc", 1);
         return std::string();  // XDG_DATA_HOME, filled in below
       }},
      {"XDG_DATA_HOME unusable too: ~/.local/share as it is",
       [](World& w) {
         setenv("ZMR_DATA_PATH", (w.root + "/missing/deeper").c_str(), 1);
         chmod(w.xdg.c_str(), 0777);
         return w.home + "/.local/share/";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    std::string want = c.setUp(w);
    if (want.empty()) want = w.xdg + "/";
    uint32_t r;
    std::string got = storagePath(&r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(got, want + optionsName());
    std::string made = want.substr(0, want.size() - 1);
    struct stat st{};
    ASSERT_EQ(lstat(made.c_str(), &st), 0);
    if (want.size() > 6 && want.compare(want.size() - 6, 6, "/.zmr/") == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(probeLeftovers(made), 0);
  }
}

TEST(StoragePath, NoUsableDirectory) {
  World w;
  setenv("ZMR_DATA_PATH", (w.root + "/missing/deeper").c_str(), 1);
  chmod(w.xdg.c_str(), 0777);
  fs::create_directories(w.home + "/.local/share");
  chmod((w.home + "/.local/share").c_str(), 0777);
  uint32_t r;
  EXPECT_EQ(storagePath(&r), "");
  EXPECT_EQ(r, UTERR_GENERAL);
}

TEST(StoragePath, LengthLimits) {
  World w;
  // base + "/.zmr/" + 15-character name: a 238-character base gives 259.
  auto baseOf = [&](size_t length) {
    std::string prefix = w.root + "/";
    std::string p = prefix + std::string(length - prefix.size(), 'b');
    fs::create_directories(p);
    return p;
  };
  ASSERT_LT(w.root.size() + 2, 238u);
  uint32_t r;
  {
    zqk::test::ScopedEnv e("ZMR_DATA_PATH", baseOf(238));
    std::string got = storagePath(&r);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(got.size(), 259u);
  }
  {
    zqk::test::ScopedEnv e("ZMR_DATA_PATH", baseOf(239));
    EXPECT_EQ(storagePath(&r), "");
    EXPECT_EQ(r, UTERR_NAMETOOLONG);
  }
  {
    // A base of 253 characters or more gets no subfolder, and then no name fits.
    std::string base = baseOf(253);
    zqk::test::ScopedEnv e("ZMR_DATA_PATH", base);
    EXPECT_EQ(storagePath(&r), "");
    EXPECT_EQ(r, UTERR_NAMETOOLONG);
    EXPECT_FALSE(fs::exists(base + "/.zmr"));
    EXPECT_EQ(probeLeftovers(base), 0);
  }
}

TEST(StoragePath, NullOutAndUnknownId) {
  EXPECT_EQ(UTGetStoragePath(nullptr, 0x10073), UTERR_BADARG);
  // Without the string table only the data-file ids have strings.
  char out[UT_STORAGEPATH_MAX] = "x";
  EXPECT_NE(UTGetStoragePath(out, 0x10064), 0u);
  EXPECT_STREQ(out, "");
}

TEST(DirProbe, AnswersAndLeavesNothing) {
  std::string dir = zqk::test::makeTempDir("probe");
  std::string file = dir + "/plain";
  zqk::test::writeFile(file, "x");
  struct Case {
    std::string path;
    int32_t want;
  } cases[] = {
      {dir, 1},
      {dir + "/", 1},
      {dir + "/missing", 0},
      {file, 0},
      {"/proc", 0},
      {"", 0},
      {dir + "/" + std::string(259 - dir.size() - 1, 'n'), 0},  // 259 units, missing: refused by the system
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(UTDirExists(c.path.c_str()), c.want);
    EXPECT_EQ(UTProbeDirectory(c.path.c_str()), c.want);
    std::u16string w(c.path.begin(), c.path.end());
    EXPECT_EQ(UTDirExistsW(w.c_str()), c.want);
    EXPECT_EQ(UTProbeDirectoryW(w.c_str()), c.want);
  }
  EXPECT_EQ(UTDirExists(nullptr), 0);
  EXPECT_EQ(UTDirExistsW(nullptr), 0);

  // A writable directory of exactly 260 characters is refused rather than cut
  // to its 259-character prefix (which is writable too).
  std::string parent = dir + "/" + std::string(258 - dir.size(), 'q');
  ASSERT_EQ(parent.size(), 259u);
  fs::create_directories(parent + "/r");
  std::string over = parent + "/r";
  ASSERT_EQ(over.size(), 261u);
  EXPECT_EQ(UTDirExists(parent.c_str()), 1);
  EXPECT_EQ(UTDirExists((parent + "/").c_str()), 0);
  EXPECT_EQ(UTDirExists(over.c_str()), 0);

  // A UTF-16 path reaches the same directory as its UTF-8 bytes.
  std::string accented = dir + "/caf\xc3\xa9";
  fs::create_directories(accented);
  EXPECT_EQ(UTDirExistsW((std::u16string(dir.begin(), dir.end()) + u"/caf\u00e9").c_str()), 1);
  EXPECT_EQ(probeLeftovers(accented), 0);
  EXPECT_EQ(probeLeftovers(dir), 0);
}

}  // namespace
