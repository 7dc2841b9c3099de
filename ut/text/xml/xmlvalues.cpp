// Typed values of XML attribute and content text: hexadecimal and decimal
// numbers, booleans, doubles, ISO 8601 date-times and RGB colours. They read
// from the start of a terminated text and never read past its 0 unit; a NULL
// text or result gives 0 with nothing stored.
#include <cmath>
#include <string_view>

#include "zqkut/xml.h"

namespace {

// The -1 also covers the 0 unit, so a scan that stops at the first non-digit needs no length and
// cannot run past the end of the text.
int hexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// A count above 65535 is stored as 65535, so a caller can't take that value as an exact length.
void setUsed(uint16_t* used, size_t n) {
  if (used) *used = n > 0xFFFF ? 0xFFFF : uint16_t(n);
}

template <typename T>
int16_t hexValue(const char16_t* t, T* value, uint16_t* used) {
  if (!t || !value) return UTXML_OK;
  T v = 0;
  size_t i = 0;
  // Each digit shifts the value up by four bits and the cast keeps the low bits of T: "12345" read
  // as 16 bits gives 0x2345, with all 5 digits counted as used.
  for (int d; (d = hexDigit(t[i])) >= 0; ++i) v = T(v << 4 | T(d));
  *value = v;
  setUsed(used, i);
  return UTXML_OK;
}

// Decimal digits at t[*i] into *v (wrapping), advancing *i; false for none.
bool digits(const char16_t* t, size_t* i, uint32_t* v) {
  const size_t start = *i;
  uint32_t x = 0;
  while (isDigit(t[*i])) x = x * 10 + uint32_t(t[(*i)++] - '0');
  *v = x;
  return *i > start;
}

}  // namespace

