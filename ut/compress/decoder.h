// The decoder-type contract: what every decoder type of the decoder stream
// (IOCompressStream, ut/compress/stream.cpp) provides, and the window and
// input operations a type may use.
//
// A decoder type is one DecoderType table, found by decoderType(type):
//
//  open(s)        Called once by the kind-19 open, after the object, window
//                 and input buffer exist. Positions the input at the start
//                 of the source (IOSeekBuf(s, 0, 0)), allocates its state
//                 into s->stateAlloc and s->state, parses its header and
//                 returns 0; or releases what it allocated, leaves both state
//                 pointers null and returns the failure (-1 bad format, -3
//                 memory, -9 no data, the source's code, or its own code).
//  readMore(s, wanted, produced, extra)
//                 Appends decoded bytes at s->window + s->windowFill, adding
//                 1 to windowFill per byte. Before a byte would pass
//                 windowEnd(s) it calls IOCompressSpill and on failure returns
//                 that code. Sets *produced to the bytes appended (the layer
//                 relies only on windowFill). 0 once at least wanted bytes
//                 were appended (a type may append more, such as the rest of
//                 a back-reference); -9 when the data ended first (what was
//                 appended stays valid); anything else is an error. A wanted
//                 below 1 returns 0 at once. extra may be null; types that
//                 skip decoded bytes between Reads (7, 24) store the count
//                 there, which Read adds to the position after its copy.
//  close(s)       Optional. Releases what the type hangs on its state record
//                 (and wipes secrets there); called only while s->state is
//                 non-null. The layer frees the state record afterwards.
//  unit step      Optional. What Seek with origin 2 drives instead of
//                 readMore: a get-byte step (8-bit, or 16-bit whose low 8
//                 bits are the byte, cleared before each call) whose bytes
//                 the layer stores, or a whole pass of the type's own that
//                 appends about IOCOMPRESS_INPUTSIZE bytes. A type without a
//                 state record answers -9 through this path.
//
// Decoded totals are 64-bit here; the stream stops at kMaxDecoded bytes:
// windowEnd(s) is where a type must spill, and the spill answers -1 once the
// total has reached the limit.
#ifndef ZQK_COMPRESS_DECODER_H
#define ZQK_COMPRESS_DECODER_H

#include <cstdint>
#include <cstring>

#include "zqkut/compress.h"

