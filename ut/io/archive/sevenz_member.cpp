// 7z member stream (kind 44, opened through the archive's Open slot): the
// member is extracted whole, on its first read, into a delete-on-close "IOC"
// temporary stream, and read from there.
//
// Contract: the member owns its temporary stream and closes it; it never
// closes the archive. Seeks stay within 0 to the member's size (-8 beyond);
// reading at or past the size gives -9.
#include <cstdlib>
#include <cstring>

#include "io/archive/sevenz.h"

namespace zqk::io {
namespace {

// The size is looked up in the archive's database on each call, so the archive must stay open
// while the member is read, seeked or queried.
uint64_t memberSize(const IO7zMember* m) { return m->archive->db->db.Files[m->fileIndex].Size; }

// NTFS file time (100 ns since 1601) to the u32 seconds the toolkit counts
// from 1969-12-31 00:00 UTC.
uint32_t toolkitTime(const CNtfsFileTime& t) {
  const uint64_t ticks = uint64_t{t.High} << 32 | t.Low;
  // Adding 0x49F0C080 modulo 2^32 subtracts the 11644387200 seconds from 1601 to the toolkit's
  // epoch. For 1970-01-01 the ticks give 11644473600 seconds, and the truncated sum is 86400, one
  // day.
  return static_cast<uint32_t>(ticks / 10000000 + 0x49F0C080u);
}

[[nodiscard]] IOERR seekTemp(IOHandle* t, uint64_t position) {
  // The null output makes this a pure probe: Seek64 is used only if the stream both reports it and
  // fills the slot.
  if (t->GetInfo(t, IOINFO_SEEK64, nullptr) == IOERR_OK && t->Seek64 != nullptr)
    return t->Seek64(t, 0, static_cast<int64_t>(position));
  // The 32-bit fallback takes a signed offset, so a position past INT32_MAX is refused rather than
  // wrapped to a negative one.
  if (position > INT32_MAX) return IOERR_SEEKRANGE;
  return t->Seek(t, 0, static_cast<int32_t>(position));
}

}  // namespace
}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

ZQKAPI IOERR IO7zNodeClose(IOHandle* h) {
  if (h == nullptr) return IOERR_BADARG;
  IO7zMember* m = sevenzMemberOf(h);
  if (m->temp != nullptr) (void)m->temp->Close(m->temp);
  // Nothing of m may be touched after this, so the temporary stream is closed first.
  std::free(m->self);
  return IOERR_OK;
}

ZQKAPI IOERR IO7zNodeRead(IOHandle* h, void* buffer, uint32_t n, uint32_t* got) {
  if (buffer == nullptr || n == 0) return IOERR_BADARG;
  IO7zMember* m = sevenzMemberOf(h);
  if (got != nullptr) *got = 0;
  const uint64_t size = memberSize(m);
  IOERR e = IOERR_OK;
  // Extraction is requested only when the read reaches past the bytes already in the temporary
  // stream; an empty member never gets here.
  if (m->position + n > m->extracted && m->extracted < size) {
    uint16_t status = 0;
    e = IO7zExtractNode(&status, m->position + n - m->extracted, m, m->archive);
  }
  // Tested before e, so a read at the end reports end of file even if extraction failed.
  if (m->position >= size) return IOERR_EOF;
  if (e != IOERR_OK) return e;
  if ((e = seekTemp(m->temp, m->position)) != IOERR_OK) return e;
  auto* dst = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  // Short reads from the temporary stream are continued. With 100 bytes extracted, position 90 and
  // n 20, the loop delivers 10 bytes and returns OK; the next read gives IOERR_EOF.
  while (done < n && m->position < m->extracted) {
    const uint64_t left = m->extracted - m->position;
    const uint32_t want = left < n - done ? static_cast<uint32_t>(left) : n - done;
    uint32_t part = 0;
    e = m->temp->Read(m->temp, dst + done, want, &part);
    // Checked before part is added, so done cannot pass n, nor position pass extracted.
    if (part > want) return IOERR_FAIL;
    done += part;
    m->position += part;
    if (got != nullptr) *got = done;
    if (e != IOERR_OK && e != IOERR_EOF) return e;
    if (part == 0) return IOERR_FAIL;  // the stream lost bytes it was given
  }
  return IOERR_OK;
}

ZQKAPI IOERR IO7zNodeWrite(IOHandle*, const void*, uint32_t, uint32_t*) { return IOERR_OK; }

