// Row predictor of decoder types 7 (flate.cpp) and 8 (LZW): undoes TIFF
// horizontal differencing or the PNG row filters on the decoded bytes, one
// row at a time, before they reach the window.
//
// Parameters of the open record: [4] the predictor (its low byte: 0 and 1
// off, 2 TIFF, 3 to 10 rows unchanged, 11 and above a tag byte before each
// row whose value + 10 is the row's PNG filter), [5] the columns (pixels per
// row), [6] byte 0 the colours (samples per pixel) and byte 1 the bits per
// component. The record belongs to the type's state and is freed with it.
#ifndef ZQK_COMPRESS_PREDICTOR_H
#define ZQK_COMPRESS_PREDICTOR_H

#include <cstdint>

#include "compress/decoder.h"

namespace zqk::compress {

// Where the predictor takes the type's raw decoded bytes: the next byte, 0;
// -9 at the end of the data; or the type's failure.
using PredictorSource = IOERR (*)(IOCompressStream* s, uint8_t* out);

// The longest row a stream may declare (bytes per pixel included): rows are
// held whole, so the parameters cannot ask for more memory than this.
inline constexpr uint64_t kMaxPredictorRow = 16u << 20;

struct IOPredictorState {
  uint8_t predictor;       // the low byte of [4]
  uint32_t columns;        // [5]
  uint8_t colours;         // [6] byte 0, at least 1
  uint8_t bits;            // [6] byte 1: 1, 2, 4, 8 or 16
  uint32_t samplesPerRow;  // colours x columns
  uint32_t bytesPerPixel;  // (bits x colours + 7) / 8
  uint32_t rowLength;      // bytesPerPixel + (bits x samplesPerRow + 7) / 8
  // rowLength bytes: the first bytesPerPixel stay 0 (the pixel left of the
  // first one); the rest holds the current row and, while a row is being
  // filled, the previous row's bytes not yet overwritten.
  uint8_t* rowAlloc;
  uint8_t* row;
  uint32_t readIndex;  // next row byte to hand out; rowLength: no row yet
  // Type 7 only: the DEFLATE history, a ring of historyMask + 1 bytes
  // (null for other types).
  uint8_t* historyAlloc;
  uint8_t* history;
  uint16_t historyPos;   // where the next byte goes
  uint16_t historyMask;  // history size - 1
  uint32_t historyFill;  // bytes written to the ring, up to its size
  PredictorSource source;
  // Paeth: the previous row's bytes of the last bytesPerPixel positions
  // (upper-left values), bytesPerPixel bytes after the row.
  uint8_t* upperLeft;
  // TIFF with fewer than 8 bits per component: one running sum per colour.
  uint16_t* sums;
};

// Builds the record for type 7 or 8 from [4], [5], [6], with a history ring
// of historySize bytes (a power of two up to 32,768; 0: none). 0 with *out
// set; -1 for another type or for columns or colours of 0, bits other than
// 1, 2, 4, 8 and 16, or a row longer than kMaxPredictorRow; -3 memory.
[[nodiscard]] IOERR IOPredictorCreate(IOCompressStream* s, PredictorSource source, uint32_t historySize,
                                      IOPredictorState** out);

// The next un-predicted byte, filling a row first when the last one is used
// up. 0; -9 at the end of the data (an incomplete last row is dropped); or
// the source's failure.
[[nodiscard]] IOERR IOPredictorGetByte(IOCompressStream* s, IOPredictorState* p, uint8_t* out);

// Decodes and un-predicts the next row. 0, or the source's code (the row is
// then abandoned: none of its bytes is handed out).
[[nodiscard]] IOERR IOPredictorFillRow(IOCompressStream* s, IOPredictorState* p);

// Appends up to `wanted` un-predicted bytes at the window's fill, spilling
// when the window is full; *produced counts them. 0 once wanted bytes came,
// else the first failure (of the source, or the spill's code).
[[nodiscard]] IOERR predictorRead(IOCompressStream* s, IOPredictorState* p, uint32_t wanted, uint32_t* produced);

// The read-more of a byte-source decoder (types 7 and 8): with a predictor
// its rows; otherwise bulk(&made), which appends what it can straight into
// the window (adding to made) and returns 0 or a failure, and whenever that
// made nothing, one byte from source. Spills when the window is full.
// *produced counts the bytes appended; 0 once wanted came, else the first
// failure.
template <class Bulk>
[[nodiscard]] IOERR byteSourceRead(IOCompressStream* s, IOPredictorState* p, PredictorSource source, uint32_t wanted,
                                   uint32_t* produced, Bulk bulk) {
  if (p != nullptr) return predictorRead(s, p, wanted, produced);
  uint32_t made = 0;
  IOERR r = 0;
  while (made < wanted) {
    if (s->windowFill >= windowEnd(s) && (r = IOCompressSpill(s)) != 0) break;
    const uint32_t before = made;
    if ((r = bulk(&made)) != 0) break;
    if (made != before) continue;
    uint8_t byte;
    if ((r = source(s, &byte)) != 0) break;
    s->window[s->windowFill++] = byte;
    ++made;
  }
  *produced = made;
  return r;
}

// Frees the history, the row buffer and the record (p may be null).
void IOPredictorFree(IOPredictorState* p);

}  // namespace zqk::compress

#endif
