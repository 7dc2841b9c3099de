// Byte-pull DEFLATE decoder (RFC 1951, "DEFLATE Compressed Data Format
// Specification version 1.3"): type 7 behind a zlib header (RFC 1950,
// section 2.2), optionally through the row predictor; type 24 for cabinet
// MSZIP data ("Microsoft Cabinet Format", MSZIP: each data block starts
// with "CK" and holds DEFLATE blocks whose history carries over).
//
// The engine hands out one decoded byte per call (IOFlateGetByte), so the
// row predictor can pull raw bytes from it; a back-reference becomes a stack
// of pending bytes. Codes are tables of rows sorted by length and decoded
// bit by bit (the careful path); lookups in front of them are filled by the
// shared filler driving that same decoding (prefixcode.h). Without the
// predictor the window is the history, and the read-more decodes Huffman
// blocks with the shared fast loop (deflate.h) and copies stored blocks
// whole, with the results of the byte path; with the predictor the history
// is a ring sized from the zlib header's CINFO.
//
// Differences from zlib's inflate: the Adler-32 trailer is not read; codes
// may be incomplete or over-full (they decode as the table lays them out);
// literal/length symbols 286 and 287 are matches of length 0; a repeat of
// code lengths may run past HLIT + HDIST (up to 318 lengths). Differences
// from the plain description of this decoder: "CK" is looked for only at
// the start and after a block with BFINAL set; repeat code 16 repeats the
// length written last, zeros included, as RFC 1951 defines it; a dynamic
// header that cannot be decoded (a code-length code that does not decode,
// HDIST above 30) and a bad NLEN are corrupt data (-1), not a clean end;
// with the predictor a back-reference further back than the bytes in the
// ring is -1 instead of reading zeros or wrapped bytes; any failure ends the
// data for both types (type 24 reads no block header after it); the history
// size is only worked out, and CINFO above 7 only refused, with the
// predictor on; and no decoded byte is ever skipped between Reads (the
// extra count stays 0 for every predictor).
#include "compress/flate.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "compress/bitreader.h"
#include "compress/prefixcode.h"

