// Range stream (kind 8): the bytes first to last (inclusive) of a source
// stream, presented as a stream of its own that starts at 0.
//
// The source is borrowed: the range never closes it, and Close puts it back
// at the position it had when the range was opened. Several ranges and other
// readers may take turns on one source, because every Read asks the source
// where it stands and repositions it when someone else moved it. A failed
// open leaves nothing allocated and *out unchanged.
//
// Positions reach the source through its 64-bit Seek and Tell when it answers
// GetInfo 24 with 0; otherwise through the 32-bit forms, and a source offset
// that does not fit 32 bits is refused with -8 instead of being cut to its
// low 32 bits.
#include <cstdlib>

#include "io/stream.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

struct IORange {
  IOHandle handle;
  IOHandle* source;  // borrowed, never closed here
  void* self;
  int64_t first;     // compared as signed values
  int64_t last;
  uint64_t position;       // offset from first, within 0 and last + 1 - first
  uint64_t savedPosition;  // the source's position at open, restored on Close
  bool wide;               // the source offers Seek64 and Tell64
};
ZQK_STREAM_CLASS(IORange);

IORange* rangeOf(IOHandle* h) { return streamOf<IORange>(h); }

// last + 1 - first: the bytes in the range, and the highest offset a seek
// may reach. Negative when first exceeds last + 1, so that every seek of such
// a range is refused. Exact for every pair of signed 64-bit bounds.
__int128 rangeSpan(const IORange* r) { return static_cast<__int128>(r->last) + 1 - r->first; }

[[nodiscard]] IOERR rangeSourceTell(const IORange* r, uint64_t* pos) {
  if (r->wide) return r->source->Tell64(r->source, pos);
  uint32_t p32 = 0;
  IOERR e = r->source->Tell(r->source, &p32);
  if (e == IOERR_OK) *pos = p32;
  return e;
}

// Seeks the source to target (or, with an origin other than 0, hands origin
// and target on as they are).
[[nodiscard]] IOERR rangeSourceSeek(const IORange* r, uint16_t origin, uint64_t target) {
  if (r->wide) return r->source->Seek64(r->source, origin, static_cast<int64_t>(target));
  if (target > UINT32_MAX) return IOERR_SEEKRANGE;
  return r->source->Seek(r->source, origin, static_cast<int32_t>(static_cast<uint32_t>(target)));
}

// Moves to rel bytes from first (the source's offset target), after the
// bounds check; origin is what the source receives.
[[nodiscard]] IOERR rangeMoveTo(IORange* r, uint16_t origin, __int128 rel, uint64_t target) {
  if (rel < 0 || rel > rangeSpan(r)) return IOERR_SEEKRANGE;
  IOERR e = rangeSourceSeek(r, origin, target);
  if (e != IOERR_OK) return e;
  r->position = static_cast<uint64_t>(rel);
  return IOERR_OK;
}

constexpr IOHandle kRangeOps = {IORangeClose, IORangeRead,    IORangeWrite, IORangeSeek,  IORangeTell,
                                IORangeGetInfo, IOOpen, IORangeSeek64, IORangeTell64};

}  // namespace

IOERR openRange(IOHandle** out, uint32_t, void* spec, uint32_t) {
  auto* rs = static_cast<const IORangeSpec*>(spec);
  if (rs == nullptr || rs->source == nullptr) return IOERR_BADARG;
  auto* r = static_cast<IORange*>(std::malloc(sizeof(IORange)));
  if (r == nullptr) return IOERR_NOMEMORY;
  r->handle = kRangeOps;
  r->source = rs->source;
  r->self = r;
  r->first = static_cast<int64_t>(rs->first);
  r->last = static_cast<int64_t>(rs->last);
  r->position = 0;
  r->savedPosition = 0;
  r->wide = r->source->GetInfo(r->source, IOINFO_SEEK64, nullptr) == IOERR_OK;
  // Where the source stood; a source that cannot tell is put back at 0.
  (void)rangeSourceTell(r, &r->savedPosition);
  IOERR e = rangeSourceSeek(r, 0, static_cast<uint64_t>(r->first));
  if (e != IOERR_OK) {
    std::free(r);
    return e;
  }
  *out = &r->handle;
  return IOERR_OK;
}

}  // namespace zqk::io

