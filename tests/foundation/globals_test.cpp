// Global data ids, per-thread blocks, named locks and system character sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/globals.h"
#include "support/lock_recorder.h"
#include "support/test_env.h"
#include "zqkbase.h"
#include "zqkut.h"

using zqk::test::ScopedEnv;

namespace {

// Checks the library's global state through UTGetGlobalData, which hands back the address of the
// global behind an id for the tests to compare or read through. Tests of start-up results first
// put in place what steers it, a lock table, a forced failure or environment variables, and then
// call UTInitGlobals. The two lock table tests share the static log of Recorder, so they clear it
// before each start-up and take their table out at the end.
TEST(GlobalData, IdTable) {
  struct Row {
    uint32_t id;
    bool null;
  };
  const Row rows[] = {{0, false},  {1, false},  {2, false},  {6, false},  {7, false},  {8, false},
                      {9, false},  {10, false}, {11, false}, {12, false}, {13, true},  {14, false},
                      {15, false}, {16, false}, {17, false}, {18, false}, {19, true},  {20, false},
                      {21, false}, {22, true},  {23, true},  {24, false}, {25, false}, {26, false},
                      {27, false}, {28, false}, {29, true},  {1000, true}, {0xFFFFFFFF, true}};
  for (const Row& r : rows) {
    // Starts as a non-null value, so that an id in a null row fails the test if the call leaves p
    // untouched instead of storing null.
    void* p = reinterpret_cast<void*>(1);
    UTGetGlobalData(r.id, &p);
    EXPECT_EQ(p == nullptr, r.null) << "id " << r.id;
  }
  // 0 and 7 are the same start-up count; distinct ids are distinct globals.
  void *a, *b, *c;
  UTGetGlobalData(0, &a);
  UTGetGlobalData(7, &b);
  UTGetGlobalData(1, &c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The module host handle carries the module as its user data.
  void* hp;
  UTGetGlobalData(UTGD_MODULEHANDLE, &hp);
  // hp is the address of the global, so one more dereference is needed to reach the handle itself.
  void* host = *static_cast<void**>(hp);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Win32VGetHandleUserData(host, 0), zqk::foundation::moduleHandle());
}

TEST(GlobalData, ThreadBlocksArePerThreadAndZeroed) {
  void* mine;
  UTGetGlobalData(12, &mine);
  ASSERT_NE(mine, nullptr);
  void* again;
  UTGetGlobalData(12, &again);
  EXPECT_EQ(mine, again);

  std::vector<void*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      void* p;
      UTGetGlobalData(12, &p);
      // One field stands in for the zeroed block. A thread that finds it set, or gets no block,
      // leaves its slot null for the main thread to report after the joins. Each thread writes
      // only its own slot, so seen needs no lock.
      if (p && static_cast<UTThreadData*>(p)->hLocLibrary == nullptr) seen[i] = p;
      // Keep the block alive until every thread has looked, so that the
      // addresses compared below are of live blocks.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    ASSERT_NE(seen[i], nullptr);
    EXPECT_NE(seen[i], mine);
    for (size_t k = i + 1; k < seen.size(); ++k) EXPECT_NE(seen[i], seen[k]);
  }
  // Blocks of exited threads are freed by the slot's destructor; LeakSanitizer
  // fails the run otherwise.
}

using Recorder = zqk::test::LockRecorder;

TEST(NamedLocks, CreatedAndDestroyedInOrder) {
  SYSLockTable rec{Recorder::create, Recorder::destroy, Recorder::lock, Recorder::unlock};
  ZQKBaseSetLockTable(&rec);
  Recorder::log.clear();
  ASSERT_EQ(zqk::foundation::UTInitGlobals(), 0u);
  { zqk::foundation::NamedLockGuard g(UTGD_IOCREATELOCK); }
  EXPECT_EQ(zqk::foundation::UTFinalDeInit(), 0u);
  ZQKBaseSetLockTable(nullptr);
  // The five locks are created by start-up and destroyed by shutdown in the same order, not in
  // reverse; the guard's lock and unlock fall between them.
  const std::vector<std::string> want = {
      "create Data.Options", "create Data.IOCreate", "create Data.GDSF",    "create Data.Anno",
      "create Data.Compress", "lock Data.IOCreate",  "unlock Data.IOCreate", "destroy Data.Options",
      "destroy Data.IOCreate", "destroy Data.GDSF",  "destroy Data.Anno",    "destroy Data.Compress"};
  EXPECT_EQ(Recorder::log, want);
  void* p;
  UTGetGlobalData(UTGD_OPTIONSLOCK, &p);
  EXPECT_EQ(*static_cast<void**>(p), nullptr);
}

