// UTF-16 <-> UTF-8 for file names handed to and read from the system.
#ifndef ZQK_IO_PATHCONV_H
#define ZQK_IO_PATHCONV_H

#include <cstddef>
#include <string>

namespace zqk::io {

// UTF-16 units (no terminator needed) to UTF-8. false for an unpaired
// surrogate: no system name corresponds to it.
[[nodiscard]] bool utf16ToUtf8(const char16_t* s, size_t units, std::string* out);

// UTF-8 bytes to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string utf8ToUtf16(const char* s, size_t bytes);

}  // namespace zqk::io

#endif
