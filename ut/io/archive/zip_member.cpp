// Zip member stream (kind 40, opened through the archive's Open slot): the
// member's data, stored (method 0) or deflated (method 8), read through a
// 512-byte read-ahead. Format: PKWARE APPNOTE.TXT, section 4.3.7 (local
// file header).
//
// Contract: the member opens a range (kind 8) over its packed bytes through
// the archive handle and, for method 8, a raw DEFLATE decoder stream (kind
// 19, type 14) over the range; it owns both and Close closes them, never the
// archive. A failed open leaves nothing open and *out unwritten. The
// position is the read-ahead's first-byte position plus the read index;
// whenever the read-ahead is exhausted that position is the data stream's.
//
// Beyond the plain reading of the local header: the header must come back
// whole (-14), the member's data must lie inside the archive (-1), and a
// deflated member needs at least one packed byte (-1). A stored member of
// no bytes reads as the end of data, where its empty range would refuse the
// read (-8). Seeks that fail, and seeks with an unknown origin (-4), leave
// the position and the read-ahead as they were. A data stream that
// delivers nothing without saying so ends a read as the end of data.
#include <cstdlib>
#include <cstring>

#include "io/archive/zip.h"
#include "io/archive/zip_source.h"
#include "zqkut/compress.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint16_t kFlagDescriptor = 0x0008;  // sizes follow the data; the directory has them
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

constexpr IOHandle kMemberOps = {IOZNodeClose,   IOZNodeRead, IOZNodeWrite,  IOZNodeSeek,  IOZNodeTell,
                                 IOZNodeGetInfo, IOOpen,      IOZNodeSeek64, IOZNodeTell64};

// Reads from the data stream.
[[nodiscard]] IOERR memberData(IOZipMember* m, uint8_t* dst, uint32_t n, uint32_t* got) {
  *got = 0;
  if (m->method == kMethodStored && m->packedSize == 0) return IOERR_EOF;
  IOERR e = m->data->Read(m->data, dst, n, got);
  if (*got > n) {
    *got = 0;
    return IOERR_FAIL;  // a stream that claims more than it was given
  }
  return e;
}

// Moves to target (a data-stream position): inside the read-ahead only the
// index moves; elsewhere the data stream seeks there.
template <class Target>
[[nodiscard]] IOERR memberSeekTo(IOZipMember* m, Target target) {
  if (target >= m->aheadPosition && target <= m->aheadPosition + m->aheadHeld) {
    m->aheadIndex = target - m->aheadPosition;
    return IOERR_OK;
  }
  IOERR e;
  if constexpr (sizeof(Target) == 8)
    e = m->data->Seek64(m->data, 0, target);
  else
    e = m->data->Seek(m->data, 0, target);
  if (e != IOERR_OK) return e;
  m->aheadPosition = target;
  m->aheadHeld = 0;
  m->aheadIndex = 0;
  return IOERR_OK;
}

void closeMemberStreams(IOZipMember* m) {
  if (m->decoder != nullptr) (void)m->decoder->Close(m->decoder);
  if (m->range != nullptr) (void)m->range->Close(m->range);
}

}  // namespace

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

