// A table of hand-made streams of one decoder type, each decoded every way
// (textdec.h) and compared with its expected open code, bytes and end code.
#ifndef ZQK_TESTS_TEXTDEC_CASES_H
#define ZQK_TESTS_TEXTDEC_CASES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textdec/textdec.h"

namespace zqk::test {

struct Case {
  const char* name;
  Bytes stream;
  IOERR open;
  Bytes out;
  IOERR end;
};

// A text case: stream and output as strings, opened fine, ended by -9.
inline Case text(const char* name, const std::string& in, const std::string& out, IOERR end = IOERR_EOF) {
  return {name, bytesOf(in), 0, bytesOf(out), end};
}

inline void runCases(uint32_t type, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded o = decodeEveryWay(c.stream, type);
    EXPECT_EQ(o.open, c.open);
    if (o.open != 0) continue;
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(std::string(o.out.begin(), o.out.end()), std::string(c.out.begin(), c.out.end()));
  }
}

inline Bytes hex(const char* h) {
  Bytes b;
  for (const char* p = h; p[0] != 0 && p[1] != 0;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    b.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return b;
}

}  // namespace zqk::test

#endif
