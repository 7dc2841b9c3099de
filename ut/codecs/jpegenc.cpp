// JPEG encoder (ITU-T T.81 | ISO/IEC 10918-1: Annex A for the DCT and the
// zigzag order, Annex C for the code assignment, F.1.2 for Huffman coding,
// Annex K for the example tables; JFIF 1.02 for the APP0 record).
//
// The image is converted to Y, Cb, Cr in place, then coded in strips of 8
// rows, 4:2:2 (one MCU: two luminance blocks beside each other, then one
// Cb and one Cr block, chroma taken from the left pixel of each pair). The
// forward DCT is the integer Loeffler-Ligtenberg-Moschytz factorisation
// with 13-bit constants, run on eight rows or columns at once; it, the
// quantisation and the colour conversion have an AVX2 build of the same code,
// chosen at run time (the AVX2 colour conversion moves bytes with SSSE3
// shuffles). Strips are coded straight from the converted image, each under
// the "Data.IOCreate" lock.
// The header is always the same 607 bytes but for the densities, the size
// and the quantisation tables.
//
// Deliberate departures from the plain description of this encoder: a
// negative coefficient is quantised by its magnitude and given its sign
// back (the plain formula rounded negative values toward zero by up to one
// step, so that even -q came out 0); the working blocks belong to each
// strip, not to the process, so encodings never share them even when the
// host has no lock; sizes, strides and quality are checked (see the header).
#include "zqkut/jpegenc.h"

#include "codecs/jpegenc.h"

#include <immintrin.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/globals.h"
#include "foundation/guard.h"

