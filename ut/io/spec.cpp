// Open records: the builder, the name answers every path-based
// stream class gives from its record, and the result-code mapping.
//
// Paths are native POSIX paths: a path is absolute when it starts with '/',
// and any other path is joined to the current directory with one '/'. The
// name answers split native paths (kinds 1, 2 and 4) at '/', kind 3 at ':'
// and kind 15 at '/' and ':'. The UTF-16 answers read 8-bit names as UTF-8,
// the system's character set for file names here.
#include <cstdlib>
#include <cstring>

#include "io/pathconv.h"
#include "io/stream.h"
#include "platform/file.h"
#include "zqkut/uterr.h"

namespace zqk::io {
namespace {

// Longest current directory the builder joins a relative path to.
constexpr size_t kMaxDirectory = 4096;

// The 256-byte name of kind 6 follows its u64 reference.
constexpr size_t kRefNameOffset = 8;
constexpr size_t kRefNameBytes = 256;

bool isEightBitPathKind(uint32_t kind) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 15 || kind == 25;
}

// Data size of the fixed-size kinds; 0 for kinds the builder refuses.
uint32_t fixedDataSize(uint32_t kind) {
  switch (kind) {
    case 6: case 9: case 11: case 12: case 33: case 34: return IOSPEC_SIZE_NAMED;
    case 7: case 38: return IOSPEC_SIZE_PREFIX;
    case 8: return IOSPEC_SIZE_RANGE;
    case 35: return IOSPEC_SIZE_DOCUMENT;
    default: return 0;
  }
}

size_t boundedUnits(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// Allocates the zero-filled record for dataSize bytes of data; null when the
// size does not fit (*rc -17) or memory is short (*rc -3).
IOSpec* newRecord(uint32_t kind, size_t dataSize, IOERR* rc) {
  if (dataSize > IOSPEC_MAXDATA) {
    *rc = IOERR_NAMETOOLONG;
    return nullptr;
  }
  auto total = static_cast<uint32_t>(dataSize + IOSPEC_OVERHEAD);
  auto* spec = static_cast<IOSpec*>(std::calloc(1, total));
  if (!spec) {
    *rc = IOERR_NOMEMORY;
    return nullptr;
  }
  spec->magic = IOSPEC_MAGIC;
  spec->totalSize = total;
  spec->kind = kind;
  return spec;
}

// The current directory and whether a '/' must follow it; 0 when unknown.
size_t directoryForJoin(char* dir, bool* needSlash) {
  size_t n = platform::currentDirectory(dir, kMaxDirectory);
  if (n == 0) return 0;
  *needSlash = dir[n - 1] != '/';
  return n;
}

IOERR buildEightBitPath(bool absolutise, uint32_t kind, const char* path, IOSpec** out) {
  size_t len = strnlen(path, IOSPEC_MAXDATA + 1);
  if (len >= IOSPEC_MAXDATA) return IOERR_NAMETOOLONG;
  char dir[kMaxDirectory];
  size_t dirLen = 0;
  bool slash = false;
  if (absolutise && path[0] != '/') {
    dirLen = directoryForJoin(dir, &slash);
    if (dirLen == 0) return IOERR_NOMEMORY;
  }
  IOERR rc = IOERR_OK;
  IOSpec* spec = newRecord(kind, dirLen + (slash ? 1 : 0) + len + 1, &rc);
  if (!spec) return rc;
  char* d = static_cast<char*>(specData(spec));
  if (dirLen) std::memcpy(d, dir, dirLen);
  if (slash) d[dirLen++] = '/';
  std::memcpy(d + dirLen, path, len);
  *out = spec;
  return IOERR_OK;
}

IOERR buildWidePath(bool absolutise, const char16_t* path, IOSpec** out) {
  constexpr size_t kMaxUnits = IOSPEC_MAXDATA / 2;
  size_t len = boundedUnits(path, kMaxUnits + 1);
  if (len >= kMaxUnits) return IOERR_NAMETOOLONG;
  char dir[kMaxDirectory];
  size_t dirLen = 0, dirUnits = 0;
  bool slash = false;
  if (absolutise && path[0] != u'/') {
    dirLen = directoryForJoin(dir, &slash);
    if (dirLen == 0) return IOERR_NOMEMORY;
    dirUnits = utf16Length(dir, dirLen);
  }
  size_t units = dirUnits + (slash ? 1 : 0) + len + 1;
  if (units > kMaxUnits) return IOERR_NAMETOOLONG;
  IOERR rc = IOERR_OK;
  IOSpec* spec = newRecord(4, units * 2, &rc);
  if (!spec) return rc;
  auto* d = static_cast<char16_t*>(specData(spec));
  if (dirLen) toUtf16(dir, dirLen, d);
  if (slash) d[dirUnits++] = u'/';
  std::memcpy(d + dirUnits, path, len * 2);
  *out = spec;
  return IOERR_OK;
}

// ---- names ----

// The name a record holds: chars (bytes, or units when wide) without the
// terminator, inside the record's data.
struct StoredName {
  const void* text;
  size_t chars;
  bool wide;
};

bool isSeparator(uint32_t kind, uint32_t c) {
  switch (kind) {
    case 3: return c == ':';
    case 15: return c == '/' || c == ':';
    default: return c == '/';
  }
}

// The path of kinds 1-4 and 15 and the name of kind 6; false for other kinds.
bool storedName(const IOSpec* spec, StoredName* n) {
  const auto* d = static_cast<const unsigned char*>(specData(spec));
  size_t size = specDataSize(spec);
  switch (spec->kind) {
    case 1: case 2: case 3: case 15:
      *n = {d, strnlen(reinterpret_cast<const char*>(d), size), false};
      return true;
    case 4:
      *n = {d, boundedUnits(reinterpret_cast<const char16_t*>(d), size / 2), true};
      return true;
    case 6: {
      if (size < kRefNameOffset) return false;
      size_t room = size - kRefNameOffset < kRefNameBytes ? size - kRefNameOffset : kRefNameBytes;
      *n = {d + kRefNameOffset, strnlen(reinterpret_cast<const char*>(d + kRefNameOffset), room), false};
      return true;
    }
    default: return false;
  }
}

bool validRecord(const IOSpec* spec) {
  return spec && spec->magic == IOSPEC_MAGIC && spec->totalSize >= IOSPEC_OVERHEAD;
}

// The part of n after its last separator (kind 6 names are whole).
StoredName baseOf(uint32_t kind, const StoredName& n) {
  if (kind == 6) return n;
  size_t start = 0;
  for (size_t i = n.chars; i > 0; --i) {
    uint32_t c = n.wide ? static_cast<const char16_t*>(n.text)[i - 1]
                        : static_cast<const unsigned char*>(n.text)[i - 1];
    if (isSeparator(kind, c)) {
      start = i;
      break;
    }
  }
  if (n.wide) return {static_cast<const char16_t*>(n.text) + start, n.chars - start, true};
  return {static_cast<const char*>(n.text) + start, n.chars - start, false};
}

// Copies n in its own character type, terminated; capacity in bytes.
IOERR copyOwnType(const StoredName& n, void* out, size_t capacity) {
  size_t unit = n.wide ? 2 : 1;
  if (n.chars >= capacity / unit) return IOERR_NAMETOOLONG;
  std::memcpy(out, n.text, n.chars * unit);
  std::memset(static_cast<char*>(out) + n.chars * unit, 0, unit);
  return IOERR_OK;
}

// Copies n as UTF-16, terminated; capacity in units.
IOERR copyWide(const StoredName& n, char16_t* out, size_t capacity) {
  if (n.wide) return copyOwnType(n, out, capacity * 2);
  const char* s = static_cast<const char*>(n.text);
  size_t units = utf16Length(s, n.chars);
  if (units >= capacity) return IOERR_NAMETOOLONG;
  toUtf16(s, n.chars, out);
  out[units] = 0;
  return IOERR_OK;
}

bool hasWideAnswer(uint32_t kind) { return kind == 1 || kind == 2 || kind == 3 || kind == 4; }

}  // namespace

IOERR specBaseName(const IOSpec* spec, void* out, size_t capacity) {
  StoredName n;
  if (!validRecord(spec) || !storedName(spec, &n)) return IOERR_BADSPEC;
  return copyOwnType(baseOf(spec->kind, n), out, capacity);
}

IOERR specBaseNameW(const IOSpec* spec, char16_t* out, size_t capacity) {
  StoredName n;
  if (!validRecord(spec) || !hasWideAnswer(spec->kind) || !storedName(spec, &n)) return IOERR_BADSPEC;
  return copyWide(baseOf(spec->kind, n), out, capacity);
}

IOERR specFullName(const IOSpec* spec, void* out, size_t capacity) {
  StoredName n;
  if (!validRecord(spec) || spec->kind == 6 || !storedName(spec, &n)) return IOERR_BADSPEC;
  return copyOwnType(n, out, capacity);
}

IOERR specFullNameW(const IOSpec* spec, char16_t* out, size_t capacity) {
  StoredName n;
  if (!validRecord(spec) || !hasWideAnswer(spec->kind) || !storedName(spec, &n)) return IOERR_BADSPEC;
  return copyWide(n, out, capacity);
}

IOERR specSubFileName(const IOSpec* spec, void* out, size_t capacity, uint32_t offset) {
  if (!validRecord(spec) || offset == 0) return IOERR_BADSPEC;
  const auto* d = static_cast<const unsigned char*>(specData(spec));
  size_t size = specDataSize(spec);
  StoredName n;
  switch (spec->kind) {
    case 1: case 2: case 3: case 15:
      if (offset >= size) return IOERR_BADSPEC;
      n = {d + offset, strnlen(reinterpret_cast<const char*>(d + offset), size - offset), false};
      return copyOwnType(n, out, capacity);
    case 6:
      if (size < kRefNameOffset + kRefNameBytes || offset >= kRefNameBytes) return IOERR_BADSPEC;
      n = {d + kRefNameOffset + offset,
           strnlen(reinterpret_cast<const char*>(d + kRefNameOffset + offset), kRefNameBytes - offset), false};
      return copyOwnType(n, out, capacity);
    case 4: {
      // The part after '?' of a UTF-16 path, as UTF-8 (never by dropping the
      // high byte of each unit).
      size_t units = size / 2;
      if (offset >= units) return IOERR_BADSPEC;
      const char16_t* s = reinterpret_cast<const char16_t*>(d) + offset;
      size_t len = boundedUnits(s, units - offset);
      size_t bytes = utf8Length(s, len);
      if (bytes == kBadUtf16) return IOERR_BADSPEC;
      if (bytes >= capacity) return IOERR_NAMETOOLONG;
      toUtf8(s, len, static_cast<char*>(out));
      static_cast<char*>(out)[bytes] = 0;
      return IOERR_OK;
    }
    default: return IOERR_BADSPEC;
  }
}

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

IOERR IOBuildSpec(int absolutise, uint32_t kind, const void* data, IOSpec** out) {
  if (kind < 1 || kind > 38) return IOERR_BADSPEC;
  if (!out) return IOERR_BADARG;
  if (kind == 13) {
    IOERR rc = IOERR_OK;
    IOSpec* spec = newRecord(kind, 0, &rc);
    if (!spec) return rc;
    std::memcpy(specData(spec), &data, sizeof data);  // the handle pointer itself
    *out = spec;
    return IOERR_OK;
  }
  bool path = isEightBitPathKind(kind) || kind == 4;
  uint32_t fixed = fixedDataSize(kind);
  if (!path && fixed == 0) return IOERR_BADSPEC;
  if (!data) return IOERR_BADARG;
  if (kind == 4) return buildWidePath(absolutise != 0, static_cast<const char16_t*>(data), out);
  if (path) return buildEightBitPath(absolutise != 0, kind, static_cast<const char*>(data), out);
  IOERR rc = IOERR_OK;
  IOSpec* spec = newRecord(kind, fixed, &rc);
  if (!spec) return rc;
  std::memcpy(specData(spec), data, fixed);
  *out = spec;
  return IOERR_OK;
}

IOERR IOAllocSpec(uint32_t kind, const void* data, IOSpec** out) { return IOBuildSpec(1, kind, data, out); }

uint32_t IOMapIOERR(int32_t code) {
  switch (code) {
    case IOERR_OK: return UTERR_OK;
    case IOERR_BADSPEC: return UTERR_UNSUPPORTED;
    case IOERR_NOMEMORY: return UTERR_NOMEMORY;
    case IOERR_BADARG: return UTERR_BADARG;
    case IOERR_CANTOPEN: return UTERR_CANTOPEN;
    case IOERR_CANTCREATE: return UTERR_CANTCREATE;
    case IOERR_BADINFOID: return UTERR_BADINFOID;
    case IOERR_SEEKRANGE: return UTERR_BADPOSITION;
    case IOERR_EOF: return UTERR_EOF;
    case IOERR_NAMETOOLONG: return UTERR_NAMETOOLONG;
    default: return UTERR_GENERAL;
  }
}

IOERR IOSpecBaseName(const IOSpec* spec, void* out) {
  if (!validRecord(spec)) return IOERR_BADSPEC;
  return specBaseName(spec, out, spec->kind == 6 ? kRefNameBytes : specDataSize(spec));
}
IOERR IOSpecBaseNameW(const IOSpec* spec, char16_t* out) { return specBaseNameW(spec, out, IONAMEW_UNITS); }
IOERR IOSpecFullName(const IOSpec* spec, void* out) {
  if (!validRecord(spec)) return IOERR_BADSPEC;
  return specFullName(spec, out, specDataSize(spec));
}
IOERR IOSpecFullNameW(const IOSpec* spec, char16_t* out) { return specFullNameW(spec, out, IONAMEW_UNITS); }

IOERR IOSpecNameType(const IOSpec* spec, uint32_t* out) {
  if (!validRecord(spec)) return IOERR_BADSPEC;
  switch (spec->kind) {
    case 1: case 2: case 3: case 4: case 15: *out = spec->kind; return IOERR_OK;
    case 5: case 6: *out = 3; return IOERR_OK;
    default: return IOERR_BADSPEC;
  }
}

IOERR IOSpecSubFileName(const IOSpec* spec, void* out, uint32_t offset) {
  if (!validRecord(spec)) return IOERR_BADSPEC;
  return specSubFileName(spec, out, spec->kind == 6 ? kRefNameBytes : specDataSize(spec), offset);
}

}  // extern "C"
