// The files of documents opened or created by path, and their temporary
// files: stream-layer files by kind.
#include "ole2/file.h"

namespace zqk::ole2 {

IOERR O2OpenDocumentFile(uint32_t kind, const void* spec, bool readOnly, IOHandle** out) {
  if (!spec || !out) return IOERR_BADARG;
  const uint32_t flags = readOnly ? IOOPEN_READ | IOOPEN_NOSNIFF : IOOPEN_READ | IOOPEN_WRITE | IOOPEN_NOSNIFF;
  return IOOpen(out, kind, const_cast<void*>(spec), flags);
}

IOERR O2CreateDocumentFile(uint32_t kind, const void* spec, uint32_t flags, IOHandle** out) {
  if (!spec || !out) return IOERR_BADARG;
  return IOCreate(out, kind, const_cast<void*>(spec), flags);
}

IOERR O2CreateTempFile(bool removeOnClose, IOHandle** out) {
  if (!out) return IOERR_BADARG;
  static char prefix[] = "OLE2RW";
  const uint32_t flags = removeOnClose ? IOOPEN_READ | IOOPEN_WRITE | IOOPEN_DELETEONCLOSE : IOOPEN_READ | IOOPEN_WRITE;
  return IOCreate(out, IOSPEC_TEMPFILE, prefix, flags);
}

}  // namespace zqk::ole2
