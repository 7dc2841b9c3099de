// Sibling libraries (internal view): the load rule shared by every library
// the library loads, the toolkit-directory paths, and where the language
// suffix of the localisation library comes from.
#ifndef ZQK_FOUNDATION_MODULES_H
#define ZQK_FOUNDATION_MODULES_H

#include <cstdint>

namespace zqk::foundation {

// Room for a library path: the host's narrow copy of a path holds 272 bytes
// with its terminator, so a path handed to the load callback has at most 271
// units.
constexpr uint32_t kLibraryPathCap = 272;

// Where the language suffix of the options is read from when a caller gives
// none: copies a terminated suffix of at most size - 1 bytes into out and
// answers true, or answers false when there is no option set or no such
// option. Installed by the option store; without a source the suffix is
// empty.
using LanguageSuffixSource = bool (*)(char* out, uint32_t size);
void setLanguageSuffixSource(LanguageSuffixSource source);

// A suffix that may become part of a library's file name: at most 6
// letters, digits, '_' or '-' (the empty suffix included).
bool validLanguageSuffix(const char* suffix);

// The toolkit directory followed by the ASCII file name into out; false when
// the directory is unknown or the whole path does not fit kLibraryPathCap.
bool toolkitFilePath(const char* name, char16_t (&out)[kLibraryPathCap]);

// The load rule: SNLoadLibrary without a load callback; with one, the
// callback decides (status 1 load, 2 its own module in a host handle, any
// other the bail-out of 18). Null when nothing is loaded.
void* loadLibrary(const char16_t* path);

}  // namespace zqk::foundation

#endif
