// Arithmetic decoding of JBIG2 (ITU-T T.88): the MQ decoder of Annex E, the
// integer decoders IAx (A.2) and IAID (A.3), generic region decoding (6.2.5)
// with templates 0, 1 and 2 at their nominal adaptive pixels and typical
// prediction, and generic refinement decoding (6.3.5) with templates 0 and 1.
//
// The MQ decoder reads the stream's input buffer in place. Past the end of
// the data it sees 0xFF bytes (T.88 E.3.4); it counts every byte it takes
// there or at a marker and fails with -9 after kMqMaxOverrun of them or,
// in dictionaries and text regions, kMqMaxPastEnd decisions from there, so
// decoding of a truncated segment ends instead of running on fill.
// Values of IAx that do not fit 32 bits are refused (-1).
#include <cstring>

#include "compress/jbig2/jbig2.h"

namespace zqk::compress {

const IOJbig2QeRow kJbig2Qe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

namespace {

const IOJbig2QeRow* const kQe = kJbig2Qe;
using QeRow = IOJbig2QeRow;

// The byte the read index stands on and the one after it, 0xFF past the end.
[[nodiscard]] IOERR mqPeek(IOCompressStream* s, uint32_t* b, uint32_t* b1, bool* fill) {
  *fill = false;
  if (s->inputIndex >= s->inputHeld) {
    IOERR r = inputNeed(s);
    if (r == IOERR_EOF) {
      *b = *b1 = 0xFF;
      *fill = true;
      return 0;
    }
    if (r != 0) return r;
  }
  const uint32_t i = s->inputIndex;
  *b = s->input[i];
  if (i + 1 < s->inputHeld) {
    *b1 = s->input[i + 1];
    return 0;
  }
  if (!s->inputShort) {
    uint8_t two[2];
    uint32_t got = 0;
    IOERR r = IOPeekBuf(s, two, 2, &got);
    if (r != 0) return r;
    if (got == 2) {
      *b1 = two[1];
      return 0;
    }
  }
  *b1 = 0xFF;
  *fill = true;
  return 0;
}

[[nodiscard]] IOERR mqAdvance(IOCompressStream* s) {
  if (s->inputIndex < s->inputHeld) ++s->inputIndex;
  if (s->inputIndex == s->inputHeld && !s->inputShort) return inputRefill(s);
  return 0;
}

[[nodiscard]] inline IOERR mqDecode(IOCompressStream* s, IOJbig2State* st, uint8_t* cx, uint32_t* bit) {
  if (st->mqOverrun != 0 && ++st->mqPastEnd > st->mqPastEndLimit) return IOERR_EOF;
  const QeRow& q = kQe[*cx & 0x7F];
  uint32_t mps = *cx >> 7;
  uint32_t a = st->a - q.qe;
  uint32_t d;
  if ((st->c >> 16) < a) {
    if (a & 0x8000) {
      st->a = a;
      *bit = mps;
      return 0;
    }
    if (a < q.qe) {
      d = 1 - mps;
      if (q.sw) mps = d;
      *cx = static_cast<uint8_t>(q.nlps | mps << 7);
    } else {
      d = mps;
      *cx = static_cast<uint8_t>(q.nmps | mps << 7);
    }
  } else {
    st->c -= a << 16;
    if (a < q.qe) {
      d = mps;
      *cx = static_cast<uint8_t>(q.nmps | mps << 7);
    } else {
      d = 1 - mps;
      if (q.sw) mps = d;
      *cx = static_cast<uint8_t>(q.nlps | mps << 7);
    }
    a = q.qe;
  }
  do {
    if (st->ct == 0) {
      IOERR r = IOJbig2MqByteIn(s);
      if (r != 0) return r;
    }
    a <<= 1;
    st->c <<= 1;
    --st->ct;
  } while ((a & 0x8000) == 0);
  st->a = a;
  *bit = d;
  return 0;
}

// ---- generic region rows ----

inline uint32_t lineByte(const uint8_t* line, uint32_t j, uint32_t bytesPerRow) {
  return line != nullptr && j < bytesPerRow ? line[j] : 0u;
}

// The context of template t from the two rows above (24-bit windows over
// bytes j-1, j, j+1, pixel k of byte j at bit 15 - k) and the pixels decoded
// before x in the row (cur, last pixel in bit 0).
template <int T>
inline uint32_t genericContext(uint32_t w1, uint32_t w2, uint32_t cur, int k) {
  if constexpr (T == 0) {
    // row y-2: x-2..x+2 at bits 15..11; row y-1: x-3..x+3 at 10..4; row y: x-4..x-1 at 3..0
    return ((w2 >> (13 - k)) & 0x1F) << 11 | ((w1 >> (12 - k)) & 0x7F) << 4 | (cur & 0xF);
  } else if constexpr (T == 1) {
    // row y-2: x-1..x+2 at 12..9; row y-1: x-2..x+3 at 8..3; row y: x-3..x-1 at 2..0
    return ((w2 >> (13 - k)) & 0xF) << 9 | ((w1 >> (12 - k)) & 0x3F) << 3 | (cur & 0x7);
  } else {
    // row y-2: x-1..x+1 at 9..7; row y-1: x-2..x+2 at 6..2; row y: x-2..x-1 at 1..0
    return ((w2 >> (14 - k)) & 0x7) << 7 | ((w1 >> (13 - k)) & 0x1F) << 2 | (cur & 0x3);
  }
}

constexpr uint32_t kSltp[3] = {0x9B25, 0x0795, 0x00E5};

template <int T>
[[nodiscard]] IOERR genericRow(IOCompressStream* s, IOJbig2State* st, uint8_t* row, const uint8_t* up1,
                               const uint8_t* up2, uint32_t width, uint32_t bytesPerRow) {
  uint8_t* cx = st->contexts;
  uint32_t w1 = lineByte(up1, 0, bytesPerRow) << 8 | lineByte(up1, 1, bytesPerRow);
  uint32_t w2 = lineByte(up2, 0, bytesPerRow) << 8 | lineByte(up2, 1, bytesPerRow);
  uint32_t cur = 0;
  for (uint32_t j = 0; j < bytesPerRow; ++j) {
    const uint32_t left = width - 8 * j;
    const int n = left < 8 ? static_cast<int>(left) : 8;
    uint32_t out = 0;
    for (int k = 0; k < n; ++k) {
      uint32_t bit;
      IOERR r = mqDecode(s, st, cx + genericContext<T>(w1, w2, cur, k), &bit);
      if (r != 0) return r;
      cur = cur << 1 | bit;
      out |= bit << (7 - k);
    }
    row[j] = static_cast<uint8_t>(out);
    w1 = (w1 << 8 | lineByte(up1, j + 2, bytesPerRow)) & 0xFFFFFF;
    w2 = (w2 << 8 | lineByte(up2, j + 2, bytesPerRow)) & 0xFFFFFF;
  }
  return 0;
}

// One row: typical prediction first, then the template.
[[nodiscard]] IOERR genericOneRow(IOCompressStream* s, IOJbig2State* st, uint8_t tmpl, uint32_t tpgdon,
                                  uint8_t* row, const uint8_t* up1, const uint8_t* up2, uint32_t width,
                                  uint32_t bytesPerRow) {
  if (tpgdon) {
    uint32_t bit;
    IOERR r = mqDecode(s, st, st->contexts + kSltp[tmpl], &bit);
    if (r != 0) return r;
    st->ltp ^= bit;
    if (st->ltp) {
      if (up1 != nullptr)
        std::memcpy(row, up1, bytesPerRow);
      else
        std::memset(row, 0, bytesPerRow);
      return 0;
    }
  }
  switch (tmpl) {
    case 0:
      return genericRow<0>(s, st, row, up1, up2, width, bytesPerRow);
    case 1:
      return genericRow<1>(s, st, row, up1, up2, width, bytesPerRow);
    case 2:
      return genericRow<2>(s, st, row, up1, up2, width, bytesPerRow);
    default:
      return IOERR_FAIL;
  }
}

}  // namespace

IOERR IOJbig2MqByteIn(IOCompressStream* s) {
  IOJbig2State* st = jbig2State(s);
  uint32_t b, b1;
  bool fill;
  IOERR r = mqPeek(s, &b, &b1, &fill);
  if (r != 0) return r;
  if (fill) {
    ++st->mqFill;
    if (++st->mqOverrun > kMqMaxOverrun) return IOERR_EOF;
  }
  if (b == 0xFF) {
    if (b1 > 0x8F) {
      // A marker (or the fill): the decoder is fed 1 bits from here on.
      if (!fill && ++st->mqOverrun > kMqMaxOverrun) return IOERR_EOF;
      st->ct = 8;
      return 0;
    }
    if ((r = mqAdvance(s)) != 0) return r;
    st->c += 0xFE00 - (b1 << 9);
    st->ct = 7;
    return 0;
  }
  if ((r = mqAdvance(s)) != 0) return r;
  st->c += 0xFF00 - (b1 << 8);
  st->ct = 8;
  return 0;
}

IOERR IOJbig2MqInit(IOCompressStream* s) {
  IOJbig2State* st = jbig2State(s);
  if (st == nullptr || s->input == nullptr) return IOERR_FAIL;
  st->mqOverrun = st->mqPastEnd = 0;
  uint32_t b, b1;
  bool fill;
  IOERR r = mqPeek(s, &b, &b1, &fill);
  if (r != 0) return r;
  st->c = (b ^ 0xFF) << 16;
  if ((r = IOJbig2MqByteIn(s)) != 0) return r;
  st->c <<= 7;
  st->ct -= 7;
  st->a = 0x8000;
  return 0;
}

IOERR IOJbig2MqDecode(IOCompressStream* s, uint8_t* context, uint32_t* bit) {
  return mqDecode(s, jbig2State(s), context, bit);
}

IOERR IOJbig2DecodeInt(IOCompressStream* s, uint8_t* cx, int32_t* value) {
  IOJbig2State* st = jbig2State(s);
  uint32_t prev = 1;
  auto bitOf = [&](uint32_t* d) -> IOERR {
    IOERR r = mqDecode(s, st, cx + prev, d);
    if (r != 0) return r;
    prev = prev < 256 ? (prev << 1 | *d) : (((prev << 1 | *d) & 511) | 256);
    return 0;
  };
  uint32_t sign, d;
  IOERR r = bitOf(&sign);
  if (r != 0) return r;
  static constexpr struct {
    uint32_t bits;
    uint32_t offset;
  } kPrefix[6] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};
  unsigned which = 0;
  while (which < 5) {
    if ((r = bitOf(&d)) != 0) return r;
    if (d == 0) break;
    ++which;
  }
  uint64_t v = 0;
  for (uint32_t i = 0; i < kPrefix[which].bits; ++i) {
    if ((r = bitOf(&d)) != 0) return r;
    v = v << 1 | d;
  }
  v += kPrefix[which].offset;
  *value = 0;
  if (sign && v == 0) return 1;  // OOB
  if (v > INT32_MAX) return IOERR_FAIL;
  *value = sign ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
  return 0;
}

