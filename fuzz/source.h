// The stream a fuzz target reads: the library's own memory stream or native
// file over the input, optionally behind a layer that misbehaves the way real
// sources do. The input's first kControlBytes bytes choose the behaviour; the
// rest is the content.
//
//   byte 0  bits 0-1  form: 0, 1 memory stream (kind 22); 2 native file
//                     (kind 2, read cache on); 3 native file, no read cache
//           bit 2     no 64-bit slots (Seek64/Tell64 null, IOINFO_SEEK64 -7)
//           bit 3     no size answer (IOINFO_SIZE and IOINFO_SIZE64 give -7)
//           bits 4-5  operation that fails: 0 none, 1 Read, 2 Seek/Seek64,
//                     3 Tell/Tell64
//           bit 6     reads cut short at the cap of byte 1
//   byte 1  the read cap: 1 + byte 1, times 97 when bit 7 of byte 0 is set
//   byte 2  which call of the chosen operation fails (1 = the first); later
//           calls work again
//   byte 3  the code it fails with (-1, -9, -8, -14, -3, -12, -5, -15)
//
// Without short reads, failures and missing answers the target gets the
// library's own handle directly. Native files live in a fresh file under
// $TMPDIR that is removed with the Source, which closes what it opened. A
// writable Source opens the file for writing too, or gives the memory stream
// a copy it may grow.
#ifndef ZQK_FUZZ_SOURCE_H
#define ZQK_FUZZ_SOURCE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zqkut.h"

namespace zqk::fuzz {

constexpr size_t kControlBytes = 4;

// $TMPDIR, else /tmp.
inline std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != 0 ? t : "/tmp";
}

class Source {
 public:
  enum Form { memory, native, nativeUncached };

