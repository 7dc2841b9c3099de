// Stand-in for the toolkit's core host library: toolkit directory, module
// loading, string tables of sibling modules, exception translation, the
// host's UTF-16 string helpers, named locks, host handles, debug output and
// the few values the option store hands to the host. Only what zqkut's call
// sites rely on is implemented; everything else is left out on purpose.
#include "zqkbase.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

std::string utf16ToUtf8(const char16_t* s) {
  std::string out;
  if (!s) return out;
  for (size_t i = 0; s[i]; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Decodes UTF-8 into UTF-16; returns false on a malformed sequence.
bool utf8ToUtf16(const std::string& s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    uint32_t c;
    size_t n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else return false;
    if (s.size() - i < n) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return true;
}

// ---- exceptions ----
thread_local uint32_t tLastException = 0;
thread_local uint32_t tExceptionCount = 0;

// ---- named locks: process-local re-entrant mutexes by name ----
struct NamedLock {
  std::string name;
  std::recursive_mutex mutex;
  int refs = 0;
};
std::mutex gLockTableMutex;
std::map<std::string, NamedLock*>& lockMap() {
  static auto* m = new std::map<std::string, NamedLock*>();
  return *m;
}

void* lockCreate(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> g(gLockTableMutex);
  auto& m = lockMap();
  auto it = m.find(name);
  if (it == m.end()) it = m.emplace(name, new NamedLock{name, {}, 0}).first;
  ++it->second->refs;
  return it->second;
}
void lockDestroy(void* h) {
  if (!h) return;
  std::lock_guard<std::mutex> g(gLockTableMutex);
  auto* l = static_cast<NamedLock*>(h);
  if (--l->refs == 0) {
    lockMap().erase(l->name);
    delete l;
  }
}
void lockLock(void* h) {
  if (h) static_cast<NamedLock*>(h)->mutex.lock();
}
void lockUnlock(void* h) {
  if (h) static_cast<NamedLock*>(h)->mutex.unlock();
}

const SYSLockTable kBuiltinLocks = {lockCreate, lockDestroy, lockLock, lockUnlock};
SYSLockTable gLockTable = kBuiltinLocks;

// ---- host handles ----
struct HostHandle {
  uint32_t type;
  void* user[4];
};
std::atomic<int> gLiveHandles{0};
std::mutex gHandleMutex;
std::set<void*>& handleSet() {
  static auto* s = new std::set<void*>();
  return *s;
}

// A module argument may be a host handle made for a module that a load
// callback supplied (type 102): its user data slot 0 is the module itself.
void* resolveModule(void* module) {
  std::lock_guard<std::mutex> g(gHandleMutex);
  if (handleSet().count(module)) return static_cast<HostHandle*>(module)->user[0];
  return module;
}
bool isHostHandle(void* h) {
  std::lock_guard<std::mutex> g(gHandleMutex);
  return handleSet().count(h) != 0;
}
std::atomic<int> gInitDepth{0};
std::atomic<int> gFailInit{0};

// ---- debug output ----
std::mutex gDebugMutex;
bool gCapture = false;
std::string gCaptured;
std::string gTaken;

// ---- assertions ----
std::mutex gAssertMutex;
ZQKBaseAssertion gAssertion{};

// ---- host option stores ----
std::atomic<uint32_t> gUseNewSBO{0};
char gSolutionGD = 0, gSolutionWin32 = 0;  // addresses serve as solution handles
std::atomic<void*> gDefaultSolution2{nullptr};

// ---- modules ----
struct Module {
  void* dl;
  int refs;
};
std::mutex gModuleMutex;
std::map<void*, Module>& moduleMap() {
  static auto* m = new std::map<void*, Module>();
  return *m;
}

// Folder of a loaded object whose file name is libzqkut.so, else of this library.
std::string defaultTechDir() {
  std::string found;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        const char* n = info->dlpi_name;
        if (!n || !*n) return 0;
        const char* base = std::strrchr(n, '/');
        base = base ? base + 1 : n;
        if (std::strncmp(base, "libzqkut.so", 11) == 0) {
          *static_cast<std::string*>(data) = n;
          return 1;
        }
        return 0;
      },
      &found);
  if (found.empty()) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SNGetTechDir), &info) && info.dli_fname) found = info.dli_fname;
  }
  auto slash = found.rfind('/');
  if (slash == std::string::npos) return std::string();
  return found.substr(0, slash + 1);
}

}  // namespace

