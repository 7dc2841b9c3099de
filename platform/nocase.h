// Letter case in 8-bit text of the ANSI code page: the stand-in for the
// equality that lstrcmpiA reports. Two byte strings are equal ignoring case
// exactly when their folded forms are equal byte for byte.
//
// Folding maps each letter of a single-byte character to the byte of its
// lower-case form in the same code page (ASCII always, and the code page's
// own letters, such as A-grave or the Cyrillic letters of 1251, through
// Unicode's simple case mapping); every other byte stays. The two bytes of a
// double-byte character (code pages 932, 936, 949, 950, ...) stay as they
// are. Folding never changes a string's length.
#ifndef ZQK_PLATFORM_NOCASE_H
#define ZQK_PLATFORM_NOCASE_H

#include <cstddef>
#include <cstdint>

namespace zqk::platform {

struct AnsiCaseFold {
  uint32_t codePage;  // the ANSI code page the table was made for
  uint8_t fold[256];  // folded form of a single-byte character
  bool lead[256];     // the byte opens a double-byte character
};

// The table of the current ANSI code page (ansiCodePage()). Tables are made
// once per code page and kept; a code page that iconv does not know folds
// ASCII letters only.
AnsiCaseFold ansiCaseFold();

// Folds n bytes of s into out (n bytes; out may be s).
void foldAnsiText(const AnsiCaseFold& table, const char* s, size_t n, char* out);

}  // namespace zqk::platform

#endif
