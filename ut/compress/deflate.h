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
// The fast loop writes a match in steps of up to 16 bytes, up to 31 bytes
// past its end (scratch the stream's close wipes with the fill).
inline constexpr uint32_t kFastOutMargin = kMaxMatch + 32;
static_assert(kFastOutMargin - kMaxMatch <= kWindowScratch, "match copies stay within the window's scratch");

// ---- lookup-table entries ----

// The first kLitTableBits (kDistTableBits) bits of a code resolved in one
// step. Entry layout:
//   bits 0-4   code bits plus the extra bits that follow (lengths and
//              distances), consumed together by one shift
//   bits 8-12  code bits: where the extra bits start
//   bits 13-15 kind: Entry
//   bits 16-31 literal byte, length or distance base, or the place to walk on from
// Eleven bits resolve all but the rarest literal/length codes of real data;
// the longer ones walk on from the place the table reached.
inline constexpr unsigned kLitTableBits = 11;
inline constexpr unsigned kDistTableBits = 8;

enum Entry : uint32_t {
  kLiteral = 0,   // value: the byte
  kLength = 1,    // value: length base; extra bits follow
  kDistance = 2,  // value: distance base; extra bits follow
  kNode = 3,      // value: the place to walk on from, after the table's bits
  kOther = 4      // end of block, a bad symbol or an empty tree: the careful path decides
};

inline constexpr uint32_t kEntryKindShift = 13;
inline constexpr uint32_t kEntryKindMask = 7u << kEntryKindShift;

inline constexpr uint32_t makeEntry(uint32_t kind, uint32_t bits, uint32_t extra, uint32_t value) {
  return (bits + extra) | bits << 8 | kind << kEntryKindShift | value << 16;
}
// Bits 5-7 are zero: masked with 63, a 64-bit shift by the bits an entry
// consumes needs no mask of its own, and a count that subtracts the whole
// entry keeps its low byte exact.
inline uint32_t entryAllBits(uint32_t e) { return e & 63u; }
inline uint32_t entryBits(uint32_t e) { return (e >> 8) & 31u; }
inline uint32_t entryKind(uint32_t e) { return (e >> kEntryKindShift) & 7u; }
inline bool entryIsLiteral(uint32_t e) { return (e & kEntryKindMask) == 0; }
inline bool entryIs(uint32_t e, Entry kind) { return (e & kEntryKindMask) == kind << kEntryKindShift; }
inline uint32_t entryValue(uint32_t e) { return e >> 16; }
// The extra bits of a length or distance entry, from the bits the entry was
// looked up with.
inline uint32_t entryExtra(uint32_t e, uint64_t bits) {
  return static_cast<uint32_t>((bits & ~(~uint64_t{0} << entryAllBits(e))) >> entryBits(e));
}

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

// Copies a match of distance 1 to 7, which overlaps itself: the repeating
// pattern is widened to an 8-byte word, written at steps of the largest
// multiple of the distance that fits in 8 bytes, so every word starts at the
// same phase. Writes up to 15 bytes past its end.
inline uint8_t* copyShort(uint8_t* out, uint32_t distance, uint32_t length) {
  // kPhase[d][i] = i % d: the pattern's bytes without a division.
  static constexpr uint8_t kPhase[8][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
                                           {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 2, 0, 1, 2, 0, 1},
                                           {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2},
                                           {0, 1, 2, 3, 4, 5, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 0}};
  static constexpr uint8_t kStep[8] = {8, 8, 8, 6, 8, 5, 6, 7};
  const uint8_t* src = out - distance;
  uint64_t word;
  if (distance == 1) {
    word = src[0] * uint64_t{0x0101010101010101};
  } else {
    uint8_t pattern[8];
    for (unsigned i = 0; i < 8; ++i) pattern[i] = src[kPhase[distance][i]];
    std::memcpy(&word, pattern, 8);
  }
  const uint32_t step = kStep[distance];
  uint8_t* const stop = out + length;
  do {
    std::memcpy(out, &word, 8);
    std::memcpy(out + step, &word, 8);
    out += 2 * step;
  } while (out < stop);
  return stop;
}

// Copies a match (distance >= 1, no further back than the window's start);
// the first 32 bytes (16 for distances below 16) without a loop. Writes up
// to 31 bytes past its end. Returns the match's end.
inline uint8_t* copyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* src = out - distance;
  uint8_t* const stop = out + length;
  if (distance >= 16) {
    std::memcpy(out, src, 16);
    std::memcpy(out + 16, src + 16, 16);
    if (length > 32) copyInSteps<16>(out + 32, src + 32, length - 32);
    return stop;
  }
  if (distance >= 8) {
    std::memcpy(out, src, 8);
    std::memcpy(out + 8, src + 8, 8);
    if (length > 16) copyInSteps<8>(out + 16, src + 16, length - 16);
    return stop;
  }
  return copyShort(out, distance, length);
}

