// Temporary directories and exclusive creation (see tempfile.h).
#include "platform/tempfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/file_calls.h"

namespace zqk::platform {
namespace {

// Copies dir with a trailing '/' into buffer; its length, or 0 when it is
// empty or does not fit.
size_t directoryInto(const char* dir, char* buffer, size_t capacity) {
  // Emptied first, so the returns of 0 below leave an empty string; with capacity 0 there is no
  // byte to write.
  if (capacity != 0) buffer[0] = '\0';
  if (dir == nullptr || dir[0] == '\0') return 0;
  size_t n = std::strlen(dir);
  const bool slash = dir[n - 1] == '/';
  // Counts the added '/' and the terminator: "/tmp" needs 4 + 1 + 1 = 6 bytes, and "/tmp/" needs 5
  // + 0 + 1 = 6.
  if (n + (slash ? 0 : 1) + 1 > capacity) return 0;
  std::memcpy(buffer, dir, n);
  if (!slash) buffer[n++] = '/';
  buffer[n] = '\0';
  return n;
}

const char* nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] ? v : nullptr;
}

}  // namespace

size_t systemTempDirectory(char* buffer, size_t capacity) {
  const char* dir = nonEmptyEnv("TMPDIR");
  // The fall-back is used just when TMPDIR is unset or empty; a TMPDIR that does not fit gives 0.
  if (!dir) return fallbackTempDirectory(buffer, capacity);
  return directoryInto(dir, buffer, capacity);
}

size_t fallbackTempDirectory(char* buffer, size_t capacity) {
  const char* dir = nonEmptyEnv("TMP");
  if (!dir) dir = nonEmptyEnv("TEMP");
  if (!dir) dir = "/tmp";
  return directoryInto(dir, buffer, capacity);
}

IOERR createNewFile(const char* path, FileAccess access, int* fd, FileIdentity* identity, bool* taken) {
  *taken = false;
  // O_EXCL makes the test for an existing name and the creation one step, so two processes cannot
  // both get the same name.
  int flags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  switch (access) {
    case FileAccess::read: flags |= O_RDONLY; break;
    case FileAccess::write: flags |= O_WRONLY; break;
    case FileAccess::readWrite: flags |= O_RDWR; break;
  }
  int f;
  do {
    f = fileCalls().open(path, flags, 0600);
  } while (f < 0 && errno == EINTR);
  if (f < 0) {
    const int err = errno;
    // The result code is the same as for other refusals, so *taken is what tells the caller that
    // another name may work.
    if (err == EEXIST) *taken = true;
    if (err == ENAMETOOLONG) return IOERR_NAMETOOLONG;
    if (err == ENOMEM) return IOERR_NOMEMORY;
    return IOERR_CANTCREATE;
  }
  struct stat st;
  // Without an identity the caller gets no file, so the one just created is closed and removed
  // again.
  if (fileCalls().fstat(f, &st) != 0) {
    fileCalls().close(f);
    fileCalls().unlink(path);
    return IOERR_CANTCREATE;
  }
  *fd = f;
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  return IOERR_OK;
}

uint32_t randomBits() {
  uint32_t v;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  // No entropy yet (early boot): a counter mixed with the clock and the
  // process id still makes names that differ between calls and processes.
  static std::atomic<uint32_t> counter{0};
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  uint64_t x = (static_cast<uint64_t>(t.tv_nsec) << 20) ^ static_cast<uint64_t>(t.tv_sec) ^
               (static_cast<uint64_t>(getpid()) << 40) ^ (counter.fetch_add(0x9E3779B9u) * 0x2545F4914F6CDD1Dull);
  // The process id sits from bit 40 up, outside the 32 bits returned. The shifts and the
  // multiplication carry the high bits down before the value is cut.
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 29;
  return static_cast<uint32_t>(x);
}

}  // namespace zqk::platform