IOERR IOJbig2DecodeIaid(IOCompressStream* s, int32_t codeLength, uint32_t* id) {
  IOJbig2State* st = jbig2State(s);
  *id = 0;
  if (codeLength <= 0) return 0;
  uint64_t prev = 1;
  for (int32_t i = 0; i < codeLength; ++i) {
    uint32_t d;
    IOERR r = mqDecode(s, st, st->iaid + prev, &d);
    if (r != 0) return r;
    prev = prev << 1 | d;
  }
  *id = static_cast<uint32_t>(prev - (uint64_t{1} << codeLength));
  return 0;
}

IOERR IOJbig2GenericBitmap(IOCompressStream* s, uint8_t tmpl, uint32_t tpgdon, uint8_t* rows, uint32_t width,
                           uint32_t bytesPerRow, uint32_t first, uint32_t count) {
  IOJbig2State* st = jbig2State(s);
  for (uint32_t y = first; y < first + count; ++y) {
    uint8_t* row = rows + uint64_t{y} * bytesPerRow;
    const uint8_t* up1 = y >= 1 ? row - bytesPerRow : nullptr;
    const uint8_t* up2 = y >= 2 ? row - 2 * uint64_t{bytesPerRow} : nullptr;
    IOERR r = genericOneRow(s, st, tmpl, tpgdon, row, up1, up2, width, bytesPerRow);
    if (r != 0) return r;
  }
  return 0;
}

