// 16-bit and mixed-width string functions: copy, append, compare, measure,
// search, tokenise, number conversions and the file name of a path.
//
// Lengths are size_t inside; only _UTwstrlen reports one in 16 bits.
#include "foundation/wstring.h"

#include "foundation/guard.h"
#include "zqkut/strings.h"
#include "zqkut/uterr.h"

namespace zqk::foundation {
namespace {

template <typename T>
size_t lengthOf(const T* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Three-way comparison of a 16-bit string with another string whose units
// come through unit(), over at most n units.
template <typename T, typename Unit>
int16_t compareUnits(const char16_t* s, const T* t, size_t n, Unit unit) {
  // Units are read pairwise and the loop ends at the first difference or shared terminator, so
  // neither string is read past its end even with n at SIZE_MAX. With n 0 nothing is read and the
  // strings count as equal.
  for (size_t i = 0; i < n; ++i) {
    char16_t a = s[i];
    char16_t b = unit(t[i]);
    if (a != b) return a < b ? -1 : 1;
    // a equals b here, so one test covers both terminators.
    if (a == 0) break;
  }
  return 0;
}

inline char16_t identity(char16_t u) { return u; }

// _UTwstrncpy and UTwsstrncpy: no terminator unless s is empty.
template <typename T, typename Unit>
char16_t* copyCounted(char16_t* d, const T* s, uint32_t n, Unit unit) {
  if (n == 0) return d;
  if (s[0] == 0) {
    d[0] = 0;
    return d;
  }
  // Copying "abc" with n 5 writes three units and leaves d[3] and d[4] as they were; there is no
  // zero filling.
  for (uint32_t i = 0; i < n && s[i]; ++i) d[i] = unit(s[i]);
  return d;
}

// UTwstrncpy_safe and UTwsstrncpy_safe: at most n - 1 units, terminated.
template <typename T, typename Unit>
char16_t* copyTerminated(char16_t* d, const T* s, int32_t n, Unit unit) {
  if (n <= 0) return d;
  // One unit is set aside for the terminator: n 1 gives limit 0 and stores an empty string. The
  // sign test above must come first, since a negative n would turn into a huge size_t.
  size_t limit = static_cast<size_t>(n) - 1;
  size_t i = 0;
  for (; i < limit && s[i]; ++i) d[i] = unit(s[i]);
  d[i] = 0;
  return d;
}

template <typename T, typename Unit>
char16_t* copyAll(char16_t* d, const T* s, Unit unit) {
  size_t i = 0;
  for (; s[i]; ++i) d[i] = unit(s[i]);
  d[i] = 0;
  return d;
}

inline char16_t foldAscii(char16_t u) { return u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u; }

inline bool isDelimiter(char16_t u, const char16_t* delimiters) {
  for (const char16_t* p = delimiters; *p; ++p)
    if (*p == u) return true;
  return false;
}

// Digits of value in radix, most significant first; empty for a radix
// outside 2-16.
template <typename V>
char16_t* toDigits(V value, char16_t* d, V radix) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Must precede the division: radix 0 would divide by zero, and one above 16 would index past the
  // digit table.
  if (radix < 2 || radix > 16) {
    d[0] = 0;
    return d;
  }
  char16_t tmp[64];  // 64 binary digits at most
  size_t n = 0;
  // The body runs once even for value 0, which gives "0". Digits come out lowest first: 10 in
  // radix 2 fills tmp with 0, 1, 0, 1, and the loop below reverses them to "1010".
  do {
    tmp[n++] = static_cast<char16_t>(kDigits[value % radix]);
    value /= radix;
  } while (value != 0);
  for (size_t i = 0; i < n; ++i) d[i] = tmp[n - 1 - i];
  d[n] = 0;
  return d;
}

}  // namespace

size_t wideLength(const char16_t* s) { return lengthOf(s); }

}  // namespace zqk::foundation

using namespace zqk::foundation;

extern "C" {

int16_t _UTwstrcmp(const char16_t* s, const char16_t* t) { return compareUnits(s, t, SIZE_MAX, identity); }

int16_t _UTwstrncmp(const char16_t* s, const char16_t* t, uint32_t n) { return compareUnits(s, t, n, identity); }

int16_t _UTwstrcmpi(const char16_t* s, const char16_t* t) {
  // A nonzero unit never folds to 0, so the end of a shorter t stops the scan as well. Only A-Z
  // are folded; accented letters must match exactly.
  size_t i = 0;
  while (s[i] && foldAscii(s[i]) == foldAscii(t[i])) ++i;
  if (s[i] == 0 && t[i] == 0) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(s[i] - t[i]));
}

// The length is taken modulo 65536: 65537 units report 1. wideLength gives the full count.
uint16_t _UTwstrlen(const char16_t* s) { return static_cast<uint16_t>(lengthOf(s)); }

