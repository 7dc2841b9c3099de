// Byte-level helpers of the small decoder types (text encodings, LZSS,
// compressed RTF, run-length): taking input bytes one at a time, opening a
// fixed-size state record, and the read-more loop of the types that decode
// through a get-byte step.
//
// Convention of these types: once the input has ended or failed, a type
// notes it in its state and every later call answers -9; the failure
// itself is returned once, as it came from the source.
#ifndef ZQK_COMPRESS_TEXTIN_H
#define ZQK_COMPRESS_TEXTIN_H

#include <cstdlib>
#include <cstring>
#include <new>

#include "compress/decoder.h"

namespace zqk::compress {

// The next input byte, consumed: 0, -9 at the end, or the source's failure.
[[nodiscard]] inline IOERR inputByte(IOCompressStream* s, uint8_t* b) {
  IOERR r = inputNeed(s);
  if (r != 0) return r;
  *b = s->input[s->inputIndex++];
  return 0;
}

// The next input byte, left unconsumed: 0, -9 at the end, or a failure.
[[nodiscard]] inline IOERR inputPeek(IOCompressStream* s, uint8_t* b) {
  IOERR r = inputNeed(s);
  if (r != 0) return r;
  *b = s->input[s->inputIndex];
  return 0;
}

// Positions the input at the start of the source and hangs a zeroed State
// on the stream: 0, -3, or the source's failure (nothing allocated then).
template <typename State>
[[nodiscard]] IOERR openState(IOCompressStream* s, State** out) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  void* block = std::calloc(1, sizeof(State));
  if (block == nullptr) return IOERR_NOMEMORY;
  auto* st = new (block) State{};
  s->stateAlloc = s->state = st;
  *out = st;
  return 0;
}

template <typename State>
State* stateOf(IOCompressStream* s) {
  return static_cast<State*>(s->state);
}

// The read-more of a get-byte type: appends bytes from step(s, &byte) until
// wanted have come. 0, or the first non-zero code of the step or a spill.
template <typename Step>
[[nodiscard]] IOERR readMoreBytes(IOCompressStream* s, int32_t wanted, uint32_t* produced, Step step) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  if (s->state == nullptr) return IOERR_EOF;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  while (*produced < want) {
    // Spill before the step, so a failing spill loses no decoded byte.
    if (s->windowFill >= windowEnd(s)) {
      IOERR r = IOCompressSpill(s);
      if (r != 0) return r;
    }
    uint8_t byte = 0;
    IOERR r = step(s, &byte);
    if (r != 0) return r;
    s->window[s->windowFill++] = byte;
    ++*produced;
  }
  return 0;
}

// The next byte of a decoded line or chunk held in the state: st->bytes
// up to st->count, refilled by fill(s, st) (0 with possibly no byte, or the
// code that ends the data). Once fill fails, every later call answers -9.
template <typename State, typename Fill>
[[nodiscard]] IOERR lineByte(IOCompressStream* s, State* st, const uint8_t* bytes, uint8_t* out, Fill fill) {
  while (st->readIndex >= st->count) {
    if (st->ended) return IOERR_EOF;
    IOERR r = fill(s, st);
    if (r != 0) {
      st->ended = 1;
      st->readIndex = st->count = 0;
      return r;
    }
  }
  *out = bytes[st->readIndex++];
  return 0;
}

// A 16-bit unit step (whose low 8 bits are the byte) as a get-byte step.
template <IOERR (*Unit)(IOCompressStream*, uint16_t*)>
[[nodiscard]] IOERR byteOfUnit(IOCompressStream* s, uint8_t* out) {
  uint16_t unit = 0;
  IOERR r = Unit(s, &unit);
  *out = static_cast<uint8_t>(unit);
  return r;
}

// Whitespace of PDF: NUL, TAB, LF, FF, CR and space.
inline bool isPdfSpace(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

inline bool isLineEnd(uint8_t c) { return c == '\n' || c == '\r'; }

// Value of a hexadecimal digit, or -1.
inline int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace zqk::compress

#endif