namespace zqk::codecs {
namespace {

// Zigzag position to natural (row-major) index, T.81 Figure A.6.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Natural index to zigzag position.
constexpr auto kZigzagOf = [] {
  struct {
    uint8_t v[64];
    constexpr uint8_t operator[](unsigned i) const { return v[i]; }
  } t{};
  for (unsigned k = 0; k < 64; ++k) t.v[kZigzag[k]] = static_cast<uint8_t>(k);
  return t;
}();

// T.81 Tables K.1 and K.2, natural order.
constexpr uint8_t kLumaBase[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                     24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// T.81 Tables K.3 to K.6: BITS lists and value lists.
constexpr uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
constexpr uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
    0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

constexpr size_t kHeaderSize = 607;
constexpr size_t kSosOffset = 593;
// The most bytes one block can take: a DC code word of up to 16 + 11 bits
// and 63 AC code words of up to 16 + 10 bits, every byte doubled by stuffing.
constexpr size_t kBlockMaxBytes = 2 * (27 + 63 * 26 + 7) / 8;
constexpr size_t kMcuMaxBytes = 4 * kBlockMaxBytes;
constexpr size_t kStripGrowth = 8192;

// A code word, right-aligned.
struct HuffCode {
  uint32_t code;
  uint8_t length;
};

constexpr int32_t kDcDiffMax = 2047;
constexpr size_t kDcDiffEntries = 4096;  // d at d for d >= 0, at 4095 + d for d < 0

struct UTJpegEncodeState {
  uint64_t bitBuffer;  // bitCount pending bits, the last written in the low bits
  unsigned bitCount;   // 0 to 7 between code words
  int16_t predictor[3];
  uint16_t quant[2][64];  // luminance, chrominance; natural order
  uint32_t reciprocal[2][64];  // 2^32 / (2 q) + 1, see UTJpegForwardDct
  HuffCode* dcCodes[2];   // 13 entries: categories 0..11, then length 0
  HuffCode* acCodes[2];   // 257 entries by symbol
  HuffCode* dcDiff[2];    // kDcDiffEntries whole DC code words
  uint32_t width, height;
  uint32_t paddedWidth, paddedHeight;  // to multiples of 16 and 8
  uint32_t mcusPerRow, mcuRows;
  uint8_t* strip;  // the current strip's coded bytes
  size_t stripLen, stripCap;
};

// The coded output, grown as needed.
struct Output {
  uint8_t* data;
  size_t len, cap;
};

[[nodiscard]] bool outputReserve(Output* o, size_t more) {
  if (more <= o->cap - o->len) return true;
  if (more > size_t{INT32_MAX} - o->len) return false;  // the length must fit the result
  size_t cap = o->cap + o->cap / 2;
  if (cap < o->len + more) cap = o->len + more;
  if (cap > size_t{INT32_MAX}) cap = INT32_MAX;
  auto* grown = static_cast<uint8_t*>(std::realloc(o->data, cap));
  if (grown == nullptr) return false;
  o->data = grown;
  o->cap = cap;
  return true;
}

void UTJpegInitState(UTJpegEncodeState* st, uint32_t width, uint32_t height) {
  st->width = width;
  st->height = height;
  st->paddedWidth = (width + 15) / 16 * 16;
  st->paddedHeight = (height + 7) / 8 * 8;
  st->mcusPerRow = st->paddedWidth / 16;
  st->mcuRows = st->paddedHeight / 8;
}

void UTJpegScaleQuantTables(UTJpegEncodeState* st, int32_t quality) {
  // 64-bit: any quality gives a scale whose entries clamp to 1..255.
  const int64_t scale = (370000 - 3600 * int64_t{quality}) / 1000;
  for (unsigned i = 0; i < 64; ++i) {
    const uint8_t* base[2] = {kLumaBase, kChromaBase};
    for (unsigned t = 0; t < 2; ++t) {
      int64_t e = (base[t][i] * scale + 99) / 100;
      st->quant[t][i] = static_cast<uint16_t>(e < 1 ? 1 : e > 255 ? 255 : e);
      st->reciprocal[t][i] = static_cast<uint32_t>((uint64_t{1} << 32) / (2u * st->quant[t][i]) + 1);
    }
  }
}

uint8_t* put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
  return p + 2;
}

uint8_t* UTJpegWriteDqt(uint8_t* p, const UTJpegEncodeState* st) {
  const uint8_t head[] = {0xFF, 0xDB, 0x00, 0x84};
  std::memcpy(p, head, sizeof head);
  p += sizeof head;
  for (unsigned t = 0; t < 2; ++t) {
    *p++ = static_cast<uint8_t>(t);
    for (unsigned k = 0; k < 64; ++k) *p++ = static_cast<uint8_t>(st->quant[t][kZigzag[k]]);
  }
  return p;
}

uint8_t* UTJpegWriteSof(uint8_t* p, const UTJpegEncodeState* st) {
  const uint8_t head[] = {0xFF, 0xC0, 0x00, 0x11, 0x08};
  std::memcpy(p, head, sizeof head);
  p = put16(p + sizeof head, st->height);
  p = put16(p, st->width);
  const uint8_t components[] = {3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
  std::memcpy(p, components, sizeof components);
  return p + sizeof components;
}

uint8_t* UTJpegWriteDht(uint8_t* p) {
  const uint8_t head[] = {0xFF, 0xC4, 0x01, 0xA2};
  std::memcpy(p, head, sizeof head);
  p += sizeof head;
  struct Table {
    uint8_t tcth;
    const uint8_t* bits;
    const uint8_t* values;
    size_t count;
  } tables[4] = {{0x00, kDcLumaBits, kDcValues, 12},
                 {0x01, kDcChromaBits, kDcValues, 12},
                 {0x10, kAcLumaBits, kAcLumaValues, 162},
                 {0x11, kAcChromaBits, kAcChromaValues, 162}};
  for (const Table& t : tables) {
    *p++ = t.tcth;
    std::memcpy(p, t.bits, 16);
    std::memcpy(p + 16, t.values, t.count);
    p += 16 + t.count;
  }
  return p;
}

// Offsets 0 to 606: SOI, APP0, DQT, SOF0, DHT, SOS.
void UTJpegWriteHeaders(uint8_t* out, const UTJpegEncodeState* st, uint16_t xDensity, uint16_t yDensity) {
  const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 1};
  std::memcpy(out, start, sizeof start);
  uint8_t* p = put16(out + sizeof start, xDensity);
  p = put16(p, yDensity);
  *p++ = 0;  // no thumbnail
  *p++ = 0;
  p = UTJpegWriteDqt(p, st);
  p = UTJpegWriteSof(p, st);
  p = UTJpegWriteDht(p);
  const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  std::memcpy(p, sos, sizeof sos);
  static_assert(kSosOffset + sizeof sos == kHeaderSize, "the header is 607 bytes");
}

// Canonical codes of a BITS list (T.81 C.2), in value-list order.
void UTJpegBuildCodeTable(const uint8_t* bits, HuffCode* inOrder) {
  uint32_t code = 0;
  size_t k = 0;
  for (unsigned len = 1; len <= 16; ++len) {
    for (unsigned i = 0; i < bits[len - 1]; ++i) inOrder[k++] = {code++, static_cast<uint8_t>(len)};
    code <<= 1;
  }
}

unsigned category(uint32_t magnitude) { return magnitude == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(magnitude)); }

void UTJpegBuildHuffTables(UTJpegEncodeState* st) {
  const uint8_t* dcBits[2] = {kDcLumaBits, kDcChromaBits};
  const uint8_t* acBits[2] = {kAcLumaBits, kAcChromaBits};
  const uint8_t* acValues[2] = {kAcLumaValues, kAcChromaValues};
  for (unsigned t = 0; t < 2; ++t) {
    // DC values are the categories 0..11 in order.
    UTJpegBuildCodeTable(dcBits[t], st->dcCodes[t]);
    st->dcCodes[t][12] = {0, 0};
    HuffCode inOrder[162];
    UTJpegBuildCodeTable(acBits[t], inOrder);
    for (unsigned i = 0; i < 162; ++i) st->acCodes[t][acValues[t][i]] = inOrder[i];
    for (int32_t d = -kDcDiffMax; d <= kDcDiffMax; ++d) {
      const uint32_t mag = static_cast<uint32_t>(d < 0 ? -d : d);
      const unsigned c = category(mag);
      const uint32_t extra = static_cast<uint32_t>(d < 0 ? d - 1 : d) & ((1u << c) - 1);
      const HuffCode h = st->dcCodes[t][c];
      st->dcDiff[t][d >= 0 ? d : 4095 + d] = {h.code << c | extra, static_cast<uint8_t>(h.length + c)};
    }
  }
}

// Converts n <= 16 pixels in place through planar 16-bit lanes, so that the
// arithmetic runs in vectors. Every division truncates toward zero: x / 10
// for 0 <= x <= 2550 is (x x 6554) >> 16 exactly; the signed halving and
// sixteenth round negative values up.
#define ZQK_JPEGENC_INLINE inline __attribute__((always_inline))
ZQK_JPEGENC_INLINE void yccChunk(uint8_t* p, uint32_t n) {
  constexpr uint32_t kChunk = 16;
  uint16_t r[kChunk] = {}, g[kChunk] = {}, b[kChunk] = {};
  int16_t yy[kChunk], cb[kChunk], cr[kChunk];
  for (uint32_t i = 0; i < n; ++i) r[i] = p[3 * i], g[i] = p[3 * i + 1], b[i] = p[3 * i + 2];
  for (uint32_t i = 0; i < kChunk; ++i) {
    const auto sum = static_cast<uint16_t>(3 * r[i] + 6 * g[i] + b[i]);
    yy[i] = static_cast<int16_t>((uint32_t{sum} * 6554) >> 16);
    const auto db = static_cast<int16_t>(b[i] - yy[i]);
    const auto dr = static_cast<int16_t>((r[i] - yy[i]) * 10);
    cb[i] = static_cast<int16_t>(((db + (db < 0 ? 1 : 0)) >> 1) + 128);
    cr[i] = static_cast<int16_t>(((dr + (dr < 0 ? 15 : 0)) >> 4) + 128);
  }
  for (uint32_t i = 0; i < n; ++i) {
    p[3 * i] = static_cast<uint8_t>(yy[i]);
    p[3 * i + 1] = static_cast<uint8_t>(cb[i]);
    p[3 * i + 2] = static_cast<uint8_t>(cr[i]);
  }
}

ZQK_JPEGENC_INLINE void yccRows(uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (uint32_t x0 = 0; x0 < width; x0 += 16) yccChunk(row + size_t{3} * x0, width - x0 < 16 ? width - x0 : 16);
  }
}

