// The file service: open, positioned read and write, size, times, delete and
// the current directory, over POSIX file descriptors.
//
// Every call retries on EINTR, loops over partial reads and writes, saves
// errno at once (lastFileError) and maps it to a stream result code in one
// place. Paths are native (UTF-8) byte strings. The system calls go through
// the table of platform/file_calls.h.
#ifndef ZQK_PLATFORM_FILE_H
#define ZQK_PLATFORM_FILE_H

#include <cstddef>
#include <cstdint>

#include "zqkut/io.h"

namespace zqk::platform {

enum class FileAccess : uint8_t { read, write, readWrite };

enum class FileDisposition : uint8_t {
  openExisting,  // the file must exist
  openAlways,    // created when missing, contents kept
  createAlways   // created when missing, truncated otherwise
};

// What the file was when it was opened, to recognise it again later.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Opens path. Only regular files are opened: a directory, device or pipe
// fails as a missing file does (without blocking on a pipe). Result 0 with *fd
// set; openExisting failures give -5, creating ones -6, no memory -3.
[[nodiscard]] IOERR openFile(const char* path, FileAccess access, FileDisposition disposition,
                             bool randomAccess, int* fd, FileIdentity* identity);

// Closes fd (errors are saved, not reported: nothing can be done about them).
void closeFile(int fd);

// Reads up to count bytes at offset; *got counts what arrived (less only at
// the end of the file or on an error). -1 when the system refuses.
[[nodiscard]] IOERR readAt(int fd, void* buffer, size_t count, uint64_t offset, size_t* got);

// Writes count bytes at offset; *put counts what was written. -1 when the
// system refuses (put then counts the bytes written before the error).
[[nodiscard]] IOERR writeAt(int fd, const void* buffer, size_t count, uint64_t offset, size_t* put);

// Size in bytes; -1 on failure.
[[nodiscard]] IOERR fileSize(int fd, uint64_t* size);

// Last modification time in seconds since 1970 (UTC); -1 on failure.
[[nodiscard]] IOERR fileModifiedTime(int fd, int64_t* seconds);

// Sets the modification time (seconds since 1970, UTC, plus nanoseconds);
// the access time is left alone. -1 when refused.
[[nodiscard]] IOERR setFileModifiedTime(int fd, int64_t seconds, uint32_t nanoseconds);

// Deletes path; false when it could not be deleted.
bool removeFile(const char* path);

// Deletes path only while it is still the file of identity (a file put in its
// place since is left alone).
void removeFileIf(const char* path, const FileIdentity& identity);

// The current directory into buffer (capacity bytes, terminator included);
// its length, or 0 when it is unknown or does not fit.
size_t currentDirectory(char* buffer, size_t capacity);

// Local-time helpers of the file-time answers, reading TZ on every call.
// Seconds west of UTC of the local standard time (daylight saving off).
int64_t standardOffsetWest();
// Seconds since 1970 (UTC) of a local calendar time, daylight saving as the
// zone's rules say; false for fields out of range.
[[nodiscard]] bool localTimeToUnix(int year, int month, int day, int hour, int minute, int second,
                                   int64_t* seconds);

// errno of the last failed call of this thread (0 when none failed yet).
int lastFileError();

}  // namespace zqk::platform

#endif
