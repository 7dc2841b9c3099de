/* Cabinet archives ("MSCF") and their files.
 *
 * IOOpen kind 41 (IOSPEC_CAB) turns a source stream, handed in through the
 * out pointer, into a cabinet archive handle: on success *out holds the
 * archive in place of the source; on failure *out keeps the source (null
 * only when the archive handle itself could not be allocated). The archive
 * reads the header, the folder entries and the file entries at once; it is
 * itself a stream that passes reads and seeks through to the source. Its
 * Open operation, IOCabOpen, opens a file by index or by UTF-16 name (kind
 * 42, IOSPEC_CABFILE) as a read-only stream. Each folder's data blocks are
 * presented as one folder stream, decoded by an MSZIP (decoder type 24) or
 * LZX (type 25) decoder stream unless the folder is stored; folders are set
 * up by the first file that needs them and shared by all its files. Cabinet
 * sets (files continued from or into another cabinet), Quantum and
 * checksums are not supported.
 *
 * Lifetimes: the source outlives the archive, and the archive outlives its
 * file streams; nothing counts these references. */
#ifndef ZQKUT_CAB_H
#define ZQKUT_CAB_H

#include "zqkut/io.h"

/* Open record of kind 42, filled by the caller. */
#define IOCAB_NAMEUNITS 512u
typedef struct IOCabFileSpec {
  IOHandle* archive;
  uint16_t flags;                   /* IOCABFILE_* */
  uint16_t index;                   /* the file's index, without IOCABFILE_BYNAME */
  ZQKWCHAR name[IOCAB_NAMEUNITS];   /* with IOCABFILE_BYNAME: the name, NUL-terminated */
  uint16_t status;                  /* written by the open: 0 or IOCABSTATUS_* bits */
} IOCabFileSpec;

#define IOCABFILE_BYNAME 1u  /* find the first file of that name (case matters) */
#define IOCABFILE_NOW 2u     /* set up the file's data at open, with a status */

#define IOCABSTATUS_UNSUPPORTED 4u /* the folder's compression type is not supported */
#define IOCABSTATUS_CONTINUED 8u   /* the file continues from or into another cabinet */

/* GetInfo IOINFO_FULLNAME of a file: UTF-16, at most this many units with
 * the terminator (a longer name is cut). */
#define IOCAB_FULLNAMEUNITS 260u

ZQK_BEGIN_DECLS

/* The archive's operations: Read, Write, Seek, Tell, Seek64 and Tell64 are
 * the source's; GetInfo answers IOINFO_SOURCE and IOINFO_KIND (41) and
 * passes every other id to the source; Close frees the archive, its folder
 * streams and decoders (0, also for a null handle). */
ZQKAPI IOERR IOCabClose(IOHandle* h);
ZQKAPI IOERR IOCabRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOCabWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOCabSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOCabTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOCabGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOCabSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOCabTell64(IOHandle* h, uint64_t* position);

/* The archive's Open slot: kind 42 opens the file of the IOCabFileSpec
 * (-5: no such index or name; -1: a continued file, an unsupported folder
 * with IOCABFILE_NOW, or a file that lies outside its folder's data); any
 * other kind goes to IOOpen unchanged. */
ZQKAPI IOERR IOCabOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

/* A folder stream: the packed bytes of the folder's data blocks, one after
 * another (Write and GetInfo go to the archive; GetInfo IOINFO_SOURCE
 * answers the archive). */
ZQKAPI IOERR IOCabFolderClose(IOHandle* h);
ZQKAPI IOERR IOCabFolderRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOCabFolderWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOCabFolderSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOCabFolderTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOCabFolderGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOCabFolderSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOCabFolderTell64(IOHandle* h, uint64_t* position);

/* A file stream: a range over its folder's decoded data. GetInfo answers
 * IOINFO_FULLNAME (UTF-16), IOINFO_SOURCE (the archive's source),
 * IOINFO_SIZE, IOINFO_TIME (the DOS date and time in seconds from
 * 1969-12-31, local clock), IOINFO_NAMETYPE (4), IOINFO_SEEK64 (-10) and
 * IOINFO_KIND (42), and passes other ids to the range. Close returns 0, also
 * for a null handle. */
ZQKAPI IOERR IOCabFileClose(IOHandle* h);
ZQKAPI IOERR IOCabFileRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOCabFileWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOCabFileSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOCabFileTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOCabFileGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOCabFileSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOCabFileTell64(IOHandle* h, uint64_t* position);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(IOCabFileSpec, flags) == 8 && offsetof(IOCabFileSpec, index) == 10 &&
                  offsetof(IOCabFileSpec, name) == 12 && offsetof(IOCabFileSpec, status) == 12 + 2 * IOCAB_NAMEUNITS,
              "IOCabFileSpec fields");
#endif

#endif
