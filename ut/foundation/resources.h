// String resources (internal view): where the names of the data files come
// from.
#ifndef ZQK_FOUNDATION_RESOURCES_H
#define ZQK_FOUNDATION_RESOURCES_H

#include <cstdint>

namespace zqk::foundation {

// Writes the library's 11-character MD5 file name and a terminator into out
// (at least 12 bytes) and answers 11, or answers 0 with out empty. Installed
// by the data-directory module; without it the data-file ids have no text.
using MD5FileNameSource = uint32_t (*)(char* out);
void setMD5FileNameSource(MD5FileNameSource source);

}  // namespace zqk::foundation

#endif
