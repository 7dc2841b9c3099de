/*
 * Decodes one stream repeatedly through fresh decoders and reports any difference as a test
 * failure. The read in 65536-byte pieces is the baseline that the other piece sizes and the seek
 * route are compared with, and it is what callers get back. The reference cases come from a
 * manifest that names each stream and its expected payload.
 */
#include "textdec/textdec.h"

#include <gtest/gtest.h>

#include <sstream>

#include "io/stream.h"
#include "support/test_env.h"

namespace zqk::test {

Decoded decodeIn(const Bytes& stream, uint32_t type, uint32_t piece) {
  MemSource src(stream);
  Decoder d;
  Decoded o;
  o.open = d.open(src.handle(), type);
  if (o.open == 0) o.end = readToEnd(d.h(), piece, &o.out);
  return o;
}

namespace {

Decoded decodeBySeek(const Bytes& stream, uint32_t type) {
  MemSource src(stream);
  Decoder d;
  Decoded o;
  o.open = d.open(src.handle(), type);
  if (o.open != 0) return o;
  IOHandle* h = d.h();
  // The position after seeking to the end gives the decoded size, which then sets the buffer for
  // one full read from 0.
  IOERR r = h->Seek(h, 2, 0);
  if (r != 0) {
    o.end = r;
    return o;
  }
  uint32_t size = 0;
  EXPECT_EQ(h->Tell(h, &size), 0);
  EXPECT_EQ(h->Seek(h, 0, 0), 0);
  o.out.resize(size);
  uint32_t got = 0;
  if (size > 0) {
    EXPECT_EQ(h->Read(h, o.out.data(), size, &got), 0);
  }
  // Also holds for empty output, where the read is skipped and got keeps its 0.
  EXPECT_EQ(got, size);
  uint8_t more;
  // One byte past the reported size must yield the end code; a size that was too small would
  // return data here.
  o.end = h->Read(h, &more, 1, &got);
  return o;
}

}  // namespace

Decoded decodeEveryWay(const Bytes& stream, uint32_t type) {
  Decoded whole = decodeIn(stream, type, 65536);
  for (uint32_t piece : {1u, 7u, 0u}) {
    Decoded o = decodeIn(stream, type, piece);
    EXPECT_EQ(o.open, whole.open) << "piece " << piece;
    EXPECT_EQ(o.end, whole.end) << "piece " << piece;
    EXPECT_TRUE(o.out == whole.out) << "piece " << piece << ": " << o.out.size() << " bytes, whole "
                                    << whole.out.size();
  }
  // The seek route is compared only after a clean end, since a failing stream has no full size to
  // seek to.
  if (whole.open == 0 && whole.end == IOERR_EOF) {
    Decoded o = decodeBySeek(stream, type);
    EXPECT_EQ(o.end, IOERR_EOF) << "seek to the end";
    EXPECT_TRUE(o.out == whole.out) << "seek to the end: " << o.out.size() << " bytes, whole " << whole.out.size();
  }
  return whole;
}

const std::vector<RefCase>& refCases() {
  // Built once on first use, so the returned reference stays valid. An unreadable manifest reads
  // as empty text and gives no cases.
  static const std::vector<RefCase> cases = [] {
    std::vector<RefCase> v;
    std::istringstream in(readFile(ZQK_TEXTDEC_REFS "/MANIFEST"));
    RefCase c;
    while (in >> c.name >> c.type >> c.payload) v.push_back(c);
    return v;
  }();
  return cases;
}

Bytes refStream(const RefCase& c) { return bytesOf(readFile(ZQK_TEXTDEC_REFS "/" + c.name + ".in")); }
Bytes refPayload(const RefCase& c) { return bytesOf(readFile(ZQK_TEXTDEC_REFS "/" + c.payload + ".out")); }

}  // namespace zqk::test
