// UTF-16 <-> UTF-8 for file names handed to and read from the system.
//
// Each conversion is a length pass and a write pass over caller buffers, so
// nothing here allocates or throws. Lengths count units or bytes without a
// terminator, and nothing writes one.
#ifndef ZQK_IO_PATHCONV_H
#define ZQK_IO_PATHCONV_H

#include <cstddef>
#include <cstdint>

namespace zqk::io {

inline constexpr size_t kBadUtf16 = SIZE_MAX;

// UTF-8 bytes of s (units long), or kBadUtf16 for an unpaired surrogate: no
// system name corresponds to it.
size_t utf8Length(const char16_t* s, size_t units);
// Writes the UTF-8 form of s into out, which holds utf8Length(s) bytes.
void toUtf8(const char16_t* s, size_t units, char* out);

// UTF-16 units of the UTF-8 bytes s; a byte that starts no valid sequence
// counts as one U+FFFD.
size_t utf16Length(const char* s, size_t bytes);
// Writes the UTF-16 form of s into out, which holds utf16Length(s) units.
void toUtf16(const char* s, size_t bytes, char16_t* out);

}  // namespace zqk::io

#endif