  // Takes the control bytes from the front of data (missing bytes count as 0).
  // With layered the handle is always the layer, whose Close does nothing,
  // for callees that close the stream they are given.
  Source(const uint8_t* data, size_t size, bool writable = false, bool layered = false)
      : writable_(writable), layered_(layered) {
    uint8_t c[kControlBytes] = {};
    const size_t k = size < kControlBytes ? size : kControlBytes;
    if (k > 0) std::memcpy(c, data, k);
    content_ = data + k;
    contentSize_ = size - k;
    const unsigned f = c[0] & 3;
    form_ = f == 2 ? native : f == 3 ? nativeUncached : memory;
    no64_ = (c[0] & 4) != 0;
    noSize_ = (c[0] & 8) != 0;
    failOp_ = (c[0] >> 4) & 3;
    failAt_ = c[2];
    if (failAt_ == 0) failOp_ = 0;
    static const IOERR kCodes[8] = {IOERR_FAIL,        IOERR_EOF,      IOERR_SEEKRANGE, IOERR_SHORTRECORD,
                                    IOERR_NOMEMORY,    IOERR_NOSEEKEND, IOERR_CANTOPEN, IOERR_SHORTWRITE};
    failCode_ = kCodes[c[3] & 7];
    if ((c[0] & 0x40) != 0) cap_ = (1u + c[1]) * ((c[0] & 0x80) != 0 ? 97u : 1u);
    open();
  }
  // A plain memory source over all of data, with no control bytes.
  struct Plain {};
  Source(Plain, const uint8_t* data, size_t size, bool writable = false)
      : content_(data), contentSize_(size), writable_(writable) {
    open();
  }

  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (inner_ != nullptr) inner_->Close(inner_);
    if (!path_.empty()) unlink(path_.c_str());
  }

  // The handle to read; null when the native file could not be made.
  IOHandle* handle() const { return handle_; }
  const uint8_t* content() const { return content_; }
  size_t contentSize() const { return contentSize_; }
  Form form() const { return form_; }
  // True when an operation fails on purpose or an answer is missing, so a
  // result may differ from the plain source's.
  bool faulty() const { return failOp_ != 0 || noSize_ || no64_; }

 private:
  struct Layer {
    IOHandle h;
    Source* self;
  };

  void open() {
    std::memset(&layer_, 0, sizeof layer_);
    if (form_ == memory) {
      IOMemSpec spec{};
      spec.recordSize = sizeof spec;
      spec.data = const_cast<uint8_t*>(content_);
      spec.size = static_cast<uint32_t>(contentSize_);
      spec.capacity = spec.size;
      uint32_t flags = IOOPEN_READ | IOOPEN_NOSNIFF;
      if (writable_) {
        // The stream takes over a copy, which it grows and frees.
        void* copy = std::malloc(contentSize_ > 0 ? contentSize_ : 1);
        if (copy == nullptr) return;
        if (contentSize_ > 0) std::memcpy(copy, content_, contentSize_);
        spec.data = spec.owned = copy;
        flags |= IOOPEN_WRITE;
      }
      if (IOOpen(&inner_, IOSPEC_MEMORY, &spec, flags) != 0) {
        inner_ = nullptr;
        if (writable_) std::free(spec.owned);
      }
    } else {
      std::string tmpl = tempRoot() + "/zqkfuzz.XXXXXX";
      int fd = mkstemp(tmpl.data());
      if (fd < 0) return;
      path_ = tmpl;
      size_t done = 0;
      while (done < contentSize_) {
        ssize_t n = write(fd, content_ + done, contentSize_ - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
      if (done != contentSize_) return;
      const uint32_t flags = IOOPEN_READ | IOOPEN_NOSNIFF | (form_ == native ? uint32_t{IOOPEN_READCACHE} : 0u) |
                             (writable_ ? uint32_t{IOOPEN_WRITE} : 0u);
      if (IOOpen(&inner_, IOSPEC_ANSIPATH, path_.data(), flags) != 0) inner_ = nullptr;
    }
    if (inner_ == nullptr) return;
    if (!faulty() && cap_ == 0 && !layered_) {
      handle_ = inner_;
      return;
    }
    layer_.self = this;
    layer_.h = {closeOp, readOp, writeOp, seekOp, tellOp, getInfoOp, inner_->Open,
                no64_ ? nullptr : seek64Op, no64_ ? nullptr : tell64Op};
    handle_ = &layer_.h;
  }

  static Source* of(IOHandle* h) { return reinterpret_cast<Layer*>(h)->self; }
  bool failNow(unsigned op, IOERR* code) {
    if (failOp_ != op || calls_ == UINT32_MAX) return false;
    if (++calls_ != failAt_) return false;
    *code = failCode_;
    return true;
  }

  // The Source owns the inner handle; a Close through the layer is a no-op.
  static IOERR closeOp(IOHandle*) { return 0; }
  static IOERR readOp(IOHandle* h, void* buf, uint32_t n, uint32_t* got) {
    Source* s = of(h);
    IOERR code;
    if (s->failNow(1, &code)) {
      *got = 0;
      return code;
    }
    if (s->cap_ != 0 && n > s->cap_) n = s->cap_;
    return s->inner_->Read(s->inner_, buf, n, got);
  }
  static IOERR writeOp(IOHandle* h, const void* buf, uint32_t n, uint32_t* put) {
    Source* s = of(h);
    return s->inner_->Write(s->inner_, buf, n, put);
  }
  static IOERR seekOp(IOHandle* h, uint16_t origin, int32_t offset) {
    Source* s = of(h);
    IOERR code;
    if (s->failNow(2, &code)) return code;
    return s->inner_->Seek(s->inner_, origin, offset);
  }
  static IOERR tellOp(IOHandle* h, uint32_t* pos) {
    Source* s = of(h);
    IOERR code;
    if (s->failNow(3, &code)) return code;
    return s->inner_->Tell(s->inner_, pos);
  }
  static IOERR seek64Op(IOHandle* h, uint16_t origin, int64_t offset) {
    Source* s = of(h);
    IOERR code;
    if (s->failNow(2, &code)) return code;
    return s->inner_->Seek64(s->inner_, origin, offset);
  }
  static IOERR tell64Op(IOHandle* h, uint64_t* pos) {
    Source* s = of(h);
    IOERR code;
    if (s->failNow(3, &code)) return code;
    return s->inner_->Tell64(s->inner_, pos);
  }
  static IOERR getInfoOp(IOHandle* h, uint32_t id, void* out) {
    Source* s = of(h);
    if (s->noSize_ && (id == IOINFO_SIZE || id == IOINFO_SIZE64)) return IOERR_BADINFOID;
    if (s->no64_ && id == IOINFO_SEEK64) return IOERR_BADINFOID;
    return s->inner_->GetInfo(s->inner_, id, out);
  }

  const uint8_t* content_ = nullptr;
  size_t contentSize_ = 0;
  bool writable_ = false;
  bool layered_ = false;
  Form form_ = memory;
  bool no64_ = false;
  bool noSize_ = false;
  unsigned failOp_ = 0;
  uint32_t failAt_ = 0;
  uint32_t calls_ = 0;
  IOERR failCode_ = IOERR_FAIL;
  uint32_t cap_ = 0;
  std::string path_;
  IOHandle* inner_ = nullptr;
  IOHandle* handle_ = nullptr;
  Layer layer_{};
};

// What follows a decoder target's control byte: the Source's control bytes
// when withSource is set, and a seek schedule of up to 31 three-byte steps
// (checkSeeks, fuzz/decoder.h) when withSchedule is set; the rest is the
// stream. The Source sees its control bytes followed by the stream.
struct FramedInput {
  const uint8_t* schedule = nullptr;
  size_t steps = 0;
  std::vector<uint8_t> framed;      // the Source's image
  const uint8_t* source = nullptr;  // framed.data(), or null for a plain source
  const uint8_t* data = nullptr;    // the stream
  size_t size = 0;
};

// False when the input is too short for what the control byte asks.
inline bool splitFramed(const uint8_t* data, size_t size, bool withSource, bool withSchedule, FramedInput* in) {
  const uint8_t* control = nullptr;
  if (withSource) {
    if (size < kControlBytes) return false;
    control = data;
    data += kControlBytes;
    size -= kControlBytes;
  }
  if (withSchedule) {
    if (size < 1) return false;
    in->steps = data[0] % 32;
    if (size < 1 + 3 * in->steps) return false;
    in->schedule = data + 1;
    data += 1 + 3 * in->steps;
    size -= 1 + 3 * in->steps;
  }
  if (control != nullptr) {
    in->framed.assign(control, control + kControlBytes);
    in->framed.insert(in->framed.end(), data, data + size);
    in->source = in->framed.data();
  }
  in->data = data;
  in->size = size;
  return true;
}

// The Source a target opens on the input: over the framed image, or a
// plain one over the stream.
inline Source sourceOf(const FramedInput& in) {
  return in.source != nullptr ? Source(in.source, in.framed.size()) : Source(Source::Plain{}, in.data, in.size);
}

}  // namespace zqk::fuzz

#endif