void yccPlain(uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height) {
  yccRows(pixels, stride, width, height);
}
// Byte shuffles between 16 interleaved pixels (three 16-byte words) and
// their planes: kToPlane[c][w] gathers channel c's bytes from word w,
// kToWord[w][c] places channel c's bytes into word w; 0x80 gives 0.
struct ShuffleMasks {
  uint8_t toPlane[3][3][16];
  uint8_t toWord[3][3][16];
};
constexpr ShuffleMasks kShuffles = [] {
  ShuffleMasks m{};
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned w = 0; w < 3; ++w)
      for (unsigned i = 0; i < 16; ++i) {
        const unsigned at = 3 * i + c;  // channel c of pixel i in the 48 bytes
        m.toPlane[c][w][i] = at / 16 == w ? static_cast<uint8_t>(at % 16) : 0x80;
        const unsigned byte = 16 * w + i;
        m.toWord[w][c][i] = byte % 3 == c ? static_cast<uint8_t>(byte / 3) : 0x80;
      }
  return m;
}();

// 16 pixels with SSSE3 byte shuffles and 16-bit lanes: the same arithmetic
// as yccChunk.
__attribute__((target("avx2"))) inline void yccSixteen(uint8_t* p) {
  __m128i word[3], plane[3];
  for (unsigned w = 0; w < 3; ++w) word[w] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * w));
  for (unsigned c = 0; c < 3; ++c) {
    __m128i v = _mm_setzero_si128();
    for (unsigned w = 0; w < 3; ++w)
      v = _mm_or_si128(v, _mm_shuffle_epi8(word[w], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                          kShuffles.toPlane[c][w]))));
    plane[c] = v;
  }
  const __m256i r = _mm256_cvtepu8_epi16(plane[0]), g = _mm256_cvtepu8_epi16(plane[1]),
                b = _mm256_cvtepu8_epi16(plane[2]);
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(3)),
                                                        _mm256_mullo_epi16(g, _mm256_set1_epi16(6))),
                                       b);
  const __m256i y = _mm256_mulhi_epu16(sum, _mm256_set1_epi16(6554));
  const __m256i db = _mm256_sub_epi16(b, y);
  const __m256i dr = _mm256_mullo_epi16(_mm256_sub_epi16(r, y), _mm256_set1_epi16(10));
  const __m256i k128 = _mm256_set1_epi16(128);
  const __m256i cb = _mm256_add_epi16(_mm256_srai_epi16(_mm256_sub_epi16(db, _mm256_srai_epi16(db, 15)), 1), k128);
  const __m256i cr = _mm256_add_epi16(
      _mm256_srai_epi16(_mm256_add_epi16(dr, _mm256_and_si256(_mm256_srai_epi16(dr, 15), _mm256_set1_epi16(15))), 4),
      k128);
  const __m256i out[3] = {y, cb, cr};
  for (unsigned c = 0; c < 3; ++c)
    plane[c] = _mm_packus_epi16(_mm256_castsi256_si128(out[c]), _mm256_extracti128_si256(out[c], 1));
  for (unsigned w = 0; w < 3; ++w) {
    __m128i v = _mm_setzero_si128();
    for (unsigned c = 0; c < 3; ++c)
      v = _mm_or_si128(v, _mm_shuffle_epi8(plane[c], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                         kShuffles.toWord[w][c]))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * w), v);
  }
}

