// UTwsprintf and UTwsnprintf: 16-bit text from a 16-bit format with
// backslash escapes and printf-like specs.
//
// A spec is '%', at most one of the flags space # + - right after it, then
// letters, digits and points, then a conversion letter; anything else
// abandons it. Numbers are rendered here, never by the C runtime's printf:
// the flags, width and precision are taken from the spec text and the value
// is converted at its own width. Of the size letters only an h just before
// the conversion letter counts (a 16-bit value); l, w, I, I64 and the rest
// leave the 32-bit word as it is.
#include <cstdarg>
#include <cstdint>

#include "foundation/wstring.h"
#include "zqkut/strings.h"

namespace zqk::foundation {
namespace {

// Units a spec may hold after its percent sign, conversion letter included.
constexpr int kMaxSpecUnits = 31;

// Longest number text: a sign or a two-letter prefix plus kMaxFieldWidth
// digits; the width pads to kMaxFieldWidth at most.
constexpr size_t kNumberBuffer = kMaxFieldWidth + 8;

inline bool isDigit(char16_t u) { return u >= u'0' && u <= u'9'; }
inline bool isAsciiLetter(char16_t u) { return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'); }
inline int hexValue(char16_t u) {
  if (isDigit(u)) return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// Output with its count; limit is the last count a unit may be written at
// plus one (size - 1 when bounded).
class Output {
 public:
  Output(char16_t* d, uint64_t limit) : d_(d), limit_(limit) {}

  uint64_t count() const { return count_; }
  bool room(uint64_t n) const { return n <= limit_ - count_; }

  bool put(char16_t u) {
    if (count_ >= limit_) return false;
    d_[count_++] = u;
    return true;
  }

  // All of s or nothing.
  template <typename T, typename Unit>
  bool putAll(const T* s, size_t n, Unit unit) {
    if (!room(n)) return false;
    for (size_t i = 0; i < n; ++i) d_[count_ + i] = unit(s[i]);
    count_ += n;
    return true;
  }

  void terminate() { d_[count_] = 0; }

 private:
  char16_t* d_;
  uint64_t limit_;
  uint64_t count_ = 0;
};

struct NumberSpec {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool alt = false;    // '#'
  bool zero = false;   // leading 0 of the width
  uint32_t width = 0;
  int32_t precision = -1;  // -1: none
};

// Flags, width and precision of a numeric spec; text is the spec after its
// percent sign, without the conversion letter.
NumberSpec parseNumberSpec(const char16_t* text, int n) {
  NumberSpec spec;
  int i = 0;
  if (i < n) {
    switch (text[i]) {
      case u'-': spec.left = true; ++i; break;
      case u'+': spec.plus = true; ++i; break;
      case u' ': spec.space = true; ++i; break;
      case u'#': spec.alt = true; ++i; break;
      default: break;
    }
  }
  for (; i < n && text[i] == u'0'; ++i) spec.zero = true;
  auto number = [&](uint32_t& v) {
    v = 0;
    for (; i < n && isDigit(text[i]); ++i)
      if (v < kMaxFieldWidth) v = v * 10 + static_cast<uint32_t>(text[i] - u'0');
    if (v > kMaxFieldWidth) v = kMaxFieldWidth;
  };
  number(spec.width);
  if (i < n && text[i] == u'.') {
    ++i;
    uint32_t p;
    number(p);
    spec.precision = static_cast<int32_t>(p);
  }
  return spec;
}

// The text of one integer conversion, as C's printf writes it: d and i
// signed, o, u, x and X unsigned. Returns the length.
size_t renderNumber(char* out, const NumberSpec& spec, char letter, bool negative, uint64_t magnitude) {
  const char* digitSet = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned base = letter == 'o' ? 8 : (letter == 'x' || letter == 'X') ? 16 : 10;
  char digits[kMaxFieldWidth + 24];
  size_t nd = 0;  // digits, least significant first
  for (uint64_t v = magnitude; v != 0; v /= base) digits[nd++] = digitSet[v % base];
  size_t minDigits = spec.precision < 0 ? 1 : static_cast<size_t>(spec.precision);
  while (nd < minDigits) digits[nd++] = '0';
  // '#' with o: the first digit is a 0.
  if (letter == 'o' && spec.alt && (nd == 0 || digits[nd - 1] != '0')) digits[nd++] = '0';

  char prefix[2];
  size_t np = 0;
  if (letter == 'd' || letter == 'i') {
    if (negative) prefix[np++] = '-';
    else if (spec.plus) prefix[np++] = '+';
    else if (spec.space) prefix[np++] = ' ';
  } else if ((letter == 'x' || letter == 'X') && spec.alt && magnitude != 0) {
    prefix[np++] = '0';
    prefix[np++] = letter;
  }

  size_t body = np + nd;
  size_t pad = spec.width > body ? spec.width - body : 0;
  bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  size_t n = 0;
  if (!spec.left && !zeroPad)
    for (size_t k = 0; k < pad; ++k) out[n++] = ' ';
  for (size_t k = 0; k < np; ++k) out[n++] = prefix[k];
  if (zeroPad)
    for (size_t k = 0; k < pad; ++k) out[n++] = '0';
  while (nd) out[n++] = digits[--nd];
  if (spec.left)
    for (size_t k = 0; k < pad; ++k) out[n++] = ' ';
  return n;
}

// The conversion letters and what each takes.
bool isConversion(char16_t u) {
  switch (u) {
    case u'd': case u'i': case u'o': case u'u': case u'x': case u'X':
    case u'c': case u'C': case u's': case u'S': case u'n': case u'P':
      return true;
    default:
      return false;
  }
}

// Reads the format and writes the output. Every step returns false when the
// bounded output is full; the caller then answers -1.
class Formatter {
 public:
  Formatter(Output& out, FormatArgs& args, bool bounded) : out_(out), args_(args), bounded_(bounded) {}

  // Formats the whole format; false when the output did not fit.
  bool run(const char16_t* f) {
    size_t i = 0;
    while (f[i]) {
      char16_t u = f[i];
      if (u == u'\\') {
        if (!escape(f, i)) return false;
      } else if (u == u'%') {
        if (!spec(f, i)) return false;
      } else {
        if (!out_.put(u)) return false;
        ++i;
      }
    }
    return true;
  }

 private:
  // f[i] is a backslash.
  bool escape(const char16_t* f, size_t& i) {
    char16_t u = f[i + 1];
    char16_t v;
    switch (u) {
      case u'a': v = 7; break;
      case u'b': v = 8; break;
      case u'f': v = 12; break;
      case u'n': v = 10; break;
      case u'r': v = 13; break;
      case u't': v = 9; break;
      case u'v': v = 11; break;
      case u'\'': v = 0x27; break;
      case u'"': v = 0x22; break;
      case u'x': {
        size_t j = i + 2;
        while (f[j] == u'0') ++j;
        uint32_t value = 0;
        for (int k = 0; k < 4 && hexValue(f[j]) >= 0; ++k, ++j) value = value * 16 + static_cast<uint32_t>(hexValue(f[j]));
        i = j;
        return out_.put(static_cast<char16_t>(value));
      }
      default:
        if (u >= u'0' && u <= u'7') {
          size_t j = i + 1;
          if (f[j] == u'0')
            while (f[j] == u'0') ++j;
          uint32_t value = 0;
          for (int k = 0; k < 6 && f[j] >= u'0' && f[j] <= u'7'; ++k, ++j) value = value * 8 + (f[j] - u'0');
          i = j;
          return out_.put(static_cast<char16_t>(value & 0xFFFF));
        }
        // Not an escape: the backslash stands for itself and the next unit
        // (the terminator too) is read again as format text.
        ++i;
        return out_.put(u'\\');
    }
    i += 2;
    return out_.put(v);
  }

  // f[i] is a percent sign.
  bool spec(const char16_t* f, size_t& i) {
    const size_t start = i + 1;  // the unit after the percent sign
    char16_t text[kMaxSpecUnits];
    int n = 0;
    size_t j = start;
    for (;;) {
      char16_t u = f[j];
      bool joins;
      if (u == 0 || u == u'%') {
        joins = false;
      } else if (isConversion(u)) {
        if (bounded_ && !out_.room(1)) return false;
        i = j + 1;
        return convert(u, text, n);
      } else if (u == u' ' || u == u'#' || u == u'+' || u == u'-') {
        joins = n == 0;
      } else if (u == u'.') {
        joins = isDigit(f[j - 1]) || isDigit(f[j + 1]);
      } else {
        joins = isAsciiLetter(u) || isDigit(u);
      }
      if (!joins) {
        // Abandoned: the unit after the percent sign is written as it
        // stands and reading goes on after it.
        if (f[start] == 0) {
          i = start;
          return true;
        }
        i = start + 1;
        return out_.put(f[start]);
      }
      if (bounded_ && !out_.room(1)) return false;
      text[n++] = u;
      ++j;
      if (n == kMaxSpecUnits) {
        // Too long: the spec is dropped whole.
        i = j;
        return true;
      }
    }
  }

  // The conversion letter c ends the spec whose text (after the percent
  // sign) is text[0..n).
  bool convert(char16_t c, const char16_t* text, int n) {
    const char16_t before = n > 0 ? text[n - 1] : u'%';
    switch (c) {
      case u'n':
        args_.pointer();
        return true;
      case u'c': {
        uint32_t w = args_.word32();
        char16_t unit = before == u'h' ? widenSign(static_cast<char>(w & 0xFF)) : static_cast<char16_t>(w & 0xFFFF);
        return out_.put(unit);
      }
      case u'C': {
        uint32_t w = args_.word32();
        char16_t unit = before == u'l' || before == u'w' ? static_cast<char16_t>(w & 0xFFFF)
                                                          : widenSign(static_cast<char>(w & 0xFF));
        return out_.put(unit);
      }
      case u's':
      case u'S': {
        const void* p = args_.pointer();
        bool narrow = c == u's' ? before == u'h' : !(before == u'l' || before == u'w');
        if (!p) return true;  // a null string writes nothing
        if (narrow) {
          const char* s = static_cast<const char*>(p);
          size_t len = 0;
          while (s[len]) ++len;
          return out_.putAll(s, len, widenSign);
        }
        const char16_t* s = static_cast<const char16_t*>(p);
        return out_.putAll(s, wideLength(s), [](char16_t u) { return u; });
      }
      default:
        return number(c, text, n, before);
    }
  }

  bool number(char16_t c, const char16_t* text, int n, char16_t before) {
    NumberSpec spec = parseNumberSpec(text, n);
    bool negative = false;
    uint64_t magnitude;
    char letter = static_cast<char>(c);
    if (c == u'P') {
      magnitude = args_.word64();
      letter = 'X';
      if (spec.precision < 0) spec.precision = 16;
    } else {
      uint32_t w = args_.word32();
      bool half = before == u'h';
      if (c == u'd' || c == u'i') {
        int64_t v = half ? static_cast<int16_t>(w & 0xFFFF) : static_cast<int32_t>(w);
        negative = v < 0;
        magnitude = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
      } else {
        magnitude = half ? (w & 0xFFFF) : w;
      }
    }
    char buf[kNumberBuffer];
    size_t len = renderNumber(buf, spec, letter, negative, magnitude);
    if (bounded_ && len > kMaxBoundedNumberText) return false;
    return out_.putAll(buf, len, widenSign);
  }

  Output& out_;
  FormatArgs& args_;
  bool bounded_;
};

}  // namespace

uint64_t formatWide(char16_t* d, const char16_t* format, FormatArgs& args) {
  Output out(d, UINT64_MAX);
  Formatter(out, args, false).run(format);
  out.terminate();
  return out.count();
}

int32_t formatWideBounded(char16_t* d, uint64_t size, const char16_t* format, FormatArgs& args) {
  if (size == 0) return -1;
  // The count must fit the 32-bit result.
  uint64_t limit = size - 1 < static_cast<uint64_t>(INT32_MAX) ? size - 1 : static_cast<uint64_t>(INT32_MAX);
  Output out(d, limit);
  bool ok = Formatter(out, args, true).run(format);
  out.terminate();
  return ok ? static_cast<int32_t>(out.count()) : -1;
}

}  // namespace zqk::foundation

extern "C" {

uint32_t UTwsprintf(char16_t* d, const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint64_t count;
  {
    zqk::foundation::VaFormatArgs args(ap);
    count = zqk::foundation::formatWide(d, format, args);
  }
  va_end(ap);
  return static_cast<uint32_t>(count);
}

int32_t UTwsnprintf(char16_t* d, uint64_t size, const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int32_t result;
  {
    zqk::foundation::VaFormatArgs args(ap);
    result = zqk::foundation::formatWideBounded(d, size, format, args);
  }
  va_end(ap);
  return result;
}

}  // extern "C"
