// uuencode and xxencode: which lines count as data, what a line yields
// (never more than its count), and the text around and between data.
#include <gtest/gtest.h>

#include "textdec/cases.h"

namespace zqk::test {
namespace {

// The result holds the bytes 0 to n - 1, so it starts with a NUL and contains line feeds and
// quotes. Appending one char at a time keeps that NUL, which building from a C string would not.
std::string bytesTo(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

// The first character of a line gives its count as code minus 32: '#' is 35, so 3 bytes, and '*'
// is 42, so 10. A line such as "$86)C" claims 4 bytes but carries one group of 4 characters, so it
// is dropped whole and the next line supplies "abc".
TEST(Uuencode, HandMadeStreams) {
  // 'M' is 77, so the line claims 45 bytes, which take 15 groups of 4 characters after the count.
  const std::string full = "M  $\" P0%!@<(\"0H+# T.#Q 1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL";
  runCases(IOCOMPRESS_UUENCODE,
           {
               text("begin, end and backquote lines", "begin 644 f\n#86)C\n`\nend\n", "abc"),
               text("full line", full + "\n", bytesTo(45)),
               text("extra trailing character", "#86)CX\n", "abc"),
               // The final line of 10 bytes: 16 characters (padded group), or 14.
               text("padded final line yields its count", "*,#$R,S0U-C<X.0  \n", "0123456789"),
               text("backquote padding", "*,#$R,S0U-C<X.0``\n", "0123456789"),
               text("unpadded final line", "*,#$R,S0U-C<X.0\n", "0123456789"),
               text("count and length disagree", "$86)C\n#86)C\n", "abc"),
               text("byte from 0x80 on", "#86)\xC3\n#86)C\n", "abc"),
               text("line that yields nothing", "` \n#86)C\n", "abc"),
               text("mail text around", "Subject: x\n\nhello there\n#86)C\r\n\r\n-- \nbye\n", "abc"),
               text("two parts", "begin 644 a\n#86)C\n`\nend\nnext\nbegin 644 b\n#86)C\nend\n", "abcabc"),
               text("line too long to be data", std::string(200, 'M') + "\n#86)C\n", "abc"),
               text("no data", "hello\nworld\n", ""),
           });
}

// Here '+' stands for 0, '-' for 1, '2' for 4 and '5' for 7, so the first stream yields "a",
// "abcd" and "abcdefg" from groups padded to 3 bytes. Unlike uuencode, one extra trailing
// character makes the line no data.
TEST(Xxencode, HandMadeStreams) {
  runCases(IOCOMPRESS_XXENCODE,
           {
               text("counts rounded up to 3", "begin 644 f\n-ME++\n2MK7XN+++\n5MK7XN4JaNk++\n+\nend\n",
                    "aabcdabcdefg"),
               text("three bytes", "1MK7X\n", "abc"),
               text("length not a multiple of 4", "1MK7XX\n1MK7X\n", "abc"),
               text("uuencode line is no xxencode line", "#86)C\n1MK7X\n", "abc"),
           });
}

}  // namespace
}  // namespace zqk::test