namespace zqk::compress {

using OpenFn = IOERR (*)(IOCompressStream* s);
using ReadMoreFn = IOERR (*)(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* extra);
using CloseFn = void (*)(IOCompressStream* s);
using GetByteFn = IOERR (*)(IOCompressStream* s, uint8_t* out);
using GetUnitFn = IOERR (*)(IOCompressStream* s, uint16_t* out);
// One pass of decoding toward the end: 0 to go on, -9 at the end, else a failure.
using PassFn = IOERR (*)(IOCompressStream* s);

enum class UnitStep : uint8_t {
  none,    // Seek with origin 2 drives readMore with wanted = IOCOMPRESS_INPUTSIZE
  byte8,   // getByte, IOCOMPRESS_INPUTSIZE steps per pass
  unit16,  // getUnit, IOCOMPRESS_INPUTSIZE steps per pass
  pass     // pass, the type's own pass
};

struct DecoderType {
  OpenFn open;
  ReadMoreFn readMore;
  CloseFn close;           // null: nothing to release beyond the state record
  UnitStep unitStep;
  GetByteFn getByte;       // unitStep byte8
  GetUnitFn getUnit;       // unitStep unit16
  PassFn pass;             // unitStep pass
};

// The contract of a decoder type; null for a type outside 1 to 29 or one
// this build does not decode.
const DecoderType* decoderType(uint32_t type);

// Test hook: serves `type` with the contract t in place of the build's own
// (null restores it); not for types 1 and 14.
void setDecoderTypeForTest(uint32_t type, const DecoderType* t);

// The contracts, each defined by its decoder family's source.
extern const DecoderType kInflateType;  // types 1 and 14 (inflate.cpp)
extern const DecoderType kFlateType;    // types 7 and 24 (flate.cpp)
extern const DecoderType kLzwType;      // type 8 (lzw.cpp)
extern const DecoderType kImplodeType;  // type 10 (implode.cpp)
extern const DecoderType kRc4Type;         // type 13 (decrypt.cpp)
extern const DecoderType kAesType;         // types 26, 27, 28 (decrypt.cpp)
extern const DecoderType kZipDecryptType;  // type 29 (decrypt.cpp)

// Whether a type yields decrypted data, which spills only to delete-on-close
// temporary streams (decrypt.cpp).
bool decoderOutputIsSecret(uint32_t type);
extern const DecoderType kLzssType;       // type 3 (lzss.cpp)
extern const DecoderType kLzfuType;       // type 22 (lzss.cpp)
extern const DecoderType kAscii85Type;    // type 4 (ascii85.cpp)
extern const DecoderType kAsciiHexType;   // type 5 (ascii85.cpp)
extern const DecoderType kRunLengthType;  // type 6 (ascii85.cpp)
extern const DecoderType kBase64Type;     // type 2 (base64.cpp)
extern const DecoderType kUtf7Type;       // type 21 (base64.cpp)
extern const DecoderType kQuotedPrintableType;  // type 20 (quoted.cpp)
extern const DecoderType kAmpTextType;    // type 12 (quoted.cpp)
extern const DecoderType kUuType;         // type 15 (uuencode.cpp)
extern const DecoderType kXxType;         // type 16 (uuencode.cpp)
extern const DecoderType kBinHexType;     // type 17 (binhex.cpp)
extern const DecoderType kYencType;       // type 18 (yenc.cpp)
extern const DecoderType kBtoaType;       // type 19 (yenc.cpp)
extern const DecoderType kJpegType;     // type 9 (jpeg/decode.cpp)
extern const DecoderType kLzxType;      // type 25 (lzx.cpp)

// ---- window ----

// The most decoded bytes a stream serves: offsets stay within 32 bits.
inline constexpr uint64_t kMaxDecoded = 0xFFFFFFFFu;
inline constexpr uint32_t kWindowSize = IOCOMPRESS_WINDOWSIZE;
inline constexpr uint32_t kWindowKeep = IOCOMPRESS_WINDOWKEEP;
inline constexpr uint32_t kInputSize = IOCOMPRESS_INPUTSIZE;

inline uint64_t decodedTotal(const IOCompressStream* s) {
  return uint64_t{s->windowBase} + s->windowFill;
}

// The window fill at which a type must call IOCompressSpill before it stores
// another byte: the window's size, or less when the decoded total is about
// to reach kMaxDecoded.
inline uint32_t windowEnd(const IOCompressStream* s) {
  uint64_t room = kMaxDecoded - s->windowBase;
  return room < kWindowSize ? static_cast<uint32_t>(room) : kWindowSize;
}

// Appends one byte, spilling first when the window is full.
[[nodiscard]] inline IOERR windowPut(IOCompressStream* s, uint8_t byte) {
  if (s->windowFill >= windowEnd(s)) {
    IOERR r = IOCompressSpill(s);
    if (r != 0) return r;
  }
  s->window[s->windowFill++] = byte;
  return 0;
}

// Copies length bytes from src to out (src before out, as in a window) in
// Step-byte moves, which is exact when out - src >= Step even where the two
// overlap; writes up to Step - 1 bytes past the end. Returns the end.
template <unsigned Step>
uint8_t* copyInSteps(uint8_t* out, const uint8_t* src, uint32_t length) {
  uint8_t* const stop = out + length;
  do {
    std::memcpy(out, src, Step);
    out += Step;
    src += Step;
  } while (out < stop);
  return stop;
}

// ---- input ----

// Consumes n input bytes into dst. 0; -9 when the source ends first (*got
// tells how many came); -1 without an input buffer; or the source's failure.
[[nodiscard]] IOERR IOReadBuf(IOCompressStream* s, void* dst, uint32_t n, uint32_t* got);

// Refills the used-up input buffer from the source offset where it left off
// (re-seeking a source that another user moved). 0 (also when the source has
// ended: inputHeld is then below IOCOMPRESS_INPUTSIZE and inputShort set), or
// the failure of the source's Tell, Seek or Read.
[[nodiscard]] IOERR inputRefill(IOCompressStream* s);

// Makes at least one unconsumed byte available: 0, -9 at the end of the
// source, or the refill's failure. Decoders that take bytes straight from
// the buffer call it when inputIndex reaches inputHeld.
[[nodiscard]] inline IOERR inputNeed(IOCompressStream* s) {
  if (s->inputIndex < s->inputHeld) return 0;
  if (s->input == nullptr) return IOERR_FAIL;
  if (s->inputShort) return IOERR_EOF;
  IOERR r = inputRefill(s);
  if (r != 0) return r;
  return s->inputIndex < s->inputHeld ? 0 : IOERR_EOF;
}

}  // namespace zqk::compress

#endif