namespace zqk::compress {

namespace {

using namespace deflate;

// Length and distance codes as (extra bits, base); symbols 286 and 287 give
// length 0.
struct FlateCode {
  uint32_t extra;
  uint16_t base;
};
constexpr std::array<FlateCode, 32> kFlateLengths = [] {
  std::array<FlateCode, 32> t{};
  for (unsigned i = 0; i < 29; ++i) t[i] = {kLengthExtra[i], kLengthBase[i]};
  return t;
}();
constexpr std::array<FlateCode, 30> kFlateDistances = [] {
  std::array<FlateCode, 30> t{};
  for (unsigned i = 0; i < 30; ++i) t[i] = {kDistExtra[i], kDistBase[i]};
  return t;
}();

constexpr unsigned kMaxCodeBits = 15;
constexpr uint32_t kNoSymbol = 0xFFFF;  // a code that does not decode within 15 bits

IOFlateState* stateOf(IOCompressStream* s) { return static_cast<IOFlateState*>(s->state); }

// The symbol whose code of `length` bits is `code`, if any.
bool rowMatch(const FlateTable& t, unsigned length, uint32_t code, uint32_t* symbol) {
  const uint32_t lo = t.first[length];
  const uint32_t n = t.first[length + 1] - lo;
  if (n == 0) return false;
  const uint32_t c0 = t.rows[lo].code;
  if (code < c0 || code - c0 >= n) return false;
  *symbol = t.rows[lo + (code - c0)].symbol;
  return true;
}

// ---- lookups ----

// The row decoding as the lookup filler drives it: the place is the code
// read so far (depth bits, first bit most significant).
struct RowWalk {
  const FlateTable* t;
  uint32_t root() const { return 0; }
  bool leaf(uint32_t code, unsigned depth, uint32_t* symbol) const {
    if (depth == 0) return false;
    if (rowMatch(*t, depth, code, symbol)) return true;
    if (depth < kMaxCodeBits) return false;
    *symbol = kNoSymbol;
    return true;
  }
  uint32_t next(uint32_t code, unsigned, unsigned bit) const { return code << 1 | bit; }
};

// Symbol entries of the byte path: bits 0-4 the bits to consume, bit 5 set
// for a place to walk on from; bits 16-31 the symbol or the place.
constexpr uint32_t kSymbolNode = 1u << 5;

template <unsigned Bits, class FastEntry>
void fillLookups(const FlateTable& t, uint32_t* fast, uint32_t* symbols, FastEntry fastEntry) {
  fillLookup<BitOrder::lsbFirst>(fast, Bits, RowWalk{&t}, fastEntry,
                                 [](uint32_t code) { return makeEntry(kNode, Bits, 0, code); });
  fillLookup<BitOrder::lsbFirst>(
      symbols, Bits, RowWalk{&t}, [](uint32_t symbol, unsigned depth) { return depth | symbol << 16; },
      [](uint32_t code) { return Bits | kSymbolNode | code << 16; });
}

void fillTableLookups(IOFlateState* st) {
  fillLookups<kLitTableBits>(st->lit, st->litFast, st->litSymbols, litLenEntry);
  fillLookups<kDistTableBits>(st->dist, st->distFast, st->distSymbols, distEntry);
}

// The fast loop's walk beyond a lookup: on from `code` after the table's
// bits; kNoSymbol when nothing decodes within 15 bits.
struct RowWalkOn {
  const FlateTable* litTable;
  const FlateTable* distTable;
  template <class Reader>
  static uint32_t walk(const FlateTable& t, uint32_t code, unsigned depth, Reader& br) {
    uint32_t symbol;
    while (depth < kMaxCodeBits) {
      if (br.available() == 0) br.refill();
      code = code << 1 | br.take(1);
      if (rowMatch(t, ++depth, code, &symbol)) return symbol;
    }
    return kNoSymbol;
  }
  template <class Reader>
  uint32_t lit(uint32_t code, Reader& br) const {
    return walk(*litTable, code, kLitTableBits, br);
  }
  template <class Reader>
  uint32_t dist(uint32_t code, Reader& br) const {
    return walk(*distTable, code, kDistTableBits, br);
  }
};

// ---- tables ----

struct FixedTables {
  FlateRow rows[kFlateRows];
  uint32_t litFirst[17];
  uint32_t distFirst[17];
  uint32_t litFast[1u << kLitTableBits];
  uint32_t distFast[1u << kDistTableBits];
  uint32_t litSymbols[1u << kLitTableBits];
  uint32_t distSymbols[1u << kDistTableBits];
};

// The fixed code of RFC 1951 section 3.2.6, built once: literal/length
// lengths 8, 9, 7, 8 and 30 distance codes of 5 bits (so the 5-bit codes 30
// and 31 never decode).
const FixedTables& fixedTables() {
  static const FixedTables fixed = [] {
    FixedTables f{};
    IOFlateState st{};
    for (unsigned i = 0; i < 288; ++i) st.rows[i].length = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (unsigned i = 0; i < 30; ++i) st.rows[kFlateFixedDistRow + i].length = 5;
    st.lit.rows = st.rows;
    st.dist.rows = st.rows + kFlateFixedDistRow;
    IOFlateBuildTable(&st.lit, 288);
    IOFlateBuildTable(&st.dist, 30);
    fillTableLookups(&st);
    std::memcpy(f.rows, st.rows, sizeof f.rows);
    std::memcpy(f.litFirst, st.lit.first, sizeof f.litFirst);
    std::memcpy(f.distFirst, st.dist.first, sizeof f.distFirst);
    std::memcpy(f.litFast, st.litFast, sizeof f.litFast);
    std::memcpy(f.distFast, st.distFast, sizeof f.distFast);
    std::memcpy(f.litSymbols, st.litSymbols, sizeof f.litSymbols);
    std::memcpy(f.distSymbols, st.distSymbols, sizeof f.distSymbols);
    return f;
  }();
  return fixed;
}

void IOFlateFixedTables(IOFlateState* st) {
  const FixedTables& f = fixedTables();
  std::memcpy(st->rows, f.rows, sizeof st->rows);
  std::memcpy(st->lit.first, f.litFirst, sizeof st->lit.first);
  std::memcpy(st->dist.first, f.distFirst, sizeof st->dist.first);
  st->lit.rows = st->rows;
  st->dist.rows = st->rows + kFlateFixedDistRow;
  std::memcpy(st->litFast, f.litFast, sizeof st->litFast);
  std::memcpy(st->distFast, f.distFast, sizeof st->distFast);
  std::memcpy(st->litSymbols, f.litSymbols, sizeof st->litSymbols);
  std::memcpy(st->distSymbols, f.distSymbols, sizeof st->distSymbols);
}

// ---- bits ----

// n bits (n <= 16), first bit least significant. 0, -9 at the end of input,
// or the input's failure.
[[nodiscard]] IOERR IOFlateGetBits(IOCompressStream* s, IOFlateState* st, unsigned n, uint32_t* value) {
  while (st->bitCount < static_cast<int32_t>(n)) {
    IOERR r = inputNeed(s);
    if (r != 0) return r;
    st->bitBuffer |= uint32_t{s->input[s->inputIndex++]} << st->bitCount;
    st->bitCount += 8;
  }
  *value = st->bitBuffer & ((1u << n) - 1u);
  st->bitBuffer >>= n;
  st->bitCount -= static_cast<int32_t>(n);
  return 0;
}

// Decodes one symbol: through the lookup when the input buffer holds the
// bits it needs, then (or else) bit by bit over the rows. 0; -1 when no code
// matches within 15 bits; -9 at the end of input (the reservoir emptied).
[[nodiscard]] IOERR IOFlateDecodeSymbol(IOCompressStream* s, IOFlateState* st, const FlateTable& t,
                                        const uint32_t* lookup, unsigned lookupBits, uint32_t* symbol) {
  uint32_t code = 0;
  unsigned depth = 0;
  if (lookup != nullptr && !st->careful && s->inputHeld - s->inputIndex >= 2) {
    // The reservoir's bits and the next two bytes: at least 16 bits.
    const auto have = static_cast<unsigned>(st->bitCount);
    const uint32_t v = st->bitBuffer | uint32_t{s->input[s->inputIndex]} << have |
                       uint32_t{s->input[s->inputIndex + 1]} << (have + 8);
    const uint32_t e = lookup[v & ((1u << lookupBits) - 1u)];
    const unsigned used = e & 31u;
    if (used <= have) {
      st->bitBuffer >>= used;
      st->bitCount -= static_cast<int32_t>(used);
    } else {
      const unsigned bytes = (used - have + 7) / 8;
      s->inputIndex += bytes;
      const unsigned left = have + 8 * bytes - used;
      st->bitBuffer = (v >> used) & ((1u << left) - 1u);
      st->bitCount = static_cast<int32_t>(left);
    }
    if ((e & kSymbolNode) == 0) {
      *symbol = e >> 16;
      return *symbol == kNoSymbol ? IOERR_FAIL : 0;
    }
    code = e >> 16;
    depth = used;
  }
  while (depth < kMaxCodeBits) {
    uint32_t bit;
    IOERR r = IOFlateGetBits(s, st, 1, &bit);
    if (r != 0) {
      st->bitBuffer = 0;
      st->bitCount = 0;
      return r;
    }
    code = code << 1 | bit;
    if (rowMatch(t, ++depth, code, symbol)) return 0;
  }
  return IOERR_FAIL;
}

// ---- block headers ----

[[nodiscard]] IOERR IOFlateDynamicHeader(IOCompressStream* s, IOFlateState* st) {
  uint32_t v;
  IOERR r = IOFlateGetBits(s, st, 5, &v);
  if (r != 0) return r;
  const uint32_t hlit = v + 257;
  if ((r = IOFlateGetBits(s, st, 5, &v)) != 0) return r;
  const uint32_t hdist = v + 1;
  if ((r = IOFlateGetBits(s, st, 4, &v)) != 0) return r;
  const uint32_t hclen = v + 4;
  if (hdist > 30) return IOERR_FAIL;  // distance symbols 30 and 31 have no meaning

  FlateRow lenRows[19] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    if ((r = IOFlateGetBits(s, st, 3, &v)) != 0) return r;
    lenRows[kCodeLenOrder[i]].length = static_cast<uint16_t>(v);
  }
  FlateTable lenTable{{}, lenRows};
  IOFlateBuildTable(&lenTable, 19);

