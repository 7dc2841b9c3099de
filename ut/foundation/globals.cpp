// Load and unload, the per-thread block, the five host named locks, the
// system character-set ids and UTGetGlobalData.
//
// Process attach and detach run from the shared library's constructor and
// destructor. The thread-local slot is a pthread key whose destructor frees a
// thread's block when the thread exits; the loading thread's block is freed
// at process detach, since key destructors do not run for it.
#include "foundation/globals.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "zqkut/uterr.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"

extern "C" {
int32_t SYSGetGlobalData(uint32_t id, void** out);
int32_t Win32VInit(void);
void Win32VDeinit(void);
void* Win32VCreateHandle(uint32_t a, uint32_t type);
void Win32VSetHandleUserData(void* handle, uint32_t slot, void* data);
void Win32VDestroyHandle(void* handle);
int32_t SNFreeLibrary(void* module);
}

namespace zqk::foundation {
namespace {

constexpr uint32_t kOemDefault = 0x11B50100;     // code page 437
constexpr uint32_t kMacDefault = 0x80000100;     // Macintosh Roman
constexpr uint32_t kAnsiDefault = 0x14E40100;    // code page 1252

struct Globals {
  uint32_t initCount = 0;  // ids 0 and 7
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  void* optionSet = nullptr;
  uint32_t charSets[4] = {kAnsiDefault, kOemDefault, kMacDefault, kAnsiDefault};  // ids 8..11
  void* dllLoadCallback = nullptr;
  void* dllLoadContext = nullptr;
  uint32_t dllLoadFlags = 0;
  void* locks[5] = {};  // Options, IOCreate, GDSF, Anno, Compress
  void* module = nullptr;
  void* hostHandle = nullptr;
  void* annoLibrary = nullptr;
  void* reserved24 = nullptr;
  void* statCallbacks = nullptr;
  void* published[3] = {};  // ids 3, 4, 5
  pthread_key_t slot{};
  bool slotValid = false;
  StatListFree statListFree = nullptr;
};

Globals g;

constexpr const char* kLockNames[5] = {"Data.Options", "Data.IOCreate", "Data.GDSF", "Data.Anno", "Data.Compress"};

int lockIndex(uint32_t id) {
  switch (id) {
    case UTGD_OPTIONSLOCK: return 0;
    case UTGD_IOCREATELOCK: return 1;
    case UTGD_GDSFLOCK: return 2;
    case UTGD_ANNOLOCK: return 3;
    case UTGD_COMPRESSLOCK: return 4;
    default: return -1;
  }
}

void freeBlock(void* p) { std::free(p); }

UTThreadData* newBlock() { return static_cast<UTThreadData*>(std::calloc(1, sizeof(UTThreadData))); }

void attachThread() {
  if (!g.slotValid || pthread_getspecific(g.slot)) return;
  UTThreadData* b = newBlock();
  if (b) pthread_setspecific(g.slot, b);  // a failed allocation is retried on first use
}

void freeCallingThreadBlock() {
  if (!g.slotValid) return;
  void* b = pthread_getspecific(g.slot);
  pthread_setspecific(g.slot, nullptr);
  std::free(b);
}

void setSystemCharSets() {
  uint32_t ansi = charSetIdOfCodePage(platform::ansiCodePage(), kAnsiDefault);
  g.charSets[0] = ansi;
  g.charSets[1] = charSetIdOfCodePage(platform::oemCodePage(), kOemDefault);
  g.charSets[3] = ansi;
}

}  // namespace

uint32_t charSetIdOfCodePage(uint32_t cp, uint32_t fallback) {
  if (cp >= 900 && cp < 1000) return (cp | 0x1000) << 16;
  if (cp == 1361) return 0x15510000;  // Johab is double-byte: no single-byte bit
  // The id keeps the code page in 12 bits; a larger one would run into the
  // family bits.
  if (cp == 0 || cp > 0xFFF) return fallback;
  return (cp << 16) | 0x10000100;
}

int32_t UTDllMain(void* module, uint32_t reason) {
  switch (reason) {
    case 1: {
      g.module = module;
      if (pthread_key_create(&g.slot, freeBlock) != 0) return 0;
      g.slotValid = true;
      Win32VInit();
      g.hostHandle = Win32VCreateHandle(0, 102);
      if (g.hostHandle) Win32VSetHandleUserData(g.hostHandle, 0, module);
      setSystemCharSets();
      attachThread();
      return 1;
    }
    case 2:
      attachThread();
      return 1;
    case 3:
      // A localisation library the block names is not released here.
      freeCallingThreadBlock();
      return 1;
    case 0:
      if (g.hostHandle) Win32VDestroyHandle(g.hostHandle);
      g.hostHandle = nullptr;
      Win32VDeinit();
      freeCallingThreadBlock();
      if (g.slotValid) pthread_key_delete(g.slot);
      g.slotValid = false;
      return 1;
    default:
      return 1;
  }
}

uint32_t UTInitGlobals() {
  if (!Win32VInit()) return UTERR_GENERAL;
  const SYSLockTable* t = lockTable();
  for (int i = 0; i < 5; ++i) g.locks[i] = (t && t->Create) ? t->Create(kLockNames[i]) : nullptr;

  g.charSets[1] = kOemDefault;
  g.charSets[2] = kMacDefault;
  g.charSets[3] = kAnsiDefault;
  uint32_t cp = platform::ansiCodePage();
  if (cp >= 900 && cp < 1000) {
    g.charSets[0] = g.charSets[3] = (cp | 0x1000) << 16;
  } else {
    uint32_t ansi = charSetIdOfCodePage(cp, kAnsiDefault);
    g.charSets[0] = ansi;
    uint32_t asian = 0;
    if (platform::dbcsEnabled()) {
      char country[16];
      platform::getProfileString("Intl", "iCountry", "1", country, sizeof country);
      if (!std::strcmp(country, "82")) asian = 0x13B50000;        // 949
      else if (!std::strcmp(country, "86")) asian = 0x13A80000;   // 936
      else if (!std::strcmp(country, "886")) asian = 0x13B60000;  // 950
      else if (!std::strcmp(country, "81")) asian = 0x13A40000;   // 932
    }
    if (asian) {
      g.charSets[0] = g.charSets[3] = asian;
    } else {
      g.charSets[1] = g.charSets[3] = ansi;
    }
  }
  return UTERR_OK;
}

uint32_t UTFinalDeInit() {
  UTThreadData* b = threadData();
  if (b) {
    if (b->hLocLibrary) SNFreeLibrary(b->hLocLibrary);
    b->hLocLibrary = nullptr;
  }
  const SYSLockTable* t = lockTable();
  for (int i = 0; i < 5; ++i) {
    if (g.locks[i] && t && t->Destroy) {
      t->Destroy(g.locks[i]);
      g.locks[i] = nullptr;
    }
  }
  if (g.statListFree) g.statListFree();
  Win32VDeinit();
  return UTERR_OK;
}

void publishGlobal(uint32_t id, void* address) {
  if (id >= 3 && id <= 5) g.published[id - 3] = address;
}

UTThreadData* threadData() {
  if (!g.slotValid) return nullptr;
  auto* b = static_cast<UTThreadData*>(pthread_getspecific(g.slot));
  if (!b) {
    b = newBlock();
    if (b && pthread_setspecific(g.slot, b) != 0) {
      std::free(b);
      b = nullptr;
    }
  }
  return b;
}

const SYSLockTable* lockTable() {
  void* t = nullptr;
  if (SYSGetGlobalData(25, &t) != 0) return nullptr;
  return static_cast<const SYSLockTable*>(t);
}

void* namedLock(uint32_t id) {
  int i = lockIndex(id);
  return i < 0 ? nullptr : g.locks[i];
}

NamedLockGuard::NamedLockGuard(uint32_t id) : lock_(namedLock(id)), unlock_(nullptr) {
  const SYSLockTable* t = lockTable();
  if (!lock_ || !t || !t->Lock) {
    lock_ = nullptr;
    return;
  }
  unlock_ = t->Unlock;
  t->Lock(lock_);
}

NamedLockGuard::~NamedLockGuard() {
  if (lock_ && unlock_) unlock_(lock_);
}

uint32_t& initCount() { return g.initCount; }
void*& optionSetPointer() { return g.optionSet; }
void*& annoLibrary() { return g.annoLibrary; }
void*& statCallbacks() { return g.statCallbacks; }
void*& dllLoadCallback() { return g.dllLoadCallback; }
void*& dllLoadContext() { return g.dllLoadContext; }
uint32_t& dllLoadFlags() { return g.dllLoadFlags; }
void* moduleHostHandle() { return g.hostHandle; }
void* moduleHandle() { return g.module; }
uint32_t& charSet(uint32_t id) { return g.charSets[(id - 8) & 3]; }
void setStatListFree(StatListFree fn) { g.statListFree = fn; }

namespace {

__attribute__((constructor)) void processAttach() { UTDllMain(platform::moduleBase(), 1); }
__attribute__((destructor)) void processDetach() { UTDllMain(g.module, 0); }

}  // namespace
}  // namespace zqk::foundation