__attribute__((target("avx2"))) void yccAvx2(uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    uint32_t x0 = 0;
    for (; x0 + 16 <= width; x0 += 16) yccSixteen(row + size_t{3} * x0);
    if (x0 < width) yccChunk(row + size_t{3} * x0, width - x0);
  }
}

typedef int32_t Lanes __attribute__((vector_size(32)));
typedef int16_t Lanes16 __attribute__((vector_size(16)));

// One pass of the forward DCT over eight rows (or columns) at once: d[k]
// holds sample k of each. Column passes scale by 8 more (shift 3) and keep
// no fractional bit.
template <bool Columns>
ZQK_JPEGENC_INLINE void dctPass(const Lanes* d, Lanes* out) {
  constexpr int kShift = Columns ? 17 : 12;
  constexpr int32_t kRound = int32_t{1} << (kShift - 1);
  const Lanes tmp0 = d[0] + d[7], tmp1 = d[1] + d[6], tmp2 = d[2] + d[5], tmp3 = d[3] + d[4];
  const Lanes tmp7 = d[0] - d[7], tmp6 = d[1] - d[6], tmp5 = d[2] - d[5], tmp4 = d[3] - d[4];
  const Lanes tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  if constexpr (Columns) {
    out[0] = (tmp10 + tmp11 + 8) >> 4;
    out[4] = (tmp10 - tmp11 + 8) >> 4;
  } else {
    out[0] = (tmp10 + tmp11) * 2;
    out[4] = (tmp10 - tmp11) * 2;
  }
  Lanes z1 = (tmp12 + tmp13) * 4433;
  out[2] = (z1 + tmp13 * 6270 + kRound) >> kShift;
  out[6] = (z1 - tmp12 * 15137 + kRound) >> kShift;
  z1 = tmp4 + tmp7;
  Lanes z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
  const Lanes z5 = (z3 + z4) * 9633;
  z1 *= -7373;
  z2 *= -20995;
  z3 = z3 * -16069 + z5;
  z4 = z4 * -3196 + z5;
  out[7] = (tmp4 * 2446 + z1 + z3 + kRound) >> kShift;
  out[5] = (tmp5 * 16819 + z2 + z4 + kRound) >> kShift;
  out[3] = (tmp6 * 25172 + z2 + z3 + kRound) >> kShift;
  out[1] = (tmp7 * 12299 + z1 + z4 + kRound) >> kShift;
}