// The inner run of the fast loop, its whole state in registers: while at
// least 8 input bytes are left and out <= stop, refills branch-free and
// decodes table-resolved literals (up to three per refill, so out may end
// up to three past stop) and table-resolved length and distance pairs, the distance
// within the window. It stops before the first symbol of any other kind,
// consuming nothing of it, and hands its bits back to br.
//
// Each entry is looked up before the symbol ahead of it is carried out, and
// a shift by the entry consumes its code with its extra bits. count keeps
// the bits left in its low byte only: it subtracts whole entries.
inline uint8_t* fastRun(BitReader<BitOrder::lsbFirst>& br, const uint32_t* litTable, const uint32_t* distTable,
                        uint8_t* const window, uint8_t* out, uint8_t* const stop) {
  const uint8_t* in = br.nextByte();
  if (br.endByte() - in < 8) return out;
  const uint8_t* const inLimit = br.endByte() - 8;
  uint64_t bits = br.peekAll();
  uint32_t count = br.available();
  constexpr uint64_t kLitMask = (1u << kLitTableBits) - 1;
  constexpr uint64_t kDistMask = (1u << kDistTableBits) - 1;
  const auto refill = [&] {
    uint64_t word;
    std::memcpy(&word, in, 8);
    bits |= word << (count & 63);
    in += (63 - (count & 63)) >> 3;
    count |= 56;
  };
  if (out <= stop && in <= inLimit) {
    refill();
    uint32_t e = litTable[bits & kLitMask];
    for (;;) {
      if (entryIsLiteral(e)) {
        // Three literals of at most kLitTableBits bits each fit in one refill.
        bits >>= entryAllBits(e);
        count -= e;
        *out++ = static_cast<uint8_t>(entryValue(e));
        e = litTable[bits & kLitMask];
        if (entryIsLiteral(e)) {
          bits >>= entryAllBits(e);
          count -= e;
          *out++ = static_cast<uint8_t>(entryValue(e));
          e = litTable[bits & kLitMask];
          if (entryIsLiteral(e)) {
            bits >>= entryAllBits(e);
            count -= e;
            *out++ = static_cast<uint8_t>(entryValue(e));
            e = litTable[bits & kLitMask];
          }
        }
        // A refill keeps the low bits, so e stays the next symbol's entry.
        if (out > stop || in > inLimit) break;
        refill();
        continue;
      }
      if (!entryIs(e, kLength)) break;
      // A length (11 + 5 bits) and a distance (8 + 13 bits) fit in one refill.
      const uint64_t lengthBits = bits >> entryAllBits(e);
      const uint32_t d = distTable[lengthBits & kDistMask];
      if (!entryIs(d, kDistance)) break;
      const uint32_t distance = entryValue(d) + entryExtra(d, lengthBits);
      if (distance > static_cast<uint32_t>(out - window)) break;
      const uint32_t length = entryValue(e) + entryExtra(e, bits);
      bits = lengthBits >> entryAllBits(d);
      count -= e;
      count -= d;
      e = litTable[bits & kLitMask];
      out = copyMatch(out, distance, length);
      if (out > stop || in > inLimit) break;
      refill();
    }
  }
  br.resume(in, bits, count & 0xFF);
  return out;
}