// Only the position changes here; the next read moves the temporary stream to it. Origins other
// than 1 (current) and 2 (end) count from the start, and a target equal to the size is allowed.
ZQKAPI IOERR IO7zNodeSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IO7zMember* m = sevenzMemberOf(h);
  const uint64_t size = memberSize(m);
  int64_t target = offset;
  if (origin == 1 && __builtin_add_overflow(static_cast<int64_t>(m->position), offset, &target))
    return IOERR_SEEKRANGE;
  if (origin == 2 && __builtin_add_overflow(static_cast<int64_t>(size), offset, &target)) return IOERR_SEEKRANGE;
  if (target < 0 || static_cast<uint64_t>(target) > size) return IOERR_SEEKRANGE;
  m->position = static_cast<uint64_t>(target);
  return IOERR_OK;
}

ZQKAPI IOERR IO7zNodeSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IO7zMember* m = sevenzMemberOf(h);
  // The size is cut to its low 32 bits and read as signed, so a 3 GiB member gives a negative size
  // and every target is refused.
  const auto size = static_cast<int32_t>(static_cast<uint32_t>(memberSize(m)));
  int64_t target = offset;
  // Summing in 64 bits keeps two 32-bit values from overflowing before the range check.
  if (origin == 1) target = int64_t{static_cast<int32_t>(static_cast<uint32_t>(m->position))} + offset;
  if (origin == 2) target = int64_t{size} + offset;
  if (target < 0 || target > size || target > INT32_MAX) return IOERR_SEEKRANGE;
  m->position = static_cast<uint64_t>(target);
  return IOERR_OK;
}

ZQKAPI IOERR IO7zNodeTell64(IOHandle* h, uint64_t* position) {
  if (position == nullptr) return IOERR_BADARG;
  *position = sevenzMemberOf(h)->position;
  return IOERR_OK;
}

ZQKAPI IOERR IO7zNodeTell(IOHandle* h, uint32_t* position) {
  if (position == nullptr) return IOERR_BADARG;
  *position = static_cast<uint32_t>(sevenzMemberOf(h)->position);
  return IOERR_OK;
}

ZQKAPI IOERR IO7zNodeGetInfo(IOHandle* h, uint32_t id, void* out) {
  IO7zMember* m = sevenzMemberOf(h);
  const CSzArEx* db = m->archive->db;
  const CSzFileItem& file = db->db.Files[m->fileIndex];
  switch (id) {
    case IOINFO_FULLNAME: {
      // Units with the terminator; at most 512 with the directory's '/'.
      const size_t units = SzArEx_GetFileNameUtf16(db, m->fileIndex, nullptr);
      // Bounds the second call's write into name. The caller's buffer must take up to 512 units,
      // 1024 bytes.
      if (units == 0 || units > 512) return IOERR_FAIL;
      UInt16 name[512];
      (void)SzArEx_GetFileNameUtf16(db, m->fileIndex, name);
      size_t length = units - 1;
      name[length] = 0;
      if (file.IsDir && (length == 0 || name[length - 1] != '/')) {
        // The slash needs one more unit beside the terminator: "dir" has length 3, becomes "dir/"
        // and copies 10 bytes.
        if (length + 1 > 511) return IOERR_FAIL;
        name[length++] = '/';
        name[length] = 0;
      }
      std::memcpy(out, name, (length + 1) * 2);
      return IOERR_OK;
    }
    case IOINFO_SIZE: *static_cast<uint32_t*>(out) = static_cast<uint32_t>(file.Size); return IOERR_OK;
    case IOINFO_TIME: *static_cast<uint32_t*>(out) = file.MTimeDefined ? toolkitTime(file.MTime) : 0; return IOERR_OK;
    case IOINFO_NAMETYPE: *static_cast<uint32_t*>(out) = IOSPEC_UNICODEPATH; return IOERR_OK;
    // A caller probing as seekTemp does therefore falls back to the 32-bit Seek.
    case IOINFO_SEEK64: return IOERR_UNSUPPORTED;
    case IOINFO_KIND: *static_cast<uint32_t*>(out) = IOSPEC_7ZMEMBER; return IOERR_OK;
    // Other ids are answered by the archive's own handle.
    default: return m->archive->handle.GetInfo(&m->archive->handle, id, out);
  }
}

}  // extern "C"
