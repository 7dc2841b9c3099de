// UTF-16 <-> UTF-8 conversion of file names.
#include "io/pathconv.h"

namespace zqk::io {
namespace {

// Calls emit(code point) for each character of the UTF-16 text; false at an
// unpaired surrogate.
template <class Emit>
bool decodeUtf16(const char16_t* s, size_t units, Emit&& emit) {
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The bounds test comes first, so a high surrogate in the last unit fails without reading
      // past the text.
      if (i + 1 >= units || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    emit(c);
  }
  return true;
}

// Calls emit(code point) for each character of the UTF-8 text; an invalid,
// overlong or truncated sequence gives U+FFFD for its first byte.
template <class Emit>
void decodeUtf8(const char* s, size_t bytes, Emit&& emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < bytes) {
    uint32_t b = p[i];
    uint32_t c, min;
    size_t len;
    if (b < 0x80) {
      emit(b);
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F, len = 2, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F, len = 3, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07, len = 4, min = 0x10000;
    } else {
      emit(0xFFFD);
      ++i;
      continue;
    }
    // Since i < bytes the subtraction cannot wrap, and a sequence cut off by the end skips the
    // loop instead of reading beyond it.
    bool ok = len <= bytes - i;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i + k] & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below its min of 0x800;
    // ED A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000.
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      emit(0xFFFD);
      // Only the lead byte is skipped, so the bytes after it are examined again: a final E2 82
      // yields two U+FFFD.
      ++i;
      continue;
    }
    emit(c);
    i += len;
  }
}

size_t utf8Bytes(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

size_t utf8Length(const char16_t* s, size_t units) {
  size_t n = 0;
  if (!decodeUtf16(s, units, [&](uint32_t c) { n += utf8Bytes(c); })) return kBadUtf16;
  return n;
}

// Call utf8Length first: at an unpaired surrogate the writing just stops, and the caller is not
// told.
void toUtf8(const char16_t* s, size_t units, char* out) {
  (void)decodeUtf16(s, units, [&](uint32_t c) {
    // U+20AC takes the three-byte branch and becomes E2 82 AC.
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  });
}

size_t utf16Length(const char* s, size_t bytes) {
  size_t n = 0;
  // Counts through the same decoder as toUtf16, replacements included, so the two passes agree on
  // the size.
  decodeUtf8(s, bytes, [&](uint32_t c) { n += c >= 0x10000 ? 2 : 1; });
  return n;
}

void toUtf16(const char* s, size_t bytes, char16_t* out) {
  decodeUtf8(s, bytes, [&](uint32_t c) {
    if (c >= 0x10000) {
      // Reverses the pairing: 0x1F600 leaves 0xF600, whose high bits 0x3D give D83D and low bits
      // 0x200 give DE00.
      c -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(c);
    }
  });
}

}  // namespace zqk::io
