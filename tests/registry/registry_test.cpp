// The registry stand-in: keys and typed values, the results of the calls, the
// enumeration order, batched atomic writes, and what survives a crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/userfiles_sys.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using namespace zqk::platform;

namespace {

class Registry : public ::testing::Test {
 protected:
  std::string root = zqk::test::makeTempDir("reg");
  zqk::test::ScopedEnv env{"ZQK_REGISTRY_ROOT", root};
  zqk::test::ScopedEnv acp{"ZQK_ACP", "1252"};

  // The file calls are a process-wide table. Restoring it here keeps a fault installed by one test
  // from reaching the next, even if that test ended early.
  void TearDown() override { fileSysCalls() = defaultFileSysCalls(); }

  HKEY open(const char* path, uint32_t access = kKeyAllAccess, HKEY parent = nullptr) {
    HKEY k = nullptr;
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    // After a failure the caller goes on with a null handle.
    EXPECT_EQ(regOpenKeyEx(parent ? parent : hkeyCurrentUser(), path, access, &k), kRegSuccess) << path;
    return k;
  }
  void setDword(HKEY k, const char* name, uint32_t v) {
    EXPECT_EQ(regSetValueEx(k, name, kRegDword, reinterpret_cast<const uint8_t*>(&v), 4), kRegSuccess);
  }
  void setText(HKEY k, const char* name, const std::string& s) {
    // The length passed excludes any terminator, so the stored text has none, and queries return
    // exactly these bytes.
    EXPECT_EQ(regSetValueEx(k, name, kRegSz, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())),
              kRegSuccess);
  }
  // The value's bytes through the 8-bit query, or "<code>" on failure.
  std::string get(HKEY k, const char* name, uint32_t* type = nullptr) {
    uint8_t buf[512];
    uint32_t size = sizeof buf;
    int32_t r = regQueryValueEx(k, name, type, buf, &size);
    if (r != kRegSuccess) return "<" + std::to_string(r) + ">";
    return std::string(reinterpret_cast<char*>(buf), size);
  }
  std::string hive() const { return root + "/HKCU.reg"; }
  uint64_t inode() const {
    struct stat st{};
    // A flush replaces the hive by renaming a new file over it, so a changed inode shows that a
    // write reached the disk. 0 stands for no hive file.
    return stat(hive().c_str(), &st) == 0 ? st.st_ino : 0;
  }
  int tempFiles() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(root))
      if (e.path().filename().string().rfind("HKCU.reg.", 0) == 0) ++n;
    return n;
  }
};

TEST_F(Registry, KeysOpenByPathWithoutRegardToCase) {
  HKEY k = nullptr;
  EXPECT_EQ(regOpenKeyEx(hkeyCurrentUser(), "Software\\ZQK", kKeyRead, &k), kRegNotFound);
  EXPECT_EQ(k, nullptr);
  ASSERT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Software\\ZQK\\Korvane\\OEM99\\Options\\Printing"), kRegSuccess);
  HKEY a = open("software\\zqk\\KORVANE\\oem99\\options");
  HKEY b = open("Printing", kKeyRead, a);
  HKEY w = nullptr;
  EXPECT_EQ(regOpenKeyExW(hkeyCurrentUser(), u"SOFTWARE\\Zqk\\Korvane\\OEM99\\Options\\printing", kKeyRead, &w),
            kRegSuccess);
  // A null path opens the parent key again under a handle of its own, which has to be closed
  // separately.
  HKEY same = open(nullptr, kKeyRead, b);
  EXPECT_EQ(regOpenKeyEx(a, "Display", kKeyRead, &k), kRegNotFound);
  // HKLM is a hive of its own.
  EXPECT_EQ(regOpenKeyEx(hkeyLocalMachine(), "Software\\ZQK", kKeyRead, &k), kRegNotFound);
  for (HKEY h : {a, b, w, same}) EXPECT_EQ(regCloseKey(h), kRegSuccess);
  EXPECT_EQ(regCloseKey(a), kRegInvalidHandle);  // already closed
  EXPECT_EQ(regOpenKeyEx(reinterpret_cast<HKEY>(&k), "x", kKeyRead, &k), kRegInvalidHandle);
}

