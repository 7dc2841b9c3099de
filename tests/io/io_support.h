// Helpers of the stream tests: scratch files, handle ownership, option 112
// and counting of the file service's reads.
#ifndef ZQK_TESTS_IO_SUPPORT_H
#define ZQK_TESTS_IO_SUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/ioconfig.h"
#include "platform/file_calls.h"
#include "support/test_env.h"
#include "zqkut.h"
#include <gtest/gtest.h>

namespace zqk::test::io {

inline std::string bytes(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

inline bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// A test with its own scratch folder.
class ScratchTest : public ::testing::Test {
 protected:
  std::string dir = zqk::test::makeTempDir("io");
  // Writes name in the folder; its path.
  std::string file(const std::string& name, const std::string& data) {
    std::string p = dir + "/" + name;
    zqk::test::writeFile(p, data);
    return p;
  }
  static char* c(const std::string& s) { return const_cast<char*>(s.c_str()); }
};

// Closes the handle at scope end.
struct Handle {
  IOHandle* h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h) h->Close(h);
    h = nullptr;
  }
  IOHandle** out() { return &h; }
  IOHandle* operator->() const { return h; }
  uint32_t kind() const {
    uint32_t k = 0;
    return h->GetInfo(h, IOINFO_KIND, &k) == 0 ? k : 0;
  }
  std::string read(uint32_t n, IOERR* rc = nullptr) {
    std::string s(n, '\0');
    uint32_t got = 0xDEAD;
    IOERR r = h->Read(h, s.data(), n, &got);
    if (rc) *rc = r;
    s.resize(r == 0 || r == -9 ? got : 0);
    return s;
  }
  uint64_t tell() const {
    uint64_t p = ~0ull;
    h->Tell64(h, &p);
    return p;
  }
};

// Sets option 112's read-cache value (KB) for its scope.
class ScopedReadCache {
 public:
  explicit ScopedReadCache(uint32_t kb) {
    kb_ = kb;
    zqk::io::setOption112Reader([](zqk::io::Option112* o) {
      *o = {2, kb_, 2048, 7};
      return true;
    });
  }
  ~ScopedReadCache() { zqk::io::setOption112Reader(nullptr); }

 private:
  static inline uint32_t kb_ = 0;
};

// Counts the file service's reads (and can make one fail) for its scope.
class ReadCounter {
 public:
  ReadCounter() {
    calls_ = 0;
    bytes_ = 0;
    failAt_ = 0;
    zqk::platform::fileCalls().pread = [](int fd, void* b, size_t n, off_t off) -> ssize_t {
      ++calls_;
      if (failAt_ != 0 && calls_ == failAt_) {
        errno = failErrno_;
        return -1;
      }
      ssize_t r = zqk::platform::defaultFileCalls().pread(fd, b, n, off);
      if (r > 0) bytes_ += static_cast<uint64_t>(r);
      lastOffset_ = off;
      lastCount_ = n;
      return r;
    };
  }
  ~ReadCounter() { zqk::platform::fileCalls().pread = zqk::platform::defaultFileCalls().pread; }
  uint32_t calls() const { return calls_; }
  uint64_t bytes() const { return bytes_; }
  off_t lastOffset() const { return lastOffset_; }
  size_t lastCount() const { return lastCount_; }
  void reset() { calls_ = 0, bytes_ = 0, failAt_ = 0; }
  // The nth read from now fails with err.
  void failNext(uint32_t nth = 1, int err = EIO) {
    failAt_ = calls_ + nth;
    failErrno_ = err;
  }

 private:
  static inline uint32_t calls_ = 0, failAt_ = 0;
  static inline int failErrno_ = EIO;
  static inline uint64_t bytes_ = 0;
  static inline off_t lastOffset_ = 0;
  static inline size_t lastCount_ = 0;
};

}  // namespace zqk::test::io

#endif
