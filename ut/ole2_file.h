// Files that a document opens or creates for itself (internal).
//
// The document reaches its file only through these three functions, so they
// can hand over to IOOpen and IOCreate of the stream layer without touching
// the rest. Until then they make a plain file stream handle of their own.
#ifndef ZQK_UT_OLE2_FILE_H
#define ZQK_UT_OLE2_FILE_H

#include "zqkut/io.h"

namespace zqk::ole2 {

// Opens an existing file named by a UTF-16 path (kind 4): read-only or read
// and write. Other kinds answer -2.
[[nodiscard]] IOERR O2OpenDocumentFile(uint32_t kind, const void* spec, bool readOnly, IOHandle** out);
// Creates (or truncates) the file named by a UTF-16 path (kind 4) for reading
// and writing. Other kinds answer -2.
[[nodiscard]] IOERR O2CreateDocumentFile(uint32_t kind, const void* spec, IOHandle** out);
// Creates a new temporary file for the "OLE2RW" documents: in $TMPDIR (then
// TMP, TEMP, /tmp), created exclusively with mode 0600, removed at close
// when removeOnClose is set.
[[nodiscard]] IOERR O2CreateTempFile(bool removeOnClose, IOHandle** out);

}  // namespace zqk::ole2

#endif
