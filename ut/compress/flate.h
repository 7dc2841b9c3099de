// Byte-pull DEFLATE decoder of the decoder stream: type 7 (zlib header,
// RFC 1950, with the optional row predictor of predictor.h) and type 24
// (cabinet MSZIP: DEFLATE blocks behind "CK" signatures). Its contract is
// kFlateType (decoder.h); this header shows its state record.
#ifndef ZQK_COMPRESS_FLATE_H
#define ZQK_COMPRESS_FLATE_H

#include <cstddef>
#include <cstdint>

#include "compress/decoder.h"
#include "compress/deflate.h"
#include "compress/predictor.h"

namespace zqk::compress {

// One row of a code table. `length` is the code length of the symbol whose
// number is the row's own index; `code` and `symbol` belong to the row's
// place in the order sorted by (length, symbol).
struct FlateRow {
  uint16_t length;
  uint32_t code;
  uint32_t symbol;
};
static_assert(sizeof(FlateRow) == 12 && offsetof(FlateRow, code) == 4 && offsetof(FlateRow, symbol) == 8);

// A code table: first[k] is the number of rows whose length is below k (rows
// of length 0 included), so the codes of length l sit in rows
// [first[l], first[l + 1]) with consecutive code values.
struct FlateTable {
  uint32_t first[17];
  FlateRow* rows;
};

// Rows for both tables: HLIT + HDIST reach at most 288 + 30.
inline constexpr unsigned kFlateRows = 318;
inline constexpr unsigned kFlateFixedDistRow = 288;  // the fixed code's distance rows start here
inline constexpr unsigned kFlateStack = deflate::kMaxMatch;

struct IOFlateState {
  FlateTable lit;
  FlateTable dist;
  FlateRow rows[kFlateRows];    // literal/length rows first, then the distance rows
  uint32_t bitBuffer;           // least significant bit first; at most 7 bits stay between calls
  int32_t bitCount;
  uint32_t blockKind;           // 0 stored, else Huffman-coded
  uint32_t storedLeft;          // LEN of the current stored block
  uint32_t needHeader;          // the next byte needs a new block header
  uint32_t finalSeen;           // BFINAL of the last block header (and set on failures)
  uint8_t stack[kFlateStack];   // pending bytes, the next one on top
  uint32_t pending;             // stacked bytes, or the stored block's bytes still to copy
  uint16_t historySize;         // 32768 >> (7 - CINFO), with the predictor on (type 7)
  IOPredictorState* predictorAlloc;  // the row predictor and its history ring,
  IOPredictorState* predictor;       // when [4] is above 1
  uint32_t ended;               // the data ended or failed: every later read answers -9
  uint32_t started;             // a block header has been read
  uint32_t careful;             // test hook: no lookups, no fast loop
  // Lookups in front of the tables (prefixcode.h): entries of the fast loop
  // (deflate.h) and symbol entries for the byte path (flate.cpp).
  uint32_t litFast[1u << deflate::kLitTableBits];
  uint32_t distFast[1u << deflate::kDistTableBits];
  uint32_t litSymbols[1u << deflate::kLitTableBits];
  uint32_t distSymbols[1u << deflate::kDistTableBits];
};

// Places each symbol of the rows' lengths (t->rows[0, count).length) in the
// sorted order with its canonical code (RFC 1951, section 3.2.2) and sets
// t->first. count <= kFlateRows.
void IOFlateBuildTable(FlateTable* t, uint16_t count);

// The next raw decoded byte. 0; -9 at the end; -1 corrupt data; or the
// input's failure. Any failure ends the data: later calls answer -9.
[[nodiscard]] IOERR IOFlateGetByte(IOCompressStream* s, uint8_t* out);

// Test hook: with on set, the stream's decoder takes every symbol bit by bit
// through its tables, without lookups and without the fast loop.
void flateSetCareful(IOCompressStream* s, bool on);

}  // namespace zqk::compress

#endif
