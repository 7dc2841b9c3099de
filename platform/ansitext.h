// Text conversions of the platform layer's A and W forms (registry and
// win.ini stand-ins): bytes in the process ANSI code page <-> UTF-16, with
// glibc's iconv, and UTF-8 <-> UTF-16 for the stand-ins' own files.
#ifndef ZQK_PLATFORM_ANSITEXT_H
#define ZQK_PLATFORM_ANSITEXT_H

#include <string>
#include <string_view>

namespace zqk::platform {

// Bytes in the ANSI code page (ansiCodePage()) to UTF-16. A byte sequence the
// code page does not define becomes the unit of the byte's value (as Windows
// does for the holes of code page 1252).
std::u16string ansiToUtf16(std::string_view s);
// UTF-16 to the ANSI code page; a character it cannot hold becomes '?'.
std::string utf16ToAnsi(std::u16string_view s);

// UTF-8 to UTF-16. Malformed sequences become U+FFFD; a surrogate encoded on
// its own (3 bytes, as utf16ToUtf8 writes an unpaired one) is kept.
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; an unpaired surrogate is encoded on its own, so that every
// UTF-16 string survives the round trip.
std::string utf16ToUtf8(std::u16string_view s);

// Folds case for comparing names without regard to case, as the registry
// and win.ini do: Latin-1, Latin Extended-A, Greek and Cyrillic letters
// become upper case; other units stay as they are.
std::u16string foldCase(std::u16string_view s);
// The same for one unit.
char16_t foldUnit(char16_t c);

}  // namespace zqk::platform

#endif
