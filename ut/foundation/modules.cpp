// Sibling libraries: the per-thread localisation library, the shared
// annotation library, the library-load callback and entry-point names.
//
// Every library is loaded from the toolkit directory through the host.
// The language suffix becomes part of the file name of a library that is
// loaded and run, so only a short plain suffix is accepted. A thread that
// found no localisation library remembers the toolkit directory and suffix
// it tried and does not look again for every string it loads.
#include "foundation/modules.h"

#include <cstdio>
#include <cstring>

#include "foundation/globals.h"
#include "foundation/guard.h"
#include "host/zqkbase.h"
#include "zqkut/resources.h"

namespace zqk::foundation {
namespace {

constexpr uint32_t kMaxSuffix = 6;

LanguageSuffixSource gSuffixSource = nullptr;

// The toolkit directory and suffix for which this thread found no
// localisation library.
struct MissingLibrary {
  bool known;
  char suffix[kMaxSuffix + 1];
  char16_t dir[261];
};
thread_local MissingLibrary tMissing;

uint32_t unitLength(const char16_t* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

bool sameUnits(const char16_t* a, const char16_t* b) {
  for (uint32_t i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
}

bool knownMissing(const char16_t* dir, const char* suffix) {
  return tMissing.known && std::strcmp(tMissing.suffix, suffix) == 0 && sameUnits(tMissing.dir, dir);
}

void rememberMissing(const char16_t* dir, const char* suffix) {
  std::strcpy(tMissing.suffix, suffix);  // checked: at most kMaxSuffix
  std::memcpy(tMissing.dir, dir, sizeof tMissing.dir);
  tMissing.known = true;
}

// The toolkit directory into dir, terminated; false when the host has none.
bool toolkitDir(char16_t (&dir)[261]) {
  std::memset(dir, 0, sizeof dir);
  uint32_t len = SNGetTechDir(dir, 260);
  dir[260] = 0;
  return len != 0 && dir[0] != 0;
}

// dir followed by the ASCII name, or false when that passes kLibraryPathCap.
bool joinPath(const char16_t* dir, const char* name, char16_t (&out)[kLibraryPathCap]) {
  uint32_t len = unitLength(dir);
  size_t nameLen = std::strlen(name);
  if (len + nameLen >= kLibraryPathCap) return false;
  std::memcpy(out, dir, len * sizeof(char16_t));
  for (size_t i = 0; i < nameLen; ++i) out[len + i] = static_cast<unsigned char>(name[i]);
  out[len + nameLen] = 0;
  return true;
}

// The localisation library of a checked suffix from dir: "zqklo" + suffix +
// ".dll", else "zqklo.dll". A name whose path would not fit is not loaded.
void* loadLocalisation(const char16_t* dir, const char* suffix) {
  char name[32];
  char16_t path[kLibraryPathCap];
  void* module = nullptr;
  std::snprintf(name, sizeof name, "zqklo%s.dll", suffix);
  if (joinPath(dir, name, path)) module = loadLibrary(path);
  if (!module && *suffix && joinPath(dir, "zqklo.dll", path)) module = loadLibrary(path);
  return module;
}

}  // namespace

void setLanguageSuffixSource(LanguageSuffixSource source) { gSuffixSource = source; }

bool validLanguageSuffix(const char* suffix) {
  if (!suffix) return true;
  uint32_t n = 0;
  for (; suffix[n]; ++n) {
    unsigned char c = static_cast<unsigned char>(suffix[n]);
    if (n >= kMaxSuffix) return false;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool toolkitFilePath(const char* name, char16_t (&out)[kLibraryPathCap]) {
  char16_t dir[261];
  return toolkitDir(dir) && joinPath(dir, name, out);
}

void* loadLibrary(const char16_t* path) {
  if (!path) return nullptr;
  auto callback = reinterpret_cast<UTDllLoadCallback>(dllLoadCallback());
  if (!callback) return SNLoadLibrary(path);
  // The callback sees the path in the host's narrow copy; one that would be
  // cut short there would name another file.
  if (unitLength(path) >= kLibraryPathCap) return nullptr;
  char narrow[kLibraryPathCap];
  SPStringToBytes(narrow, path);
  UTDllLoadRequest request{};
  request.size = sizeof(UTDllLoadRequest);
  request.context = dllLoadContext();
  request.flags = dllLoadFlags();
  request.status = 1;
  request.module = nullptr;
  request.path = narrow;
  request.entryPoint = UTGetEntryPointNP(narrow);
  callback(&request);
  switch (request.status) {
    case 1:
      return SNLoadLibrary(path);
    case 2: {
      void* host = Win32VCreateHandle(0, 102);
      if (host) Win32VSetHandleUserData(host, 0, request.module);
      return host;
    }
    default:
      bailOut(UTERR_GENERAL);
  }
}

}  // namespace zqk::foundation

using namespace zqk::foundation;

extern "C" {

ZQKAPI void* UTGetLOHandle(const char* suffix) {
  UTThreadData* block = threadData();
  if (!block) return nullptr;
  if (block->hLocLibrary) return block->hLocLibrary;

  char fromOptions[16] = {};
  if (!suffix || !*suffix) {
    suffix = "";
    if (gSuffixSource && gSuffixSource(fromOptions, sizeof fromOptions)) {
      fromOptions[sizeof fromOptions - 1] = 0;
      suffix = fromOptions;
    }
  }
  if (!validLanguageSuffix(suffix)) return nullptr;

  char16_t dir[261];
  if (!toolkitDir(dir)) return nullptr;  // never a bare name that the loader would search for
  if (knownMissing(dir, suffix)) return nullptr;
  void* module = loadLocalisation(dir, suffix);
  if (!module) {
    rememberMissing(dir, suffix);
    return nullptr;
  }
  block->hLocLibrary = module;
  return module;
}

ZQKAPI void UTReleaseLO(void) {
  tMissing.known = false;
  UTThreadData* block = threadData();
  if (!block || !block->hLocLibrary) return;
  SNFreeLibrary(block->hLocLibrary);
  block->hLocLibrary = nullptr;
}

ZQKAPI void* UTGetAnnoHandle(void) {
  return zqk::guardExport<void*>(nullptr, [](void*& result) {
    NamedLockGuard lock(UTGD_ANNOLOCK);
    if (!annoLibrary()) {
      char16_t path[kLibraryPathCap];
      if (toolkitFilePath("zqkanno.dll", path)) annoLibrary() = UTLoadLibraryNP(path, 0);
    }
    result = annoLibrary();
    return result;
  });
}

ZQKAPI void UTReleaseAnno(void) {
  zqk::guardExportVoid([] {
    NamedLockGuard lock(UTGD_ANNOLOCK);
    if (annoLibrary()) SNFreeLibrary(annoLibrary());
    annoLibrary() = nullptr;
  });
}

ZQKAPI void* UTLoadLibraryNP(const char16_t* path, uint32_t /*flags: the installed flags go into the request*/) {
  return loadLibrary(path);
}

ZQKAPI uint32_t UTFreeLibraryNP(void* handle) { return SNFreeLibrary(handle) ? UTERR_OK : UTERR_GENERAL; }

ZQKAPI uint32_t UTSetupDllLoadCallback(UTDllLoadCallback callback, void* context, uint32_t flags) {
  if (dllLoadCallback()) return UTERR_GENERAL;
  dllLoadCallback() = reinterpret_cast<void*>(callback);
  dllLoadContext() = context;
  dllLoadFlags() = flags;
  return UTERR_OK;
}

ZQKAPI const char* UTGetEntryPointNP(const char* path) {
  if (!path) return "";
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  auto startsWith = [name](const char* prefix) {  // prefix in capitals; stops at the name's end
    for (size_t i = 0; prefix[i]; ++i) {
      char c = name[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  struct Rule {
    const char* prefix;
    const char* entry;
  };
  static constexpr Rule kRules[] = {
      {"KR", "KRProc"},     {"KF", "KfGetRtns"},  {"KOXW", "C_NoOp"},         {"KA", "ImportFile"},
      {"KJ", "ImportFile"}, {"KU", "ImportFile"}, {"ZQKOLE", "OLEInitOLENP"},
  };
  for (const Rule& r : kRules)
    if (startsWith(r.prefix)) return r.entry;
  return "";
}

}  // extern "C"
