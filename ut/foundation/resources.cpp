// String ids: this library's own table first, then the calling thread's
// localisation library, whose string 0 stands in for a missing text. The
// three data-file ids give the library's MD5 file name with an extension.
// Error texts are the strings of the codes' string ids.
#include "foundation/storage.h"

#include <climits>
#include <cstring>

#include "foundation/strtable.h"
#include "host/zqkbase.h"
#include "zqkut/foundation.h"
#include "zqkut/resources.h"
#include "zqkut/uterr.h"

namespace zqk::foundation {
namespace {

int32_t hostSize(uint32_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size); }

uint32_t loadModuleString(void* module, uint32_t id, char* buffer, uint32_t size) {
  int32_t n = SNLoadString(module, id, buffer, hostSize(size));
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

uint32_t loadModuleString(void* module, uint32_t id, char16_t* buffer, uint32_t size) {
  int32_t n = SNLoadStringW(module, id, buffer, hostSize(size));
  return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// The localisation library's string 0 into the buffer (left empty without
// a localisation library or such a string).
template <typename Char>
void loadPlaceholder(Char* buffer, uint32_t size) {
  if (void* lo = UTGetLOHandle(nullptr)) loadModuleString(lo, 0, buffer, size);
}

// A resource id: this library's table, else the localisation library, else
// the localisation library's string 0 and 3841.
template <typename Char>
uint32_t loadResource(uint32_t resourceId, Char* buffer, uint32_t size) {
  if (loadOwnString(resourceId, buffer, size)) return UTERR_OK;
  void* lo = UTGetLOHandle(nullptr);
  if (lo && loadModuleString(lo, resourceId, buffer, size)) return UTERR_OK;
  if (buffer && size) buffer[0] = 0;
  loadPlaceholder(buffer, size);
  return UTERR_STRINGMISSING;
}

template <typename Char>
uint32_t getString(UTStringId id, Char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!(id & UTSTRING_TOOLKIT_FLAG)) {
    loadPlaceholder(buffer, size);
    return UTERR_NOTOOLKITFLAG;
  }
  return loadResource(id & 0xFFFF, buffer, size);
}

}  // namespace

}  // namespace zqk::foundation

using namespace zqk::foundation;

extern "C" {

ZQKAPI uint32_t UTGetString(UTStringId id, char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  switch (id) {
    case UTSTRING_OPTIONS_FILE:
    case LSID_FILTERLIST:
    case LSID_ENGINELIST:
      // The data files' names come from the module's MD5 name.
      dataFileName(id, buffer, size);
      return UTERR_OK;
    default: return getString(id, buffer, size);
  }
}

ZQKAPI uint32_t UTGetWordString(UTStringId id, char16_t* buffer, uint32_t size) {
  return getString(id, buffer, size);
}

ZQKAPI uint32_t UTGetErrorString(uint32_t code, char* buffer, uint32_t size) {
  return UTGetString(UTErrorStringId(code), buffer, size);
}

ZQKAPI uint32_t UTGetWordErrorString(uint32_t code, char16_t* buffer, uint32_t size) {
  if (UTGetWordString(UTErrorStringId(code), buffer, size) != UTERR_OK || !buffer) return 0;
  uint32_t n = 0;
  while (n < size && buffer[n]) ++n;
  return n;
}

ZQKAPI int32_t UTIsHardOptionSet(char c) {
  char text[20];  // 19 characters at most
  loadResource(13000, text, sizeof text);
  if (std::strncmp(text, "HO:", 3) != 0 || c == 0) return 0;
  return std::strchr(text + 3, c) ? 1 : 0;
}

}  // extern "C"
