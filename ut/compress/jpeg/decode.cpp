// JPEG decoder (ITU-T T.81 | ISO/IEC 10918-1, "Digital compression and
// coding of continuous-tone still images": Annex B for the markers, F.2 for
// sequential Huffman decoding, A.3.3 for the IDCT), type 9 of the decoder
// stream.
//
// Open parses the markers up to the first SOS. Reading then decodes one row
// of MCUs at a time into a planar cache (chroma upsampled by replication,
// colour converted with fixed-point constants when the transform is on) and
// copies samples out interleaved. Entropy-coded bytes are destuffed into a
// buffer of their own, which stops at the next marker; the shared bit
// reader runs over it, so a block that needs bits past a marker or past the
// end of the input reads padding, is seen as overrun and fails. Huffman
// symbols are resolved by a lookup of the next 11 bits, filled by the shared
// prefix-code filler from the canonical code table's own decoding, which
// decides every longer code.
//
// Differences from libjpeg: only one interleaved scan of every frame
// component is decoded (progressive, lossless, arithmetic, hierarchical and
// multi-scan files read as empty); samples at the clamp range's edge
// saturate; a header failure gives an empty stream, a decoding failure ends
// the stream after the rows already decoded.
// Deliberate departures from the plain description of this decoder: a
// magnitude category above 11 fails the block instead of shifting by 32 or
// more; a first scan that is not interleaved over every component, a
// segment length below 2, a DHT or DQT segment whose tables run past its
// length, a Huffman table of more than 256 values or with more codes of a
// length than that length holds, and an image of more than 4 GiB of samples
// are header failures.
#include <cstdlib>
#include <cstring>

#include "compress/bitreader.h"
#include "compress/prefixcode.h"
#include "compress/jpeg/jpeg.h"