TEST(NamedLocks, NullEntriesMakeLockingANoOp) {
  struct Case {
    bool create, destroy, lock;
  };
  for (Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
    // Unlock stays set in all three cases, so the count of 0 with a null Lock entry also shows
    // that the guard then skips Unlock.
    SYSLockTable t{c.create ? Recorder::create : nullptr, c.destroy ? Recorder::destroy : nullptr,
                   c.lock ? Recorder::lock : nullptr, Recorder::unlock};
    ZQKBaseSetLockTable(&t);
    Recorder::log.clear();
    ASSERT_EQ(zqk::foundation::UTInitGlobals(), 0u);
    { zqk::foundation::NamedLockGuard g(UTGD_OPTIONSLOCK); }
    zqk::foundation::UTFinalDeInit();
    size_t creates = 0, destroys = 0, locks = 0;
    for (auto& s : Recorder::log) {
      creates += s.rfind("create", 0) == 0;
      destroys += s.rfind("destroy", 0) == 0;
      // Lock and unlock entries are counted together, so one working guard gives 2.
      locks += s.rfind("lock", 0) == 0 || s.rfind("unlock", 0) == 0;
    }
    // Without Create there are no handles, so Lock and Destroy must stay uncalled although their
    // entries are set.
    EXPECT_EQ(creates, c.create ? 5u : 0u);
    EXPECT_EQ(locks, (c.create && c.lock) ? 2u : 0u);
    EXPECT_EQ(destroys, (c.create && c.destroy) ? 5u : 0u);
    if (c.create && !c.destroy) {
      // Without Destroy the handles stay; free the recorder's objects here.
      for (uint32_t id : {17u, 18u, 26u, 27u, 28u}) {
        void* p;
        UTGetGlobalData(id, &p);
        delete static_cast<std::string*>(*static_cast<void**>(p));
        *static_cast<void**>(p) = nullptr;
      }
    }
  }
  ZQKBaseSetLockTable(nullptr);
}

TEST(NamedLocks, FailedHostInitGives18) {
  ZQKBaseFailInit(1);
  EXPECT_EQ(zqk::foundation::UTInitGlobals(), 18u);
  // Lifts the forced failure, or start-up in later tests would fail too.
  ZQKBaseFailInit(0);
}

// Reads the 32-bit global behind id. There is no null check, so id must be one that has a global,
// as 8 to 11 do.
uint32_t cs(uint32_t id) {
  void* p;
  UTGetGlobalData(id, &p);
  return *static_cast<uint32_t*>(p);
}

TEST(SystemCharSets, FromCodePageAndCountry) {
  struct Row {
    const char* acp;
    const char* dbcs;
    const char* country;  // null: no win.ini
    uint32_t ansi, oem, os;
  };
  // Apart from 65001, the upper half of an expected id is 0x1000 plus a code page: 936 is 0x3A8,
  // which gives 0x13A8. With code page 1252 the country counts only when dbcs is "1": country 81
  // then gives the same ids as code page 932, and with "0" it changes nothing.
  const Row rows[] = {
      {"1252", "0", nullptr, 0x14E40100, 0x14E40100, 0x14E40100},
      {"1252", "1", "81", 0x13A40000, 0x11B50100, 0x13A40000},
      {"1252", "1", "82", 0x13B50000, 0x11B50100, 0x13B50000},
      {"1252", "1", "86", 0x13A80000, 0x11B50100, 0x13A80000},
      {"1252", "1", "886", 0x13B60000, 0x11B50100, 0x13B60000},
      {"1252", "1", "49", 0x14E40100, 0x14E40100, 0x14E40100},
      {"1252", "0", "81", 0x14E40100, 0x14E40100, 0x14E40100},
      {"1252", "1", nullptr, 0x14E40100, 0x14E40100, 0x14E40100},
      {"936", nullptr, nullptr, 0x13A80000, 0x11B50100, 0x13A80000},
      {"949", nullptr, nullptr, 0x13B50000, 0x11B50100, 0x13B50000},
      {"932", nullptr, nullptr, 0x13A40000, 0x11B50100, 0x13A40000},
      {"850", "0", nullptr, 0x13520100, 0x13520100, 0x13520100},
      {"65001", "0", nullptr, 0x14E40100, 0x14E40100, 0x14E40100},
  };
  std::string root = zqk::test::makeTempDir("reg");
  ScopedEnv reg("ZQK_REGISTRY_ROOT", root);
  for (const Row& r : rows) {
    ScopedEnv acp("ZQK_ACP", std::string(r.acp));
    ScopedEnv dbcs("ZQK_DBCSENABLED", r.dbcs ? std::optional<std::string>(r.dbcs) : std::nullopt);
    // The folder is shared by all rows, so a row without a country must remove the file of the row
    // before. Otherwise 1252 with dbcs "1" and no country would still find 81 and give 0x13A40000.
    if (r.country) zqk::test::writeFile(root + "/win.ini", std::string("[Intl]\niCountry=") + r.country + "\n");
    else std::remove((root + "/win.ini").c_str());
    // Start-up works out the ids, so it runs after the row's settings are in place, and the
    // shutdown below lets the next row begin afresh.
    ASSERT_EQ(zqk::foundation::UTInitGlobals(), 0u);
    EXPECT_EQ(cs(8), r.ansi) << r.acp << " " << (r.country ? r.country : "-");
    EXPECT_EQ(cs(9), r.oem) << r.acp << " " << (r.country ? r.country : "-");
    EXPECT_EQ(cs(10), 0x80000100u);
    EXPECT_EQ(cs(11), r.os) << r.acp << " " << (r.country ? r.country : "-");
    zqk::foundation::UTFinalDeInit();
  }
}

TEST(SystemCharSets, CodePageRule) {
  using zqk::foundation::charSetIdOfCodePage;
  EXPECT_EQ(charSetIdOfCodePage(936, 0), 0x13A80000u);
  EXPECT_EQ(charSetIdOfCodePage(1252, 0), 0x14E40100u);
  EXPECT_EQ(charSetIdOfCodePage(437, 0), 0x11B50100u);
  // 65001 gets no id of its own: the second argument comes back as the fallback.
  EXPECT_EQ(charSetIdOfCodePage(65001, 7), 7u);
}

}  // namespace
