// UTF-8 sizes and conversion, against the toolkit's counting rules and
// against glibc's iconv on generated UTF-16 text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "zqkut.h"

namespace {

TEST(Utf8Size, CharacterAndStringCounts) {
  struct Row {
    uint32_t cp;
    int16_t size;
  };
  // The values sit on both sides of each size limit. Sizes go on past the Unicode range to six
  // bytes, and from 0x80000000 up the answer is 2.
  for (Row r : {Row{0, 1}, Row{0x7F, 1}, Row{0x80, 2}, Row{0x7FF, 2}, Row{0x800, 3}, Row{0xFFFF, 3},
                Row{0x10000, 4}, Row{0x1FFFFF, 4}, Row{0x200000, 5}, Row{0x3FFFFFF, 5}, Row{0x4000000, 6},
                Row{0x7FFFFFFF, 6}, Row{0x80000000, 2}, Row{0xFFFFFFFF, 2}}) {
    EXPECT_EQ(UTUTF8CharacterSize(r.cp), r.size) << std::hex << r.cp;
  }
  const uint8_t ascii[] = {'a', 0x80, 0xFF, 'b', 0, 'c'};
  // Bytes from 0x80 up count two: 1 + 2 + 2 + 1 = 6, and with a limit of 2 source bytes 1 + 2 = 3.
  EXPECT_EQ(UTAsciiToUTF8StringSize(ascii, 100), 6u);  // stops at the NUL
  EXPECT_EQ(UTAsciiToUTF8StringSize(ascii, 2), 3u);
  EXPECT_EQ(UTAsciiToUTF8StringSize(ascii, 0), 0u);
  EXPECT_EQ(UTAsciiToUTF8StringSize(nullptr, 5), 0u);

  const char16_t text[] = {u'a', 0x07FF, 0x0800, 0xD83D, 0xDE00, 0, u'z'};
  // Each surrogate is sized alone as three bytes, 12 in total here, whereas UTConvertUnicodeToUTF8
  // writes a pair as four. For text with pairs this size is therefore larger than the converted
  // length.
  EXPECT_EQ(UTUnicodeToUTF8StringSize(text, 100), 1u + 2 + 3 + 3 + 3);  // a pair counts 6
  EXPECT_EQ(UTUnicodeToUTF8StringSize(text, 2), 3u);
  EXPECT_EQ(UTUnicodeToUTF8StringSize(text, 0), 0u);
  EXPECT_EQ(UTUnicodeToUTF8StringSize(nullptr, 5), 0u);
}

struct Converted {
  uint32_t result;
  std::vector<uint8_t> bytes;  // up to and with the terminator
};

// Runs the conversion into a buffer with eight spare bytes, prefilled with 0xEE so that a missing
// terminator shows: the copy then runs on past dstSize and the size check fails. dstSize must be
// at least 1, because one byte is copied even for 0. Leaving out srcBytes passes the whole string.
Converted convert(std::u16string src, uint32_t dstSize, uint32_t srcBytes = 0xFFFFFFFF) {
  std::vector<uint8_t> dst(dstSize + 8, 0xEE);
  if (srcBytes == 0xFFFFFFFF) srcBytes = static_cast<uint32_t>(src.size() * 2);
  Converted c{UTConvertUnicodeToUTF8(dst.data(), dstSize, src.data(), srcBytes), {}};
  for (uint32_t i = 0; i < dstSize + 8; ++i) {
    c.bytes.push_back(dst[i]);
    if (dst[i] == 0) break;
  }
  EXPECT_LE(c.bytes.size(), dstSize) << "wrote past dstSize";
  return c;
}

TEST(Utf8Convert, PairsLimitsAndTermination) {
  using B = std::vector<uint8_t>;
  struct Row {
    std::u16string src;
    uint32_t dstSize;
    uint32_t result;
    B bytes;
  };
  // dstSize has to hold the terminator too, while the result leaves it out: two é need 2 + 2 + 1 =
  // 5 bytes and return 4. With 4 bytes the call reports 0xFFFFFFFF, yet the first é and a
  // terminator are still written.
  const Row rows[] = {
      {u"\u00E9\u00E9", 4, 0xFFFFFFFF, {0xC3, 0xA9, 0}},
      {u"\u00E9\u00E9", 5, 4, {0xC3, 0xA9, 0xC3, 0xA9, 0}},
      {u"\U0001F600", 5, 4, {0xF0, 0x9F, 0x98, 0x80, 0}},
      {u"\U0001F600", 4, 0xFFFFFFFF, {0}},  // the pair is one character: all or nothing
      {u"\U0010FFFF", 10, 4, {0xF4, 0x8F, 0xBF, 0xBF, 0}},
      {u"a\U00010000", 10, 5, {'a', 0xF0, 0x90, 0x80, 0x80, 0}},
      {std::u16string(1, char16_t(0xD800)), 10, 3, {0xED, 0xA0, 0x80, 0}},  // lone high surrogate
      {std::u16string(1, char16_t(0xDC00)), 10, 3, {0xED, 0xB0, 0x80, 0}},  // lone low surrogate
      {std::u16string{char16_t(0xD800), u'a'}, 10, 4, {0xED, 0xA0, 0x80, 'a', 0}},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, 10, 6, {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80, 0}},
      {u"abc", 1, 0xFFFFFFFF, {0}},
      {u"abc", 4, 3, {'a', 'b', 'c', 0}},
      {u"", 1, 0, {0}},
      {u"\u0800x", 3, 0xFFFFFFFF, {0}},
      {std::u16string(1, char16_t(0)) + u"a", 10, 2, {0}},  // a 0 unit is converted, not an end
  };
  for (const Row& r : rows) {
    Converted c = convert(r.src, r.dstSize);
    EXPECT_EQ(c.result, r.result) << r.dstSize;
    // convert stops collecting at the first 0, which here is the converted unit itself, so only
    // the result of 2 shows that 'a' was converted as well.
    if (r.src.size() == 2 && r.src[0] == 0) {
      EXPECT_EQ(c.bytes, B{0});  // "\0a" then its terminator
      continue;
    }
    EXPECT_EQ(c.bytes, r.bytes) << r.dstSize;
  }
  // The source is srcBytes / 2 units: a pair cut by the length is two lone units.
  std::u16string pair = u"\U0001F600";
  // Two or three bytes both make one unit, 0xD83D, written as ED A0 BD; one byte makes none,
  // leaving just the terminator.
  EXPECT_EQ(convert(pair, 10, 2).bytes, (B{0xED, 0xA0, 0xBD, 0}));
  EXPECT_EQ(convert(pair, 10, 3).bytes, (B{0xED, 0xA0, 0xBD, 0}));
  EXPECT_EQ(convert(pair, 10, 1).bytes, (B{0}));
  EXPECT_EQ(UTConvertUnicodeToUTF8(nullptr, 10, pair.data(), 4), 0xFFFFFFFFu);
  // With a size of 0 there is no room even for the terminator, so the byte must keep its value.
  uint8_t untouched = 0xEE;
  EXPECT_EQ(UTConvertUnicodeToUTF8(&untouched, 0, pair.data(), 4), 0xFFFFFFFFu);
  EXPECT_EQ(untouched, 0xEE);
}

