// Cabinet archive handle (IOOpen kind 41): reads the header (with its
// reserve fields and cabinet-set names), the folder entries and the file
// entries with their names, and serves as a stream that passes reads and
// seeks through to its source. Its Open slot opens files (kind 42).
// Format: the Microsoft Cabinet format (CFHEADER, CFFOLDER, CFFILE).
//
// Contract: the source comes in through the out pointer and is borrowed,
// never closed; a failed open frees everything it built and leaves the
// source in the out pointer (null only when the handle itself could not be
// allocated). Close frees the tables and names and closes each folder's
// decoder and block ranges, never the source or open file streams.
//
// The cabinet is outside data, so beyond the plain reading of the records:
// the cabinet's size is taken first, and the folder and file counts are
// checked against the bytes left for their entries before anything is
// allocated for them (-14); names stop at their first 0 byte and must end
// within 512 bytes (-1), as the cabinet-set names must.
#include <cstdlib>
#include <cstring>

#include "io/archive/cab.h"
#include "io/archive/source_slots.h"
#include "io/archive/zip_source.h"

namespace zqk::io {
namespace {

constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kFolderEntrySize = 8;
constexpr uint32_t kFileEntrySize = 16;
constexpr uint32_t kMaxString = 512;  // a name or cabinet-set string, with its NUL
constexpr uint16_t kFlagPrevious = 1;
constexpr uint16_t kFlagNext = 2;
constexpr uint16_t kFlagReserve = 4;
constexpr uint16_t kAttributeUtf8 = 0x80;
constexpr uint32_t kFirstNamesCapacity = 512;

constexpr IOHandle kCabOps = {IOCabClose,   IOCabRead, IOCabWrite,  IOCabSeek,  IOCabTell,
                              IOCabGetInfo, IOCabOpen, IOCabSeek64, IOCabTell64};
constexpr IOHandle kFileOps = {IOCabFileClose,   IOCabFileRead, IOCabFileWrite,  IOCabFileSeek,  IOCabFileTell,
                               IOCabFileGetInfo, IOOpen,        IOCabFileSeek64, IOCabFileTell64};

bool isCabArchive(const IOHandle* h) { return h != nullptr && h->Close == IOCabClose; }

// The records of the cabinet in order, read through the checked source.
class Records {
 public:
  explicit Records(const IOCabArchive* a) : src_{a->source, a->wide}, size_(a->size) {}

  [[nodiscard]] IOERR take(uint8_t* dst, uint32_t n) {
    if (at_ > size_ || size_ - at_ < n) return IOERR_SHORTRECORD;
    IOERR e = src_.readAt(at_, dst, n);
    if (e == IOERR_OK) at_ += n;
    return e;
  }
  [[nodiscard]] IOERR skip(uint32_t n) {
    if (at_ > size_ || size_ - at_ < n) return IOERR_SHORTRECORD;
    at_ += n;
    return IOERR_OK;
  }
  // A NUL-terminated string of at most kMaxString bytes: its bytes (without
  // the NUL) in buf, their number in *length. -1 when no NUL comes in time.
  [[nodiscard]] IOERR string(uint8_t* buf, uint32_t* length) {
    const uint64_t left = at_ < size_ ? size_ - at_ : 0;
    const auto n = static_cast<uint32_t>(left < kMaxString ? left : kMaxString);
    if (n == 0) return IOERR_FAIL;
    IOERR e = src_.readAt(at_, buf, n);
    if (e != IOERR_OK) return e;
    const void* nul = std::memchr(buf, 0, n);
    if (nul == nullptr) return IOERR_FAIL;
    *length = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - buf);
    at_ += *length + 1;
    return IOERR_OK;
  }
  uint64_t left() const { return at_ < size_ ? size_ - at_ : 0; }

