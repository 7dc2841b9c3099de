// Implode decoder (PKWARE Data Compression Library, "implode" with binary
// literals; the format as Mark Adler's blast.c documents it): a header of
// the literal mode (0: uncoded literals) and the dictionary bits (4, 5 or 6:
// a 1, 2 or 4 KiB dictionary), then least-significant-bit-first flag bits,
// literals of 8 bits, and length/distance pairs with fixed prefix codes
// whose bits are sent inverted.
//
// The window is the dictionary (it keeps 128 KiB, far more than 4 KiB), and
// the decoder keeps its bits in the stream's reservoir. The two fixed codes
// are canonical codes (RFC 1951, 3.2.2) of the table lengths below, read
// bit by bit in the careful path; lookups filled by the shared filler
// (prefixcode.h) from that same decoding resolve a whole code at once while
// the input holds its bits.
//
// Differences from the plain description of this decoder: a distance that
// reaches before the start of the data reads zeros there (never memory
// before the window); only length 519 (symbol 15 with extra bits 255) ends
// the data, so lengths 517 and 518 copy as blast does; any failure ends the
// data.
#include "compress/implode.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "compress/prefixcode.h"

namespace zqk::compress {

namespace {

struct IOImplodeState {
  uint8_t literalMode;  // 0: literals are 8 plain bits
  uint8_t dictBits;     // 4, 5 or 6: low distance bits of matches longer than 2
  uint8_t lastFlag;     // the last flag bit read
  uint8_t ended;        // the end code, the end of input or a failure: -9 from then on
  uint8_t careful;      // test hook: codes bit by bit, no lookups
};

constexpr uint32_t kEndLength = 519;

struct FixedCode {
  unsigned symbols;
  unsigned maxBits;
  uint8_t lengths[64];
  uint16_t codes[64];
  uint16_t lookup[256];  // symbol | code length << 8, by the next maxBits stream bits
};

constexpr uint16_t kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

// The decoding of a code as the lookup filler drives it: the place is the
// code read so far, each stream bit inverted.
struct InvertedWalk {
  const FixedCode* c;
  uint32_t root() const { return 0; }
  bool leaf(uint32_t code, unsigned depth, uint32_t* symbol) const {
    for (unsigned i = 0; i < c->symbols; ++i)
      if (c->lengths[i] == depth && c->codes[i] == code) {
        *symbol = i;
        return true;
      }
    return false;
  }
  uint32_t next(uint32_t code, unsigned, unsigned bit) const { return code << 1 | (bit ^ 1u); }
};

FixedCode makeCode(std::initializer_list<std::pair<unsigned, unsigned>> runs) {
  FixedCode c{};
  for (auto [count, length] : runs)
    for (unsigned k = 0; k < count; ++k) c.lengths[c.symbols++] = static_cast<uint8_t>(length);
  unsigned perLength[16] = {};
  for (unsigned i = 0; i < c.symbols; ++i) ++perLength[c.lengths[i]];
  unsigned next[16] = {};
  unsigned code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
    if (perLength[bits] != 0) c.maxBits = bits;
  }
  for (unsigned i = 0; i < c.symbols; ++i) c.codes[i] = static_cast<uint16_t>(next[c.lengths[i]]++);
  fillLookup<BitOrder::lsbFirst>(
      c.lookup, c.maxBits, InvertedWalk{&c},
      [](uint32_t symbol, unsigned depth) { return static_cast<uint16_t>(symbol | depth << 8); },
      [](uint32_t) { return uint16_t{0}; });  // complete codes: never reached
  return c;
}

const FixedCode& lengthCode() {
  static const FixedCode c = makeCode({{1, 2}, {3, 3}, {3, 4}, {4, 5}, {3, 6}, {2, 7}});
  return c;
}

const FixedCode& distanceCode() {
  static const FixedCode c = makeCode({{1, 2}, {2, 4}, {4, 5}, {15, 6}, {26, 7}, {16, 8}});
  return c;
}

IOImplodeState* stateOf(IOCompressStream* s) { return static_cast<IOImplodeState*>(s->state); }

// n bits (n <= 16), first bit least significant, through the stream's
// reservoir. 0, -9 at the end of input, or the input's failure.
[[nodiscard]] IOERR implodeBits(IOCompressStream* s, unsigned n, uint32_t* value) {
  uint32_t acc = s->bitBuffer;
  unsigned have = s->bitCount;
  while (have < n) {
    IOERR r = inputNeed(s);
    if (r != 0) return r;
    acc |= uint32_t{s->input[s->inputIndex++]} << have;
    have += 8;
  }
  *value = acc & ((1u << n) - 1u);
  s->bitBuffer = static_cast<uint8_t>(acc >> n);
  s->bitCount = static_cast<uint8_t>(have - n);
  return 0;
}

// Decodes one symbol of a fixed code: at once when the reservoir and the
// buffered input hold maxBits bits, else bit by bit.
[[nodiscard]] IOERR decodeSymbol(IOCompressStream* s, const IOImplodeState* st, const FixedCode& c,
                                 uint32_t* symbol) {
  const unsigned have = s->bitCount;
  if (!st->careful && s->inputHeld - s->inputIndex >= 1 && have + 8 >= c.maxBits) {
    const uint32_t v = s->bitBuffer | uint32_t{s->input[s->inputIndex]} << have;
    const uint16_t e = c.lookup[v & ((1u << c.maxBits) - 1u)];
    uint32_t ignored;
    *symbol = e & 0xFFu;
    return implodeBits(s, e >> 8, &ignored);
  }
  uint32_t code = 0;
  for (unsigned depth = 1; depth <= c.maxBits; ++depth) {
    uint32_t bit;
    IOERR r = implodeBits(s, 1, &bit);
    if (r != 0) return r;
    code = code << 1 | (bit ^ 1u);
    if (InvertedWalk{&c}.leaf(code, depth, symbol)) return 0;
  }
  return IOERR_FAIL;
}

IOERR IOImplodeOpen(IOCompressStream* s) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = static_cast<IOImplodeState*>(std::calloc(1, sizeof(IOImplodeState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  uint32_t mode = 0, dict = 0;
  r = implodeBits(s, 8, &mode);
  if (r == 0) r = implodeBits(s, 8, &dict);
  if (r == 0 && (mode != 0 || dict < 4 || dict > 6)) r = IOERR_FAIL;
  if (r != 0) {
    std::free(st);
    return r;
  }
  st->literalMode = static_cast<uint8_t>(mode);
  st->dictBits = static_cast<uint8_t>(dict);
  s->stateAlloc = s->state = st;
  return 0;
}

// One flag bit and what it announces: a literal or a whole match. 0, -9 at
// the end, -1, or a spill's code.
[[nodiscard]] IOERR implodeStep(IOCompressStream* s, IOImplodeState* st, uint32_t* made) {
  uint32_t v;
  IOERR r = implodeBits(s, 1, &v);
  if (r != 0) return r;
  st->lastFlag = static_cast<uint8_t>(v);
  if (s->windowFill >= windowEnd(s) && (r = IOCompressSpill(s)) != 0) return r;
  if (v == 0) {
    if ((r = implodeBits(s, 8, &v)) != 0) return r;
    s->window[s->windowFill++] = static_cast<uint8_t>(v);
    ++*made;
    return 0;
  }
  uint32_t sym;
  if ((r = decodeSymbol(s, st, lengthCode(), &sym)) != 0) return r;
  if ((r = implodeBits(s, kLengthExtra[sym], &v)) != 0) return r;
  const uint32_t length = kLengthBase[sym] + v;
  if (length == kEndLength) return IOERR_EOF;
  if ((r = decodeSymbol(s, st, distanceCode(), &sym)) != 0) return r;
  const unsigned low = length == 2 ? 2 : st->dictBits;
  if ((r = implodeBits(s, low, &v)) != 0) return r;
  const uint32_t distance = (sym << low) + v + 1;
  for (uint32_t k = 0; k < length; ++k) {
    if (s->windowFill >= windowEnd(s) && (r = IOCompressSpill(s)) != 0) return r;
    // Before a spill the window holds everything decoded; after one, far
    // more than 4 KiB.
    s->window[s->windowFill] = decodedTotal(s) < distance ? 0 : s->window[s->windowFill - distance];
    ++s->windowFill;
  }
  *made += length;
  return 0;
}

IOERR IOImplodeRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  if (produced == nullptr) return IOERR_FAIL;
  IOImplodeState* st = stateOf(s);
  if (st == nullptr || st->ended) return IOERR_EOF;
  *produced = 0;
  if (wanted < 1) return 0;
  uint32_t made = 0;
  IOERR r = 0;
  while (made < static_cast<uint32_t>(wanted)) {
    if ((r = implodeStep(s, st, &made)) != 0) {
      st->ended = 1;
      break;
    }
  }
  *produced = made;
  return r;
}

}  // namespace

void implodeSetCareful(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->careful = on;
}

const DecoderType kImplodeType = {IOImplodeOpen, IOImplodeRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
