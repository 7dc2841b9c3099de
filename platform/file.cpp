// The file service over POSIX descriptors (see file.h).
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/file_calls.h"

namespace zqk::platform {
namespace {

int sysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sysFadvise(int fd, off_t offset, off_t length, int advice) {
  return ::posix_fadvise(fd, offset, length, advice);
}

const FileCalls kPosixCalls = {sysOpen,     ::pread,  ::pwrite,   ::fstat,    ::stat,   ::close,
                               ::ftruncate, ::unlink, ::futimens, sysFadvise, ::getcwd};

FileCalls gCalls = kPosixCalls;
thread_local int tLastError = 0;

// What a failed operation stands for, to choose its result code.
enum class Op : uint8_t { open, create, other };

// The one errno -> IOERR mapping of the file service. The errno is saved for
// lastFileError first. Opens report -5 for every refusal (the native class
// retries a '?' name after any failed open), creates -6, and every other call
// -1; only a lack of memory keeps its own code.
IOERR failure(int err, Op op) {
  tLastError = err;
  if (err == ENOMEM) return IOERR_NOMEMORY;
  switch (op) {
    case Op::open: return IOERR_CANTOPEN;
    case Op::create: return IOERR_CANTCREATE;
    case Op::other: break;
  }
  return IOERR_FAIL;
}

bool fitsOffset(uint64_t offset, size_t count) {
  return offset <= static_cast<uint64_t>(INT64_MAX) && count <= static_cast<uint64_t>(INT64_MAX) - offset;
}

}  // namespace

FileCalls& fileCalls() { return gCalls; }
const FileCalls& defaultFileCalls() { return kPosixCalls; }
int lastFileError() { return tLastError; }

IOERR openFile(const char* path, FileAccess access, FileDisposition disposition, bool randomAccess, int* fd,
               FileIdentity* identity) {
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (access) {
    case FileAccess::read: flags |= O_RDONLY; break;
    case FileAccess::write: flags |= O_WRONLY; break;
    case FileAccess::readWrite: flags |= O_RDWR; break;
  }
  Op op = Op::open;
  switch (disposition) {
    case FileDisposition::openExisting: break;
    case FileDisposition::openAlways: flags |= O_CREAT; op = Op::create; break;
    case FileDisposition::createAlways: flags |= O_CREAT; op = Op::create; break;
  }
  int f;
  do {
    f = gCalls.open(path, flags, 0666);
  } while (f < 0 && errno == EINTR);
  if (f < 0) return failure(errno, op);
  struct stat st;
  if (gCalls.fstat(f, &st) != 0) {
    IOERR rc = failure(errno, op);
    gCalls.close(f);
    return rc;
  }
  if (!S_ISREG(st.st_mode)) {
    // Not a file: a directory, device or pipe is refused like a missing file.
    gCalls.close(f);
    return failure(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, op);
  }
  // Truncate only once the target is known to be a regular file.
  if (disposition == FileDisposition::createAlways && st.st_size != 0 && gCalls.ftruncate(f, 0) != 0) {
    IOERR rc = failure(errno, op);
    gCalls.close(f);
    return rc;
  }
  // Regular files ignore O_NONBLOCK, so the flag may stay.
  if (randomAccess) gCalls.fadvise(f, 0, 0, POSIX_FADV_RANDOM);
  *fd = f;
  if (identity) {
    identity->device = static_cast<uint64_t>(st.st_dev);
    identity->inode = static_cast<uint64_t>(st.st_ino);
  }
  return IOERR_OK;
}

void closeFile(int fd) {
  // A close interrupted by a signal has still released the descriptor on
  // Linux: it is never retried.
  if (gCalls.close(fd) != 0) tLastError = errno;
}

IOERR readAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* got) {
  *got = 0;
  if (!fitsOffset(offset, count)) return failure(EINVAL, Op::other);
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = gCalls.pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return failure(errno, Op::other);
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  *got = done;
  return IOERR_OK;
}

IOERR writeAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t* put) {
  *put = 0;
  if (!fitsOffset(offset, count)) return failure(EFBIG, Op::other);
  const auto* p = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = gCalls.pwrite(fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *put = done;
      return failure(errno, Op::other);
    }
    if (n == 0) {
      *put = done;
      return failure(ENOSPC, Op::other);
    }
    done += static_cast<size_t>(n);
  }
  *put = done;
  return IOERR_OK;
}

IOERR fileSize(int fd, uint64_t* size) {
  struct stat st;
  if (gCalls.fstat(fd, &st) != 0) return failure(errno, Op::other);
  *size = static_cast<uint64_t>(st.st_size);
  return IOERR_OK;
}

IOERR fileModifiedTime(int fd, int64_t* seconds) {
  struct stat st;
  if (gCalls.fstat(fd, &st) != 0) return failure(errno, Op::other);
  *seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  return IOERR_OK;
}

IOERR setFileModifiedTime(int fd, int64_t seconds, uint32_t nanoseconds) {
  struct timespec t[2];
  t[0].tv_sec = 0;
  t[0].tv_nsec = UTIME_OMIT;
  t[1].tv_sec = static_cast<time_t>(seconds);
  t[1].tv_nsec = static_cast<long>(nanoseconds);
  if (gCalls.futimens(fd, t) != 0) return failure(errno, Op::other);
  return IOERR_OK;
}

bool removeFile(const char* path) {
  if (gCalls.unlink(path) != 0) {
    tLastError = errno;
    return false;
  }
  return true;
}

void removeFileIf(const char* path, const FileIdentity& identity) {
  struct stat st;
  if (gCalls.stat(path, &st) != 0) {
    tLastError = errno;
    return;
  }
  if (static_cast<uint64_t>(st.st_dev) == identity.device && static_cast<uint64_t>(st.st_ino) == identity.inode)
    removeFile(path);
}

size_t currentDirectory(char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  if (!gCalls.getcwd(buffer, capacity)) {
    tLastError = errno;
    return 0;
  }
  return std::strlen(buffer);
}

int64_t standardOffsetWest() {
  tzset();
  return static_cast<int64_t>(timezone);
}

bool localTimeToUnix(int year, int month, int day, int hour, int minute, int second, int64_t* seconds) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || year < 1601 || year > 30827)
    return false;
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  tzset();
  time_t r = mktime(&t);
  // mktime normalises: a day beyond the month's end is refused, as the
  // system's calendar conversion refuses it.
  if (t.tm_mday != day || t.tm_mon != month - 1) return false;
  if (r == static_cast<time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31)) return false;
  *seconds = static_cast<int64_t>(r);
  return true;
}

}  // namespace zqk::platform