// m[i] becomes column i of the 8 x 8 matrix of 16-bit values whose rows were m[0..7].
ZQK_JPEGENC_INLINE void transpose(__m128i* m) {
  __m128i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm_unpacklo_epi16(m[2 * k], m[2 * k + 1]);
    t[2 * k + 1] = _mm_unpackhi_epi16(m[2 * k], m[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k)
    for (int h = 0; h < 2; ++h) {
      u[4 * k + 2 * h] = _mm_unpacklo_epi32(t[4 * k + h], t[4 * k + h + 2]);
      u[4 * k + 2 * h + 1] = _mm_unpackhi_epi32(t[4 * k + h], t[4 * k + h + 2]);
    }
  for (int k = 0; k < 4; ++k) {
    m[2 * k] = _mm_unpacklo_epi64(u[k], u[k + 4]);
    m[2 * k + 1] = _mm_unpackhi_epi64(u[k], u[k + 4]);
  }
}

// Forward DCT and quantisation of one block. in: the level-shifted samples
// by column (in[8 c + r] at row r, column c); out: the quantised
// coefficients in natural order. Rows first: with one row per lane the row
// pass reads columns, and its results, kept as 16-bit values, are turned so
// that the column pass has one column per lane.
// Quantisation rounds the magnitude as (2 |c| + q - 1) / 2q, by multiplying
// with r = 2^32 / 2q + 1: as r 2q - 2^32 < 2q and the numerators stay below
// 2^13, the product's high word is the exact quotient.
ZQK_JPEGENC_INLINE void UTJpegForwardDct(const int16_t* in, int16_t* out, const uint16_t* q, const uint32_t* r) {
  Lanes d[8], o[8];
  for (int k = 0; k < 8; ++k) {
    Lanes16 v;
    std::memcpy(&v, in + 8 * k, sizeof v);
    d[k] = __builtin_convertvector(v, Lanes);
  }
  dctPass<false>(d, o);  // o[k]: output k of every row
  __m128i m[8];
  for (int k = 0; k < 8; ++k) {
    const Lanes16 v = __builtin_convertvector(o[k], Lanes16);  // stored as 16-bit values
    std::memcpy(&m[k], &v, sizeof v);
  }
  transpose(m);  // m[r]: the outputs of row r
  for (int k = 0; k < 8; ++k) {
    Lanes16 v;
    std::memcpy(&v, &m[k], sizeof v);
    d[k] = __builtin_convertvector(v, Lanes);
  }
  dctPass<true>(d, o);  // o[i]: row i of the coefficients
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 8; ++c) {
      const int32_t v = static_cast<int16_t>(o[i][c]);
      const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
      const auto qv = static_cast<int32_t>((uint64_t{2 * mag + q[8 * i + c] - 1u} * r[8 * i + c]) >> 32);
      out[8 * i + c] = static_cast<int16_t>(v < 0 ? -qv : qv);
    }
}

