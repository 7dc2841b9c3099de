// Process-wide and thread-wide state of the library (internal view).
//
// The globals live here and are handed out by address through
// UTGetGlobalData. Modules that own a global of their own type (the
// character-map state, records and cache) publish its address with
// publishGlobal from their initialisation. The named locks are taken with
// NamedLockGuard, which does nothing when the host's lock table lacks the
// entry or the lock was never created.
#ifndef ZQK_FOUNDATION_GLOBALS_H
#define ZQK_FOUNDATION_GLOBALS_H

#include <cstdint>

#include "zqkut/globals.h"

namespace zqk::foundation {

// The load entry: reason 1 process attach, 2 thread attach, 3 thread detach,
// 0 process detach. Returns non-zero on success.
int32_t UTDllMain(void* module, uint32_t reason);

// The global step of UTInit: 0, or 18 when Win32VInit fails.
uint32_t UTInitGlobals();
// The final step of UTDeInit: always 0.
uint32_t UTFinalDeInit();

// Character-set id of a Windows code page (the rule used at load). Code pages
// that do not fit the id's 12-bit field give fallback.
uint32_t charSetIdOfCodePage(uint32_t cp, uint32_t fallback);

// Sets the address UTGetGlobalData hands out for one of the ids owned by
// another module (3, 4, 5).
void publishGlobal(uint32_t id, void* address);

// The calling thread's block, created on first use; null when it cannot be
// allocated.
UTThreadData* threadData();

// The host's lock table, or null.
const SYSLockTable* lockTable();

// Lock handle of a named-lock global id (17, 18, 26, 27, 28).
void* namedLock(uint32_t id);

// Holds one of the library's named locks for its scope.
class NamedLockGuard {
 public:
  explicit NamedLockGuard(uint32_t id);
  ~NamedLockGuard();
  NamedLockGuard(const NamedLockGuard&) = delete;
  NamedLockGuard& operator=(const NamedLockGuard&) = delete;

 private:
  void* lock_;
  void (*unlock_)(void*);
};

// Global words (owned here).
uint32_t& initCount();
void*& optionSetPointer();
void*& annoLibrary();
void*& statCallbacks();
void*& dllLoadCallback();
void*& dllLoadContext();
uint32_t& dllLoadFlags();
void* moduleHostHandle();
void* moduleHandle();
uint32_t& charSet(uint32_t id);  // 8..11

// Frees every node of the status-callback list; set by the module that owns
// the list (its nodes are its own type).
using StatListFree = void (*)();
void setStatListFree(StatListFree fn);

}  // namespace zqk::foundation

#endif