namespace zqk::compress {

namespace {

using Reader = BitReader<BitOrder::msbFirst>;

// Header and entropy-data faults.
constexpr IOERR kBad = IOERR_UNSUPPORTED;

// Zigzag position to natural (row-major) index, T.81 Figure A.6.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The most bits one block can take: a DC symbol and 63 AC symbols, each of
// at most 16 code bits and 11 magnitude bits.
constexpr uint32_t kBlockMaxBytes = (64 * (16 + 11) + 7) / 8;
// The reader loads 8 bytes at a time ahead of what it consumes.
constexpr uint32_t kBlockNeed = kBlockMaxBytes + 8;
static_assert(kBlockNeed * 4 <= kJpegEntropyBuffer, "the entropy buffer holds several worst-case blocks");
static_assert(10 * kBlockMaxBytes + 8 <= kJpegEntropyBuffer / 2, "an MCU of the usual 10 blocks has one reader");

// The largest magnitude category with a meaning for 8-bit samples.
constexpr unsigned kMaxCategory = 11;

IOJpegState* stateOf(IOCompressStream* s) { return static_cast<IOJpegState*>(s->state); }

// ---- header input ----

[[nodiscard]] IOERR getByte(IOCompressStream* s, uint8_t* b) {
  if (inputNeed(s) != 0) return IOERR_EOF;
  *b = s->input[s->inputIndex++];
  return 0;
}

[[nodiscard]] IOERR IOJpegGetWord(IOCompressStream* s, uint16_t* value) {
  uint8_t hi, lo;
  if (getByte(s, &hi) != 0 || getByte(s, &lo) != 0) return IOERR_EOF;
  *value = static_cast<uint16_t>(hi << 8 | lo);
  return 0;
}

[[nodiscard]] IOERR skipBytes(IOCompressStream* s, uint32_t n) {
  while (n > 0) {
    if (inputNeed(s) != 0) return IOERR_EOF;
    uint32_t take = s->inputHeld - s->inputIndex;
    if (take > n) take = n;
    s->inputIndex += take;
    n -= take;
  }
  return 0;
}

// The length word of a segment, less its own two bytes.
[[nodiscard]] IOERR segmentPayload(IOCompressStream* s, uint32_t* payload) {
  uint16_t len;
  if (IOJpegGetWord(s, &len) != 0) return IOERR_EOF;
  if (len < 2) return kBad;
  *payload = len - 2u;
  return 0;
}

// The next marker code: bytes up to a 0xFF are skipped, fill bytes 0xFF
// are skipped, and 0xFF 0x00 is no marker. A marker that stopped the
// entropy buffer is taken first.
[[nodiscard]] IOERR IOJpegNextMarker(IOCompressStream* s, IOJpegState* st, uint32_t* code) {
  if (st != nullptr && st->pendingMarker != 0) {
    *code = st->pendingMarker;
    st->pendingMarker = 0;
    return 0;
  }
  *code = 256;
  for (;;) {
    uint8_t b;
    do {
      if (getByte(s, &b) != 0) return IOERR_EOF;
    } while (b != 0xFF);
    do {
      if (getByte(s, &b) != 0) return IOERR_EOF;
    } while (b == 0xFF);
    if (b != 0) {
      *code = b;
      return 0;
    }
  }
}

// ---- tables and records ----

template <typename T>
void replaceTable(T** alloc, T** ptr, T* fresh) {
  std::free(*alloc);
  *alloc = *ptr = fresh;
}

// The canonical code table's bit-by-bit decoding, as the lookup filler
// drives it (prefixcode.h): a place is the code read so far.
struct CanonicalWalk {
  const IOJpegHuffTable* t;
  uint32_t root() const { return 0; }
  bool leaf(uint32_t code, unsigned length, uint32_t* symbol) const {
    if (length == 0 || code - t->firstCode[length] >= t->count[length]) return false;
    *symbol = t->values[t->valueIndex[length] + code - t->firstCode[length]];
    return true;
  }
  uint32_t next(uint32_t code, unsigned, unsigned bit) const { return code << 1 | bit; }
};

// Fills the lookup in front of the canonical code table; codes longer than
// the lookup get 0, and the table decides them from the bit after it on.
void fillSymbolLookup(IOJpegHuffTable* t) {
  fillLookup<BitOrder::msbFirst>(
      t->lookup, kJpegLookupBits, CanonicalWalk{t},
      [](uint32_t symbol, unsigned length) { return static_cast<uint16_t>(length << 8 | symbol); },
      [](uint32_t) { return uint16_t{0}; });
}

[[nodiscard]] IOERR IOJpegReadHuffmanTables(IOCompressStream* s, IOJpegState* st) {
  uint32_t payload;
  IOERR r = segmentPayload(s, &payload);
  if (r != 0) return r;
  int64_t remaining = payload;
  while (remaining > 0) {
    uint8_t tcth;
    if (getByte(s, &tcth) != 0) return IOERR_EOF;
    const unsigned th = tcth & 15u;
    const bool isAc = (tcth & 0x10) != 0;
    // Bit 4 marks an AC table; a DC table's byte is its number alone.
    if (th >= 4 || (!isAc && tcth >= 4)) return kBad;
    auto* t = static_cast<IOJpegHuffTable*>(std::calloc(1, sizeof(IOJpegHuffTable)));
    if (t == nullptr) return IOERR_NOMEMORY;
    if (isAc) {
      replaceTable(&st->acAlloc[th], &st->ac[th], t);
      if (th + 1u > st->acCount) st->acCount = static_cast<uint8_t>(th + 1);
    } else {
      replaceTable(&st->dcAlloc[th], &st->dc[th], t);
      if (th + 1u > st->dcCount) st->dcCount = static_cast<uint8_t>(th + 1);
    }
    uint32_t code = 0, values = 0;
    for (unsigned k = 1; k <= 16; ++k) {
      uint8_t n;
      if (getByte(s, &n) != 0) return IOERR_EOF;
      t->valueIndex[k] = static_cast<uint16_t>(values);
      t->firstCode[k] = code;
      t->count[k] = n;
      values += n;
      code += n;
      // More codes of length k than k bits hold: no prefix code.
      if (code > (1u << k)) return kBad;
      code <<= 1;
    }
    if (values > kJpegMaxValues) return kBad;
    uint32_t got;
    if (IOReadBuf(s, t->values, values, &got) != 0) return IOERR_EOF;
    fillSymbolLookup(t);
    remaining -= 17 + int64_t{values};
  }
  // Tables that ran past the segment have eaten what follows it.
  return remaining == 0 ? 0 : kBad;
}

[[nodiscard]] IOERR IOJpegReadQuantTables(IOCompressStream* s, IOJpegState* st) {
  uint32_t payload;
  IOERR r = segmentPayload(s, &payload);
  if (r != 0) return r;
  int64_t remaining = payload;
  while (remaining > 0) {
    uint8_t pqtq;
    if (getByte(s, &pqtq) != 0) return IOERR_EOF;
    if ((pqtq >> 4) != 0 || (pqtq & 15) >= 4) return IOERR_FAIL;
    const unsigned tq = pqtq & 15u;
    auto* q = static_cast<uint8_t*>(std::calloc(64, 1));
    if (q == nullptr) return IOERR_NOMEMORY;
    replaceTable(&st->quantAlloc[tq], &st->quant[tq], q);
    uint8_t zz[64];
    uint32_t got;
    if (IOReadBuf(s, zz, 64, &got) != 0) return IOERR_EOF;
    for (unsigned k = 0; k < 64; ++k) q[kZigzag[k]] = zz[k];
    if (tq + 1u > st->quantCount) st->quantCount = static_cast<uint8_t>(tq + 1);
    remaining -= 65;
  }
  return remaining == 0 ? 0 : kBad;
}

[[nodiscard]] IOERR IOJpegReadFrameHeader(IOCompressStream* s, IOJpegState* st) {
  uint16_t lf, y, x;
  uint8_t p, nf;
  if (IOJpegGetWord(s, &lf) != 0 || getByte(s, &p) != 0 || IOJpegGetWord(s, &y) != 0 ||
      IOJpegGetWord(s, &x) != 0 || getByte(s, &nf) != 0)
    return IOERR_EOF;
  st->height = y;
  st->width = x;
  if (nf < 1 || nf > 4) return IOERR_FAIL;
  st->componentCount = nf;
  if (p != 8 || x == 0) return kBad;
  // The decoded stream's offsets are 32-bit.
  if (uint64_t{x} * y * nf > kMaxDecoded) return kBad;
  for (unsigned i = 0; i < 4; ++i) {
    replaceTable(&st->componentAlloc[i], &st->component[i], static_cast<IOJpegComponent*>(nullptr));
  }
  unsigned maxH = 0, maxV = 0;
  for (unsigned i = 0; i < nf; ++i) {
    uint8_t ci, hv, tq;
    if (getByte(s, &ci) != 0 || getByte(s, &hv) != 0 || getByte(s, &tq) != 0) return IOERR_EOF;
    auto* c = static_cast<IOJpegComponent*>(std::calloc(1, sizeof(IOJpegComponent)));
    if (c == nullptr) return IOERR_NOMEMORY;
    st->componentAlloc[i] = st->component[i] = c;
    c->id = ci;
    c->h = hv >> 4;
    c->v = hv & 15;
    if (tq >= 4) return IOERR_FAIL;
    c->tq = tq;
    if (c->h == 0 || c->v == 0) return kBad;
    if (c->h > maxH) maxH = c->h;
    if (c->v > maxV) maxV = c->v;
  }
  // A single component is always sampled 1 x 1.
  const unsigned minH = nf == 1 ? st->component[0]->h : 1, minV = nf == 1 ? st->component[0]->v : 1;
  maxH /= minH;
  maxV /= minV;
  for (unsigned i = 0; i < nf; ++i) {
    IOJpegComponent* c = st->component[i];
    c->h = static_cast<uint8_t>(c->h / minH);
    c->v = static_cast<uint8_t>(c->v / minV);
    if (maxH % c->h != 0 || maxV % c->v != 0) return kBad;
  }
  st->mcuWidth = static_cast<uint8_t>(8 * maxH);  // at most 120
  st->mcuHeight = static_cast<uint8_t>(8 * maxV);
  st->paddedWidth = (uint32_t{x} + st->mcuWidth - 1) / st->mcuWidth * st->mcuWidth;
  replaceTable(&st->cacheAlloc, &st->cache, static_cast<uint8_t*>(nullptr));
  const size_t cacheSize = size_t{st->mcuHeight} * nf * st->paddedWidth;
  auto* cache = static_cast<uint8_t*>(std::calloc(cacheSize, 1));
  if (cache == nullptr) return IOERR_NOMEMORY;
  st->cacheAlloc = st->cache = cache;
  st->currentRow = st->mcuHeight;
  return 0;
}

[[nodiscard]] IOERR IOJpegReadScanHeader(IOCompressStream* s, IOJpegState* st) {
  uint16_t ls;
  uint8_t ns;
  if (IOJpegGetWord(s, &ls) != 0 || getByte(s, &ns) != 0) return IOERR_EOF;
  if (ls != 6 + 2 * ns) return kBad;
  // One scan must carry every frame component (and a frame must come first).
  if (st->cache == nullptr || ns != st->componentCount) return kBad;
  for (unsigned i = 0; i < ns; ++i) {
    uint8_t cs, tdta;
    if (getByte(s, &cs) != 0 || getByte(s, &tdta) != 0) return IOERR_EOF;
    IOJpegComponent* c = nullptr;
    for (unsigned k = 0; k < st->componentCount && c == nullptr; ++k)
      if (st->component[k]->id == cs) c = st->component[k];
    if (c == nullptr) return kBad;
    c->inScan = 1;
    c->td = tdta >> 4;
    c->ta = tdta & 15;
    if (c->td >= 4 || c->ta >= 4) return kBad;
  }
  for (unsigned k = 0; k < st->componentCount; ++k)
    if (st->component[k]->inScan == 0) return kBad;
  uint8_t ahal;
  if (getByte(s, &st->ss) != 0 || getByte(s, &st->se) != 0 || getByte(s, &ahal) != 0) return IOERR_EOF;
  st->ah = ahal >> 4;
  st->al = ahal & 15;
  if (st->ss != 0 && (st->ss > st->se || st->se >= 64 || st->componentCount != 1)) return kBad;
  if (st->ah != 0 && st->al != st->ah - 1) return kBad;
  if (st->al > 13) return kBad;
  return 0;
}

[[nodiscard]] IOERR IOJpegReadAdobeSegment(IOCompressStream* s, IOJpegState* st) {
  uint32_t payload;
  IOERR r = segmentPayload(s, &payload);
  if (r != 0) return r;
  uint8_t head[12];
  const uint32_t n = payload < 12 ? payload : 12;
  uint32_t got;
  if (n > 0 && IOReadBuf(s, head, n, &got) != 0) return IOERR_EOF;
  if (n == 12 && std::memcmp(head, "Adobe", 5) == 0) {
    st->adobe = 1;
    st->transform = head[11] != 0 ? 1 : 0;
  }
  return skipBytes(s, payload - n);
}

[[nodiscard]] IOERR IOJpegReadHeaders(IOCompressStream* s, IOJpegState* st) {
  st->width = st->height = 0;
  st->paddedWidth = 0;
  st->componentCount = st->quantCount = st->dcCount = st->acCount = 0;
  st->adobe = 0;
  st->restartInterval = 0;
  IOERR r;
  for (;;) {
    uint32_t code;
    if (IOJpegNextMarker(s, nullptr, &code) != 0) return kBad;
    switch (code) {
      case 0xC0:
      case 0xC1:
        r = IOJpegReadFrameHeader(s, st);
        break;
      case 0xC4:
        r = IOJpegReadHuffmanTables(s, st);
        break;
      case 0xD8:
        r = 0;
        break;
      case 0xDA:
        if ((r = IOJpegReadScanHeader(s, st)) != 0) return r;
        if (st->adobe == 0 && st->transform == 255) {
          const IOJpegComponent* const* c = st->component;
          st->transform = st->componentCount == 3 && c[0]->id == 1 && c[1]->id == 2 && c[2]->id == 3 ? 1 : 0;
        }
        st->currentComponent = 0;
        st->currentColumn = 0;
        st->rowsDelivered = 0;
        return 0;
      case 0xDB:
        r = IOJpegReadQuantTables(s, st);
        break;
      case 0xDD: {
        uint16_t len, ri;
        if (IOJpegGetWord(s, &len) != 0) return IOERR_EOF;
        if (len != 4) return kBad;
        if (IOJpegGetWord(s, &ri) != 0) return IOERR_EOF;
        st->restartInterval = ri;
        r = 0;
        break;
      }
      case 0xEE:
        r = IOJpegReadAdobeSegment(s, st);
        break;
      default:
        if (code >= 0xE0 && code <= 0xFE) {
          uint32_t payload;
          if ((r = segmentPayload(s, &payload)) == 0) r = skipBytes(s, payload);
        } else {
          r = kBad;
        }
        break;
    }
    if (r != 0) return r;
  }
}

// ---- entropy-coded data ----

// Brings the entropy buffer to at least kBlockNeed bytes ahead, or to
// everything up to the next marker or the end of the input.
void entropyFill(IOCompressStream* s, IOJpegState* st) {
  uint8_t* e = st->entropy;
  if (st->entropyPos > 0) {
    std::memmove(e, e + st->entropyPos, st->entropyLen - st->entropyPos);
    st->entropyLen -= st->entropyPos;
    st->entropyPos = 0;
  }
  while (st->entropyLen < kJpegEntropyBuffer && st->entropyStop == 0) {
    if (inputNeed(s) != 0) {
      st->entropyStop = 1;  // the input ended (or failed): no more data
      break;
    }
    const uint8_t* in = s->input + s->inputIndex;
    uint32_t n = s->inputHeld - s->inputIndex;
    if (n > kJpegEntropyBuffer - st->entropyLen) n = kJpegEntropyBuffer - st->entropyLen;
    const auto* ff = static_cast<const uint8_t*>(std::memchr(in, 0xFF, n));
    const uint32_t plain = ff != nullptr ? static_cast<uint32_t>(ff - in) : n;
    std::memcpy(e + st->entropyLen, in, plain);
    st->entropyLen += plain;
    s->inputIndex += plain;
    if (ff == nullptr) continue;
    ++s->inputIndex;  // the 0xFF
    for (;;) {
      uint8_t b;
      if (getByte(s, &b) != 0) {
        st->entropyStop = 1;
        break;
      }
      if (b == 0xFF) continue;
      if (b == 0) {
        e[st->entropyLen++] = 0xFF;
      } else {
        st->pendingMarker = b;
        st->entropyStop = 1;
      }
      break;
    }
  }
}

// Resolves a code of more than `from - 1` bits through the canonical table;
// `peek` holds the next 16 bits. 256 when no code of up to 16 bits matches.
inline uint32_t canonicalSymbol(const IOJpegHuffTable* t, uint32_t peek, unsigned from, unsigned* len) {
  for (unsigned k = from; k <= 16; ++k) {
    const uint32_t code = peek >> (16 - k);
    const uint32_t i = code - t->firstCode[k];
    if (i < t->count[k]) {
      *len = k;
      return t->values[t->valueIndex[k] + i];
    }
  }
  return 256;
}

template <bool Lookup>
inline uint32_t decodeSymbol(Reader& br, const IOJpegHuffTable* t) {
  if (br.available() < 32) br.refill();
  unsigned len = 0;
  uint32_t sym;
  if constexpr (Lookup) {
    const uint16_t e = t->lookup[br.peek(kJpegLookupBits)];
    if (e != 0) {
      br.consume(e >> 8);
      return e & 0xFFu;
    }
    sym = canonicalSymbol(t, br.peek(16), kJpegLookupBits + 1, &len);
  } else {
    sym = canonicalSymbol(t, br.peek(16), 1, &len);
  }
  if (sym < 256) br.consume(len);
  return sym;
}

// Receive and extend (T.81 F.2.2.1) of s <= kMaxCategory bits.
inline int32_t receiveExtend(Reader& br, unsigned s) {
  if (s == 0) return 0;
  const auto v = static_cast<int32_t>(br.take(s));
  return v < (1 << (s - 1)) ? v + 1 - (1 << s) : v;
}

// Decodes one block's coefficients (dequantised, by column: coef[8 j + r]
// at row r, column j) into coef, which holds zeros, and marks the rows that hold non-zero ones; the natural
// indices written go to set[0, *setCount). False for a bad code or
// category, a coefficient index past 63, or a missing table.
template <bool Lookup>
bool IOJpegDecodeBlock(Reader& br, const IOJpegHuffTable* dc, const IOJpegHuffTable* ac, const uint8_t* q,
                       int16_t* predictor, int32_t* coef, uint32_t* rows, uint32_t* acRows, uint8_t* set,
                       unsigned* setCount) {
  *setCount = 0;
  if (dc == nullptr || q == nullptr) return false;
  uint32_t s = decodeSymbol<Lookup>(br, dc);
  if (s > kMaxCategory) return false;
  *predictor = static_cast<int16_t>(*predictor + receiveExtend(br, s));
  coef[0] = *predictor * q[0];
  uint32_t rowMask = coef[0] != 0 ? 1 : 0, acMask = 0;
  for (unsigned k = 1; k < 64;) {
    if (ac == nullptr) return false;
    const uint32_t rs = decodeSymbol<Lookup>(br, ac);
    if (rs == 0) break;
    if (rs == 0xF0) {
      k += 16;
      continue;
    }
    if (rs > 0xFF) return false;
    k += rs >> 4;
    if (k > 63) return false;
    s = rs & 15u;
    if (s > kMaxCategory) return false;
    const unsigned n = kZigzag[k];
    const int32_t v = receiveExtend(br, s) * q[n];
    const unsigned byColumn = (n & 7) * 8 + (n >> 3);
    coef[byColumn] = v;
    set[(*setCount)++] = static_cast<uint8_t>(byColumn);
    if (v != 0) {
      rowMask |= 1u << (n >> 3);
      if ((n & 7) != 0) acMask |= 1u << (n >> 3);
    }
    ++k;
  }
  *rows = rowMask;
  *acRows = acMask;
  return true;
}

[[nodiscard]] bool restart(IOCompressStream* s, IOJpegState* st) {
  // The rest of the interval's data and of its last byte is dropped.
  st->entropyPos = st->entropyLen = 0;
  st->bitsLeft = 0;
  uint32_t code;
  if (IOJpegNextMarker(s, st, &code) != 0 || code != st->expectedRestart) return false;
  st->entropyStop = 0;
  st->expectedRestart = st->expectedRestart == 0xD7 ? 0xD0 : st->expectedRestart + 1;
  st->mcusLeft = st->restartInterval;
  for (unsigned c = 0; c < st->componentCount; ++c) st->component[c]->dcPredictor = 0;
  return true;
}

// Converts the image's columns of every cached row in place (the padding
// columns are never delivered).
void convertRow(IOJpegState* st) {
  const uint32_t pitch = st->paddedWidth;
  const uint32_t plane = st->mcuHeight * pitch;
  for (uint32_t y = 0; y < st->mcuHeight; ++y) {
    uint8_t* p0 = st->cache + y * pitch;
    jpegConvert(p0, p0 + plane, p0 + 2 * plane, st->width, st->componentCount == 4);
  }
}

// Runs fn(reader) over the entropy buffer, filled first to `need` bytes
// ahead where the data allows, and saves the reader's place. False when fn
// fails or needed bits past a marker or the end of the input.
template <class Fn>
bool withReader(IOCompressStream* s, IOJpegState* st, uint32_t need, Fn&& fn) {
  if (st->entropyLen - st->entropyPos < need && st->entropyStop == 0) entropyFill(s, st);
  Reader br(st->entropy + st->entropyPos, st->entropy + st->entropyLen, st->bits, st->bitsLeft);
  const Reader::Mark m = br.mark();
  bool ok = fn(br);
  if (br.overrun()) {
    br.rewind(m);
    ok = false;
  }
  uint32_t bits;
  unsigned count;
  st->entropyPos = static_cast<uint32_t>(br.finish(&bits, &count) - st->entropy);
  st->bits = static_cast<uint8_t>(bits);
  st->bitsLeft = static_cast<uint8_t>(count);
  return ok;
}

template <bool Lookup>
bool IOJpegDecodeMcuRow(IOCompressStream* s, IOJpegState* st) {
  alignas(64) int32_t coef[64] = {};
  uint8_t set[64];
  const uint32_t pitch = st->paddedWidth;
  unsigned blocks = 0;
  for (unsigned c = 0; c < st->componentCount; ++c) blocks += st->component[c]->h * st->component[c]->v;
  // An MCU of up to 4 x 15 x 15 blocks; one reader serves a whole MCU when
  // its worst case fits the buffer comfortably, else each block has its own.
  const uint32_t mcuNeed = blocks * kBlockMaxBytes + 8;
  const bool readerPerMcu = mcuNeed <= kJpegEntropyBuffer / 2;
  // Decodes the block at (x, y) of component c's part of the MCU at x0.
  auto block = [&](Reader& br, unsigned c, uint32_t x0, unsigned x, unsigned y) {
    IOJpegComponent* comp = st->component[c];
    uint32_t rows = 0, acRows = 0;
    unsigned setCount = 0;
    if (!IOJpegDecodeBlock<Lookup>(br, st->dc[comp->td], st->ac[comp->ta], st->quant[comp->tq], &comp->dcPredictor,
                                   coef, &rows, &acRows, set, &setCount))
      return false;
    const unsigned bw = st->mcuWidth / comp->h, bh = st->mcuHeight / comp->v;
    uint8_t* plane = st->cache + size_t{c} * st->mcuHeight * pitch + x0;
    jpegInverseDct(coef, rows, acRows, plane + y * pitch + x, pitch, bw / 8, bh / 8);
    for (unsigned i = 0; i < setCount; ++i) coef[set[i]] = 0;
    return true;
  };
  for (uint32_t x0 = 0; x0 < st->width; x0 += st->mcuWidth) {
    if (st->restartInterval != 0 && st->mcusLeft == 0 && !restart(s, st)) return false;
    auto mcu = [&](Reader* shared) {
      for (unsigned c = 0; c < st->componentCount; ++c) {
        const unsigned bw = st->mcuWidth / st->component[c]->h, bh = st->mcuHeight / st->component[c]->v;
        for (unsigned y = 0; y < st->mcuHeight; y += bh)
          for (unsigned x = 0; x < st->mcuWidth; x += bw) {
            const bool ok = shared != nullptr ? block(*shared, c, x0, x, y)
                                              : withReader(s, st, kBlockNeed, [&](Reader& br) {
                                                  return block(br, c, x0, x, y);
                                                });
            if (!ok) return false;
          }
      }
      return true;
    };
    const bool ok = readerPerMcu ? withReader(s, st, mcuNeed, [&](Reader& br) { return mcu(&br); }) : mcu(nullptr);
    if (!ok) return false;
    --st->mcusLeft;
  }
  // The conversion is per sample, so a whole row of MCUs converts at once.
  if (st->transform == 1 && st->componentCount >= 3) convertRow(st);
  return true;
}

// ---- the contract ----

void IOJpegClose(IOCompressStream* s) {
  IOJpegState* st = stateOf(s);
  for (unsigned i = 0; i < 4; ++i) {
    std::free(st->componentAlloc[i]);
    std::free(st->quantAlloc[i]);
    std::free(st->dcAlloc[i]);
    std::free(st->acAlloc[i]);
  }
  std::free(st->cacheAlloc);
  std::free(st->entropyAlloc);
  std::memset(st, 0, sizeof *st);
}

IOERR IOJpegOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = static_cast<IOJpegState*>(std::calloc(1, sizeof(IOJpegState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  s->stateAlloc = s->state = st;
  st->transform = s->param4 != 0 ? static_cast<uint8_t>(s->param5 & 0xFF) : 255;
  if (st->transform != 1 && st->transform != 255) st->transform = 0;
  st->entropyAlloc = st->entropy = static_cast<uint8_t*>(std::malloc(kJpegEntropyBuffer));
  if (st->entropy == nullptr) {
    IOJpegClose(s);
    std::free(st);
    s->stateAlloc = s->state = nullptr;
    return IOERR_NOMEMORY;
  }
  r = IOJpegReadHeaders(s, st);
  if (r == IOERR_NOMEMORY && st->cache == nullptr) {
    // Without a row cache nothing can be decoded: the stream is empty.
    IOJpegClose(s);
    std::free(st);
    s->stateAlloc = s->state = nullptr;
    return 0;
  }
  if (r != 0) {
    st->rowsDelivered = st->height;
    st->currentRow = st->mcuHeight;
    st->cache = nullptr;  // nothing is decoded from a failed header
    return 0;
  }
  st->expectedRestart = 0xD0;
  st->bitsLeft = 0;
  st->mcusLeft = st->restartInterval;
  for (unsigned c = 0; c < st->componentCount; ++c) st->component[c]->dcPredictor = 0;
  return 0;
}

IOERR IOJpegRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  if (produced == nullptr) return IOERR_FAIL;
  IOJpegState* st = stateOf(s);
  if (st == nullptr) return IOERR_EOF;
  *produced = 0;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  const unsigned nc = st->componentCount;
  uint32_t made = 0;
  while (made < want) {
    if (st->cache == nullptr || st->rowsDelivered >= st->height) {
      st->rowsDelivered = st->height;
      *produced = made;
      return IOERR_EOF;
    }
    if (st->currentRow >= st->mcuHeight) {
      const bool ok = st->plainDecode ? IOJpegDecodeMcuRow<false>(s, st) : IOJpegDecodeMcuRow<true>(s, st);
      if (!ok) {
        st->rowsDelivered = st->height;
        *produced = made;
        return IOERR_EOF;
      }
      st->currentComponent = 0;
      st->currentColumn = 0;
      st->currentRow = 0;
    }
    if (s->windowFill >= windowEnd(s)) {
      IOERR r = IOCompressSpill(s);
      if (r != 0) {
        *produced = made;
        return r;
      }
    }
    // Samples of the current row, up to the wanted count and the window's room.
    uint32_t n = want - made;
    const uint32_t room = windowEnd(s) - s->windowFill;
    if (n > room) n = room;
    const uint32_t rowLeft = (st->width - st->currentColumn) * nc - st->currentComponent;
    if (n > rowLeft) n = rowLeft;
    const uint32_t plane = st->mcuHeight * st->paddedWidth;
    const uint8_t* src = st->cache + st->currentRow * st->paddedWidth;
    uint8_t* out = s->window + s->windowFill;
    uint32_t col = st->currentColumn, comp = st->currentComponent;
    if (nc == 1) {
      std::memcpy(out, src + col, n);
      col += n;
    } else {
      uint32_t i = 0;
      for (; i < n && comp != 0; ++i) {
        out[i] = src[comp * plane + col];
        if (++comp == nc) comp = 0, ++col;
      }
      const uint32_t whole = (n - i) / nc;
      const uint8_t* p0 = src + col;
      if (nc == 3) {
        jpegInterleave3(p0, p0 + plane, p0 + 2 * plane, out + i, whole);
        i += 3 * whole;
      } else {
        for (uint32_t k = 0; k < whole; ++k, i += nc)
          for (unsigned c = 0; c < nc; ++c) out[i + c] = p0[c * plane + k];
      }
      col += whole;
      for (; i < n; ++i) {
        out[i] = src[comp * plane + col];
        if (++comp == nc) comp = 0, ++col;
      }
    }
    s->windowFill += n;
    made += n;
    st->currentColumn = static_cast<uint16_t>(col);
    st->currentComponent = static_cast<uint8_t>(comp);
    if (col == st->width) {
      st->currentColumn = 0;
      ++st->rowsDelivered;
      ++st->currentRow;
      if (st->rowsDelivered == st->height) {
        uint32_t code;
        (void)IOJpegNextMarker(s, st, &code);  // normally EOI
      }
    }
  }
  *produced = made;
  return 0;
}

}  // namespace

void jpegSetPlainDecode(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->plainDecode = on;
}

const DecoderType kJpegType = {IOJpegOpen, IOJpegRead, IOJpegClose, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
