// LZW decoder (TIFF 6.0, section 13, "LZW Compression"; PDF 1.7, 7.4.4,
// LZWDecode with EarlyChange 1): codes of 9 to 12 bits, most significant bit
// first; 256 clears the table, 257 ends the data; the code width grows as
// soon as the next free code reaches 511, 1023 and 2047.
//
// A code's string is walked once through the prefix chain. The careful path
// (the predictor's byte source, and the end of the data) stacks it and
// hands it out a byte at a time; without the predictor a fast loop writes
// the strings of ordinary codes straight into the window, back to front
// (each entry knows its length), and leaves clear codes, the first code
// after a clear, the end and every bad code to the careful path.
//
// Differences from the plain description of this decoder: a code above the
// next free code is corrupt data (-1), only a code equal to it is the
// KwKwK case, and so is any code above 255 as the first one after a clear
// (libtiff refuses both too); any failure ends the data; entries above 257
// are not cleared by a reset, since no code can read one before it is
// written again.
#include "compress/lzw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compress/bitreader.h"

namespace zqk::compress {

namespace {

constexpr uint16_t kClear = 256;
constexpr uint16_t kEnd = 257;
constexpr uint16_t kFirstFree = 258;
constexpr uint8_t kMaxWidth = 12;

IOLzwState* stateOf(IOCompressStream* s) { return static_cast<IOLzwState*>(s->state); }

void IOLzwResetTable(IOLzwState* st) {
  st->stackCount = 0;
  st->width = 9;
  st->widthLimit = 511;
  st->nextCode = kFirstFree;
  st->previousCode = st->currentCode = kLzwNone;
}

// Widens the codes one code early (step 2 of a decode): the width becomes
// 10 once the next free code reaches 511, and so on up to 12.
void widen(IOLzwState* st) {
  if (st->nextCode >= st->widthLimit && st->width < kMaxWidth) {
    ++st->width;
    st->widthLimit = static_cast<uint16_t>((1u << st->width) - 1);
  }
}

// Appends entry nextCode = previous code's string + byte; that string was
// decoded at lastOffset, with the byte right after it.
void addEntry(IOLzwState* st, uint8_t byte) {
  st->table[st->nextCode] = {st->previousCode, byte, 0};
  st->lengths[st->nextCode] = static_cast<uint16_t>(st->lengths[st->previousCode] + 1);
  st->offsets[st->nextCode] = st->lastOffset;
  ++st->nextCode;
}

// A code of `width` bits. 0, -9 at the end of input, or its failure.
[[nodiscard]] IOERR readCode(IOCompressStream* s, IOLzwState* st, uint32_t* code) {
  while (st->bitCount < st->width) {
    IOERR r = inputNeed(s);
    if (r != 0) return r;
    st->bits = st->bits << 8 | s->input[s->inputIndex++];
    st->bitCount = static_cast<uint8_t>(st->bitCount + 8);
  }
  st->bitCount = static_cast<uint8_t>(st->bitCount - st->width);
  *code = (st->bits >> st->bitCount) & ((1u << st->width) - 1);
  st->bits &= (1u << st->bitCount) - 1;
  return 0;
}

// Stacks the code's string, first byte on top.
void putString(IOLzwState* st, uint32_t code) {
  uint32_t n = 0;
  while (code != kLzwNone && n < kLzwCodes) {
    st->stack[n++] = st->table[code].byte;
    code = st->table[code].prefix;
  }
  st->stackCount = static_cast<uint16_t>(n);
  st->firstByte = st->stack[n - 1];
}

// Decodes one code onto the stack. 0; -9 at the end (code 257 or the end of
// input); -1 corrupt data; or the input's failure.
[[nodiscard]] IOERR IOLzwDecodeCode(IOCompressStream* s, IOLzwState* st) {
  st->previousCode = st->currentCode;
  widen(st);
  uint32_t code;
  IOERR r = readCode(s, st, &code);
  if (r != 0) return r;
  if (code == kEnd) return IOERR_EOF;
  if (code == kClear) {
    IOLzwResetTable(st);
    do {
      if ((r = readCode(s, st, &code)) != 0) return r;
    } while (code == kClear);
    if (code == kEnd) return IOERR_EOF;
  }
  if (st->previousCode == kLzwNone) {
    if (code > 255) return IOERR_FAIL;  // nothing to build a string on
    putString(st, code);
  } else if (code == st->nextCode) {
    addEntry(st, st->firstByte);  // KwKwK: the previous string and its own first byte
    putString(st, code);
  } else if (code > st->nextCode || st->nextCode == kLzwCodes) {
    return IOERR_FAIL;
  } else {
    putString(st, code);
    addEntry(st, st->firstByte);
  }
  st->currentCode = static_cast<uint16_t>(code);
  st->lastOffset = static_cast<uint32_t>(decodedTotal(s));  // the stack is handed out from here
  return 0;
}

// Every byte value followed by the 15 after it: a single-byte code's string
// read as 16 bytes, so it takes the same copy as a longer one.
constexpr auto kLiterals = [] {
  struct {
    uint8_t bytes[256 + 15];
  } t{};
  for (uint32_t i = 0; i < sizeof t.bytes; ++i) t.bytes[i] = static_cast<uint8_t>(i);
  return t;
}();

// a when c is set, else b; without a branch.
uintptr_t pick(bool c, uintptr_t a, uintptr_t b) {
  const uintptr_t mask = 0 - static_cast<uintptr_t>(c);
  return (a & mask) | (b & ~mask);
}

// The fast loop: ordinary codes straight into the window while it has room
// for the longest string and input for a whole code is held in 8 bytes. A
// string is copied from where it was decoded before while the window still
// holds it (single bytes from kLiterals), in 16-byte moves, else written
// back to front along the prefix chain. It stops, having consumed nothing
// of it, at a code the careful path must take.
//
// The state the loop changes lives in locals for the run and goes back to
// the record at the end: the window's byte stores may alias anything, so
// fields read through st would be reloaded after every string. Strings are
// short in data that packs poorly (two or three bytes a code is common),
// so the cost of a code is mostly this bookkeeping and its branches.
void fastLzw(IOCompressStream* s, IOLzwState* st, uint32_t wanted, uint32_t* made) {
  constexpr uint32_t kMargin = kLzwCodes + 16;  // the longest string, and the copy's overrun
  const uint32_t end = windowEnd(s);
  // After a clear the careful path takes the first code: nothing to build on.
  if (end < kMargin || s->windowFill > end - kMargin || st->bitCount > 7 || st->currentCode == kLzwNone) return;
  uint8_t* const window = s->window;
  const uint32_t base = s->windowBase;
  uint8_t* out = window + s->windowFill;
  // Ends the run once wanted bytes are made or the window has no margin left.
  uint8_t* const stop = out + std::min<size_t>(wanted - *made, static_cast<size_t>(window + (end - kMargin) - out) + 1);
  uint32_t next = st->nextCode;
  uint32_t width = st->width;
  // The next free code at which the codes widen; none past 12 bits.
  uint32_t widenAt = width < kMaxWidth ? st->widthLimit : UINT32_MAX;
  // The code before the current one is not kept: the careful path sets
  // previousCode itself before it reads it.
  uint32_t current = st->currentCode;
  uint32_t currentLength = st->lengths[current];
  uint8_t firstByte = st->firstByte;
  uint32_t lastOffset = st->lastOffset;
  // Entry next = the current string + byte, decoded at lastOffset.
  auto add = [&](uint8_t byte) {
    st->table[next] = {static_cast<uint16_t>(current), byte, 0};
    st->lengths[next] = static_cast<uint16_t>(currentLength + 1);
    st->offsets[next] = lastOffset;
    ++next;
  };
  BitReader<BitOrder::msbFirst> br(s->input + s->inputIndex, s->input + s->inputHeld, st->bits, st->bitCount);
  // One code into the window; false, having consumed nothing, at a code for
  // the careful path.
  auto one = [&]() {
    if (next >= widenAt) {  // as widen()
      ++width;
      widenAt = width < kMaxWidth ? (1u << width) - 1 : UINT32_MAX;
    }
    if (width < 9 || width > kMaxWidth) __builtin_unreachable();  // spares peek its test for 0 bits
    const uint32_t code = br.peek(width);
    if (code - kClear < 2 || code > next || next == kLzwCodes) return false;
    br.consume(width);
    const bool kwkwk = code == next;
    if (kwkwk) add(firstByte);  // the current string and its own first byte
    const uint32_t length = st->lengths[code];
    const uint32_t offset = st->offsets[code];
    // Literals and strings alternate without a pattern, so the source is
    // chosen by a mask rather than a branch. Both addresses are figured as
    // integers: the string's is an address only when the window holds it
    // (a literal's offset is 0).
    const bool literal = code < 256;
    const uintptr_t stringAt = reinterpret_cast<uintptr_t>(window) + (offset - base);
    const uintptr_t from = pick(literal, reinterpret_cast<uintptr_t>(kLiterals.bytes + (code & 0xFF)), stringAt);
    const uint8_t* const src = reinterpret_cast<const uint8_t*>(from);
    if (literal | ((offset >= base) & (reinterpret_cast<uintptr_t>(out) - stringAt >= 16))) {
      firstByte = *src;
      copyInSteps<16>(out, src, length);
    } else {
      if (offset >= base) {
        // Closer than 16 bytes (the KwKwK case: ending at this string's first byte).
        for (uint32_t k = 0; k < length; ++k) out[k] = src[k];
      } else {
        const LzwEntry* const table = st->table;
        uint32_t c = code;
        for (uint32_t k = length; k-- > 0;) {
          out[k] = table[c].byte;
          c = table[c].prefix;
        }
      }
      firstByte = out[0];
    }
    if (!kwkwk) add(firstByte);
    current = code;
    currentLength = length;
    lastOffset = base + static_cast<uint32_t>(out - window);
    out += length;
    return true;
  };
  // A refill leaves 56 bits or more: four codes of up to 12 bits, so the
  // bits are topped up once every four codes rather than tested each code.
  for (bool more = true; more && out < stop && br.bytesLeft() >= 8;) {
    br.refill();
    for (int n = 0; n < 4 && (more = out < stop && one()); ++n) {
    }
  }
  uint32_t bits;
  unsigned left;
  const uint8_t* at = br.finish(&bits, &left);
  s->inputIndex = static_cast<uint32_t>(at - s->input);
  st->bits = bits;
  st->bitCount = static_cast<uint8_t>(left);
  st->nextCode = static_cast<uint16_t>(next);
  st->width = static_cast<uint8_t>(width);
  st->widthLimit = static_cast<uint16_t>((1u << width) - 1);
  st->previousCode = static_cast<uint16_t>(current);
  st->currentCode = static_cast<uint16_t>(current);
  st->firstByte = firstByte;
  st->lastOffset = lastOffset;
  *made += static_cast<uint32_t>(out - window) - s->windowFill;
  s->windowFill = static_cast<uint32_t>(out - window);
}

void lzwFree(IOLzwState* st) {
  IOPredictorFree(st->predictorAlloc);
  std::free(st->stackAlloc);
  std::free(st->tableAlloc);
  st->predictorAlloc = st->predictor = nullptr;
  st->stackAlloc = st->stack = nullptr;
  st->tableAlloc = st->table = nullptr;
}

IOERR IOLzwOpen(IOCompressStream* s) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = static_cast<IOLzwState*>(std::calloc(1, sizeof(IOLzwState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  st->tableAlloc = st->table = static_cast<LzwEntry*>(std::calloc(kLzwCodes, sizeof(LzwEntry)));
  st->stackAlloc = st->stack = static_cast<uint8_t*>(std::malloc(kLzwCodes));
  r = st->table == nullptr || st->stack == nullptr ? IOERR_NOMEMORY : 0;
  if (r == 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      st->table[i] = {kLzwNone, static_cast<uint8_t>(i), 0};
      st->lengths[i] = 1;
    }
    IOLzwResetTable(st);
    if (s->param4 > 1) r = IOPredictorCreate(s, IOLzwGetByte, 0, &st->predictorAlloc);
    st->predictor = st->predictorAlloc;
  }
  if (r != 0) {
    lzwFree(st);
    std::free(st);
    return r;
  }
  s->stateAlloc = s->state = st;
  return 0;
}

IOERR IOLzwRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  if (produced == nullptr) return IOERR_FAIL;
  IOLzwState* st = stateOf(s);
  if (st == nullptr) return IOERR_EOF;
  *produced = 0;
  if (wanted < 1) return 0;
  return byteSourceRead(s, st->predictor, IOLzwGetByte, static_cast<uint32_t>(wanted), produced,
                        [&](uint32_t* made) {
                          if (!st->careful && st->stackCount == 0 && !st->ended)
                            fastLzw(s, st, static_cast<uint32_t>(wanted), made);
                          return IOERR{0};
                        });
}

void IOLzwClose(IOCompressStream* s) { lzwFree(stateOf(s)); }

}  // namespace

IOERR IOLzwGetByte(IOCompressStream* s, uint8_t* out) {
  IOLzwState* st = stateOf(s);
  if (st == nullptr) return IOERR_EOF;
  while (st->stackCount == 0) {
    if (st->ended) return IOERR_EOF;
    IOERR r = IOLzwDecodeCode(s, st);
    if (r != 0) {
      st->ended = 1;
      st->stackCount = 0;
      return r;
    }
  }
  *out = st->stack[--st->stackCount];
  return 0;
}

void lzwSetCareful(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->careful = on;
}

const DecoderType kLzwType = {IOLzwOpen, IOLzwRead, IOLzwClose, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
