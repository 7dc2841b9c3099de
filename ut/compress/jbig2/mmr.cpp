// MMR (ITU-T T.6) coded bitmaps of JBIG2 symbol dictionaries, decoded by the
// CCITT fax decoder's Group 4 rows: the JBIG2 state is kept aside while the
// fax decoder owns the stream's state slot, and restored afterwards.
//
// The input then continues at the bitmap's start + BMSIZE (the caller's
// move), not where the rows ended.
#include "compress/fax.h"
#include "compress/jbig2/jbig2.h"

namespace zqk::compress {

IOERR IOJbig2MmrBitmap(IOCompressStream* s, IOJbig2Bitmap* target, uint32_t* produced) {
  *produced = 0;
  const uint64_t bytes = uint64_t{target->bytesPerRow} * target->height;
  if (bytes > INT32_MAX) return IOERR_FAIL;
  void* keptAlloc = s->stateAlloc;
  void* kept = s->state;
  IOERR r = IOFaxOpenG4Bitmap(s, target->width, target->height);
  if (r == 0) {
    uint32_t got = 0;
    r = bytes == 0 ? 0 : IOFaxDecodeRows(s, target->rows, static_cast<int32_t>(bytes), &got, 1);
    *produced = got;
  }
  if (s->state != nullptr && s->state != kept) faxRelease(s);
  s->stateAlloc = keptAlloc;
  s->state = kept;
  return r;
}

}  // namespace zqk::compress