IOERR IOZipOpenMember(IOHandle** out, uint32_t index, IOZipArchive* a) {
  if (out == nullptr || a == nullptr || index >= a->entryCount) return IOERR_BADARG;
  const IOZipEntry& entry = a->entries[index];
  const ZipSource src{a->source, a->wide};
  if (entry.headerOffset > a->size || a->size - entry.headerOffset < kLocalHeaderSize) return IOERR_SHORTRECORD;
  uint8_t rec[kLocalHeaderSize];
  IOERR e = src.readAt(entry.headerOffset, rec, sizeof rec);
  if (e != IOERR_OK) return e;
  if (load32(rec) != kLocalSignature) return IOERR_FAIL;
  const uint16_t flags = load16(rec + 6);
  const uint16_t method = load16(rec + 8);
  const uint64_t packed = flags & kFlagDescriptor ? entry.packedSize : load32(rec + 18);
  const uint64_t first = entry.headerOffset + kLocalHeaderSize + load16(rec + 26) + load16(rec + 28);
  if (method != kMethodStored && method != kMethodDeflated) return IOERR_FAIL;
  if (first > a->size || packed > a->size - first) return IOERR_FAIL;
  if (method == kMethodDeflated && packed == 0) return IOERR_FAIL;

  auto* m = static_cast<IOZipMember*>(std::calloc(1, sizeof(IOZipMember)));
  if (m == nullptr) return IOERR_NOMEMORY;
  m->handle = kMemberOps;
  m->self = m;
  m->index = index;
  m->archive = a;
  m->first = static_cast<int64_t>(first);
  m->packedSize = packed;
  m->method = method;
  IORangeSpec range{&a->handle, first, first + packed - 1};
  e = a->handle.Open(&m->range, IOSPEC_RANGE, &range, IOOPEN_READ);
  if (e == IOERR_OK && method == kMethodDeflated) {
    IOCompressParams params{m->range, 0, IOCOMPRESS_DEFLATE, 0, 0, 0, nullptr};
    e = m->range->Open(&m->decoder, IOSPEC_COMPRESS, &params, IOOPEN_READ);
    if (e != IOERR_OK) m->decoder = nullptr;  // the decoder's open clears it
  }
  if (e != IOERR_OK) {
    closeMemberStreams(m);
    std::free(m);
    return e;
  }
  m->data = m->decoder != nullptr ? m->decoder : m->range;
  *out = &m->handle;
  return IOERR_OK;
}

ZQKAPI IOERR IOZNodeClose(IOHandle* h) {
  if (h == nullptr) return IOERR_BADARG;
  IOZipMember* m = zipMemberOf(h);
  closeMemberStreams(m);
  std::free(m->self);
  return IOERR_OK;
}

ZQKAPI IOERR IOZNodeRead(IOHandle* h, void* buffer, uint32_t n, uint32_t* got) {
  IOZipMember* m = zipMemberOf(h);
  if (got != nullptr) *got = 0;
  auto* dst = static_cast<uint8_t*>(buffer);
  IOERR result = IOERR_OK;
  if (n < kZipAheadSize && m->aheadIndex >= m->aheadHeld) {
    m->aheadPosition += m->aheadIndex;
    m->aheadIndex = 0;
    m->aheadHeld = 0;
    uint32_t held = 0;
    result = memberData(m, m->ahead, kZipAheadSize, &held);
    if (result != IOERR_OK && result != IOERR_EOF) return result;
    m->aheadHeld = held;
  }
  const uint32_t left = m->aheadIndex < m->aheadHeld ? m->aheadHeld - static_cast<uint32_t>(m->aheadIndex) : 0;
  const uint32_t take = left < n ? left : n;
  if (take > 0) std::memcpy(dst, m->ahead + m->aheadIndex, take);
  uint32_t done = take;
  // The rest comes straight from the data stream, which stands right after
  // the read-ahead.
  while (done < n && result != IOERR_EOF) {
    uint32_t part = 0;
    IOERR e = memberData(m, dst + done, n - done, &part);
    done += part;
    if (e != IOERR_OK && e != IOERR_EOF) {
      result = e;
      break;
    }
    result = e == IOERR_OK && part == 0 ? IOERR_EOF : e;
  }
  if (done > take) {
    // Bytes came past the read-ahead: it no longer sits right before the
    // data stream's position, so it starts again there, empty.
    m->aheadPosition += m->aheadIndex + done;
    m->aheadHeld = 0;
    m->aheadIndex = 0;
  } else {
    m->aheadIndex += done;
  }
  if (got != nullptr) *got = done;
  return result;
}

ZQKAPI IOERR IOZNodeWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IOHandle* data = zipMemberOf(h)->data;
  return data->Write(data, buffer, count, put);
}

