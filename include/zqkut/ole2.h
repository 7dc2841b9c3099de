/* Compound files (OLE2): the open records through which the stream layer
 * names a compound file and its children, and the two exported entry points.
 *
 * A document is written through: every change to its header, tables,
 * directory and data reaches the file at once; there is no commit. Files
 * whose byte-order mark is stored as bytes FF FE are read and written
 * big-endian. Storages and streams are stream handles (IOHandle); the root
 * storage owns the document, and closing it closes the document. */
#ifndef ZQKUT_OLE2_H
#define ZQKUT_OLE2_H

#include <stdio.h>

#include "zqkut/io.h"

/* The open record of kind 35 (IOSPEC_DOCUMENT): an opened stream, or a path. */
typedef struct O2DocumentSpec {
  IOHandle* handle;   /* an already opened stream, or null */
  char16_t path[256]; /* used only without a handle; empty: path[0] == 0 */
  uint32_t flags;     /* O2DOCSPEC_KEEPHANDLE */
} O2DocumentSpec;

/* The caller keeps the handle: the document never closes it. */
#define O2DOCSPEC_KEEPHANDLE 0x1u

/* The open record of kinds 11, 12, 33 and 34: a child of a storage. The name is
 * UTF-16 (at most 127 units and a terminator) through IOOpen, IOCreate and
 * the storage's named methods, 8-bit through a storage's Open operation. */
typedef struct O2ChildSpec {
  IOHandle* parent;   /* the storage whose child is meant */
  uint8_t name[256];
} O2ChildSpec;

/* The element description that enumerators and Stat methods fill (196
 * bytes, 4-byte packed). name: the entry's name, terminated. type: 1
 * storage, 2 stream, 5 root. Times are FILETIMEs (100 ns since 1601, UTC). */
#pragma pack(push, 4)
typedef struct O2StatRecord {
  char16_t name[64];
  uint32_t type;
  uint64_t size;
  uint64_t modifyTime;
  uint64_t createTime;
  uint64_t accessTime;
  uint32_t mode;
  uint32_t locksSupported;
  uint8_t classId[16];
  uint32_t stateBits;
  uint32_t reserved;
} O2StatRecord;
#pragma pack(pop)

/* Element types of a compound file. */
#define O2TYPE_STORAGE 1u
#define O2TYPE_STREAM 2u
#define O2TYPE_ROOT 5u

typedef struct O2StorageEnum O2StorageEnum;

/* The storage methods. Every compound-file storage (GetInfo IOINFO_KIND
 * answers 34) is an O2StorageHandle: the nine operations, then this table.
 * Each method takes the storage first; arguments named reserved are not
 * read. Names are UTF-16, at most 31 units are used (longer names are cut).
 * Children are written through at once; there is no commit. Results are
 * IOERR codes. */
typedef struct O2StorageMethods {
  void* allocation;                  /* null: the table is shared */
  IOERR (*Reserved0)(IOHandle* storage);
  IOERR (*Reserved1)(IOHandle* storage);
  /* Copies every child stream and storage into destination (another
   * storage); names the destination holds already are not overwritten. -4
   * when destination is the source or lies inside it; -1 when a child could
   * not be copied (the others still are). */
  IOERR (*CopyTo)(IOHandle* storage, uint32_t excludeCount, const void* excludeIds, const void* excludeNames,
                  IOHandle* destination);
  /* New child storage or stream; -6 when it cannot be made (a name that is
   * taken, by an element of either type, included). *out: the child. */
  IOERR (*CreateStorage)(IOHandle* storage, const char16_t* name, uint32_t mode, uint32_t reserved1,
                         uint32_t reserved2, IOHandle** out);
  IOERR (*CreateStream)(IOHandle* storage, const char16_t* name, uint32_t mode, uint32_t reserved1,
                        uint32_t reserved2, IOHandle** out);
  IOERR (*Reserved5)(IOHandle* storage);
  /* An enumerator of the children as they are now, in entry order. */
  IOERR (*EnumElements)(IOHandle* storage, uint32_t reserved1, void* reserved2, uint32_t reserved3,
                        O2StorageEnum** out);
  /* Opens a child storage; -4 when there is none of that name. */
  IOERR (*OpenStorage)(IOHandle* storage, const char16_t* name, void* reserved1, uint32_t mode, void* reserved2,
                       uint32_t reserved3, IOHandle** out);
  /* Opens a child stream; -1 when there is none of that name. */
  IOERR (*OpenStream)(IOHandle* storage, const char16_t* name, void* reserved1, uint32_t mode, uint32_t reserved2,
                      IOHandle** out);
  IOERR (*Release)(IOHandle* storage); /* as Close */
  IOERR (*Rename)(IOHandle* storage, const char16_t* oldName, const char16_t* newName);
  /* Sets the storage's class id (16 bytes) and writes it at once. */
  IOERR (*SetClass)(IOHandle* storage, const uint8_t* classId);
  IOERR (*Reserved12)(IOHandle* storage);
  /* Fills the modification and creation times and the class id, and clears
   * the reserved word; the other fields keep what the caller put there. */
  IOERR (*Stat)(IOHandle* storage, O2StatRecord* record, uint32_t flags);
} O2StorageMethods;

typedef struct O2StorageHandle {
  IOHandle ops;
  const O2StorageMethods* methods;
} O2StorageHandle;

