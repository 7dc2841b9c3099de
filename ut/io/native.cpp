// The native file class: an IOHandle over a file descriptor, opened by path
// (IOOpen kinds 2 and 4) or created (IOCreate), optionally read through the
// read cache.
//
// Contract: the handle owns its IOSpec and descriptor and frees both on
// Close; a failed open or create leaves nothing allocated and the record
// with the caller. The position lives in the object and every access is a
// positioned read or write, so Seek and Tell make no system call. UTF-16
// paths reach the system as UTF-8. A file opened delete-on-close is removed
// by name at Close, and only while that name still refers to the same file.
#include <cstdlib>
#include <cstring>

#include "io/ioconfig.h"
#include "io/native.h"
#include "io/pathconv.h"
#include "io/readcache.h"
#include "io/stream.h"
#include "platform/file.h"

namespace zqk::io {
namespace {

struct NativeFile {
  IOHandle handle;
  uint32_t flags;
  NativeFile* self;
  IOSpec* spec;          // owned
  int fd;
  uint32_t subFileOffset;  // 0, or the index just after the '?' where the name was cut
  int64_t position;
  ReadCache cache;
  char* deletePath;      // system path removed at Close (delete-on-close), owned
  platform::FileIdentity identity;
};
ZQK_STREAM_CLASS(NativeFile);

const IOHandle kNativeOps = {IOCloseNP, IOReadNP, IOWriteNP, IOSeekNP,  IOTellNP,
                             IOGetInfoNP, IOOpen, IOSeek64NP, IOTell64NP};

NativeFile* nativeOf(IOHandle* h) { return streamOf<NativeFile>(h); }

bool isNative(const IOHandle* h) { return h && h->Close == IOCloseNP; }

// Longest UTF-16 path converted for the system (units, without terminator).
constexpr size_t kMaxWideUnits = IOSPEC_MAXDATA / 2;

size_t wideLength(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// A malloc'd, terminated UTF-8 copy of units of s; null for an unpaired
// surrogate or without memory.
char* systemPath(const char16_t* s, size_t units) {
  size_t bytes = utf8Length(s, units);
  if (bytes == kBadUtf16) return nullptr;
  char* p = static_cast<char*>(std::malloc(bytes + 1));
  if (!p) return nullptr;
  toUtf8(s, units, p);
  p[bytes] = 0;
  return p;
}

[[nodiscard]] bool accessOf(uint32_t flags, platform::FileAccess* a) {
  bool r = flags & IOOPEN_READ, w = flags & IOOPEN_WRITE;
  if (r && w) *a = platform::FileAccess::readWrite;
  else if (r) *a = platform::FileAccess::read;
  else if (w) *a = platform::FileAccess::write;
  else return false;
  return true;
}

// What the open or create found: the descriptor and the system path.
struct Opened {
  int fd = -1;
  platform::FileIdentity identity;
  uint32_t subFileOffset = 0;
};

// Builds the handle around an open descriptor; -3 (descriptor closed) when
// memory is short.
IOERR makeHandle(IOHandle** out, IOSpec* spec, uint32_t flags, const Opened& o, const char* osPath,
                 bool withCache) {
  auto* f = static_cast<NativeFile*>(std::calloc(1, sizeof(NativeFile)));
  char* del = nullptr;
  if (f && (flags & IOOPEN_DELETEONCLOSE)) del = strdup(osPath);
  if (!f || ((flags & IOOPEN_DELETEONCLOSE) && !del)) {
    std::free(f);
    platform::closeFile(o.fd);
    return IOERR_NOMEMORY;
  }
  f->handle = kNativeOps;
  f->flags = flags;
  f->self = f;
  f->spec = spec;
  f->fd = o.fd;
  f->subFileOffset = o.subFileOffset;
  f->position = 0;
  f->deletePath = del;
  f->identity = o.identity;
  if (withCache) {
    Option112 opt;
    if (option112(&opt)) cacheSetUp(&f->cache, o.fd, opt.readCacheKB * 1024u);
  }
  *out = &f->handle;
  return IOERR_OK;
}

IOERR openPath(const char* path, uint32_t flags, platform::FileAccess access, Opened* o) {
  return platform::openFile(path, access, platform::FileDisposition::openExisting,
                            (flags & IOOPEN_RANDOMACCESS) != 0, &o->fd, &o->identity);
}

// Whether the path is the record's own data (the '?' cut is kept there).
char* recordPath8(IOSpec* spec, const char* path) {
  return spec && static_cast<const void*>(path) == specData(spec) ? static_cast<char*>(specData(spec)) : nullptr;
}

// ---- time ----

// Proleptic Gregorian year of a day count since 1970-01-01.
int64_t yearOfDays(int64_t z) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

// The modification time as the class answers it: the UTC calendar time
// rounded down to DOS's 2-second steps, read back as local standard time.
// false outside the DOS date range (1980-2107).
bool dosLocalSeconds(int64_t utc, int64_t* out) {
  int64_t days = utc >= 0 ? utc / 86400 : -((-utc + 86399) / 86400);
  int64_t year = yearOfDays(days);
  if (year < 1980 || year > 2107) return false;
  *out = utc - utc % 2 + platform::standardOffsetWest();
  return true;
}

// ---- sibling names ----

// Directory part of the stored path (through its last '/'), in chars.
template <class C>
size_t directoryChars(const C* path, size_t chars) {
  for (size_t i = chars; i > 0; --i)
    if (path[i - 1] == C('/')) return i;
  return 0;
}

// Writes prefix (prefixChars) then the terminated name into result (cap
// chars, terminator included); -17 when it does not fit.
template <class C>
IOERR joinName(const C* prefix, size_t prefixChars, const C* name, C* result, size_t cap) {
  if (prefixChars >= cap) return IOERR_NAMETOOLONG;
  size_t room = cap - prefixChars;
  size_t n = 0;
  while (n < room && name[n] != 0) ++n;
  if (n >= room) return IOERR_NAMETOOLONG;
  std::memmove(result, prefix, prefixChars * sizeof(C));
  std::memcpy(result + prefixChars, name, n * sizeof(C));
  result[prefixChars + n] = 0;
  return IOERR_OK;
}

IOERR siblingAnswer(NativeFile* f, IOSiblingQuery* q, bool withDirectory) {
  if (!q || q->size < sizeof(IOSiblingQuery) || !q->name || !q->result) return IOERR_BADARG;
  const IOSpec* spec = f->spec;
  uint32_t kind = spec->kind;
  const void* d = specData(spec);
  size_t size = specDataSize(spec);
  if (kind == 1 || kind == 2) {
    const char* path = static_cast<const char*>(d);
    size_t dir = withDirectory ? directoryChars(path, strnlen(path, size)) : 0;
    IOERR rc = joinName(path, dir, static_cast<const char*>(q->name), static_cast<char*>(q->result),
                        IOSIBLING_RESULTBYTES);
    if (rc == IOERR_OK) q->nameType = kind;
    return rc;
  }
  if (kind == 4) {
    const char16_t* path = static_cast<const char16_t*>(d);
    size_t dir = withDirectory ? directoryChars(path, wideLength(path, size / 2)) : 0;
    IOERR rc = joinName(path, dir, static_cast<const char16_t*>(q->name), static_cast<char16_t*>(q->result),
                        IOSIBLING_RESULTBYTES / 2);
    if (rc == IOERR_OK) q->nameType = 4;
    return rc;
  }
  return IOERR_BADSPEC;
}

// ---- positions ----

IOERR fileEnd(NativeFile* f, int64_t* end) {
  if (cacheActive(f->cache)) {
    *end = f->cache.size;
    return IOERR_OK;
  }
  uint64_t size = 0;
  IOERR rc = platform::fileSize(f->fd, &size);
  if (rc != IOERR_OK) return rc;
  *end = static_cast<int64_t>(size);
  return IOERR_OK;
}

// Checks a seek origin (0-2, else -1); *end is the end for origin 2.
IOERR seekOrigin(NativeFile* f, uint16_t origin, int64_t* end) {
  if (origin > 2) return IOERR_FAIL;
  return origin == 2 ? fileEnd(f, end) : IOERR_OK;
}

IOERR sizeOf(NativeFile* f, uint64_t* size) {
  int64_t end = 0;
  IOERR rc = fileEnd(f, &end);
  if (rc == IOERR_OK) *size = static_cast<uint64_t>(end);
  return rc;
}

}  // namespace
}  // namespace zqk::io

using namespace zqk::io;
using zqk::platform::FileAccess;
using zqk::platform::FileDisposition;

extern "C" {

IOERR IOOpenNP(IOHandle** out, IOSpec* spec, uint32_t flags, const char* path) {
  FileAccess access;
  if (!accessOf(flags, &access)) return IOERR_BADARG;
  if (!out || !path) return IOERR_BADARG;
  Opened o;
  if (openPath(path, flags, access, &o) != IOERR_OK) {
    // "name?member": open the file before the last '?' and keep the rest as
    // the sub-file name. The cut stays in the record.
    char* own = recordPath8(spec, path);
    if (!own) return IOERR_CANTOPEN;
    char* mark = std::strrchr(own, '?');
    if (!mark) return IOERR_CANTOPEN;
    *mark = 0;
    if (openPath(own, flags, access, &o) != IOERR_OK) {
      *mark = '?';
      return IOERR_CANTOPEN;
    }
    o.subFileOffset = static_cast<uint32_t>(mark - own) + 1;
  }
  return makeHandle(out, spec, flags, o, path, (flags & IOOPEN_READCACHE) != 0);
}

IOERR IOOpenNPW(IOHandle** out, IOSpec* spec, uint32_t flags, const char16_t* path) {
  FileAccess access;
  if (!accessOf(flags, &access)) return IOERR_BADARG;
  if (!out || !path) return IOERR_BADARG;
  char16_t* own = spec && static_cast<const void*>(path) == specData(spec)
                      ? static_cast<char16_t*>(specData(spec))
                      : nullptr;
  size_t units = wideLength(path, own ? specDataSize(spec) / 2 : kMaxWideUnits);
  char* os = systemPath(path, units);
  if (!os) return IOERR_CANTOPEN;
  Opened o;
  if (openPath(os, flags, access, &o) != IOERR_OK) {
    std::free(os);
    os = nullptr;
    size_t mark = units;
    if (own)
      for (size_t i = units; i > 0; --i)
        if (own[i - 1] == u'?') {
          mark = i - 1;
          break;
        }
    if (mark == units) return IOERR_CANTOPEN;
    own[mark] = 0;
    os = systemPath(own, mark);
    if (!os || openPath(os, flags, access, &o) != IOERR_OK) {
      std::free(os);
      own[mark] = u'?';
      return IOERR_CANTOPEN;
    }
    o.subFileOffset = static_cast<uint32_t>(mark) + 1;
  }
  IOERR rc = makeHandle(out, spec, flags, o, os, (flags & IOOPEN_READCACHE) != 0);
  std::free(os);
  return rc;
}

IOERR IOCreateNP(IOHandle** out, IOSpec* spec, uint32_t flags) {
  if (!out || !spec || (spec->kind != 2 && spec->kind != 4)) return IOERR_BADSPEC;
  FileAccess access = FileAccess::write;
  FileDisposition disp = FileDisposition::openAlways;
  if (flags != IOOPEN_OPENALWAYS) {
    if (!accessOf(flags, &access)) return IOERR_BADARG;
    disp = FileDisposition::createAlways;
  }
  char* os = nullptr;
  const char* path;
  if (spec->kind == 4) {
    const auto* w = static_cast<const char16_t*>(specData(spec));
    os = systemPath(w, wideLength(w, specDataSize(spec) / 2));
    if (!os) return IOERR_CANTCREATE;
    path = os;
  } else {
    path = static_cast<const char*>(specData(spec));
  }
  Opened o;
  IOERR rc = zqk::platform::openFile(path, access, disp, false, &o.fd, &o.identity);
  if (rc == IOERR_OK) rc = makeHandle(out, spec, flags, o, path, false);
  std::free(os);
  return rc;
}

IOERR IOCloseNP(IOHandle* h) {
  if (!h) return IOERR_OK;
  NativeFile* f = nativeOf(h);
  cacheFree(&f->cache);
  zqk::platform::closeFile(f->fd);
  if (f->deletePath) {
    zqk::platform::removeFileIf(f->deletePath, f->identity);
    std::free(f->deletePath);
  }
  std::free(f->spec);
  std::free(f->self);
  return IOERR_OK;
}

IOERR IOReadNP(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  NativeFile* f = nativeOf(h);
  uint32_t n = 0;
  IOERR rc;
  if (cacheActive(f->cache)) {
    rc = cacheRead(&f->cache, f->fd, &f->position, buffer, count, &n);
  } else {
    size_t r = 0;
    rc = zqk::platform::readAt(f->fd, buffer, count, static_cast<uint64_t>(f->position), &r);
    // A short read advances by what arrived.
    f->position += static_cast<int64_t>(r);
    n = static_cast<uint32_t>(r);
    if (rc == IOERR_OK && n == 0 && count > 0) rc = IOERR_EOF;
  }
  if (got) *got = n;
  return rc;
}

IOERR IOWriteNP(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  NativeFile* f = nativeOf(h);
  size_t w = 0;
  IOERR rc = zqk::platform::writeAt(f->fd, buffer, count, static_cast<uint64_t>(f->position), &w);
  cacheWritten(&f->cache, f->position, buffer, w);
  f->position += static_cast<int64_t>(w);
  if (put) *put = static_cast<uint32_t>(w);
  return rc;
}

IOERR IOSeekNP(IOHandle* h, uint16_t origin, int32_t offset) {
  NativeFile* f = nativeOf(h);
  int64_t end = 0;
  IOERR rc = seekOrigin(f, origin, &end);
  if (rc != IOERR_OK) return rc;
  if (cacheActive(f->cache)) {
    // 32-bit arithmetic: a result with the top bit set counts as negative.
    uint32_t base = origin == 0 ? 0 : origin == 1 ? static_cast<uint32_t>(f->position) : static_cast<uint32_t>(end);
    auto target = static_cast<int32_t>(base + static_cast<uint32_t>(offset));
    if (target < 0) return IOERR_FAIL;
    f->position = target > f->cache.size ? f->cache.size : target;
    return IOERR_OK;
  }
  // Without a cache the target must be a 32-bit file position.
  int64_t target;
  if (!seekTarget(origin, offset, f->position, end, &target) || target < 0 || target >= 0xFFFFFFFF)
    return IOERR_FAIL;
  f->position = target;
  return IOERR_OK;
}

IOERR IOSeek64NP(IOHandle* h, uint16_t origin, int64_t offset) {
  NativeFile* f = nativeOf(h);
  int64_t end = 0;
  IOERR rc = seekOrigin(f, origin, &end);
  if (rc != IOERR_OK) return rc;
  int64_t target;
  if (!seekTarget(origin, offset, f->position, end, &target) || target < 0) return IOERR_FAIL;
  if (cacheActive(f->cache) && target > f->cache.size) target = f->cache.size;
  f->position = target;
  return IOERR_OK;
}

IOERR IOTellNP(IOHandle* h, uint32_t* position) {
  NativeFile* f = nativeOf(h);
  if (!cacheActive(f->cache) && f->position >= 0xFFFFFFFF) return IOERR_FAIL;
  *position = static_cast<uint32_t>(f->position);
  return IOERR_OK;
}

IOERR IOTell64NP(IOHandle* h, uint64_t* position) {
  *position = static_cast<uint64_t>(nativeOf(h)->position);
  return IOERR_OK;
}

IOERR IOGetInfoNP(IOHandle* h, uint32_t id, void* out) {
  NativeFile* f = nativeOf(h);
  const IOSpec* spec = f->spec;
  switch (id) {
    case IOINFO_OSOBJECT:
      // The system object is the descriptor, handed out in a pointer slot.
      *static_cast<void**>(out) = reinterpret_cast<void*>(static_cast<intptr_t>(f->fd));
      return IOERR_OK;
    case IOINFO_SPEC: *static_cast<IOSpec**>(out) = f->spec; return IOERR_OK;
    case IOINFO_BASENAME: return IOSpecBaseName(spec, out);
    case IOINFO_FULLNAME: return IOSpecFullName(spec, out);
    case IOINFO_NAMETYPE: return IOSpecNameType(spec, static_cast<uint32_t*>(out));
    case IOINFO_BASENAMEW: return IOSpecBaseNameW(spec, static_cast<char16_t*>(out));
    case IOINFO_FULLNAMEW: return IOSpecFullNameW(spec, static_cast<char16_t*>(out));
    case IOINFO_SUBFILENAME: return IOSpecSubFileName(spec, out, f->subFileOffset);
    case IOINFO_ISSTORAGE: return IOERR_UNSUPPORTED;
    case IOINFO_SIZE: {
      uint64_t size = 0;
      IOERR rc = sizeOf(f, &size);
      if (rc != IOERR_OK) return rc;
      // A size that a u32 cannot hold is refused rather than cut.
      if (size >= 0xFFFFFFFF) return IOERR_FAIL;
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(size);
      return IOERR_OK;
    }
    case IOINFO_SIZE64: return sizeOf(f, static_cast<uint64_t*>(out));
    case IOINFO_TIME: {
      int64_t utc = 0, local = 0;
      if (zqk::platform::fileModifiedTime(f->fd, &utc) != IOERR_OK || !dosLocalSeconds(utc, &local))
        return IOERR_FAIL;
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(local);
      return IOERR_OK;
    }
    case IOINFO_SIBLINGPATH:
      if (!spec) return IOERR_OK;
      return siblingAnswer(f, static_cast<IOSiblingQuery*>(out), true);
    case IOINFO_COPYNAME:
      if (!spec) return IOERR_BADSPEC;
      return siblingAnswer(f, static_cast<IOSiblingQuery*>(out), false);
    case IOINFO_DELETEONCLOSE: return (f->flags & IOOPEN_DELETEONCLOSE) ? IOERR_OK : IOERR_UNSUPPORTED;
    case IOINFO_SEEK64: return spec && spec->kind == IOSPEC_TEMP ? IOERR_UNSUPPORTED : IOERR_OK;
    case IOINFO_KIND:
      if (!spec) return IOERR_BADINFOID;
      *static_cast<uint32_t*>(out) = spec->kind;
      return IOERR_OK;
    default: return IOERR_BADINFOID;
  }
}

IOERR IODelete(uint32_t nameType, const void* name) {
  if (!name) return IOERR_OK;
  if (nameType == 2) {
    zqk::platform::removeFile(static_cast<const char*>(name));
  } else if (nameType == 4) {
    const auto* w = static_cast<const char16_t*>(name);
    char* os = systemPath(w, wideLength(w, kMaxWideUnits));
    if (os) zqk::platform::removeFile(os);
    std::free(os);
  }
  return IOERR_OK;
}

IOERR IOSetFileTime(IOHandle* native, const uint32_t time[4]) {
  if (!isNative(native) || !time) return IOERR_FAIL;
  uint32_t ms = time[3];
  if (ms >= 86400000u || time[0] > 30827 || time[1] > 12 || time[2] > 31) return IOERR_FAIL;
  int64_t seconds = 0;
  if (!zqk::platform::localTimeToUnix(static_cast<int>(time[0]), static_cast<int>(time[1]),
                                      static_cast<int>(time[2]), static_cast<int>(ms / 3600000),
                                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                                      &seconds))
    return IOERR_FAIL;
  // The system keeps no settable creation time here: the modification time
  // carries the value.
  return zqk::platform::setFileModifiedTime(nativeOf(native)->fd, seconds, (ms % 1000) * 1000000u);
}

}  // extern "C"

namespace zqk::io {

IOERR adoptNativeFile(IOHandle** out, IOSpec* spec, uint32_t flags, int fd, const platform::FileIdentity& identity,
                      const char* osPath) {
  Opened o;
  o.fd = fd;
  o.identity = identity;
  return makeHandle(out, spec, flags, o, osPath, false);
}

}  // namespace zqk::io
