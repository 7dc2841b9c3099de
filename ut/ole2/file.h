// Files that a document opens or creates for itself (internal), through the
// stream layer's IOOpen and IOCreate.
#ifndef ZQK_UT_OLE2_FILE_H
#define ZQK_UT_OLE2_FILE_H

#include "zqkut/io.h"

namespace zqk::ole2 {

// Opens an existing file of kind (4: a UTF-16 path; others as IOOpen takes
// them) for reading, or reading and writing, without the compound-file
// signature test.
[[nodiscard]] IOERR O2OpenDocumentFile(uint32_t kind, const void* spec, bool readOnly, IOHandle** out);
// Creates (or truncates) the file of kind with the open flags given.
[[nodiscard]] IOERR O2CreateDocumentFile(uint32_t kind, const void* spec, uint32_t flags, IOHandle** out);
// Creates a new "OLE2RW" temporary file on disk (created exclusively, mode
// 0600), removed at close when removeOnClose is set.
[[nodiscard]] IOERR O2CreateTempFile(bool removeOnClose, IOHandle** out);

}  // namespace zqk::ole2

#endif
