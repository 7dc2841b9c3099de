// Base64 lines, UTF-7 units and UTBase64Decode: headers, folding, padding,
// white space inside groups, the byte order of UTF-7 output, ill-formed
// UTF-7 and the argument checks.
#include <gtest/gtest.h>

#include "textdec/cases.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

TEST(Base64, HandMadeStreams) {
  std::string longLine;
  for (int i = 0; i < 100; ++i) longLine += "QUJD";  // 400 characters, no break
  // In the row with '*', the line stops after "QU": 12 bits, which make one whole byte 'A' and 4
  // dropped bits. The next line then decodes afresh to "ABC", hence "AABC". Padding likewise ends
  // only its own line: "QUI=" gives "AB" and the data goes on.
  runCases(IOCOMPRESS_BASE64,
           {
               text("header, data, end line", "begin-base64 644 x\nQUJD\n====\n", "ABC"),
               text("padded line, then more", "QUI=\nQUJD\n", "ABAB" "C"),
               text("folded body", "QUJD\r\nREVG\r\nRw==\r\n", "ABCDEFG"),
               text("end line stops the data", "QUJD\n=\nREVG\n", "ABC"),
               text("blanks inside a group", "QU JD\nRE\tVG\n", "ABCDEF"),
               text("group across a line end", "QUJDR\nEVG\n", "ABCDEF"),
               text("one line past the stored length", longLine, [] {
                 std::string s;
                 for (int i = 0; i < 100; ++i) s += "ABC";
                 return s;
               }()),
               text("not a header", "bGVhZA==\n", "lead"),
               text("character outside the alphabet ends its line", "QU*J\nQUJD\n", "AABC"),
               text("leading white space", "\n\n  \tQUJD", "ABC"),
               text("empty", "", ""),
           });
}

TEST(Utf7, HandMadeStreams) {
  // Output is 16-bit units, big-endian.
  runCases(IOCOMPRESS_UTF7,
           {
               {"RFC 2152 example", bytesOf("Hi Mom -+Jjo--!"), 0,
                hex("0048 0069 0020 004D 006F 006D 0020 002D 263A 002D 0021"), IOERR_EOF},
               {"+- is a plus", bytesOf("A+-B"), 0, hex("0041 002B 0042"), IOERR_EOF},
               {"one unit", bytesOf("A"), 0, hex("0041"), IOERR_EOF},
               // U+FFFE switches to little-endian, itself included.
               {"U+FFFE then A", bytesOf("+//4-A"), 0, hex("FEFF 4100"), IOERR_EOF},
               {"U+FEFF switches back", bytesOf("+//4-A+/v8-A"), 0, hex("FEFF 4100 FEFF 0041"), IOERR_EOF},
               {"run ended by a direct character", bytesOf("+AEE."), 0, hex("0041 002E"), IOERR_EOF},
               {"run cut by the end of input", bytesOf("+AEEAQg"), 0, hex("0041 0042"), IOERR_EOF},
               {"leftover bits are dropped", bytesOf("+AEEA-x"), 0, hex("0041 0078"), IOERR_EOF},
               {"ill-formed '+'", bytesOf("+.+"), 0, hex("002B 002E 002B"), IOERR_EOF},
               {"bytes from 0x80", Bytes{0xE9}, 0, hex("00E9"), IOERR_EOF},
           });
}

TEST(Utf7, RunOfManyUnitsDecodesWhole) {
  // 2,000 units of U+4E00 in one run: 32,000 bits, far beyond a run buffer.
  std::u16string units(2000, u'\x4E00');
  std::string run = "+";
  uint32_t bits = 0;
  unsigned n = 0;
  static const char* kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char16_t u : units) {
    // Bits already emitted are shifted out at the top. At most 4 are pending here, so a new unit
    // makes 20 at most and fits in 32. For the first unit, 0x4E00, the loop emits 19 ('T') and 32
    // ('g') and leaves 4 bits.
    bits = bits << 16 | u;
    n += 16;
    while (n >= 6) {
      n -= 6;
      run += kAlpha[(bits >> n) & 63];
    }
  }
  // 32,000 bits are 5,333 groups of six and 2 bits over; these are padded with zeros on the right
  // to make the last character.
  if (n > 0) run += kAlpha[(bits << (6 - n)) & 63];
  run += "-";
  Decoded o = decodeEveryWay(bytesOf(run), IOCOMPRESS_UTF7);
  ASSERT_EQ(o.out.size(), 4000u);
  // Each big-endian byte pair is joined again; the assertion stops at the first wrong unit and
  // prints its byte offset.
  for (size_t i = 0; i < o.out.size(); i += 2) ASSERT_EQ(o.out[i] << 8 | o.out[i + 1], 0x4E00) << i;
}

TEST(UTBase64Decode, DecodesStrings) {
  uint8_t dst[16];
  // Starts at a value that no call here can produce, so the check below proves that the length was
  // written.
  uint32_t len = 99;
  // The input holds three bytes but dst takes two: the output is cut to fit and the call still
  // succeeds.
  EXPECT_EQ(UTBase64Decode(reinterpret_cast<const uint8_t*>("QUJD"), 4, dst, 2, &len), 0);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::string(dst, dst + 2), "AB");
  // Only srcLength characters are used, with no NUL after them.
  const uint8_t noNul[4] = {'Q', 'U', 'J', 'D'};
  EXPECT_EQ(UTBase64Decode(noNul, 2, dst, sizeof dst, &len), 0);
  EXPECT_EQ(len, 1u);
  EXPECT_EQ(dst[0], 'A');
  struct {
    const char* in;
    const char* out;
  } rows[] = {{"QUJDREVG", "ABCDEF"}, {"QUI=QUJD", "AB"}, {"QUJD\0QUJD", "ABC"}, {"QQ", "A"}, {"Q", ""}, {"*QUJD", ""}};
  for (const auto& r : rows) {
    // The length 9 takes in the embedded NUL of the third row and the text after it, so "ABC"
    // shows that a NUL ends decoding. Padding and a character outside the alphabet end it as well,
    // and a lone "Q" has only 6 bits, too few for a byte. All of these return 0 with a shorter
    // length.
    EXPECT_EQ(UTBase64Decode(reinterpret_cast<const uint8_t*>(r.in), 9, dst, sizeof dst, &len), 0) << r.in;
    EXPECT_EQ(std::string(dst, dst + len), r.out) << r.in;
  }
}

TEST(UTBase64Decode, RefusesMissingArguments) {
  const uint8_t src[4] = {'Q', 'U', 'J', 'D'};
  uint8_t dst[4];
  uint32_t len = 7;
  EXPECT_EQ(UTBase64Decode(nullptr, 4, dst, 4, &len), UTERR_GENERAL);
  EXPECT_EQ(len, 0u);
  // Set again because the call before left 0, which would let the next check pass even if the
  // length were not written.
  len = 7;
  EXPECT_EQ(UTBase64Decode(src, 0, dst, 4, &len), UTERR_GENERAL);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(UTBase64Decode(src, 4, nullptr, 4, &len), UTERR_GENERAL);
  EXPECT_EQ(UTBase64Decode(src, 4, dst, 0, &len), UTERR_GENERAL);
  EXPECT_EQ(UTBase64Decode(src, 4, dst, 4, nullptr), UTERR_GENERAL);
}

}  // namespace
}  // namespace zqk::test
