// The generic list and its snapshot iterator.
//
// Elements are process-heap copies (a 0-byte element still gets a block), so
// their data never moves; the record array grows by 64 records and never
// shrinks. Sizes of the record array are worked out in 64 bits. The iterator
// registry is a plain list of iterator pointers; the library itself never
// registers an iterator.
#include "foundation/list.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/o2mem.h"

static_assert(sizeof(ZQKListElement) == 24);
static_assert(sizeof(ZQKList) == 17 * 8 + 5 * 8 + 8 + 8);
static_assert(sizeof(ZQKListIterator) == 12 * 8 + 16 + 8 + 8 + 8 + 8 + 8);

namespace {

constexpr uint32_t kGrowth = 64;
const char kSource[] = "list";

using zqk::foundation::heapAlloc;
using zqk::foundation::heapFree;
using zqk::foundation::heapRealloc;

void listNotify(ZQKList* list) {
  ZQKList* reg = list->iterators;
  if (!reg) return;
  for (uint32_t i = 0; i < reg->count; ++i) {
    auto* it = *static_cast<ZQKListIterator**>(reg->elements[i].data);
    if (it && it->MarkDirty) it->MarkDirty(it);
  }
}

// Frees one element's referents and block.
void listRelease(ZQKList* list, ZQKListElement& e) {
  if (list->freeCallback) list->freeCallback(e.data);
  heapFree(e.allocation);
  e = ZQKListElement{};
}

// Room for one more record: 0 or -2 (nothing changed).
int32_t listReserve(ZQKList* list) {
  if (list->arrayAllocation && list->capacity != 0 && list->count < list->capacity) return 0;
  uint64_t wanted = (!list->arrayAllocation || list->capacity == 0) ? kGrowth : uint64_t{list->capacity} + kGrowth;
  if (wanted > UINT32_MAX) return -2;
  void* block = (!list->arrayAllocation || list->capacity == 0)
                    ? heapAlloc(wanted * sizeof(ZQKListElement))
                    : heapRealloc(list->arrayAllocation, wanted * sizeof(ZQKListElement));
  if (!block) return -2;
  list->arrayAllocation = block;
  list->elements = static_cast<ZQKListElement*>(block);
  list->capacity = static_cast<uint32_t>(wanted);
  return 0;
}

// Appends without notifying: 0 or -2.
int32_t listAppend(ZQKList* list, const void* data, uint32_t size) {
  if (listReserve(list) != 0) return -2;
  ZQKListElement e;
  if (ZQKListMakeElement(list, data, size, &e) != 0) return -2;
  list->elements[list->count++] = e;
  return 0;
}

void iteratorFill(ZQKListIterator* it) {
  for (uint32_t i = 0; i < it->count; ++i) {
    void* data = nullptr;
    if (it->list->GetAt(it->list, i, &data) != 0) data = nullptr;
    it->snapshot[i] = data;
  }
  if (it->comparator && it->count > 1) std::qsort(it->snapshot, it->count, sizeof(void*), it->comparator);
}

// The entry at the position, or null outside the snapshot.
void* iteratorEntry(const ZQKListIterator* it) {
  if (it->position < 0 || static_cast<uint32_t>(it->position) >= it->count || !it->snapshot) return nullptr;
  return it->snapshot[it->position];
}

int32_t iteratorAnswer(ZQKListIterator* it, void** data) {
  if (data) *data = iteratorEntry(it);
  return 0;
}

}  // namespace

