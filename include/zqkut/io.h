/* Streams: the stream handle and its nine operations, the open record
 * (IOSpec), the stream kinds, the open flags, the GetInfo ids, the stream result
 * codes and the opening functions.
 *
 * Every stream is a process-heap object whose first fields are the nine
 * operations of IOHandle, always called through the fields. Whoever opened a
 * handle closes it; a derived stream closes what it opened itself and never
 * the source handle it was given. Every operation returns an IOERR. */
#ifndef ZQKUT_IO_H
#define ZQKUT_IO_H

#include "zqkut/base.h"

/* Result of every stream operation: 0 or a negative code (IOERR_*). */
typedef int32_t IOERR;

/* Kind of a stream (IOSPEC_*), taken by IOOpen, IOCreate, IOAllocSpec and
 * the Open operations and answered by GetInfo IOINFO_KIND. */
typedef uint32_t IOSpecType;

typedef struct IOHandle IOHandle;

/* The operations, in the order they sit in the handle. Seek origins: 0 the
 * start, 1 the current position, 2 the end. Position arithmetic of the 32-bit
 * forms is unsigned 32-bit; offsets are signed. Seek64 and Tell64 may be used
 * only after GetInfo IOINFO_SEEK64 answered 0. Open receives no handle: the
 * object whose member or child is meant is the first field of the open record. */
