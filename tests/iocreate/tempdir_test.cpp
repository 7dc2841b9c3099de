// Where temporary files go and what they are called: kind-25 names (made
// safe, "_N" suffixes, length limits, planted links), option 67's creator,
// option 0x52A37's directory, the environment fall-backs and the getters.
#include <unistd.h>

#include "iocreate/iocreate_support.h"

namespace {

using namespace zqk::test;

// Creates kind 25 after path; returns the file name made (or "" on failure,
// with *code set).
std::string named(const std::string& path, IOERR* code = nullptr, uint32_t flags = 3) {
  IOHandle* h = nullptr;
  IOERR e = IOCreate(&h, IOSPEC_TEMPNAMED, const_cast<char*>(path.c_str()), flags);
  if (code) *code = e;
  if (e != 0) return "";
  const std::string full = fullName(h);
  uint32_t kind = 0;
  EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, 4u);
  h->Close(h);
  return full;
}

TEST_F(CreateTest, NamedTemporaryFilesTable) {
  struct Case {
    std::string path;
    std::string want;  // file name made in the temporary directory
  };
  const Case cases[] = {
      {"C:\\in\\my:file.doc", "my~file.doc"},
      {"C:\\in\\my:file.doc", "my~file_0.doc"},
      {"C:\\in\\my:file.doc", "my~file_1.doc"},
      {"/docs/sub/report.txt", "report.txt"},
      {"a\"#$&'*:<>?|\x01\x1f\x7f" "b.x", "a~~~~~~~~~~~~~~b.x"},
      {"noext", "noexttmp"},
      {"noext", "noext_0tmp"},
      {"multi.part.name.gz", "multi.part.name.gz"},
      {"multi.part.name.gz", "multi.part.name_0.gz"},
      {"dir/", "tmp"},
      {"..", "._0."},  // ".." itself is taken: it is the parent directory
      {"..", "._1."},
      {".", "_0."},
      {"r\xc3\xa9sum\xc3\xa9.doc", "r\xc3\xa9sum\xc3\xa9.doc"},
  };
  for (const Case& c : cases) {
    IOERR e = 0;
    const std::string full = named(c.path, &e);
    EXPECT_EQ(e, 0) << c.path;
    EXPECT_EQ(full, tmpSlash() + c.want) << c.path;
    if (!full.empty()) {
      struct stat st;
      EXPECT_EQ(lstat(full.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(CreateTest, NamedTemporaryFileNeverFollowsAPlantedLink) {
  const std::string victim = makeTempDir("victim") + "/precious.txt";
  writeFile(victim, "keep me");
  ASSERT_EQ(symlink(victim.c_str(), (tmp_ + "/report.doc").c_str()), 0);
  // A dangling link is a taken name too.
  ASSERT_EQ(symlink((tmp_ + "/nowhere").c_str(), (tmp_ + "/report_0.doc").c_str()), 0);
  EXPECT_EQ(named("x/report.doc"), tmpSlash() + "report_1.doc");
  EXPECT_EQ(readFile(victim), "keep me");
  EXPECT_FALSE(fs::exists(tmp_ + "/nowhere"));
  EXPECT_TRUE(fs::is_symlink(tmp_ + "/report.doc"));
}

TEST_F(CreateTest, NamedTemporaryFileGivesUpAfterAHundredCounters) {
  writeFile(tmp_ + "/full.doc", "x");
  for (int i = 0; i < 100; ++i) writeFile(tmp_ + "/full_" + std::to_string(i) + ".doc", "x");
  IOERR e = 0;
  EXPECT_EQ(named("full.doc", &e), "");
  EXPECT_EQ(e, IOERR_CANTCREATE);
  EXPECT_EQ(filesIn(tmp_).size(), 101u);
  EXPECT_EQ(readFile(tmp_ + "/full_99.doc"), "x");  // never overwritten
}

TEST_F(CreateTest, NamedTemporaryFileLengthLimits) {
  // A directory of at least 100 units (the scratch path is ASCII), so that
  // the names below stay under the 220-character cut.
  ASSERT_LT(tmp_.size(), 240u);
  const std::string dir = tmp_ + "/" + std::string(tmp_.size() < 97 ? 98 - tmp_.size() : 1, 'p');
  fs::create_directory(dir);
  ScopedEnv env("TMPDIR", dir);
  const size_t dirUnits = dir.size() + 1;
  // Directory and name reaching 260 characters: -17.
  IOERR e = 0;
  std::string name(260 - dirUnits - 4, 'n');
  EXPECT_EQ(named(name + ".doc", &e), "");
  EXPECT_EQ(e, IOERR_NAMETOOLONG);
  // One character less fits whole; the next one makes room for "_0" by
  // shortening the name part, never the extension.
  name.pop_back();
  EXPECT_EQ(named(name + ".doc"), dir + "/" + name + ".doc");
  EXPECT_EQ(named(name + ".doc"), dir + "/" + name.substr(0, name.size() - 2) + "_0.doc");
  EXPECT_EQ(filesIn(dir).size(), 2u);
}

TEST_F(CreateTest, NamedTemporaryFileKeepsAtMost220Characters) {
  // A short directory, so that the 220-character cut is what limits.
  char tmpl[] = "/tmp/zqkcXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ScopedEnv env("TMPDIR", dir);
  const std::string full = named(std::string(250, 'q') + ".doc");
  EXPECT_EQ(full, dir + "/" + std::string(220, 'q') + "tmp");  // the cut drops the extension too
  fs::remove_all(dir);
}

// ---- option 67: the caller's creator ----

int gCalls = 0;
void* gSpecSeen = nullptr;
uint32_t gFlagsSeen = 0;
bool gCreatorFails = false;
IOERR memoryCreator(IOHandle** out, void* spec, uint32_t flags) {
  ++gCalls;
  gSpecSeen = spec;
  gFlagsSeen = flags;
  if (gCreatorFails) return IOERR_CANTCREATE;
  IOMemSpec ms{sizeof(IOMemSpec), nullptr, 0, nullptr, 0};
  IOERR e = IOOpen(out, IOSPEC_MEMORY, &ms, 0);
  if (e == 0) (*out)->Open = nullptr;  // IOCreate puts IOOpen back
  return e;
}

TEST_F(CreateTest, CreatorServesTemporaryKinds) {
  gOptions.creator = memoryCreator;
  gCalls = 0;
  char prefix[] = "IOC";
  char path[] = "some/doc.txt";
  struct Case {
    uint32_t kind;
    void* spec;
    uint32_t flags;
    int calls;  // creator calls expected
  };
  const Case cases[] = {
      {IOSPEC_TEMP, prefix, 3, 1},
      {IOSPEC_TEMP, prefix, 7, 0},  // the temporary memory file comes first
      {IOSPEC_TEMPFILE, prefix, 7, 1},
      {IOSPEC_TEMPNAMED, path, 3, 1},
  };
  for (const Case& c : cases) {
    gCalls = 0;
    gSpecSeen = nullptr;
    IOHandle* h = nullptr;
    ASSERT_EQ(IOCreate(&h, c.kind, c.spec, c.flags), 0) << c.kind;
    EXPECT_EQ(gCalls, c.calls) << c.kind;
    if (c.calls) {
      EXPECT_EQ(gSpecSeen, c.spec) << "the caller's own open record";
      EXPECT_EQ(gFlagsSeen, c.flags);
      EXPECT_EQ(h->Close, IOMemClose);
      EXPECT_EQ(h->Open, IOOpen);
    }
    h->Close(h);
  }
  EXPECT_TRUE(filesIn(tmp_).empty());
}

TEST_F(CreateTest, FailingCreatorFallsBackToTheSystemDirectory) {
  // With a creator set, the option's directory is not used even when it is
  // fine: the library's own files go to the system temporary directory.
  const std::string other = makeTempDir("other");
  setDirOption8(other);
  gOptions.creator = memoryCreator;
  gCreatorFails = true;
  gCalls = 0;
  IOHandle* h = nullptr;
  ASSERT_EQ(IOCreate(&h, IOSPEC_TEMPFILE, const_cast<char*>("IOC"), 3), 0);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(fullName(h).rfind(tmpSlash() + "IOC", 0), 0u);
  h->Close(h);
  ASSERT_EQ(IOCreate(&h, IOSPEC_TEMPNAMED, const_cast<char*>("a/b.txt"), 7), 0);
  EXPECT_EQ(fullName(h), tmpSlash() + "b.txt");
  h->Close(h);
  gCreatorFails = false;
  EXPECT_TRUE(filesIn(other).empty());
  EXPECT_EQ(filesIn(tmp_).size(), 1u);  // the kind-38 file, not delete-on-close
}

// ---- option 0x52A37 and the environment ----

std::string tempFileDir() {
  IOHandle* h = nullptr;
  EXPECT_EQ(IOCreate(&h, IOSPEC_TEMPFILE, const_cast<char*>("IOC"), 7), 0);
  if (!h) return "";
  std::string name = fullName(h);
  h->Close(h);
  return name.substr(0, name.rfind('/') + 1);
}

TEST_F(CreateTest, DirectoryOptionSteersAndFallsBack) {
  const std::string a = makeTempDir("opt8"), b = makeTempDir("opt16");
  setDirOption8(a);
  EXPECT_EQ(tempFileDir(), a + "/");
  setDirOption8(a + "/", 15);
  EXPECT_EQ(tempFileDir(), a + "/");
  setDirOption16(toU16(b));
  EXPECT_EQ(tempFileDir(), b + "/");
  // Refused: a missing directory, a file, an empty path, an unknown name type.
  writeFile(a + "/plain", "x");
  for (const std::string& bad : {a + "/missing", a + "/plain", std::string()}) {
    setDirOption8(bad);
    EXPECT_EQ(tempFileDir(), tmpSlash()) << bad;
  }
  setDirOption8(a, 7);
  EXPECT_EQ(tempFileDir(), tmpSlash());
  setDirOption16(toU16(a + "/missing"));
  EXPECT_EQ(tempFileDir(), tmpSlash());
  EXPECT_EQ(filesIn(a), std::set<std::string>{"plain"});
  EXPECT_TRUE(filesIn(b).empty());
}

TEST_F(CreateTest, DefaultDirectoryIsTheSystemOne) {
  zqk::io::setCreateOptionReaders(nullptr);  // the option store's defaults
  EXPECT_EQ(tempFileDir(), tmpSlash());
}

TEST_F(CreateTest, EnvironmentFallbacks) {
  const std::string t1 = makeTempDir("tmp1"), t2 = makeTempDir("tmp2");
  {
    // TMPDIR unusable: TMP, then TEMP, then /tmp.
    ScopedEnv d("TMPDIR", tmp_ + "/missing");
    ScopedEnv e1("TMP", t1), e2("TEMP", t2);
    EXPECT_EQ(tempFileDir(), t1 + "/");
    ScopedEnv e3("TMP", std::nullopt);
    EXPECT_EQ(tempFileDir(), t2 + "/");
    ScopedEnv e4("TEMP", "");
    EXPECT_EQ(tempFileDir(), "/tmp/");
  }
  {
    // TMPDIR unset: the system directory is TMP itself.
    ScopedEnv d("TMPDIR", std::nullopt);
    ScopedEnv e1("TMP", t1);
    EXPECT_EQ(tempFileDir(), t1 + "/");
  }
  {
    // A relative TMPDIR is made absolute against the working directory.
    const std::string cwd = makeTempDir("cwd");
    fs::create_directory(cwd + "/rel");
    const auto old = fs::current_path();
    fs::current_path(cwd);
    ScopedEnv d("TMPDIR", "rel");
    EXPECT_EQ(tempFileDir(), cwd + "/rel/");
    fs::current_path(old);
  }
  // Kind 25 falls back in the same way.
  ScopedEnv d("TMPDIR", tmp_ + "/missing");
  ScopedEnv e1("TMP", t1);
  EXPECT_EQ(named("n.txt", nullptr, 7), t1 + "/n.txt");
}

TEST_F(CreateTest, NameGetters) {
  char16_t w[260];
  ASSERT_EQ(IOGetTempFullUnicodeFileName(w), 0);
  const std::string name = toU8(w);
  EXPECT_EQ(name.rfind(tmpSlash() + "IOC", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(lstat(name.c_str(), &st), 0);  // made, empty, private
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char a[260];
  ASSERT_EQ(IOGetTempFullFileName(a, 2), 0);
  EXPECT_EQ(std::string(a).rfind(tmpSlash() + "IOC", 0), 0u) << a;
  EXPECT_NE(std::string(a), name);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(IOGetTempFullFileName(a, 0), IOERR_BADSPEC);
  EXPECT_EQ(IOGetTempFullFileName(a, 39), IOERR_BADSPEC);
  EXPECT_EQ(filesIn(tmp_).size(), 2u);
  // With a creator set the name is only made: the creator will make the file.
  gOptions.creator = memoryCreator;
  ASSERT_EQ(IOGetTempFullUnicodeFileName(w), 0);
  EXPECT_FALSE(fs::exists(toU8(w)));
  ASSERT_EQ(IOGetTempFullFileName(a, 38), 0);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(filesIn(tmp_).size(), 2u);
}

TEST_F(CreateTest, GetterRefusesADirectoryTooLong) {
  // A system directory whose names would pass 259 units is unusable, and so
  // is /tmp only when it is missing: the getter falls back to it.
  std::string deep = tmp_;
  while (deep.size() < 250) {
    deep += "/dddddddddddddddddddd";
  }
  fs::create_directories(deep);
  ScopedEnv d("TMPDIR", deep);
  char16_t w[260];
  ASSERT_EQ(IOGetTempFullUnicodeFileName(w), 0);
  const std::string name = toU8(w);
  EXPECT_EQ(name.rfind("/tmp/IOC", 0), 0u) << name;
  fs::remove(name);
}

}  // namespace
