// UTwsprintf and UTwsnprintf: escapes, specs, argument rules, the bounded
// results, numbers against C's snprintf with exact types, and size sweeps
// with exactly sized buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/wstring.h"
#include "strings/strings_support.h"
#include "zqkut.h"

using zqk::foundation::FormatArgs;
using zqk::foundation::formatWide;
using zqk::foundation::formatWideBounded;
using zqk::test::exactBuffer;
using zqk::test::exactString;

namespace {

// One argument slot as the caller passed it: a 32-bit word, a 64-bit word or
// a pointer.
struct Arg {
  char kind;
  uint64_t word;
  const void* ptr;
};
Arg W(uint32_t v) { return {'w', v, nullptr}; }
Arg Q(uint64_t v) { return {'q', v, nullptr}; }
Arg P(const void* p) { return {'p', 0, p}; }

// Hands out a list of arguments and records whether each was taken as the
// kind it was given as.
class ListArgs final : public FormatArgs {
 public:
  explicit ListArgs(std::vector<Arg> args) : args_(std::move(args)) {}
  uint32_t word32() override { return static_cast<uint32_t>(take('w').word); }
  uint64_t word64() override { return take('q').word; }
  const void* pointer() override { return take('p').ptr; }
  size_t taken() const { return next_; }
  bool wrongKind() const { return wrongKind_; }

 private:
  const Arg& take(char kind) {
    static const Arg none{'-', 0, nullptr};
    if (next_ >= args_.size()) {
      wrongKind_ = true;
      return none;
    }
    const Arg& a = args_[next_++];
    if (a.kind != kind) wrongKind_ = true;
    return a;
  }
  std::vector<Arg> args_;
  size_t next_ = 0;
  bool wrongKind_ = false;
};

std::u16string run(const std::u16string& format, const std::vector<Arg>& args, size_t* taken = nullptr) {
  ListArgs list(args);
  std::vector<char16_t> out(format.size() * 4 + 2048, u'#');
  uint64_t n = formatWide(out.data(), format.c_str(), list);
  EXPECT_FALSE(list.wrongKind()) << "argument kinds";
  EXPECT_EQ(out[n], 0) << "terminator";
  if (taken) *taken = list.taken();
  return std::u16string(out.data(), n);
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Case {
  std::u16string format;
  std::vector<Arg> args;
  std::u16string out;
};

const char16_t kWide[] = u"ab";
const char kNarrow[] = "cd\xE9";
const char16_t kZ = 0;

std::vector<Case> cases() {
  return {
      // Plain text, the examples of the behaviour.
      {u"", {}, u""},
      {u"plain", {}, u"plain"},
      {u"%d-%5s\\n", {W(42), P(kWide)}, u"42-ab\n"},
      {u"%%", {}, u"%"},
      {u"%-+d", {}, u"-+d"},
      {u"%.*d", {}, u".*d"},
      {u"%f ", {}, u"f "},
      {u"ab%", {}, u"ab"},
      {u"%5", {}, u"5"},
      {u"%5!", {}, u"5!"},
      {u"%ab!", {}, u"ab!"},
      {u"%\\n", {}, u"\\n"},
      {u"%\u00E9x", {}, u"\u00E9x"},
      {u"%p ", {}, u"p "},
      {u"% +d", {}, u" +d"},
      {u"%5.!", {}, u"5.!"},
      // Escapes.
      {u"\\a\\b\\f\\n\\r\\t\\v\\'\\\"", {}, u"\a\b\f\n\r\t\v'\""},
      {u"\\x41\\x4a\\x4A", {}, u"AJJ"},
      {u"\\x00041|\\x12345|\\xFFFFF|\\xz", {}, std::u16string(u"A|\u12345|\uFFFFF|") + kZ + u"z"},
      {u"\\101\\0101\\00000101", {}, u"AAA"},
      {u"\\1234567|\\777777|\\0|\\08", {}, std::u16string(u"\uA72E7|\uFFFF|") + kZ + u"|" + kZ + u"8"},
      {u"\\q\\\\n", {}, u"\\q\\\n"},
      {u"\\\\", {}, u"\\\\"},
      {u"end\\", {}, u"end\\"},
      {u"\\%d", {W(3)}, u"\\3"},
      // Characters.
      {u"%c%c", {W(u'\u00E9'), W(0x12345)}, u"\u00E9\u2345"},
      {u"%hc", {W(0xE9)}, u"\uFFE9"},
      {u"%C%lC%wC%hC", {W(0xE9), W(0x1234), W(0x4321), W(0x41)}, u"\uFFE9\u1234\u4321A"},
      {u"[%5c]", {W('x')}, u"[x]"},
      // Strings; 8-bit ones widen with sign; a null one writes nothing.
      {u"%s|%hs|%S|%lS|%wS|%hS", {P(kWide), P(kNarrow), P(kNarrow), P(kWide), P(kWide), P(kNarrow)},
       u"ab|cd\uFFE9|cd\uFFE9|ab|ab|cd\uFFE9"},
      {u"[%-10.1s]", {P(kWide)}, u"[ab]"},
      {u"[%s%S%hs%lS]", {P(nullptr), P(nullptr), P(nullptr), P(nullptr)}, u"[]"},
      // n takes a pointer and writes nothing.
      {u"a%nb%5n", {P(kWide), P(nullptr)}, u"ab"},
      // Numbers.
      {u"%d %i %u %x %X %o", {W(-1), W(-2), W(-1), W(255), W(255), W(8)}, u"-1 -2 4294967295 ff FF 10"},
      {u"%hd %hu %hx %hi", {W(0xFFFF), W(0x12345), W(0xABCDEF), W(0x8000)}, u"-1 9029 cdef -32768"},
      {u"%ld %lu %I64d %lld %wd", {W(-1), W(-1), W(-5), W(7), W(9)}, u"-1 4294967295 -5 7 9"},
      {u"%05d|%-5d|%+d|% d|%#x|%#o|%5.3d", {W(42), W(42), W(42), W(42), W(255), W(8), W(42)},
       u"00042|42   |+42| 42|0xff|010|  042"},
      {u"%.0d|%5.d|%#.0o|%#x", {W(0), W(0), W(0), W(0)}, u"|     |0|0"},
      {u"%#d|%+u|% x", {W(5), W(5), W(5)}, u"5|5|5"},
      // e, f and g only join; widths and precisions count only before letters.
      {u"%fd|%e5d|%g.2d|%3l4d", {W(7), W(7), W(7), W(7)}, u"7|7|7|  7"},
      {u"%P|%#P|%.4P|%20P", {Q(0x123), Q(0xAB), Q(0x123), Q(UINT64_MAX)},
       u"0000000000000123|0X00000000000000AB|0123|    FFFFFFFFFFFFFFFF"},
      {u"%hP", {Q(0x1234567890ull)}, u"0000001234567890"},
      // A spec of 31 units without a conversion letter is dropped whole.
      {u"[%" + std::u16string(31, u'l') + u"d]", {}, u"[d]"},
      {u"[%" + std::u16string(30, u'l') + u"d]", {W(9)}, u"[9]"},
      {u"[%" + std::u16string(29, u'1') + u"d]", {W(9)}, u"[" + std::u16string(511, u' ') + u"9]"},
      // Widths and precisions are capped.
      {u"%99999999999999d", {W(1)}, std::u16string(511, u' ') + u"1"},
      {u"%.99999999999999d", {W(1)}, std::u16string(511, u'0') + u"1"},
      {u"%-600d|", {W(-1)}, u"-1" + std::u16string(510, u' ') + u"|"},
      {u"%#.600o", {W(8)}, std::u16string(510, u'0') + u"10"},
  };
}

TEST(WideFormat, Cases) {
  const std::vector<Case> all = cases();
  for (const Case& c : all) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - all.data()));
    size_t taken = 0;
    EXPECT_EQ(run(c.format, c.args, &taken), c.out);
    EXPECT_EQ(taken, c.args.size());
  }
}