  // Literal/length and distance lengths as one sequence into the rows;
  // a repeat may run on past HLIT + HDIST, never past the last row.
  const uint32_t total = hlit + hdist;
  uint32_t i = 0;
  uint16_t previous = 0;
  while (i < total) {
    uint32_t sym;
    if ((r = IOFlateDecodeSymbol(s, st, lenTable, nullptr, 0, &sym)) != 0) return r;
    if (sym < 16) {
      previous = static_cast<uint16_t>(sym);
      st->rows[i++].length = previous;
      continue;
    }
    uint32_t repeat;
    uint16_t value = 0;
    if (sym == 16) {
      if ((r = IOFlateGetBits(s, st, 2, &v)) != 0) return r;
      repeat = 3 + v;
      value = previous;
    } else if (sym == 17) {
      if ((r = IOFlateGetBits(s, st, 3, &v)) != 0) return r;
      repeat = 3 + v;
    } else {
      if ((r = IOFlateGetBits(s, st, 7, &v)) != 0) return r;
      repeat = 11 + v;
    }
    for (; repeat > 0 && i < kFlateRows; --repeat) st->rows[i++].length = value;
    previous = value;
  }
  st->lit.rows = st->rows;
  IOFlateBuildTable(&st->lit, static_cast<uint16_t>(hlit));
  st->dist.rows = st->rows + hlit;
  IOFlateBuildTable(&st->dist, static_cast<uint16_t>(hdist));
  fillTableLookups(st);
  return 0;
}

[[nodiscard]] IOERR IOFlateBlockHeader(IOCompressStream* s, IOFlateState* st) {
  IOERR r;
  // Each cabinet data block begins with "CK"; the bits left of the block
  // before are padding.
  if (s->type == IOCOMPRESS_MSZIP && (!st->started || st->finalSeen)) {
    uint8_t sig[2];
    uint32_t got = 0;
    if ((r = IOPeekBuf(s, sig, 2, &got)) != 0) return r;
    if (got == 2 && sig[0] == 'C' && sig[1] == 'K') {
      st->bitBuffer = 0;
      st->bitCount = 0;
      if ((r = IOReadBuf(s, sig, 2, &got)) != 0) return r;
    }
  }
  st->started = 1;
  uint32_t v;
  if ((r = IOFlateGetBits(s, st, 3, &v)) != 0) return r;
  st->finalSeen = v & 1u;
  switch (v >> 1) {
    case 0: {
      st->blockKind = 0;
      st->bitBuffer = 0;
      st->bitCount = 0;
      uint8_t len[4];
      uint32_t got;
      if ((r = IOReadBuf(s, len, 4, &got)) != 0) return r;
      const uint32_t length = len[0] | uint32_t{len[1]} << 8;
      const uint32_t nlength = len[2] | uint32_t{len[3]} << 8;
      if ((length ^ 0xFFFFu) != nlength) return IOERR_FAIL;
      st->storedLeft = length;
      break;
    }
    case 1:
      st->blockKind = 1;
      IOFlateFixedTables(st);
      break;
    case 2:
      st->blockKind = 1;
      if ((r = IOFlateDynamicHeader(s, st)) != 0) return r;
      break;
    default:
      return IOERR_FAIL;
  }
  st->needHeader = 0;
  return 0;
}

// ---- decoding ----

IOERR endWith(IOFlateState* st, IOERR r) {
  st->ended = 1;
  st->finalSeen = 1;
  st->needHeader = 1;
  st->pending = 0;
  return r;
}

void historyPut(IOPredictorState* p, uint8_t byte) {
  p->history[p->historyPos] = byte;
  p->historyPos = static_cast<uint16_t>((p->historyPos + 1) & p->historyMask);
  if (p->historyFill <= p->historyMask) ++p->historyFill;
}

// Decodes one literal/length symbol of a Huffman block and stacks its bytes
// (none for an end of block, which asks for the next header).
[[nodiscard]] IOERR huffmanSymbol(IOCompressStream* s, IOFlateState* st) {
  uint32_t sym;
  IOERR r = IOFlateDecodeSymbol(s, st, st->lit, st->litSymbols, kLitTableBits, &sym);
  if (r != 0) return r;
  IOPredictorState* p = st->predictor;
  if (sym < 256) {
    st->stack[0] = static_cast<uint8_t>(sym);
    st->pending = 1;
    if (p != nullptr) historyPut(p, static_cast<uint8_t>(sym));
    return 0;
  }
  if (sym == 256) {
    st->needHeader = 1;
    return 0;
  }
  if (sym - 257 >= kFlateLengths.size()) return IOERR_FAIL;
  const FlateCode lc = kFlateLengths[sym - 257];
  uint32_t extra;
  if ((r = IOFlateGetBits(s, st, lc.extra, &extra)) != 0) return r;
  const uint32_t length = lc.base + extra;
  uint32_t dsym;
  if ((r = IOFlateDecodeSymbol(s, st, st->dist, st->distSymbols, kDistTableBits, &dsym)) != 0) return r;
  if (dsym >= kFlateDistances.size()) return IOERR_FAIL;
  const FlateCode dc = kFlateDistances[dsym];
  if ((r = IOFlateGetBits(s, st, dc.extra, &extra)) != 0) return r;
  const auto distance = static_cast<uint16_t>(dc.base + extra);
  if (length == 0) return 0;
  // Byte j of the match goes to stack[length - 1 - j]: the first on top.
  uint8_t* const stack = st->stack;
  if (p != nullptr) {
    if (distance > p->historyFill) return IOERR_FAIL;
    for (uint32_t j = 0; j < length; ++j) {
      const uint8_t b = p->history[(p->historyPos - distance) & p->historyMask];
      historyPut(p, b);
      stack[length - 1 - j] = b;
    }
  } else {
    if (distance > s->windowFill) return IOERR_FAIL;
    const uint8_t* from = s->window + s->windowFill - distance;
    for (uint32_t j = 0; j < length; ++j)
      stack[length - 1 - j] = j < distance ? from[j] : stack[length - 1 - j + distance];
  }
  st->pending = length;
  return 0;
}

// Copies stored bytes straight from the input into the window (no
// predictor): as the byte path would, up to the request, the block's end or
// the window's end.
[[nodiscard]] IOERR storedCopy(IOCompressStream* s, IOFlateState* st, uint32_t wanted, uint32_t* made) {
  IOERR r = inputNeed(s);
  if (r != 0) return endWith(st, r);
  uint32_t n = s->inputHeld - s->inputIndex;
  if (n > st->pending) n = st->pending;
  if (n > wanted - *made) n = wanted - *made;
  if (n > windowEnd(s) - s->windowFill) n = windowEnd(s) - s->windowFill;
  std::memcpy(s->window + s->windowFill, s->input + s->inputIndex, n);
  s->windowFill += n;
  s->inputIndex += n;
  st->pending -= n;
  if (st->pending == 0) st->needHeader = 1;
  *made += n;
  return 0;
}

IOERR IOFlateOpen(IOCompressStream* s) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = static_cast<IOFlateState*>(std::calloc(1, sizeof(IOFlateState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  s->stateAlloc = s->state = st;
  const bool predictor = s->param4 > 1;
  uint32_t historySize = 0;
  if (s->type == IOCOMPRESS_FLATE) {
    uint8_t header[2];
    uint32_t got;
    r = IOReadBuf(s, header, 1, &got);
    if (r == 0) r = IOReadBuf(s, header + 1, 1, &got);
    if (r == 0) {
      const unsigned cinfo = header[0] >> 4;
      if ((header[0] & 0x0F) != 8 || ((header[0] << 8) | header[1]) % 31 != 0 || (header[1] & 0x20) != 0 ||
          (predictor && cinfo > 7)) {
        r = IOERR_FAIL;
      } else if (predictor) {
        historySize = 32768u >> (7 - cinfo);
        st->historySize = static_cast<uint16_t>(historySize);
      }
    }
  }
  if (r == 0 && predictor) {
    // Cabinet data never runs through a predictor.
    if (s->type != IOCOMPRESS_FLATE) r = IOERR_FAIL;
    if (r == 0) r = IOPredictorCreate(s, IOFlateGetByte, historySize, &st->predictorAlloc);
    st->predictor = st->predictorAlloc;
  }
  if (r != 0) {
    IOPredictorFree(st->predictorAlloc);
    std::free(st);
    s->stateAlloc = s->state = nullptr;
    return r;
  }
  st->needHeader = 1;
  return 0;
}

IOERR IOFlateRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  IOFlateState* st = stateOf(s);
  if (st == nullptr) return IOERR_EOF;
  *produced = 0;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  return byteSourceRead(s, st->predictor, IOFlateGetByte, want, produced, [&](uint32_t* made) {
    if (st->careful || st->ended) return IOERR{0};
    if (st->pending > 0 && st->blockKind == 0) return storedCopy(s, st, want, made);
    if (st->pending == 0 && !st->needHeader && st->blockKind != 0) {
      auto bits = static_cast<uint32_t>(st->bitCount);
      fastDeflate(s, st->litFast, st->distFast, RowWalkOn{&st->lit, &st->dist}, &st->bitBuffer, &bits, want, made);
      st->bitCount = static_cast<int32_t>(bits);
    }
    return IOERR{0};
  });
}

void IOFlateClose(IOCompressStream* s) {
  IOFlateState* st = stateOf(s);
  IOPredictorFree(st->predictorAlloc);
  st->predictorAlloc = st->predictor = nullptr;
}

}  // namespace

void IOFlateBuildTable(FlateTable* t, uint16_t count) {
  uint32_t perLength[16] = {};
  for (uint32_t i = 0; i < count; ++i) ++perLength[t->rows[i].length];
  t->first[0] = 0;
  for (unsigned k = 0; k < 16; ++k) t->first[k + 1] = t->first[k] + perLength[k];
  uint32_t next[16] = {};
  uint32_t code = 0;
  perLength[0] = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  uint32_t cursor[16];
  std::memcpy(cursor, t->first, sizeof cursor);
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned l = t->rows[i].length;
    FlateRow& row = t->rows[cursor[l]++];
    row.code = l > 0 ? next[l]++ : 0;
    row.symbol = i;
  }
}

