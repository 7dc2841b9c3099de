// Storages of an open compound file as stream handles. A storage reads and
// writes no bytes itself: Read, Write, Seek and Tell do nothing. The root
// storage owns the document and closes it on Close.
#include "ole2_storage.h"

#include <cstddef>
#include <type_traits>

#include "zqkut/list.h"

namespace zqk::ole2 {

namespace {

// Builds the handle of a root storage and answers questions about it. O2StorageCreateObject takes
// a record that starts with the document pointer, places an O2Storage in a locked memory block and
// hands out its ops, which the callbacks cast back through self. A null parent marks the root, and
// both storageGetInfo and storageClose decide by it. The directory and fat pointers lead into the
// document, so they are valid only while it is open.
const char kSource[] = "ole2_storage";

static_assert(std::is_standard_layout_v<O2Storage> && offsetof(O2Storage, ops) == 0);

O2Storage* self(IOHandle* h) { return reinterpret_cast<O2Storage*>(h); }

void freeBlock(void* block) {
  O2MemUnlock(block, kSource, __LINE__);
  O2MemFree(block, kSource, __LINE__);
}

IOERR storageClose(IOHandle* h) {
  O2Storage* s = self(h);
  if (!s) return 0;
  if (!s->parent && s->document) O2DocumentClose(s->document);
  freeBlock(s->record);
  // This block holds s itself, so it must be freed after the last use of s.
  freeBlock(s->allocation);
  return 0;
}

IOERR storageRead(IOHandle*, void*, uint32_t, uint32_t*) { return 0; }
IOERR storageWrite(IOHandle*, const void*, uint32_t, uint32_t*) { return 0; }
IOERR storageSeek(IOHandle*, uint16_t, int32_t) { return 0; }
IOERR storageTell(IOHandle*, uint32_t*) { return 0; }
IOERR storageSeek64(IOHandle*, uint16_t, int64_t) { return 0; }
IOERR storageTell64(IOHandle*, uint64_t*) { return 0; }

IOERR storageGetInfo(IOHandle* h, uint32_t id, void* out) {
  O2Storage* s = self(h);
  if (!s || !s->document) return -4;
  const bool root = s->parent == nullptr;
  switch (id) {
    case IOINFO_ISSTORAGE: return 0;
    case IOINFO_ISROOT: return root ? 0 : -10;
    case IOINFO_ISCHILD: return root ? -10 : 0;
    // Refused here because the default case would pass the question to the file, and a file stream
    // can answer yes to IOINFO_SEEK64.
    case 9:
    case IOINFO_SEEK64: return -10;
    case IOINFO_SOURCE:
      if (!out) return -4;
      *static_cast<void**>(out) = root ? static_cast<void*>(s->document->file) : static_cast<void*>(s->parent);
      return 0;
    case IOINFO_KIND:
      if (!out) return -4;
      *static_cast<uint32_t*>(out) = IOSPEC_CREATESTORAGE;
      return 0;
    default: {
      IOHandle* file = s->document->file;
      return file ? file->GetInfo(file, id, out) : -7;
    }
  }
}

// Children are opened through the storage methods.
IOERR storageOpenChild(IOHandle** out, uint32_t, void*, uint32_t) {
  if (!out) return -4;
  *out = nullptr;
  return -1;
}

}  // namespace

IOERR O2StorageCreateObject(IOHandle** out, void* record, uint32_t flags) {
  if (!out) return -4;
  *out = nullptr;
  if (!record) return -4;
  void* block = O2MemAlloc(sizeof(O2Storage), kSource, __LINE__);
  auto* s = static_cast<O2Storage*>(O2MemLock(block, kSource, __LINE__));
  if (!s || !(flags & kO2RootStorage)) {
    freeBlock(record);
    if (block) freeBlock(block);
    // -3 means no memory, -11 that the block could not be locked, and -4 that the flags do not ask
    // for a root.
    return !block ? -3 : !s ? -11 : -4;
  }
  // Zeroing leaves parent null, which is what makes this storage the root.
  std::memset(s, 0, sizeof *s);
  s->ops = IOHandle{storageClose,   storageRead,      storageWrite,  storageSeek,  storageTell,
                    storageGetInfo, storageOpenChild, storageSeek64, storageTell64};
  s->allocation = block;
  s->record = record;
  // Copies the pointer, not the document. It must not be null, as the next two lines take
  // addresses inside the document.
  std::memcpy(&s->document, record, sizeof s->document);
  s->directory = &s->document->directory;
  s->fat = &s->document->fat;
  *out = &s->ops;
  return 0;
}

O2Document* O2StorageDocument(IOHandle* storage) {
  // The Close pointer serves as a type tag: a handle of another kind, such as a file stream, gives
  // null instead of a wrong cast.
  return storage && storage->Close == storageClose ? self(storage)->document : nullptr;
}

}  // namespace zqk::ole2
