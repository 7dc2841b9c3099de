// User files over POSIX. Every call goes through the table of
// userfiles_sys.h; EINTR is retried and partial writes are continued.
#include "platform/userfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/userfiles_sys.h"

namespace zqk::platform {
namespace {

// Handles the user's files through a replaceable table of system calls: private directories,
// whole-file reads, lock files and atomic replacement. A replacement is written to a uniquely
// named file beside its target, then synced, closed and renamed over it, so a reader finds either
// the old content or the complete new one. The lock functions work on a descriptor from
// openLockFile, which the caller keeps open while it holds the lock.
int sysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileSysCalls kDefaults = {sysOpen, ::close, ::read, ::write, ::fsync, ::rename, ::unlink,
                                ::mkdir, ::stat,  ::lstat, ::fstat, ::flock};

// The working copy that fileSysCalls() lets callers change; kDefaults stays constant, so the
// entries can be put back.
FileSysCalls gCalls = kDefaults;

int openRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = gCalls.open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// 16 hex characters that differ from call to call and process to process.
std::string randomPart() {
  static std::atomic<uint64_t> counter{0};
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    r = (static_cast<uint64_t>(getpid()) << 40) ^ static_cast<uint64_t>(ts.tv_nsec) ^
        (static_cast<uint64_t>(ts.tv_sec) << 20);
  }
  // Mixed in even when getrandom succeeded. The step is odd, so the counter runs through all
  // 64-bit values before one repeats.
  r ^= counter.fetch_add(0x9E3779B97F4A7C15ull);
  static const char* kHex = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 0; i < 16; ++i) s[i] = kHex[(r >> (4 * i)) & 15];
  return s;
}