/* The enumerator's operations. Next fills up to n records (records the
 * enumerator has no element for stay as they were) and counts them in
 * *fetched: 0 (also when fewer than n were filled), 1 for a null argument,
 * -1 when the document was closed. Release frees the enumerator. */
typedef struct O2StorageEnumMethods {
  int32_t (*Reserved0)(O2StorageEnum* e);
  int32_t (*Next)(O2StorageEnum* e, int32_t n, O2StatRecord* records, uint32_t* fetched);
  int32_t (*Release)(O2StorageEnum* e);
  int32_t (*Reserved3)(O2StorageEnum* e);
  int32_t (*Reserved4)(O2StorageEnum* e);
  int32_t (*Reserved5)(O2StorageEnum* e);
  void* allocation;                  /* null: the table is shared */
} O2StorageEnumMethods;

/* The leading fields of an enumerator; the rest is private. */
struct O2StorageEnum {
  void* allocation;
  const O2StorageEnumMethods* methods;
};

/* The stream methods. Every compound-file stream (GetInfo IOINFO_KIND answers
 * 33) is an O2StreamHandle: the nine operations, then this table. Results are
 * the layer's internal codes where noted (0 success, 1 bad argument, 11 end of
 * the data, others failures), else IOERR codes. */
typedef struct O2StreamMethods {
  void* allocation;                  /* null: the table is shared */
  IOERR (*GetInfo)(IOHandle* stream, uint32_t id, void* out); /* as the operation */
  int32_t (*Reserved2)(IOHandle* stream);
  /* Copies up to n bytes from the position into destination (a compound-file
   * stream) at its position; *read and *written count them. 0 also when the
   * end of the data came first. */
  int32_t (*CopyTo)(IOHandle* stream, IOHandle* destination, uint32_t n, uint64_t* read, uint64_t* written);
  void* reserved4;
  /* Internal codes: 0, or 11 when the read reached the end of the data. */
  int32_t (*Read)(IOHandle* stream, void* buffer, uint32_t length, uint32_t* got);
  int32_t (*Release)(IOHandle* stream); /* as Close */
  /* The low 32 bits of offset from origin (0 start, 1 position, 2 size):
   * 0, -9 at exactly the size, -1 before the start (position 0) or beyond
   * the size (position at the size), -4 for another origin. */
  int32_t (*Seek)(IOHandle* stream, int64_t offset, uint16_t origin, void* unused);
  int32_t (*SetClass)(IOHandle* stream, const uint8_t* classId);
  int32_t (*Stat)(IOHandle* stream, O2StatRecord* record);
  int32_t (*Write)(IOHandle* stream, const void* buffer, uint32_t length, uint32_t* put); /* internal codes */
  int32_t (*Dump)(IOHandle* stream, FILE* out, const char* caption);
} O2StreamMethods;

typedef struct O2StreamHandle {
  IOHandle ops;
  const O2StreamMethods* methods;
} O2StreamHandle;

/* grfMode bit of O2StgCreateStorageEx: the document lives in a temporary
 * file removed on close; the path is not used. */
#define O2STGM_DELETEONRELEASE 0x04000000u

ZQK_BEGIN_DECLS

/* Opens the compound file at the UTF-16 path: read-only when (grfMode & 3)
 * is 0, else writable. The five arguments after grfMode are not read.
 * *storage receives the root storage, null on failure. */
ZQKAPI IOERR O2StgOpenStorageEx(const char16_t* path, uint32_t grfMode, uint32_t format, uint32_t attributes,
                                void* options, void* reserved, const void* interfaceId, IOHandle** storage);
/* Creates a new compound file at the UTF-16 path (or, with
 * O2STGM_DELETEONRELEASE, in a temporary file removed on close). The five
 * arguments after grfMode are not read. *storage receives the root storage,
 * null on failure. */
ZQKAPI IOERR O2StgCreateStorageEx(const char16_t* path, uint32_t grfMode, uint32_t format, uint32_t attributes,
                                  void* options, void* security, const void* interfaceId, IOHandle** storage);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(O2DocumentSpec) == 528, "builder size of kind 35");
static_assert(offsetof(O2DocumentSpec, path) == 8 && offsetof(O2DocumentSpec, flags) == 520, "O2DocumentSpec fields");
static_assert(sizeof(O2ChildSpec) == 264 && offsetof(O2ChildSpec, name) == 8, "builder size of kinds 11, 12, 33, 34");
static_assert(sizeof(O2StatRecord) == 196 && offsetof(O2StatRecord, type) == 128 && offsetof(O2StatRecord, size) == 132 &&
                  offsetof(O2StatRecord, modifyTime) == 140 && offsetof(O2StatRecord, createTime) == 148 &&
                  offsetof(O2StatRecord, accessTime) == 156 && offsetof(O2StatRecord, mode) == 164 &&
                  offsetof(O2StatRecord, classId) == 172 && offsetof(O2StatRecord, stateBits) == 188 &&
                  offsetof(O2StatRecord, reserved) == 192,
              "O2StatRecord fields");
static_assert(sizeof(O2StorageMethods) == 120 && offsetof(O2StorageMethods, OpenStream) == 72, "storage method slots");
static_assert(sizeof(O2StorageEnumMethods) == 56, "enumerator method slots");
static_assert(offsetof(O2StreamMethods, Dump) == 88, "stream method slots");
static_assert(offsetof(O2StorageHandle, methods) == sizeof(IOHandle) && offsetof(O2StreamHandle, methods) == sizeof(IOHandle),
              "the method table follows the operations");
#endif

#endif