void transformPlain(const int16_t* in, int16_t* out, const uint16_t* q, const uint32_t* r) {
  UTJpegForwardDct(in, out, q, r);
}
__attribute__((target("avx2"))) void transformAvx2(const int16_t* in, int16_t* out, const uint16_t* q,
                                                   const uint32_t* r) {
  UTJpegForwardDct(in, out, q, r);
}

// The kernels built for any x86-64 and their AVX2 builds, chosen at run time.
struct Kernels {
  void (*rgbToYcc)(uint8_t*, int32_t, uint32_t, uint32_t);
  void (*transform)(const int16_t*, int16_t*, const uint16_t*, const uint32_t*);
};
constexpr Kernels kPlain = {yccPlain, transformPlain};
constexpr Kernels kAvx2 = {yccAvx2, transformAvx2};
const Kernels* chosen() { return __builtin_cpu_supports("avx2") ? &kAvx2 : &kPlain; }
const Kernels* gKernels = chosen();

// Y = (3 R + 6 G + B) / 10, Cb = (B - Y) / 2 + 128, Cr = (R - Y) x 10 / 16 + 128.
void UTJpegRgbToYcc(uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height) {
  gKernels->rgbToYcc(pixels, stride, width, height);
}

// Appends the pending whole bytes, each 0xFF followed by 0x00. The caller
// has made room for them.
inline void drainBytes(UTJpegEncodeState* st) {
  while (st->bitCount >= 8) {
    st->bitCount -= 8;
    const auto b = static_cast<uint8_t>(st->bitBuffer >> st->bitCount);
    st->strip[st->stripLen++] = b;
    if (b == 0xFF) st->strip[st->stripLen++] = 0;
  }
}

// Adds a code word of length bits (at most 27) to the pending bits.
inline void UTJpegPutBits(UTJpegEncodeState* st, uint32_t code, unsigned length) {
  st->bitBuffer = (st->bitBuffer << length) | code;
  st->bitCount += length;
  if (st->bitCount >= 32) drainBytes(st);
}

// Codes the AC coefficients of a quantised block (natural order, 16-byte
// aligned) in zigzag order, walking only the non-zero ones.
void UTJpegEncodeAc(UTJpegEncodeState* st, const int16_t* q, const HuffCode* codes) {
  // Non-zero coefficients by natural index, then by zigzag position.
  uint64_t natural = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(q + 16 * k + 8));
    const __m128i zero = _mm_setzero_si128();
    const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    natural |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(eq))} << (16 * k);
  }
  natural &= ~uint64_t{1};  // DC is coded apart
  uint64_t nonZero = 0;
  for (; natural != 0; natural &= natural - 1) nonZero |= uint64_t{1} << kZigzagOf[__builtin_ctzll(natural)];
  unsigned last = 0;
  while (nonZero != 0) {
    const auto k = static_cast<unsigned>(__builtin_ctzll(nonZero));
    nonZero &= nonZero - 1;
    unsigned run = k - last - 1;
    for (; run >= 16; run -= 16) UTJpegPutBits(st, codes[0xF0].code, codes[0xF0].length);
    const int32_t v = q[kZigzag[k]];
    const uint32_t mag = static_cast<uint32_t>(v < 0 ? -v : v);
    const unsigned s = category(mag);
    const HuffCode h = codes[run * 16 + s];
    UTJpegPutBits(st, h.code, h.length);
    UTJpegPutBits(st, static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << s) - 1), s);
    last = k;
  }
  if (last != 63) UTJpegPutBits(st, codes[0].code, codes[0].length);  // EOB
}

