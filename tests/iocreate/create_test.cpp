// IOCreate by kind: native files, temporary streams and files, existing
// handles, refused kinds, the lock, and failures that must leave nothing.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/globals.h"
#include "iocreate/iocreate_support.h"

namespace {

using namespace zqk::test;

// Creates streams through IOCreate and checks the kind of handle produced, the file on disk and
// what is left after closing. createOk hands back a raw handle, which the test must close through
// the handle's own Close slot. Since the fixture gives every test its own temporary directory, an
// empty filesIn(tmp_) shows that nothing was left behind. The lock test swaps a process-wide lock
// table and has to put it back before it ends.
IOHandle* createOk(uint32_t kind, const void* spec, uint32_t flags) {
  IOHandle* h = nullptr;
  EXPECT_EQ(IOCreate(&h, kind, const_cast<void*>(spec), flags), 0) << kind;
  return h;
}

// Asks the handle itself, because the kind created can differ from the kind requested: a kind 38
// request yields a handle of kind 4.
uint32_t kindOf(IOHandle* h) {
  uint32_t k = 0;
  EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &k), 0);
  return k;
}

void expectPrivateFile(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link planted at the name would fail the
  // regular-file check.
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
  EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
}

TEST_F(CreateTest, TemporaryStreamWithoutDeleteOnCloseIsAnIOCFile) {
  // Flags 3 leave out the 4 that the delete-on-close tests add to make 7.
  IOHandle* h = createOk(IOSPEC_TEMP, "IOC", 3);
  EXPECT_EQ(kindOf(h), 4u);
  const std::string name = fullName(h);
  EXPECT_EQ(name.rfind(tmpSlash() + "IOC", 0), 0u) << name;
  // After the slash come 3 prefix characters, 8 generated ones and the 4 of ".TMP", 15 in all.
  EXPECT_EQ(name.size(), tmpSlash().size() + 3 + 8 + 4) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
  expectPrivateFile(name);
  // This query answers through its return code, so no buffer is passed: 0 means delete-on-close,
  // unsupported means not.
  EXPECT_EQ(h->GetInfo(h, IOINFO_DELETEONCLOSE, nullptr), IOERR_UNSUPPORTED);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, "hello", 5, &put), 0);
  h->Close(h);
  EXPECT_EQ(readFile(name), "hello");  // kept: not delete-on-close
  fs::remove(name);
}

TEST_F(CreateTest, TemporaryFileOnDiskDeletedOnClose) {
  // Kind 38 never uses memory, even with delete-on-close.
  IOHandle* h = createOk(IOSPEC_TEMPFILE, "OLE2", 7);
  EXPECT_EQ(kindOf(h), 4u);
  const std::string name = fullName(h);
  // Only the first three characters of the prefix are used, so "OLE2" becomes "OLE".
  EXPECT_EQ(name.rfind(tmpSlash() + "OLE", 0), 0u) << name;
  expectPrivateFile(name);
  EXPECT_EQ(h->GetInfo(h, IOINFO_DELETEONCLOSE, nullptr), 0);
  h->Close(h);
  EXPECT_TRUE(filesIn(tmp_).empty());
}

TEST_F(CreateTest, DeleteOnCloseKindSevenIsATempMemoryFile) {
  IOHandle* h = createOk(IOSPEC_TEMP, "IOC", 7);
  EXPECT_EQ(kindOf(h), 7u);
  EXPECT_EQ(h->Close, IOTempMemFileClose);
  h->Close(h);
  EXPECT_TRUE(filesIn(tmp_).empty());
}

TEST_F(CreateTest, PrefixSlashCannotLeaveTheDirectory) {
  IOHandle* h = createOk(IOSPEC_TEMPFILE, "../x", 3);
  const std::string name = fullName(h);
  // The prefix is cut to "../" and its slash then becomes '~', so the name stays a single
  // component inside the directory.
  EXPECT_EQ(name.rfind(tmpSlash() + "..~", 0), 0u) << name;
  h->Close(h);
  fs::remove(name);
}

TEST_F(CreateTest, NativeFileKeepsOrTruncates) {
  const std::string path = tmp_ + "/existing.bin";
  writeFile(path, "contents");
  IOHandle* h = createOk(IOSPEC_ANSIPATH, path.c_str(), IOOPEN_OPENALWAYS);
  EXPECT_EQ(kindOf(h), 2u);
  h->Close(h);
  EXPECT_EQ(readFile(path), "contents");
  // Without the open-always flag, an existing file is emptied by the create.
  h = createOk(IOSPEC_ANSIPATH, path.c_str(), 3);
  h->Close(h);
  EXPECT_EQ(readFile(path), "");
  const std::u16string w = toU16(tmp_ + "/wide.bin");
  h = createOk(IOSPEC_UNICODEPATH, w.c_str(), 3);
  EXPECT_EQ(kindOf(h), 4u);
  h->Close(h);
  EXPECT_TRUE(fs::exists(tmp_ + "/wide.bin"));
}

TEST_F(CreateTest, ExistingHandlesBecomeTheResult) {
  IOHandle* mem = nullptr;
  IOMemSpec ms{sizeof(IOMemSpec), nullptr, 0, nullptr, 0};
  ASSERT_EQ(IOOpen(&mem, IOSPEC_MEMORY, &ms, 0), 0);
  for (uint32_t kind : {IOSPEC_HANDLE, IOSPEC_INOUT}) {
    IOHandle* h = nullptr;
    // For both kinds the handle comes from the spec argument, with h starting as null. The result
    // is the same stream, so it is closed once, after the loop.
    EXPECT_EQ(IOCreate(&h, kind, mem, 3), 0);
    EXPECT_EQ(h, mem);
  }
  mem->Close(mem);
}

