// The native file class (internal entry points).
//
// A native handle owns the IOSpec it was opened or created with and frees it
// on Close; a failed open or create leaves the record with the caller.
#ifndef ZQK_IO_NATIVE_H
#define ZQK_IO_NATIVE_H

#include "platform/file.h"
#include "zqkut/io.h"

extern "C" {

// Opens an existing file by the record's 8-bit path (kind 2) or UTF-16 path
// (kind 4); path is the record's data. Access from the flags (-4 for
// neither read nor write); a name that is not found is retried without its
// part after the last '?' (GetInfo 20 then answers that part); -5 when not
// found, -3 without memory. IOOPEN_READCACHE reads through the read cache.
[[nodiscard]] IOERR IOOpenNP(IOHandle** out, IOSpec* spec, uint32_t flags, const char* path);
[[nodiscard]] IOERR IOOpenNPW(IOHandle** out, IOSpec* spec, uint32_t flags, const char16_t* path);

// Creates a file by the record's path (kind 2 or 4, else -2). Flags 256
// alone: write-only, keep an existing file's contents; otherwise access as
// for open (-4 for neither) and the file is truncated. -6 when it cannot be
// created, -3 without memory. No read cache.
[[nodiscard]] IOERR IOCreateNP(IOHandle** out, IOSpec* spec, uint32_t flags);

}  // extern "C"

namespace zqk::io {

// A native handle around fd, a file the caller has just created exclusively
// at osPath (the system form of the record's path), as IOCreateNP would have
// made it; the handle then owns the record and the descriptor. -3 without
// memory: the descriptor is closed and the record stays with the caller.
[[nodiscard]] IOERR adoptNativeFile(IOHandle** out, IOSpec* spec, uint32_t flags, int fd,
                                    const platform::FileIdentity& identity, const char* osPath);

}  // namespace zqk::io

#endif