 private:
  ZipSource src_;
  uint64_t size_;
  uint64_t at_ = 0;
};

// Room for need more name units: 0 or -3.
[[nodiscard]] IOERR reserveNames(IOCabArchive* a, uint32_t need) {
  const uint64_t want = uint64_t{a->namesUsed} + need;
  if (want <= a->namesCapacity) return IOERR_OK;
  uint64_t cap = a->namesCapacity == 0 ? kFirstNamesCapacity : uint64_t{a->namesCapacity} * 2;
  if (cap < want) cap = want;
  if (cap > UINT32_MAX / sizeof(char16_t)) return IOERR_NOMEMORY;
  auto* grown = static_cast<char16_t*>(std::realloc(a->names, cap * sizeof(char16_t)));
  if (grown == nullptr) return IOERR_NOMEMORY;
  a->names = grown;
  a->namesCapacity = static_cast<uint32_t>(cap);
  return IOERR_OK;
}

// Turns a name's bytes into units: each byte one unit, or UTF-8 as cabinets
// write it (one to three bytes a unit; a longer sequence, or one cut short
// by the name's end, gives 0xFFFF; continuation bytes are not checked). -1
// for a continuation byte in lead position. Stops at a 0 unit.
[[nodiscard]] IOERR decodeName(const uint8_t* b, uint32_t n, bool utf8, char16_t* out, uint32_t* units) {
  uint32_t u = 0;
  for (uint32_t i = 0; i < n;) {
    uint32_t c = b[i++];
    if (utf8 && c >= 0x80) {
      if ((c & 0xC0) == 0x80) return IOERR_FAIL;
      unsigned more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 0;
      if (more == 0) {  // four or more leading ones: n - 1 further bytes
        unsigned ones = 0;
        while (ones < 8 && (c & (0x80u >> ones)) != 0) ++ones;
        i += ones - 1 < n - i ? ones - 1 : n - i;
        c = 0xFFFF;
      } else if (more > n - i) {
        i = n;
        c = 0xFFFF;
      } else {
        c = more == 1 ? (c & 0x1F) << 6 | (b[i] & 0x3Fu) : (c & 0x0F) << 12 | (b[i] & 0x3Fu) << 6 | (b[i + 1] & 0x3Fu);
        i += more;
      }
    }
    if (c == 0) break;
    out[u++] = static_cast<char16_t>(c);
  }
  *units = u;
  return IOERR_OK;
}

[[nodiscard]] IOERR IOCabReadHeader(IOCabArchive* a, Records& rec) {
  uint8_t h[kHeaderSize];
  IOERR e = rec.take(h, kHeaderSize);
  if (e != IOERR_OK) return e;
  if (std::memcmp(h, "MSCF", 4) != 0) return IOERR_FAIL;
  a->firstFile = load32(h + 16);
  a->folderCount = load16(h + 26);
  a->fileCount = load16(h + 28);
  const uint16_t flags = load16(h + 30);
  if (a->folderCount == 0 || a->fileCount == 0) return IOERR_FAIL;
  if (flags & kFlagReserve) {
    uint8_t r[4];
    if ((e = rec.take(r, 4)) != IOERR_OK) return e;
    a->cabinetReserve = load16(r);
    a->folderReserve = r[2];
    a->blockReserve = r[3];
    if ((e = rec.skip(a->cabinetReserve)) != IOERR_OK) return e;
  }
  const int strings = (flags & kFlagPrevious ? 2 : 0) + (flags & kFlagNext ? 2 : 0);
  uint8_t buf[kMaxString];
  for (int k = 0; k < strings; ++k) {
    uint32_t length;
    if ((e = rec.string(buf, &length)) != IOERR_OK) return e;
  }
  // Every entry the header claims must fit the bytes that are left.
  const uint64_t need = uint64_t{a->folderCount} * (kFolderEntrySize + a->folderReserve) +
                        uint64_t{a->fileCount} * (kFileEntrySize + 1);
  return need > rec.left() ? IOERR_SHORTRECORD : IOERR_OK;
}

[[nodiscard]] IOERR IOCabReadFolder(IOCabArchive* a, Records& rec, IOCabFolder* f) {
  uint8_t r[kFolderEntrySize];
  IOERR e = rec.take(r, sizeof r);
  if (e != IOERR_OK) return e;
  f->stream.handle = kCabFolderOps;
  f->stream.archive = a;
  f->stream.firstBlock = load32(r);
  f->stream.blockCount = load16(r + 4);
  f->stream.compression = load16(r + 6);
  return rec.skip(a->folderReserve);
}

[[nodiscard]] IOERR IOCabReadFile(IOCabArchive* a, Records& rec, IOCabFileEntry* file) {
  uint8_t r[kFileEntrySize];
  IOERR e = rec.take(r, sizeof r);
  if (e != IOERR_OK) return e;
  file->size = load32(r);
  file->offset = load32(r + 4);
  file->folder = load16(r + 8);
  file->date = load16(r + 10);
  file->time = load16(r + 12);
  const bool utf8 = (load16(r + 14) & kAttributeUtf8) != 0;
  uint8_t name[kMaxString];
  uint32_t length;
  if ((e = rec.string(name, &length)) != IOERR_OK) return e;
  if ((e = reserveNames(a, length + 1)) != IOERR_OK) return e;
  uint32_t units;
  if ((e = decodeName(name, length, utf8, a->names + a->namesUsed, &units)) != IOERR_OK) return e;
  a->names[a->namesUsed + units] = 0;
  file->nameOffset = a->namesUsed;
  file->nameLength = units + 1;
  a->namesUsed += units + 1;
  return IOERR_OK;
}

void freeArchive(IOCabArchive* a) {
  std::free(a->names);
  std::free(a->files);
  if (a->folders != nullptr)
    for (uint32_t i = 0; i < a->folderCount; ++i) cabCloseFolder(&a->folders[i]);
  std::free(a->folders);
  std::free(a->self);
}

}  // namespace

IOERR openCabArchive(IOHandle** out, uint32_t, void*, uint32_t) { return IOCabOpenArchive(out); }

}  // namespace zqk::io

using namespace zqk::io;

namespace {
using Slots = SourceSlots<IOCabArchive, cabArchiveOf>;
}  // namespace

