// Persistent lists: the list block, its storage file in the data directory
// and the exported LS functions. The registry fall-back is in lsregistry.cpp.
//
// The storage file is opened, read, written and closed only while the option
// semaphore is held; UTCreateStorage writes beside the old file and replaces
// it when the stream closes, so a reader never sees half a list.
//
// Departures, for safety: every size is computed in 64 bits and a block must
// stay below 4 GiB; a stored count and element size are checked against the
// bytes the file really holds, and the stored list id against the id asked
// for (a mismatch gives -5), before anything is allocated. A failed write
// keeps the dirty word and its code reaches the caller of LSWriteList and
// LSCloseList.
#include "foundation/lslist.h"

#include <cstdlib>
#include <cstring>

#include "foundation/guard.h"
#include "foundation/storagescope.h"
#include "zqkut/storage.h"

namespace zqk::foundation {
namespace {

constexpr uint32_t kFileVersion = 1;
constexpr uint32_t kByteOrderMark = 0x01020304;

void putLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The six header words in file order.
void putHeader(uint8_t* p, const LSList& l) {
  const uint32_t words[6] = {l.listId, l.count, l.capacity, l.dirty, l.elementSize, l.reserved};
  for (int i = 0; i < 6; ++i) putLe32(p + 4 * i, words[i]);
}

LSList getHeader(const uint8_t* p) {
  return LSList{loadLe32(p), loadLe32(p + 4), loadLe32(p + 8), loadLe32(p + 12), loadLe32(p + 16), loadLe32(p + 20)};
}

// Exactly n bytes, or false.
[[nodiscard]] bool readAll(IOHandle* h, void* buffer, uint32_t n) {
  uint32_t got = 0;
  return h->Read(h, buffer, n, &got) == IOERR_OK && got == n;
}

[[nodiscard]] bool writeAll(IOHandle* h, const void* buffer, uint32_t n) {
  uint32_t put = 0;
  return h->Write(h, buffer, n, &put) == IOERR_OK && put == n;
}

// Bytes the stream holds: its size answer, else the position of its end.
[[nodiscard]] bool streamSize(IOHandle* h, uint64_t* size) {
  if (h->GetInfo(h, IOINFO_SIZE64, size) == IOERR_OK) return true;
  uint32_t small = 0;
  if (h->GetInfo(h, IOINFO_SIZE, &small) == IOERR_OK ||
      (h->Seek(h, 2, 0) == IOERR_OK && h->Tell(h, &small) == IOERR_OK)) {
    *size = small;
    return true;
  }
  return false;
}

// Loads the list: the storage file, or the registry when the file cannot be
// opened at all.
int32_t LSLoadList(uint32_t listId, LSList** out) {
  if (!(listId & LSID_FLAG)) return LSERR_BADID;
  bool noFile = false;
  const int32_t r = guardExport<int32_t>(LSERR_READ, [&](int32_t& result) -> int32_t {
    if (UTGrabOptionSemaphore() != UTERR_OK) return result = LSERR_READ;
    SemaphoreHold hold;
    IOHandle* h = nullptr;
    if (UTOpenStorage(&h, listId) != UTERR_OK) {
      noFile = true;
      return result;
    }
    StreamCloser closer(h);
    result = readListStream(h, listId, out);
    (void)closer.close();  // opened for reading: nothing to report
    return result;
  });
  if (!noFile) return r;
  return LSReadListRegistry(listId, out) == LSERR_OK ? LSERR_OK : LSERR_NOLIST;
}

// Writes the list to its storage file: 0 or -4.
int32_t LSWriteListFile(const LSList* list) {
  return guardExport<int32_t>(LSERR_WRITE, [&](int32_t& result) -> int32_t {
    if (UTGrabOptionSemaphore() != UTERR_OK) return result = LSERR_WRITE;
    SemaphoreHold hold;
    IOHandle* h = nullptr;
    if (UTCreateStorage(&h, list->listId) != UTERR_OK) return result = LSERR_WRITE;
    StreamCloser closer(h);
    result = writeListStream(h, list);
    if (closer.close() != IOERR_OK) result = LSERR_WRITE;
    return result;
  });
}

}  // namespace

uint64_t listBlockBytes(uint64_t capacity, uint32_t elementSize) {
  if (capacity > UINT32_MAX) return 0;
  const uint64_t bytes = sizeof(LSList) + capacity * elementSize;  // both factors below 2^32
  return bytes <= UINT32_MAX ? bytes : 0;
}

int32_t newList(uint32_t listId, uint32_t elementSize, LSList** out) {
  const uint64_t bytes = listBlockBytes(kListGrowth, elementSize);
  if (bytes == 0) return LSERR_NOMEMORY;
  auto* l = static_cast<LSList*>(std::malloc(bytes));
  if (!l) return LSERR_NOMEMORY;
  *l = LSList{listId, 0, kListGrowth, 0, elementSize, 0};
  *out = l;
  return LSERR_OK;
}

int32_t appendElement(LSList** list, const void* element) {
  LSList* l = *list;
  if (l->count >= l->capacity) {
    const uint64_t capacity = uint64_t{l->count} + kListGrowth;
    const uint64_t bytes = listBlockBytes(capacity, l->elementSize);
    if (bytes == 0) return LSERR_NOMEMORY;
    auto* grown = static_cast<LSList*>(std::realloc(l, bytes));
    if (!grown) return LSERR_NOMEMORY;
    l = grown;
    l->capacity = static_cast<uint32_t>(capacity);
    *list = l;
  }
  if (l->elementSize) std::memcpy(listElement(l, l->count), element, l->elementSize);
  ++l->count;
  l->dirty = 1;
  return LSERR_OK;
}

int32_t readListStream(IOHandle* h, uint32_t listId, LSList** out) {
  if (h->Seek(h, 0, 0) != IOERR_OK) return LSERR_SEEK;
  uint8_t head[kListFileDataOffset];
  if (!readAll(h, head, kListFileHeaderBytes)) return LSERR_READ;
  if (head[0] != 0xFF || std::memcmp(head + 1, "ZQK", 3) != 0 || loadLe32(head + 16) != kFileVersion)
    return LSERR_BADFILE;
  if (!readAll(h, head + kListFileHeaderBytes, sizeof(LSList))) return LSERR_READ;
  LSList stored = getHeader(head + kListFileHeaderBytes);

  // A file of another list would later be written over this list's file.
  if (stored.listId != listId) return LSERR_BADFILE;
  // Every list this library makes has room for kListGrowth elements.
  const uint64_t bytes = listBlockBytes(stored.count, stored.elementSize);
  if (bytes == 0 || listBlockBytes(kListGrowth, stored.elementSize) == 0) return LSERR_BADFILE;
  const uint64_t elementBytes = bytes - sizeof(LSList);
  uint64_t fileBytes = 0;
  if (!streamSize(h, &fileBytes)) return LSERR_SEEK;
  if (fileBytes < kListFileDataOffset || elementBytes > fileBytes - kListFileDataOffset) return LSERR_BADFILE;

  auto* l = static_cast<LSList*>(std::malloc(bytes));
  if (!l) return LSERR_NOMEMORY;
  stored.capacity = stored.count;
  *l = stored;
  if (elementBytes > 0 &&
      (h->Seek(h, 0, static_cast<int32_t>(kListFileDataOffset)) != IOERR_OK ||
       !readAll(h, listElement(l, 0), static_cast<uint32_t>(elementBytes)))) {
    std::free(l);
    return LSERR_READ;
  }
  *out = l;
  return LSERR_OK;
}

int32_t writeListStream(IOHandle* h, const LSList* list) {
  uint8_t head[kListFileDataOffset] = {0xFF, 'Z', 'Q', 'K'};
  putLe32(head + 16, kFileVersion);
  putLe32(head + 20, kByteOrderMark);
  putHeader(head + kListFileHeaderBytes, *list);
  // count <= capacity, and the block is below 4 GiB.
  const uint32_t elementBytes = list->count * list->elementSize;
  const auto* elements = reinterpret_cast<const uint8_t*>(list) + sizeof(LSList);
  if (h->Seek(h, 0, 0) != IOERR_OK || !writeAll(h, head, kListFileHeaderBytes) ||
      !writeAll(h, head + kListFileHeaderBytes, sizeof(LSList)) ||
      (elementBytes > 0 && !writeAll(h, elements, elementBytes)))
    return LSERR_WRITE;
  return LSERR_OK;
}

}  // namespace zqk::foundation

