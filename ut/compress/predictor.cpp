// Row predictor: TIFF horizontal differencing (TIFF 6.0, section 14,
// Predictor 2) and the PNG filters (ISO/IEC 15948, section 9: None, Sub, Up,
// Average, Paeth, fixed or chosen per row by a tag byte).
//
// One row buffer and no copy of the previous row: the filters read the
// previous row's byte in place before overwriting it, and Paeth keeps the
// last bytes-per-pixel upper-left values aside. TIFF differencing covers 8
// bits per component and 1, 2 and 4 bits (samples cycling through the
// colours, one running sum per colour); 16-bit rows pass unchanged.
//
// Differences from the plain description of this predictor: the parameters
// are checked at creation (columns and colours at least 1, bits 1, 2, 4, 8
// or 16, rows of at most kMaxPredictorRow bytes computed in 64 bits); the
// per-colour sums are allocated once with the record; and a row abandoned by
// a failing source is never handed out later.
#include "compress/predictor.h"

#include <cstdlib>
#include <cstring>

namespace zqk::compress {

namespace {

enum Filter : uint32_t { kNone = 10, kSub = 11, kUp = 12, kAverage = 13, kPaeth = 14 };

uint8_t paeth(uint8_t left, uint8_t up, uint8_t upperLeft) {
  const int p = int{left} + up - upperLeft;
  const int pa = std::abs(p - left);
  const int pb = std::abs(p - up);
  const int pc = std::abs(p - upperLeft);
  if (pa <= pb && pa <= pc) return left;
  return pb <= pc ? up : upperLeft;
}

// TIFF differencing of samples narrower than a byte, most significant bits
// first, cycling through the colours: every sample after the first pixel's
// adds the previous sample of its colour.
void tiffSubByte(IOPredictorState* p) {
  uint8_t* data = p->row + p->bytesPerPixel;
  const unsigned bits = p->bits;
  const unsigned mask = (1u << bits) - 1;
  unsigned colour = 0;
  uint64_t pos = 0;
  for (uint32_t k = 0; k < p->samplesPerRow; ++k, pos += bits) {
    uint8_t& byte = data[pos >> 3];
    const unsigned shift = 8 - bits - static_cast<unsigned>(pos & 7);
    unsigned v = (byte >> shift) & mask;
    if (k >= p->colours) v = (v + p->sums[colour]) & mask;
    p->sums[colour] = static_cast<uint16_t>(v);
    byte = static_cast<uint8_t>((byte & ~(mask << shift)) | v << shift);
    if (++colour == p->colours) colour = 0;
  }
}

}  // namespace

IOERR IOPredictorCreate(IOCompressStream* s, PredictorSource source, uint32_t historySize, IOPredictorState** out) {
  *out = nullptr;
  if (s->type != IOCOMPRESS_FLATE && s->type != IOCOMPRESS_LZW) return IOERR_FAIL;
  const uint32_t columns = s->param5;
  const uint8_t colours = static_cast<uint8_t>(s->param6);
  const uint8_t bits = static_cast<uint8_t>(s->param6 >> 8);
  if (columns == 0 || colours == 0) return IOERR_FAIL;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return IOERR_FAIL;
  const uint64_t samples = uint64_t{colours} * columns;
  const uint64_t bpp = (uint64_t{bits} * colours + 7) / 8;
  const uint64_t rowLength = bpp + (bits * samples + 7) / 8;
  if (rowLength > kMaxPredictorRow) return IOERR_FAIL;

  auto* p = static_cast<IOPredictorState*>(std::calloc(1, sizeof(IOPredictorState)));
  if (p == nullptr) return IOERR_NOMEMORY;
  p->predictor = static_cast<uint8_t>(s->param4);
  p->columns = columns;
  p->colours = colours;
  p->bits = bits;
  p->samplesPerRow = static_cast<uint32_t>(samples);
  p->bytesPerPixel = static_cast<uint32_t>(bpp);
  p->rowLength = static_cast<uint32_t>(rowLength);
  p->readIndex = p->rowLength;
  p->source = source;
  // One block: the row, then the upper-left values.
  p->rowAlloc = static_cast<uint8_t*>(std::calloc(1, rowLength + bpp));
  p->row = p->rowAlloc;
  p->upperLeft = p->rowAlloc == nullptr ? nullptr : p->rowAlloc + rowLength;
  if (bits < 8) p->sums = static_cast<uint16_t*>(std::calloc(colours, sizeof(uint16_t)));
  if (historySize > 0) {
    p->historyAlloc = static_cast<uint8_t*>(std::calloc(1, historySize));
    p->history = p->historyAlloc;
    p->historyMask = static_cast<uint16_t>(historySize - 1);
  }
  if (p->row == nullptr || (bits < 8 && p->sums == nullptr) || (historySize > 0 && p->history == nullptr)) {
    IOPredictorFree(p);
    return IOERR_NOMEMORY;
  }
  *out = p;
  return 0;
}

IOERR IOPredictorFillRow(IOCompressStream* s, IOPredictorState* p) {
  const uint32_t bpp = p->bytesPerPixel;
  const uint32_t length = p->rowLength;
  uint8_t* const row = p->row;
  uint32_t filter = p->predictor;
  IOERR r = 0;
  if (p->predictor >= kSub) {
    uint8_t tag;
    if ((r = p->source(s, &tag)) != 0) return r;
    filter = tag + 10u;
  }
  if (filter == kPaeth) std::memset(p->upperLeft, 0, bpp);
  uint32_t j = 0;  // upperLeft index of position i
  for (uint32_t i = bpp; i < length; ++i) {
    uint8_t raw;
    if ((r = p->source(s, &raw)) != 0) {
      p->readIndex = length;  // the incomplete row is never handed out
      return r;
    }
    const uint8_t up = row[i];
    const uint8_t left = row[i - bpp];
    switch (filter) {
      case kSub:
        row[i] = static_cast<uint8_t>(left + raw);
        break;
      case kUp:
        row[i] = static_cast<uint8_t>(up + raw);
        break;
      case kAverage:
        row[i] = static_cast<uint8_t>(((left + up) >> 1) + raw);
        break;
      case kPaeth: {
        const uint8_t upperLeft = p->upperLeft[j];
        p->upperLeft[j] = up;
        if (++j == bpp) j = 0;
        row[i] = static_cast<uint8_t>(paeth(left, up, upperLeft) + raw);
        break;
      }
      default:
        row[i] = raw;
        break;
    }
  }
  if (p->predictor == 2) {
    if (p->bits == 8) {
      for (uint32_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - p->colours]);
    } else if (p->bits < 8) {
      tiffSubByte(p);
    }
  }
  p->readIndex = bpp;
  return 0;
}

