// Test support for BiDi: UTF-8 and UTF-16 conversions (BMP only), the
// reordering of a string through UTReorderBiDiString, and fribidi's visual
// order of a batch of lines.
#ifndef ZQK_TESTS_BIDI_SUPPORT_H
#define ZQK_TESTS_BIDI_SUPPORT_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {

inline std::string toUtf8(const std::u16string& s) {
  std::string o;
  for (char16_t c : s) {
    if (c < 0x80) {
      o += char(c);
    } else if (c < 0x800) {
      o += char(0xC0 | (c >> 6));
      o += char(0x80 | (c & 0x3F));
    } else {
      o += char(0xE0 | (c >> 12));
      o += char(0x80 | ((c >> 6) & 0x3F));
      o += char(0x80 | (c & 0x3F));
    }
  }
  return o;
}

inline std::u16string fromUtf8(const std::string& s) {
  std::u16string o;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    if (b < 0x80) {
      o += char16_t(b);
      i += 1;
    } else if (b < 0xE0) {
      o += char16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      o += char16_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    }
  }
  return o;
}

// Our visual order of one line.
inline std::u16string reorder(std::u16string s, UTCharSetId id = UTCS_UNICODE, uint16_t base = 0xFFFF,
                              uint16_t after = 0, uint16_t before = 0) {
  std::u16string out(s.size(), u'\xEEEE');
  EXPECT_EQ(UTReorderBiDiString(s.data(), out.data(), int32_t(s.size()), id, base, after, before), 0u);
  return out;
}

// fribidi's visual order (--nopad, default options: automatic base
// direction, mirroring, Arabic joining, shaping and lam-alef ligatures).
inline std::vector<std::u16string> fribidiVisual(const std::vector<std::u16string>& lines) {
  std::string dir = makeTempDir("fribidi");
  std::string in;
  for (const auto& l : lines) in += toUtf8(l) + "\n";
  writeFile(dir + "/in.txt", in);
  std::string out;
  EXPECT_EQ(runCommand("fribidi --nopad --nobreak '" + dir + "/in.txt'", &out), 0)
      << "fribidi (libfribidi-bin) must be installed";
  std::vector<std::u16string> result;
  std::istringstream s(out);
  std::string line;
  while (std::getline(s, line)) result.push_back(fromUtf8(line));
  return result;
}

}  // namespace zqk::test

#endif