IOERR IOJbig2GenericDispatch(IOCompressStream* s, int32_t wanted, uint32_t* produced) {
  IOJbig2State* st = jbig2State(s);
  if (st == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  if (st->mmr || st->gbTemplate > 2) return IOERR_FAIL;
  if (st->finished) return IOERR_EOF;  // after a failure: rows past it would be noise
  if (wanted < 1) return 0;
  const uint32_t bpr = st->bytesPerRow;
  uint64_t added = 0;
  while (added < static_cast<uint64_t>(wanted)) {
    if (st->rowsDecoded >= st->height) return IOERR_EOF;
    if (uint64_t{s->windowFill} + bpr > windowEnd(s)) {
      IOERR r = IOCompressSpill(s);
      if (r != 0) return r;
    }
    uint8_t* row = s->window + s->windowFill;
    // Rows of this region above the row (a spill keeps far more than two rows).
    const uint8_t* up1 = st->rowsDecoded >= 1 ? row - bpr : nullptr;
    const uint8_t* up2 = st->rowsDecoded >= 2 ? row - 2 * bpr : nullptr;
    IOERR r = genericOneRow(s, st, st->gbTemplate, st->tpgdon, row, up1, up2, st->width, bpr);
    if (r != 0) {
      st->finished = 1;
      return r;
    }
    s->windowFill += bpr;
    added += bpr;
    ++st->rowsDecoded;
  }
  return 0;
}

// ---- refinement ----

namespace {

template <int T>
[[nodiscard]] IOERR refine(IOCompressStream* s, const IOJbig2RegionParams* p, IOJbig2Bitmap* target) {
  IOJbig2State* st = jbig2State(s);
  const IOJbig2Bitmap* ref = p->reference;
  if (target->width == 0 || target->height == 0) return 0;
  const int64_t dx = p->referenceDx, dy = p->referenceDy;
  uint8_t* cx = st->contexts;
  for (int64_t y = 0; y < target->height; ++y) {
    uint8_t* row = target->rows + static_cast<uint64_t>(y) * target->bytesPerRow;
    for (int64_t x = 0; x < target->width; ++x) {
      const int64_t rx = x - dx, ry = y - dy;
      uint32_t ctx;
      if constexpr (T == 0) {
        ctx = bitmapPixel(target, x - 1, y) | bitmapPixel(target, x + 1, y - 1) << 1 |
              bitmapPixel(target, x, y - 1) << 2 | bitmapPixel(target, x + p->grAt[0], y + p->grAt[1]) << 3 |
              bitmapPixel(ref, rx + 1, ry + 1) << 4 | bitmapPixel(ref, rx, ry + 1) << 5 |
              bitmapPixel(ref, rx - 1, ry + 1) << 6 | bitmapPixel(ref, rx + 1, ry) << 7 |
              bitmapPixel(ref, rx, ry) << 8 | bitmapPixel(ref, rx - 1, ry) << 9 |
              bitmapPixel(ref, rx + 1, ry - 1) << 10 | bitmapPixel(ref, rx, ry - 1) << 11 |
              bitmapPixel(ref, rx + p->grAt[2], ry + p->grAt[3]) << 12;
      } else {
        ctx = bitmapPixel(target, x - 1, y) | bitmapPixel(target, x + 1, y - 1) << 1 |
              bitmapPixel(target, x, y - 1) << 2 | bitmapPixel(target, x - 1, y - 1) << 3 |
              bitmapPixel(ref, rx + 1, ry + 1) << 4 | bitmapPixel(ref, rx, ry + 1) << 5 |
              bitmapPixel(ref, rx + 1, ry) << 6 | bitmapPixel(ref, rx, ry) << 7 | bitmapPixel(ref, rx - 1, ry) << 8 |
              bitmapPixel(ref, rx, ry - 1) << 9;
      }
      uint32_t bit;
      IOERR r = mqDecode(s, st, cx + ctx, &bit);
      if (r != 0) return r;
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
      if (bit)
        row[x >> 3] |= mask;
      else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
    }
  }
  return 0;
}

}  // namespace

IOERR IOJbig2RefineTemplate0(IOCompressStream* s, const IOJbig2RegionParams* p, IOJbig2Bitmap* target) {
  return refine<0>(s, p, target);
}

IOERR IOJbig2RefineTemplate1(IOCompressStream* s, const IOJbig2RegionParams* p, IOJbig2Bitmap* target) {
  return refine<1>(s, p, target);
}

}  // namespace zqk::compress