// Random valid UTF-16: ASCII, two- and three-byte BMP text and pairs.
std::u16string sampleText(std::mt19937& rng, size_t units) {
  std::u16string s;
  // A pair added at the last place makes the string one unit longer than asked.
  while (s.size() < units) {
    uint32_t pick = rng() % 4;
    uint32_t c;
    // Starts at 1 because AgreesWithIconv reads the shortened output as a C string, which a 0
    // inside the text would cut.
    if (pick == 0) c = 1 + rng() % 0x7F;
    else if (pick == 1) c = 0x80 + rng() % (0x800 - 0x80);
    else if (pick == 2) {
      // Surrogate values are drawn again, since iconv rejects a lone one as invalid input.
      do c = 0x800 + rng() % (0x10000 - 0x800);
      while (c >= 0xD800 && c < 0xE000);
    } else {
      c = 0x10000 + rng() % 0x100000;
    }
    if (c >= 0x10000) {
      // For U+1F600 the offset is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      s += static_cast<char16_t>(c);
    }
  }
  return s;
}

std::string iconvUtf8(const std::u16string& s) {
  // Naming the byte order keeps a leading U+FEFF, which sampleText can produce, as text instead of
  // a byte order mark.
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes a unit is ample: a BMP unit needs at most three, and a pair four for its two units.
  std::string out(s.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s.data()));
  size_t inLeft = s.size() * 2;
  char* op = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &op, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

TEST(Utf8Convert, AgreesWithIconv) {
  // The fixed seed repeats the same texts on each run, so a reported round can be reproduced.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::u16string s = sampleText(rng, rng() % 400);
    std::string want = iconvUtf8(s);
    std::vector<uint8_t> dst(want.size() + 1, 0xEE);
    uint32_t n = UTConvertUnicodeToUTF8(dst.data(), static_cast<uint32_t>(dst.size()), s.data(),
                                        static_cast<uint32_t>(s.size() * 2));
    // ASSERT, because a failure value of 0xFFFFFFFF used as n would index far outside dst below.
    ASSERT_EQ(n, want.size()) << round;
    EXPECT_EQ(std::string(dst.begin(), dst.begin() + n), want) << round;
    EXPECT_EQ(dst[n], 0);
    // One byte less: the output stops at the last whole character.
    if (!want.empty()) {
      // The text alone would fit exactly, so the terminator's byte costs the whole last character.
      std::vector<uint8_t> small(want.size(), 0xEE);
      EXPECT_EQ(UTConvertUnicodeToUTF8(small.data(), static_cast<uint32_t>(small.size()), s.data(),
                                       static_cast<uint32_t>(s.size() * 2)),
                0xFFFFFFFFu);
      std::string got(reinterpret_cast<char*>(small.data()));
      EXPECT_EQ(want.compare(0, got.size(), got), 0);
      // A character takes at most four bytes, so no more than that may be lost: 10 bytes ending in
      // a pair leave 6.
      EXPECT_GE(got.size() + 4, want.size());
    }
  }
}

}  // namespace
