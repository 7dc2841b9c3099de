// Cabinet file stream (kind 42, opened through the archive's Open slot): a
// range over the file's folder's data stream, opened on first use.
//
// Contract: the file owns its range and Close closes it, never the archive
// or the folder's streams, which every file of the folder shares. A file of
// no bytes has no range: it reads as the end of data and seeks only to 0.
// Continued files and files of an unsupported folder fail their first use
// with -1.
#include <cstdlib>
#include <cstring>

#include "io/archive/cab.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

constexpr uint32_t kNameTypeUtf16 = 4;
constexpr uint32_t kMaxNameUnits = IOCAB_FULLNAMEUNITS - 1;

IOCabFile* fileOf(IOHandle* h) { return streamOf<IOCabFile>(h); }
const IOCabFileEntry& entryOf(const IOCabFile* f) { return f->archive->files[f->index]; }

bool isLeap(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// An empty file's answer to a seek: only position 0 exists.
IOERR emptySeek(uint16_t origin, int64_t offset) {
  if (origin > 2) return IOERR_BADARG;
  return offset == 0 ? IOERR_OK : IOERR_SEEKRANGE;
}

}  // namespace

// Seconds from 1969-12-31 00:00 of the cabinet's own clock. A month field
// above 12 counts as December's end, a day of 0 adds nothing.
uint32_t cabDosTime(uint16_t date, uint16_t time) {
  static constexpr uint16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint32_t y = date >> 9, m = (date >> 5) & 15, day = date & 31;
  uint64_t days = 3652 + 365 * uint64_t{y} + day;
  for (uint32_t k = 1; k < m && k <= 12; ++k) days += kMonthDays[k - 1] + (k == 2 && isLeap(1980 + y) ? 1 : 0);
  if (y > 0) days += (y - 1) / 4 + 1 - (y + 79) / 100 + (y + 379) / 400;
  const uint64_t s = ((days * 24 + (time >> 11)) * 60 + ((time >> 5) & 63)) * 60 + 2 * (time & 31);
  return static_cast<uint32_t>(s);
}

IOERR cabPrepareFile(IOCabFile* file, uint16_t* status) {
  if (file->range != nullptr) return IOERR_OK;
  IOCabArchive* a = file->archive;
  const IOCabFileEntry& entry = entryOf(file);
  if (cabContinued(entry.folder)) {
    if (status != nullptr) *status |= IOCABSTATUS_CONTINUED;
    return IOERR_FAIL;
  }
  if (entry.folder >= a->folderCount) return IOERR_FAIL;
  IOCabFolder* f = &a->folders[entry.folder];
  IOERR e = cabOpenFolderData(f, status);
  if (e != IOERR_OK || entry.size == 0) return e;
  if (uint64_t{entry.offset} + entry.size > f->stream.unpackedTotal) return IOERR_FAIL;
  IORangeSpec range{f->data, entry.offset, uint64_t{entry.offset} + entry.size - 1};
  IOHandle* r = nullptr;
  e = f->data->Open(&r, IOSPEC_RANGE, &range, file->flags);
  if (e != IOERR_OK) return e;
  file->range = r;
  return IOERR_OK;
}

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

ZQKAPI IOERR IOCabFileClose(IOHandle* h) {
  if (h == nullptr) return IOERR_OK;
  IOCabFile* f = fileOf(h);
  if (f->range != nullptr) (void)f->range->Close(f->range);
  std::free(f->self);
  return IOERR_OK;
}

ZQKAPI IOERR IOCabFileRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IOCabFile* f = fileOf(h);
  IOERR e = cabPrepareFile(f, nullptr);
  if (e != IOERR_OK) return e;
  if (f->range == nullptr) {  // no bytes
    if (got != nullptr) *got = 0;
    return count == 0 ? IOERR_OK : IOERR_EOF;
  }
  return f->range->Read(f->range, buffer, count, got);
}

ZQKAPI IOERR IOCabFileWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IOCabFile* f = fileOf(h);
  IOERR e = cabPrepareFile(f, nullptr);
  if (e != IOERR_OK) return e;
  if (f->range == nullptr) return IOERR_UNSUPPORTED;
  return f->range->Write(f->range, buffer, count, put);
}

ZQKAPI IOERR IOCabFileSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IOCabFile* f = fileOf(h);
  IOERR e = cabPrepareFile(f, nullptr);
  if (e != IOERR_OK) return e;
  if (f->range == nullptr) return emptySeek(origin, offset);
  return f->range->Seek(f->range, origin, offset);
}

ZQKAPI IOERR IOCabFileSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IOCabFile* f = fileOf(h);
  IOERR e = cabPrepareFile(f, nullptr);
  if (e != IOERR_OK) return e;
  if (f->range == nullptr) return emptySeek(origin, offset);
  return f->range->Seek64(f->range, origin, offset);
}

ZQKAPI IOERR IOCabFileTell(IOHandle* h, uint32_t* position) {
  IOCabFile* f = fileOf(h);
  IOERR e = cabPrepareFile(f, nullptr);
  if (e != IOERR_OK) return e;
  if (f->range == nullptr) {
    *position = 0;
    return IOERR_OK;
  }
  return f->range->Tell(f->range, position);
}

ZQKAPI IOERR IOCabFileTell64(IOHandle* h, uint64_t* position) {
  IOCabFile* f = fileOf(h);
  IOERR e = cabPrepareFile(f, nullptr);
  if (e != IOERR_OK) return e;
  if (f->range == nullptr) {
    *position = 0;
    return IOERR_OK;
  }
  return f->range->Tell64(f->range, position);
}

ZQKAPI IOERR IOCabFileGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOCabFile* f = fileOf(h);
  const IOCabFileEntry& entry = entryOf(f);
  switch (id) {
    case IOINFO_FULLNAME: {
      auto* dst = static_cast<char16_t*>(out);
      uint32_t n = entry.nameLength - 1;
      if (n > kMaxNameUnits) n = kMaxNameUnits;
      std::memcpy(dst, f->archive->names + entry.nameOffset, n * sizeof(char16_t));
      dst[n] = 0;
      return IOERR_OK;
    }
    case IOINFO_SOURCE:
      return f->archive->handle.GetInfo(&f->archive->handle, IOINFO_SOURCE, out);
    case IOINFO_SIZE:
      *static_cast<uint32_t*>(out) = entry.size;
      return IOERR_OK;
    case IOINFO_TIME:
      *static_cast<uint32_t*>(out) = cabDosTime(entry.date, entry.time);
      return IOERR_OK;
    case IOINFO_NAMETYPE:
      *static_cast<uint32_t*>(out) = kNameTypeUtf16;
      return IOERR_OK;
    case IOINFO_SEEK64:
      return IOERR_UNSUPPORTED;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_CABFILE;
      return IOERR_OK;
    default: {
      IOERR e = cabPrepareFile(f, nullptr);
      if (e != IOERR_OK) return e;
      if (f->range == nullptr) return IOERR_UNSUPPORTED;
      return f->range->GetInfo(f->range, id, out);
    }
  }
}

}  // extern "C"