TEST_F(Registry, TypedValuesKeepTheirBytes) {
  ASSERT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Opt"), kRegSuccess);
  HKEY k = open("Opt");
  setDword(k, "Collate", 7);
  setText(k, "Job name", "%F");  // no terminator: stored without one
  uint8_t font[46];
  for (int i = 0; i < 46; ++i) font[i] = static_cast<uint8_t>(i * 5);
  ASSERT_EQ(regSetValueEx(k, "Default font", kRegBinary, font, 46), kRegSuccess);
  ASSERT_EQ(regCloseKey(k), kRegSuccess);

  k = open("opt", kKeyRead);
  uint32_t type = 0;
  EXPECT_EQ(get(k, "COLLATE", &type), std::string("\x07\0\0\0", 4));
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(get(k, "job NAME", &type), "%F");
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(get(k, "Default font", &type), std::string(reinterpret_cast<char*>(font), 46));
  EXPECT_EQ(type, kRegBinary);
  // The UTF-16 form of a text written 8-bit: the same length in units.
  uint8_t wbuf[16];
  uint32_t size = sizeof wbuf;
  ASSERT_EQ(regQueryValueExW(k, u"Job name", nullptr, wbuf, &size), kRegSuccess);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::memcmp(wbuf, u"%F", 4), 0);

  // Sizes: asked for, too small, missing.
  size = 0;
  EXPECT_EQ(regQueryValueEx(k, "Default font", nullptr, nullptr, &size), kRegSuccess);
  EXPECT_EQ(size, 46u);
  uint8_t small[45] = {};
  // The buffer is one byte short. The call reports the 46 bytes needed and copies nothing; a
  // partial copy would have put font[1] = 5 into small[1].
  size = sizeof small;
  EXPECT_EQ(regQueryValueEx(k, "Default font", &type, small, &size), kRegMoreData);
  EXPECT_EQ(size, 46u);
  EXPECT_EQ(small[1], 0) << "a too-small buffer is left alone";
  size = 4;
  EXPECT_EQ(regQueryValueEx(k, "Margin", nullptr, small, &size), kRegNotFound);
  EXPECT_EQ(regQueryValueEx(k, "Collate", nullptr, small, nullptr), kRegInvalidParameter);
  // A read-only handle cannot write.
  EXPECT_EQ(regSetValueEx(k, "Collate", kRegDword, small, 4), kRegAccessDenied);
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
  HKEY writeOnly = open("Opt", kKeySetValue);
  EXPECT_EQ(get(writeOnly, "Collate"), "<5>");
  EXPECT_EQ(regCloseKey(writeOnly), kRegSuccess);

  // The set-up helper makes the key and the value in one call.
  ASSERT_EQ(regSetValueForTest(hkeyLocalMachine(), "Software\\ZQK\\Filter List", "ElementSize", kRegDword,
                               reinterpret_cast<const uint8_t*>("\x04\0\0\0"), 4),
            kRegSuccess);
  k = nullptr;
  ASSERT_EQ(regOpenKeyEx(hkeyLocalMachine(), "software\\zqk\\filter list", kKeyRead, &k), kRegSuccess);
  EXPECT_EQ(get(k, "elementsize"), std::string("\x04\0\0\0", 4));
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
}