ZQKAPI IOERR IOZNodeSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IOZipMember* m = zipMemberOf(h);
  switch (origin) {
    case 0: return memberSeekTo<int64_t>(m, offset);
    case 1: {
      int64_t target;
      if (__builtin_add_overflow(m->aheadPosition + m->aheadIndex, offset, &target)) return IOERR_FAIL;
      return memberSeekTo<int64_t>(m, target);
    }
    case 2: {
      IOERR e = m->data->Seek64(m->data, 2, offset);
      if (e != IOERR_OK) return e;
      uint64_t at = 0;
      if ((e = m->data->Tell64(m->data, &at)) != IOERR_OK) return e;
      m->aheadPosition = static_cast<int64_t>(at);
      m->aheadHeld = 0;
      m->aheadIndex = 0;
      return IOERR_OK;
    }
    default: return IOERR_BADARG;
  }
}

ZQKAPI IOERR IOZNodeSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IOZipMember* m = zipMemberOf(h);
  switch (origin) {
    case 0: return memberSeekTo<int32_t>(m, offset);
    case 1: {
      // 32-bit arithmetic, as the 32-bit Tell sees the position.
      const uint32_t at = static_cast<uint32_t>(m->aheadPosition + m->aheadIndex);
      return memberSeekTo<int32_t>(m, static_cast<int32_t>(at + static_cast<uint32_t>(offset)));
    }
    case 2: {
      IOERR e = m->data->Seek(m->data, 2, offset);
      if (e != IOERR_OK) return e;
      uint32_t at = 0;
      if ((e = m->data->Tell(m->data, &at)) != IOERR_OK) return e;
      m->aheadPosition = at;
      m->aheadHeld = 0;
      m->aheadIndex = 0;
      return IOERR_OK;
    }
    default: return IOERR_BADARG;
  }
}

ZQKAPI IOERR IOZNodeTell64(IOHandle* h, uint64_t* position) {
  IOZipMember* m = zipMemberOf(h);
  if (position != nullptr) *position = static_cast<uint64_t>(m->aheadPosition + m->aheadIndex);
  return IOERR_OK;
}

ZQKAPI IOERR IOZNodeTell(IOHandle* h, uint32_t* position) {
  IOZipMember* m = zipMemberOf(h);
  if (position != nullptr) *position = static_cast<uint32_t>(m->aheadPosition + m->aheadIndex);
  return IOERR_OK;
}

ZQKAPI IOERR IOZNodeGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOZipMember* m = zipMemberOf(h);
  switch (id) {
    case IOINFO_FULLNAME: {
      const IOZipEntry& entry = m->archive->entries[m->index];
      if (uint32_t{entry.nameLength} + 1 > IOZIP_FULLNAMEBYTES) return IOERR_NAMETOOLONG;
      std::memcpy(out, m->archive->names + entry.nameOffset, uint32_t{entry.nameLength} + 1);
      return IOERR_OK;
    }
    case IOINFO_SOURCE: return m->range->GetInfo(m->range, IOINFO_SOURCE, out);
    case IOINFO_NAMETYPE: *static_cast<uint32_t*>(out) = IOSPEC_ANSIPATH; return IOERR_OK;
    case IOINFO_ZIPMEMBER: {
      auto* b = static_cast<IOZipMemberBounds*>(out);
      b->first = m->first;
      b->last = m->first + static_cast<int64_t>(m->packedSize) - 1;
      b->method = m->method == kMethodDeflated ? IOCOMPRESS_DEFLATE : 0;
      return IOERR_OK;
    }
    case IOINFO_SEEK64: return IOERR_UNSUPPORTED;
    case IOINFO_KIND: *static_cast<uint32_t*>(out) = IOSPEC_ZIPMEMBER; return IOERR_OK;
    default: return m->data->GetInfo(m->data, id, out);
  }
}

}  // extern "C"