extern "C" {

IOERR IOCabOpenArchive(IOHandle** handle) {
  if (handle == nullptr || *handle == nullptr) return IOERR_BADARG;
  IOHandle* source = *handle;
  auto* a = static_cast<IOCabArchive*>(std::calloc(1, sizeof(IOCabArchive)));
  if (a == nullptr) {
    *handle = nullptr;
    return IOERR_NOMEMORY;
  }
  a->handle = kCabOps;
  a->self = a;
  a->source = source;
  a->wide = source->GetInfo(source, IOINFO_SEEK64, nullptr) == IOERR_OK;
  const ZipSource src{source, a->wide};
  IOERR e = src.seek(2, 0);
  if (e == IOERR_OK) e = src.tell(&a->size);
  Records rec(a);
  if (e == IOERR_OK) e = IOCabReadHeader(a, rec);
  if (e == IOERR_OK) {
    a->folders = static_cast<IOCabFolder*>(std::calloc(a->folderCount, sizeof(IOCabFolder)));
    a->files = static_cast<IOCabFileEntry*>(std::calloc(a->fileCount, sizeof(IOCabFileEntry)));
    if (a->folders == nullptr || a->files == nullptr) e = IOERR_NOMEMORY;
  }
  for (uint32_t i = 0; e == IOERR_OK && i < a->folderCount; ++i) e = IOCabReadFolder(a, rec, &a->folders[i]);
  for (uint32_t i = 0; e == IOERR_OK && i < a->fileCount; ++i) e = IOCabReadFile(a, rec, &a->files[i]);
  if (e != IOERR_OK) {
    freeArchive(a);
    return e;
  }
  *handle = &a->handle;
  return IOERR_OK;
}

ZQKAPI IOERR IOCabClose(IOHandle* h) {
  if (h == nullptr) return IOERR_OK;
  freeArchive(cabArchiveOf(h));
  return IOERR_OK;
}

ZQKAPI IOERR IOCabRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  return Slots::read(h, buffer, count, got);
}

ZQKAPI IOERR IOCabWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  return Slots::write(h, buffer, count, put);
}

ZQKAPI IOERR IOCabSeek(IOHandle* h, uint16_t origin, int32_t offset) { return Slots::seek(h, origin, offset); }

ZQKAPI IOERR IOCabTell(IOHandle* h, uint32_t* position) { return Slots::tell(h, position); }

ZQKAPI IOERR IOCabSeek64(IOHandle* h, uint16_t origin, int64_t offset) { return Slots::seek64(h, origin, offset); }

ZQKAPI IOERR IOCabTell64(IOHandle* h, uint64_t* position) { return Slots::tell64(h, position); }

ZQKAPI IOERR IOCabGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOCabArchive* a = cabArchiveOf(h);
  switch (id) {
    case IOINFO_SOURCE:
      *static_cast<IOHandle**>(out) = a->source;
      return IOERR_OK;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_CAB;
      return IOERR_OK;
    default:
      return a->source->GetInfo(a->source, id, out);
  }
}

ZQKAPI IOERR IOCabOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (kind != IOSPEC_CABFILE) return IOOpen(out, kind, spec, flags);
  if (out == nullptr || spec == nullptr) return IOERR_BADARG;
  auto* fs = static_cast<IOCabFileSpec*>(spec);
  if (!isCabArchive(fs->archive)) return IOERR_BADARG;
  IOCabArchive* a = cabArchiveOf(fs->archive);
  uint32_t index = fs->index;
  if (fs->flags & IOCABFILE_BYNAME) {
    uint32_t length = 0;
    while (length < IOCAB_NAMEUNITS && fs->name[length] != 0) ++length;
    index = a->fileCount;
    for (uint32_t i = 0; i < a->fileCount; ++i) {
      const IOCabFileEntry& f = a->files[i];
      if (f.nameLength == length + 1 &&
          std::memcmp(a->names + f.nameOffset, fs->name, length * sizeof(char16_t)) == 0) {
        index = i;
        break;
      }
    }
  }
  if (index >= a->fileCount) return IOERR_CANTOPEN;
  fs->status = 0;
  auto* file = static_cast<IOCabFile*>(std::calloc(1, sizeof(IOCabFile)));
  if (file == nullptr) {
    *out = nullptr;
    return IOERR_NOMEMORY;
  }
  file->handle = kFileOps;
  file->self = file;
  file->archive = a;
  file->index = static_cast<uint16_t>(index);
  file->flags = flags;
  // A file must lie inside its folder's decoded data: checked now, from the
  // folder's block table, rather than as a short read later.
  const IOCabFileEntry& entry = a->files[index];
  IOERR e = IOERR_OK;
  if (!cabContinued(entry.folder) && entry.folder < a->folderCount) {
    IOCabFolder* f = &a->folders[entry.folder];
    e = cabReadDataBlocks(f);
    if (e == IOERR_OK && uint64_t{entry.offset} + entry.size > f->stream.unpackedTotal) e = IOERR_FAIL;
  }
  if (e == IOERR_OK && (fs->flags & IOCABFILE_NOW)) e = cabPrepareFile(file, &fs->status);
  if (e != IOERR_OK) {
    std::free(file);
    *out = nullptr;
    return e;
  }
  *out = &file->handle;
  return IOERR_OK;
}

}  // extern "C"
