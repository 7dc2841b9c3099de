// Quoted-printable and '&'-line text: soft and hard breaks, escapes, the
// header line, the end line and the format's failures.
#include <gtest/gtest.h>

#include "textdec/cases.h"

namespace zqk::test {
namespace {

TEST(QuotedPrintable, HandMadeStreams) {
  runCases(IOCOMPRESS_QP,
           {
               text("escape and soft break", "a=3Db=\nc", "a=bc"),
               text("hex pair", "=41", "A"),
               text("lower-case digits", "=c3=a9", "\xc3\xa9"),
               text("non-digit counts 0", "=G1", "\x01"),
               text("incomplete pair before a line end", "x=4\ny", "x\ny"),
               text("leading line feed is data", "\nA", "\nA"),
               text("CR LF soft break", "ab=\r\ncd\r\n", "abcd\r\n"),
               text("CR soft break", "ab=\rcd", "abcd"),
               text("soft breaks in a row", "=\n=\r\n=\nA", "A"),
               // A soft break ends a chunk; the hard break after the next
               // line is still there.
               text("hard break after a soft break", "ab=\n\ncd", "ab\ncd"),
               text("'=' at the end", "ab=", "ab"),
               text("'=' and one character at the end", "ab=4", "ab"),
               text("empty", "", ""),
           });
  // A hard break on every offset of a 128-byte chunk.
  for (size_t at = 120; at < 140; ++at) {
    std::string plain = std::string(at, 'x') + "\n" + std::string(10, 'y') + "\r\n" + "z";
    runCases(IOCOMPRESS_QP, {text("hard break on a chunk boundary", plain, plain)});
  }
}

TEST(AmpText, HandMadeStreams) {
  runCases(IOCOMPRESS_AMPLINE,
           {
               text("header, line, end", "&%v1\n&Hello\\n\n=\n", "Hello\n"),
               text("hex mode", "&\\x414243\\x\n=\n", "ABC"),
               text("escaped backslash", "&\\\\\n=\n", "\\"),
               text("CR escape and other escapes", "&a\\rb\\qc\n=\n", "a\rbqc"),
               text("hex mode across lines", "&\\x41\n&42\\x43\n=\n", "AB43"),
               text("hex pair with a bad first digit", "&\\xG1\\x\n=\n", "\x01"),
               text("hex pair with a bad second digit", "&\\x4G41\\x\n=\n", "A"),
               text("no header", "&one\n&two\n=\n", "onetwo"),
               text("'%' data after the first line", "&one\n&%v\n=\n", "one%v"),
               text("lines with white space between", "&ab\r\n \t\r\n&cd\n=", "abcd"),
               text("last line without the end line", "&ab\n&cd\n", "ab"),
               text("source ending inside a line", "&ab\n&cd", "ab"),
               text("line of 128 bytes", "&" + std::string(128, 'q') + "\n=\n", std::string(128, 'q')),
               text("end line first", "=\n&ab\n", ""),
           });
}

// Lines that break the format fail (-1) after the lines before them, and
// keep failing: the offending character is kept.
TEST(AmpText, FormatFailures) {
  struct {
    const char* name;
    std::string in;
    std::string before;
  } rows[] = {
      {"not an '&' line", "&ab\nxyz\n=\n", "ab"},
      {"header whose '%' is not followed by 'v'", "&%x\n&ab\n=\n", ""},
      {"header not followed by a data line", "&%v1\nab\n=\n", ""},
      {"line of 129 bytes", "&cd\n&" + std::string(129, 'q') + "\n=\n", "cd"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemSource src(bytesOf(r.in));
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_AMPLINE), 0);
    std::string out;
    uint8_t b;
    uint32_t got = 0;
    IOERR e;
    while ((e = d.h()->Read(d.h(), &b, 1, &got)) == 0) out += static_cast<char>(b);
    EXPECT_EQ(e, IOERR_FAIL);
    EXPECT_EQ(out, r.before);
    EXPECT_EQ(d.h()->Read(d.h(), &b, 1, &got), IOERR_FAIL);
    EXPECT_EQ(got, 0u);
  }
}

}  // namespace
}  // namespace zqk::test
