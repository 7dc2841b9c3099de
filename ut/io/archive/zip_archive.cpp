// Zip archive handle (IOOpen kind 39): finds the end-of-central-directory
// record, reads the central directory into the entry table and name buffer,
// and serves as a stream that passes reads and seeks through to its source.
// Format: PKWARE APPNOTE.TXT, sections 4.3.12 (central directory file
// header) and 4.3.16 (end of central directory record).
//
// Contract: the source comes in through the out pointer and is borrowed,
// never closed; a failed open frees everything it built, sets the out
// pointer to null and leaves the source open. Close frees the table, the
// names and the indexes. Members close before their archive.
//
// The archive is outside data, so beyond the plain reading of the records:
// every record read must come back whole (-14 otherwise); the directory must
// lie before the end record and hold at least 46 bytes per entry it claims
// (-1 otherwise); offsets are 64-bit throughout; the name buffer grows
// geometrically and stays below 4 GiB. The end record is searched backward
// through the whole stream, in 1 KiB chunks whose partial signature match
// carries over from one chunk to the next.
#include <cstdlib>
#include <cstring>

#include "io/archive/zip.h"
#include "io/archive/source_slots.h"
#include "io/archive/zip_source.h"

namespace zqk::io {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kDirectorySignature = 0x02014B50;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kDirectoryRecordSize = 46;
constexpr uint32_t kScanChunk = 1024;
constexpr uint32_t kFirstNamesCapacity = 512;
// Directory bytes read from the source at once.
constexpr uint32_t kDirectoryBuffer = 64 * 1024;

constexpr IOHandle kZipOps = {IOZipClose, IOZipRead,    IOZipWrite, IOZipSeek,  IOZipTell,
                              IOZipGetInfo, IOZipOpen, IOZipSeek64, IOZipTell64};

bool isZipArchive(const IOHandle* h) { return h != nullptr && h->Close == IOZipClose; }

// Finds the end record and reads its fields; leaves the source at the
// directory. 0, -1 (no end record, multi-disk, a directory that cannot lie
// where the record says), -14 or the source's code.
[[nodiscard]] IOERR zipFindEndRecord(IOZipArchive* a, uint64_t* directory) {
  ZipSource src{a->source, a->wide};
  IOERR e = src.seek(2, 0);
  if (e != IOERR_OK) return e;
  if ((e = src.tell(&a->size)) != IOERR_OK) return e;

  // Backward scan, matching the signature from its last byte: 06 05 'K' 'P'.
  static constexpr uint8_t kBackward[4] = {kEndSignature >> 24, kEndSignature >> 16 & 0xFF, kEndSignature >> 8 & 0xFF,
                                           kEndSignature & 0xFF};
  uint8_t chunk[kScanChunk];
  uint32_t matched = 0;
  uint64_t end = a->size;
  bool found = false;
  uint64_t at = 0;
  while (end > 0 && !found) {
    const uint64_t start = end > kScanChunk ? end - kScanChunk : 0;
    const auto n = static_cast<uint32_t>(end - start);
    if ((e = src.readAt(start, chunk, n)) != IOERR_OK) return e;
    for (uint32_t i = n; i-- > 0;) {
      if (chunk[i] == kBackward[matched]) {
        if (++matched == 4) {
          found = true;
          at = start + i;
          break;
        }
      } else {
        matched = chunk[i] == kBackward[0] ? 1 : 0;
      }
    }
    end = start;
  }
  if (!found) return IOERR_FAIL;

  uint8_t rec[kEndRecordSize - 4];
  if ((e = src.readAt(at + 4, rec, sizeof rec)) != IOERR_OK) return e;
  const uint16_t disk = load16(rec + 0);
  const uint16_t onDisk = load16(rec + 4);
  const uint16_t total = load16(rec + 6);
  const uint32_t offset = load32(rec + 12);
  a->entryCount = total;
  if (disk != 0 || onDisk != total) return IOERR_FAIL;
  // The directory lies before the end record, with room for every entry.
  if (offset > at || uint64_t{total} * kDirectoryRecordSize > at - offset) return IOERR_FAIL;
  a->endRecord = at;
  *directory = offset;
  return src.seek(0, offset);
}

// Directory bytes through a buffer, up to the end record.
class DirectoryReader {
 public:
  DirectoryReader(const ZipSource& src, uint64_t from, uint64_t limit, uint8_t* buffer)
      : src_(src), next_(from), limit_(limit), buffer_(buffer) {}

