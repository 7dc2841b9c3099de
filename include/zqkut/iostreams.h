/* Range, memory and temporary memory streams, and temporary file names.
 *
 * A range (kind 8) presents the bytes first to last of a source stream as a
 * stream of its own starting at 0; the source is borrowed, never closed. A
 * memory stream (kind 22) presents a block of memory, growing onto the
 * process heap when a write passes its capacity. A temporary memory file is
 * what IOCreate kind 7 gives with IOOPEN_DELETEONCLOSE: memory blocks up to
 * the limit of option 112, then a spill file on disk. */
#ifndef ZQKUT_IOSTREAMS_H
#define ZQKUT_IOSTREAMS_H

#include "zqkut/io.h"

/* Open data of kind 8 (24 bytes). */
typedef struct IORangeSpec {
  IOHandle* source; /* not owned: it must outlive the range */
  uint64_t first;   /* offset in the source of the range's first byte */
  uint64_t last;    /* offset of its last byte, inclusive */
} IORangeSpec;

/* Open data of kind 22, filled by the caller (40 bytes). */
typedef struct IOMemSpec {
  uint32_t recordSize; /* must be sizeof(IOMemSpec), 40 */
  void* data;          /* first byte of the contents (position 0) */
  uint32_t size;       /* bytes of contents */
  void* owned;         /* a malloc block the stream takes over (grows and
                          frees), which is then data itself; or null when the
                          memory stays the caller's */
  uint32_t capacity;   /* bytes that may be written from data on */
} IOMemSpec;

ZQK_BEGIN_DECLS

/* Range stream operations. IORangeWrite writes nothing and returns 0. */
ZQKAPI IOERR IORangeClose(IOHandle* h);
ZQKAPI IOERR IORangeRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IORangeWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IORangeSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IORangeTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IORangeGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IORangeSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IORangeTell64(IOHandle* h, uint64_t* position);

/* Memory stream operations (no 64-bit positions: GetInfo 24 answers -10). */
ZQKAPI IOERR IOMemClose(IOHandle* h);
ZQKAPI IOERR IOMemRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOMemWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOMemSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOMemTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOMemGetInfo(IOHandle* h, uint32_t id, void* out);

/* Temporary memory file. Create is called by IOCreate kind 7 with
 * IOOPEN_DELETEONCLOSE; on success the handle owns record. */
ZQKAPI IOERR IOTempMemFileCreate(IOHandle** out, IOSpec* record, uint32_t flags);
ZQKAPI IOERR IOTempMemFileClose(IOHandle* h);
ZQKAPI IOERR IOTempMemFileRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOTempMemFileWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOTempMemFileSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOTempMemFileTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOTempMemFileGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOTempMemFileSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOTempMemFileTell64(IOHandle* h, uint64_t* position);

/* A new temporary file name (prefix "IOC") in the temporary directory,
 * absolute. The file is created empty (exclusively, mode 0600) and left for
 * the caller, unless a temporary-file creator (option 67) is set, in which
 * case only the name is made. The buffer holds at least 260 units (or bytes);
 * a longer name gives -17. The 8-bit form takes the low byte of each unit; a
 * kind outside 1-38 gives -2. */
ZQKAPI IOERR IOGetTempFullUnicodeFileName(char16_t* path);
ZQKAPI IOERR IOGetTempFullFileName(char* path, uint32_t kind);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(IORangeSpec) == 24, "IORangeSpec is 24 bytes");
static_assert(sizeof(IOMemSpec) == 40, "IOMemSpec is 40 bytes");
static_assert(offsetof(IOMemSpec, data) == 8 && offsetof(IOMemSpec, size) == 16 &&
                  offsetof(IOMemSpec, owned) == 24 && offsetof(IOMemSpec, capacity) == 32,
              "IOMemSpec fields");
#endif

#endif
