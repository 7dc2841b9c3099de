/* 7z archives and their members.
 *
 * IOOpen kind 43 (IOSPEC_7Z) turns a source stream, handed in through the out
 * pointer, into a 7z archive handle: on success *out holds the archive, on
 * failure the source stays in *out, open and untouched (null only when the
 * archive handle itself cannot be allocated). The archive database is read
 * once with the LZMA SDK. The archive's Open operation, IO7zOpen, opens a
 * member by index (kind 44, IOSPEC_7ZMEMBER); every other kind goes to IOOpen.
 * A member is extracted whole, the first time its bytes are needed, into a
 * delete-on-close "IOC" temporary stream and read from there; the last
 * decoded folder stays cached in the archive, so members of one solid block
 * decode once.
 *
 * Encrypted archives (7z AES-256) ask the caller's file-access callback for
 * the password once (request 1, an IO7zPasswordQuery, a 512-byte UTF-16
 * buffer). The password is kept only while the archive is open and is wiped
 * at Close; derived keys are wiped as soon as their folder is decoded.
 *
 * Lifetimes: the source outlives the archive, and the archive outlives its
 * members; nothing counts these references. */
#ifndef ZQKUT_SEVENZ_H
#define ZQKUT_SEVENZ_H

#include "zqkut/io.h"
#include "zqkut/resources.h"

/* Status bits of IO7zArchiveSpec (out). */
#define IO7Z_STATUS_ASKED 1u     /* a password was asked for */
#define IO7Z_STATUS_BADPASS 2u   /* a password was used and the open failed */
#define IO7Z_STATUS_TRUNCATED 8u /* the archive data ended early */
/* Status bits of IO7zMemberSpec (out); 1 and 2 as above. */
#define IO7Z_STATUS_UNSUPPORTED 4u /* a method the reader does not decode */

/* Open record of kind 43. */
typedef struct IO7zArchiveSpec {
  uint16_t archiveId;             /* handed to the password callback */
  UTFileAccessCallback* callback; /* null: no password can be asked */
  uint16_t status;                /* out: IO7Z_STATUS_* */
} IO7zArchiveSpec;

/* Member open flags. */
#define IO7Z_OPEN_EXTRACT 2u /* extract at once (the status then tells why it failed) */

/* Open record of kind 44. */
typedef struct IO7zMemberSpec {
  IOHandle* archive;
  uint16_t flags;     /* exactly 1 is refused; IO7Z_OPEN_EXTRACT */
  uint16_t fileIndex; /* index in the archive's file list */
  char16_t name[512]; /* not used */
  uint16_t status;    /* out: IO7Z_STATUS_* */
} IO7zMemberSpec;

/* The record the password request passes to the file-access callback. */
typedef struct IO7zPasswordQuery {
  uint32_t size;      /* 48 */
  uint16_t archiveId;
  uint32_t nameType;  /* the source's GetInfo IOINFO_NAMETYPE */
  void* name;         /* the source's full name (GetInfo IOINFO_FULLNAME), or empty */
  uint8_t zero[24];
} IO7zPasswordQuery;

typedef struct IO7zWrapper IO7zWrapper;

ZQK_BEGIN_DECLS

/* The archive's operations. Read, Write, Seek, Tell, Seek64 and Tell64 are
 * the source's; GetInfo answers IOINFO_SOURCE and IOINFO_KIND (43) and
 * passes every other id to the source; Close frees the archive (0, also for
 * a null handle) and never closes the source. */
ZQKAPI IOERR IO7zClose(IOHandle* h);
ZQKAPI IOERR IO7zRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IO7zWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IO7zSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IO7zTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IO7zGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IO7zSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IO7zTell64(IOHandle* h, uint64_t* position);

/* The archive's Open slot: kind 44 opens member spec->fileIndex (-5 past the
 * last file, -1 for flags exactly 1); any other kind goes to IOOpen. */
ZQKAPI IOERR IO7zOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

/* Makes a wrapper's cache hold at least its position + n packed bytes, or
 * all of them. */
ZQKAPI IOERR IO7zFillWrapperBuf(IO7zWrapper* w, uint32_t n);

/* The wrapper's operations (a stream over a coder's packed input). */
ZQKAPI IOERR IO7zWrapperClose(IOHandle* h);
ZQKAPI IOERR IO7zWrapperRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IO7zWrapperWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IO7zWrapperSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IO7zWrapperTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IO7zWrapperGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IO7zWrapperSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IO7zWrapperTell64(IOHandle* h, uint64_t* position);

/* The member's operations (its Open slot is IOOpen). GetInfo answers
 * IOINFO_FULLNAME (UTF-16, at most 511 units and the terminator, directories
 * with a trailing '/'), IOINFO_SIZE, IOINFO_TIME, IOINFO_NAMETYPE (4),
 * IOINFO_SEEK64 (-10), IOINFO_KIND (44), and passes the others to the
 * archive. Write does nothing. */
ZQKAPI IOERR IO7zNodeClose(IOHandle* h);
ZQKAPI IOERR IO7zNodeRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IO7zNodeWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IO7zNodeSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IO7zNodeTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IO7zNodeGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IO7zNodeSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IO7zNodeTell64(IOHandle* h, uint64_t* position);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(IO7zPasswordQuery) == 48 && offsetof(IO7zPasswordQuery, archiveId) == 4 &&
                  offsetof(IO7zPasswordQuery, nameType) == 8 && offsetof(IO7zPasswordQuery, name) == 16,
              "IO7zPasswordQuery fields");
static_assert(offsetof(IO7zArchiveSpec, callback) == 8 && offsetof(IO7zArchiveSpec, status) == 16,
              "IO7zArchiveSpec fields");
static_assert(offsetof(IO7zMemberSpec, flags) == 8 && offsetof(IO7zMemberSpec, fileIndex) == 10 &&
                  offsetof(IO7zMemberSpec, name) == 12 && offsetof(IO7zMemberSpec, status) == 1036,
              "IO7zMemberSpec fields");
#endif

#endif
