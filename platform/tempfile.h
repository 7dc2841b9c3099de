// Temporary directories and exclusive creation of new files.
//
// The system temporary directory (GetTempPath's counterpart) is the first of
// $TMPDIR, $TMP and $TEMP that is set, else /tmp; when no file can be made
// there, the fall-back is $TMP, else $TEMP, else /tmp.
// New files are created with O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600, so
// a planted file or link is never followed, opened or truncated: the name is
// simply taken, and the caller picks another.
#ifndef ZQK_PLATFORM_TEMPFILE_H
#define ZQK_PLATFORM_TEMPFILE_H

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace zqk::platform {

// The system temporary directory with a '/' added when missing, into buffer
// (capacity bytes, the terminator included). Its length, or 0 (buffer empty)
// when it does not fit.
size_t systemTempDirectory(char* buffer, size_t capacity);

// The first of $TMP and $TEMP that is set and not empty, else "/tmp", with a
// '/' added when missing. Its length, or 0 when it does not fit.
size_t fallbackTempDirectory(char* buffer, size_t capacity);

// Creates path as a new file with the given access, mode 0600. 0 with *fd
// and *identity set. When the name is taken (by anything: a file, a link, a
// directory) *taken is true and the result is -6; any other refusal gives -6
// too, except a name too long for the system (-17) and no memory (-3).
[[nodiscard]] IOERR createNewFile(const char* path, FileAccess access, int* fd, FileIdentity* identity, bool* taken);

// 32 unpredictable bits for temporary names.
uint32_t randomBits();

}  // namespace zqk::platform

#endif
