// MMR (ITU-T T.6) coded bitmaps of JBIG2 symbol dictionaries, decoded by the
// CCITT fax decoder's Group 4 rows: the JBIG2 state is kept aside while the
// fax decoder owns the stream's state slot, and restored afterwards.
//
// The fax decoder is declared weakly here: a build without it answers -1,
// as for any other coding this decoder does not take.
#include <cstdlib>

#include "compress/jbig2/jbig2.h"

namespace zqk::compress {

[[gnu::weak]] IOERR IOFaxOpenG4Bitmap(IOCompressStream* s, uint32_t width, uint32_t height);
[[gnu::weak]] IOERR IOFaxDecodeRows(IOCompressStream* s, uint8_t* destination, int32_t wanted, uint32_t* got,
                                    uint32_t giveBack);
[[gnu::weak]] IOERR IOFaxClose(IOCompressStream* s);

IOERR IOJbig2MmrBitmap(IOCompressStream* s, IOJbig2Bitmap* target, uint32_t* produced) {
  *produced = 0;
  if (&IOFaxOpenG4Bitmap == nullptr || &IOFaxDecodeRows == nullptr || &IOFaxClose == nullptr) return IOERR_FAIL;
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
  if (s->state != nullptr && s->state != kept) {
    (void)IOFaxClose(s);
    std::free(s->stateAlloc);
  }
  s->stateAlloc = keptAlloc;
  s->state = kept;
  return r;
}

}  // namespace zqk::compress