TEST_F(Registry, CodePageTextAndEnumeration) {
  ASSERT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Software\\ZQK\\Printing\\PrintFontAlias"), kRegSuccess);
  HKEY k = open("Software\\ZQK\\Printing\\PrintFontAlias");
  setText(k, "Helv", "Arial,Helvetica");
  setText(k, "Caf\xe9", "Caf\xe9 Sans");  // code page 1252
  ASSERT_EQ(regSetValueExW(k, u"\u03a9mega", kRegSz, reinterpret_cast<const uint8_t*>(u"\u03a9"), 2), kRegSuccess);
  // Names match without regard to case, so this changes the data of "Helv" and keeps both its
  // original spelling and its place at index 0.
  setText(k, "helv", "Times");  // replaces the first value in its place
  ASSERT_EQ(regCloseKey(k), kRegSuccess);

  k = open("Software\\ZQK\\Printing\\PrintFontAlias", kKeyRead);
  struct Want {
    std::u16string name;
    std::u16string data;
  } want[] = {{u"Helv", u"Times"}, {u"Caf\u00e9", u"Caf\u00e9 Sans"}, {u"\u03a9mega", u"\u03a9"}};
  for (uint32_t i = 0; i < 3; ++i) {
    char16_t name[256];
    // The name size is counted in UTF-16 units and the data size in bytes, which is why the data
    // length is halved below. Both are in-out and must be set again for each call.
    uint32_t nameSize = 256, type = 0, size = 256;
    uint8_t data[256];
    ASSERT_EQ(regEnumValueW(k, i, name, &nameSize, &type, data, &size), kRegSuccess);
    EXPECT_EQ(std::u16string(name, nameSize), want[i].name);
    EXPECT_EQ(name[nameSize], 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(data), size / 2), want[i].data);
    EXPECT_EQ(type, kRegSz);
  }
  char16_t name[4];
  uint32_t nameSize = 4;
  EXPECT_EQ(regEnumValueW(k, 3, name, &nameSize, nullptr, nullptr, nullptr), kRegNoMoreItems);
  EXPECT_EQ(regEnumValueW(k, 2, name, &nameSize, nullptr, nullptr, nullptr), kRegMoreData);  // "Ωmega" needs 6
  EXPECT_EQ(nameSize, 4u);
  // The 8-bit forms convert to the code page; what it cannot hold is '?'.
  char aname[16];
  uint32_t anameSize = sizeof aname, size = 32;
  uint8_t data[32];
  ASSERT_EQ(regEnumValue(k, 1, aname, &anameSize, nullptr, data, &size), kRegSuccess);
  EXPECT_EQ(std::string(aname, anameSize), "Caf\xe9");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "Caf\xe9 Sans");
  // 0xA9 is the low byte of U+03A9, but in code page 1252 it is a different character. The lookup
  // has to convert the name, not cut it to bytes, so it finds nothing; "<2>" is kRegNotFound.
  EXPECT_EQ(get(k, "\xa9mega"), "<2>");
  anameSize = sizeof aname;
  ASSERT_EQ(regEnumValue(k, 2, aname, &anameSize, nullptr, nullptr, nullptr), kRegSuccess);
  EXPECT_EQ(std::string(aname, anameSize), "?mega");
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
}

