// Helpers of the option-store tests (see support.h).
#include "support.h"

#include <mutex>

#include "foundation/globals.h"
#include "support/test_env.h"

// Provides the helpers the tests call, and puts a counting lock table under the library for the
// whole program. The table goes in before the library's globals are made and comes out after they
// are gone, so each lock is created and destroyed by the same functions. Per test, GlobalSet
// publishes and withdraws a global set, while the remaining helpers wrap reads, stores and the
// recording of callbacks.
extern "C" void ZQKBaseSetLockTable(const SYSLockTable* table);

namespace optest {

using namespace zqk::options;
namespace {

// Recursive, so a thread may take a lock it already holds. Whether it counts is settled at
// creation, because the lock and unlock functions get no name.
struct CountingLock {
  std::recursive_mutex m;
  bool counted;  // "Data.Options"
};

void* countingCreate(const char* name) { return new CountingLock{{}, std::strcmp(name, "Data.Options") == 0}; }
void countingDestroy(void* l) { delete static_cast<CountingLock*>(l); }

void countingLock(void* l) {
  auto* c = static_cast<CountingLock*>(l);
  c->m.lock();
  if (!c->counted) return;
  // Counted only once the mutex is held; the unlock side lowers depth before releasing. The depth
  // therefore never includes a holder that has already let go.
  ++optionsLock().locks;
  ++optionsLock().depth;
}

void countingUnlock(void* l) {
  auto* c = static_cast<CountingLock*>(l);
  if (c->counted) --optionsLock().depth;
  c->m.unlock();
}

const SYSLockTable kCountingLocks = {countingCreate, countingDestroy, countingLock, countingUnlock};

// The named locks exist for the whole program, made through the counting
// table.
class LockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must come before UTInitGlobals, or the named locks would be made by another table and never
    // counted.
    ZQKBaseSetLockTable(&kCountingLocks);
    ASSERT_EQ(zqk::foundation::UTInitGlobals(), 0u);
  }
  void TearDown() override {
    zqk::foundation::UTFinalDeInit();
    ZQKBaseSetLockTable(nullptr);
  }
};

// The initializer registers the environment before main runs. GoogleTest takes ownership, so
// nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new LockEnvironment);

}  // namespace

LockCounters& optionsLock() {
  // Built on first use, so lock callbacks can reach it whatever the order of static
  // initialization.
  static LockCounters counters;
  return counters;
}

Delta makeDelta(UTOptionSet* parent, uint32_t flags, UTOptionChangeCallback cb, uintptr_t context) {
  UTOptionSet* s = nullptr;
  EXPECT_EQ(UTCreateOptionDelta(parent, flags, cb, context, &s), UTERR_OK);
  // If creation failed, s may be null; the handle then holds nothing and its deleter does not run.
  return Delta(s);
}

GlobalSet::GlobalSet(bool defaults) : set_(zqk::options::newOptionSet()) {
  // Flags and defaults are filled in before publishing, so no reader finds a half-built global
  // set.
  set_->flags = UTOPTSET_GLOBAL;
  if (defaults) zqk::options::fillTableDefaults(set_->data);
  zqk::options::publishGlobalSet(set_);
}

GlobalSet::~GlobalSet() {
  // Withdrawn before it is freed, so the global pointer never refers to released memory.
  zqk::options::publishGlobalSet(nullptr);
  zqk::options::freeOptionSet(set_);
}

uint32_t getU32(UTOptionSet* s, uint32_t id) {
  // The marker value is returned if the call writes nothing. UTERR_NOTFOUND passes as well as
  // success.
  uint32_t v = 0xDEADBEEF, n = 4;
  uint32_t rc = UTGetOption(s, id, &v, &n);
  EXPECT_TRUE(rc == UTERR_OK || rc == UTERR_NOTFOUND) << std::hex << "id 0x" << id << " rc " << std::dec << rc;
  return v;
}

uint32_t globalU32(uint32_t id) { return getU32(UTGetGlobalOptionSet(), id); }

std::vector<uint8_t> getBytes(UTOptionSet* s, uint32_t id, uint32_t* rc, uint32_t room) {
  std::vector<uint8_t> out(room);
  uint32_t n = room;
  uint32_t r = UTGetOption(s, id, out.data(), &n);
  if (rc) *rc = r;
  if (r != UTERR_OK && r != UTERR_NOTFOUND) return {};
  // n goes in as the room and comes back as the answer's length.
  out.resize(n);
  return out;
}

std::vector<uint32_t> pendingOf(const UTOptionSet* s) {
  return {s->data.pendingIds, s->data.pendingIds + zqk::options::pendingEntries(s->data)};
}

std::vector<uint32_t> setHereOf(const UTOptionSet* s) {
  return {s->data.setHereIds, s->data.setHereIds + zqk::options::setHereEntries(s->data)};
}

std::string usableDir() { return zqk::test::makeTempDir("dir"); }

TempDirRecord tempDirRecord(uint32_t type, const std::string& path) {
  TempDirRecord r{};
  r.unused = 0x77;
  r.nameType = type;
  // A path of 256 bytes or more is cut and has no terminator; shorter ones end in the zeros of the
  // cleared record.
  std::memcpy(r.path, path.data(), std::min<size_t>(path.size(), sizeof r.path));
  return r;
}

TempDirRecord tempDirRecordW(const std::u16string& path) {
  TempDirRecord r{};
  r.nameType = 4;
  std::memcpy(r.path, path.data(), std::min<size_t>(path.size() * 2, sizeof r.path));
  return r;
}

uint32_t storeValid(UTOptionSet* s, const OptionInfo& o, const std::string& dir) {
  // Static, so the address stored in the copy-area value stays valid after the return.
  static uint8_t source[78];
  switch (o.kind) {
    case Kind::NoField: return UTSetOption(s, o.id, nullptr, 0);
    case Kind::AliasTable: {
      UTFontAliasRequest r{};
      r.flags = UTFA_QUERY_COUNT;  // no edit flag: the table stays as it is
      return UTSetOption(s, o.id, &r, sizeof r);
    }
    case Kind::CopyArea: {
      CopyAreaValue v{source, 1};
      return UTSetOption(s, o.id, &v, 0);
    }
    case Kind::TempDir: {
      TempDirRecord r = tempDirRecord(1, dir);
      return UTSetOption(s, o.id, &r, sizeof r);
    }
    default: break;
  }
  if (o.id == UTOPT_ARCHIVEOUTPUT) return UTSetOption(s, o.id, dir.c_str(), 0);
  uint8_t value[1028] = {};
  // 1 serves most options; the ids below get a value of their own.
  uint32_t v = 1;
  if (o.id == UTOPT_FILEID || o.id == UTOPT_FALLBACKFORMAT) v = 4006;
  if (o.id == UTOPT_FONTSCALING) v = 100;
  if (o.id == UTOPT_CHARSET) v = 0x00010100;
  if (o.id == 0x52A32) v = 0x200;
  std::memcpy(value, &v, 4);
  if (o.id == UTOPT_CACHESIZES) {
    uint32_t c[4] = {3, 64, 32, 7};
    std::memcpy(value, c, sizeof c);
  }
  if (o.id == 67) std::memset(value, 0x11, 8);
  if (o.kind == Kind::Text) std::memcpy(value, "txt", 4);
  return UTSetOption(s, o.id, value, o.kind == Kind::Text ? 3 : o.width);
}

uint32_t recordCall(uint32_t kind, uint32_t id, uintptr_t context) {
  reinterpret_cast<Calls*>(context)->push_back({kind, id});
  return 0;
}

}  // namespace optest