// The fast loop: literals and matches of a Huffman block, through the
// lookup tables, straight into the window, while the window has room for a
// whole match. While at least 8 input bytes are left each refill loads a
// whole word unchecked; on the last bytes the refill pads with zero bits,
// and a symbol that consumed any of them is rewound. The loop stops, having
// consumed nothing of it, at the first symbol it cannot finish that way: the
// engine's careful path takes that one. Matches reach no further back than
// the window's start.
//
// One lookup and one shift take a length or distance code together with its
// extra bits. After one refill (56 bits) a table-resolved length (11 + 5
// bits) and distance (8 + 13 bits) need no further refill; up to three
// table-resolved literals (11 bits each) share a refill too.
//
// *bits and *count are the engine's partial-byte reservoir (count <= 7), in
// and out. walkOn.lit(place, br) and walkOn.dist(place, br) finish a symbol
// whose table entry is kNode, reading on from br; a symbol without a fast
// entry (an end of block, a bad or dead-end code) makes the loop stop.
template <class WalkOn>
void fastDeflate(IOCompressStream* s, const uint32_t* litTable, const uint32_t* distTable, const WalkOn& walkOn,
                 uint32_t* bits, uint32_t* count, uint32_t wanted, uint32_t* made) {
  const uint32_t end = windowEnd(s);
  if (end < kFastOutMargin || s->windowFill > end - kFastOutMargin || *count > 7 || *made >= wanted) return;
  uint8_t* const window = s->window;
  uint8_t* out = window + s->windowFill;
  uint8_t* const first = out;
  // The loop goes on while out <= stop: room for a whole match, and fewer
  // than the wanted bytes made.
  uint8_t* stop = window + (end - kFastOutMargin);
  if (wanted - *made - 1 < static_cast<uint32_t>(stop - out)) stop = out + (wanted - *made - 1);
  BitReader<BitOrder::lsbFirst> br(s->input + s->inputIndex, s->input + s->inputHeld, *bits, *count);

  // nextEntry: the entry of the symbol after a match, looked up before the
  // match is copied so the lookup overlaps the copy (0 when there is none).
  uint32_t nextEntry = 0;
  while (out <= stop) {
    if (nextEntry == 0) {
      out = fastRun(br, litTable, distTable, window, out, stop);
      if (out > stop) break;
    }
    // On the last 7 bytes the refill pads with zero bits, and every symbol
    // is checked for having consumed them.
    bool checked = false;
    uint32_t e = nextEntry;
    nextEntry = 0;
    if (e == 0) {
      if (br.bytesLeft() >= 8) {
        br.refillWord();
      } else {
        if (br.available() == 0 && br.bytesLeft() == 0) break;
        br.refill();
        checked = true;
      }
      e = litTable[br.peek(kLitTableBits)];
    }
    if (entryIsLiteral(e)) {
      if (checked) {
        if (entryAllBits(e) > br.realBits()) break;
        br.consume(entryAllBits(e));
        *out++ = static_cast<uint8_t>(entryValue(e));
        continue;
      }
      br.consume(entryAllBits(e));
      *out++ = static_cast<uint8_t>(entryValue(e));
      if (out > stop) break;
      e = litTable[br.peek(kLitTableBits)];
      if (!entryIsLiteral(e)) continue;
      br.consume(entryAllBits(e));
      *out++ = static_cast<uint8_t>(entryValue(e));
      if (out > stop) break;
      e = litTable[br.peek(kLitTableBits)];
      if (!entryIsLiteral(e)) continue;
      br.consume(entryAllBits(e));
      *out++ = static_cast<uint8_t>(entryValue(e));
      continue;
    }
    if (!checked && entryKind(e) == kLength) {
      // A length and a distance that the tables resolve: checked before any
      // bit is consumed, so nothing needs rewinding.
      const uint64_t b = br.peekAll();
      const uint32_t all = entryAllBits(e);
      const uint32_t d = distTable[(b >> all) & ((1u << kDistTableBits) - 1)];
      if (entryKind(d) == kDistance) {
        const uint32_t length = entryValue(e) + entryExtra(e, b);
        const uint32_t distance = entryValue(d) + entryExtra(d, b >> all);
        if (distance <= static_cast<uint32_t>(out - window)) {
          br.consume(all + entryAllBits(d));
          if (br.bytesLeft() >= 8) {
            br.refillWord();
            nextEntry = litTable[br.peek(kLitTableBits)];
          }
          out = copyMatch(out, distance, length);
          continue;
        }
      }
    }
    // Everything else: a code beyond a table, the input's last bytes, an
    // end of block, a bad symbol or a distance before the window.
    const auto start = br.mark();
    if (entryKind(e) == kNode) {
      br.consume(kLitTableBits);
      e = litLenEntry(walkOn.lit(entryValue(e), br), 0);
      checked = true;
      if (entryIsLiteral(e)) {
        if (br.overrun()) {
          br.rewind(start);
          break;
        }
        *out++ = static_cast<uint8_t>(entryValue(e));
        continue;
      }
      if (br.available() < 5 + 15 + 13) br.refill();
    }
    if (entryKind(e) != kLength) {  // end of block or a bad symbol: the careful path's
      br.rewind(start);
      break;
    }
    const uint32_t length = entryValue(e) + (br.take(entryAllBits(e)) >> entryBits(e));
    uint32_t d = distTable[br.peek(kDistTableBits)];
    if (entryKind(d) == kNode) {
      br.consume(kDistTableBits);
      d = distEntry(walkOn.dist(entryValue(d), br), 0);
      if (br.available() < 13) br.refill();
      checked = true;
    }
    if (entryKind(d) != kDistance) {
      br.rewind(start);
      break;
    }
    const uint32_t distance = entryValue(d) + (br.take(entryAllBits(d)) >> entryBits(d));
    if ((checked && br.overrun()) || distance > static_cast<uint32_t>(out - window)) {
      br.rewind(start);
      break;
    }
    out = copyMatch(out, distance, length);
  }

  unsigned left;
  const uint8_t* next = br.finish(bits, &left);
  *count = left;
  s->inputIndex = static_cast<uint32_t>(next - s->input);
  s->windowFill = static_cast<uint32_t>(out - window);
  *made += static_cast<uint32_t>(out - first);
}

}  // namespace zqk::compress::deflate

#endif