// The bound is tested before the unit is read, so s needs no terminator within its first n units;
// the result is then n.
uint32_t UTwstrnlen(const char16_t* s, uint32_t n) {
  uint32_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

char16_t* _UTwstrcpy(char16_t* d, const char16_t* s) { return copyAll(d, s, identity); }

// d must already be terminated and have room for both texts, as nothing here knows its size.
char16_t* _UTwstrcat(char16_t* d, const char16_t* s) {
  copyAll(d + lengthOf(d), s, identity);
  return d;
}

char16_t* _UTwstrncpy(char16_t* d, const char16_t* s, uint32_t n) { return copyCounted(d, s, n, identity); }

char16_t* UTwstrncpy_safe(char16_t* d, const char16_t* s, int32_t n) { return copyTerminated(d, s, n, identity); }

char16_t* UTwsstrcpy(char16_t* d, const char* s) { return copyAll(d, s, widenZero); }

char16_t* UTwsstrncpy(char16_t* d, const char* s, uint32_t n) { return copyCounted(d, s, n, widenZero); }

// Widens by sign, where UTwsstrncpy widens with zeros: byte 0xE9 becomes 0xFFE9 here and 0x00E9
// there.
char16_t* UTwsstrncpy_safe(char16_t* d, const char* s, int32_t n) { return copyTerminated(d, s, n, widenSign); }

char16_t* _UTwsstrcat(char16_t* d, const char* s) {
  copyAll(d + lengthOf(d), s, widenZero);
  return d;
}

int16_t UTwsstrcmp(const char16_t* s, const char* t) {
  if (!s || !t) zqk::bailOut(UTERR_BADARG);
  return compareUnits(s, t, SIZE_MAX, widenSign);
}

int16_t UTwsstrncmp(const char16_t* s, const char* t, uint32_t n) { return compareUnits(s, t, n, widenSign); }

char* UTswstrcpy(char* d, const char16_t* s) {
  size_t i = 0;
  // Only the low byte is kept, so 0x0141 becomes 0x41.
  for (; s[i]; ++i) d[i] = static_cast<char>(s[i] & 0xFF);
  d[i] = 0;
  return d;
}

char* UTswstrncpy(char* d, const char16_t* s, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && s[i]; ++i) d[i] = static_cast<char>(s[i] & 0xFF);
  // With "abc" and n 3 all the room goes to text and no terminator is written; n 4 adds one.
  if (i < n) d[i] = 0;
  return d;
}

char16_t* UTwstrchr(const char16_t* s, char16_t ch) {
  for (;; ++s) {
    // Tested before the end check, so searching for 0 returns the terminator's address instead of
    // null.
    if (*s == ch) return const_cast<char16_t*>(s);
    if (*s == 0) return nullptr;
  }
}

// Pass s on the first call and null afterwards to go on from *save. The string is modified: "a,,b"
// split at "," gives "a", then "b", then null, as runs of delimiters are skipped and empty tokens
// never appear.
char16_t* UTwstrtok_r(char16_t* s, const char16_t* delimiters, char16_t** save) {
  char16_t* p = s ? s : *save;
  while (*p && isDelimiter(*p, delimiters)) ++p;
  if (*p == 0) return nullptr;
  char16_t* token = p;
  while (*p && !isDelimiter(*p, delimiters)) ++p;
  // Steps on only when a delimiter was overwritten; at the end of the string p stays on the
  // terminator, so the next call finds no token.
  if (*p) *p++ = 0;
  *save = p;
  return token;
}

int32_t UTwtoi(const char16_t* s, uint32_t* value) {
  uint32_t v = 0;
  // An empty string succeeds with 0. Signs and spaces count as errors, and a value past 32 bits
  // wraps: "4294967296" gives 0 and still returns 1.
  for (; *s; ++s) {
    if (*s < u'0' || *s > u'9') {
      *value = 0;
      return 0;
    }
    v = v * 10 + static_cast<uint32_t>(*s - u'0');
  }
  *value = v;
  return 1;
}

char16_t* UTitow(uint32_t value, char16_t* d, uint32_t radix) { return toDigits(value, d, radix); }

// d needs up to 65 units: 64 digits in radix 2 and the terminator.
char16_t* UTi64tow(uint64_t value, char16_t* d, uint64_t radix) { return toDigits(value, d, radix); }

char16_t* UTGetWideFileNameFromPath(const char16_t* path) {
  const char16_t* name = path;
  // The last separator wins: "C:\dir\a.txt" gives "a.txt", and "dir/" gives an empty name. The
  // result points into path, so it lives only as long as path does.
  for (const char16_t* p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') name = p + 1;
  // A separator at the very start (and nowhere else) keeps the whole path.
  if (name == path + 1) name = path;
  return const_cast<char16_t*>(name);
}

}  // extern "C"
