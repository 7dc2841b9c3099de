// Storage files: created beside the old one and put in its place on close,
// opened without following links, and kept whole when a holder of the option
// semaphore is broken into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/storage.h"
#include "platform/file_calls.h"
#include "support/test_env.h"
#include "zqkut/io.h"
#include "zqkut/uterr.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kOptions = 0x10073, kFilters = 0x32710;

class StorageFiles : public ::testing::Test {
 protected:
  std::string base = zqk::test::makeTempDir("data");
  zqk::test::ScopedEnv env{"ZMR_DATA_PATH", base};
  void TearDown() override { zqk::platform::fileCalls() = zqk::platform::defaultFileCalls(); }

  std::string path(uint32_t id) {
    char p[UT_STORAGEPATH_MAX];
    EXPECT_EQ(UTGetStoragePath(p, id), 0u);
    return p;
  }
  // Files of the data directory other than the storage files themselves.
  int strays() {
    int n = 0;
    for (auto& e : fs::directory_iterator(base + "/.zmr"))
      if (e.path().extension() == ".tmp" || e.path().filename().string().rfind("ZQK", 0) == 0) ++n;
    return n;
  }
  static bool writeAll(IOHandle* h, const std::string& s) {
    uint32_t put = 0;
    return h->Write(h, s.data(), static_cast<uint32_t>(s.size()), &put) == IOERR_OK && put == s.size();
  }
  static std::string readAll(IOHandle* h) {
    std::string s;
    char buf[4096];
    uint32_t got = 0;
    while (h->Read(h, buf, sizeof buf, &got) == IOERR_OK && got) s.append(buf, got);
    return s;
  }
  // Creates the storage file of id with data, through UTCreateStorage.
  void store(uint32_t id, const std::string& data) {
    IOHandle* h = nullptr;
    ASSERT_EQ(UTCreateStorage(&h, id), 0u);
    ASSERT_TRUE(writeAll(h, data));
    ASSERT_EQ(h->Close(h), IOERR_OK);
  }
  std::string load(uint32_t id) {
    IOHandle* h = nullptr;
    if (UTOpenStorage(&h, id) != 0) return "<cannot open>";
    std::string s = readAll(h);
    h->Close(h);
    return s;
  }
};

