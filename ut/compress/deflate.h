// DEFLATE (RFC 1951) pieces shared by the two DEFLATE engines of the
// decoder stream (inflate.cpp, flate.cpp): the length and distance tables of
// section 3.2.5, the lookup-table entry format both fill through
// prefixcode.h, and the fast loop that decodes Huffman blocks through those
// tables straight into the window. Each engine keeps its own code form and
// careful path; the fast loop only ever does what that careful path would
// do, and leaves it every symbol it cannot finish.
#ifndef ZQK_COMPRESS_DEFLATE_H
#define ZQK_COMPRESS_DEFLATE_H

#include <cstdint>
#include <cstring>

#include "compress/bitreader.h"
#include "compress/decoder.h"

namespace zqk::compress::deflate {

// Lengths of symbols 257 to 285 and distances of symbols 0 to 29: base and extra bits.
inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order of the code-length code lengths in a dynamic header.
inline constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline constexpr uint32_t kMaxMatch = 258;
// The fast loop writes a match in steps of up to 16 bytes, up to 15 bytes
// past its end.
inline constexpr uint32_t kFastOutMargin = kMaxMatch + 16;

// ---- lookup-table entries ----

// The first kLitTableBits (kDistTableBits) bits of a code resolved in one
// step. Entry layout:
//   bits 0-4   code bits to consume
//   bits 5-7   kind: Entry
//   bits 8-15  extra bits that follow (lengths and distances)
//   bits 16-31 literal byte, length or distance base, or the place to walk on from
inline constexpr unsigned kLitTableBits = 10;
inline constexpr unsigned kDistTableBits = 8;

enum Entry : uint32_t {
  kLiteral = 0,   // value: the byte
  kLength = 1,    // value: length base; extra bits follow
  kDistance = 2,  // value: distance base; extra bits follow
  kNode = 3,      // value: the place to walk on from, after the table's bits
  kOther = 4      // end of block, a bad symbol or an empty tree: the careful path decides
};

inline constexpr uint32_t makeEntry(uint32_t kind, uint32_t bits, uint32_t extra, uint32_t value) {
  return bits | kind << 5 | extra << 8 | value << 16;
}
inline uint32_t entryBits(uint32_t e) { return e & 31u; }
inline uint32_t entryKind(uint32_t e) { return (e >> 5) & 7u; }
inline uint32_t entryExtra(uint32_t e) { return (e >> 8) & 0xFFu; }
inline uint32_t entryValue(uint32_t e) { return e >> 16; }

inline uint32_t litLenEntry(uint32_t symbol, uint32_t bits) {
  if (symbol < 256) return makeEntry(kLiteral, bits, 0, symbol);
  if (symbol >= 257 && symbol <= 285)
    return makeEntry(kLength, bits, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
  return makeEntry(kOther, bits, 0, 0);
}

inline uint32_t distEntry(uint32_t symbol, uint32_t bits) {
  if (symbol < 30) return makeEntry(kDistance, bits, kDistExtra[symbol], kDistBase[symbol]);
  return makeEntry(kOther, bits, 0, 0);
}

// ---- the fast loop ----

// The fast loop: literals and matches of a Huffman block, through the
// lookup tables, straight into the window, while the window has room for a
// whole match and at least 8 input bytes are left, so that a refill never
// runs past the buffer (only a walk beyond a table can, and then the
// overrun is checked). It stops, having consumed nothing of it, at the first
// symbol it cannot finish that way: the engine's careful path takes that one.
// Matches reach no further back than the window's start.
//
// *bits and *count are the engine's partial-byte reservoir (count <= 7), in
// and out. walkOn.lit(place, br) and walkOn.dist(place, br) finish a symbol
// whose table entry is kNode, reading on from br; a symbol without a fast
// entry (an end of block, a bad or dead-end code) makes the loop stop.
template <class WalkOn>
void fastDeflate(IOCompressStream* s, const uint32_t* litTable, const uint32_t* distTable, const WalkOn& walkOn,
                 uint32_t* bits, uint32_t* count, uint32_t wanted, uint32_t* made) {
  const uint32_t end = windowEnd(s);
  if (end < kFastOutMargin || s->windowFill > end - kFastOutMargin || *count > 7) return;
  uint8_t* const window = s->window;
  uint8_t* out = window + s->windowFill;
  uint8_t* const outLimit = window + (end - kFastOutMargin);
  uint32_t done = *made;
  BitReader<BitOrder::lsbFirst> br(s->input + s->inputIndex, s->input + s->inputHeld, *bits, *count);

  while (done < wanted && out <= outLimit && br.bytesLeft() >= 8) {
    const auto start = br.mark();
    br.refill();
    uint32_t e = litTable[br.peek(kLitTableBits)];
    if (entryKind(e) == kLiteral) {
      // Up to three literals from one refill: each code takes at most
      // kLitTableBits bits of the 56.
      br.consume(entryBits(e));
      *out++ = static_cast<uint8_t>(entryValue(e));
      if (++done == wanted) break;
      e = litTable[br.peek(kLitTableBits)];
      if (entryKind(e) != kLiteral) continue;
      br.consume(entryBits(e));
      *out++ = static_cast<uint8_t>(entryValue(e));
      if (++done == wanted) break;
      e = litTable[br.peek(kLitTableBits)];
      if (entryKind(e) != kLiteral) continue;
      br.consume(entryBits(e));
      *out++ = static_cast<uint8_t>(entryValue(e));
      ++done;
      continue;
    }
    bool walked = false;
    if (entryKind(e) == kNode) {
      br.consume(kLitTableBits);
      e = litLenEntry(walkOn.lit(entryValue(e), br), 0);
      walked = true;
      if (entryKind(e) == kLiteral) {
        if (br.overrun()) {
          br.rewind(start);
          break;
        }
        *out++ = static_cast<uint8_t>(entryValue(e));
        ++done;
        continue;
      }
    } else {
      br.consume(entryBits(e));
    }
    if (entryKind(e) != kLength) {  // end of block or a bad symbol: the careful path's
      br.rewind(start);
      break;
    }
    if (br.available() < 5 + 15 + 13) br.refill();
    const uint32_t length = entryValue(e) + br.take(entryExtra(e));
    uint32_t d = distTable[br.peek(kDistTableBits)];
    if (entryKind(d) == kNode) {
      br.consume(kDistTableBits);
      d = distEntry(walkOn.dist(entryValue(d), br), 0);
      walked = true;
    } else {
      br.consume(entryBits(d));
    }
    if (entryKind(d) != kDistance) {
      br.rewind(start);
      break;
    }
    if (br.available() < 13) br.refill();
    const uint32_t distance = entryValue(d) + br.take(entryExtra(d));
    if ((walked && br.overrun()) || distance > static_cast<uint32_t>(out - window)) {
      br.rewind(start);
      break;
    }
    const uint8_t* src = out - distance;
    if (distance >= 16) {
      out = copyInSteps<16>(out, src, length);
    } else if (distance >= 8) {
      out = copyInSteps<8>(out, src, length);
    } else if (distance == 1) {
      std::memset(out, *src, length);
      out += length;
    } else {
      for (uint32_t k = 0; k < length; ++k) out[k] = src[k];
      out += length;
    }
    done += length;
  }

  unsigned left;
  const uint8_t* next = br.finish(bits, &left);
  *count = left;
  s->inputIndex = static_cast<uint32_t>(next - s->input);
  s->windowFill = static_cast<uint32_t>(out - window);
  *made = done;
}

}  // namespace zqk::compress::deflate

#endif
