// JBIG2 segment decoder (decoder type 23): the state record shared by its
// sources and their internal entry points. segment.cpp holds the open,
// read-more and close and the segment data headers; arith.cpp the MQ
// decoder, the integer decoders and the generic and refinement templates;
// huffman.cpp the standard tables, code trees and the symbol ID table;
// symbols.cpp symbol dictionaries and text regions.
//
// Every size here comes from the file: products are formed in 64 bits and
// checked against the caps below before anything is allocated.
#ifndef ZQK_COMPRESS_JBIG2_JBIG2_H
#define ZQK_COMPRESS_JBIG2_JBIG2_H

#include <cstdint>

#include "compress/decoder.h"
#include "zqkut/jbig2.h"

namespace zqk::compress {

// Segment types this decoder opens (T.88 7.3).
enum : uint32_t {
  kSegSymbolDict = 0,
  kSegTextIntermediate = 4,
  kSegTextImmediate = 6,
  kSegTextLossless = 7,
  kSegGenericIntermediate = 36,
  kSegGenericImmediate = 38,
  kSegGenericLossless = 39,
};

// Caps on what a segment may declare. A page of 600 dpi A3 is about 7,016 x
// 9,920 pixels; these leave room for that and stop a few header bytes from
// asking for gigabytes.
inline constexpr uint32_t kMaxRegionWidth = 16128;       // widest generic region row
inline constexpr uint64_t kMaxBitmapBytes = 64u << 20;   // one bitmap (symbol, collective, refined)
inline constexpr uint64_t kMaxBitmapSide = 1u << 24;     // its width or height
inline constexpr uint64_t kMaxDictBytes = 256u << 20;    // all new symbols of one dictionary
inline constexpr uint64_t kMaxRefinedBytes = 256u << 20; // all refined instances of one text region
inline constexpr uint32_t kMaxSymbols = 1u << 20;        // SDNUMNEWSYMS, SDNUMEXSYMS, SBNUMSYMS
inline constexpr uint32_t kMaxSymbolWidthStep = 0x100000;  // largest DW
// Bytes the MQ decoder may take past the end of its data (0xFF fill, or a
// marker it stops at) before it fails. Encoders may drop trailing bytes
// that the fill stands for; a 399 x 400 region whose coder dropped ~14 KB
// takes about 10,000 fill bytes. Past this the decoder fails, so no loop
// runs on fill.
inline constexpr uint32_t kMqMaxOverrun = 32768;
// Decisions the MQ decoder of a symbol dictionary or text region may make
// once it has reached the end of its data. Generic regions have no such
// limit: coders stop early when the rest decodes as fill (a 1728 x 2339 scan
// whose blank bottom follows the data's end takes over 10^6 decisions), and
// their rows bound the work. Dictionaries and text regions have loops whose
// length comes from the file, so a few bytes must not drive them far.
inline constexpr uint32_t kMqMaxPastEnd = 1u << 20;
// Instances of one text region: a dense 600 dpi A3 page holds some 4 x 10^4.
inline constexpr uint32_t kMaxInstances = 1u << 18;

// ---- Huffman tables (huffman.cpp) ----

// One line: RANGELOW, PREFLEN, RANGELEN, prefix code (assigned by B.3).
struct IOJbig2HuffLine {
  int32_t rangeLow;
  int32_t prefLen;
  int32_t rangeLen;
  int32_t code;
};

// HTOOB: the last line is OOB, the one before the upper range, the one
// before that the lower range. Without: upper range last, lower before it.
// A line with PREFLEN 0 has no code.
struct IOJbig2HuffTable {
  uint32_t htoob;
  uint32_t count;
  const IOJbig2HuffLine* lines;
};

// A code tree as one node array: node 0 is the root; child index 0 means
// no child (the root is nobody's child).
struct IOJbig2HuffNode {
  int32_t value;      // line index at a leaf, -1 at an inner node
  uint32_t child[2];  // by bit
};
struct IOJbig2HuffTree {
  uint32_t used;
  uint32_t capacity;
  IOJbig2HuffNode nodes[1];  // capacity entries
};

// The standard table B.n (1 to 15).
const IOJbig2HuffTable* IOJbig2StandardTable(int n);

// A chosen table with its tree.
struct HuffChoice {
  const IOJbig2HuffTable* table;
  IOJbig2HuffTree* tree;
};

// ---- the state ----

inline constexpr uint32_t kContextBytes = 65536;
inline constexpr uint32_t kIntContextBytes = 512;

enum IaIndex { kIADH, kIADW, kIAEX, kIAAI, kIADT, kIAFS, kIADS, kIAIT, kIARDX, kIARDY, kIARDH, kIARDW, kIARI, kIaCount };

struct IOJbig2State {
  // MQ decoder registers (T.88 E.3).
  uint32_t c;
  uint32_t a;
  int32_t ct;
  uint32_t mqOverrun;  // bytes taken past the data's end or at a marker
  uint32_t mqFill;     // of these, bytes past the data's end, over the segment
  uint32_t mqPastEnd;       // decisions made after the first byte taken past the end
  uint32_t mqPastEndLimit;  // kMqMaxPastEnd, or no limit for a generic region

