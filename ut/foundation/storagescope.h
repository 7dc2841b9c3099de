// Scopes around the storage files of the data directory: the option
// semaphore held until the scope ends, and a stream closed at the end of a
// scope that an exception may leave half done.
#ifndef ZQK_FOUNDATION_STORAGESCOPE_H
#define ZQK_FOUNDATION_STORAGESCOPE_H

#include "foundation/guard.h"
#include "zqkut/io.h"
#include "zqkut/storage.h"

namespace zqk::foundation {

// Holds the option semaphore taken by the caller until the scope ends.
class SemaphoreHold {
 public:
  SemaphoreHold() = default;
  ~SemaphoreHold() { (void)UTReleaseOptionSemaphore(); }
  SemaphoreHold(const SemaphoreHold&) = delete;
  SemaphoreHold& operator=(const SemaphoreHold&) = delete;
};

// Closes a stream: close() reports the result, which for a storage file
// being written says whether it replaced the old one. A stream still open at
// the end of the scope (an exception left the work half done) is first given
// a failed seek, which makes a storage writer drop its new file, and then
// closed.
class StreamCloser {
 public:
  explicit StreamCloser(IOHandle* h) : h_(h) {}
  ~StreamCloser() {
    if (!h_) return;
    guardExportVoid([this] {
      (void)h_->Seek(h_, 0, -1);
      (void)close();
    });
  }
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;
  [[nodiscard]] IOERR close() {
    IOHandle* h = h_;
    h_ = nullptr;
    return h ? h->Close(h) : IOERR_OK;
  }

 private:
  IOHandle* h_;
};

}  // namespace zqk::foundation

#endif
