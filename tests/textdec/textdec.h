// Helpers of the text and small-compression decoder tests: decoding a stream
// every way a caller can read it, and the reference streams that real
// encoders made (tests/data/textdec/make_refs.py).
#ifndef ZQK_TESTS_TEXTDEC_TEXTDEC_H
#define ZQK_TESTS_TEXTDEC_TEXTDEC_H

#include <string>
#include <vector>

#include "compress/support.h"

namespace zqk::test {

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Decoded {
  IOERR open = 0;
  IOERR end = 0;  // the code that ended reading (-9 for a clean end)
  Bytes out;
};

// Opens type over stream and reads to the end in pieces (0: random).
Decoded decodeIn(const Bytes& stream, uint32_t type, uint32_t piece);

// Decodes whole, a byte at a time, in pieces of 7 and in random pieces, and
// by Seek to the end (origin 2, the types' unit steps) followed by reading
// back from 0; every way must give the same bytes and end code. Returns
// the whole-read result.
Decoded decodeEveryWay(const Bytes& stream, uint32_t type);

struct RefCase {
  std::string name;
  uint32_t type;
  std::string payload;
};
const std::vector<RefCase>& refCases();
Bytes refStream(const RefCase& c);
Bytes refPayload(const RefCase& c);

}  // namespace zqk::test

#endif