typedef IOERR (*IOCloseFn)(IOHandle* h);
typedef IOERR (*IOReadFn)(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
typedef IOERR (*IOWriteFn)(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
typedef IOERR (*IOSeekFn)(IOHandle* h, uint16_t origin, int32_t offset);
typedef IOERR (*IOTellFn)(IOHandle* h, uint32_t* position);
typedef IOERR (*IOGetInfoFn)(IOHandle* h, uint32_t id, void* out);
typedef IOERR (*IOOpenFn)(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);
typedef IOERR (*IOSeek64Fn)(IOHandle* h, uint16_t origin, int64_t offset);
typedef IOERR (*IOTell64Fn)(IOHandle* h, uint64_t* position);

struct IOHandle {
  IOCloseFn Close;     /* releases everything the handle owns, its block too */
  IOReadFn Read;       /* up to count bytes at the position; *got = bytes read */
  IOWriteFn Write;     /* count bytes at the position; *put = bytes written */
  IOSeekFn Seek;       /* 32-bit seek */
  IOTellFn Tell;       /* 32-bit position */
  IOGetInfoFn GetInfo; /* answers an IOINFO_* question */
  IOOpenFn Open;       /* opens a member or child; IOOpen for most classes */
  IOSeek64Fn Seek64;   /* 64-bit seek, same origins */
  IOTell64Fn Tell64;   /* 64-bit position */
};

/* The heap open record built by IOAllocSpec. The kind's data starts
 * at IOSPEC_DATAOFFSET; the record is total size bytes long, zero-filled
 * before the data was copied in, so every path in it is followed by zero
 * bytes. For IOSPEC_HANDLE the data is the handle pointer itself. */
typedef struct IOSpec {
  uint32_t magic;     /* IOSPEC_MAGIC */
  uint32_t totalSize; /* data size + IOSPEC_OVERHEAD */
  uint32_t kind;      /* IOSpecType */
  uint32_t reserved;  /* zero; the data follows on the next 8-byte boundary */
} IOSpec;

#define IOSPEC_MAGIC 0x10FED3F1u
#define IOSPEC_OVERHEAD 544u   /* total size - data size */
#define IOSPEC_DATAOFFSET 16u  /* offset of the data in the record */
#define IOSPEC_MAXDATA 0xFFFFu /* largest data size a record holds */

/* The kind's data inside a record. */
#define IOSPEC_DATA(spec) ((void*)((unsigned char*)(spec) + IOSPEC_DATAOFFSET))

/* Stream kinds. The builder data size of each is given in brackets. */
enum {
  IOSPEC_OEMPATH = 1,         /* file by 8-bit OEM path [length + 1]; no class here */
  IOSPEC_ANSIPATH = 2,        /* file by 8-bit path [length + 1] */
  IOSPEC_COLONPATH = 3,       /* file by ':'-separated path [length + 1]; no class */
  IOSPEC_UNICODEPATH = 4,     /* file by UTF-16 path [(length + 1) x 2] */
  IOSPEC_FILEREF = 5,         /* file reference [refused] */
  IOSPEC_FILEREFNAME = 6,     /* u64 reference, 256-byte 8-bit name [264]; no class */
  IOSPEC_TEMP = 7,            /* temporary stream: 4-byte name prefix [4] */
  IOSPEC_RANGE = 8,           /* IORangeSpec [24] */
  IOSPEC_SIBLING = 9,         /* source handle, name: file beside a stream [264] */
  IOSPEC_COMSTREAM = 10,      /* caller's IStream pointer [refused] */
  IOSPEC_CHILDSTREAM = 11,    /* O2ChildSpec [264] */
  IOSPEC_CHILDSTORAGE = 12,   /* O2ChildSpec [264] */
  IOSPEC_HANDLE = 13,         /* an existing handle [0, pointer kept] */
  IOSPEC_COMSTORAGE = 14,     /* caller's IStorage pointer [refused] */
  IOSPEC_SLASHPATH = 15,      /* file by '/'-separated path [length + 1]; no class */
  IOSPEC_COMPRESS = 19,       /* IOCompressParams [refused] */
  IOSPEC_NAMEDBYSTREAM = 20,  /* source handle, name: file named by a stream [refused] */
  IOSPEC_IOSPEC = 21,         /* a prebuilt IOSpec [refused] */
  IOSPEC_MEMORY = 22,         /* IOMemSpec [refused] */
  IOSPEC_INOUT = 23,          /* the handle already in *out [refused] */
  IOSPEC_TEMPNAMED = 25,      /* temp file named after an 8-bit path [length + 1] */
  IOSPEC_CREATESTREAM = 33,   /* O2ChildSpec, create and open [264] */
  IOSPEC_CREATESTORAGE = 34,  /* O2ChildSpec, create and open [264] */
  IOSPEC_DOCUMENT = 35,       /* O2DocumentSpec [528] */
  IOSPEC_OLENATIVE = 36,      /* data of an embedded OLE object [refused] */
  IOSPEC_TEMPFILE = 38,       /* temporary file on disk: name prefix [4] */
  IOSPEC_ZIP = 39,            /* zip archive over the source in *out */
  IOSPEC_ZIPMEMBER = 40,      /* zip member (through the archive's Open) */
  IOSPEC_CAB = 41,            /* cabinet over the source in *out */
  IOSPEC_CABFILE = 42,        /* cabinet file (through the archive's Open) */
  IOSPEC_7Z = 43,             /* 7z archive */
  IOSPEC_7ZMEMBER = 44        /* 7z member (through the archive's Open) */
};

/* Builder data sizes of the fixed-size kinds. */
#define IOSPEC_SIZE_NAMED 264u    /* kinds 6, 9, 11, 12, 33, 34 */
#define IOSPEC_SIZE_PREFIX 4u     /* kinds 7, 38 */
#define IOSPEC_SIZE_RANGE 24u     /* kind 8 */
#define IOSPEC_SIZE_DOCUMENT 528u /* kind 35 */

/* Open flags, shared by IOOpen, IOCreate and the Open operations. */
enum {
  IOOPEN_READ = 0x1,           /* read access */
  IOOPEN_WRITE = 0x2,          /* write access; a file opened with neither gets -4 */
  IOOPEN_DELETEONCLOSE = 0x4,  /* the file is deleted when the handle closes */
  IOOPEN_NOSNIFF = 0x8,        /* no compound-file signature test */
  IOOPEN_RANDOMACCESS = 0x40,  /* native files: random access */
  IOOPEN_READCACHE = 0x80,     /* native files: read through the read cache */
  IOOPEN_OPENALWAYS = 0x100    /* alone, IOCreate of a native file: write-only,
                                  keep an existing file's contents */
};

/* GetInfo ids. Each class answers its own list; derived streams forward the
 * others to their source; native, COM and temporary-memory streams answer
 * them with IOERR_BADINFOID. */
enum {
  IOINFO_OSOBJECT = 1,       /* pointer: the operating-system object (native
                                files: the descriptor, as an intptr_t) */
  IOINFO_SPEC = 2,           /* pointer: the handle's IOSpec, null when none */
  IOINFO_BASENAME = 3,       /* name buffer: base name, spec's character type */
  IOINFO_ISSTORAGE = 4,      /* none: 0 when a storage, else -10 */
  IOINFO_CLASSID = 5,        /* 16 bytes: class id of a storage */
  IOINFO_FULLNAME = 6,       /* name buffer: full name */
  IOINFO_ISROOT = 7,         /* none: compound-file root storage */
  IOINFO_ISCHILD = 8,        /* none: compound-file child storage */
  IOINFO_SOURCE = 10,        /* pointer: source or parent handle */
  IOINFO_SIZE = 11,          /* u32: size in bytes */
  IOINFO_TIME = 13,          /* u32: modification time in seconds */
  IOINFO_NAMETYPE = 14,      /* u32: kind of the names */
  IOINFO_SIBLINGPATH = 15,   /* IOSiblingQuery: path of a file beside this one */
  IOINFO_DELETEONCLOSE = 16, /* none: 0 when opened delete-on-close, else -10 */
  IOINFO_BASENAMEW = 17,     /* UTF-16 buffer (260 units): base name */
  IOINFO_FULLNAMEW = 18,     /* UTF-16 buffer (260 units): full name */
  IOINFO_COPYNAME = 19,      /* IOSiblingQuery: the query's name, this name type */
  IOINFO_SUBFILENAME = 20,   /* name buffer: the name after the '?' mark */
  IOINFO_INPUTOFFSET = 21,   /* u32: decoder streams, last input byte consumed */
  IOINFO_ZIPMEMBER = 22,     /* zip members */
  IOINFO_SIZE64 = 23,        /* u64: size in bytes */
  IOINFO_SEEK64 = 24,        /* none: 0 when Seek64 and Tell64 may be used */
  IOINFO_DECODERTYPE = 25,   /* u32: decoder streams, decoder type */
  IOINFO_KIND = 26           /* u32: the IOSpecType that made the handle */
};

/* Stream result codes; IOMapIOERR gives the UTERR in brackets. */
enum {
  IOERR_OK = 0,            /* success [0] */
  IOERR_FAIL = -1,         /* a system call failed, bad format or state [18] */
  IOERR_BADSPEC = -2,      /* kind, name type or spec not supported [326] */
  IOERR_NOMEMORY = -3,     /* out of memory [13] */
  IOERR_BADARG = -4,       /* bad argument, access mode or spec record [15] */
  IOERR_CANTOPEN = -5,     /* file, member or name not found [16] */
  IOERR_CANTCREATE = -6,   /* file cannot be created [34] */
  IOERR_BADINFOID = -7,    /* GetInfo id not in the class's list [327] */
  IOERR_SEEKRANGE = -8,    /* position beyond the stream's bounds [328] */
  IOERR_EOF = -9,          /* end of data [31] */
  IOERR_UNSUPPORTED = -10, /* not applicable; no compound file [18] */
  IOERR_LOCKFAILED = -11,  /* compound-file lock failed [18] */
  IOERR_NOSEEKEND = -12,   /* size unusable, end of source unreachable [18] */
  IOERR_SHORTRECORD = -14, /* a read or record came back shorter than asked [18] */
  IOERR_SHORTWRITE = -15,  /* a write came back shorter than asked [18] */
  IOERR_CANTGROW = -16,    /* the file cannot be extended [18] */
  IOERR_NAMETOOLONG = -17  /* a name longer than its field or buffer [329] */
};

/* Capacities of the name buffers: sibling results (1,024 bytes, or 512
 * UTF-16 units) and UTF-16 name answers (260 units, terminator included). */
#define IOSIBLING_RESULTBYTES 1024u
#define IONAMEW_UNITS 260u

/* The record that kinds 9 and 20 hand to the source's GetInfo
 * IOINFO_SIBLINGPATH and IOINFO_COPYNAME. */
typedef struct IOSiblingQuery {
  uint32_t size;     /* sizeof: 40 */
  const void* name;  /* the name from the kind's spec, after the handle */
  uint32_t nameType; /* written by the source: the kind to open with */
  void* result;      /* IOSIBLING_RESULTBYTES bytes, written by the source */
  uint32_t flags;    /* the open flags */
} IOSiblingQuery;

ZQK_BEGIN_DECLS

/* Opens kind with its spec. On success *out holds the new handle (a storage
 * when the stream began with the compound-file signature, unless
 * IOOPEN_NOSNIFF). On failure *out is left unchanged (kind 19 sets it to
 * null). */
ZQKAPI IOERR IOOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

/* Creates a new stream of kind; *out is written only on success. */
ZQKAPI IOERR IOCreate(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

/* Builds an IOSpec of kind from data, paths made absolute. *out is written
 * only on success; the caller frees the record with free() unless a handle
 * took it over. */
ZQKAPI IOERR IOAllocSpec(uint32_t kind, const void* data, IOSpec** out);

/* Sets a settable property by kind; every other call returns 0. */
ZQKAPI IOERR IOSetInfo(IOHandle* h, uint32_t kind, uint32_t id, void* value);

/* The UTERR of a stream result code; unknown values give 18. */
ZQKAPI uint32_t IOMapIOERR(int32_t code);

/* Deletes a file by name type 2 (8-bit path) or 4 (UTF-16 path); any other
 * type does nothing. Always 0. */
ZQKAPI IOERR IODelete(uint32_t nameType, const void* name);

/* Sets a native file's creation and modification time from local time
 * {year, month, day, milliseconds of the day}. 0, or -1 when refused. */
ZQKAPI IOERR IOSetFileTime(IOHandle* native, const uint32_t time[4]);

/* The operations of the native file class. */
ZQKAPI IOERR IOCloseNP(IOHandle* h);
ZQKAPI IOERR IOReadNP(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOWriteNP(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOSeekNP(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOTellNP(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOGetInfoNP(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOSeek64NP(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOTell64NP(IOHandle* h, uint64_t* position);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(IOHandle) == 9 * sizeof(void*), "nine operation slots");
static_assert(offsetof(IOHandle, Close) == 0 && offsetof(IOHandle, GetInfo) == 40 &&
                  offsetof(IOHandle, Open) == 48 && offsetof(IOHandle, Tell64) == 64,
              "operation order");
static_assert(sizeof(IOSpec) == IOSPEC_DATAOFFSET, "IOSpec header");
static_assert(offsetof(IOSpec, totalSize) == 4 && offsetof(IOSpec, kind) == 8, "IOSpec fields");
static_assert(sizeof(IOSiblingQuery) == 40, "IOSiblingQuery is 40 bytes");
static_assert(offsetof(IOSiblingQuery, name) == 8 && offsetof(IOSiblingQuery, nameType) == 16 &&
                  offsetof(IOSiblingQuery, result) == 24 && offsetof(IOSiblingQuery, flags) == 32,
              "IOSiblingQuery fields");
#endif

#endif
