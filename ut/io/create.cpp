// IOCreate, the counterpart of IOOpen for new streams, and the temporary
// name getters.
//
// IOCreate builds the kind's record with absolute paths, then runs under the
// "Data.IOCreate" lock inside the export guard, so that temporary names are
// chosen and created by one thread at a time. *out is written only on
// success; on failure the record is freed and nothing stays on disk. A
// caller's temporary-file creator (option 67) serves kinds 7, 38 and 25 first;
// when it fails, the library makes its own temporary file.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/globals.h"
#include "foundation/guard.h"
#include "io/createconfig.h"
#include "io/native.h"
#include "io/pathconv.h"
#include "io/stream.h"
#include "io/tempname.h"
#include "zqkut/iostreams.h"

namespace zqk::io {

#define IO_CREATE(kind, creator) IOERR creator(IOHandle** out, uint32_t kindId, void* spec, uint32_t flags);
#include "io/createkinds.inc"
#undef IO_CREATE

namespace {

struct FreeRecord {
  void operator()(IOSpec* p) const { std::free(p); }
};
using RecordPtr = std::unique_ptr<IOSpec, FreeRecord>;

bool creatableKind(uint32_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 15:
    case IOSPEC_TEMP: case IOSPEC_TEMPFILE: case IOSPEC_TEMPNAMED:
    case IOSPEC_HANDLE: case IOSPEC_INOUT:
      return true;
#define IO_CREATE(k, creator) case k: return true;
#include "io/createkinds.inc"
#undef IO_CREATE
    default:
      return false;
  }
}

// The caller's creator for kinds 7, 38 and 25; true when it made the stream.
bool createThroughOption(void* spec, uint32_t flags, IOHandle** out) {
  TempFileCreator creator = optionTempFileCreator();
  if (creator == nullptr) return false;
  IOHandle* h = nullptr;
  if (creator(&h, spec, flags) != IOERR_OK || h == nullptr) return false;
  h->Open = IOOpen;
  *out = h;
  return true;
}

IOERR createLocked(uint32_t kind, void* spec, uint32_t flags, RecordPtr& record, IOHandle** out) {
  switch (kind) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 15: {
      IOERR e = IOCreateNP(out, record.get(), flags);
      if (e == IOERR_OK) (void)record.release();
      return e;
    }
    case IOSPEC_TEMP:
      if (flags & IOOPEN_DELETEONCLOSE) {
        if (IOTempMemFileCreate(out, record.get(), flags) == IOERR_OK) {
          (void)record.release();
          return IOERR_OK;
        }
      }
      [[fallthrough]];
    case IOSPEC_TEMPFILE:
      if (createThroughOption(spec, flags, out)) return IOERR_OK;
      return createTempFile(static_cast<const char*>(specData(record.get())), flags, out);
    case IOSPEC_TEMPNAMED: {
      if (createThroughOption(spec, flags, out)) return IOERR_OK;
      TempFile file;
      IOERR e = makeTempFileAfter(static_cast<const char*>(specData(record.get())), flags, &file);
      if (e != IOERR_OK) return e;
      return openTempFile(&file, flags, out);
    }
    case IOSPEC_HANDLE:
    case IOSPEC_INOUT:
      if (spec == nullptr) return IOERR_BADARG;
      *out = static_cast<IOHandle*>(spec);
      return IOERR_OK;
#define IO_CREATE(k, creator) \
  case k:                     \
    return creator(out, kind, spec, flags);
#include "io/createkinds.inc"
#undef IO_CREATE
    default:
      return IOERR_BADSPEC;
  }
}

}  // namespace
}  // namespace zqk::io

extern "C" {

IOERR IOCreate(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  using namespace zqk::io;
  if (out == nullptr) return IOERR_BADARG;
  if (!creatableKind(kind)) return IOERR_BADSPEC;
  RecordPtr record;
  if (kind != IOSPEC_HANDLE && kind != IOSPEC_INOUT) {
    IOSpec* built = nullptr;
    IOERR e = IOBuildSpec(1, kind, spec, &built);
    if (e != IOERR_OK) return e;
    record.reset(built);
  }
  return zqk::guardExport<IOERR>(IOERR_FAIL, [&](IOERR& result) -> IOERR {
    zqk::foundation::NamedLockGuard lock(UTGD_IOCREATELOCK);
    IOHandle* h = nullptr;
    result = createLocked(kind, spec, flags, record, &h);
    if (result == IOERR_OK) *out = h;
    return result;
  });
}

IOERR IOGetTempFullUnicodeFileName(char16_t* path) {
  using namespace zqk::io;
  if (path == nullptr) return IOERR_BADARG;
  TempFile file;
  // With a caller's creator the name is only made: the creator makes the file.
  IOERR e = makeTempFile("IOC", optionTempFileCreator() == nullptr, IOOPEN_READ | IOOPEN_WRITE, &file);
  if (e != IOERR_OK) return e;
  if (file.fd >= 0) zqk::platform::closeFile(file.fd);
  const size_t bytes = std::strlen(file.path);
  const size_t units = utf16Length(file.path, bytes);  // below kTempPathUnits: tempname checks
  toUtf16(file.path, bytes, path);
  path[units] = 0;
  return IOERR_OK;
}

IOERR IOGetTempFullFileName(char* path, uint32_t kind) {
  using namespace zqk::io;
  if (kind < 1 || kind > IOSPEC_TEMPFILE) return IOERR_BADSPEC;
  if (path == nullptr) return IOERR_BADARG;
  TempFile file;
  IOERR e = makeTempFile("IOC", optionTempFileCreator() == nullptr, IOOPEN_READ | IOOPEN_WRITE, &file);
  if (e != IOERR_OK) return e;
  // 8-bit paths are the system's own bytes here, so the name is handed out
  // as it was made, where a unit-by-unit copy would break non-ASCII names.
  const size_t bytes = std::strlen(file.path);
  if (bytes >= kTempPathUnits) {
    discardTempFile(&file);
    return IOERR_NAMETOOLONG;
  }
  if (file.fd >= 0) zqk::platform::closeFile(file.fd);
  std::memcpy(path, file.path, bytes + 1);
  return IOERR_OK;
}

}  // extern "C"