extern "C" ZQKAPI void UTGetGlobalData(uint32_t id, void** out) {
  using namespace zqk::foundation;
  if (!out) return;
  void* p = nullptr;
  switch (id) {
    case UTGD_INITCOUNT:
    case UTGD_INITCOUNT2: p = &g.initCount; break;
    case UTGD_RESERVED1: p = &g.reserved1; break;
    case UTGD_RESERVED2: p = &g.reserved2; break;
    case UTGD_CHARMAPSTATE:
    case UTGD_CHARMAPRECORDS:
    case UTGD_CHARMAPCACHE: p = g.published[id - 3]; break;
    case UTGD_OPTIONSET: p = &g.optionSet; break;
    case UTGD_ANSICHARSET:
    case UTGD_OEMCHARSET:
    case UTGD_MACCHARSET:
    case UTGD_OSCHARSET: p = &g.charSets[id - 8]; break;
    case UTGD_THREADDATA: p = threadData(); break;
    case UTGD_DLLLOADCALLBACK: p = &g.dllLoadCallback; break;
    case UTGD_DLLLOADCONTEXT: p = &g.dllLoadContext; break;
    case UTGD_DLLLOADFLAGS: p = &g.dllLoadFlags; break;
    case UTGD_OPTIONSLOCK:
    case UTGD_IOCREATELOCK:
    case UTGD_GDSFLOCK:
    case UTGD_ANNOLOCK:
    case UTGD_COMPRESSLOCK: p = &g.locks[lockIndex(id)]; break;
    case UTGD_MODULEHANDLE: p = &g.hostHandle; break;
    case UTGD_ANNOLIBRARY: p = &g.annoLibrary; break;
    case UTGD_RESERVED24: p = &g.reserved24; break;
    case UTGD_STATCALLBACKS: p = &g.statCallbacks; break;
    default: p = nullptr; break;
  }
  *out = p;
}