// Codes rows [0, rows) of the strip (Y Cb Cr, pitch bytes apart) into the
// strip buffer. False when the buffer cannot grow.
[[nodiscard]] bool UTJpegEncodeStrip422(UTJpegEncodeState* st, const uint8_t* rowsBuf, size_t pitch,
                                        uint32_t rows) {
  const uint32_t width = st->width;
  alignas(16) int16_t blocks[4][64];  // Y left, Y right, Cb, Cr; by column
  alignas(16) int16_t coef[64];
  for (uint32_t mx = 0; mx < st->mcusPerRow; ++mx) {
    if (st->stripCap - st->stripLen < kMcuMaxBytes + 8) {
      auto* grown = static_cast<uint8_t*>(std::realloc(st->strip, st->stripCap + kStripGrowth));
      if (grown == nullptr) return false;
      st->strip = grown;
      st->stripCap += kStripGrowth;
    }
    const uint32_t x0 = mx * 16;
    const uint32_t n = width - x0 < 16 ? width - x0 : 16;  // image columns of this MCU
    const uint32_t chromaLast = (n + 1) / 2 - 1;
    for (uint32_t r = 0; r < 8; ++r) {
      const uint8_t* row = rowsBuf + (r < rows ? r : rows - 1) * pitch + size_t{3} * x0;
      if (n == 16) {  // no edge to repeat across
        for (uint32_t c = 0; c < 8; ++c) {
          blocks[0][8 * c + r] = static_cast<int16_t>(row[3 * c] - 128);
          blocks[1][8 * c + r] = static_cast<int16_t>(row[3 * (8 + c)] - 128);
          blocks[2][8 * c + r] = static_cast<int16_t>(row[6 * c + 1] - 128);
          blocks[3][8 * c + r] = static_cast<int16_t>(row[6 * c + 2] - 128);
        }
        continue;
      }
      for (uint32_t c = 0; c < 8; ++c) {
        blocks[0][8 * c + r] = static_cast<int16_t>(row[3 * (c < n ? c : n - 1)] - 128);
        blocks[1][8 * c + r] = static_cast<int16_t>(row[3 * (8 + c < n ? 8 + c : n - 1)] - 128);
        const uint32_t cc = 2 * (c < chromaLast ? c : chromaLast);
        blocks[2][8 * c + r] = static_cast<int16_t>(row[3 * cc + 1] - 128);
        blocks[3][8 * c + r] = static_cast<int16_t>(row[3 * cc + 2] - 128);
      }
    }
    for (unsigned b = 0; b < 4; ++b) {
      const unsigned comp = b < 2 ? 0 : b - 1, table = b < 2 ? 0 : 1;
      gKernels->transform(blocks[b], coef, st->quant[table], st->reciprocal[table]);
      const int32_t d = coef[0] - st->predictor[comp];
      st->predictor[comp] = coef[0];
      // Level-shifted 8-bit samples give |DC| <= 1024, so |d| <= 2047.
      const HuffCode& h = st->dcDiff[table][d >= 0 ? d : 4095 + d];
      UTJpegPutBits(st, h.code, h.length);
      UTJpegEncodeAc(st, coef, st->acCodes[table]);
    }
    drainBytes(st);
  }
  return true;
}