  // Huffman bit reader: bits from bit 7 down; index 8 = load a byte first.
  uint8_t hByte;
  int16_t hIndex;

  // Region segment information field.
  uint32_t x, y, width, height, bytesPerRow;
  uint8_t regionFlags;

  // Generic region.
  uint32_t mmr, tpgdon, ltp;
  uint8_t gbTemplate;
  int8_t gbAt[8];
  uint32_t rowsDecoded;

  // Symbol dictionary.
  uint32_t sdHuff, sdRefAgg;
  const IOJbig2SymbolList* inputSymbols;
  uint32_t sdNumExSyms, sdNumNewSyms;
  HuffChoice sdDh, sdDw, sdBmSize, sdAggInst;
  uint8_t sdTemplate;
  int8_t sdAt[8];
  uint8_t sdrTemplate;
  int8_t sdrAt[4];
  uint32_t symbolsDecoded;
  uint32_t finished;  // every later read-more answers -9 (also a generic region after a failure)

  // Text region.
  uint32_t sbHuff, sbRefine;
  uint8_t logSbStrips, sbStrips, refCorner;
  uint32_t transposed;
  uint8_t sbCombOp;
  uint32_t sbDefPixel;
  int8_t sbDsOffset;
  uint32_t sbrTemplate;
  uint16_t huffFlags;
  HuffChoice sbFs, sbDs, sbDt, sbRdw, sbRdh, sbRdx, sbRdy, sbRsize;
  int8_t sbrAt[4];
  uint32_t sbNumInstances, instancesDecoded;

  // Work of one dictionary or text region, freed at close as well.
  IOJbig2HuffTree* symbolIdTree;   // symbol ID table of a Huffman text region
  IOJbig2HuffLine* symbolIdLines;  // its lines
  IOJbig2HuffTree* b1Tree;         // B.1 and B.15 trees of a Huffman refinement dictionary
  IOJbig2HuffTree* b15Tree;
  IOJbig2SymbolList* newSymbols;   // partly built new symbols
  uint32_t* newWidths;
  uint8_t* exportFlags;
  IOJbig2Bitmap* collective;

