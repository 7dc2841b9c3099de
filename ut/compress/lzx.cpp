// LZX decoder (the LZX format of Microsoft cabinets): a 2^15 to 2^21-byte
// sliding window, verbatim, aligned-offset and uncompressed blocks, Huffman
// code lengths sent as differences through a pretree, three repeated match
// offsets and the x86 E8 call translation.
//
// The input is a sequence of 16-bit little-endian words whose bits are taken
// from the most significant end. The decoder keeps its own LZX window (the
// history) and copies each completed 32 KiB frame into the decoder stream's
// window, undoing the E8 translation on the way, so the history is never
// translated. After each frame the input is re-aligned to a 16-bit word.
// When the input ends, the bytes of the partial frame are copied out and the
// data ends (-9).
//
// Decoding runs frame by frame, so a read-more decodes only as far as its
// request needs (a block may be far longer than a frame). Every symbol is
// read through the shared bit reader over the staged input (see lzx.h) and
// decoded by a lookup of its first bits (filled by the shared prefix-code
// filler from the decode table, which stays the definition), with a short
// walk of the table's nodes for longer codes; every match is checked against the data decoded so far and
// the window's end before it is copied.
//
// Corrupt data answers -1, and the data ends there: a table that over-fills, a code that
// leads where no code lies, a match offset of 0, beyond the bytes decoded so
// far or beyond the window (repeated offsets from an uncompressed block
// included), a match past the window's or the block's end, a pretree run
// past its list or a bad symbol after pretree symbol 19, and a bad block
// type with data after it. References before the start of the data are thus
// refused; the window is zeroed all the same.
//
// Differences from the plain description of this decoder: E8 translation
// stops after the first 32,768 frames (1 GiB), as LZX encoders do; matches
// may run past a frame's end (the rest counts toward the next frame) but not
// past their block's end; an uncompressed block's padding byte is skipped
// when the block ends.
#include "compress/lzx.h"

#include <cstdlib>
#include <cstring>

#include "compress/bitreader.h"
#include "compress/prefixcode.h"

