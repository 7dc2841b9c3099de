// 16-bit and mixed-width string functions: main paths, widening, edge cases,
// and sweeps over source and destination sizes with exactly sized buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/guard.h"
#include "foundation/wstring.h"
#include "strings/strings_support.h"
#include "zqkbase.h"
#include "zqkut.h"

using zqk::test::exactBuffer;
using zqk::test::exactPrefix;
using zqk::test::exactString;
using zqk::test::letters16;
using zqk::test::letters8;
using zqk::test::prefix;

namespace {

constexpr size_t kSweep = 12;

TEST(WideStrings, Compare) {
  struct Row {
    const char16_t* s;
    const char16_t* t;
    int cmp;     // _UTwstrcmp
    uint32_t n;  // for _UTwstrncmp
    int ncmp;
    int cmpi;  // _UTwstrcmpi
  };
  const Row rows[] = {
      {u"abc", u"abd", -1, 2, 0, 'c' - 'd'},
      {u"abd", u"abc", 1, 3, 1, 'd' - 'c'},
      {u"ab", u"abc", -1, 3, -1, -'c'},
      {u"abc", u"ab", 1, 2, 0, 'c'},
      {u"", u"", 0, 5, 0, 0},
      {u"", u"a", -1, 0, 0, -'a'},
      {u"ABC", u"abc", -1, 1, -1, 0},
      {u"a", u"B", 1, 1, 1, 0x61 - 0x42},
      {u"Zz[", u"zZ{", -1, 2, -1, '[' - '{'},  // only A-Z fold
      {u"\u00C0", u"\u00E0", -1, 1, -1, 0xC0 - 0xE0},
      {u"\uFFFF", u"a", 1, 1, 1, static_cast<int16_t>(0xFFFF - 'a')},
      {u"a\uFFFF", u"a", 1, 9, 1, static_cast<int16_t>(0xFFFF)},  // 16-bit difference: -1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    EXPECT_EQ(_UTwstrcmp(r.s, r.t), r.cmp);
    EXPECT_EQ(_UTwstrncmp(r.s, r.t, r.n), r.ncmp);
    EXPECT_EQ(_UTwstrcmpi(r.s, r.t), r.cmpi);
  }
}

TEST(WideStrings, MixedCompareWidensWithSign) {
  struct Row {
    const char16_t* s;
    const char* t;
    int cmp;
    uint32_t n;
    int ncmp;
  };
  const Row rows[] = {
      {u"\u00E9", "\xE9", -1, 1, -1},  // 0xE9 widens to 0xFFE9
      {u"\uFFE9", "\xE9", 0, 1, 0},
      {u"\uFFE9x", "\xE9y", -1, 1, 0},
      {u"abc", "abd", -1, 2, 0},
      {u"abd", "abc", 1, 3, 1},
      {u"ab", "abc", -1, 3, -1},
      {u"", "", 0, 0, 0},
      {u"a", "", 1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    EXPECT_EQ(UTwsstrcmp(r.s, r.t), r.cmp);
    EXPECT_EQ(UTwsstrncmp(r.s, r.t, r.n), r.ncmp);
  }
}

TEST(WideStrings, MixedCompareNullBailsOut) {
  const std::pair<const char16_t*, const char*> rows[] = {{nullptr, "a"}, {u"a", nullptr}, {nullptr, nullptr}};
  for (const auto& [s, t] : rows) {
    try {
      UTwsstrcmp(s, t);
      ADD_FAILURE() << "no bail-out";
    } catch (const zqk::BailOutException& e) {
      EXPECT_EQ(e.code(), 0xE000000Fu);
    }
  }
}

TEST(WideStrings, CopiesAndWidening) {
  char16_t d[16];
  // UTwsstrcpy widens with zero, UTwsstrncpy_safe with sign.
  UTwsstrcpy(d, "\xE9\x80z");
  EXPECT_EQ(std::u16string(d), u"\u00E9\u0080z");
  UTwsstrncpy(d, "\xE9\x80z", 5);
  EXPECT_EQ(prefix(d, 3), u"\u00E9\u0080z");
  UTwsstrncpy_safe(d, "\xE9\x80z", 5);
  EXPECT_EQ(std::u16string(d), u"\uFFE9\uFF80z");
  _UTwstrcpy(d, u"ab");
  _UTwsstrcat(d, "\xE9");
  EXPECT_EQ(std::u16string(d), u"ab\u00E9");
  _UTwstrcat(d, u"\uFFFF");
  EXPECT_EQ(std::u16string(d), u"ab\u00E9\uFFFF");
  // Narrowing keeps the low byte.
  char b[8];
  UTswstrcpy(b, u"\u01E9\uFF41");
  EXPECT_EQ(std::string(b), "\xE9\x41");
  EXPECT_EQ(UTswstrcpy(b, u""), b);
  EXPECT_EQ(b[0], 0);
}

TEST(WideStrings, CountedCopies) {
  // _UTwstrncpy: no terminator, except one 0 unit for an empty source.
  struct Row {
    const char16_t* s;
    int32_t n;
    const char16_t* ncpy;  // what _UTwstrncpy writes (units)
    const char16_t* safe;  // what UTwstrncpy_safe leaves (terminated, or null for nothing)
  };
  const Row rows[] = {
      {u"abcdef", 4, u"abcd", u"abc"},
      {u"ab", 4, u"ab", u"ab"},
      {u"", 4, u"", u""},
      {u"abc", 1, u"a", u""},
      {u"abc", 0, nullptr, nullptr},
      {u"abc", -3, nullptr, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    std::u16string s(r.s);
    char16_t d[8];
    std::fill(std::begin(d), std::end(d), u'#');
    if (r.n >= 0) {
      EXPECT_EQ(_UTwstrncpy(d, r.s, static_cast<uint32_t>(r.n)), d);
      if (!r.ncpy) {
        EXPECT_EQ(d[0], u'#');
      } else {
        size_t k = std::u16string(r.ncpy).size();
        EXPECT_EQ(prefix(d, k), r.ncpy);
        if (s.empty()) EXPECT_EQ(d[0], 0);
        else EXPECT_EQ(d[k], u'#');  // no terminator
      }
    }
    std::fill(std::begin(d), std::end(d), u'#');
    EXPECT_EQ(UTwstrncpy_safe(d, r.s, r.n), d);
    if (!r.safe) EXPECT_EQ(d[0], u'#');
    else EXPECT_EQ(std::u16string(d), r.safe);
  }
  // UTswstrncpy: a 0 byte only when the source ended before n units.
  char b[8];
  std::memset(b, '#', sizeof b);
  UTswstrncpy(b, u"abc", 3);
  EXPECT_EQ(std::string(b, 4), "abc#");
  UTswstrncpy(b, u"ab", 3);
  EXPECT_EQ(std::string(b, 3), std::string("ab\0", 3));
}

// Every copy and append over source lengths and counts 0..kSweep, into
// destinations of exactly the size each may write and from sources that end
// where each may stop reading.
TEST(WideStrings, CopySweepStaysInBounds) {
  for (size_t len = 0; len <= kSweep; ++len) {
    std::u16string s16 = letters16(len);
    std::string s8 = letters8(len);
    std::u16string w8(s8.begin(), s8.end());
    auto src16 = exactString(s16);
    auto src8 = exactString(s8);
    {
      auto d = exactBuffer<char16_t>(len + 1);
      _UTwstrcpy(d.get(), src16.get());
      EXPECT_EQ(std::u16string(d.get()), s16);
      auto e = exactBuffer<char16_t>(len + 1);
      UTwsstrcpy(e.get(), src8.get());
      EXPECT_EQ(std::u16string(e.get()), w8);
      auto b = exactBuffer<char>(len + 1);
      UTswstrcpy(b.get(), src16.get());
      EXPECT_EQ(std::string(b.get()), s8);
    }
    for (size_t head = 0; head <= 3; ++head) {
      auto d = exactBuffer<char16_t>(head + len + 1);
      std::u16string h = letters16(head);
      std::copy(h.begin(), h.end(), d.get());
      d[head] = 0;
      _UTwstrcat(d.get(), src16.get());
      EXPECT_EQ(std::u16string(d.get()), h + s16);
      d[head] = 0;
      _UTwsstrcat(d.get(), src8.get());
      EXPECT_EQ(std::u16string(d.get()), h + w8);
    }
    for (size_t n = 0; n <= kSweep; ++n) {
      SCOPED_TRACE(testing::Message() << "len " << len << " n " << n);
      // Counted copies read at most n units (n - 1 for the safe ones).
      size_t copied = std::min(len, n);
      size_t written = len == 0 ? (n > 0 ? 1 : 0) : copied;
      {
        auto d = exactBuffer<char16_t>(written);
        _UTwstrncpy(d.get(), exactPrefix(s16, n).get(), static_cast<uint32_t>(n));
        EXPECT_EQ(prefix(d.get(), copied), s16.substr(0, copied));
        auto e = exactBuffer<char16_t>(written);
        UTwsstrncpy(e.get(), exactPrefix(s8, n).get(), static_cast<uint32_t>(n));
        EXPECT_EQ(prefix(e.get(), copied), w8.substr(0, copied));
      }
      {
        size_t safeCopied = n == 0 ? 0 : std::min(len, n - 1);
        size_t readable = n == 0 ? 0 : n - 1;
        auto d = exactBuffer<char16_t>(n == 0 ? 0 : safeCopied + 1);
        UTwstrncpy_safe(d.get(), exactPrefix(s16, readable).get(), static_cast<int32_t>(n));
        auto e = exactBuffer<char16_t>(n == 0 ? 0 : safeCopied + 1);
        UTwsstrncpy_safe(e.get(), exactPrefix(s8, readable).get(), static_cast<int32_t>(n));
        if (n > 0) {
          EXPECT_EQ(std::u16string(d.get()), s16.substr(0, safeCopied));
          EXPECT_EQ(std::u16string(e.get()), w8.substr(0, safeCopied));
        }
      }
      {
        auto b = exactBuffer<char>(copied + (len < n ? 1 : 0));
        UTswstrncpy(b.get(), exactPrefix(s16, n).get(), static_cast<uint32_t>(n));
        EXPECT_EQ(prefix(b.get(), copied), s8.substr(0, copied));
        if (len < n) {
          EXPECT_EQ(b[copied], 0);
        }
      }
    }
  }
}

TEST(WideStrings, LengthsAndSearch) {
  for (size_t len = 0; len <= kSweep; ++len) {
    std::u16string s = letters16(len);
    auto p = exactString(s);
    EXPECT_EQ(_UTwstrlen(p.get()), len);
    // Reads at most n units: a buffer of n units needs no terminator.
    for (uint32_t n = 0; n <= kSweep; ++n) EXPECT_EQ(UTwstrnlen(exactPrefix(s, n).get(), n), std::min<size_t>(len, n));
    EXPECT_EQ(UTwstrchr(p.get(), 0), p.get() + len);
    for (size_t i = 0; i < len; ++i) EXPECT_EQ(UTwstrchr(p.get(), s[i]), p.get() + (i % 26));
    EXPECT_EQ(UTwstrchr(p.get(), u'#'), nullptr);
  }
  char16_t sep[] = u"a\uFFFFb";
  EXPECT_EQ(UTwstrchr(sep, 0xFFFF), sep + 1);
}

// Lengths past 65,535 wrap only in _UTwstrlen's result, never inside.
TEST(WideStrings, LongStringsAreNotSizedFromAWrappedLength) {
  std::u16string longText = letters16(65536 + 3);
  EXPECT_EQ(_UTwstrlen(longText.c_str()), 3);
  EXPECT_EQ(zqk::foundation::wideLength(longText.c_str()), longText.size());
  std::vector<char16_t> d(longText.size() + 4);
  d[0] = u'x';
  d[1] = 0;
  _UTwstrcat(d.data(), longText.c_str());
  _UTwstrcat(d.data(), u"yz");
  EXPECT_EQ(std::u16string(d.data()), u"x" + longText + u"yz");
  std::vector<char16_t> f(longText.size() + 1);
  EXPECT_EQ(UTwsprintf(f.data(), u"%s", longText.c_str()), longText.size());
  EXPECT_EQ(std::u16string(f.data()), longText);
}

TEST(WideStrings, Tokenise) {
  struct Row {
    const char16_t* text;
    const char16_t* delims;
    std::vector<std::u16string> tokens;
  };
  const Row rows[] = {
      {u",a,,b", u",", {u"a", u"b"}},
      {u"one two\tthree", u" \t", {u"one", u"two", u"three"}},
      {u"", u",", {}},
      {u",,,", u",", {}},
      {u"abc", u"", {u"abc"}},
      {u"abc", u",", {u"abc"}},
      {u"a,b,", u",;", {u"a", u"b"}},
      {u";x", u",;", {u"x"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    auto buf = exactString(std::u16string(r.text));
    char16_t* save = nullptr;
    std::vector<std::u16string> got;
    for (char16_t* t = UTwstrtok_r(buf.get(), r.delims, &save); t; t = UTwstrtok_r(nullptr, r.delims, &save)) {
      got.emplace_back(t);
      ASSERT_LE(got.size(), 8u);
    }
    EXPECT_EQ(got, r.tokens);
  }
  // The ending delimiter becomes 0 and save points after it; at the end of
  // the string save points at the terminator, and stays there.
  char16_t text[] = u"ab,cd";
  char16_t* save = nullptr;
  EXPECT_EQ(UTwstrtok_r(text, u",", &save), text);
  EXPECT_EQ(text[2], 0);
  EXPECT_EQ(save, text + 3);
  EXPECT_EQ(UTwstrtok_r(nullptr, u",", &save), text + 3);
  EXPECT_EQ(save, text + 5);
  EXPECT_EQ(UTwstrtok_r(nullptr, u",", &save), nullptr);
  EXPECT_EQ(save, text + 5);
  // Only delimiters left: null, and save is left as it was.
  char16_t rest[] = u",,";
  char16_t* keep = text;
  EXPECT_EQ(UTwstrtok_r(rest, u",", &keep), nullptr);
  EXPECT_EQ(keep, text);
}

TEST(WideStrings, NumberConversions) {
  struct ToI {
    const char16_t* s;
    int32_t ok;
    uint32_t value;
  };
  const ToI toi[] = {
      {u"123", 1, 123},        {u"12a", 0, 0},          {u"", 1, 0},   {u"-1", 0, 0},
      {u" 1", 0, 0},           {u"4294967295", 1, UINT32_MAX},
      {u"4294967296", 1, 0},  // wraps in 32 bits
      {u"0099", 1, 99},        {u"\uFF11", 0, 0},
  };
  for (const ToI& r : toi) {
    uint32_t v = 77;
    EXPECT_EQ(UTwtoi(r.s, &v), r.ok) << (&r - toi);
    EXPECT_EQ(v, r.value) << (&r - toi);
  }

  struct ToW {
    uint64_t value;
    uint32_t radix;
    const char16_t* text;
  };
  const ToW tow[] = {
      {255, 16, u"FF"},          {0, 10, u"0"},       {0, 2, u"0"},
      {10, 2, u"1010"},          {UINT32_MAX, 16, u"FFFFFFFF"},
      {UINT32_MAX, 2, u"11111111111111111111111111111111"},
      {UINT32_MAX, 10, u"4294967295"}, {35, 7, u"50"}, {0xABCDEF, 16, u"ABCDEF"},
      // Radixes outside 2-16 write an empty string.
      {5, 0, u""},               {5, 1, u""},         {5, 17, u""},  {5, 0xFFFFFFFF, u""},
  };
  for (const ToW& r : tow) {
    std::u16string want(r.text);
    auto d = exactBuffer<char16_t>(want.size() + 1);
    EXPECT_EQ(UTitow(static_cast<uint32_t>(r.value), d.get(), r.radix), d.get());
    EXPECT_EQ(std::u16string(d.get()), want) << (&r - tow);
    auto e = exactBuffer<char16_t>(want.size() + 1);
    EXPECT_EQ(UTi64tow(r.value, e.get(), r.radix), e.get());
    EXPECT_EQ(std::u16string(e.get()), want) << (&r - tow);
  }
  auto d = exactBuffer<char16_t>(65);
  UTi64tow(UINT64_MAX, d.get(), 2);
  EXPECT_EQ(std::u16string(d.get()), std::u16string(64, u'1'));
  UTi64tow(UINT64_MAX, d.get(), 16);
  EXPECT_EQ(std::u16string(d.get()), u"FFFFFFFFFFFFFFFF");
  UTi64tow(5, d.get(), (1ull << 32) + 10);  // no truncation of the 64-bit radix
  EXPECT_EQ(std::u16string(d.get()), u"");

  // Every radix and a spread of values: the digits read back with strtoull.
  for (uint32_t radix = 2; radix <= 16; ++radix) {
    for (uint64_t v : {1ull, 15ull, 16ull, 1000ull, 0x7FFFFFFFull, 0x123456789ABCDEFull, UINT64_MAX - 1ull}) {
      char16_t buf[65];
      UTi64tow(v, buf, radix);
      std::string narrow(buf, buf + std::u16string(buf).size());
      EXPECT_EQ(std::strtoull(narrow.c_str(), nullptr, static_cast<int>(radix)), v) << radix << " " << narrow;
    }
  }
}

TEST(WideStrings, FileNameFromPath) {
  struct Row {
    const char16_t* path;
    size_t offset;
  };
  const Row rows[] = {
      {u"C:\\dir\\file.txt", 7}, {u"C:file", 2},   {u"\\file", 0},      {u"/file", 0},
      {u"file", 0},              {u"", 0},         {u"/usr/lib/x.so", 9}, {u"dir/", 4},
      {u"a:b\\c/d", 6},          {u"//x", 2},      {u"\\", 0},
  };
  for (const Row& r : rows) {
    auto p = exactString(std::u16string(r.path));
    EXPECT_EQ(UTGetWideFileNameFromPath(p.get()), p.get() + r.offset) << (&r - rows);
  }
}

}  // namespace
