// The system calls of the file service, as one table of named function
// pointers. Every entry defaults to the POSIX call; tests swap entries to count
// calls or inject failures, and restore the table afterwards.
#ifndef ZQK_PLATFORM_FILE_CALLS_H
#define ZQK_PLATFORM_FILE_CALLS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace zqk::platform {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*close)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*unlink)(const char* path);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fadvise)(int fd, off_t offset, off_t length, int advice);
  char* (*getcwd)(char* buffer, size_t size);
};

// The live table (not thread-safe to change while files are in use).
FileCalls& fileCalls();
// The POSIX defaults.
const FileCalls& defaultFileCalls();

}  // namespace zqk::platform

#endif
