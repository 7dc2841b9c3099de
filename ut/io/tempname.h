// Temporary directories and temporary file names.
//
// Every temporary file is created here, exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600): a name that is taken, by a file or by a planted
// link, is never opened but replaced by the next candidate. Nothing tests a
// name for existence before creating it. Paths are native (UTF-8) and below
// 260 UTF-16 units, the size of the callers' name buffers. Nothing here
// allocates or throws.
#ifndef ZQK_IO_TEMPNAME_H
#define ZQK_IO_TEMPNAME_H

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "zqkut/io.h"

namespace zqk::io {

// Longest path in UTF-16 units, terminator included.
inline constexpr size_t kTempPathUnits = 260;
// Bytes of a native path buffer: 259 units take at most 3 bytes each.
inline constexpr size_t kTempPathBytes = 800;

// A temporary file made by the functions below: its absolute native path and,
// when it was created, the open descriptor (else -1).
struct TempFile {
  char path[kTempPathBytes];
  int fd = -1;
  platform::FileIdentity identity;
};

// Kinds 7 and 38 and the name getters: a new file "<dir><prefix><8 hex
// digits>.TMP" in the temporary directory, with at most three characters of
// the 8-bit prefix. With create it is created (access from the open flags,
// -4 for neither read nor write), else only named. When the directory serves
// no file, $TMP, $TEMP or /tmp is tried once more; -1 when that fails too,
// -3 when a relative directory cannot be made absolute.
[[nodiscard]] IOERR makeTempFile(const char* prefix, bool create, uint32_t flags, TempFile* out);

// Kind 25: a new file in the temporary directory named after the file-name
// part of path (after the last '/' or '\'), with '"', '#', '$', '&', ''',
// '*', '/', ':', '<', '>', '?', '\', '|', DEL and controls replaced by '~',
// at most 220 characters, and "_0" to "_99" inserted before the extension
// while a name is taken. -17 when the directory and the name reach 260
// characters, -6 when every candidate is taken or the file cannot be made.
[[nodiscard]] IOERR makeTempFileAfter(const char* path, uint32_t flags, TempFile* out);

// Closes and deletes a file made above that no handle took over.
void discardTempFile(TempFile* file);

// A native handle over a created file, owning a new kind-4 record of its name
// and the descriptor. On failure the file is discarded.
[[nodiscard]] IOERR openTempFile(TempFile* file, uint32_t flags, IOHandle** out);

// Kind 38 without a caller's creator: makeTempFile with the 8-bit prefix,
// then openTempFile.
[[nodiscard]] IOERR createTempFile(const char* prefix, uint32_t flags, IOHandle** out);

}  // namespace zqk::io

#endif