using zqk::io::IORange;

extern "C" {

IOERR IORangeClose(IOHandle* h) {
  IORange* r = zqk::io::rangeOf(h);
  (void)zqk::io::rangeSourceSeek(r, 0, r->savedPosition);
  std::free(r->self);
  return IOERR_OK;
}

IOERR IORangeRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IORange* r = zqk::io::rangeOf(h);
  if (got != nullptr) *got = 0;
  if (count == 0) return IOERR_OK;
  if (r->first > r->last) return IOERR_SEEKRANGE;
  const uint64_t want = static_cast<uint64_t>(r->first) + r->position;
  uint64_t at = 0;
  IOERR e = zqk::io::rangeSourceTell(r, &at);
  if (e != IOERR_OK) return e;
  if (at != want) {
    e = zqk::io::rangeSourceSeek(r, 0, want);
    if (e != IOERR_OK) return e;
  }
  const __int128 left = zqk::io::rangeSpan(r) - r->position;
  if (left < count) count = static_cast<uint32_t>(left);
  if (count == 0) return IOERR_EOF;
  uint32_t n = 0;
  e = r->source->Read(r->source, buffer, count, &n);
  if (e != IOERR_OK) return e;
  r->position += n;
  *got = n;
  return IOERR_OK;
}

IOERR IORangeWrite(IOHandle*, const void*, uint32_t, uint32_t*) { return IOERR_OK; }

IOERR IORangeSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IORange* r = zqk::io::rangeOf(h);
  // The 32-bit form computes its target in unsigned 32-bit arithmetic.
  const uint32_t off = static_cast<uint32_t>(offset);
  const uint32_t first = static_cast<uint32_t>(r->first);
  uint32_t target;
  uint16_t sourceOrigin = 0;
  switch (origin) {
    case 0: target = first + off; break;
    case 1: target = first + static_cast<uint32_t>(r->position) + off; break;
    case 2: target = static_cast<uint32_t>(r->last) + 1u + off; break;
    default: target = off; sourceOrigin = origin; break;
  }
  return zqk::io::rangeMoveTo(r, sourceOrigin, static_cast<__int128>(target) - r->first, target);
}

IOERR IORangeTell(IOHandle* h, uint32_t* position) {
  *position = static_cast<uint32_t>(zqk::io::rangeOf(h)->position);
  return IOERR_OK;
}

IOERR IORangeGetInfo(IOHandle* h, uint32_t id, void* out) {
  IORange* r = zqk::io::rangeOf(h);
  switch (id) {
    case IOINFO_ISSTORAGE:
    case IOINFO_ISCHILD:
    case 9:
      return IOERR_UNSUPPORTED;
    case IOINFO_CLASSID:
    case IOINFO_SEEK64:
      return IOERR_OK;
    case IOINFO_SOURCE:
      *static_cast<IOHandle**>(out) = r->source;
      return IOERR_OK;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_RANGE;
      return IOERR_OK;
    default:
      return r->source->GetInfo(r->source, id, out);
  }
}

IOERR IORangeSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IORange* r = zqk::io::rangeOf(h);
  __int128 rel;
  uint16_t sourceOrigin = 0;
  switch (origin) {
    case 0: rel = offset; break;
    case 1: rel = static_cast<__int128>(r->position) + offset; break;
    case 2: rel = zqk::io::rangeSpan(r) + offset; break;
    default: rel = static_cast<__int128>(offset) - r->first; sourceOrigin = origin; break;
  }
  const uint64_t target = static_cast<uint64_t>(r->first) + static_cast<uint64_t>(rel);
  return zqk::io::rangeMoveTo(r, sourceOrigin, rel, target);
}

IOERR IORangeTell64(IOHandle* h, uint64_t* position) {
  *position = zqk::io::rangeOf(h)->position;
  return IOERR_OK;
}

}  // extern "C"