  // Context arrays.
  uint8_t* contexts;  // kContextBytes: generic and refinement
  uint8_t ia[kIaCount][kIntContextBytes];
  uint8_t* iaid;      // 2^SBSYMCODELEN
  uint32_t iaidBytes;
};

inline IOJbig2State* jbig2State(IOCompressStream* s) { return static_cast<IOJbig2State*>(s->state); }

// ---- bitmaps (segment.cpp) ----

// A zeroed bitmap with one reference; null when too large or out of memory
// (*code tells which: -1 or -3). width or height 0 is allowed (no rows).
IOJbig2Bitmap* IOJbig2NewBitmap(uint64_t width, uint64_t height, IOERR* code);
void IOJbig2ReleaseBitmap(IOJbig2Bitmap* b);
// Drops one reference of each bitmap and frees the list.
void IOJbig2ReleaseSymbolList(IOJbig2SymbolList* list);

inline uint32_t bitmapPixel(const IOJbig2Bitmap* b, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  return (b->rows[static_cast<uint64_t>(y) * b->bytesPerRow + (static_cast<uint64_t>(x) >> 3)] >> (7 - (x & 7))) & 1u;
}

// Big-endian header fields: 0, or -9 when the input ends.
[[nodiscard]] IOERR IOJbig2GetDword(IOCompressStream* s, uint32_t* value, uint32_t* got);
[[nodiscard]] IOERR IOJbig2GetWord(IOCompressStream* s, uint32_t* value, uint32_t* got);
[[nodiscard]] IOERR jbig2GetByte(IOCompressStream* s, uint8_t* value);

// ---- arithmetic decoding (arith.cpp) ----

// T.88 Table E.1: Qe, NMPS, NLPS, SWITCH per probability state.
struct IOJbig2QeRow {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t sw;
};
extern const IOJbig2QeRow kJbig2Qe[47];

[[nodiscard]] IOERR IOJbig2MqInit(IOCompressStream* s);
[[nodiscard]] IOERR IOJbig2MqByteIn(IOCompressStream* s);
[[nodiscard]] IOERR IOJbig2MqDecode(IOCompressStream* s, uint8_t* context, uint32_t* bit);
// 0 with *value, 1 for OOB (value 0), or a decoder error. Values that do not
// fit 32 bits give -1.
[[nodiscard]] IOERR IOJbig2DecodeInt(IOCompressStream* s, uint8_t* contexts512, int32_t* value);
[[nodiscard]] IOERR IOJbig2DecodeIaid(IOCompressStream* s, int32_t codeLength, uint32_t* id);

// Decodes generic region rows [first, first + count) of `target` with the
// state's template and TPGDON; rows above `first` are read from target.
[[nodiscard]] IOERR IOJbig2GenericBitmap(IOCompressStream* s, uint8_t tmpl, uint32_t tpgdon, uint8_t* rows,
                                         uint32_t width, uint32_t bytesPerRow, uint32_t first, uint32_t count);
// The generic region segment's row reader: rows into the window.
[[nodiscard]] IOERR IOJbig2GenericDispatch(IOCompressStream* s, int32_t wanted, uint32_t* produced);

struct IOJbig2RegionParams {
  uint32_t width;
  uint32_t height;
  uint8_t grTemplate;
  const IOJbig2Bitmap* reference;
  int32_t referenceDx;
  int32_t referenceDy;
  int8_t grAt[4];
};
[[nodiscard]] IOERR IOJbig2RefineTemplate0(IOCompressStream* s, const IOJbig2RegionParams* p, IOJbig2Bitmap* target);
[[nodiscard]] IOERR IOJbig2RefineTemplate1(IOCompressStream* s, const IOJbig2RegionParams* p, IOJbig2Bitmap* target);

// ---- Huffman (huffman.cpp) ----

IOJbig2HuffTree* IOJbig2HuffBuildTree(const IOJbig2HuffTable* table);
void IOJbig2HuffFreeTree(IOJbig2HuffTree* tree);
void IOJbig2HuffAssignCodes(IOJbig2HuffLine* lines, int32_t count);
// 0 with *value (or *oob = 1), -1 for a value outside 32 bits, or -9.
[[nodiscard]] IOERR IOJbig2HuffDecode(IOCompressStream* s, const IOJbig2HuffTree* tree, const IOJbig2HuffTable* table,
                                      int32_t* value, uint32_t* oob);
[[nodiscard]] IOERR IOJbig2HuffGetBit(IOCompressStream* s, uint32_t* bit);
[[nodiscard]] IOERR IOJbig2HuffGetBits(IOCompressStream* s, uint32_t n, uint32_t* value);
void jbig2HuffAlign(IOCompressStream* s);
// Builds the symbol ID table of a Huffman text region into the state.
[[nodiscard]] IOERR IOJbig2SymbolIdTable(IOCompressStream* s, uint32_t numSyms);
[[nodiscard]] IOERR jbig2ChooseTable(HuffChoice* c, int n);
void jbig2FreeChoice(HuffChoice* c);

// ---- dictionaries and text regions (symbols.cpp) ----

[[nodiscard]] IOERR IOJbig2SymbolDictRead(IOCompressStream* s, int32_t wanted, uint32_t* produced);
[[nodiscard]] IOERR IOJbig2TextRegionRead(IOCompressStream* s, int32_t wanted, uint32_t* produced);

// MMR (T.6) coding of a bitmap, through the CCITT decoder's Group 4 rows.
[[nodiscard]] IOERR IOJbig2MmrBitmap(IOCompressStream* s, IOJbig2Bitmap* target, uint32_t* produced);

extern const DecoderType kJbig2Type;

}  // namespace zqk::compress

#endif
