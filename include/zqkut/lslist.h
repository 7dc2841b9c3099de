/* Persistent lists: counted arrays of fixed-size elements that the toolkit's
 * modules keep between runs.
 *
 * A list is read from its storage file in the data directory (the string of
 * the list id names it), or, when that file cannot be opened, from the
 * read-only registry key HKEY_LOCAL_MACHINE
 * "Software\ZQK\Korvane\OEM99\<string of id + 10>" (value "ElementSize",
 * then "Element0", "Element1", ...). It is written back to the storage file
 * only, under the option semaphore, replacing the file atomically.
 *
 * The storage file (little-endian):
 *   0   1    0xFF
 *   1   3    "ZQK"
 *   4   12   zero
 *   16  4    version, 1
 *   20  4    0x01020304
 *   24  4    zero
 *   28  24   the LSList header as it stands (dirty word included)
 *   52  count x element size   the elements
 *
 * Every LS function answers an i32 code (LSERR_*); nothing is raised to the
 * caller. */
#ifndef ZQKUT_LSLIST_H
#define ZQKUT_LSLIST_H

#include "zqkut/base.h"
#include "zqkut/resources.h" /* LSID_FILTERLIST, LSID_ENGINELIST */

/* The flag every list id carries. */
#define LSID_FLAG 0x20000u

/* The list handle: one process-heap block, this header and then count
 * elements of elementSize bytes each, in the order they were added. The block
 * moves when the list grows. The whole block stays below 4 GiB. */
typedef struct LSList {
  uint32_t listId;      /* the id given at creation or held by the file */
  uint32_t count;       /* elements in use */
  uint32_t capacity;    /* elements the block has room for */
  uint32_t dirty;       /* 1 when changed since created, read from the
                           registry or written */
  uint32_t elementSize; /* bytes per element */
  uint32_t reserved;    /* 0 for a new list; as stored for a loaded one */
} LSList;

/* Result codes. */
enum {
  LSERR_OK = 0,
  LSERR_REGISTRY = -2,    /* the registry key or its "ElementSize" cannot be read */
  LSERR_NOMEMORY = -3,    /* no memory, or a list too large for one block */
  LSERR_WRITE = -4,       /* the storage file cannot be written */
  LSERR_BADFILE = -5,     /* the storage file's magic, version, list id or
                             sizes are wrong */
  LSERR_NOLIST = -6,      /* neither the storage file nor the registry key can
                             be read */
  LSERR_READ = -8,        /* the semaphore cannot be taken, a short read, an
                             exception, or a null argument */
  LSERR_BADID = -12,      /* a list id without LSID_FLAG */
  LSERR_BADINDEX = -13,   /* an element index at or beyond count */
  LSERR_SEEK = -14        /* the storage file cannot be seeked */
};

ZQK_BEGIN_DECLS

/* A new empty list (count 0, room for 10, not dirty). 0 with *out set; -3
 * (nothing allocated) when 10 elements of elementSize would not fit. unused
 * is not looked at. */
ZQKAPI int32_t LSCreateList(uint32_t listId, uint32_t unused, uint32_t elementSize, LSList** out);

/* Appends a copy of elementSize bytes of element. The block grows by 10
 * elements when full, and *list then follows it. 0 (the list is dirty), or
 * -3 with the list unchanged. */
ZQKAPI int32_t LSAddElement(LSList** list, const void* element);

/* Count 0, dirty; the block keeps its size. 0. */
ZQKAPI int32_t LSClearList(LSList* list);

ZQKAPI int32_t LSGetListCount(LSList* list, uint32_t* out);
ZQKAPI int32_t LSGetListElementSize(LSList* list, uint32_t* out);

/* Copies element index (elementSize bytes) to destination. -13 when index >=
 * count. */
ZQKAPI int32_t LSGetElementByIndex(LSList* list, uint32_t index, void* destination);

/* *out = the element inside the block, valid until the list grows or is
 * closed. -13 with *out null when index >= count. */
ZQKAPI int32_t LSLockElementByIndex(LSList* list, uint32_t index, void** out);

/* 0, or -13 when index >= count; nothing else. */
ZQKAPI int32_t LSUnlockElementByIndex(LSList* list, uint32_t index);

/* Loads the list from its storage file, or from the registry when the file
 * cannot be opened. 0 with *out set (*out untouched on failure). A loaded
 * file gives capacity = count and keeps the stored dirty and reserved words;
 * a registry list is not dirty. A file that exists but is damaged gives its
 * code (-14, -8, -5, -3); the registry is read only when there is no file;
 * -6 when neither can be read; -8 when the semaphore cannot be taken. unused
 * is not looked at. */
ZQKAPI int32_t LSOpenList(uint32_t listId, uint32_t unused, LSList** out);

/* Writes a dirty list to its storage file: 0 when not dirty; else 0 (dirty
 * cleared) or -4 (dirty kept, the old file as it was). */
ZQKAPI int32_t LSWriteList(LSList* list);

/* With write non-zero, writes the list when dirty, as LSWriteList; then
 * releases the block in every case. 0, or the write's -4. A null list gives
 * 0. */
ZQKAPI int32_t LSCloseList(LSList* list, int32_t write);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(LSList) == 24, "LSList header is 24 bytes");
static_assert(offsetof(LSList, count) == 4 && offsetof(LSList, capacity) == 8 && offsetof(LSList, dirty) == 12 &&
                  offsetof(LSList, elementSize) == 16 && offsetof(LSList, reserved) == 20,
              "LSList fields as stored in the file");
#endif

#endif
