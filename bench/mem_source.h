// A read-only, seekable source over bytes in memory for the benchmarks.
#ifndef ZQK_BENCH_MEM_SOURCE_H
#define ZQK_BENCH_MEM_SOURCE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "io/stream.h"

namespace zqk::bench {

// Presents a byte vector as an IOHandle with read, seek and tell; the other operations go to the
// io::unsupported functions. Callers hold only the IOHandle, which is the first member of Handle,
// so of() can cast it back and find the object through self. The vector is not copied and must
// outlive the source, and the source must stay at its address while in use.
class MemSource {
 public:
  explicit MemSource(const std::vector<uint8_t>* data) : data_(data) {}
  IOHandle* handle() { return &h_.handle; }

 private:
  struct Handle {
    IOHandle handle;
    MemSource* self;
  };
  static MemSource* of(IOHandle* h) { return reinterpret_cast<Handle*>(h)->self; }
  static IOERR read(IOHandle* h, void* buf, uint32_t n, uint32_t* got) {
    MemSource* m = of(h);
    uint64_t left = m->data_->size() - m->pos_;
    uint32_t k = left < n ? static_cast<uint32_t>(left) : n;
    std::memcpy(buf, m->data_->data() + m->pos_, k);
    m->pos_ += k;
    *got = k;
    // EOF is reported only when no byte was left: with 10 bytes and n = 8, reads give 8, then 2,
    // then IOERR_EOF.
    return k == 0 && n > 0 ? IOERR_EOF : 0;
  }
  static IOERR seek(IOHandle* h, uint16_t origin, int32_t offset) {
    MemSource* m = of(h);
    int64_t base = origin == 1 ? static_cast<int64_t>(m->pos_) : origin == 2 ? static_cast<int64_t>(m->data_->size()) : 0;
    int64_t t = base + offset;
    if (t < 0 || static_cast<uint64_t>(t) > m->data_->size()) return IOERR_FAIL;
    m->pos_ = static_cast<uint64_t>(t);
    return 0;
  }
  static IOERR tell(IOHandle* h, uint32_t* p) {
    *p = static_cast<uint32_t>(of(h)->pos_);
    return 0;
  }

  Handle h_{{io::unsupported::close, read, io::unsupported::write, seek, tell, io::unsupported::getInfo,
             io::unsupported::open, io::unsupported::seek64, io::unsupported::tell64},
            this};
  const std::vector<uint8_t>* data_;
  uint64_t pos_ = 0;
};

}  // namespace zqk::bench

#endif