using namespace zqk::foundation;

extern "C" {

ZQKAPI int32_t LSCreateList(uint32_t listId, uint32_t, uint32_t elementSize, LSList** out) {
  if (!out) return LSERR_READ;
  return newList(listId, elementSize, out);
}

ZQKAPI int32_t LSAddElement(LSList** list, const void* element) {
  if (!list || !*list || (!element && (*list)->elementSize)) return LSERR_READ;
  return appendElement(list, element);
}

ZQKAPI int32_t LSClearList(LSList* list) {
  if (!list) return LSERR_READ;
  list->count = 0;
  list->dirty = 1;
  return LSERR_OK;
}

ZQKAPI int32_t LSGetListCount(LSList* list, uint32_t* out) {
  if (!list || !out) return LSERR_READ;
  *out = list->count;
  return LSERR_OK;
}

ZQKAPI int32_t LSGetListElementSize(LSList* list, uint32_t* out) {
  if (!list || !out) return LSERR_READ;
  *out = list->elementSize;
  return LSERR_OK;
}

ZQKAPI int32_t LSGetElementByIndex(LSList* list, uint32_t index, void* destination) {
  if (!list) return LSERR_READ;
  if (index >= list->count) return LSERR_BADINDEX;
  if (!destination && list->elementSize) return LSERR_READ;
  if (list->elementSize) std::memcpy(destination, listElement(list, index), list->elementSize);
  return LSERR_OK;
}

ZQKAPI int32_t LSLockElementByIndex(LSList* list, uint32_t index, void** out) {
  if (!list || !out) return LSERR_READ;
  if (index >= list->count) {
    *out = nullptr;
    return LSERR_BADINDEX;
  }
  *out = listElement(list, index);
  return LSERR_OK;
}

ZQKAPI int32_t LSUnlockElementByIndex(LSList* list, uint32_t index) {
  if (!list) return LSERR_READ;
  return index < list->count ? LSERR_OK : LSERR_BADINDEX;
}

ZQKAPI int32_t LSOpenList(uint32_t listId, uint32_t, LSList** out) {
  if (!out) return LSERR_READ;
  return LSLoadList(listId, out);
}

ZQKAPI int32_t LSWriteList(LSList* list) {
  if (!list) return LSERR_READ;
  if (!list->dirty) return LSERR_OK;
  const int32_t r = LSWriteListFile(list);
  if (r == LSERR_OK) list->dirty = 0;
  return r;
}

ZQKAPI int32_t LSCloseList(LSList* list, int32_t write) {
  if (!list) return LSERR_OK;
  int32_t r = LSERR_OK;
  if (write && list->dirty) r = LSWriteListFile(list);
  std::free(list);
  return r;
}

}  // extern "C"
