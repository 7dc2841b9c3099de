// Storages of an open compound file (internal): stream handles whose
// storage methods reach the directory. The root storage owns the document.
#ifndef ZQK_UT_OLE2_STORAGE_H
#define ZQK_UT_OLE2_STORAGE_H

#include "ole2_document.h"

namespace zqk::ole2 {

struct O2Storage {
  IOHandle ops;
  void* methods;  // the storage method table
  void* allocation;
  void* record;   // the root's 528-byte record (first field: the document), or a child's O2ChildSpec
  O2Document* document;
  O2DirectoryManager* directory;
  O2FatManager* fat;  // the root only
  O2Storage* parent;  // null for the root
  void* entry;        // the storage's directory entry (owned by the directory)
};

// Builds a storage; with kO2RootStorage the record's first field is the
// document. The storage takes the record over (freed on failure too).
[[nodiscard]] IOERR O2StorageCreateObject(IOHandle** out, void* record, uint32_t flags);

// The document behind a storage handle, or null.
O2Document* O2StorageDocument(IOHandle* storage);

}  // namespace zqk::ole2

#endif
