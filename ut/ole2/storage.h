// Storages of an open compound file (internal): stream handles that carry
// the storage methods (O2StorageMethods) and reach the directory. The root
// storage owns the document and closes it on Close; children refer to it.
//
// A storage reads and writes no bytes itself. Its handle is checked to be a
// storage of this layer (the close operation and a class tag) before any of
// its fields are read, and every storage and stream of a document shares one
// liveness record: once the root closed the document, its children answer -1
// and touch nothing of it.
#ifndef ZQK_UT_OLE2_STORAGE_H
#define ZQK_UT_OLE2_STORAGE_H

#include "ole2/document.h"

namespace zqk::ole2 {

// Whether a document is still open, shared by its storages and streams; the
// last holder frees it.
struct O2Life {
  uint32_t alive;
  uint32_t holders;
};

O2Life* O2LifeHold(O2Life* life);
void O2LifeRelease(O2Life* life);

// What an operation on a storage or stream object (null when the handle is
// none of ours) answers before it starts: 0, -4 for no object of ours, -1
// once the document is closed.
template <class T>
IOERR O2LiveCheck(const T* object) {
  if (!object) return -4;
  return object->life->alive ? 0 : -1;
}

inline constexpr uint32_t kStorageTag = 0x4753324Fu;  // "O2SG"

struct O2Storage {
  IOHandle handle;
  const O2StorageMethods* methods;
  uint32_t tag;
  void* allocation;
  void* record;       // the root's 528-byte record (first field: the document), or a child's O2ChildSpec
  O2Document* document;
  O2DirectoryManager* directory;
  O2FatManager* fat;  // the root only
  O2Storage* parent;  // null for the root
  O2Property* entry;  // the storage's directory entry (owned by the directory)
  O2Life* life;
};

// Builds a storage; with kO2RootStorage the record's first field is the
// document, else the record is an O2ChildSpec naming a child storage of its
// parent. The storage takes the record over (freed on failure too). -4 when
// there is no such storage.
[[nodiscard]] IOERR O2StorageCreateObject(IOHandle** out, void* record, uint32_t flags);
// Creates the child storage the record names under parent: -2 for a name
// that is taken, -4 when no entry could be made. Takes the record over.
[[nodiscard]] IOERR O2StorageCreateChild(IOHandle** out, O2ChildSpec* record, O2Storage* parent, uint32_t mode);
// id 1: the 16-byte class id at value, written at once (-1 when the write
// fails); other ids do nothing. -4 for a handle that is no storage.
[[nodiscard]] IOERR O2StorageSetInfo(IOHandle* storage, uint32_t id, void* value);

// The storage behind a handle, or null when the handle is none of ours.
O2Storage* O2StorageFromHandle(IOHandle* h);
// The document behind a storage handle, or null.
O2Document* O2StorageDocument(IOHandle* storage);

// A naming record {parent, name cut to 31 units} on the heap, or null.
O2ChildSpec* O2NewChildRecord(IOHandle* parent, const char16_t* name);
// The creation template of the child a naming record names (at most 31
// units of its name).
O2EntryTemplate O2ChildTemplate(const O2ChildSpec* record, uint8_t type);

}  // namespace zqk::ole2

#endif