extern "C" {

uint32_t SNGetTechDir(char16_t* buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  std::string dir;
  const char* env = std::getenv("ZQK_TECH_DIR");
  if (env && *env) dir = env;
  else dir = defaultTechDir();
  if (dir.empty()) return 0;
  if (dir.back() != '/') dir += '/';
  std::u16string w;
  if (!utf8ToUtf16(dir, w) || w.size() + 1 > size) {
    buf[0] = 0;
    return 0;
  }
  std::memcpy(buf, w.data(), w.size() * sizeof(char16_t));
  buf[w.size()] = 0;
  return static_cast<uint32_t>(w.size());
}

void* SNLoadLibrary(const char16_t* path) {
  if (!path || !*path) return nullptr;
  std::string p = utf16ToUtf8(path);
  void* dl = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) return nullptr;
  std::lock_guard<std::mutex> g(gModuleMutex);
  auto& m = moduleMap();
  auto it = m.find(dl);
  if (it == m.end()) {
    m.emplace(dl, Module{dl, 1});
  } else {
    ++it->second.refs;
  }
  return dl;
}

int32_t SNFreeLibrary(void* module) {
  if (!module) return 0;
  if (isHostHandle(module)) {
    // The module came from a load callback and is not ours to unload.
    Win32VDestroyHandle(module);
    return 1;
  }
  std::lock_guard<std::mutex> g(gModuleMutex);
  auto& m = moduleMap();
  auto it = m.find(module);
  if (it == m.end()) return 0;
  dlclose(module);  // each SNLoadLibrary took one dlopen reference
  if (--it->second.refs == 0) m.erase(it);
  return 1;
}

static const char16_t* moduleString(void* module, uint32_t id, uint32_t* len) {
  module = resolveModule(module);
  if (!module) return nullptr;
  auto fn = reinterpret_cast<ZQKModuleGetStringFn>(dlsym(module, ZQK_MODULE_STRING_ENTRY));
  if (!fn) return nullptr;
  return fn(id, len);
}

