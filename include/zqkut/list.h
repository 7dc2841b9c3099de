/* The generic list, its sorted snapshot iterator and the process-heap
 * wrappers of the compound-file code.
 *
 * A ZQKList lives in memory its caller provides. Each element is a
 * process-heap copy of the bytes the caller added; an element's data block
 * never moves while the element is in the list, so data pointers from GetAt,
 * GetLast and Find stay valid (and may be written through) until the element
 * is removed or the list destroyed. Only the array of element records moves
 * when it grows, 64 records at a time. The list keeps the order of adding,
 * except that Insert places a new element by the comparator, after the
 * elements equal to it. Find and Insert scan from the last element.
 *
 * A ZQKListIterator is a snapshot of a list's data pointers taken at set-up,
 * sorted by its own comparator (qsort convention) and walked both ways; the
 * list must not change while an iterator walks it.
 *
 * Both records are plain structures whose leading fields are their
 * operations, filled by ZQKListInitialize and ZQKListIteratorInitialize;
 * callers always call through the fields. */
#ifndef ZQKUT_LIST_H
#define ZQKUT_LIST_H

#include <stdio.h>

#include "zqkut/base.h"

typedef struct ZQKList ZQKList;
typedef struct ZQKListIterator ZQKListIterator;

typedef struct ZQKListElement {
  void* allocation; /* the element's process-heap block; null in a search key */
  void* data;       /* the element's bytes (the same block when stored) */
  uint32_t size;    /* bytes */
} ZQKListElement;

/* -1: a orders before b, 0: equal, 1: after. Insert and Find test for -1
 * and 0 exactly. */
typedef int32_t (*ZQKListCompareFn)(const ZQKListElement* a, const ZQKListElement* b);
/* Releases what an element's bytes refer to, never the element's block. */
typedef void (*ZQKListFreeFn)(void* data);
typedef void (*ZQKListDumpFn)(void* data, FILE* stream, const char* caption);
/* qsort convention over snapshot entries (each entry is a data pointer). */
typedef int (*ZQKListIteratorCompareFn)(const void* a, const void* b);

/* List results: 0 success, -2 the heap failed (the list is unchanged), -4 an
 * index at or beyond the count (or an empty list for GetLast). */
struct ZQKList {
  int32_t (*Insert)(ZQKList* list, const void* data, uint32_t size);
  void (*Destroy)(ZQKList* list);
  int32_t (*MakeElement)(ZQKList* list, const void* data, uint32_t size, ZQKListElement* out);
  int32_t (*RemoveAt)(ZQKList* list, uint32_t index);
  void (*Dump)(ZQKList* list, FILE* stream, const char* title);
  int32_t (*GetElementAt)(ZQKList* list, uint32_t index, ZQKListElement* out);
  int32_t (*GetAt)(ZQKList* list, uint32_t index, void** data);
  /* 1 when found (the match nearest the end), 0 when not or without a
   * comparator; the outs may be null. */
  int32_t (*Find)(ZQKList* list, const void* data, uint32_t size, void** dataOut, uint32_t* indexOut);
  int32_t (*Append)(ZQKList* list, const void* data, uint32_t size);
  int32_t (*GetLastElement)(ZQKList* list, ZQKListElement* out);
  int32_t (*GetLast)(ZQKList* list, void** data);
  void (*SetFreeCallback)(ZQKList* list, ZQKListFreeFn fn);
  void (*SetDumpCallback)(ZQKList* list, ZQKListDumpFn fn);
  int32_t (*RegisterIterator)(ZQKList* list, ZQKListIterator* iterator);
  uint32_t (*GetCount)(ZQKList* list);
  /* Removes the elements from index on; -4 when index >= count as an
   * unsigned number. The capacity stays. */
  int32_t (*Truncate)(ZQKList* list, int32_t index);
  int32_t (*UnregisterIterator)(ZQKList* list, ZQKListIterator* iterator);

  ZQKListFreeFn freeCallback;
  ZQKListCompareFn comparator;
  ZQKListDumpFn dumpCallback;
  void* arrayAllocation;    /* the block of element records */
  ZQKListElement* elements; /* the same block */
  uint32_t count;           /* records in use */
  uint32_t capacity;        /* records allocated: 0, then 64, 128, ... */
  ZQKList* iterators;       /* registered iterators, null until the first */
};

/* Every operation accepts a null iterator, does nothing and answers 0; an
 * operation with an out pointer sets it to null first. */
struct ZQKListIterator {
  int32_t (*IsFirst)(ZQKListIterator* it);
  int32_t (*IsLast)(ZQKListIterator* it);
  void* reserved2;
  void* reserved3;
  int32_t (*First)(ZQKListIterator* it, void** data);
  int32_t (*Last)(ZQKListIterator* it, void** data);
  /* -8 with a null out past the last entry (the position stays there). */
  int32_t (*Next)(ZQKListIterator* it, void** data);
  int32_t (*Prev)(ZQKListIterator* it, void** data);
  void (*Destroy)(ZQKListIterator* it);
  void (*MarkDirty)(ZQKListIterator* it);
  void (*MarkOrphaned)(ZQKListIterator* it);
  void (*Refresh)(ZQKListIterator* it);

  uint32_t dirty;
  uint32_t orphaned; /* kept for the owner; no operation reads it */
  int32_t position;  /* snapshot index, -1 before the first */
  ZQKListIteratorCompareFn comparator;
  uint32_t count;    /* snapshot entries */
  void* snapshotAllocation;
  void** snapshot;
  ZQKList* list;
};

ZQK_BEGIN_DECLS

/* Clears the whole object, installs the operations, keeps the comparator. */
ZQKAPI void ZQKListInitialize(ZQKList* list, ZQKListCompareFn comparator);
/* Takes the snapshot of list (sorted when a comparator is given). */
ZQKAPI void ZQKListIteratorInitialize(ZQKListIterator* iterator, ZQKList* list,
                                      ZQKListIteratorCompareFn comparator);

/* Process-heap blocks; source and line name the caller and are not used.
 * Alloc: size bytes, not cleared, null when the heap fails (a 0-byte block is
 * still a block). Realloc: the block resized, possibly moved; null when the
 * heap fails, the old block staying valid. Lock answers the handle itself
 * (null for null); Unlock does nothing. */
ZQKAPI void* O2MemAlloc(uint32_t size, const char* source, int32_t line);
ZQKAPI void* O2MemRealloc(void* handle, uint32_t size, const char* source, int32_t line);
ZQKAPI void O2MemFree(void* handle, const char* source, int32_t line);
ZQKAPI void* O2MemLock(void* handle, const char* source, int32_t line);
ZQKAPI void O2MemUnlock(void* handle, const char* source, int32_t line);

ZQK_END_DECLS

#endif