namespace zqk::compress {

namespace {

using Reader = BitReader<BitOrder::msbFirst>;

// Frames whose E8 calls are translated: the first 1 GiB.
constexpr uint64_t kE8Frames = 32768;

struct SlotTables {
  uint32_t base[kLzxMaxSlots];
  uint8_t extra[kLzxMaxSlots];
};

constexpr SlotTables makeSlots() {
  SlotTables t{};
  uint32_t base = 0;
  for (unsigned i = 0; i < kLzxMaxSlots; ++i) {
    t.extra[i] = static_cast<uint8_t>(i < 4 ? 0 : i < 36 ? i / 2 - 1 : 17);
    t.base[i] = base;
    base += 1u << t.extra[i];
  }
  return t;
}
constexpr SlotTables kSlots = makeSlots();

// Results of the bit-level loop besides IOERR codes.
constexpr IOERR kFrameDone = 1;  // the current frame is complete
constexpr IOERR kNeedInput = 2;  // fewer staged bytes than the next unit may take
constexpr IOERR kRawBlock = 3;   // an uncompressed block's bytes come next
constexpr IOERR kEndOfData = 4;  // the input ended: copy out what was decoded

IOLzxState* stateOf(IOCompressStream* s) { return static_cast<IOLzxState*>(s->state); }

// ---- staged input ----

// Moves the unread staged bytes to the front (from an even offset, keeping
// the word alignment) and fills the stage from the stream's input, bytes of
// each word swapped. 0 or the input's failure; at the end of the input
// sourceEnded is set (a lone last byte is dropped: no word holds it).
[[nodiscard]] IOERR stageFill(IOCompressStream* s, IOLzxState* st) {
  uint32_t first = st->stagePos - (st->carryCount != 0 ? 1 : 0);
  first &= ~1u;
  std::memmove(st->stage, st->stage + first, st->stageHeld - first);
  st->stageHeld -= first;
  st->stagePos -= first;
  while (!st->sourceEnded && kLzxStageSize - st->stageHeld >= 2) {
    IOERR r = inputNeed(s);
    if (r == IOERR_EOF) {
      st->sourceEnded = 1;
      break;
    }
    if (r != 0) return r;
    uint32_t avail = s->inputHeld - s->inputIndex;
    uint8_t* out = st->stage + st->stageHeld;
    const uint8_t* in = s->input + s->inputIndex;
    if (avail >= 2) {
      uint32_t n = avail < kLzxStageSize - st->stageHeld ? avail : kLzxStageSize - st->stageHeld;
      n &= ~1u;
      for (uint32_t i = 0; i < n; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
      }
      s->inputIndex += n;
      st->stageHeld += n;
      continue;
    }
    // A word split by a refill of the input buffer.
    uint8_t low = *in;
    ++s->inputIndex;
    r = inputNeed(s);
    if (r == IOERR_EOF) {
      st->sourceEnded = 1;
      break;
    }
    if (r != 0) return r;
    out[0] = s->input[s->inputIndex++];
    out[1] = low;
    st->stageHeld += 2;
  }
  return 0;
}

// Bits the reader has consumed since stage[0]; stage[0] starts a word.
uint64_t bitsTaken(const IOLzxState* st, const Reader& br) {
  Reader::Mark m = br.mark();
  uint64_t loaded = static_cast<uint64_t>(m.next - st->stage) * 8;
  return loaded - (m.count - m.pad);
}

// Unread staged bits (the reader's real bits and the bytes it has not loaded).
uint64_t bitsLeft(const IOLzxState* st, const Reader& br) {
  return uint64_t{st->stageHeld} * 8 - bitsTaken(st, br);
}

// Ends the reader and keeps its place for the next one.
void saveReader(IOLzxState* st, Reader& br) {
  uint32_t bits;
  unsigned count;
  const uint8_t* next = br.finish(&bits, &count);
  st->stagePos = static_cast<uint32_t>(next - st->stage);
  st->carryBits = static_cast<uint8_t>(bits);
  st->carryCount = static_cast<uint8_t>(count);
}

uint32_t takeBits(Reader& br, unsigned n) {
  if (br.available() < n) br.refill();
  return br.take(n);
}

// Drops the unread bits of the current 16-bit word (none when it is whole).
void alignWord(const IOLzxState* st, Reader& br) {
  unsigned rest = static_cast<unsigned>(bitsTaken(st, br) & 15);
  if (rest != 0) takeBits(br, 16 - rest);
}

// ---- prefix codes ----

// Lookup entries in front of the decode tables: bits 0-4 the code's length,
// bits 5-6 the kind, bits 16-31 the symbol or the table node to walk on from.
constexpr uint32_t kFastSymbol = 0;
constexpr uint32_t kFastNode = 1;
constexpr uint32_t kFastNone = 2;  // no code starts with these bits
constexpr uint32_t kNoSymbol = 0xFFFFFFFFu;

constexpr uint32_t fastEntry(uint32_t kind, uint32_t length, uint32_t value) { return length | kind << 5 | value << 16; }

// A decode table read one bit at a time, for the lookup filler: a place is
// the code read so far.
struct TableWalk {
  const uint16_t* table;
  const uint8_t* lens;
  unsigned bits;
  uint32_t symbols;
  uint32_t root() const { return 0; }
  bool leaf(uint32_t code, unsigned depth, uint32_t* symbol) const {
    if (depth == 0) return false;
    const uint16_t e = table[code << (bits - depth)];
    if (e < symbols && lens[e] == depth) {
      *symbol = e;
      return true;
    }
    if (depth == bits && e == kLzxEmpty) {
      *symbol = kNoSymbol;
      return true;
    }
    return false;
  }
  uint32_t next(uint32_t code, unsigned, unsigned bit) const { return code << 1 | bit; }
};

// Builds the decode table of lens[0, count) and the lookup in front of it.
[[nodiscard]] IOERR buildCode(const uint8_t* lens, uint32_t count, unsigned bits, uint16_t* table, uint32_t* fast) {
  IOERR r = IOLzxMakeTable(lens, count, bits, table);
  if (r != 0) return r;
  fillLookup<BitOrder::msbFirst>(
      fast, bits, TableWalk{table, lens, bits, count},
      [](uint32_t symbol, unsigned depth) {
        return symbol == kNoSymbol ? fastEntry(kFastNone, 0, 0) : fastEntry(kFastSymbol, depth, symbol);
      },
      [table](uint32_t code) { return fastEntry(kFastNode, 0, table[code]); });
  return 0;
}

// Decodes one symbol by the decode table alone (the careful path): its
// direct entry, then its nodes. The reader holds at least 16 bits. false
// when the code leads where no code lies.
inline bool IOLzxDecodeSymbol(Reader& br, const uint16_t* table, const uint8_t* lens, unsigned bits, unsigned symbols,
                              uint32_t* symbol) {
  const uint32_t peek = br.peek(16);
  uint32_t e = table[peek >> (16 - bits)];
  for (unsigned bit = bits; e >= symbols; ++bit) {
    if (e == kLzxEmpty || bit == 16) return false;
    e = table[(e << 1) | ((peek >> (15 - bit)) & 1u)];
  }
  br.consume(lens[e]);
  *symbol = e;
  return true;
}

// Decodes one symbol through the lookup (null: by the table alone); as
// IOLzxDecodeSymbol.
inline bool decodeSymbol(Reader& br, const uint32_t* fast, const uint16_t* table, const uint8_t* lens, unsigned bits,
                         unsigned symbols, uint32_t* symbol) {
  if (fast == nullptr) return IOLzxDecodeSymbol(br, table, lens, bits, symbols, symbol);
  const uint32_t peek = br.peek(16);
  const uint32_t f = fast[peek >> (16 - bits)];
  const uint32_t kind = (f >> 5) & 3;
  if (kind == kFastSymbol) {
    br.consume(f & 31);
    *symbol = f >> 16;
    return true;
  }
  if (kind == kFastNone) return false;
  uint32_t e = f >> 16;
  for (unsigned bit = bits; bit < 16; ++bit) {
    e = table[(e << 1) | ((peek >> (15 - bit)) & 1u)];
    if (e == kLzxEmpty) return false;
    if (e < symbols) {
      br.consume(lens[e]);
      *symbol = e;
      return true;
    }
  }
  return false;
}

// Reads code lengths [first, end) of lens as differences through a pretree.
[[nodiscard]] IOERR IOLzxReadLengths(Reader& br, uint8_t* lens, uint32_t first, uint32_t end, bool tableOnly) {
  uint8_t preLens[kLzxPretreeSymbols];
  uint16_t preTable[lzxTableSize(kLzxPretreeBits, kLzxPretreeSymbols)];
  uint32_t preFast[1u << kLzxPretreeBits];
  for (uint8_t& l : preLens) l = static_cast<uint8_t>(takeBits(br, 4));
  IOERR r = buildCode(preLens, kLzxPretreeSymbols, kLzxPretreeBits, preTable, preFast);
  const uint32_t* fast = tableOnly ? nullptr : preFast;
  if (r != 0) return r;
  uint32_t i = first;
  while (i < end) {
    if (br.available() < 16 + 5) br.refill();
    uint32_t sym;
    if (!decodeSymbol(br, fast, preTable, preLens, kLzxPretreeBits, kLzxPretreeSymbols, &sym)) return IOERR_FAIL;
    if (sym <= 16) {
      lens[i] = static_cast<uint8_t>((lens[i] + 17 - sym) % 17);
      ++i;
      continue;
    }
    uint32_t run;
    if (sym == 17 || sym == 18) {
      run = sym == 17 ? 4 + br.take(4) : 20 + br.take(5);
      if (run > end - i) return IOERR_FAIL;
      std::memset(lens + i, 0, run);
      i += run;
      continue;
    }
    // 19: a short run of one new length.
    run = 4 + br.take(1);
    if (br.available() < 16) br.refill();
    uint32_t delta;
    if (!decodeSymbol(br, fast, preTable, preLens, kLzxPretreeBits, kLzxPretreeSymbols, &delta) || delta > 16)
      return IOERR_FAIL;
    if (run > end - i) return IOERR_FAIL;
    const auto value = static_cast<uint8_t>((lens[i] + 17 - delta) % 17);
    std::memset(lens + i, value, run);
    i += run;
  }
  return 0;
}

// ---- block headers ----

// Reads a block header: kRawBlock for an uncompressed block (the reader
// then stands at its R0-R2 bytes), 0 for a compressed one, kEndOfData, or
// -1.
[[nodiscard]] IOERR readBlockHeader(IOLzxState* st, Reader& br) {
  for (;;) {
    const uint32_t type = takeBits(br, 3);
    if (type >= 1 && type <= 3) {
      st->blockType = type;
      break;
    }
    // Not a block: padding when the word has bits left, else the end or garbage.
    if ((bitsTaken(st, br) & 15) != 0) {
      alignWord(st, br);
      if (br.overrun()) return kEndOfData;
      continue;
    }
    return bitsLeft(st, br) < 8 ? kEndOfData : IOERR_FAIL;
  }
  const uint32_t high = takeBits(br, 16);
  st->blockSize = st->blockLeft = high << 8 | takeBits(br, 8);
  if (st->blockType == 3) {
    // Up to the next word, a whole word when already there.
    unsigned rest = static_cast<unsigned>(bitsTaken(st, br) & 15);
    takeBits(br, 16 - rest);
    st->rawHeader = 1;
    st->e8Seen = 1;
    return kRawBlock;
  }
  IOERR r;
  if (st->blockType == 2) {
    for (uint8_t& l : st->alignedLens) l = static_cast<uint8_t>(takeBits(br, 3));
    if ((r = buildCode(st->alignedLens, kLzxAlignedSymbols, kLzxAlignedBits, st->alignedTable, st->alignedFast)) != 0)
      return r;
  }
  const uint32_t mainCount = 256 + st->slots * 8;
  if ((r = IOLzxReadLengths(br, st->mainLens, 0, 256, st->tableOnly)) != 0) return r;
  if ((r = IOLzxReadLengths(br, st->mainLens, 256, mainCount, st->tableOnly)) != 0) return r;
  if ((r = buildCode(st->mainLens, mainCount, kLzxMainBits, st->mainTable, st->mainFast)) != 0) return r;
  if (st->mainLens[0xE8] != 0) st->e8Seen = 1;
  if ((r = IOLzxReadLengths(br, st->lengthLens, 0, kLzxLengthSymbols, st->tableOnly)) != 0) return r;
  return buildCode(st->lengthLens, kLzxLengthSymbols, kLzxLengthBits, st->lengthTable, st->lengthFast);
}

// ---- the bit-level loop ----

// Copies length bytes from src, which lies at least Step bytes back, in
// Step-byte moves.
template <unsigned Step>
inline void copyInSteps(uint8_t* out, const uint8_t* src, uint32_t length) {
  uint8_t* const stop = out + length;
  do {
    std::memcpy(out, src, Step);
    out += Step;
    src += Step;
  } while (out < stop);
}

// Copies a match of length bytes from offset bytes back; the match lies
// inside the window, its source may wrap around the window's start. Copies
// in 16-byte steps write up to 15 bytes past the match, into the window or
// its slack.
inline void copyMatch(IOLzxState* st, uint32_t offset, uint32_t length) {
  uint8_t* const w = st->window;
  uint8_t* out = w + st->windowPos;
  if (offset <= st->windowPos) {
    const uint8_t* src = out - offset;
    if (offset >= 16) {
      copyInSteps<16>(out, src, length);
    } else if (offset >= 8) {
      copyInSteps<8>(out, src, length);
    } else if (offset == 1) {
      std::memset(out, *src, length);
    } else {
      for (uint32_t k = 0; k < length; ++k) out[k] = src[k];
    }
  } else {
    uint32_t from = st->windowPos + st->windowSize - offset;
    for (uint32_t k = 0; k < length; ++k) {
      out[k] = w[from];
      if (++from == st->windowSize) from = 0;
    }
  }
  st->windowPos += length;
}

// Decodes the staged input until the frame is complete (kFrameDone), more
// input must be staged (kNeedInput), an uncompressed block's bytes follow
// (kRawBlock), the input ends (kEndOfData), or the data is corrupt (-1).
[[nodiscard]] IOERR decodeBits(IOLzxState* st) {
  Reader br(st->stage + st->stagePos, st->stage + st->stageHeld, st->carryBits, st->carryCount);
  const uint64_t frameEnd = st->frameOffset + kLzxFrame;
  const unsigned mainSymbols = 256 + st->slots * 8;
  IOERR result = 0;
  while (result == 0) {
    if (st->decoded >= frameEnd) {
      result = kFrameDone;
      break;
    }
    if (st->blockLeft == 0) {
      if (!st->sourceEnded && br.bytesLeft() < kLzxHeaderMargin) {
        result = kNeedInput;
        break;
      }
      const Reader::Mark m = br.mark();
      result = readBlockHeader(st, br);
      if (br.overrun()) {
        br.rewind(m);
        result = kEndOfData;
      }
      continue;
    }
    if (st->blockType == 3) {
      result = kRawBlock;
      break;
    }
    const bool aligned = st->blockType == 2;
    const uint32_t* mainFast = st->tableOnly ? nullptr : st->mainFast;
    const uint32_t* lengthFast = st->tableOnly ? nullptr : st->lengthFast;
    const uint32_t* alignedFast = st->tableOnly ? nullptr : st->alignedFast;
    while (st->blockLeft > 0 && st->decoded < frameEnd) {
      if (!st->sourceEnded && br.bytesLeft() < kLzxSymbolMargin) {
        result = kNeedInput;
        break;
      }
      // Every bit of the symbol is read before anything changes, so a
      // symbol cut off by the end of the input leaves no trace.
      const Reader::Mark m = br.mark();
      br.refill();
      uint32_t sym;
      bool good = decodeSymbol(br, mainFast, st->mainTable, st->mainLens, kLzxMainBits, mainSymbols, &sym);
      if (good && sym < 256) {
        if (br.overrun()) {
          br.rewind(m);
          result = kEndOfData;
          break;
        }
        st->window[st->windowPos++] = static_cast<uint8_t>(sym);
        ++st->decoded;
        --st->blockLeft;
        continue;
      }
      uint32_t length = 0;
      uint32_t slot = 0;
      uint32_t value = 0;
      if (good) {
        sym -= 256;
        length = (sym & 7) + 2;
        slot = sym >> 3;
        if ((sym & 7) == 7) {
          uint32_t more = 0;
          good = decodeSymbol(br, lengthFast, st->lengthTable, st->lengthLens, kLzxLengthBits, kLzxLengthSymbols, &more);
          length += more;
        }
      }
      if (good && slot >= 3) {
        const unsigned extra = kSlots.extra[slot];
        if (aligned && extra >= 3) {
          value = br.take(extra - 3) << 3;
          uint32_t low = 0;
          good = decodeSymbol(br, alignedFast, st->alignedTable, st->alignedLens, kLzxAlignedBits, kLzxAlignedSymbols, &low);
          value += low;
        } else {
          value = br.take(extra);
        }
      }
      if (br.overrun()) {  // the input ended inside this symbol: it is not part of the data
        br.rewind(m);
        result = kEndOfData;
        break;
      }
      if (!good) {
        result = IOERR_FAIL;
        break;
      }
      uint32_t offset;
      if (slot == 0) {
        offset = st->r0;
      } else if (slot == 1) {
        offset = st->r1;
        st->r1 = st->r0;
        st->r0 = offset;
      } else if (slot == 2) {
        offset = st->r2;
        st->r2 = st->r0;
        st->r0 = offset;
      } else {
        offset = kSlots.base[slot] + value - 2;
        st->r2 = st->r1;
        st->r1 = st->r0;
        st->r0 = offset;
      }
      if (offset == 0 || offset > st->decoded || offset > st->windowSize ||
          length > st->windowSize - st->windowPos || length > st->blockLeft) {
        result = IOERR_FAIL;
        break;
      }
      copyMatch(st, offset, length);
      st->decoded += length;
      st->blockLeft -= length;
    }
  }
  if (result == kFrameDone && st->blockType != 3) {
    const Reader::Mark m = br.mark();
    alignWord(st, br);
    if (br.overrun()) br.rewind(m);  // the input ends here: nothing to align to
  }
  saveReader(st, br);
  return result;
}

// The bytes of stage[stagePos] on as they came in (each word swapped back).
inline uint8_t stagedByte(const IOLzxState* st, uint32_t at) { return st->stage[at ^ 1u]; }

// Reads an uncompressed block's R0-R2 (at the start) and copies its bytes
// into the window up to the frame's end or the block's end. 0, kEndOfData,
// -1 for a repeated offset of 0 taken from it later, or the input's failure.
[[nodiscard]] IOERR IOLzxUncompressedBlock(IOCompressStream* s, IOLzxState* st) {
  IOERR r;
  if (st->rawHeader) {
    if (st->stageHeld - st->stagePos < 12 && (r = stageFill(s, st)) != 0) return r;
    if (st->stageHeld - st->stagePos < 12) return kEndOfData;
    uint32_t rs[3];
    for (uint32_t& v : rs) {
      v = 0;
      for (unsigned k = 0; k < 4; ++k) v |= uint32_t{stagedByte(st, st->stagePos++)} << (8 * k);
    }
    st->r0 = rs[0];
    st->r1 = rs[1];
    st->r2 = rs[2];
    st->rawHeader = 0;
  }
  const uint64_t frameEnd = st->frameOffset + kLzxFrame;
  while (st->blockLeft > 0 && st->decoded < frameEnd) {
    if (st->stagePos == st->stageHeld) {
      if ((r = stageFill(s, st)) != 0) return r;
      if (st->stagePos == st->stageHeld) return kEndOfData;
    }
    uint32_t n = st->stageHeld - st->stagePos;
    if (n > st->blockLeft) n = st->blockLeft;
    if (n > frameEnd - st->decoded) n = static_cast<uint32_t>(frameEnd - st->decoded);
    uint8_t* out = st->window + st->windowPos;
    for (uint32_t k = 0; k < n; ++k) out[k] = stagedByte(st, st->stagePos + k);
    st->stagePos += n;
    st->windowPos += n;
    st->decoded += n;
    st->blockLeft -= n;
  }
  if (st->blockLeft == 0 && (st->blockSize & 1) != 0) {  // the padding byte after an odd size
    if (st->stagePos == st->stageHeld && (r = stageFill(s, st)) != 0) return r;
    if (st->stagePos < st->stageHeld) ++st->stagePos;
  }
  return 0;
}

// ---- copying out ----

// Copies count bytes of the current frame into the stream's window, E8
// translation undone, spilling whenever the window fills.
[[nodiscard]] IOERR IOLzxOutput(IOCompressStream* s, IOLzxState* st, uint32_t count) {
  const uint8_t* from = st->window + st->framePos;
  const bool e8 = st->e8Size != 0 && st->e8Seen && st->frameOffset / kLzxFrame < kE8Frames && count > 10;
  IOERR r;
  if (s->windowFill + uint64_t{count} > windowEnd(s) && (r = IOCompressSpill(s)) != 0) return r;
  if (s->windowFill + uint64_t{count} <= windowEnd(s)) {
    uint8_t* to = s->window + s->windowFill;
    std::memcpy(to, from, count);
    if (e8) lzxUntranslateE8(to, count, st->frameOffset, st->e8Size);
    s->windowFill += count;
    return 0;
  }
  if (e8) {  // the window ends inside the frame: translate a copy, then copy out in parts
    std::memcpy(st->frameCopy, from, count);
    lzxUntranslateE8(st->frameCopy, count, st->frameOffset, st->e8Size);
    from = st->frameCopy;
  }
  while (count > 0) {
    if (s->windowFill >= windowEnd(s) && (r = IOCompressSpill(s)) != 0) return r;
    uint32_t n = windowEnd(s) - s->windowFill;
    if (n > count) n = count;
    std::memcpy(s->window + s->windowFill, from, n);
    s->windowFill += n;
    from += n;
    count -= n;
  }
  return 0;
}

// Copies the frame out and starts the next one.
[[nodiscard]] IOERR frameDone(IOCompressStream* s, IOLzxState* st) {
  IOERR r = IOLzxOutput(s, st, kLzxFrame);
  if (r != 0) return r;
  st->frameOffset += kLzxFrame;
  st->framePos += kLzxFrame;
  if (st->framePos == st->windowSize) st->framePos = 0;
  if (st->windowPos == st->windowSize) st->windowPos = 0;
  return 0;
}

// A failure ends the data: it is answered once, and what was copied out
// before it stays readable.
IOERR fail(IOLzxState* st, IOERR r) {
  st->ended = 1;
  return r;
}

IOERR IOLzxOpen(IOCompressStream* s) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  const uint32_t bits = s->param4;
  if (bits < kLzxMinWindowBits || bits > kLzxMaxWindowBits) return IOERR_BADARG;
  auto* st = static_cast<IOLzxState*>(std::calloc(1, sizeof(IOLzxState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  st->windowSize = 1u << bits;
  st->window = static_cast<uint8_t*>(std::calloc(1, st->windowSize + kLzxWindowSlack));
  if (st->window == nullptr) {
    std::free(st);
    return IOERR_NOMEMORY;
  }
  st->slots = bits == 21 ? 50 : bits == 20 ? 42 : bits * 2;
  st->r0 = st->r1 = st->r2 = 1;
  r = stageFill(s, st);
  if (r == 0) {
    Reader br(st->stage, st->stage + st->stageHeld, 0, 0);
    const Reader::Mark m = br.mark();
    if (takeBits(br, 1) != 0) {
      const uint32_t high = takeBits(br, 16);
      st->e8Size = high << 16 | takeBits(br, 16);
    }
    if (br.overrun()) {  // no header: the open fails
      br.rewind(m);
      r = IOERR_EOF;
    }
    saveReader(st, br);
  }
  if (r != 0) {
    std::free(st->window);
    std::free(st);
    return r;
  }
  s->stateAlloc = s->state = st;
  return 0;
}

IOERR IOLzxRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  IOLzxState* st = stateOf(s);
  if (produced != nullptr) *produced = 0;
  if (st == nullptr || st->ended) return IOERR_EOF;
  if (wanted < 1) return 0;
  const uint64_t start = decodedTotal(s);
  const uint64_t target = start + static_cast<uint32_t>(wanted);
  IOERR r = 0;
  while (decodedTotal(s) < target) {
    r = decodeBits(st);
    if (r == kRawBlock) {
      if ((r = IOLzxUncompressedBlock(s, st)) == 0) continue;
    }
    if (r == kNeedInput) {
      if ((r = stageFill(s, st)) != 0) break;
      continue;
    }
    if (r == kFrameDone) {
      if ((r = frameDone(s, st)) != 0) break;
      continue;
    }
    if (r == kEndOfData) {
      const auto rest = static_cast<uint32_t>(st->decoded - st->frameOffset);
      if (rest > 0 && (r = IOLzxOutput(s, st, rest)) != 0) break;
      st->ended = 1;
      r = IOERR_EOF;
    }
    break;
  }
  if (produced != nullptr) *produced = static_cast<uint32_t>(decodedTotal(s) - start);
  if (r != 0 && r != IOERR_EOF) return fail(st, r);
  return r;
}

void IOLzxClose(IOCompressStream* s) {
  if (IOLzxState* st = stateOf(s)) {
    std::free(st->window);
    st->window = nullptr;
  }
}

}  // namespace

IOERR IOLzxMakeTable(const uint8_t* lens, uint32_t count, unsigned bits, uint16_t* table) {
  const uint32_t direct = 1u << bits;
  const uint32_t size = lzxTableSize(bits, count);
  uint32_t perLength[17] = {};
  for (uint32_t i = 0; i < count; ++i) ++perLength[lens[i]];
  perLength[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (unsigned l = 1; l <= 16; ++l) {
    code = (code + perLength[l - 1]) << 1;
    next[l] = code;
    if (code + perLength[l] > (1u << l)) return IOERR_FAIL;
  }
  for (uint32_t i = 0; i < size; ++i) table[i] = kLzxEmpty;
  uint32_t node = direct >> 1;
  for (uint32_t sym = 0; sym < count; ++sym) {
    const unsigned l = lens[sym];
    if (l == 0) continue;
    const uint32_t c = next[l]++;
    if (l <= bits) {
      const uint32_t first = c << (bits - l);
      for (uint32_t k = 0; k < (1u << (bits - l)); ++k) table[first + k] = static_cast<uint16_t>(sym);
      continue;
    }
    uint32_t at = c >> (l - bits);
    for (int k = static_cast<int>(l - bits) - 1; k >= 0; --k) {
      if (table[at] == kLzxEmpty) {
        if (2 * node + 1 >= size) return IOERR_FAIL;
        table[at] = static_cast<uint16_t>(node++);
      } else if (table[at] < count) {
        return IOERR_FAIL;  // a shorter code is a prefix of this one
      }
      at = (uint32_t{table[at]} << 1) | ((c >> k) & 1u);
    }
    if (table[at] != kLzxEmpty) return IOERR_FAIL;
    table[at] = static_cast<uint16_t>(sym);
  }
  return 0;
}

void lzxUntranslateE8(uint8_t* frame, uint32_t count, uint64_t frameOffset, int64_t size) {
  if (count <= 10) return;
  const uint32_t stop = count - 10;
  for (uint32_t i = 0; i < stop;) {
    const void* hit = std::memchr(frame + i, 0xE8, stop - i);
    if (hit == nullptr) break;
    i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - frame);
    uint8_t* p = frame + i + 1;
    const int64_t at = static_cast<int64_t>(frameOffset + i);
    const auto value = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                            uint32_t{p[3]} << 24);
    if (value >= -at && value < size) {
      const int64_t rel = value >= 0 ? value - at : value + size;
      const auto v = static_cast<uint32_t>(rel);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = static_cast<uint8_t>(v >> 24);
    }
    i += 5;
  }
}

void lzxSetTableOnly(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->tableOnly = on;
}

const DecoderType kLzxType = {IOLzxOpen, IOLzxRead, IOLzxClose, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
