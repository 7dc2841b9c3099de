// The compound-file document (internal): the managers of one open file, its
// open, create and close, and the layer's result codes.
//
// A document exists from a successful open or create until its root storage
// closes it. A failed open or create tears down what it had set up, closes a
// file it opened itself (and one it was handed, unless mode flag 1 keeps it
// with the caller) and leaves the out pointer null; a created file stays on
// disk unless it is a temporary removed on close.
#ifndef ZQK_UT_OLE2_DOCUMENT_H
#define ZQK_UT_OLE2_DOCUMENT_H

#include "ole2/directory.h"
#include "ole2/fat.h"
#include "zqkut/ole2.h"

namespace zqk::ole2 {

// Document mode flags.
inline constexpr uint32_t kO2ModeKeepFile = 1;   // a failed open or create leaves the file to the caller
inline constexpr uint32_t kO2ModeReadOnly = 2;   // open only: nothing is ever written
inline constexpr uint32_t kO2ModeTemporary = 4;  // create only: a temporary file removed on close

// Flag of O2StorageCreateObject: the root storage.
inline constexpr uint32_t kO2RootStorage = 0x08000000u;

struct O2Document {
  O2BlockManager blocks;
  O2FatManager fat;
  O2Header header;
  O2DirectoryManager directory;
  void* allocation;
  IOHandle* file;
  IOHandle* root;
  uint32_t mode;
  uint32_t ownsFile;
  uint32_t openedFile;  // the document opened or created the file itself
};

// Opens an existing compound file. specType 4 (spec: a UTF-16 path), 15
// (refused), or 35 (spec: O2DocumentSpec). *root receives the root storage.
[[nodiscard]] IOERR O2DocumentOpen(IOHandle** root, uint32_t specType, const void* spec, uint32_t mode);
// Creates a new compound file: header, FAT sector 0 and directory sector 1
// (1,536 bytes). Types as for open; mode flag 4 makes an "OLE2RW" temporary.
[[nodiscard]] IOERR O2DocumentCreate(IOHandle** root, uint32_t specType, const void* spec, uint32_t mode);
// Tears the document down and closes the file it owns: 0, or -4 for null.
IOERR O2DocumentClose(O2Document* doc);
[[nodiscard]] O2Result O2DocumentEnsureMiniFat(O2Document* doc);

// The stream code of an internal code (unknown codes: -1) and its text.
int32_t O2MapError(O2Result code);
const char* O2ErrorText(O2Result code);

}  // namespace zqk::ole2

#endif
