// Test fixture: a stream handle over bytes in memory, with counters and
// fault switches, so the compound-file layer can be tested without the
// stream layer's files. Seeking past the end is allowed; a write there
// extends the bytes with zeros first, as a file would.
#ifndef ZQK_TESTS_OLE2_MEM_STREAM_H
#define ZQK_TESTS_OLE2_MEM_STREAM_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zqkut/io.h"

namespace zqk::test {

struct MemStream {
  IOHandle ops;  // first: the handle
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  bool only32 = false;        // GetInfo 24 answers -10
  bool readOnly = false;      // writes fail
  uint64_t maxSize = 1ull << 31;  // writes beyond fail
  int64_t failReadsAfter = -1;    // the n-th following read fails (0 = next)
  uint32_t shortReadBy = 0;       // every read delivers this many bytes less
  int reads = 0, writes = 0, closes = 0;
  bool logWrites = false;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writeLog;  // (position, bytes) when logging
  bool* closedFlag = nullptr;     // set when closed (the stream may be freed)

  static MemStream* self(IOHandle* h) { return reinterpret_cast<MemStream*>(h); }

  static IOERR close(IOHandle* h) {
    MemStream* m = self(h);
    ++m->closes;
    if (m->closedFlag) *m->closedFlag = true;
    return 0;
  }
  static IOERR read(IOHandle* h, void* buf, uint32_t count, uint32_t* got) {
    MemStream* m = self(h);
    *got = 0;
    ++m->reads;
    if (m->failReadsAfter == 0) return -1;
    if (m->failReadsAfter > 0) --m->failReadsAfter;
    if (m->pos >= m->bytes.size()) return 0;
    uint64_t n = std::min<uint64_t>(count, m->bytes.size() - m->pos);
    n = n > m->shortReadBy ? n - m->shortReadBy : 0;
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    *got = static_cast<uint32_t>(n);
    return 0;
  }
  static IOERR write(IOHandle* h, const void* buf, uint32_t count, uint32_t* put) {
    MemStream* m = self(h);
    *put = 0;
    ++m->writes;
    if (m->readOnly || m->pos + count > m->maxSize) return -1;
    if (m->pos + count > m->bytes.size()) m->bytes.resize(m->pos + count);
    std::memcpy(m->bytes.data() + m->pos, buf, count);
    if (m->logWrites) {
      const auto* p = static_cast<const uint8_t*>(buf);
      m->writeLog.emplace_back(m->pos, std::vector<uint8_t>(p, p + count));
    }
    m->pos += count;
    *put = count;
    return 0;
  }
  static IOERR seek64(IOHandle* h, uint16_t origin, int64_t off) {
    MemStream* m = self(h);
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(m->pos) : static_cast<int64_t>(m->bytes.size());
    if (origin > 2 || base + off < 0) return -8;
    m->pos = static_cast<uint64_t>(base + off);
    return 0;
  }
  static IOERR seek(IOHandle* h, uint16_t origin, int32_t off) { return seek64(h, origin, off); }
  static IOERR tell64(IOHandle* h, uint64_t* p) {
    *p = self(h)->pos;
    return 0;
  }
  static IOERR tell(IOHandle* h, uint32_t* p) {
    *p = static_cast<uint32_t>(self(h)->pos);
    return 0;
  }
  static IOERR getInfo(IOHandle* h, uint32_t id, void* out) {
    MemStream* m = self(h);
    if (id == IOINFO_SEEK64) return m->only32 ? -10 : 0;
    if (id == IOINFO_SIZE && out) {
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(m->bytes.size());
      return 0;
    }
    return -7;
  }
  static IOERR open(IOHandle**, uint32_t, void*, uint32_t) { return -2; }

  explicit MemStream(std::vector<uint8_t> data = {}) : bytes(std::move(data)) {
    ops = IOHandle{close, read, write, seek, tell, getInfo, open, seek64, tell64};
  }
  explicit MemStream(const std::string& data) : MemStream(std::vector<uint8_t>(data.begin(), data.end())) {}
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  IOHandle* handle() { return &ops; }
};
static_assert(offsetof(MemStream, ops) == 0);

}  // namespace zqk::test

#endif
