/* 16-bit and mixed-width string functions and the 16-bit formatter.
 *
 * A 16-bit string is a run of char16_t units ending with a 0 unit, compared
 * as unsigned numbers; an 8-bit string ends with a 0 byte. Lengths and counts
 * are in units (16-bit) or bytes (8-bit). A destination must have room for
 * what is written; only UTwsstrcmp checks for null pointers.
 *
 * Widening an 8-bit character is fixed per function: "zero" keeps 0x80-0xFF
 * as 0x0080-0x00FF, "sign" makes them 0xFF80-0xFFFF. Narrowing keeps the low
 * byte of each unit. */
#ifndef ZQKUT_STRINGS_H
#define ZQKUT_STRINGS_H

#include "zqkut/base.h"

ZQK_BEGIN_DECLS

/* 1 when s orders after t, -1 before, 0 equal. */
ZQKAPI int16_t _UTwstrcmp(const char16_t* s, const char16_t* t);
/* As _UTwstrcmp over at most the first n units. */
ZQKAPI int16_t _UTwstrncmp(const char16_t* s, const char16_t* t, uint32_t n);
/* 0 when equal with A-Z folded to a-z; otherwise the difference of the
 * unfolded units (s minus t, 16 bits) where the folded ones first differ. */
ZQKAPI int16_t _UTwstrcmpi(const char16_t* s, const char16_t* t);
/* Units before the terminator, in 16 bits (a longer string wraps). */
ZQKAPI uint16_t _UTwstrlen(const char16_t* s);
/* The smaller of the length and n; reads at most n units. */
ZQKAPI uint32_t UTwstrnlen(const char16_t* s, uint32_t n);

/* Copy with the terminator; returns d. */
ZQKAPI char16_t* _UTwstrcpy(char16_t* d, const char16_t* s);
/* Append with the terminator; returns d. */
ZQKAPI char16_t* _UTwstrcat(char16_t* d, const char16_t* s);
/* At most n units of s before its terminator, without a terminator (an empty
 * s with n >= 1 writes one 0 unit); returns d. */
ZQKAPI char16_t* _UTwstrncpy(char16_t* d, const char16_t* s, uint32_t n);
/* At most n - 1 units of s, then a terminator; n <= 0 writes nothing. */
ZQKAPI char16_t* UTwstrncpy_safe(char16_t* d, const char16_t* s, int32_t n);

/* 8-bit source: copy with zero widening and the terminator. */
ZQKAPI char16_t* UTwsstrcpy(char16_t* d, const char* s);
/* As _UTwstrncpy, bytes widened with zero. */
ZQKAPI char16_t* UTwsstrncpy(char16_t* d, const char* s, uint32_t n);
/* As UTwstrncpy_safe, bytes widened with sign. */
ZQKAPI char16_t* UTwsstrncpy_safe(char16_t* d, const char* s, int32_t n);
/* Append an 8-bit string, widened with zero, with the terminator. */
ZQKAPI char16_t* _UTwsstrcat(char16_t* d, const char* s);
/* As _UTwstrcmp with t's bytes widened with sign. A null s or t raises the
 * bail-out exception of code 15. */
ZQKAPI int16_t UTwsstrcmp(const char16_t* s, const char* t);
/* As _UTwstrncmp with t's bytes widened with sign. */
ZQKAPI int16_t UTwsstrncmp(const char16_t* s, const char* t, uint32_t n);

/* 8-bit destination: the low byte of each unit, then a 0 byte. */
ZQKAPI char* UTswstrcpy(char* d, const char16_t* s);
/* The low bytes of at most n units; a 0 byte follows only when the
 * terminator came before n units. */
ZQKAPI char* UTswstrncpy(char* d, const char16_t* s, uint32_t n);

/* First unit equal to ch, the terminator included (ch 0 finds it); null when
 * none. */
ZQKAPI char16_t* UTwstrchr(const char16_t* s, char16_t ch);
/* Next token of s (or of *save when s is null), delimited by any unit of
 * delimiters. The delimiter that ends a token becomes 0 and *save points
 * after it; null when no token is left (*save then unchanged). */
ZQKAPI char16_t* UTwstrtok_r(char16_t* s, const char16_t* delimiters, char16_t** save);

/* 1 and the value (wrapping in 32 bits) when every unit is a digit 0-9 (an
 * empty s gives 1 and 0); else 0 and 0. */
ZQKAPI int32_t UTwtoi(const char16_t* s, uint32_t* value);
/* Digits of value in radix 2-16, upper-case, then a terminator; returns d.
 * Any other radix writes an empty string. */
ZQKAPI char16_t* UTitow(uint32_t value, char16_t* d, uint32_t radix);
ZQKAPI char16_t* UTi64tow(uint64_t value, char16_t* d, uint64_t radix);

/* The part of path after its last '\\', '/' or ':'; the whole path when it
 * has none or the last one is its first unit. */
ZQKAPI char16_t* UTGetWideFileNameFromPath(const char16_t* path);

/* Formats into d and terminates it; returns the units written before the
 * terminator. The format is 16-bit text with backslash escapes (\a \b \f \n
 * \r \t \v \' \" \ooo \xhhhh) and specs: %d %i %o %u %x %X take a 32-bit
 * word (16-bit after h), %P a 64-bit word (upper-case hex, 16 digits unless
 * a precision is given); %c a 16-bit unit (8-bit after h), %C an 8-bit
 * character (16-bit after l or w); %s a 16-bit string (8-bit after h), %S an
 * 8-bit string (16-bit after l or w); %n takes a pointer and writes nothing.
 * Each argument takes one 64-bit slot. Widths and precisions apply to
 * numbers only and are capped at 512. A null string writes nothing. */
ZQKAPI uint32_t UTwsprintf(char16_t* d, const char16_t* format, ...);
/* As UTwsprintf into size units (terminator included). Returns -1 when the
 * output does not fit, when a number's text passes 31 characters, or when
 * size is 0; the units written before the failure are then terminated (size
 * >= 1). */
ZQKAPI int32_t UTwsnprintf(char16_t* d, uint64_t size, const char16_t* format, ...);

ZQK_END_DECLS

#endif
