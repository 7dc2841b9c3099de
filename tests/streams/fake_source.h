// A source stream for range tests: its bytes follow a formula of the offset,
// so it can be as large as a test likes (beyond 4 GiB too) without memory. It
// counts and records the calls it gets and fails a chosen operation on
// request. "wide" sources offer Seek64 and Tell64 (GetInfo 24 answers 0);
// narrow ones have 32-bit positions only.
#ifndef ZQK_TESTS_STREAMS_FAKE_SOURCE_H
#define ZQK_TESTS_STREAMS_FAKE_SOURCE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "zqkut/io.h"

namespace zqk::test {

inline uint8_t patternByte(uint64_t p) { return static_cast<uint8_t>(p * 131 + (p >> 32) * 7 + 3); }

struct FakeSource {
  IOHandle handle;
  uint64_t size = 0;
  uint64_t position = 0;
  bool wide = false;
  int tells = 0, seeks = 0, reads = 0;
  IOERR failTell = 0, failSeek = 0, failRead = 0;
  std::vector<uint64_t> seekTargets;  // absolute targets of origin-0 seeks, in order

  FakeSource(uint64_t sz, bool w);
  IOHandle* h() { return &handle; }
};

namespace fake {
inline FakeSource* of(IOHandle* h) { return reinterpret_cast<FakeSource*>(h); }
inline IOERR close(IOHandle*) { return 0; }
inline IOERR read(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  FakeSource* s = of(h);
  ++s->reads;
  *got = 0;
  if (s->failRead) return s->failRead;
  if (s->position >= s->size) return IOERR_EOF;
  uint64_t n = s->size - s->position < count ? s->size - s->position : count;
  auto* b = static_cast<uint8_t*>(buffer);
  for (uint64_t i = 0; i < n; ++i) b[i] = patternByte(s->position + i);
  s->position += n;
  *got = static_cast<uint32_t>(n);
  return 0;
}
inline IOERR write(IOHandle*, const void*, uint32_t, uint32_t*) { return IOERR_FAIL; }
inline IOERR seekTo(FakeSource* s, uint16_t origin, int64_t offset) {
  ++s->seeks;
  if (s->failSeek) return s->failSeek;
  if (origin != 0) return IOERR_FAIL;
  if (offset < 0) return IOERR_FAIL;
  s->seekTargets.push_back(static_cast<uint64_t>(offset));
  s->position = static_cast<uint64_t>(offset);
  return 0;
}
// The 32-bit form takes its offset as an unsigned 32-bit position.
inline IOERR seek(IOHandle* h, uint16_t origin, int32_t offset) {
  return seekTo(of(h), origin, static_cast<uint32_t>(offset));
}
inline IOERR tell(IOHandle* h, uint32_t* p) {
  FakeSource* s = of(h);
  ++s->tells;
  if (s->failTell) return s->failTell;
  if (s->position > UINT32_MAX) return IOERR_FAIL;
  *p = static_cast<uint32_t>(s->position);
  return 0;
}
inline IOERR getInfo(IOHandle* h, uint32_t id, void* out) {
  FakeSource* s = of(h);
  switch (id) {
    case IOINFO_SEEK64: return s->wide ? 0 : IOERR_UNSUPPORTED;
    case IOINFO_SIZE: *static_cast<uint32_t*>(out) = static_cast<uint32_t>(s->size); return 0;
    case IOINFO_SIZE64: *static_cast<uint64_t*>(out) = s->size; return 0;
    case IOINFO_KIND: *static_cast<uint32_t*>(out) = 99; return 0;
    default: return IOERR_BADINFOID;
  }
}
inline IOERR seek64(IOHandle* h, uint16_t origin, int64_t offset) {
  if (!of(h)->wide) return IOERR_UNSUPPORTED;
  return seekTo(of(h), origin, offset);
}
inline IOERR tell64(IOHandle* h, uint64_t* p) {
  FakeSource* s = of(h);
  ++s->tells;
  if (!s->wide) return IOERR_UNSUPPORTED;
  if (s->failTell) return s->failTell;
  *p = s->position;
  return 0;
}
}  // namespace fake

inline FakeSource::FakeSource(uint64_t sz, bool w)
    : handle{fake::close, fake::read, fake::write, fake::seek, fake::tell, fake::getInfo, IOOpen, fake::seek64,
             fake::tell64},
      size(sz),
      wide(w) {}

}  // namespace zqk::test

#endif
