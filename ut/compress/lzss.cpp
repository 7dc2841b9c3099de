// Two ring-buffer LZ77 decoders of the decoder stream:
//  - type 3, LZSS as in Haruhiko Okumura's LZSS.C (4 KiB ring, 12-bit
//    positions, 4-bit lengths + 3, eight items per flag byte, flag bit 1 for
//    a literal), with the ring starting zeroed at position 4,078;
//  - type 22, compressed RTF ([MS-OXRTFCP] "Rich Text Format (RTF)
//    Compression Algorithm", section 2: the 16-byte header, then control
//    bytes and big-endian 16-bit references into a 4 KiB ring preloaded
//    with the format's 207-byte dictionary).
//
// Differences from the plain description of these decoders: a compressed
// RTF reference whose offset equals the write position is the format's end
// marker and ends the data even when RAWSIZE asks for more; references of
// either type that a failed spill interrupts go on at the next read-more
// instead of losing their bytes; the rings live inside the state records,
// so neither type needs a close of its own.
#include <cstring>

#include "compress/textin.h"

namespace zqk::compress {

namespace {

constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingMask = kRingSize - 1;

// ---- type 3: LZSS ----

struct IOLzssState {
  uint8_t flagByte;
  uint8_t flagIndex;   // 0 to 8; 8: a new flag byte is due
  uint16_t ringPos;    // where the next decoded byte goes in the ring
  uint16_t matchPos;   // ring position the current reference copies from
  uint8_t matchLeft;   // bytes of the current reference still to copy (at most 18)
  uint8_t ended;       // the input ended or failed: every later read-more answers -9
  uint8_t ring[kRingSize];
};

IOERR IOLzssOpen(IOCompressStream* s) {
  IOLzssState* st;
  IOERR r = openState(s, &st);
  if (r != 0) return r;
  st->ringPos = kRingSize - 18;  // 4,078, where LZSS.C starts writing
  st->flagIndex = 8;
  return 0;
}

IOERR IOLzssRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  auto* st = stateOf<IOLzssState>(s);
  if (st == nullptr || st->ended) return IOERR_EOF;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  auto put = [&](uint8_t byte) -> IOERR {
    IOERR r = windowPut(s, byte);
    if (r != 0) return r;
    st->ring[st->ringPos] = byte;
    st->ringPos = (st->ringPos + 1) & kRingMask;
    ++*produced;
    return 0;
  };
  auto end = [&](IOERR r) {
    st->ended = 1;
    return r;
  };
  for (;;) {
    // A reference is always completed, even past wanted.
    while (st->matchLeft > 0) {
      IOERR r = put(st->ring[st->matchPos]);
      if (r != 0) return r;
      st->matchPos = (st->matchPos + 1) & kRingMask;
      --st->matchLeft;
    }
    if (*produced >= want) return 0;
    if (st->flagIndex == 8) {
      IOERR r = inputByte(s, &st->flagByte);
      if (r != 0) return end(r);
      st->flagIndex = 0;
    }
    if ((st->flagByte >> st->flagIndex) & 1) {
      uint8_t literal;
      IOERR r = inputPeek(s, &literal);
      if (r != 0) return end(r);
      if ((r = put(literal)) != 0) return r;  // the literal stays unconsumed for the retry
      ++s->inputIndex;
    } else {
      uint8_t b1, b2;
      IOERR r = inputByte(s, &b1);
      if (r == 0) r = inputByte(s, &b2);
      if (r != 0) return end(r);
      st->matchPos = static_cast<uint16_t>(b1 | (b2 & 0xF0) << 4);
      st->matchLeft = static_cast<uint8_t>((b2 & 0x0F) + 3);
    }
    ++st->flagIndex;
  }
}

// ---- type 22: compressed RTF ----

constexpr uint32_t kLzfuMagic = 0x75465A4C;  // "LZFu"

// The initial dictionary of [MS-OXRTFCP] 3.1.3.1 (CR LF after \blue0).
constexpr char kLzfuDictionary[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr uint32_t kLzfuDictionarySize = sizeof kLzfuDictionary - 1;
static_assert(kLzfuDictionarySize == 207);

struct IOLzfuState {
  uint8_t ring[kRingSize];
  uint8_t control;      // the current control byte, shifted as its bits are used
  uint8_t controlLeft;  // bits of the control byte still to use
  uint16_t matchPos;    // ring position of the current reference's next byte
  uint16_t matchLeft;   // bytes of the current reference still to deliver
  uint16_t writePos;    // where the next delivered byte goes in the ring
  uint32_t inputLeft;   // compressed bytes still allowed (COMPSIZE counts down)
  uint32_t rawLeft;     // bytes still to deliver (RAWSIZE counts down)
  uint32_t compType;
  uint32_t crc;         // not verified
  uint8_t ended;        // end marker, input used up or failed: -9 from then on
};

[[nodiscard]] IOERR IOLzfuReadByte(IOCompressStream* s, IOLzfuState* st, uint8_t* b) {
  if (st->inputLeft < 1) return IOERR_EOF;
  IOERR r = inputByte(s, b);
  if (r == 0) --st->inputLeft;
  return r;
}

[[nodiscard]] IOERR IOLzfuReadWord(IOCompressStream* s, IOLzfuState* st, uint16_t* w) {
  if (st->inputLeft < 2) return IOERR_EOF;
  uint8_t hi, lo;
  IOERR r = IOLzfuReadByte(s, st, &hi);
  if (r == 0) r = IOLzfuReadByte(s, st, &lo);
  if (r == 0) *w = static_cast<uint16_t>(hi << 8 | lo);
  return r;
}

[[nodiscard]] IOERR IOLzfuReadDword(IOCompressStream* s, IOLzfuState* st, uint32_t* d) {
  if (st->inputLeft < 4) return IOERR_EOF;
  uint8_t b[4];
  for (uint8_t& x : b) {
    IOERR r = IOLzfuReadByte(s, st, &x);
    if (r != 0) return r;
  }
  *d = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return 0;
}

IOERR IOLzfuOpen(IOCompressStream* s) {
  IOLzfuState* st;
  IOERR r = openState(s, &st);
  if (r != 0) return r;
  st->inputLeft = 16;
  uint32_t compSize = 0;
  r = IOLzfuReadDword(s, st, &compSize);
  if (r == 0) {
    st->inputLeft = compSize;  // COMPSIZE counts the 12 header bytes after it
    r = IOLzfuReadDword(s, st, &st->rawLeft);
  }
  if (r == 0) r = IOLzfuReadDword(s, st, &st->compType);
  if (r == 0) r = IOLzfuReadDword(s, st, &st->crc);
  if (r == 0 && st->compType != kLzfuMagic) r = IOERR_FAIL;  // "MELA" (uncompressed) included
  if (r != 0) {
    std::free(st);
    s->stateAlloc = s->state = nullptr;
    return r;
  }
  std::memcpy(st->ring, kLzfuDictionary, kLzfuDictionarySize);
  st->writePos = kLzfuDictionarySize;
  return 0;
}

IOERR IOLzfuGetByte(IOCompressStream* s, uint8_t* out) {
  auto* st = stateOf<IOLzfuState>(s);
  if (st == nullptr || st->ended) return IOERR_EOF;
  uint8_t byte = 0;
  if (st->matchLeft > 0) {
    byte = st->ring[st->matchPos];
    st->matchPos = (st->matchPos + 1) & kRingMask;
    --st->matchLeft;
  } else {
    IOERR r = 0;
    if (st->controlLeft == 0) {
      r = IOLzfuReadByte(s, st, &st->control);
      if (r == 0) st->controlLeft = 8;
    }
    if (r == 0 && (st->control & 1)) {
      uint16_t ref = 0;
      r = IOLzfuReadWord(s, st, &ref);
      const uint16_t offset = ref >> 4;
      if (r == 0 && offset == st->writePos) r = IOERR_EOF;  // the end marker
      if (r == 0) {
        byte = st->ring[offset];
        st->matchPos = (offset + 1) & kRingMask;
        st->matchLeft = static_cast<uint16_t>((ref & 0x0F) + 2 - 1);
      }
    } else if (r == 0) {
      r = IOLzfuReadByte(s, st, &byte);
    }
    if (r != 0) {
      st->ended = 1;
      return r;
    }
    st->control >>= 1;
    --st->controlLeft;
  }
  st->ring[st->writePos] = byte;
  st->writePos = (st->writePos + 1) & kRingMask;
  *out = byte;
  return 0;
}

// One delivered byte: RAWSIZE counts down first.
[[nodiscard]] IOERR lzfuStep(IOCompressStream* s, uint8_t* out) {
  auto* st = stateOf<IOLzfuState>(s);
  if (st == nullptr || st->rawLeft == 0) return IOERR_EOF;
  IOERR r = IOLzfuGetByte(s, out);
  if (r == 0) --st->rawLeft;
  return r;
}

IOERR IOLzfuRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, lzfuStep);
}

}  // namespace

const DecoderType kLzssType = {IOLzssOpen, IOLzssRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kLzfuType = {IOLzfuOpen, IOLzfuRead, nullptr, UnitStep::byte8, lzfuStep, nullptr, nullptr};

}  // namespace zqk::compress