extern "C" {

void ZQKListInitialize(ZQKList* list, ZQKListCompareFn comparator) {
  if (!list) return;
  std::memset(list, 0, sizeof *list);
  list->Insert = ZQKListInsert;
  list->Destroy = ZQKListDestroy;
  list->MakeElement = ZQKListMakeElement;
  list->RemoveAt = ZQKListRemoveAt;
  list->Dump = ZQKListDump;
  list->GetElementAt = ZQKListGetElementAt;
  list->GetAt = ZQKListGetAt;
  list->Find = ZQKListFind;
  list->Append = ZQKListAppend;
  list->GetLastElement = ZQKListGetLastElement;
  list->GetLast = ZQKListGetLast;
  list->SetFreeCallback = ZQKListSetFreeCallback;
  list->SetDumpCallback = ZQKListSetDumpCallback;
  list->RegisterIterator = ZQKListRegisterIterator;
  list->GetCount = ZQKListGetCount;
  list->Truncate = ZQKListTruncate;
  list->UnregisterIterator = ZQKListUnregisterIterator;
  list->comparator = comparator;
}

int32_t ZQKListMakeElement(ZQKList*, const void* data, uint32_t size, ZQKListElement* out) {
  if (!out) return -2;
  void* block = heapAlloc(size);
  if (!block) {
    *out = ZQKListElement{};
    return -2;
  }
  if (size) {
    if (data)
      std::memcpy(block, data, size);
    else
      std::memset(block, 0, size);
  }
  *out = ZQKListElement{block, block, size};
  return 0;
}

int32_t ZQKListAppend(ZQKList* list, const void* data, uint32_t size) {
  int32_t rc = listAppend(list, data, size);
  if (rc == 0) listNotify(list);
  return rc;
}

int32_t ZQKListInsert(ZQKList* list, const void* data, uint32_t size) {
  if (!list->comparator) return 0;
  int32_t rc = listAppend(list, data, size);
  if (rc != 0) return rc;
  ZQKListElement added = list->elements[list->count - 1];
  // The new element goes right after the nearest element (from the end) that
  // orders before it or equals it, so equal elements keep insertion order.
  uint32_t at = 0;
  for (uint32_t j = list->count - 1; j-- > 0;) {
    int32_t c = list->comparator(&list->elements[j], &added);
    if (c == -1 || c == 0) {
      at = j + 1;
      break;
    }
  }
  std::memmove(&list->elements[at + 1], &list->elements[at], (list->count - 1 - at) * sizeof(ZQKListElement));
  list->elements[at] = added;
  listNotify(list);
  return 0;
}

void ZQKListDestroy(ZQKList* list) {
  if (!list) return;
  if (list->arrayAllocation) {
    for (uint32_t i = 0; i < list->count; ++i) listRelease(list, list->elements[i]);
    heapFree(list->arrayAllocation);
  }
  if (ZQKList* reg = list->iterators) {
    for (uint32_t i = 0; i < reg->count; ++i) {
      auto* it = *static_cast<ZQKListIterator**>(reg->elements[i].data);
      if (it && it->MarkOrphaned) it->MarkOrphaned(it);
    }
    reg->Destroy(reg);
    heapFree(reg);
  }
  std::memset(list, 0, sizeof *list);
}

int32_t ZQKListRemoveAt(ZQKList* list, uint32_t index) {
  if (index >= list->count) return -4;
  listRelease(list, list->elements[index]);
  std::memmove(&list->elements[index], &list->elements[index + 1],
               (list->count - index - 1) * sizeof(ZQKListElement));
  --list->count;
  listNotify(list);
  return 0;
}

int32_t ZQKListTruncate(ZQKList* list, int32_t index) {
  uint32_t from = static_cast<uint32_t>(index);
  if (from >= list->count) return -4;
  for (uint32_t i = from; i < list->count; ++i) listRelease(list, list->elements[i]);
  list->count = from;
  listNotify(list);
  return 0;
}

void ZQKListDump(ZQKList* list, FILE* stream, const char* title) {
  if (!list || !stream) return;
  if (title) std::fprintf(stream, "%s", title);
  std::fflush(stream);
  if (list->arrayAllocation && list->count > 0) {
    for (uint32_t i = 0; i < list->count; ++i) {
      char caption[32];
      std::snprintf(caption, sizeof caption, "ELEMENT [%d]\n", static_cast<int>(i));
      if (list->dumpCallback) {
        list->dumpCallback(list->elements[i].data, stream, caption);
      } else {
        std::fputs(caption, stream);
        std::fflush(stream);
      }
    }
  } else {
    std::fputs("EMPTY\n", stream);
    std::fflush(stream);
  }
}

int32_t ZQKListGetElementAt(ZQKList* list, uint32_t index, ZQKListElement* out) {
  if (index >= list->count) return -4;
  if (out) *out = list->elements[index];
  return 0;
}

int32_t ZQKListGetAt(ZQKList* list, uint32_t index, void** data) {
  if (index >= list->count) return -4;
  if (data) *data = list->elements[index].data;
  return 0;
}

int32_t ZQKListFind(ZQKList* list, const void* data, uint32_t size, void** dataOut, uint32_t* indexOut) {
  if (!list->comparator || list->count == 0) return 0;
  ZQKListElement key{nullptr, const_cast<void*>(data), size};
  for (uint32_t i = list->count; i-- > 0;) {
    if (list->comparator(&list->elements[i], &key) == 0) {
      if (indexOut) *indexOut = i;
      if (dataOut) *dataOut = list->elements[i].data;
      return 1;
    }
  }
  return 0;
}

int32_t ZQKListGetLastElement(ZQKList* list, ZQKListElement* out) {
  if (list->count == 0) return -4;
  if (out) *out = list->elements[list->count - 1];
  return 0;
}

int32_t ZQKListGetLast(ZQKList* list, void** data) {
  if (list->count == 0) return -4;
  if (data) *data = list->elements[list->count - 1].data;
  return 0;
}

void ZQKListSetFreeCallback(ZQKList* list, ZQKListFreeFn fn) { list->freeCallback = fn; }
void ZQKListSetDumpCallback(ZQKList* list, ZQKListDumpFn fn) { list->dumpCallback = fn; }
uint32_t ZQKListGetCount(ZQKList* list) { return list->count; }

int32_t ZQKListRegisterIterator(ZQKList* list, ZQKListIterator* iterator) {
  if (!list->iterators) {
    auto* reg = static_cast<ZQKList*>(heapAlloc(sizeof(ZQKList)));
    if (!reg) return -2;
    ZQKListInitialize(reg, nullptr);
    list->iterators = reg;
  }
  return listAppend(list->iterators, &iterator, sizeof iterator);
}

int32_t ZQKListUnregisterIterator(ZQKList* list, ZQKListIterator* iterator) {
  ZQKList* reg = list->iterators;
  if (!reg) return 0;
  // The registry has no comparator: match the stored pointer itself.
  for (uint32_t i = reg->count; i-- > 0;) {
    if (*static_cast<ZQKListIterator**>(reg->elements[i].data) == iterator) {
      reg->RemoveAt(reg, i);
      break;
    }
  }
  return 0;
}

void ZQKListIteratorInitialize(ZQKListIterator* it, ZQKList* list, ZQKListIteratorCompareFn comparator) {
  if (!it) return;
  std::memset(it, 0, sizeof *it);
  it->IsFirst = ZQKListIteratorIsFirst;
  it->IsLast = ZQKListIteratorIsLast;
  it->First = ZQKListIteratorFirst;
  it->Last = ZQKListIteratorLast;
  it->Next = ZQKListIteratorNext;
  it->Prev = ZQKListIteratorPrev;
  it->Destroy = ZQKListIteratorDestroy;
  it->MarkDirty = ZQKListIteratorMarkDirty;
  it->MarkOrphaned = ZQKListIteratorMarkOrphaned;
  it->Refresh = ZQKListIteratorRefresh;
  it->comparator = comparator;
  it->list = list;
  it->position = -1;
  uint32_t count = list ? list->GetCount(list) : 0;
  if (count == 0) return;
  if (uint64_t{count} * sizeof(void*) > UINT32_MAX) return;
  void* block = O2MemAlloc(count * sizeof(void*), kSource, __LINE__);
  if (!block) return;
  it->snapshotAllocation = block;
  it->snapshot = static_cast<void**>(O2MemLock(block, kSource, __LINE__));
  std::memset(it->snapshot, 0, count * sizeof(void*));
  it->count = count;
  it->position = 0;
  iteratorFill(it);
}

int32_t ZQKListIteratorIsFirst(ZQKListIterator* it) {
  if (!it) return 0;
  if (it->dirty) {
    ZQKListIteratorRefresh(it);
    it->dirty = 0;
  }
  return it->position == 0 ? 1 : 0;
}

int32_t ZQKListIteratorIsLast(ZQKListIterator* it) {
  if (!it || !it->list) return 0;
  return static_cast<int64_t>(it->position) == static_cast<int64_t>(it->list->GetCount(it->list)) - 1 ? 1 : 0;
}

int32_t ZQKListIteratorFirst(ZQKListIterator* it, void** data) {
  if (data) *data = nullptr;
  if (!it) return 0;
  it->position = 0;
  return iteratorAnswer(it, data);
}

int32_t ZQKListIteratorLast(ZQKListIterator* it, void** data) {
  if (data) *data = nullptr;
  if (!it || !it->list) return 0;
  uint32_t n = it->list->GetCount(it->list);
  it->position = n == 0 || n > INT32_MAX ? -1 : static_cast<int32_t>(n - 1);
  // The list may have grown since the snapshot: only snapshot entries answer.
  return iteratorAnswer(it, data);
}

int32_t ZQKListIteratorNext(ZQKListIterator* it, void** data) {
  if (data) *data = nullptr;
  if (!it) return 0;
  if (static_cast<int64_t>(it->position) + 1 >= static_cast<int64_t>(it->count)) {
    it->position = static_cast<int32_t>(it->count > INT32_MAX ? INT32_MAX : it->count);
    return -8;
  }
  ++it->position;
  return iteratorAnswer(it, data);
}

int32_t ZQKListIteratorPrev(ZQKListIterator* it, void** data) {
  if (data) *data = nullptr;
  if (!it) return 0;
  if (it->position > INT32_MIN) --it->position;
  return iteratorAnswer(it, data);
}

void ZQKListIteratorDestroy(ZQKListIterator* it) {
  if (!it || !it->snapshotAllocation) return;
  O2MemUnlock(it->snapshotAllocation, kSource, __LINE__);
  O2MemFree(it->snapshotAllocation, kSource, __LINE__);
  it->snapshotAllocation = nullptr;
  it->snapshot = nullptr;
  it->count = 0;
}

void ZQKListIteratorMarkDirty(ZQKListIterator* it) {
  if (it) it->dirty = 1;
}

void ZQKListIteratorMarkOrphaned(ZQKListIterator* it) {
  if (it) it->orphaned = 1;
}

void ZQKListIteratorRefresh(ZQKListIterator* it) {
  if (!it || !it->comparator || !it->list) return;
  void* remembered = it->position == -1 ? (it->count ? it->snapshot[0] : nullptr) : iteratorEntry(it);
  // Follow a list that changed size: the snapshot takes the list's new count
  // (when the heap refuses, the old snapshot is refilled as far as it goes).
  uint32_t n = it->list->GetCount(it->list);
  if (n != it->count && uint64_t{n} * sizeof(void*) <= UINT32_MAX) {
    void* block = n ? (it->snapshotAllocation
                           ? O2MemRealloc(it->snapshotAllocation, n * sizeof(void*), kSource, __LINE__)
                           : O2MemAlloc(n * sizeof(void*), kSource, __LINE__))
                    : nullptr;
    if (n == 0) {
      ZQKListIteratorDestroy(it);
    } else if (block) {
      it->snapshotAllocation = block;
      it->snapshot = static_cast<void**>(O2MemLock(block, kSource, __LINE__));
      it->count = n;
    } else if (n < it->count) {
      it->count = n;
    }
  }
  it->position = -1;
  iteratorFill(it);
  it->position = 0;
  for (uint32_t i = 0; i < it->count && i < n; ++i) {
    if (it->snapshot[i] == remembered) {
      it->position = static_cast<int32_t>(i);
      break;
    }
  }
}

}  // extern "C"