int32_t SNLoadStringW(void* module, uint32_t id, char16_t* buf, int32_t size) {
  if (!buf || size <= 0) return 0;
  uint32_t len = 0;
  const char16_t* s = moduleString(module, id, &len);
  if (!s) {
    buf[0] = 0;
    return 0;
  }
  uint32_t n = len < static_cast<uint32_t>(size - 1) ? len : static_cast<uint32_t>(size - 1);
  std::memcpy(buf, s, n * sizeof(char16_t));
  buf[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t SNLoadString(void* module, uint32_t id, char* buf, int32_t size) {
  if (!buf || size <= 0) return 0;
  uint32_t len = 0;
  const char16_t* s = moduleString(module, id, &len);
  if (!s) {
    buf[0] = 0;
    return 0;
  }
  uint32_t n = len < static_cast<uint32_t>(size - 1) ? len : static_cast<uint32_t>(size - 1);
  for (uint32_t i = 0; i < n; ++i) buf[i] = s[i] < 0x100 ? static_cast<char>(s[i]) : '?';
  buf[n] = 0;
  return static_cast<int32_t>(n);
}

void SNTranslateException(uint32_t code) {
  tLastException = code;
  ++tExceptionCount;
}

uint32_t SPStringLength(const char16_t* s) {
  if (!s) return 0;
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

void SPBytesToString(char16_t* dst, const char* src) {
  if (!dst) return;
  size_t i = 0;
  if (src)
    for (; src[i]; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  dst[i] = 0;
}

void SPStringToBytes(char* dst, const char16_t* src) {
  if (!dst) return;
  size_t i = 0;
  if (src)
    for (; src[i] && i < 271; ++i) dst[i] = src[i] < 0x100 ? static_cast<char>(src[i]) : '?';
  dst[i] = 0;
}

void SPStringCopy(char16_t* dst, const char16_t* src) {
  if (!dst) return;
  size_t i = 0;
  if (src)
    for (; src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void SPStringConcat(char16_t* dst, const char16_t* src) {
  if (!dst) return;
  SPStringCopy(dst + SPStringLength(dst), src);
}

int32_t SYSGetGlobalData(uint32_t id, void** out) {
  if (!out) return 1;
  if (id != 25) {
    *out = nullptr;
    return 1;
  }
  *out = &gLockTable;
  return 0;
}

int32_t Win32VInit(void) {
  if (gFailInit.load()) return 0;
  ++gInitDepth;
  return 1;
}

void Win32VDeinit(void) {
  if (gInitDepth.load() > 0) --gInitDepth;
}

void* Win32VCreateHandle(uint32_t, uint32_t type) {
  auto* h = new (std::nothrow) HostHandle{type, {nullptr, nullptr, nullptr, nullptr}};
  if (!h) return nullptr;
  {
    std::lock_guard<std::mutex> g(gHandleMutex);
    handleSet().insert(h);
  }
  ++gLiveHandles;
  return h;
}

void Win32VSetHandleUserData(void* handle, uint32_t slot, void* data) {
  if (isHostHandle(handle) && slot < 4) static_cast<HostHandle*>(handle)->user[slot] = data;
}

void* Win32VGetHandleUserData(void* handle, uint32_t slot) {
  if (isHostHandle(handle) && slot < 4) return static_cast<HostHandle*>(handle)->user[slot];
  return nullptr;
}

void Win32VDestroyHandle(void* handle) {
  {
    std::lock_guard<std::mutex> g(gHandleMutex);
    if (!handleSet().erase(handle)) return;
  }
  delete static_cast<HostHandle*>(handle);
  --gLiveHandles;
}

void Win32VDebugString(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(gDebugMutex);
  if (gCapture) {
    gCaptured += text;
  } else {
    std::fputs(text, stderr);
  }
}

uint32_t Win32VOnAssertionFailure(void* a1, void* a5, uint32_t a4, void* a2, uint32_t a3) {
  std::lock_guard<std::mutex> g(gAssertMutex);
  gAssertion.a1 = a1;
  gAssertion.a5 = a5;
  gAssertion.a4 = a4;
  gAssertion.a2 = a2;
  gAssertion.a3 = a3;
  ++gAssertion.count;
  return 0;
}

uint32_t Win32VGetUseNewSBOHandler(void) { return gUseNewSBO.load(); }
void Win32VSetUseNewSBOHandler(uint32_t value) { gUseNewSBO.store(value); }

void* Win32VGetOutputSolutionByName(const char16_t* name) {
  std::string n = utf16ToUtf8(name);
  if (n == "GD Memory Image") return &gSolutionGD;
  if (n == "Win32 Memory DC") return &gSolutionWin32;
  return nullptr;
}

void Win32VSetDefaultOutputSolutionForType(uint32_t type, void* solution) {
  if (type == 2) gDefaultSolution2.store(solution);
}

// ---- test hooks ----
uint32_t ZQKBaseLastException(void) { return tLastException; }
uint32_t ZQKBaseExceptionCount(void) { return tExceptionCount; }
void ZQKBaseResetExceptions(void) {
  tLastException = 0;
  tExceptionCount = 0;
}

void ZQKBaseSetLockTable(const SYSLockTable* table) { gLockTable = table ? *table : kBuiltinLocks; }

void ZQKBaseCaptureDebug(int32_t on) {
  std::lock_guard<std::mutex> g(gDebugMutex);
  gCapture = on != 0;
  gCaptured.clear();
}

const char* ZQKBaseTakeDebug(void) {
  std::lock_guard<std::mutex> g(gDebugMutex);
  gTaken.swap(gCaptured);
  gCaptured.clear();
  return gTaken.c_str();
}

void ZQKBaseFailInit(int32_t fail) { gFailInit.store(fail); }
int32_t ZQKBaseInitDepth(void) { return gInitDepth.load(); }
int32_t ZQKBaseLiveHandles(void) { return gLiveHandles.load(); }

void ZQKBaseLastAssertion(ZQKBaseAssertion* out) {
  if (!out) return;
  std::lock_guard<std::mutex> g(gAssertMutex);
  *out = gAssertion;
}

void* ZQKBaseDefaultOutputSolution(uint32_t type) { return type == 2 ? gDefaultSolution2.load() : nullptr; }

}  // extern "C"
