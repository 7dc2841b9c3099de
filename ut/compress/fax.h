// CCITT fax decoder of the decoder stream: type 11 (Modified Huffman,
// ITU-T T.4 one- and two-dimensional coding, ITU-T T.6), and the Group 4
// entry through which the JBIG2 decoder reads MMR-coded bitmaps. Its
// contract is kFaxType; this header shows its state record and the entries
// other decoders call.
//
// MMR use (JBIG2): keep s->state and s->stateAlloc aside, call
// IOFaxOpenG4Bitmap(s, width, height) with the input at the first byte of
// the coded bitmap, read the rows with IOFaxDecodeRows (give back set on the
// last call, so the input continues after the last byte the rows used),
// release with faxRelease(s) and put the saved state back. Rows come out
// 1 = black, (width + 7) / 8 bytes each, pad bits 0.
#ifndef ZQK_COMPRESS_FAX_H
#define ZQK_COMPRESS_FAX_H

#include <cstdint>

#include "compress/decoder.h"

namespace zqk::compress {

extern const DecoderType kFaxType;  // type 11

// Widest row decoded. Type 11 takes at most 65,535 columns; JBIG2 passes a
// 32-bit width, and a run array sized from it must stay reasonable.
inline constexpr uint32_t kFaxMaxColumns = 1u << 20;

// IOFaxState::mode bits.
enum FaxMode : uint16_t {
  kFaxNoEol = 1,      // rows are not preceded by EOL codes
  kFaxByteAlign = 2,  // each row starts at a byte boundary of the input
  kFaxWordAlign = 4,  // each MH row starts at a 16-bit boundary of the input
  kFaxLsbFirst = 8    // input bytes carry their first bit in bit 0
};

// IOFaxState::coding: the row decoder chosen at open.
enum class FaxCoding : uint8_t { mh, oneD, twoD, g4 };

// Entries of one line of runs: 2 per column (a 2-D row can store a run of 0
// at every column), plus room for the normalisation's two runs and the two
// zero runs that end a reference line.
constexpr uint64_t faxLineEntries(uint32_t columns) { return 2 * ((uint64_t{columns} + 31) & ~uint64_t{31}) + 8; }

struct IOFaxState;
using FaxRowDecoder = int32_t (*)(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced);

struct IOFaxState {
  uint16_t mode;          // FaxMode bits
  uint32_t bytesPerRow;   // (columns + 7) / 8
  uint32_t columns;       // row width in pixels, 1 to kFaxMaxColumns
  uint16_t group;         // 3: MH and T.4; 4: T.6
  uint32_t groupOptions;  // bit 1: T.4 two-dimensional coding
  uint32_t blackIs1;      // 0: every delivered byte is complemented (1 = white)
  uint8_t* rowAlloc;      // one row for callers that ask for part of a row ...
  uint8_t* row;           // ... (the same block)
  uint8_t* leftover;      // undelivered tail of the row in the row buffer
  int32_t leftoverCount;  // its bytes
  FaxRowDecoder decodeRow;   // IOFaxDecodeMH, IOFaxDecode1D, IOFaxDecode2D or IOFaxDecodeG4
  const uint8_t* bitOrder;   // 256 bytes every input byte of the careful path passes through
  uint32_t bitAcc;        // the next bitsAvail input bits, first bit most significant
  int32_t bitsAvail;      // 0 to 24
  uint32_t eol;           // the last row ended on an EOL code
  uint32_t* runsAlloc;    // two lines of faxLineEntries(columns) runs
  uint32_t* refLine;      // reference line (2-D codings)
  uint32_t* curLine;      // line being decoded
  uint32_t refCount;      // entries of the reference line, its closing zero runs included
  uint32_t lineEntries;   // faxLineEntries(columns)
  uint32_t ended;         // decoding has stopped: later calls give -9
  IOERR failure;          // the source's failure that stopped decoding, reported once
  FaxCoding coding;
  uint16_t k;             // K of a T.4 two-dimensional stream (1 to 32,767)
  uint32_t rowIndex;      // rows completed (modulo 2^32)
  uint8_t carefulOnly;    // test hook: never use the fast reader
};

// The type-11 open: 0; -1 for columns 0 or failed allocations; -3 without
// memory for the state; or the source's failure (seeking to 0, or the
// rewind after the open-time trial).
[[nodiscard]] IOERR IOFaxOpen(IOCompressStream* s);

// Read-more of the contract: appends up to wanted bytes of rows to the
// window. 0, -9 at the end of the data, -1 when a spill fails, or the
// source's failure.
[[nodiscard]] IOERR IOFaxRead(IOCompressStream* s, int32_t wanted, uint32_t* produced);

// Delivers exactly wanted bytes of rows into dst unless decoding ends first
// (*got tells how many). With giveBack set, the whole bytes still held
// beyond the last row go back to the input. 0; -9 once decoding has ended
// (the rows before the end are delivered first); -1 for a null argument or
// a failed give-back seek; or the source's failure that ended decoding.
[[nodiscard]] IOERR IOFaxDecodeRows(IOCompressStream* s, uint8_t* dst, int32_t wanted, uint32_t* got,
                                    uint32_t giveBack);

// Frees the run arrays and the row buffer (not the state record). 0, or -1
// for a null stream.
IOERR IOFaxClose(IOCompressStream* s);

// Sizes the run arrays, chooses the bit order and resets the reference line;
// unless setupOnly, runs the open-time trial and rewinds the source. 0; -1
// when the run arrays cannot be allocated; or the rewind's failure.
[[nodiscard]] IOERR IOFaxPreDecode(IOCompressStream* s, uint32_t setupOnly);

// Group 4 decoding of a width-pixel bitmap from the current input position,
// 1 = black, into a fresh state record in s->state (the slot's previous
// value is overwritten). 0; -1 for a null stream, a width of 0 or above
// kFaxMaxColumns, or failed allocations; -3 without memory for the state.
[[nodiscard]] IOERR IOFaxOpenG4Bitmap(IOCompressStream* s, uint32_t width, uint32_t height);

// Releases what IOFaxOpenG4Bitmap set up, state record included, and
// clears the state slots.
void faxRelease(IOCompressStream* s);

// Row decoders: whole rows (1 = black) while count is above 0. 1 when
// count bytes were used up; -1 when decoding stopped. *produced counts the
// bytes of completed rows only.
int32_t IOFaxDecodeMH(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced);
int32_t IOFaxDecode1D(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced);
int32_t IOFaxDecode2D(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced);
int32_t IOFaxDecodeG4(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced);

// Paints one row of width pixels from the runs [runs, runsEnd) (white,
// black, white, ...): white 0, black 1, pad bits 0. Runs that pass the
// width are cut there; pixels after the last run are white.
void IOFaxFillRuns(uint8_t* row, const uint32_t* runs, const uint32_t* runsEnd, uint32_t width);

// The bit-reversal table when reversed is non-zero, else the identity.
const uint8_t* IOFaxBitOrderTable(int32_t reversed);

// Test hook: with on set, rows are decoded by the careful path only (no
// fast reader over the input buffer).
void faxSetCarefulOnly(IOCompressStream* s, bool on);

}  // namespace zqk::compress

#endif