// Real variable arguments of mixed types through the exported functions.
TEST(WideFormat, VariableArguments) {
  char16_t d[128];
  int ignored = 0;
  uint32_t n = UTwsprintf(d, u"%d %s %hs %c %C %P%n|%x|%hd", 42, u"ab", "cd", static_cast<int>(u'\u00E9'),
                          static_cast<int>('x'), static_cast<uint64_t>(0xFEDCBA9876543210ull), &ignored, 0xFFu,
                          static_cast<short>(-3));
  EXPECT_EQ(std::u16string(d), u"42 ab cd \u00E9 x FEDCBA9876543210|ff|-3");
  EXPECT_EQ(n, std::u16string(d).size());
  EXPECT_EQ(UTwsnprintf(d, 128, u"%s=%u", u"k", 7u), 3);
  EXPECT_EQ(std::u16string(d), u"k=7");
  EXPECT_EQ(UTwsnprintf(d, 3, u"%s=%u", u"k", 7u), -1);
  EXPECT_EQ(std::u16string(d), u"k=");
  EXPECT_EQ(UTwsprintf(d, u""), 0u);
  EXPECT_EQ(d[0], 0);
}

// Every case into every size from 0 to its length plus 2, each buffer exactly
// that size: a size below the length plus one answers -1, two above it the
// length; what is written is always a terminated prefix of the whole output.
TEST(WideFormat, BoundedSweep) {
  const std::vector<Case> all = cases();
  for (const Case& c : all) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - all.data()));
    auto format = exactString(c.format);
    bool longNumber = false;
    for (size_t size = 0; size <= c.out.size() + 2; ++size) {
      ListArgs list(c.args);
      auto d = exactBuffer<char16_t>(size);
      int32_t r = formatWideBounded(d.get(), size, format.get(), list);
      if (size == 0) {
        EXPECT_EQ(r, -1);
        continue;
      }
      size_t end = r >= 0 ? static_cast<size_t>(r) : std::u16string(d.get(), size).find(kZ);
      ASSERT_LT(end, size);
      EXPECT_EQ(d[end], 0);
      EXPECT_EQ(std::u16string(d.get(), end), c.out.substr(0, end)) << "size " << size;
      if (size <= c.out.size()) {
        EXPECT_EQ(r, -1) << "size " << size;
      } else if (size >= c.out.size() + 2) {
        if (r == -1) longNumber = true;  // a number text past 31 characters
        else EXPECT_EQ(r, static_cast<int32_t>(c.out.size())) << "size " << size;
      }
    }
    if (longNumber) {
      EXPECT_GT(c.out.size(), 31u);
    }
  }
}

