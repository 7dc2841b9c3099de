/* Zip archives and their members.
 *
 * IOOpen kind 39 (IOSPEC_ZIP) turns a source stream, handed in through the
 * out pointer, into a zip archive handle: on success *out holds the archive
 * in place of the source, on failure *out is null and the source stays open
 * and untouched. The archive reads its end record and central directory
 * once; it is itself a stream that passes reads and seeks through to the
 * source. Its Open operation, IOZipOpen, opens a member by name (kind 40,
 * IOSPEC_ZIPMEMBER) as a read-only stream of the member's data, stored
 * (method 0) or deflated (method 8); every other kind goes to IOOpen.
 * No ZIP64, no multi-disk archives, no decryption (GetInfo IOINFO_ZIPMEMBER
 * gives a caller the packed bounds to build its own decoder chain).
 *
 * Lifetimes: the source outlives the archive, and the archive outlives its
 * members; nothing counts these references. Closing a member closes what it
 * opened itself (a range over the archive, and a decoder stream for deflated
 * data), never the archive; closing the archive never closes the source. */
#ifndef ZQKUT_ZIP_H
#define ZQKUT_ZIP_H

#include "zqkut/io.h"

/* Open record of kind 40: the archive handle, then the member's name
 * inline, 8-bit, NUL-terminated, with '/' separators. The record is as long
 * as the name needs: IOZIPMEMBERSPEC_SIZE(length) bytes. */
typedef struct IOZipMemberSpec {
  IOHandle* archive;
  char name[];
} IOZipMemberSpec;
#define IOZIPMEMBERSPEC_SIZE(nameLength) (sizeof(IOZipMemberSpec) + (nameLength) + 1)

/* GetInfo IOINFO_ZIPMEMBER of a member: where its packed data lies in the
 * archive stream and how it is packed. */
typedef struct IOZipMemberBounds {
  int64_t first;   /* offset of the first packed byte */
  int64_t last;    /* offset of the last packed byte (first - 1 when empty) */
  uint32_t method; /* 14 (raw DEFLATE decoder type) when deflated, else 0 */
} IOZipMemberBounds;

/* IOZipSetInfo and IOSetInfo(kind 39) ids. */
#define IOZIPINFO_MATCHMODE 2u /* u32: 0 names match ignoring case, else exactly (the default, 1) */

/* Capacity of the buffer of a member's GetInfo IOINFO_FULLNAME, in bytes with
 * the terminator: a longer name gives IOERR_NAMETOOLONG and writes nothing. */
#define IOZIP_FULLNAMEBYTES 260u

ZQK_BEGIN_DECLS

/* The archive's operations. Read, Write, Seek, Tell, Seek64 and Tell64 are
 * the source's; GetInfo answers IOINFO_SOURCE and IOINFO_KIND (39) and
 * passes every other id to the source; Close frees the archive (0, also for
 * a null handle). */
ZQKAPI IOERR IOZipClose(IOHandle* h);
ZQKAPI IOERR IOZipRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOZipWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOZipSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOZipTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOZipGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOZipSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOZipTell64(IOHandle* h, uint64_t* position);

/* The archive's Open slot: kind 40 opens the member named in the
 * IOZipMemberSpec (-5 when no entry has that name; the first entry of a
 * repeated name wins); any other kind goes to IOOpen unchanged. *out is
 * written only on success. */
ZQKAPI IOERR IOZipOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

/* IOZIPINFO_MATCHMODE sets the name-match mode to *value; other ids do
 * nothing. Always 0. */
ZQKAPI IOERR IOZipSetInfo(IOHandle* archive, uint32_t id, uint32_t* value);

/* The member's operations (its Open slot is IOOpen). Reads go through a
 * 512-byte read-ahead; Seek64 and Tell64 work, but GetInfo IOINFO_SEEK64
 * answers IOERR_UNSUPPORTED, as members never pass 4 GiB. Close returns 0
 * (-4 for a null handle). */
ZQKAPI IOERR IOZNodeClose(IOHandle* h);
ZQKAPI IOERR IOZNodeRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOZNodeWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOZNodeSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOZNodeTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOZNodeGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOZNodeSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOZNodeTell64(IOHandle* h, uint64_t* position);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(IOZipMemberSpec, name) == sizeof(void*), "the name follows the archive pointer");
static_assert(sizeof(IOZipMemberBounds) == 24 && offsetof(IOZipMemberBounds, last) == 8 &&
                  offsetof(IOZipMemberBounds, method) == 16,
              "IOZipMemberBounds fields");
#endif

#endif
