// The fax decoder (type 11) on streams of real encoders: Ghostscript's
// CCITTFaxEncode, netpbm's pbmtog3 and libtiff's tiffcp strips, read whole,
// in small and random pieces, and by the careful reader alone.
#include <gtest/gtest.h>

#include "compress/fax.h"
#include "fax/fax_support.h"

namespace zqk::test {
namespace {

struct Way {
  const char* name;
  uint32_t piece;  // 0: random pieces
  bool careful;
};
constexpr Way kWays[] = {{"whole", 1u << 20, false}, {"5-byte", 5, false}, {"random", 0, false},
                         {"careful", 4093, true}};

Bytes decodeAll(const FaxStream& f, const Way& w, IOERR* end) {
  MemSource src(f.stream);
  Decoder d;
  EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, faxK(f.k), f.options, faxSize(f.columns, f.rows)), 0) << f.name;
  Bytes out;
  if (d.h() == nullptr) return out;
  compress::faxSetCarefulOnly(d.s(), w.careful);
  *end = readToEnd(d.h(), w.piece, &out);
  return out;
}

TEST(FaxDecode, RealEncodersGiveTheirRows) {
  ASSERT_GT(faxStreams().size(), 500u);
  for (const FaxStream& f : faxStreams()) {
    for (const Way& w : kWays) {
      IOERR end = 0;
      Bytes out = decodeAll(f, w, &end);
      EXPECT_EQ(end, IOERR_EOF) << f.name << " " << w.name;
      EXPECT_EQ(firstBadRow(out, f.expected, f.columns, f.rows), -1) << f.name << " " << w.name;
    }
  }
}

// Streams that end where the rows end: T.6 with EOFB and TIFF strips
// deliver exactly their rows. pbmtog3 ends its last row with an EOL and then
// writes an RTC (six EOLs): each EOL where a row's first code is expected
// ends that row, so six white rows follow.
TEST(FaxDecode, RowCountAtTheEnd) {
  for (const FaxStream& f : faxStreams()) {
    const bool g4 = f.name.find(".tiff_g4") != std::string::npos || f.name.find(".gs_k-1") != std::string::npos;
    const bool tiffG3 = f.name.find(".tiff_g3") != std::string::npos;
    const bool rtc = f.name.find(".g3_plain") != std::string::npos;
    if (!g4 && !tiffG3 && !rtc) continue;
    IOERR end = 0;
    Bytes out = decodeAll(f, kWays[0], &end);
    const size_t bpr = (f.columns + 7) / 8;
    EXPECT_EQ(out.size(), (f.rows + (rtc ? 6 : 0)) * bpr) << f.name;
    if (rtc) {
      for (size_t i = f.rows * bpr; i < out.size(); ++i)
        if (out[i] != 0) {
          ADD_FAILURE() << f.name << ": an RTC row is not white";
          break;
        }
    }
  }
}

// The open-time trial: T.4 rows behind EOL codes, opened as if they had
// none, are read in EOL mode all the same.
TEST(FaxDecode, TrialFindsEolCodes) {
  for (const char* name : {"text1728.g3_plain", "noise13.g3_plain", "text1728.tiff_g3_1d", "text100.gs_k4_e1_a0_b1"}) {
    FaxStream f = faxStream(name);
    f.options &= ~1u;
    IOERR end = 0;
    Bytes out = decodeAll(f, kWays[1], &end);
    EXPECT_EQ(end, IOERR_EOF) << name;
    EXPECT_EQ(firstBadRow(out, f.expected, f.columns, f.rows), -1) << name;
  }
}

// Output sense: option 16 keeps 1 = black, without it every byte is
// complemented.
TEST(FaxDecode, OutputSense) {
  // 1728 white pixels: make-up 1728 (010011011) and white 0 (00110101).
  FaxWriter w;
  w.bits(0x9B, 9);
  w.bits(0x35, 8);
  const Bytes mh = w.finish();
  for (uint32_t options : {64u, 64u | 16u}) {
    MemSource src(mh);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, 0, options, faxSize(1728, 1)), 0);
    Bytes out;
    readToEnd(d.h(), 1000, &out);
    ASSERT_EQ(out.size(), 216u);
    EXPECT_EQ(out, Bytes(216, (options & 16) ? 0x00 : 0xFF));
  }
}

}  // namespace
}  // namespace zqk::test