TEST(WideFormat, BoundedResults) {
  struct Row {
    std::u16string format;
    std::vector<Arg> args;
    size_t size;
    int32_t result;
    std::u16string kept;
  };
  const Row rows[] = {
      {u"abcd", {}, 4, -1, u"abc"},
      {u"abcd", {}, 5, 4, u"abcd"},
      {u"", {}, 1, 0, u""},
      {u"x", {}, 1, -1, u""},
      {u"ab%s", {P(u"xyz")}, 4, -1, u"ab"},       // strings are written whole or not at all
      {u"ab%s", {P(u"xyz")}, 6, 5, u"abxyz"},
      {u"ab%n", {P(nullptr)}, 3, -1, u"ab"},      // no room left for a spec unit to join
      {u"ab%n", {P(nullptr)}, 4, 2, u"ab"},
      {u"ab%", {}, 3, 2, u"ab"},
      {u"%%", {}, 1, -1, u""},
      {u"%31d", {W(5)}, 32, 31, std::u16string(30, u' ') + u"5"},
      {u"%32d", {W(5)}, 100, -1, u""},            // a number text is at most 31 characters
      {u"%d", {W(0x80000000u)}, 12, 11, u"-2147483648"},
      {u"%d", {W(0x80000000u)}, 11, -1, u""},
      {u"\\x41\\q", {}, 3, -1, u"A\\"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    ListArgs list(r.args);
    auto d = exactBuffer<char16_t>(r.size);
    EXPECT_EQ(formatWideBounded(d.get(), r.size, r.format.c_str(), list), r.result);
    EXPECT_EQ(std::u16string(d.get()), r.kept);
  }
  // A size of 0 writes nothing at all.
  char16_t guard = u'#';
  ListArgs none({});
  EXPECT_EQ(formatWideBounded(&guard, 0, u"abc", none), -1);
  EXPECT_EQ(guard, u'#');
}

// Integer conversions against glibc's snprintf given the value at exactly its
// type, over flags, widths, precisions, letters, the h size and values.
TEST(WideFormat, NumbersAgreeWithSnprintf) {
  const char* flags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "00"};
  const int widths[] = {-1, 1, 5, 12, 31};
  const int precisions[] = {-1, 0, 1, 3, 10};
  const char letters[] = {'d', 'i', 'o', 'u', 'x', 'X'};
  const uint32_t values[] = {0, 1, 7, 8, 42, 255, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x12345678,
                             0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  size_t compared = 0;
  for (const char* flag : flags)
    for (int width : widths)
      for (int precision : precisions)
        for (char letter : letters)
          for (bool half : {false, true}) {
            bool isSigned = letter == 'd' || letter == 'i';
            if (flag[0] == '#' && (isSigned || letter == 'u')) continue;  // undefined in C
            std::string spec = std::string("%") + flag;
            if (width >= 0) spec += std::to_string(width);
            if (precision >= 0) spec += "." + std::to_string(precision);
            if (half) spec += "h";
            spec += letter;
            for (uint32_t v : values) {
              char want[128];
              if (half && isSigned) std::snprintf(want, sizeof want, spec.c_str(), static_cast<int16_t>(v));
              else if (half) std::snprintf(want, sizeof want, spec.c_str(), static_cast<uint16_t>(v));
              else if (isSigned) std::snprintf(want, sizeof want, spec.c_str(), static_cast<int32_t>(v));
              else std::snprintf(want, sizeof want, spec.c_str(), v);
              ASSERT_EQ(run(widen(spec), {W(v)}), widen(want)) << spec << " " << v;
              ++compared;
            }
          }
  // 64-bit P, as upper-case hex with a default precision of 16.
  const uint64_t quads[] = {0, 1, 0xAB, 0x8000000000000000ull, UINT64_MAX, 0x0123456789ABCDEFull};
  for (const char* flag : flags)
    for (int width : widths)
      for (int precision : precisions) {
        if (flag[0] == '+' || flag[0] == ' ') continue;
        std::string spec = std::string("%") + flag + (width >= 0 ? std::to_string(width) : "");
        std::string c = spec + "." + std::to_string(precision < 0 ? 16 : precision) + "llX";
        if (precision >= 0) spec += "." + std::to_string(precision);
        spec += "P";
        for (uint64_t v : quads) {
          char want[128];
          std::snprintf(want, sizeof want, c.c_str(), static_cast<unsigned long long>(v));
          ASSERT_EQ(run(widen(spec), {Q(v)}), widen(want)) << spec << " " << v;
          ++compared;
        }
      }
  EXPECT_GT(compared, 20000u);
}

}  // namespace
