// LZX decoder of the decoder stream: type 25, LZX data as cabinet folders
// carry it (parameter [4]: the window bits, 15 to 21). Its contract is
// kLzxType (decoder.h); this header shows its state record.
#ifndef ZQK_COMPRESS_LZX_H
#define ZQK_COMPRESS_LZX_H

#include <cstdint>

#include "compress/decoder.h"

namespace zqk::compress {

inline constexpr uint32_t kLzxMinWindowBits = 15;
inline constexpr uint32_t kLzxMaxWindowBits = 21;
inline constexpr uint32_t kLzxFrame = 32768;  // output is copied out and re-aligned per frame
inline constexpr unsigned kLzxMaxSlots = 50;  // position slots of a 2^21-byte window
inline constexpr unsigned kLzxMainSymbols = 256 + kLzxMaxSlots * 8;
inline constexpr unsigned kLzxLengthSymbols = 249;
inline constexpr unsigned kLzxAlignedSymbols = 8;
inline constexpr unsigned kLzxPretreeSymbols = 20;
inline constexpr unsigned kLzxMaxMatch = 257;  // 2 + 7 + 248

// Decode tables: the first `bits` bits of a code index a direct entry; a
// longer code continues from a node, whose children for a 0 and a 1 bit sit
// at 2 x node and 2 x node + 1, after the direct entries. Node numbers start
// at half the direct size, above every symbol, so an entry at or above the
// symbol count is a node; kLzxEmpty marks what no code reaches. A tree of n
// codes needs at most n - 1 nodes: (1 << bits) + 2 n entries.
inline constexpr uint16_t kLzxEmpty = 0xFFFF;
inline constexpr unsigned kLzxMainBits = 12;
inline constexpr unsigned kLzxLengthBits = 12;
inline constexpr unsigned kLzxAlignedBits = 7;
inline constexpr unsigned kLzxPretreeBits = 6;
constexpr unsigned lzxTableSize(unsigned bits, unsigned symbols) { return (1u << bits) + 2 * symbols; }
static_assert((1u << (kLzxMainBits - 1)) >= kLzxMainSymbols && (1u << (kLzxLengthBits - 1)) >= kLzxLengthSymbols &&
                  (1u << (kLzxAlignedBits - 1)) >= kLzxAlignedSymbols &&
                  (1u << (kLzxPretreeBits - 1)) >= kLzxPretreeSymbols,
              "node numbers start above every symbol");

// The decoder keeps its own copy of the input, taken from the stream's
// input buffer with the bytes of each 16-bit word swapped, so that the
// shared most-significant-bit-first reader reads LZX's word order. Before a
// block header at least kLzxHeaderMargin bytes are staged (a header takes
// at most about 2.5 KiB: 4 x 20 pretree lengths, 905 code lengths of at most
// 16 + 5 bits, 27 + 24 header bits), before a symbol kLzxSymbolMargin (a
// symbol with its match takes at most 16 + 16 + 17 bits); only when the
// source has ended can the reader run past the staged bytes, and then the
// unit it was decoding is dropped as the end of the data.
inline constexpr uint32_t kLzxStageSize = 65536;
inline constexpr uint32_t kLzxHeaderMargin = 4096;
inline constexpr uint32_t kLzxSymbolMargin = 32;
// Slack behind the LZX window for copies in 8-byte steps.
inline constexpr uint32_t kLzxWindowSlack = 16;

struct IOLzxState {
  uint8_t* window;          // 2^window bits bytes (+ kLzxWindowSlack), zeroed at open
  uint32_t windowSize;
  uint32_t windowPos;       // where the next decoded byte goes
  uint64_t decoded;         // bytes decoded so far (the frame counter)
  uint64_t frameOffset;     // decoded offset of the current frame's first byte
  uint32_t framePos;        // window position of the current frame's first byte
  uint32_t slots;           // position slots of this window size
  int64_t e8Size;           // E8 translation size from the header (0: none)
  uint32_t blockType;       // 1 verbatim, 2 aligned offset, 3 uncompressed; 0 before the first
  uint32_t blockSize;       // of the current block
  uint32_t blockLeft;       // bytes of the current block still to decode
  uint32_t r0, r1, r2;      // repeated match offsets
  uint8_t ended;            // the data has ended (or failed) and every decoded byte is out: -9 from then on
  uint8_t tableOnly;        // decode every symbol by the decode tables alone (test hook)
  uint8_t e8Seen;           // a block could have produced 0xE8 bytes: frames are translated from then on
  uint8_t rawHeader;        // an uncompressed block's R0-R2 are still to be read
  uint8_t sourceEnded;      // the stream's input is used up: the stage holds the rest
  uint8_t carryBits;        // unread low bits of the byte before stage[stagePos] ...
  uint8_t carryCount;       // ... and their number (0 to 7)
  uint32_t stagePos;        // next staged byte the reader has not taken
  uint32_t stageHeld;       // staged bytes; stage[0] lies at an even input offset
  uint8_t stage[kLzxStageSize];
  uint8_t mainLens[kLzxMainSymbols];  // code lengths persist from block to block
  uint8_t lengthLens[kLzxLengthSymbols];
  uint8_t alignedLens[kLzxAlignedSymbols];
  uint16_t mainTable[lzxTableSize(kLzxMainBits, kLzxMainSymbols)];
  uint16_t lengthTable[lzxTableSize(kLzxLengthBits, kLzxLengthSymbols)];
  uint16_t alignedTable[lzxTableSize(kLzxAlignedBits, kLzxAlignedSymbols)];
  uint32_t mainFast[1u << kLzxMainBits];  // lookups in front of the tables (lzx.cpp)
  uint32_t lengthFast[1u << kLzxLengthBits];
  uint32_t alignedFast[1u << kLzxAlignedBits];
  uint8_t frameCopy[kLzxFrame];  // a translated frame that must be copied out in parts
};

// Builds the decode table of the codes whose lengths are lens[0, count)
// (0: no code; at most 16). 0, or -1 when the lengths over-fill the code
// space. Lengths that leave codes unused are accepted: those entries stay
// kLzxEmpty.
[[nodiscard]] IOERR IOLzxMakeTable(const uint8_t* lens, uint32_t count, unsigned bits, uint16_t* table);

// Test hook: with on set, the stream's LZX decoder decodes every symbol by
// its decode table alone, without the lookups in front.
void lzxSetTableOnly(IOCompressStream* s, bool on);

// Undoes the E8 call translation in place over one frame of count bytes
// that starts at decoded offset frameOffset: each 0xE8 with at least 10
// bytes after it in the frame takes the following little-endian 32-bit
// value back from absolute to relative when it lies in [-offset, size).
void lzxUntranslateE8(uint8_t* frame, uint32_t count, uint64_t frameOffset, int64_t size);

}  // namespace zqk::compress

#endif