// A lock table that counts; its locks are real mutexes so IOCreate still
// serialises.
std::atomic<int> gLocks{0}, gUnlocks{0};
void* countingCreate(const char*) { return new std::recursive_mutex; }
void countingDestroy(void* l) { delete static_cast<std::recursive_mutex*>(l); }
void countingLock(void* l) {
  static_cast<std::recursive_mutex*>(l)->lock();
  // Counted after the lock is taken, and countingUnlock counts before letting go, so both counters
  // change while the mutex is held.
  ++gLocks;
}
void countingUnlock(void* l) {
  ++gUnlocks;
  static_cast<std::recursive_mutex*>(l)->unlock();
}
const SYSLockTable kCountingLocks = {countingCreate, countingDestroy, countingLock, countingUnlock};
}  // namespace
// Declared outside the unnamed namespace, which would otherwise give the name internal linkage;
// hence the namespace is closed and reopened around it.
extern "C" void ZQKBaseSetLockTable(const SYSLockTable* table);
namespace {

TEST_F(CreateTest, RefusedKindsNeverTakeTheLock) {
  // The table goes in before UTInitGlobals so that the locks set up there come from the counting
  // functions.
  ZQKBaseSetLockTable(&kCountingLocks);
  ASSERT_EQ(zqk::foundation::UTInitGlobals(), 0u);
  unsigned char blob[600] = {};
  for (uint32_t kind : {0u, 5u, 8u, 9u, 10u, 11u, 12u, 14u, 19u, 20u, 21u, 22u, 24u, 36u, 39u, 40u, 44u, 99u}) {
    IOHandle* h = reinterpret_cast<IOHandle*>(0x77);
    EXPECT_EQ(IOCreate(&h, kind, blob, 3), IOERR_BADSPEC) << kind;
    EXPECT_EQ(h, reinterpret_cast<IOHandle*>(0x77)) << kind;
  }
  EXPECT_EQ(gLocks.load(), 0);
  IOHandle* h = createOk(IOSPEC_TEMPFILE, "IOC", 7);
  EXPECT_EQ(gLocks.load(), 1);
  EXPECT_EQ(gUnlocks.load(), 1);
  h->Close(h);
  // A failure inside the lock releases it too.
  EXPECT_EQ(IOCreate(&h, IOSPEC_TEMPFILE, const_cast<char*>("IOC"), 0), IOERR_BADARG);
  EXPECT_EQ(gLocks.load(), 2);
  EXPECT_EQ(gUnlocks.load(), 2);
  (void)zqk::foundation::UTFinalDeInit();
  // The counting table stays installed until after the de-initialisation above, then is cleared
  // and the globals set up again for the tests that follow.
  ZQKBaseSetLockTable(nullptr);
  ASSERT_EQ(zqk::foundation::UTInitGlobals(), 0u);
}

TEST_F(CreateTest, FailuresLeaveNothingBehind) {
  IOHandle* h = reinterpret_cast<IOHandle*>(0x77);
  // No access asked for: refused after the name was taken, which is given back.
  EXPECT_EQ(IOCreate(&h, IOSPEC_TEMPFILE, const_cast<char*>("IOC"), 0), IOERR_BADARG);
  EXPECT_EQ(IOCreate(&h, IOSPEC_TEMPNAMED, const_cast<char*>("a.doc"), 0), IOERR_BADARG);
  EXPECT_EQ(IOCreate(nullptr, IOSPEC_TEMPFILE, const_cast<char*>("IOC"), 3), IOERR_BADARG);
  EXPECT_EQ(h, reinterpret_cast<IOHandle*>(0x77));
  EXPECT_TRUE(filesIn(tmp_).empty());
  // A path that cannot be created.
  const std::string bad = tmp_ + "/missing/dir/x.bin";
  EXPECT_EQ(IOCreate(&h, IOSPEC_ANSIPATH, const_cast<char*>(bad.c_str()), 3), IOERR_CANTCREATE);
  // The same path gives a different code here because this kind is refused outright, before the
  // path matters.
  EXPECT_EQ(IOCreate(&h, IOSPEC_OEMPATH, const_cast<char*>(bad.c_str()), 3), IOERR_BADSPEC);
  EXPECT_EQ(h, reinterpret_cast<IOHandle*>(0x77));
}

TEST_F(CreateTest, ManyThreadsGetDistinctFiles) {
  std::vector<std::thread> threads;
  // Sized before the threads start; each thread appends only to its own inner vector, so no lock
  // is needed.
  std::vector<std::vector<IOHandle*>> made(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        IOHandle* h = nullptr;
        // Failures are simply not recorded and show up later as a count below 200.
        if (IOCreate(&h, IOSPEC_TEMPFILE, const_cast<char*>("IOC"), 7) == 0) made[t].push_back(h);
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::string> names;
  for (auto& v : made)
    for (IOHandle* h : v) names.insert(fullName(h));
  // The set merges equal names, so 8 * 25 = 200 entries prove they are distinct. The handles must
  // still be open here, as closing deletes the files.
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(filesIn(tmp_).size(), 200u);
  for (auto& v : made)
    for (IOHandle* h : v) h->Close(h);
  EXPECT_TRUE(filesIn(tmp_).empty());
}

}  // namespace