// Codes one strip under the "Data.IOCreate" lock and appends its whole
// bytes to the output. False on failure (memory, or an exception, which
// goes to the host).
[[nodiscard]] bool UTJpegEncodeStrip(Output* out, const uint8_t* rowsBuf, size_t pitch, uint32_t rows,
                                     UTJpegEncodeState* st) {
  st->stripCap = size_t{rows < 8 ? 8 : rows} * st->width * 3;
  st->stripLen = 0;
  st->strip = static_cast<uint8_t*>(std::malloc(st->stripCap));
  if (st->strip == nullptr) return false;
  const bool ok = guardExport<bool>(false, [&](bool&) -> bool {
    foundation::NamedLockGuard lock(UTGD_IOCREATELOCK);
    return UTJpegEncodeStrip422(st, rowsBuf, pitch, rows);
  });
  bool appended = false;
  if (ok && outputReserve(out, st->stripLen)) {
    std::memcpy(out->data + out->len, st->strip, st->stripLen);
    out->len += st->stripLen;
    appended = true;
  }
  std::free(st->strip);
  st->strip = nullptr;
  return appended;
}

[[nodiscard]] bool encode(UTJpegEncodeState* st, Output* out, uint8_t* pixels, int32_t stride, uint16_t xDensity,
                          uint16_t yDensity, int32_t quality) {
  UTJpegScaleQuantTables(st, quality);
  UTJpegWriteHeaders(out->data, st, xDensity, yDensity);
  out->len = kHeaderSize;
  UTJpegBuildHuffTables(st);
  UTJpegRgbToYcc(pixels, stride, st->width, st->height);
  // The strips are coded straight from the converted image: no row copies.
  bool ok = true;
  for (uint32_t y = 0; y < st->height && ok; y += 8) {
    const uint32_t rows = st->height - y < 8 ? st->height - y : 8;
    ok = UTJpegEncodeStrip(out, pixels + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(stride), rows, st);
  }
  if (!ok || !outputReserve(out, 4)) return false;
  if (st->bitCount > 0) {
    // Pad the last byte with 1 bits.
    const unsigned pad = 8 - st->bitCount;
    const auto b = static_cast<uint8_t>((st->bitBuffer << pad) | ((1u << pad) - 1));
    out->data[out->len++] = b;
    if (b == 0xFF) out->data[out->len++] = 0;
    st->bitCount = 0;
  }
  out->data[out->len++] = 0xFF;
  out->data[out->len++] = 0xD9;
  return true;
}

}  // namespace

void jpegEncodeUsePlainKernels(bool on) { gKernels = on ? &kPlain : chosen(); }

}  // namespace zqk::codecs

extern "C" ZQKAPI int32_t UTCompressJPEG(uint8_t* pixels, uint8_t** out, int32_t stride, int32_t height,
                                         int32_t width, uint16_t xDensity, uint16_t yDensity, int32_t quality) {
  using namespace zqk::codecs;
  if (pixels == nullptr || out == nullptr || *out != nullptr) return 0;
  if (width <= 0 || width > 65535 || height <= 0 || height > 65535) return 0;
  if (stride < 0 || int64_t{stride} < int64_t{3} * width) return 0;
  UTJpegEncodeState st{};
  UTJpegInitState(&st, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  size_t estimate = size_t{(st.width + 15) / 16} * 48 * st.paddedHeight + kHeaderSize;
  if (estimate > size_t{INT32_MAX}) estimate = INT32_MAX;
  Output o{static_cast<uint8_t*>(std::malloc(estimate)), 0, estimate};
  if (o.data == nullptr) return 0;
  HuffCode* tables = static_cast<HuffCode*>(std::calloc(2 * (13 + 257 + kDcDiffEntries), sizeof(HuffCode)));
  bool ok = tables != nullptr;
  if (ok) {
    for (unsigned t = 0; t < 2; ++t) {
      st.dcCodes[t] = tables + t * 13;
      st.acCodes[t] = tables + 26 + t * 257;
      st.dcDiff[t] = tables + 26 + 514 + t * kDcDiffEntries;
    }
    ok = encode(&st, &o, pixels, stride, xDensity, yDensity, quality);
  }
  std::free(tables);
  if (!ok) {
    std::free(o.data);
    return 0;
  }
  *out = o.data;
  return static_cast<int32_t>(o.len);
}
