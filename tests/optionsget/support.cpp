// Helpers of the option-store tests (see support.h).
#include "support.h"

#include <mutex>

#include "foundation/globals.h"
#include "support/test_env.h"

extern "C" void ZQKBaseSetLockTable(const SYSLockTable* table);

namespace optest {
namespace {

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
    ZQKBaseSetLockTable(&kCountingLocks);
    ASSERT_EQ(zqk::foundation::initGlobals(), 0u);
  }
  void TearDown() override {
    zqk::foundation::finalDeInit();
    ZQKBaseSetLockTable(nullptr);
  }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new LockEnvironment);

}  // namespace

LockCounters& optionsLock() {
  static LockCounters counters;
  return counters;
}

Delta makeDelta(UTOptionSet* parent, uint32_t flags, UTOptionChangeCallback cb, uintptr_t context) {
  UTOptionSet* s = nullptr;
  EXPECT_EQ(UTCreateOptionDelta(parent, flags, cb, context, &s), UTERR_OK);
  return Delta(s);
}

GlobalSet::GlobalSet(bool defaults) : set_(zqk::options::newOptionSet()) {
  set_->flags = UTOPTSET_GLOBAL;
  if (defaults) zqk::options::fillTableDefaults(set_->data);
  zqk::options::publishGlobalSet(set_);
}

GlobalSet::~GlobalSet() {
  zqk::options::publishGlobalSet(nullptr);
  zqk::options::freeOptionSet(set_);
}

uint32_t getU32(UTOptionSet* s, uint32_t id) {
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
  std::memcpy(r.path, path.data(), std::min<size_t>(path.size(), sizeof r.path));
  return r;
}

TempDirRecord tempDirRecordW(const std::u16string& path) {
  TempDirRecord r{};
  r.nameType = 4;
  std::memcpy(r.path, path.data(), std::min<size_t>(path.size() * 2, sizeof r.path));
  return r;
}

uint32_t recordCall(uint32_t kind, uint32_t id, uintptr_t context) {
  reinterpret_cast<Calls*>(context)->push_back({kind, id});
  return 0;
}

}  // namespace optest
