// ASCII85, ASCIIHex and run-length: markers, white space, short final
// groups, bad digits and what follows the end of the data.
#include <gtest/gtest.h>

#include "textdec/cases.h"

namespace zqk::test {
namespace {

TEST(Ascii85, HandMadeStreams) {
  runCases(IOCOMPRESS_ASCII85,
           {
               text("markers", "<~9jqo^~>", "Man "),
               text("no start marker", "9jqo^~>", "Man "),
               text("cut group", "9jqo~", "Man"),
               text("z between groups", "9jqo^z9jqo^~>", std::string("Man ") + std::string(4, '\0') + "Man "),
               // All six PDF white-space bytes, inside a group and between.
               text("white space", std::string("\r\n<~ 9j\0q\to\f\r\n^ \n~>", 19), "Man "),
               text("'<' without '~' is data", "<+U,m~>", "Test"),
               text("one character before the end", "9jqo^9~>", "Man "),
               text("bytes after the end are not read", "9jqo^~>9jqo^", "Man "),
               text("end of input inside a group", "9jqo^9jq", "Man "),
               text("empty", "", ""),
           });
}

TEST(AsciiHex, HandMadeStreams) {
  runCases(IOCOMPRESS_ASCIIHEX,
           {
               text("space between digits", "48 65>", "He"),
               text("odd count", "4>", "@"),
               text("six white-space bytes", std::string("4\0" "8\t6\n5\f6\r" "C 6c>", 15), "Hell"),
               text("lone digit at the end of input", "48656", "He"),
               text("after the end", "48>65", "H"),
               text("lower and upper case", "aAfF>", "\xaa\xff"),
           });
  // A character that is no hex digit fails the pair; decoding goes on after it.
  MemSource src(bytesOf("4G41>"));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_ASCIIHEX), 0);
  uint8_t b = 0;
  uint32_t got = 0;
  EXPECT_EQ(d.h()->Read(d.h(), &b, 1, &got), IOERR_FAIL);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(d.h()->Read(d.h(), &b, 1, &got), 0);
  EXPECT_EQ(b, 'A');
  EXPECT_EQ(d.h()->Read(d.h(), &b, 1, &got), IOERR_EOF);
}

TEST(RunLength, HandMadeStreams) {
  runCases(IOCOMPRESS_RUNLENGTH,
           {
               {"literals, repeat, end", hex("02 41 42 43 FE 44 80"), 0, bytesOf("ABCDDD"), IOERR_EOF},
               // Nothing after the end byte is decoded, however it is read.
               {"bytes after the end", hex("00 41 80 02 41 42 43 FE 44"), 0, bytesOf("A"), IOERR_EOF},
               {"longest repeat", hex("81 5A 80"), 0, Bytes(128, 'Z'), IOERR_EOF},
               {"literal run cut short", hex("03 41 42"), 0, bytesOf("AB"), IOERR_EOF},
               {"repeat without its byte", hex("00 41 FF"), 0, bytesOf("A"), IOERR_EOF},
               {"no end byte", hex("00 41"), 0, bytesOf("A"), IOERR_EOF},
           });
}

}  // namespace
}  // namespace zqk::test
