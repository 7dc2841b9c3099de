// Saving the global set: what a save clears, the file it writes, save then
// load round trips, failed and interrupted saves, saves of two processes,
// the option semaphore, and the registry and defaults when there is no file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "optionsprofile/profile_support.h"
#include "platform/file_calls.h"
#include "platform/registry.h"
#include "platform/userfiles_sys.h"

namespace zqk::test {
namespace {

namespace fs = std::filesystem;
using platform::defaultFileCalls;
using platform::defaultFileSysCalls;
using platform::fileCalls;
using platform::fileSysCalls;

// The tests here change the global option set in memory through the UT calls, save it, and judge
// the save by the raw bytes of the profile file and by what a fresh load puts back into the set.
// Most of them therefore run in the order load, set, save, read the file, load again, since the
// setters and the save work on the set that loadGlobal published. Failures are produced by
// replacing entries in the process-wide tables of file calls, or by forking a child that dies or
// competes, so a test must put the tables back before it looks at the result.
constexpr size_t aliasBytes(uint32_t display, uint32_t print) { return 8 + 512 * (display + print); }

// The assertion ends just this helper, not the calling test, which goes on after a rejected
// option; the hex id in the message tells which one it was.
void setGlobal(uint32_t id, const void* value, uint32_t size) {
  ASSERT_EQ(UTSetGlobalOption(id, value, size), UTERR_OK) << std::hex << id;
}
void setU32(uint32_t id, uint32_t v) { setGlobal(id, &v, 4); }
// The size counts the terminating NUL, so "Old" is passed as 4 bytes.
void setText(uint32_t id, const std::string& t) { setGlobal(id, t.c_str(), static_cast<uint32_t>(t.size() + 1)); }

// The request starts zeroed, so the copied names end in NUL as long as they are shorter than their
// arrays. Lengths are doubled because the texts are UTF-16: "Helv" copies 8 bytes.
void addAlias(uint32_t table, const std::u16string& name, const std::u16string& list) {
  UTFontAliasRequest r{};
  r.flags = UTFA_EDIT_ADD;
  std::memcpy(r.name, name.data(), 2 * name.size());
  std::memcpy(r.aliases, list.data(), 2 * list.size());
  setGlobal(table, &r, sizeof r);
}

// Reads the block itself and not the getter, so the comparison sees the bytes that a load stored.
// It relies on the text being NUL-terminated inside its field.
std::string jobName(const UTOptionSet& g) {
  return reinterpret_cast<const char*>(bytesAt(g, offsetOf(UTOPT_JOBNAME)));
}

// Wanted just for its address: fillGlobal stores it so that the save has a non-null pointer to
// clear.
uint32_t makeTemp(const char*, uint32_t) { return 0; }

// Offset of the first byte where a and b differ (npos when equal).
size_t firstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  // With equal common parts the lengths decide: "abc" against "abcd" gives 3, the place where the
  // shorter one ends.
  return a.size() == b.size() ? std::string::npos : n;
}

class Save : public ProfileTest {
 protected:
  // A failed assertion can leave a test while a fault is still installed, and the tables outlive
  // the fixture. They are reset before the base class cleans up, so its work runs on the real
  // calls.
  void TearDown() override {
    fileCalls() = defaultFileCalls();
    fileSysCalls() = defaultFileSysCalls();
    ProfileTest::TearDown();
  }
  // Files in the data directory that a writer left behind.
  int leftovers() {
    int n = 0;
    for (auto& e : fs::directory_iterator(fs::path(profilePath()).parent_path()))
      if (e.path().extension() == ".tmp") ++n;
    return n;
  }
  // A global set with values in every field the save or the load treats
  // specially, and alias entries in both tables.
  void fillGlobal() {
    // The setters below act on the global set, so one has to be loaded first.
    loadGlobal();
    setText(UTOPT_JOBNAME, "Round trip");
    const uint32_t margins[4] = {100, 200, 300, 400};
    setGlobal(UTOPT_MARGINS, margins, sizeof margins);
    // sizeof includes the NUL, so 15 bytes are handed over for each of the two options.
    const char owned[] = "an owned block";
    setGlobal(78, owned, sizeof owned);
    setGlobal(3, owned, sizeof owned);
    // The option's value is the pointer itself, so the address of the variable holding it is
    // passed, with the size of a pointer.
    auto fn = &makeTemp;
    setGlobal(UTOPT_TEMPFILEFUNC, &fn, sizeof fn);
    setU32(UTOPT_DECODERFLAGS, 0x200);
    // No byte is zero, so any byte the save fails to clear shows up in the comparison with 48 zero
    // digits.
    const uint8_t scratch[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    setGlobal(0x52A39, scratch, sizeof scratch);
    setU32(134, 1);
    setU32(0x42B66, 1);
    setU32(0x5283C, 77);
    setText(132, "kept only in memory");
    setU32(UTOPT_TIMEZONE, 8);
    setU32(0x52B5D, 1);  // the filter word
    // Two display entries and one print entry: different counts, so swapped tables would be
    // noticed in the file.
    addAlias(UTOPT_DISPLAYFONTALIAS, u"Helv", u"Arial");
    addAlias(UTOPT_DISPLAYFONTALIAS, u"Tms Rmn", u"Times New Roman");
    addAlias(UTOPT_PRINTFONTALIAS, u"Courier", u"Courier New");
  }
};

TEST_F(Save, ClearsWhatIsNeverKeptAndWritesNoAddresses) {
  fillGlobal();
  UTSaveDefaultOptions();
  const UTOptionSet& g = *UTGetGlobalOptionSet();
  // The value starts at 1, and the pointer below at a non-null address, so a getter that wrote
  // nothing could not pass for a cleared option.
  uint32_t v = 1, n = 4;
  ASSERT_EQ(UTGetGlobalOption(UTOPT_DECODERFLAGS, &v, &n), UTERR_OK);
  EXPECT_EQ(v, 0u);
  void* fn = &v;
  n = sizeof fn;
  ASSERT_EQ(UTGetGlobalOption(UTOPT_TEMPFILEFUNC, &fn, &n), UTERR_OK);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(hexOf(bytesAt(g, offsetOf(0x52A39)), 24), std::string(48, '0'));
  EXPECT_EQ(u32At(g, kMiscFlagsWord), 1u);  // bit 0x4 cleared, bit 0x1 kept
  EXPECT_EQ(u32At(g, offsetOf(0x5283C)), 0u);
  EXPECT_EQ(*bytesAt(g, offsetOf(132)), 0);
  // The save clears this text by zeroing its first byte alone; the rest, from the second character
  // on, stays in memory.
  EXPECT_STREQ(reinterpret_cast<const char*>(bytesAt(g, offsetOf(132)) + 1), "ept only in memory");

  const std::string file = profileBytes();
  // Three entries add 8 + 512 * 3 = 1,544 bytes behind the block.
  ASSERT_EQ(file.size(), UT_OPTIONDATA_SIZE + aliasBytes(2, 1));
  EXPECT_EQ(std::memcmp(file.data(), &g.data, 808), 0);  // header and pending list as they stand
  // An address means nothing to the next process, so these slots must be zero in the file whatever
  // the set holds.
  for (const ByteRange& r : kAddressSlots)
    EXPECT_EQ(file.substr(r.offset, r.width), std::string(r.width, '\0')) << r.offset;
  // The print table's place inside the block is blank as well; its entry follows behind the block.
  EXPECT_EQ(file.substr(offsetOf(UTOPT_PRINTFONTALIAS), 3208), std::string(3208, '\0'));
  // The counts are 4-byte words, low byte first. The display count comes first, its two entries
  // take 1,024 bytes, and the print count follows at 1,028. The explicit length of 4 keeps the
  // NULs in the expected strings.
  EXPECT_EQ(file.substr(UT_OPTIONDATA_SIZE, 4), std::string("2\0\0\0", 4));
  EXPECT_EQ(file.substr(UT_OPTIONDATA_SIZE + 4 + 2 * 512, 4), std::string("1\0\0\0", 4));
}

TEST_F(Save, SaveThenLoadGivesTheSameBlock) {
  fillGlobal();
  UTSaveDefaultOptions();
  // What the next load must give: the set as the save left it, with the
  // addresses and their sizes reset and the filter word 0.
  auto expected = std::make_unique<UTOptionData>(UTGetGlobalOptionSet()->data);
  // The copy was taken after the save, so it already includes what the save cleared, and before
  // the next load, which replaces the contents it is compared with.
  resetLoadedBlock(*expected);
  store<uint32_t>(*expected, kFilterWord, 0);

  UTOptionSet& g = loadGlobal();
  auto got = std::make_unique<UTOptionData>(g.data);
  EXPECT_EQ(g.data.displayAliases.count, 2u);
  EXPECT_EQ(aliasText(g.data.displayAliases.nameViews[1]), "Tms Rmn");
  EXPECT_EQ(aliasText(g.data.displayAliases.aliasViews[1]), "Times New Roman");
  ASSERT_EQ(g.data.printAliases.count, 1u);
  EXPECT_EQ(aliasText(g.data.printAliases.aliasViews[0]), "Courier New");
  // The tables hold views into this process's memory and were checked by text above. They are
  // zeroed here to match the expected block, so that the remaining bytes can be compared in one
  // go.
  std::memset(&got->printAliases, 0, sizeof got->printAliases);
  std::memset(&got->displayAliases, 0, sizeof got->displayAliases);
  const auto asText = [](const UTOptionData& d) { return std::string(reinterpret_cast<const char*>(&d), sizeof d); };
  EXPECT_EQ(firstDifference(asText(*got), asText(*expected)), std::string::npos);
  EXPECT_EQ(jobName(g), "Round trip");
  // An owned block saved in one process is absent in the next.
  uint8_t block[64];
  uint32_t n = sizeof block;
  EXPECT_EQ(UTGetGlobalOption(78, block, &n), UTERR_GENERAL);
  // Saved again, the file is the first one with the load's resets.
  std::string first = profileBytes();
  auto reset = std::make_unique<UTOptionData>();
  // Just the block is taken out of the file image, reset as a load would do it, and written back
  // over the front; the alias entries behind it stay as the first save wrote them.
  std::memcpy(reset.get(), first.data(), UT_OPTIONDATA_SIZE);
  resetLoadedBlock(*reset);
  store<uint32_t>(*reset, kFilterWord, 0);
  storedImage(*reset, reinterpret_cast<uint8_t*>(first.data()));
  UTSaveDefaultOptions();
  EXPECT_EQ(firstDifference(profileBytes(), first), std::string::npos);
}

TEST_F(Save, TheSystemsZoneIsStoredAsSuch) {
  loadGlobal();
  setU32(UTOPT_TIMEZONE, 61440);
  // Setting 61440 puts a value derived from the system's zone into memory. The save turns it back
  // into 61440, in the file and in the set, and the next load derives it again, so a profile
  // follows the machine it is read on.
  EXPECT_EQ(load<int32_t>(UTGetGlobalOptionSet()->data, offsetOf(UTOPT_TIMEZONE)), kZoneLoaded);
  UTSaveDefaultOptions();
  int32_t stored = 0;
  std::memcpy(&stored, profileBytes().data() + offsetOf(UTOPT_TIMEZONE), 4);
  EXPECT_EQ(stored, 61440);
  EXPECT_EQ(load<int32_t>(UTGetGlobalOptionSet()->data, offsetOf(UTOPT_TIMEZONE)), 61440);
  EXPECT_EQ(load<int32_t>(loadGlobal().data, offsetOf(UTOPT_TIMEZONE)), kZoneLoaded);
  EXPECT_EQ(UTGetTimezone(), 8);
}

TEST_F(Save, AFailedSaveKeepsThePreviousFile) {
  loadGlobal();
  setText(UTOPT_JOBNAME, "Old");
  UTSaveDefaultOptions();
  const std::string before = profileBytes();
  // The set now differs from the file, so a save that got through in spite of the fault would
  // change the bytes.
  setText(UTOPT_JOBNAME, "New");
  // The lambdas capture nothing and so convert to the plain function pointers the tables hold. The
  // short write passes on half of each request: a writer that resumes an 8-byte request moves 4, 2
  // and 1 bytes and then gets 0 for the last one, so it can never finish.
  struct Fault {
    const char* what;
    void (*install)();
  } faults[] = {
      {"full disk", [] { fileCalls().pwrite = [](int, const void*, size_t, off_t) -> ssize_t { errno = ENOSPC; return -1; }; }},
      {"short write", [] { fileCalls().pwrite = [](int fd, const void* p, size_t n, off_t o) { return ::pwrite(fd, p, n / 2, o); }; }},
      {"fsync", [] { fileSysCalls().fsync = [](int) { errno = EIO; return -1; }; }},
      {"rename", [] { fileSysCalls().rename = [](const char*, const char*) { errno = EXDEV; return -1; }; }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    f.install();
    UTSaveDefaultOptions();
    // The real calls come back before the checks, so that neither these nor the next case run
    // under this fault.
    fileCalls() = defaultFileCalls();
    fileSysCalls() = defaultFileSysCalls();
    EXPECT_EQ(firstDifference(profileBytes(), before), std::string::npos);
    EXPECT_EQ(leftovers(), 0);
  }
  EXPECT_EQ(jobName(loadGlobal()), "Old");
}

TEST_F(Save, ASaveThatDiesBeforeTheRenameLeavesTheOldFile) {
  loadGlobal();
  setText(UTOPT_JOBNAME, "Old");
  UTSaveDefaultOptions();
  const std::string before = profileBytes();
  setText(UTOPT_JOBNAME, "New");
  // The child works on its own copy of the set and of the call tables, so its replaced rename does
  // not reach the parent.
  pid_t pid = fork();
  if (pid == 0) {
    fileSysCalls().rename = [](const char*, const char*) -> int {
      raise(SIGKILL);  // after the new file was written and synced
      return -1;
    };
    UTSaveDefaultOptions();
    // Reached if the save returns without having called rename; the parent then sees a normal exit
    // and the signal check fails.
    _exit(3);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
  // Leftover files are not counted here, because a killed process cannot remove its temporary
  // file.
  EXPECT_EQ(firstDifference(profileBytes(), before), std::string::npos);
  EXPECT_EQ(jobName(loadGlobal()), "Old");
  // The next save still replaces it.
  setText(UTOPT_JOBNAME, "Newer");
  UTSaveDefaultOptions();
  EXPECT_EQ(jobName(loadGlobal()), "Newer");
}

TEST_F(Save, TwoProcessesSavingLeaveOneWholeFile) {
  loadGlobal();
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = fork();
    if (pids[p] == 0) {
      const std::string name = p ? "Second writer" : "First";
      // A failed assertion in the child would not reach the parent's test result, so success
      // travels in the exit code. _exit also skips the exit handlers and buffered output inherited
      // from the parent.
      bool ok = UTSetGlobalOption(UTOPT_JOBNAME, name.c_str(), static_cast<uint32_t>(name.size() + 1)) == UTERR_OK;
      for (int i = 0; i < 20; ++i) UTSaveDefaultOptions();
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // No aliases were added, so aliasBytes(0, 0) = 8: two 4-byte words follow the block.
  EXPECT_EQ(profileBytes().size(), UT_OPTIONDATA_SIZE + aliasBytes(0, 0));
  const std::string name = jobName(loadGlobal());
  // Whichever process saved last wins; a name made of both would mean that the writes had mixed.
  EXPECT_TRUE(name == "First" || name == "Second writer") << name;
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(Save, WithoutTheSemaphoreNothingIsReadOrWritten) {
  loadGlobal();
  setText(UTOPT_JOBNAME, "Saved");
  UTSaveDefaultOptions();
  const std::string before = profileBytes();
  UTCloseOptionSemaphore();
  // The file cannot be read: the set still gets its defaults.
  SetPtr defaults = defaultsSet();
  UTOptionSet& g = loadGlobal();
  EXPECT_EQ(std::memcmp(&g.data, &defaults->data, UT_OPTIONDATA_SIZE), 0);
  setText(UTOPT_JOBNAME, "Not saved");
  // The save returns no status, so the unchanged file is the sign that nothing was written.
  UTSaveDefaultOptions();
  EXPECT_EQ(firstDifference(profileBytes(), before), std::string::npos);
}

TEST_F(Save, WithoutAFileTheRegistryThenTheDefaults) {
  SetPtr defaults = defaultsSet();
  EXPECT_EQ(std::memcmp(&loadGlobal().data, &defaults->data, UT_OPTIONDATA_SIZE), 0);
  // Loading defaults must not create the file.
  EXPECT_FALSE(fs::exists(profilePath()));

  const std::string key = "Software\\ZQK\\Korvane\\OEM99\\Options";
  for (const char* s : {"Documents", "Spreadsheets", "Databases", "Bitmaps", "Drawings", "Archives", "Charts",
                        "System", "Display", "Printing", "Clipboard"})
    ASSERT_EQ(platform::regCreateKeyForTest(platform::hkeyCurrentUser(), (key + "\\" + s).c_str()),
              platform::kRegSuccess);
  const std::string job = "From the registry";
  // The value is stored without a NUL, as 17 bytes, so the load has to end the text itself.
  ASSERT_EQ(platform::regSetValueForTest(platform::hkeyCurrentUser(), (key + "\\Printing").c_str(), "Job name",
                                         platform::kRegSz, reinterpret_cast<const uint8_t*>(job.data()),
                                         static_cast<uint32_t>(job.size())),
            platform::kRegSuccess);
  EXPECT_EQ(jobName(loadGlobal()), job);
  // The cleanup saves it to the file the next start reads.
  UTCleanupGlobalOptions();
  EXPECT_EQ(UTGetGlobalOptionSet(), nullptr);
  EXPECT_EQ(jobName(loadGlobal()), job);
}

// The alias tables of a file image through a memory stream.
IOHandle* memoryStream(std::string& bytes, void* owned, uint32_t capacity) {
  // Without an owned block the stream works directly on the bytes of the string, which must
  // outlive it. With one, the string supplies the length alone.
  IOMemSpec spec{sizeof(IOMemSpec), owned ? owned : bytes.data(), static_cast<uint32_t>(bytes.size()), owned,
                 capacity};
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_WRITE), IOERR_OK);
  return h;
}

TEST_F(Save, AliasTablesBehindTheBlock) {
  fillGlobal();
  // The block goes to the stream as its owned memory and is not freed here. Its capacity ends
  // where the tables begin, so the stream has to grow to take them.
  void* block = std::calloc(1, UT_OPTIONDATA_SIZE);
  std::string blockSize(UT_OPTIONDATA_SIZE, '\0');
  IOHandle* out = memoryStream(blockSize, block, UT_OPTIONDATA_SIZE);
  UTWriteFontAliases(out);
  std::string image(UT_OPTIONDATA_SIZE + aliasBytes(2, 1), '\0');
  uint32_t got = 0;
  ASSERT_EQ(out->Seek(out, 0, 0), IOERR_OK);
  ASSERT_EQ(out->Read(out, image.data(), static_cast<uint32_t>(image.size()), &got), IOERR_OK);
  ASSERT_EQ(got, image.size());
  out->Close(out);

  // The block came from calloc and has no size yet, so the word is filled in by hand, low byte
  // first: 0x3E18.
  std::memcpy(image.data(), "\x18\x3e\0\0", 4);  // the size word 15,896
  // The print table keeps its entry on purpose: a read that appended instead of replacing would
  // leave 2 there, not 1.
  UTClearFontAliases(&UTGetGlobalOptionSet()->data.displayAliases);
  IOHandle* in = memoryStream(image, nullptr, 0);
  UTReadFontAliases(in);
  in->Close(in);
  const UTOptionSet& g = *UTGetGlobalOptionSet();
  EXPECT_EQ(g.data.displayAliases.count, 2u);
  EXPECT_EQ(g.data.printAliases.count, 1u);

  // "NONE" twice: both empty.
  std::string none = image.substr(0, UT_OPTIONDATA_SIZE) + "NONENONE";
  in = memoryStream(none, nullptr, 0);
  UTReadFontAliases(in);
  in->Close(in);
  EXPECT_EQ(g.data.displayAliases.count + g.data.printAliases.count, 0u);
}

}  // namespace
}  // namespace zqk::test
