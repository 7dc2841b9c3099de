// UTF-8 sizes and UTF-16 to UTF-8 conversion.
//
// The size functions count as the toolkit always has: a 16-bit unit is
// measured alone, so a surrogate pair counts 6 bytes although the
// conversion pairs it into 4. A lone surrogate converts as it stands.
#include <cstring>

#include "zqkut/charset.h"

namespace {

constexpr uint32_t kTooSmall = 0xFFFFFFFF;

uint32_t saturate(uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// Standard UTF-8 of a code point up to 0x10FFFF; returns the byte count.
uint32_t encode(uint32_t c, uint8_t (&out)[4]) {
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

extern "C" {

ZQKAPI int16_t UTUTF8CharacterSize(uint32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  if (c < 0x200000) return 4;
  if (c < 0x4000000) return 5;
  if (c < 0x80000000) return 6;
  return 2;
}

ZQKAPI uint32_t UTAsciiToUTF8StringSize(const uint8_t* s, uint32_t maxBytes) {
  if (!s) return 0;
  uint64_t n = 0;
  for (uint32_t i = 0; i < maxBytes && s[i]; ++i) n += s[i] < 0x80 ? 1 : 2;
  return saturate(n);
}

ZQKAPI uint32_t UTUnicodeToUTF8StringSize(const char16_t* s, uint32_t maxUnits) {
  if (!s) return 0;
  uint64_t n = 0;
  for (uint32_t i = 0; i < maxUnits && s[i]; ++i) n += s[i] < 0x80 ? 1 : s[i] < 0x800 ? 2 : 3;
  return saturate(n);
}

ZQKAPI uint32_t UTConvertUnicodeToUTF8(uint8_t* dst, uint32_t dstSize, const char16_t* src, uint32_t srcBytes) {
  if (!dst || dstSize == 0) return kTooSmall;  // no room even for the terminator: nothing written
  const uint32_t units = src ? srcBytes / 2 : 0;
  const uint32_t room = dstSize - 1;
  uint32_t count = 0;
  for (uint32_t i = 0; i < units;) {
    uint32_t c = src[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < units && src[i] >= 0xDC00 && src[i] < 0xE000)
      c = ((c - 0xD800) << 10) + (src[i++] - 0xDC00) + 0x10000;
    uint8_t bytes[4];
    uint32_t n = encode(c, bytes);
    if (n > room - count) {
      dst[count] = 0;
      return kTooSmall;
    }
    std::memcpy(dst + count, bytes, n);
    count += n;
  }
  dst[count] = 0;
  return count;
}

}  // extern "C"
