// DEFLATE decoder of the decoder stream: type 1 (zlib header, RFC 1950)
// and type 14 (raw DEFLATE, RFC 1951). Its contract is kInflateType
// (decoder.h); this header shows its state record.
#ifndef ZQK_COMPRESS_INFLATE_H
#define ZQK_COMPRESS_INFLATE_H

#include <cstdint>

#include "compress/decoder.h"
#include "compress/deflate.h"

namespace zqk::compress {

// A decoding-tree node: the children for a 0 bit and a 1 bit. A node whose
// `zero` is 0 is a leaf and `one` is its symbol; an internal child index of 0
// leads back to the root (node 0).
struct InflateNode {
  uint32_t zero;
  uint32_t one;
};

inline constexpr unsigned kLitLenSymbols = 288;  // HLIT reaches 257 + 31
inline constexpr unsigned kDistSymbols = 32;     // HDIST reaches 1 + 31
inline constexpr unsigned kCodeLenSymbols = 19;

// Nodes a tree of `symbols` codes can need. The builder appends one leaf per
// code and, level by level, one parent per two nodes of the level below, so
// the parents never outnumber the leaves: at most 2 x symbols nodes after
// the root.
constexpr unsigned treeNodes(unsigned symbols) { return 2 * symbols + 1; }

// Lookup tables in front of the trees (entry layout in deflate.h), filled
// by walking the trees or, for a complete code, canonically from its
// lengths, so a table answers exactly what the walk answers.
using deflate::kDistTableBits;
using deflate::kLitTableBits;

struct IOInflateState {
  // The current block's code: the fixed code's shared trees and tables, or
  // this record's own below.
  const InflateNode* lit;
  const InflateNode* dist;
  const uint32_t* litFast;
  const uint32_t* distFast;
  InflateNode litTree[treeNodes(kLitLenSymbols)];
  InflateNode distTree[treeNodes(kDistSymbols)];
  InflateNode lenTree[treeNodes(kCodeLenSymbols)];  // code-length code of a dynamic header
  uint32_t litTable[1u << kLitTableBits];
  uint32_t distTable[1u << kDistTableBits];
  uint32_t final;       // BFINAL of the current block
  uint32_t done;        // the data ended or failed: every later read-more answers -9
  uint16_t blockType;   // BTYPE of the current block: 0 stored, 1 fixed, 2 dynamic
  uint16_t storedLeft;  // bytes still to copy from the current stored block
  uint8_t litReady;     // litTree and litTable hold the current block's code
  uint8_t distReady;    // distTree and distTable hold the current block's code
  uint8_t lenReady;     // lenTree holds the current dynamic header's code
  uint8_t walkOnly;     // decode every symbol by walking its tree (no tables)
};

// Builds the decoding tree of the codes whose lengths are lens[0, count)
// (0: no code). Nodes are appended level by level from the longest length
// down, largest symbol first, so that each pair's first node takes bit 1 and
// a complete code comes out canonical. 0, or 18 when more nodes than
// 2^(longest + 1) - 1 would be needed. count <= kLitLenSymbols.
[[nodiscard]] IOERR IOInflateBuildTree(InflateNode* nodes, const uint8_t* lens, uint32_t count);

// Test hook: with on set, the stream's inflate decoder walks the trees bit
// by bit for every symbol instead of using its lookup tables.
void inflateSetTreeWalk(IOCompressStream* s, bool on);

}  // namespace zqk::compress

#endif