extern "C" {

ZQKAPI int16_t UTXMLHexToDW(const ZQKWCHAR* text, uint32_t* value, uint16_t* used) {
  return hexValue(text, value, used);
}

ZQKAPI int16_t UTXMLHexToWord(const ZQKWCHAR* text, uint16_t* value, uint16_t* used) {
  return hexValue(text, value, used);
}

ZQKAPI int16_t UTXMLGetDecDWord(const ZQKWCHAR* text, uint32_t* value, uint16_t* used) {
  if (!text || !value) return UTXML_OK;
  // The sign is applied modulo 2^32, so "-5" stores 0xFFFFFFFB.
  size_t i = text[0] == '-' ? 1 : 0;
  uint32_t v;
  digits(text, &i, &v);
  *value = text[0] == '-' ? 0u - v : v;
  setUsed(used, i);
  return UTXML_OK;
}

ZQKAPI int16_t UTXMLGetBoolean(const ZQKWCHAR* text, uint32_t* value) {
  if (!value) return UTXML_OK;
  // The whole text must match, in lower case: "TRUE" or "1 " gives 0.
  const std::u16string_view t = text ? std::u16string_view(text) : std::u16string_view();
  *value = t == u"1" || t == u"true";
  return UTXML_OK;
}

ZQKAPI int16_t UTXMLGetDouble(const ZQKWCHAR* text, double* value, uint16_t* used) {
  if (!text || !value) return UTXML_OK;
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  double v = 0;
  int scale = 0;  // decimal exponent of the digits taken past 17 significant ones or after "."
  int significant = 0;
  auto take = [&](char16_t c, bool fraction) {
    if (significant < 17) {
      v = v * 10 + (c - '0');
      // Leading zeros keep v at 0 and take none of the 17 places, but those after the point still
      // lower the scale: "0.05" ends as v = 5, scale = -2.
      if (v != 0) ++significant;
      if (fraction) --scale;
    } else if (!fraction) {
      ++scale;
    }
  };
  while (isDigit(text[i])) take(text[i++], false);
  if (text[i] == '.') {
    ++i;
    while (isDigit(text[i])) take(text[i++], true);
  }
  if (text[i] == 'E') {
    // The exponent is scanned with k, and i moves only once a digit is found, so "1E+" gives 1
    // with one unit used.
    size_t k = i + 1;
    const bool minus = text[k] == '-';
    if (text[k] == '-' || text[k] == '+') ++k;
    if (isDigit(text[k])) {
      int e = 0;
      while (isDigit(text[k])) {
        // The cap keeps e below 1000000, so long exponents cannot overflow the int; further digits
        // are still consumed.
        if (e < 100000) e = e * 10 + (text[k] - '0');
        ++k;
      }
      scale += minus ? -e : e;
      i = k;
    }
  }
  if (scale > 0) v *= std::pow(10.0, scale);
  else if (scale < 0) v /= std::pow(10.0, -scale);
  *value = negative ? -v : v;
  setUsed(used, i);
  return UTXML_OK;
}

ZQKAPI int16_t UTXMLGetDateTime(const ZQKWCHAR* text, UTXMLDateTime* value, uint16_t* used) {
  if (!value) return UTXML_OK;
  *value = UTXMLDateTime{};
  if (!text) return UTXML_EMARKUP;
  size_t i = 0;
  const bool bc = text[0] == '-';
  if (bc) ++i;
  uint32_t year, month, day, hour, minute, second;
  // Only the separator decides success; a field without digits counts as 0.
  auto field = [&](uint32_t* v, char16_t separator) {
    digits(text, &i, v);
    if (text[i] != separator) return false;
    ++i;
    return true;
  };
  // The first missing separator ends the chain, leaving i on the unit that did not fit; the result
  // then stays all zero.
  if (!field(&year, '-') || !field(&month, '-') || !field(&day, 'T') || !field(&hour, ':') ||
      !field(&minute, ':')) {
    setUsed(used, i);
    return UTXML_EMARKUP;
  }
  digits(text, &i, &second);
  if (text[i] == '.') {
    ++i;
    uint32_t fraction;
    // The fraction is consumed so that a zone after it is found, but its value is dropped.
    digits(text, &i, &fraction);
  }
  int32_t zone = 0;
  if (text[i] == '+' || text[i] == '-') {
    const bool west = text[i] == '-';
    ++i;
    uint32_t zh, zm = 0;
    digits(text, &i, &zh);
    if (text[i] != ':') {
      setUsed(used, i);
      return UTXML_EMARKUP;
    }
    ++i;
    digits(text, &i, &zm);
    // The remainders bound the sum at 99 * 60 + 99 = 6039, which fits 16 bits; "-05:30" gives
    // -330.
    zone = int32_t((zh % 100) * 60 + zm % 100);
    if (west) zone = -zone;
  }
  value->year = uint16_t(bc ? 0u - year : year);
  value->month = uint16_t(month);
  value->day = uint16_t(day);
  value->hour = uint16_t(hour);
  value->minute = uint16_t(minute);
  value->second = uint16_t(second);
  value->zoneMinutes = int16_t(zone);
  setUsed(used, i);
  return UTXML_OK;
}

ZQKAPI int16_t UTXMLGetRGBColor(const ZQKWCHAR* text, uint32_t* colour) {
  if (!colour) return UTXML_OK;
  *colour = 0;
  if (!text) return UTXML_OK;
  size_t i = text[0] == '#' ? 1 : 0;
  uint32_t parts[3] = {};
  for (uint32_t& p : parts) {
    if (text[i] == 0) break;
    const int hi = hexDigit(text[i]);
    // Testing for the end before each unit keeps the read inside a short text; a lone last digit
    // is ignored.
    if (text[i + 1] == 0) break;
    const int lo = hexDigit(text[i + 1]);
    // A pair with a bad digit leaves its part 0 and the scan goes on. The first pair lands in the
    // low byte: "#FF8000" gives 0x0080FF.
    if (hi >= 0 && lo >= 0) p = uint32_t(hi << 4 | lo);
    i += 2;
  }
  *colour = parts[2] << 16 | parts[1] << 8 | parts[0];
  return UTXML_OK;
}

}  // extern "C"
