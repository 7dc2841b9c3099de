// JPEG decoder of the decoder stream: type 9 turns a sequential Huffman
// JPEG (ITU-T T.81, SOF0 and SOF1, 8-bit samples, one interleaved scan)
// into rows of interleaved samples. Its contract is kJpegType (decoder.h);
// this header shows its state record and the pieces its sources share.
#ifndef ZQK_COMPRESS_JPEG_JPEG_H
#define ZQK_COMPRESS_JPEG_JPEG_H

#include <cstdint>

#include "compress/decoder.h"

namespace zqk::compress {

// Codes of up to kJpegLookupBits bits resolve in one table step; longer
// ones go on through the canonical code table.
inline constexpr unsigned kJpegLookupBits = 11;

// Most values one table can hold: every 8-bit symbol once.
inline constexpr unsigned kJpegMaxValues = 256;

// One DHT table. Entries 1 to 16 of the first three arrays are indexed by
// code length (entry 0 is not used); codes are assigned canonically
// (T.81 Annex C).
struct IOJpegHuffTable {
  uint16_t valueIndex[17];  // values whose codes are shorter than k
  uint32_t firstCode[17];   // first code of length k
  uint8_t count[17];        // codes of length k (the BITS list)
  uint8_t values[kJpegMaxValues];  // HUFFVAL
  // Lookup by the next kJpegLookupBits bits: bits 0-7 the symbol, bits 8-11
  // the code's length; 0 when the code is longer (or no code starts so).
  uint16_t lookup[1u << kJpegLookupBits];
};

struct IOJpegComponent {
  uint8_t id;
  uint32_t inScan;  // named by the scan header
  uint8_t h, v;     // sampling factors after normalisation
  uint8_t tq, td, ta;
  int16_t dcPredictor;
};

// The destuffed entropy-coded bytes ahead of the decoder: 0xFF 0x00 pairs
// come in as 0xFF, and filling stops at a marker or at the end of the input.
inline constexpr uint32_t kJpegEntropyBuffer = 32768;

struct IOJpegState {
  uint16_t width, height;
  uint8_t mcuWidth, mcuHeight;  // pixels: 8 x maximum H and V
  IOJpegComponent* componentAlloc[4];
  IOJpegComponent* component[4];
  uint8_t componentCount;
  uint8_t transform;  // 0 none, 1 YCbCr (YCCK) to RGB (inverted RGB), 255 decide from the file
  uint32_t adobe;     // an "Adobe" APP14 record was read
  uint16_t restartInterval;
  uint8_t* quantAlloc[4];
  uint8_t* quant[4];  // natural order
  uint8_t quantCount;
  IOJpegHuffTable* dcAlloc[4];
  IOJpegHuffTable* dc[4];
  uint8_t dcCount;
  IOJpegHuffTable* acAlloc[4];
  IOJpegHuffTable* ac[4];
  uint8_t acCount;
  uint8_t* cacheAlloc;
  uint8_t* cache;  // one row of MCUs: component c's plane is rows c x mcuHeight on
  uint32_t paddedWidth;
  uint8_t currentComponent;
  uint16_t currentColumn;
  uint16_t rowsDelivered;
  uint8_t currentRow;  // within the cached row of MCUs
  uint16_t mcusLeft;   // before the next restart marker
  uint32_t expectedRestart;
  uint8_t bits;      // unread bits of a partly consumed entropy byte (high bits first) ...
  uint8_t bitsLeft;  // ... and their number, 0 to 7
  uint8_t ss, se, ah, al;
  uint8_t* entropyAlloc;
  uint8_t* entropy;  // kJpegEntropyBuffer destuffed bytes (see above)
  uint32_t entropyPos, entropyLen;
  uint8_t entropyStop;    // no entropy bytes follow entropyLen
  uint32_t pendingMarker;  // the marker code that stopped filling (0: none)
  uint8_t plainDecode;    // test hook: every symbol through the canonical code table
};

// The 8 x 8 inverse DCT of T.81 A.3.3 in double precision, level shift and
// clamp (jpeg/samples.cpp). ct: 64 dequantised coefficients by column, ct[8 j
// + r] at row r, column j; rows: bit r set when row r holds a non-zero
// coefficient; acRows: bit r set when row r holds one outside column 0.
// Writes every sample rx times across and ry times down from out (pitch
// bytes between rows).
void jpegInverseDct(const int32_t* ct, uint32_t rows, uint32_t acRows, uint8_t* out, uint32_t pitch, unsigned rx,
                    unsigned ry);

// Converts n samples of Y, Cb, Cr (p0, p1, p2) in place to R, G, B, or with
// invert to 255 minus each.
void jpegConvert(uint8_t* p0, uint8_t* p1, uint8_t* p2, uint32_t n, bool invert);

// Writes n pixels of three components from their planes: out[3 k + c] =
// plane c's byte k.
void jpegInterleave3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* out, uint32_t n);

// Test hook: with on set, the sample kernels built for any x86-64 serve,
// not the AVX2 ones chosen at run time.
void jpegUsePlainKernels(bool on);

// Test hook: with on set, the stream's JPEG decoder resolves every Huffman
// symbol bit by bit through the canonical code table, without lookups.
void jpegSetPlainDecode(IOCompressStream* s, bool on);

}  // namespace zqk::compress

#endif
