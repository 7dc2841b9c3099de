// System queries of the platform: whether the system counts as double-byte
// enabled (GetSystemMetrics(SM_DBCSENABLED)) and the path of the library's
// own module file.
#ifndef ZQK_PLATFORM_SYSINFO_H
#define ZQK_PLATFORM_SYSINFO_H

#include <string>

namespace zqk::platform {

// ZQK_DBCSENABLED "1" or "0" when set; otherwise true when the ANSI code page
// is a double-byte one (932, 936, 949, 950, 1361).
bool dbcsEnabled();

// Full path of the file that holds the library's code (libzqkut.so, or the
// program it is linked into statically). Empty when unknown.
std::string modulePath();

// Address that identifies the library's module (its load base).
void* moduleBase();

}  // namespace zqk::platform

#endif