IOERR IOPredictorGetByte(IOCompressStream* s, IOPredictorState* p, uint8_t* out) {
  if (p->readIndex >= p->rowLength) {
    IOERR r = IOPredictorFillRow(s, p);
    if (r != 0) return r;
  }
  *out = p->row[p->readIndex++];
  return 0;
}

IOERR predictorRead(IOCompressStream* s, IOPredictorState* p, uint32_t wanted, uint32_t* produced) {
  uint32_t made = 0;
  IOERR r = 0;
  while (made < wanted) {
    if (p->readIndex >= p->rowLength && (r = IOPredictorFillRow(s, p)) != 0) break;
    if (s->windowFill >= windowEnd(s) && (r = IOCompressSpill(s)) != 0) break;
    uint32_t n = p->rowLength - p->readIndex;
    if (n > wanted - made) n = wanted - made;
    if (n > windowEnd(s) - s->windowFill) n = windowEnd(s) - s->windowFill;
    std::memcpy(s->window + s->windowFill, p->row + p->readIndex, n);
    s->windowFill += n;
    p->readIndex += n;
    made += n;
  }
  *produced = made;
  return r;
}

void IOPredictorFree(IOPredictorState* p) {
  if (p == nullptr) return;
  std::free(p->historyAlloc);
  std::free(p->sums);
  std::free(p->rowAlloc);
  std::free(p);
}

}  // namespace zqk::compress