TEST_F(StorageFiles, CreatedFileReplacesTheOldOneOnClose) {
  store(kOptions, std::string(1000, 'o'));
  EXPECT_EQ(load(kOptions), std::string(1000, 'o'));
  struct stat st{};
  ASSERT_EQ(stat(path(kOptions).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new version, shorter: until Close the old file is there whole, and
  // afterwards nothing of it is left behind the new end.
  IOHandle* h = nullptr;
  ASSERT_EQ(UTCreateStorage(&h, kOptions), 0u);
  ASSERT_EQ(h->Seek(h, 0, 0), IOERR_OK);
  ASSERT_TRUE(writeAll(h, "short"));
  EXPECT_EQ(load(kOptions), std::string(1000, 'o'));
  EXPECT_EQ(strays(), 1);
  ASSERT_EQ(h->Close(h), IOERR_OK);
  EXPECT_EQ(load(kOptions), "short");
  EXPECT_EQ(strays(), 0);
  // Each id has its own file.
  store(kFilters, "filters");
  EXPECT_EQ(load(kFilters), "filters");
  EXPECT_EQ(load(kOptions), "short");
}

TEST_F(StorageFiles, FailedWriteLeavesTheOldFile) {
  store(kOptions, "old contents");
  IOHandle* h = nullptr;
  ASSERT_EQ(UTCreateStorage(&h, kOptions), 0u);
  ASSERT_TRUE(writeAll(h, "new "));
  zqk::platform::fileCalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  uint32_t put = 0;
  EXPECT_NE(h->Write(h, "contents", 8, &put), IOERR_OK);
  zqk::platform::fileCalls() = zqk::platform::defaultFileCalls();
  EXPECT_TRUE(writeAll(h, "more"));  // later writes do not mend it
  EXPECT_NE(h->Close(h), IOERR_OK);
  EXPECT_EQ(load(kOptions), "old contents");
  EXPECT_EQ(strays(), 0);
}

TEST_F(StorageFiles, OpenRules) {
  EXPECT_EQ(load(kOptions), "<cannot open>");
  IOHandle* h = reinterpret_cast<IOHandle*>(&h);
  EXPECT_EQ(UTOpenStorage(&h, kOptions), UTERR_CANTOPEN);
  EXPECT_EQ(h, reinterpret_cast<IOHandle*>(&h)) << "the out pointer is untouched on failure";
  // A link in place of the file is not followed.
  std::string target = base + "/elsewhere";
  zqk::test::writeFile(target, "not mine");
  fs::create_symlink(target, path(kOptions));
  EXPECT_EQ(load(kOptions), "<cannot open>");
  fs::remove(path(kOptions));

  // Read and write when allowed, else read only.
  store(kOptions, "data");
  ASSERT_EQ(UTOpenStorage(&h, kOptions), 0u);
  EXPECT_TRUE(writeAll(h, "DA"));
  h->Close(h);
  EXPECT_EQ(load(kOptions), "DAta");
  zqk::platform::fileCalls().open = [](const char* p, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
      errno = EACCES;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  ASSERT_EQ(UTOpenStorage(&h, kOptions), 0u);
  uint32_t put = 0;
  EXPECT_NE(h->Write(h, "x", 1, &put), IOERR_OK);
  EXPECT_EQ(readAll(h), "DAta");
  h->Close(h);
  // Nothing can be created either.
  EXPECT_EQ(UTCreateStorage(&h, kOptions), UTERR_GENERAL);
}

TEST_F(StorageFiles, NoDataDirectory) {
  zqk::test::ScopedEnv missing("ZMR_DATA_PATH", base + "/missing/deeper");
  zqk::test::ScopedEnv xdg("XDG_DATA_HOME", base + "/xdg");
  zqk::test::ScopedEnv home("HOME", base + "/home");
  fs::create_directories(base + "/xdg");
  fs::create_directories(base + "/home/.local/share");
  fs::permissions(base + "/xdg", fs::perms::all);
  fs::permissions(base + "/home/.local/share", fs::perms::all);
  IOHandle* h = nullptr;
  EXPECT_EQ(UTCreateStorage(&h, kOptions), UTERR_GENERAL);
  EXPECT_EQ(UTOpenStorage(&h, kOptions), UTERR_CANTOPEN);
  EXPECT_EQ(h, nullptr);
}

// A holder that keeps the semaphore past 5 seconds in the middle of writing
// is broken into by a second process; the file that process reads is whole,
// and so is the file after both have written.
TEST_F(StorageFiles, BreakInSeesOnlyWholeFiles) {
  const size_t kSize = 64 * 1024;
  store(kOptions, std::string(kSize, 'A'));
  ASSERT_NE(UTInitOptionSemaphore(), nullptr);
  ASSERT_EQ(UTGrabOptionSemaphore(), 0u);
  IOHandle* h = nullptr;
  ASSERT_EQ(UTCreateStorage(&h, kOptions), 0u);
  ASSERT_TRUE(writeAll(h, std::string(kSize / 2, 'P')));

  std::string marker = base + "/child-was-in";
  pid_t child = fork();
  if (child == 0) {
    alarm(60);
    bool ok = UTGrabOptionSemaphore() == 0;  // enters after 5 s although the parent holds it
    zqk::test::writeFile(marker, "in");
    ok = ok && load(kOptions) == std::string(kSize, 'A');
    IOHandle* c = nullptr;
    ok = ok && UTCreateStorage(&c, kOptions) == 0 && writeAll(c, std::string(kSize, 'C')) && c->Close(c) == IOERR_OK;
    ok = ok && UTReleaseOptionSemaphore() != 0;
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_TRUE(fs::exists(marker)) << "the child did not get in while the parent held the semaphore";
  EXPECT_EQ(load(kOptions), std::string(kSize, 'C'));

  ASSERT_TRUE(writeAll(h, std::string(kSize / 2, 'P')));
  ASSERT_EQ(h->Close(h), IOERR_OK);
  EXPECT_NE(UTReleaseOptionSemaphore(), 0);
  UTCloseOptionSemaphore();
  EXPECT_EQ(load(kOptions), std::string(kSize, 'P'));
  EXPECT_EQ(strays(), 0);
}

}  // namespace