  // Copies the next n bytes to dst (null: skips them). -14 when the
  // directory ends first, or the source's code.
  [[nodiscard]] IOERR take(uint8_t* dst, uint64_t n) {
    while (n > 0) {
      if (at_ == held_) {
        IOERR e = refill();
        if (e != IOERR_OK) return e;
      }
      const uint32_t part = static_cast<uint32_t>(n < held_ - at_ ? n : held_ - at_);
      if (dst) {
        std::memcpy(dst, buffer_ + at_, part);
        dst += part;
      }
      at_ += part;
      n -= part;
    }
    return IOERR_OK;
  }

 private:
  [[nodiscard]] IOERR refill() {
    if (next_ >= limit_) return IOERR_SHORTRECORD;
    const uint64_t left = limit_ - next_;
    const uint32_t n = left < kDirectoryBuffer ? static_cast<uint32_t>(left) : kDirectoryBuffer;
    IOERR e = src_.readAt(next_, buffer_, n);
    if (e != IOERR_OK) return e;
    next_ += n;
    held_ = n;
    at_ = 0;
    return IOERR_OK;
  }

  ZipSource src_;
  uint64_t next_;
  uint64_t limit_;
  uint8_t* buffer_;
  uint32_t held_ = 0;
  uint32_t at_ = 0;
};

// Room for need more name bytes: 0 or -3 (also when the names would pass
// 4 GiB, which no archive below that size can hold).
[[nodiscard]] IOERR zipReserveNames(IOZipArchive* a, uint64_t need) {
  const uint64_t want = uint64_t{a->namesUsed} + need;
  if (want <= a->namesCapacity) return IOERR_OK;
  if (want > UINT32_MAX) return IOERR_NOMEMORY;
  uint64_t cap = uint64_t{a->namesCapacity} * 2;
  if (cap < want) cap = want;
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  auto* grown = static_cast<char*>(std::realloc(a->names, cap));
  if (grown == nullptr) return IOERR_NOMEMORY;
  a->names = grown;
  a->namesCapacity = static_cast<uint32_t>(cap);
  return IOERR_OK;
}

[[nodiscard]] IOERR zipReadDirectory(IOZipArchive* a, uint64_t directory) {
  if (a->entryCount == 0) return IOERR_FAIL;
  a->entries = static_cast<IOZipEntry*>(std::calloc(a->entryCount, sizeof(IOZipEntry)));
  a->names = static_cast<char*>(std::malloc(kFirstNamesCapacity));
  if (a->entries == nullptr || a->names == nullptr) return IOERR_NOMEMORY;
  a->namesCapacity = kFirstNamesCapacity;
  auto* buffer = static_cast<uint8_t*>(std::malloc(kDirectoryBuffer));
  if (buffer == nullptr) return IOERR_NOMEMORY;
  DirectoryReader dir(ZipSource{a->source, a->wide}, directory, a->endRecord, buffer);
  IOERR e = IOERR_OK;
  for (uint32_t i = 0; i < a->entryCount && e == IOERR_OK; ++i) {
    uint8_t rec[kDirectoryRecordSize];
    if ((e = dir.take(rec, sizeof rec)) != IOERR_OK) break;
    if (load32(rec) != kDirectorySignature) {
      e = IOERR_FAIL;
      break;
    }
    const uint16_t nameLength = load16(rec + 28);
    const uint32_t skip = uint32_t{load16(rec + 30)} + load16(rec + 32);
    if ((e = zipReserveNames(a, uint64_t{nameLength} + 1)) != IOERR_OK) break;
    char* name = a->names + a->namesUsed;
    if ((e = dir.take(reinterpret_cast<uint8_t*>(name), nameLength)) != IOERR_OK) break;
    for (uint16_t k = 0; k < nameLength; ++k)
      if (name[k] == '\\') name[k] = '/';
    name[nameLength] = '\0';
    IOZipEntry& entry = a->entries[i];
    entry.nameOffset = a->namesUsed;
    entry.nameLength = nameLength;
    entry.headerOffset = load32(rec + 42);
    entry.packedSize = load32(rec + 20);
    a->namesUsed += uint32_t{nameLength} + 1;
    e = dir.take(nullptr, skip);
  }
  std::free(buffer);
  return e;
}

}  // namespace