// Exclusive creation of a new file named by make(); retried with a fresh name
// while the name is taken. -1 on failure.
template <typename MakeName>
int createUnique(MakeName make, std::string* path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *path = make(randomPart());
    int fd = openRetry(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Just a taken name is worth another try; other errors would come back with a new name too.
    // The attempt limit keeps the loop finite.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // "file" gives ".", "/file" gives "/" and "/a/b" gives "/a".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Syncing the directory helps a rename in it survive a power loss. Failures are ignored, since the
// rename has already taken effect by then.
void fsyncDir(const std::string& dir) {
  int fd = openRetry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  gCalls.fsync(fd);
  gCalls.close(fd);
}

}  // namespace

FileSysCalls& fileSysCalls() { return gCalls; }
const FileSysCalls& defaultFileSysCalls() { return kDefaults; }

bool isPrivateDir(const std::string& path, bool followLinks) {
  // A trailing '/' would make lstat follow a link.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st{};
  if ((followLinks ? gCalls.stat(p.c_str(), &st) : gCalls.lstat(p.c_str(), &st)) != 0) return false;
  // With lstat a link reports itself, not its target, so a link to a directory fails S_ISDIR
  // unless followLinks is set.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && !(st.st_mode & S_IWOTH);
}

DirState makePrivateDir(const std::string& path) {
  if (gCalls.mkdir(path.c_str(), 0700) == 0) return DirState::Created;
  int e = errno;
  // EEXIST is also given for a plain file or a link, so what stands there is examined without
  // following links.
  if (e == EEXIST) return isPrivateDir(path, false) ? DirState::Private : DirState::NotPrivate;
  if (e == ENOENT) return DirState::ParentMissing;
  return DirState::Failed;
}

bool makeDirs(const std::string& path) {
  // The index runs one past the last character so that the final part is made too: "/a/b" makes
  // "/a" at 2 and "/a/b" at 4. Repeated and trailing slashes make no part of their own.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    if (path[at - 1] == '/') continue;
    std::string part = path.substr(0, at);
    if (gCalls.mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST was accepted above and may have meant a file, so the result is checked once more.
  struct stat st{};
  return gCalls.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool probeDir(const std::string& dir, const char* prefix) {
  if (dir.empty()) return false;
  std::string base = dir.back() == '/' ? dir : dir + "/";
  std::string path;
  // Really creating a file also finds a read-only mount, which permission bits do not show.
  int fd = createUnique([&](const std::string& r) { return base + prefix + r.substr(0, 8) + ".TMP"; }, &path);
  if (fd < 0) return false;
  gCalls.close(fd);
  gCalls.unlink(path.c_str());
  return true;
}

bool isRegularFile(const std::string& path) {
  struct stat st{};
  return gCalls.lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::create(const std::string& target) {
  discard();
  target_ = target;
  failed_ = false;
  // Placed beside the target because rename works just within one file system.
  fd_ = createUnique([&](const std::string& r) { return target + "." + r + ".tmp"; }, &path_);
  if (fd_ < 0) path_.clear();
  return fd_ >= 0;
}

bool ReplacementFile::write(const void* data, size_t size) {
  // A failure sticks: after a partial write, later calls and commit() fail too, so a file with a
  // gap never replaces the target.
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size) {
    ssize_t n = gCalls.write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplacementFile::commit() {
  if (fd_ < 0 || failed_) {
    discard();
    return false;
  }
  // Synced before the rename, so that the target's name does not come to stand for data that never
  // reached the disk.
  bool ok = gCalls.fsync(fd_) == 0;
  // close stands first in the condition so that it runs even after a failed fsync; fd_ is then
  // reset to keep discard() from closing the number again.
  ok = gCalls.close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = gCalls.rename(path_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    gCalls.unlink(path_.c_str());
    path_.clear();
    return false;
  }
  // The temporary name is gone after the rename; clearing it keeps a later discard() from
  // unlinking that path.
  path_.clear();
  fsyncDir(dirOf(target_));
  return true;
}

void ReplacementFile::discard() {
  if (fd_ >= 0) gCalls.close(fd_);
  fd_ = -1;
  if (!path_.empty()) gCalls.unlink(path_.c_str());
  path_.clear();
}

std::optional<std::string> readWholeFile(const std::string& path, size_t maxSize, FileId* id, bool* missing) {
  if (missing) *missing = false;
  int fd = openRetry(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return std::nullopt;
  }
  struct stat st{};
  std::optional<std::string> result;
  // The size is tested before memory is taken for it, and the checks use the open descriptor, so
  // they concern the very file that is read.
  if (gCalls.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxSize) {
    std::string data;
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    bool ok = true;
    while (got < data.size()) {
      ssize_t n = gCalls.read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      // The file became shorter since fstat; the data is cut to what was read. Bytes appended
      // after fstat are not read.
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (ok) {
      data.resize(got);
      if (id) {
        id->device = static_cast<uint64_t>(st.st_dev);
        id->inode = static_cast<uint64_t>(st.st_ino);
        id->size = static_cast<uint64_t>(st.st_size);
        // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
        id->mtimeNs = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
      }
      result = std::move(data);
    }
  }
  gCalls.close(fd);
  return result;
}

int openLockFile(const std::string& path) {
  int fd = openRetry(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st{};
  // A lock file owned by another user is refused, as is anything but a regular file.
  if (gCalls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    gCalls.close(fd);
    return -1;
  }
  return fd;
}

int lockFile(int fd, bool wait) {
  int r;
  do r = gCalls.flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  while (r != 0 && errno == EINTR);
  if (r == 0) return 1;
  // 0 means that someone else holds the lock, which comes up just with LOCK_NB; -1 is a real
  // error.
  return errno == EWOULDBLOCK ? 0 : -1;
}

void unlockFile(int fd) { gCalls.flock(fd, LOCK_UN); }

void closeLockFile(int fd) {
  if (fd >= 0) gCalls.close(fd);
}

void removeFilesWithPrefix(const std::string& dir, const std::string& prefix) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    // Compares just the prefix's length, so whatever follows it in the name matches.
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
      gCalls.unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
}

}  // namespace zqk::platform
