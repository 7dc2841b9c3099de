// Lookup tables in front of prefix codes: one filler shared by every decoder
// that resolves the first bits of a Huffman or other prefix code in one step.
//
// A decoder keeps its code in whatever form its format defines (a binary
// tree, rows sorted by length, a fixed list) together with the careful,
// bit-at-a-time decoding of that form; this filler drives that same decoding
// over every bit pattern of up to tableBits bits, so a table entry always
// answers exactly what the careful path answers for those bits, whatever the
// code (complete, incomplete or over-full).
//
// The decoding is described by a walk:
//   uint32_t root() const                     the place before the first bit
//   bool leaf(uint32_t place, unsigned depth, uint32_t* symbol) const
//                                              true when the bits read so far
//                                              (depth of them) end a code; a
//                                              decoder may answer a symbol of
//                                              its own for a dead end
//   uint32_t next(uint32_t place, unsigned depth, unsigned bit) const
//                                              the place after one more bit
// The decoder's own entry makers give the table entries:
//   leafEntry(symbol, depth)   for a code of depth <= tableBits bits
//   nodeEntry(place)           for the place reached after tableBits bits
//                              without a code: the careful path walks on from it
// Table index: the next tableBits bits as the decoder's bit reader peeks them
// (BitReader::peek): for LsbFirst the first bit read is index bit 0, for
// MsbFirst it is the index's most significant bit.
#ifndef ZQK_COMPRESS_PREFIXCODE_H
#define ZQK_COMPRESS_PREFIXCODE_H

#include <cassert>
#include <cstdint>

#include "compress/bitreader.h"

namespace zqk::compress {

namespace prefixcode_detail {

template <BitOrder Order, class Entry, class Walk, class LeafEntry, class NodeEntry>
void fillFrom(Entry* table, unsigned tableBits, const Walk& walk, const LeafEntry& leafEntry,
              const NodeEntry& nodeEntry, uint32_t place, unsigned depth, uint32_t code) {
  uint32_t symbol;
  if (walk.leaf(place, depth, &symbol)) {
    const Entry e = leafEntry(symbol, depth);
    if constexpr (Order == BitOrder::lsbFirst) {
      // The bits after the code are the index's high bits: every value.
      for (uint32_t i = code; i < (1u << tableBits); i += 1u << depth) table[i] = e;
    } else {
      // The bits after the code are the index's low bits: one run.
      const uint32_t first = code << (tableBits - depth);
      const uint32_t count = 1u << (tableBits - depth);
      for (uint32_t i = 0; i < count; ++i) table[first + i] = e;
    }
    return;
  }
  if (depth == tableBits) {
    table[code] = nodeEntry(place);
    return;
  }
  for (unsigned bit = 0; bit < 2; ++bit) {
    const uint32_t more = Order == BitOrder::lsbFirst ? code | bit << depth : code << 1 | bit;
    fillFrom<Order>(table, tableBits, walk, leafEntry, nodeEntry, walk.next(place, depth, bit), depth + 1, more);
  }
}

}  // namespace prefixcode_detail

// Fills table[0, 2^tableBits) from the walk (1 <= tableBits <= 16).
template <BitOrder Order, class Entry, class Walk, class LeafEntry, class NodeEntry>
void fillLookup(Entry* table, unsigned tableBits, const Walk& walk, const LeafEntry& leafEntry,
                const NodeEntry& nodeEntry) {
  assert(tableBits >= 1 && tableBits <= 16);
  prefixcode_detail::fillFrom<Order>(table, tableBits, walk, leafEntry, nodeEntry, walk.root(), 0, 0);
}

}  // namespace zqk::compress

#endif
