// Helpers of the COM tests: wrapping a double, reading a handle to its end,
// asking a handle's kind.
#ifndef ZQK_TESTS_COM_SUPPORT_H
#define ZQK_TESTS_COM_SUPPORT_H

#include <gtest/gtest.h>

#include "com/com_doubles.h"
#include "zqkut.h"

namespace zqk::test::com {

inline IOHandle* wrapStream(MemIStream& s, uint32_t flags = IOOPEN_READ) {
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_COMSTREAM, s.com(), flags), 0);
  return h;
}

inline IOHandle* wrapStorage(MemIStorage& s, uint32_t flags = IOOPEN_READ) {
  IOHandle* h = nullptr;
  EXPECT_EQ(IOOpen(&h, IOSPEC_COMSTORAGE, s.com(), flags), 0);
  return h;
}

// Everything from the position on, until a read fails or delivers nothing.
inline Bytes readAll(IOHandle* h) {
  Bytes out;
  uint8_t buf[1000];
  for (;;) {
    uint32_t got = 0;
    IOERR rc = h->Read(h, buf, sizeof buf, &got);
    out.insert(out.end(), buf, buf + got);
    if (rc != 0 || got == 0) break;
  }
  return out;
}

inline uint32_t kindOf(IOHandle* h) {
  uint32_t k = 0;
  EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &k), 0);
  return k;
}

}  // namespace zqk::test::com

#endif