IOERR IOFlateGetByte(IOCompressStream* s, uint8_t* out) {
  IOFlateState* st = stateOf(s);
  if (st == nullptr || st->ended) return IOERR_EOF;
  for (;;) {
    if (st->pending > 0) {
      if (st->blockKind != 0) {
        *out = st->stack[--st->pending];
        return 0;
      }
      IOERR r = inputNeed(s);
      if (r != 0) return endWith(st, r);
      const uint8_t b = s->input[s->inputIndex++];
      if (st->predictor != nullptr) historyPut(st->predictor, b);
      if (--st->pending == 0) st->needHeader = 1;
      *out = b;
      return 0;
    }
    IOERR r;
    if (st->needHeader) {
      if (st->finalSeen && s->type != IOCOMPRESS_MSZIP) return endWith(st, IOERR_EOF);
      if ((r = IOFlateBlockHeader(s, st)) != 0) return endWith(st, r);
      if (st->blockKind == 0) {
        st->pending = st->storedLeft;
        if (st->pending == 0) st->needHeader = 1;
      }
      continue;
    }
    if ((r = huffmanSymbol(s, st)) != 0) return endWith(st, r);
  }
}

void flateSetCareful(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->careful = on;
}

const DecoderType kFlateType = {IOFlateOpen, IOFlateRead, IOFlateClose, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
