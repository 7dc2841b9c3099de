// The Group 4 entry for JBIG2's MMR bitmaps: set-up from the current input
// position, rows 1 = black, and the input handed back after the rows.
#include <gtest/gtest.h>

#include "compress/fax.h"
#include "fax/fax_support.h"

namespace zqk::test {
namespace {

using compress::IOFaxDecodeRows;
using compress::IOFaxOpenG4Bitmap;

// A decoder stream whose input is prefix + the T.6 rows of f + suffix, with
// the input positioned at the rows.
struct Embedded {
  explicit Embedded(const FaxStream& f, const Bytes& prefix, const Bytes& suffix) : src(join(prefix, f, suffix)) {
    // Any type gives the stream and its input buffer; type 11 with the rows' own parameters.
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_FAX, faxK(-1), 0, faxSize(f.columns, f.rows)), 0);
    saved = d.s()->state;
    savedAlloc = d.s()->stateAlloc;
    EXPECT_EQ(IOSeekBuf(d.s(), 0, static_cast<int32_t>(prefix.size())), 0);
  }
  ~Embedded() {
    compress::faxRelease(d.s());
    d.s()->state = saved;
    d.s()->stateAlloc = savedAlloc;
  }
  static Bytes join(const Bytes& a, const FaxStream& f, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), f.stream.begin(), f.stream.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  MemSource src;
  Decoder d;
  void* saved;
  void* savedAlloc;
};

TEST(FaxG4Bitmap, RowsAndTheInputAfterThem) {
  const Bytes prefix = {'J', 'B', '2'};
  const Bytes suffix = {0xA5, 0x5A};
  for (const char* name : {"text1728.tiff_g4", "noise13.tiff_g4", "runs10000.tiff_g4", "text1.tiff_g4"}) {
    const FaxStream& f = faxStream(name);
    for (uint32_t way = 0; way < 6; ++way) {
      const uint32_t piece = way % 3 == 0 ? 0 : way % 3 == 1 ? 1 : 7;  // 0: all rows in one call
      Embedded e(f, prefix, suffix);
      ASSERT_EQ(IOFaxOpenG4Bitmap(e.d.s(), f.columns, f.rows), 0);
      // The careful reader may hold whole bytes at the end, which the last
      // call gives back through the input buffer.
      compress::faxSetCarefulOnly(e.d.s(), way >= 3);
      const uint32_t total = (f.columns + 7) / 8 * f.rows;
      Bytes rows(total);
      uint32_t done = 0;
      while (done < total) {
        const uint32_t n = piece == 0 || total - done < piece ? total - done : piece;
        uint32_t got = 0;
        ASSERT_EQ(IOFaxDecodeRows(e.d.s(), rows.data() + done, static_cast<int32_t>(n), &got, done + n == total),
                  0)
            << name;
        ASSERT_EQ(got, n);
        done += n;
      }
      EXPECT_EQ(firstBadRow(rows, f.expected, f.columns, f.rows), -1) << name;
      // The strip ends with the 24-bit EOFB and pad bits: the input goes on
      // at the byte after the rows' last bit, 3 bytes before the strip's end.
      uint32_t at = 0;
      ASSERT_EQ(IOTellBuf(e.d.s(), &at), 0);
      EXPECT_EQ(at, prefix.size() + f.stream.size() - 3) << name << " way " << way;
    }
  }
}

TEST(FaxG4Bitmap, RefusedSetUps) {
  const FaxStream& f = faxStream("text8.tiff_g4");
  Embedded e(f, {}, {});
  EXPECT_EQ(IOFaxOpenG4Bitmap(nullptr, 8, 1), IOERR_FAIL);
  EXPECT_EQ(IOFaxOpenG4Bitmap(e.d.s(), 0, 1), IOERR_FAIL);
  EXPECT_EQ(IOFaxOpenG4Bitmap(e.d.s(), compress::kFaxMaxColumns + 1, 1), IOERR_FAIL);
  EXPECT_EQ(IOFaxOpenG4Bitmap(e.d.s(), 0xFFFFFFFFu, 1), IOERR_FAIL);
  EXPECT_EQ(e.d.s()->state, e.saved);  // refused before anything was set up
  e.d.s()->state = nullptr;
  uint32_t got = 7;
  uint8_t row[1];
  EXPECT_EQ(IOFaxDecodeRows(e.d.s(), row, 1, &got, 0), IOERR_FAIL);  // no state
  // The widest accepted bitmap sets up (rows of 128 KiB).
  ASSERT_EQ(IOFaxOpenG4Bitmap(e.d.s(), compress::kFaxMaxColumns, 1), 0);
}

}  // namespace
}  // namespace zqk::test