TEST_F(Registry, WritesAreBatchedAndSeenByAnotherProcess) {
  ASSERT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Opt\\Display"), kRegSuccess);
  uint64_t before = inode();
  ASSERT_NE(before, 0u);
  HKEY k = open("Opt\\Display");
  // Fifty values are set under one open handle and the inode must not move until that handle is
  // closed. The second handle sees them at once because both work on the same state in memory.
  for (int i = 0; i < 50; ++i) setDword(k, ("Value " + std::to_string(i)).c_str(), static_cast<uint32_t>(i));
  // Seen at once inside the process, on disk only at close.
  HKEY other = open("OPT\\display", kKeyRead);
  EXPECT_EQ(get(other, "Value 49"), std::string("\x31\0\0\0", 4));
  EXPECT_EQ(inode(), before);
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
  EXPECT_NE(inode(), before);
  EXPECT_EQ(regCloseKey(other), kRegSuccess);

  // Another process sees it, and its own writes merge with ours.
  HKEY mine = open("Opt\\Display");
  // This change is still unwritten when the process forks. The child then writes its own value to
  // the file first, and closing `mine` afterwards must add to that file and not replace it with
  // the parent's older picture.
  setDword(mine, "Parent", 1);
  pid_t pid = fork();
  if (pid == 0) {
    HKEY c = nullptr;
    bool ok = regOpenKeyEx(hkeyCurrentUser(), "Opt\\Display", kKeyAllAccess, &c) == kRegSuccess;
    uint32_t v = 0, size = 4;
    ok = ok && regQueryValueEx(c, "Value 7", nullptr, reinterpret_cast<uint8_t*>(&v), &size) == kRegSuccess && v == 7;
    uint32_t one = 1;
    ok = ok && regSetValueEx(c, "Child", kRegDword, reinterpret_cast<uint8_t*>(&one), 4) == kRegSuccess;
    ok = ok && regCloseKey(c) == kRegSuccess;
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(regCloseKey(mine), kRegSuccess);
  std::string text = zqk::test::readFile(hive());
  EXPECT_NE(text.find(" Child\n"), std::string::npos);
  EXPECT_NE(text.find(" Parent\n"), std::string::npos);
  EXPECT_NE(text.find(" Value 49\n"), std::string::npos);
}

TEST_F(Registry, CrashBetweenWriteAndRenameLeavesTheHiveWhole) {
  ASSERT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Opt"), kRegSuccess);
  HKEY k = open("Opt");
  setText(k, "Kept", "old");
  ASSERT_EQ(regCloseKey(k), kRegSuccess);
  std::string before = zqk::test::readFile(hive());

  pid_t pid = fork();
  if (pid == 0) {
    // The hook is replaced after the fork, so only the child's copy of the table changes and the
    // parent's later writes use the real rename. SIGKILL allows no clean-up, which leaves the
    // temporary file behind.
    fileSysCalls().rename = [](const char*, const char*) -> int {
      raise(SIGKILL);  // the writer dies after writing and syncing its file
      return -1;
    };
    HKEY c = nullptr;
    regOpenKeyEx(hkeyCurrentUser(), "Opt", kKeyAllAccess, &c);
    std::string s = "new";
    regSetValueEx(c, "Kept", kRegSz, reinterpret_cast<const uint8_t*>(s.data()), 3);
    regCloseKey(c);
    // This is reached only if the close never called rename. The parent would then see a normal
    // exit and fail its check for SIGKILL.
    _exit(3);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
  EXPECT_EQ(zqk::test::readFile(hive()), before);
  EXPECT_EQ(tempFiles(), 1) << "the dead writer's temporary file";
  k = open("Opt");
  EXPECT_EQ(get(k, "Kept"), "old");
  // The next writer clears the leftover.
  setText(k, "Kept", "newer");
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
  EXPECT_EQ(tempFiles(), 0);
  k = open("Opt", kKeyRead);
  EXPECT_EQ(get(k, "Kept"), "newer");
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
}

TEST_F(Registry, FailedWriteKeepsTheOldFileAndTheChanges) {
  ASSERT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Opt"), kRegSuccess);
  std::string before = zqk::test::readFile(hive());
  struct Fault {
    const char* what;
    void (*install)(FileSysCalls&);
  } faults[] = {
      {"write", [](FileSysCalls& c) { c.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; }; }},
      {"short write then failure",
       [](FileSysCalls& c) {
         c.write = [](int fd, const void* p, size_t n) -> ssize_t {
           // Odd calls write up to 3 bytes and even ones fail, so the temporary file is left
           // partly written when the error comes. This differs from the first case, where not a
           // single byte gets out.
           static int calls = 0;
           if (++calls % 2) return ::write(fd, p, n > 3 ? 3 : n);
           errno = EIO;
           return -1;
         };
       }},
      {"fsync", [](FileSysCalls& c) { c.fsync = [](int) { errno = EIO; return -1; }; }},
      {"rename", [](FileSysCalls& c) { c.rename = [](const char*, const char*) { errno = EXDEV; return -1; }; }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    HKEY k = open("Opt");
    // The value is set before the fault is installed and carries the fault's name. Each round thus
    // leaves a distinct unwritten change, and all four can be looked for after the flush that
    // succeeds.
    setDword(k, f.what, 1);
    f.install(fileSysCalls());
    EXPECT_EQ(regCloseKey(k), kRegWriteFault);
    // The real calls come back before anything else is checked. The failed close must have removed
    // its temporary file and left the old hive byte for byte.
    fileSysCalls() = defaultFileSysCalls();
    EXPECT_EQ(zqk::test::readFile(hive()), before);
    EXPECT_EQ(tempFiles(), 0);
  }
  // The changes were kept and go out with the next flush.
  EXPECT_EQ(flushRegistry(), kRegSuccess);
  HKEY k = open("Opt", kKeyRead);
  for (const Fault& f : faults) EXPECT_EQ(get(k, f.what), std::string("\x01\0\0\0", 4)) << f.what;
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
}

TEST_F(Registry, ForeignFileIsNeitherReadNorOverwritten) {
  zqk::test::writeFile(hive(), "REGEDIT4\n[HKEY_CURRENT_USER\\Opt]\n");
  HKEY k = nullptr;
  EXPECT_EQ(regOpenKeyEx(hkeyCurrentUser(), "Opt", kKeyRead, &k), kRegNotFound);
  // The create reports that the file is not a hive and leaves it alone, but the new key stays
  // pending in memory. That is why the flush after the file's removal can still write it.
  EXPECT_EQ(regCreateKeyForTest(hkeyCurrentUser(), "Opt"), kRegCorrupt);
  EXPECT_EQ(zqk::test::readFile(hive()), "REGEDIT4\n[HKEY_CURRENT_USER\\Opt]\n");
  fs::remove(hive());
  EXPECT_EQ(flushRegistry(), kRegSuccess);  // the pending key goes out once the file is gone
  k = open("Opt", kKeyRead);
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
}

TEST_F(Registry, HiveFileReaderSkipsWhatItDoesNotUnderstand) {
  // Each value line holds the type, the data as hex digits ("-" for none) and the name, which runs
  // to the end of the line, trailing blank included. Names use % escapes: %25 is a percent sign
  // and %0A a line feed.
  zqk::test::writeFile(hive(),
                       "zqkreg 1\n"
                       "key \n"
                       "key Opt\n"
                       "val 4 07000000 Collate\n"
                       "val 1 2500 Odd%2\n"            // bad escape: skipped
                       "val 1 250 Odd\n"               // odd hex: skipped
                       "val 99999999999 00 Big\n"      // type too large: skipped
                       "val 3 - Empty\n"
                       "val 1 4100 With %25 and spaces \n"
                       "key Opt\\\\Bad\n"              // empty key name: skipped with its values
                       "val 4 01000000 Lost\n"
                       "key Opt\\Sub%0A\n"
                       "val 4 02000000 Line\n"
                       "garbage\n");
  HKEY k = open("Opt", kKeyRead);
  EXPECT_EQ(get(k, "Collate"), std::string("\x07\0\0\0", 4));
  EXPECT_EQ(get(k, "Odd"), "<2>");
  EXPECT_EQ(get(k, "Big"), "<2>");
  EXPECT_EQ(get(k, "Empty"), "");
  EXPECT_EQ(get(k, "With % and spaces "), "A");
  // The value listed under the rejected key must not fall to the last good key, Opt, which is open
  // here. Reading then resumes with the next key line, as the lookup of "Line" shows.
  EXPECT_EQ(get(k, "Lost"), "<2>");
  HKEY sub = open("Sub\n", kKeyRead, k);
  EXPECT_EQ(get(sub, "Line"), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(regCloseKey(sub), kRegSuccess);
  EXPECT_EQ(regCloseKey(k), kRegSuccess);
}

}  // namespace