IOERR openZipArchive(IOHandle** out, uint32_t, void*, uint32_t) { return IOZipOpenArchive(out); }

IOERR setZipInfo(IOHandle* h, uint32_t id, void* value) {
  return IOZipSetInfo(h, id, static_cast<uint32_t*>(value));
}

}  // namespace zqk::io

using namespace zqk::io;

namespace {
using Slots = SourceSlots<IOZipArchive, zipArchiveOf>;
}  // namespace

extern "C" {

IOERR IOZipOpenArchive(IOHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return IOERR_BADARG;
  IOHandle* source = *handle;
  auto* a = static_cast<IOZipArchive*>(std::calloc(1, sizeof(IOZipArchive)));
  if (a == nullptr) {
    *handle = nullptr;
    return IOERR_NOMEMORY;
  }
  a->handle = kZipOps;
  a->self = a;
  a->source = source;
  a->matchMode = 1;
  a->wide = source->GetInfo(source, IOINFO_SEEK64, nullptr) == IOERR_OK;
  uint64_t directory = 0;
  IOERR e = zipFindEndRecord(a, &directory);
  if (e == IOERR_OK) e = zipReadDirectory(a, directory);
  if (e != IOERR_OK) {
    (void)IOZipClose(&a->handle);
    *handle = nullptr;
    return e;
  }
  *handle = &a->handle;
  return IOERR_OK;
}

ZQKAPI IOERR IOZipClose(IOHandle* h) {
  if (h == nullptr) return IOERR_OK;
  IOZipArchive* a = zipArchiveOf(h);
  zipFreeIndexes(a);
  std::free(a->entries);
  std::free(a->names);
  std::free(a->self);
  return IOERR_OK;
}

ZQKAPI IOERR IOZipRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  return Slots::read(h, buffer, count, got);
}

ZQKAPI IOERR IOZipWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  return Slots::write(h, buffer, count, put);
}

ZQKAPI IOERR IOZipSeek(IOHandle* h, uint16_t origin, int32_t offset) { return Slots::seek(h, origin, offset); }

ZQKAPI IOERR IOZipTell(IOHandle* h, uint32_t* position) { return Slots::tell(h, position); }

ZQKAPI IOERR IOZipSeek64(IOHandle* h, uint16_t origin, int64_t offset) { return Slots::seek64(h, origin, offset); }

ZQKAPI IOERR IOZipTell64(IOHandle* h, uint64_t* position) { return Slots::tell64(h, position); }

ZQKAPI IOERR IOZipGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOZipArchive* a = zipArchiveOf(h);
  switch (id) {
    case IOINFO_SOURCE:
      *static_cast<IOHandle**>(out) = a->source;
      return IOERR_OK;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_ZIP;
      return IOERR_OK;
    default:
      return a->source->GetInfo(a->source, id, out);
  }
}

ZQKAPI IOERR IOZipOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (kind != IOSPEC_ZIPMEMBER) return IOOpen(out, kind, spec, flags);
  if (out == nullptr || spec == nullptr) return IOERR_BADARG;
  auto* ms = static_cast<IOZipMemberSpec*>(spec);
  if (!isZipArchive(ms->archive)) return IOERR_BADARG;
  IOZipArchive* a = zipArchiveOf(ms->archive);
  // No stored name is longer than a u16 length allows.
  const size_t length = strnlen(ms->name, UINT16_MAX + 1);
  if (length > UINT16_MAX) return IOERR_CANTOPEN;
  uint32_t index = 0;
  IOERR e = zipFindEntry(a, ms->name, static_cast<uint32_t>(length), &index);
  if (e != IOERR_OK) return e;
  return IOZipOpenMember(out, index, a);
}

ZQKAPI IOERR IOZipSetInfo(IOHandle* archive, uint32_t id, uint32_t* value) {
  if (id == IOZIPINFO_MATCHMODE && isZipArchive(archive) && value != nullptr)
    zipArchiveOf(archive)->matchMode = *value;
  return IOERR_OK;
}

}  // extern "C"
