// The system-call table behind platform/userfiles.h. Entries default to the
// POSIX calls; tests replace entries to inject failures and restore them.
#ifndef ZQK_PLATFORM_USERFILES_SYS_H
#define ZQK_PLATFORM_USERFILES_SYS_H

#include <sys/stat.h>
#include <sys/types.h>

namespace zqk::platform {

struct FileSysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*flock)(int fd, int op);
};

// The table in use (mutable for tests) and the defaults.
FileSysCalls& fileSysCalls();
const FileSysCalls& defaultFileSysCalls();

}  // namespace zqk::platform

#endif
