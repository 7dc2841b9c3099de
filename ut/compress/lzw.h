// LZW decoder of the decoder stream: type 8 (TIFF and PDF LZW: 9 to 12-bit
// codes, most significant bit first, clear 256, end 257, the width growing
// one code early), optionally through the row predictor of predictor.h.
// Its contract is kLzwType (decoder.h); this header shows its state record.
#ifndef ZQK_COMPRESS_LZW_H
#define ZQK_COMPRESS_LZW_H

#include <cstdint>

#include "compress/decoder.h"
#include "compress/predictor.h"

namespace zqk::compress {

inline constexpr uint32_t kLzwCodes = 4096;  // 12-bit codes
inline constexpr uint16_t kLzwNone = 0xFFFF;  // no prefix: a string's first byte; no code yet

struct LzwEntry {
  uint16_t prefix;  // the string's code without its last byte, kLzwNone for single bytes
  uint8_t byte;     // the string's last byte
  uint8_t unused;
};
static_assert(sizeof(LzwEntry) == 4);

struct IOLzwState {
  LzwEntry* tableAlloc;  // kLzwCodes entries
  LzwEntry* table;
  uint16_t nextCode;     // next free entry (258 after a reset)
  uint8_t* stackAlloc;   // kLzwCodes bytes: the current string, first byte on top
  uint8_t* stack;
  uint16_t stackCount;
  uint8_t width;         // 9 to 12
  uint16_t widthLimit;   // 2^width - 1
  uint16_t previousCode;
  uint16_t currentCode;
  uint8_t firstByte;     // first byte of the last string decoded
  uint8_t ended;         // code 257, the end of input or a failure: -9 from then on
  uint32_t bits;         // most significant bit first; bitCount low bits are unread
  uint8_t bitCount;
  IOPredictorState* predictorAlloc;  // when [4] is above 1
  IOPredictorState* predictor;
  uint8_t careful;       // test hook: every byte through the string stack
  uint16_t lengths[kLzwCodes];  // string length of each entry
  // Where each entry's string was decoded (decoded-stream offsets, without
  // the predictor): an entry is its prefix's string and the byte after it.
  uint32_t offsets[kLzwCodes];
  uint32_t lastOffset;          // where the last string was decoded
};

// The next decoded byte (the predictor's byte source). 0; -9 at the end; -1
// corrupt data; or the input's failure. Any failure ends the data.
[[nodiscard]] IOERR IOLzwGetByte(IOCompressStream* s, uint8_t* out);

// Test hook: with on set, every byte goes through the string stack (no
// fast loop).
void lzwSetCareful(IOCompressStream* s, bool on);

}  // namespace zqk::compress

#endif
