// The exported compound-file entry points.
#include "ole2/document.h"

using zqk::ole2::kO2ModeReadOnly;
using zqk::ole2::kO2ModeTemporary;

extern "C" {

// Only grfMode, the path and the result pointer count; the unnamed parameters are ignored.
IOERR O2StgOpenStorageEx(const char16_t* path, uint32_t grfMode, uint32_t, uint32_t, void*, void*, const void*,
                         IOHandle** storage) {
  // The low two bits of grfMode are the access mode: 0 is read, so 1 (write) and 2 (read-write)
  // both open without kO2ModeReadOnly.
  return zqk::ole2::O2DocumentOpen(storage, IOSPEC_UNICODEPATH, path, (grfMode & 3) == 0 ? kO2ModeReadOnly : 0);
}

IOERR O2StgCreateStorageEx(const char16_t* path, uint32_t grfMode, uint32_t, uint32_t, void*, void*, const void*,
                           IOHandle** storage) {
  uint32_t mode = (grfMode & O2STGM_DELETEONRELEASE) ? kO2ModeTemporary : 0;
  if (mode & kO2ModeTemporary) {
    // The path is not used; any non-null spec serves.
    static const char16_t kUnused[] = u"";
    // A null path is replaced only for a temporary document; otherwise it is passed on as given.
    return zqk::ole2::O2DocumentCreate(storage, IOSPEC_UNICODEPATH, path ? path : kUnused, mode);
  }
  return zqk::ole2::O2DocumentCreate(storage, IOSPEC_UNICODEPATH, path, mode);
}

}  // extern "C"
