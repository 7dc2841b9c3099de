// BinHex 4.0: finding the data, the run-length layer, separator lines and
// the header's data-fork length, on texts made by a test-side encoder.
#include <gtest/gtest.h>

#include "textdec/cases.h"

namespace zqk::test {
namespace {

const char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

// The characters of a byte stream (after run-length coding), 64 to a line,
// the first line after the opening ':' and the closing ':' after the last.
std::string hqxChars(const Bytes& b, size_t lineLength = 64) {
  std::string chars;
  for (size_t i = 0; i < b.size(); i += 3) {
    uint32_t v = b[i] << 16;
    if (i + 1 < b.size()) v |= b[i + 1] << 8;
    if (i + 2 < b.size()) v |= b[i + 2];
    const size_t n = b.size() - i >= 3 ? 4 : b.size() - i + 1;
    for (size_t k = 0; k < n; ++k) chars += kAlphabet[(v >> (18 - 6 * k)) & 63];
  }
  std::string text = ":";
  size_t column = 1;
  for (char c : chars) {
    if (column == lineLength) {
      text += "\n";
      column = 0;
    }
    text += c;
    ++column;
  }
  return text + ":\n";
}

// Header, data fork (already run-length coded), CRC, empty resource fork.
Bytes hqxStream(const Bytes& dataFork, uint32_t dataLength) {
  Bytes b = {4, 'n', 'a', 'm', 'e', 0, 'T', 'E', 'X', 'T', 'a', 'b', 'c', 'd', 0, 0};
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(dataLength >> (8 * i)));
  b.insert(b.end(), {0, 0, 0, 0, 0x12, 0x34});
  b.insert(b.end(), dataFork.begin(), dataFork.end());
  b.insert(b.end(), {0x56, 0x78, 0x9A, 0xBC});
  return b;
}

std::string hqx(const Bytes& dataFork, uint32_t dataLength) { return hqxChars(hqxStream(dataFork, dataLength)); }

TEST(BinHex, HandMadeStreams) {
  Bytes data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<uint8_t>(i * 7 + 1));
  data[57] = 0x91;  // not the run-length mark 0x90
  const std::string plain(data.begin(), data.end());
  const std::string banner = "(This file must be converted with BinHex 4.0)\n\n";
  std::string separated = hqx(data, 100);
  separated.insert(separated.find('\n') + 1, "--- part 2 ---\n");
  runCases(IOCOMPRESS_BINHEX,
           {
               text("banner, then ':' on the next line", "Subject: x\n\n" + banner + hqx(data, 100), plain),
               text("no banner", "some text\n" + hqx(data, 100) + "trailing text\n", plain),
               text("run of five", hqx({0x41, 0x90, 0x05}, 5), "AAAAA"),
               text("literal 0x90", hqx({0x90, 0x00, 0x41}, 2), "\x90" "A"),
               text("data-fork length 0", hqx(data, 0), ""),
               text("data-fork length ends the data", hqx(data, 10), plain.substr(0, 10)),
               text("length beyond the data", hqx(data, 1000), plain + "\x56\x78\x9A\xBC"),
               text("separator line", separated, plain),
               text("small file on one line", hqx({'h', 'i'}, 2), "hi"),
           });
  // The first line of 30 characters that does not end the data.
  std::string shortLine = ":" + std::string(29, 'A') + "\n" + std::string(64, 'A') + "\n";
  runCases(IOCOMPRESS_BINHEX,
           {
               {"short first data line", bytesOf(shortLine), IOERR_FAIL, {}, 0},
               {"character outside the alphabet on the first line", bytesOf(":" + std::string(50, 'o') + "\n"),
                IOERR_FAIL, {}, 0},
               {"no data start", bytesOf("just text\nand more\n"), IOERR_EOF, {}, 0},
               {"header cut short", bytesOf(hqxChars({4, 'n', 'a'}) + "\n"), IOERR_EOF, {}, 0},
           });
}

TEST(BinHex, SingleDashLineIsData) {
  // '-' is a letter (value 12). Character 63, the first of the second line,
  // is the low 6 bits of stream byte 47: data-fork byte 21 (the header takes
  // 26 bytes), 'L' = 0x4C.
  Bytes data(40, 'A');
  data[21] = 'L';
  std::string t = hqx(data, 40);
  ASSERT_EQ(t.substr(t.find('\n') + 1, 2), "-3");
  Decoded o = decodeEveryWay(bytesOf(t), IOCOMPRESS_BINHEX);
  EXPECT_EQ(o.open, 0);
  EXPECT_EQ(std::string(o.out.begin(), o.out.end()), std::string(data.begin(), data.end()));
}

}  // namespace
}  // namespace zqk::test
