// Reading a zip archive's source: seeks and tells in 64 bits when the source
// offers them (GetInfo 24 answered 0), else in 32 bits, and reads that
// either come back whole or fail. Little-endian field loads.
#ifndef ZQK_IO_ARCHIVE_ZIP_SOURCE_H
#define ZQK_IO_ARCHIVE_ZIP_SOURCE_H

#include <cstdint>

#include "zqkut/io.h"

namespace zqk::io {

inline uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct ZipSource {
  IOHandle* h;
  bool wide;

  // A 32-bit source cannot reach offsets from 2 GiB on: -8 for them.
  [[nodiscard]] IOERR seek(uint16_t origin, uint64_t offset) const {
    if (wide) return h->Seek64(h, origin, static_cast<int64_t>(offset));
    if (offset > INT32_MAX) return IOERR_SEEKRANGE;
    return h->Seek(h, origin, static_cast<int32_t>(offset));
  }

  [[nodiscard]] IOERR tell(uint64_t* position) const {
    if (wide) return h->Tell64(h, position);
    uint32_t p = 0;
    IOERR e = h->Tell(h, &p);
    if (e == IOERR_OK) *position = p;
    return e;
  }

  // Exactly n bytes from offset; -14 when the source delivers fewer.
  [[nodiscard]] IOERR readAt(uint64_t offset, uint8_t* dst, uint32_t n) const {
    IOERR e = seek(0, offset);
    if (e != IOERR_OK) return e;
    uint32_t done = 0;
    while (done < n) {
      uint32_t got = 0;
      e = h->Read(h, dst + done, n - done, &got);
      if (got > n - done) return IOERR_FAIL;  // a source that claims more than it was given
      done += got;
      if (e != IOERR_OK && e != IOERR_EOF) return e;
      if (done < n && (e == IOERR_EOF || got == 0)) return IOERR_SHORTRECORD;
    }
    return IOERR_OK;
  }
};

}  // namespace zqk::io

#endif
