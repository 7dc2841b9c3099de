// yEnc and btoa: control lines, escapes, long lines, files and parts one
// after the other, groups and the end of the data.
#include <gtest/gtest.h>

#include "textdec/cases.h"

namespace zqk::test {
namespace {

// yEnc of bytes: each byte + 42, with '=' escapes for NUL, LF, CR and '='.
std::string yenc(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // The cast wraps modulo 256, which is how ordinary bytes become critical ones: 0xD6 is 214,
    // and 214 + 42 = 256 gives NUL, while 0xE0 gives 266 - 256 = 10, a line feed.
    const auto c = static_cast<unsigned char>(b + 42);
    if (c == 0 || c == '\n' || c == '\r' || c == '=') {
      out += '=';
      // The escaped character has 64 added on top of the 42, so a decoder subtracts 106 after '='.
      // NUL is written as "=@", LF as "=J" and '=' itself as "=}".
      out += static_cast<char>(c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  // No line break is added, so the cases supply their own around the encoded data.
  return out;
}

TEST(Yenc, HandMadeStreams) {
  // The explicit length 10 is needed because the literal starts with a NUL, which would otherwise
  // end the string at once. Both lengths, 11 and 10, must agree with the size fields in the
  // control lines below.
  const std::string a = "first file\n", b = std::string("\0\n\r=second", 10);
  // 300 characters do not fit in one 254-character piece, so the line arrives in two. Each 'x'
  // (120) decodes to 78, which is 'N'.
  std::string wide(300, 'x');
  runCases(IOCOMPRESS_YENC,
           {
               text("two files", "From: x\n\n=ybegin line=128 size=11 name=a\n" + yenc(a) + "\n=yend size=11\n" +
                                     "between\n=ybegin line=128 size=10 name=b\r\n" + yenc(b) + "\r\n=yend size=10\r\n",
                    a + b),
               text("parts", "=ybegin part=1 line=128 size=20 name=a\n=ypart begin=1 end=10\n" + yenc("0123456789") +
                                 "\n=yend size=10 part=1\nnext article\n=ybegin part=2 line=128 size=20 name=a\n"
                                 "=ypart begin=11 end=20\n" + yenc("abcdefghij") + "\n=yend size=10 part=2\n",
                    "0123456789abcdefghij"),
               text("escapes of NUL and LF", "=ybegin n\n=@=J\n=yend \n", "\xD6\xE0"),
               text("300-character line", "=ybegin n\n" + wide + "\n=yend \n", std::string(300, 'x' - 42)),
               // An escape split by the 254-character piece takes the next byte.
               text("escape at a piece's end", "=ybegin n\n" + std::string(253, 'x') + "=}\n=yend \n",
                    std::string(253, 'x' - 42) + static_cast<char>('}' - 106)),
               text("long begin line", "=ybegin name=" + std::string(400, 'n') + "\n" + yenc("ok") + "\n=yend \n",
                    "ok"),
               text("no begin line", "just text\n" + yenc("no") + "\n", ""),
               text("data line starting with '='", "=ybegin n\n=}x\n=yend \n",
                    std::string(1, static_cast<char>('}' - 106)) + static_cast<char>('x' - 42)),
           });
}

// Five characters from '!' (digit 0) upwards form a base-85 number of 4 bytes. "s8W-!" has the
// digits 82, 23, 54, 12 and 0, which make 4294967295, the largest value that fits. A group yields
// its bytes when its fifth digit arrives, so "9jq" at the end yields nothing, yet the same digits
// survive a control line and are completed by "o^".
TEST(Btoa, HandMadeStreams) {
  runCases(IOCOMPRESS_BTOA,
           {
               text("z", "z", std::string(4, '\0')),
               text("five '!'", "!!!!!", std::string(4, '\0')),
               text("largest group", "s8W-!", "\xFF\xFF\xFF\xFF"),
               text("control lines passed over", "xbtoa5 78 f Begin\n9jqo^\r\nxbtoa5 End N 4 4 E 0 S 0 R 0\n", "Man "),
               text("long control line", "xbtoa5 " + std::string(500, 'q') + "\n9jqo^\n", "Man "),
               text("'z' inside a group ends the data", "9jqo^9jz", "Man "),
               text("first control line not xbtoa5", "xbtoa Begin\n9jqo^\n", ""),
               text("other byte ends the data", "9jqo^ 9jqo^", "Man "),
               text("incomplete last group is dropped", "9jqo^9jq", "Man "),
               text("digits pending across a control line", "9jq\nxbtoa5 x\no^\n", "Man "),
           });
}

}  // namespace
}  // namespace zqk::test
