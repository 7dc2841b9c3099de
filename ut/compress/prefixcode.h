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
#include <cstring>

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

// Each byte with its bits in reverse order.
inline constexpr auto kReversedByte = [] {
  struct Table {
    uint8_t v[256];
    constexpr uint8_t operator[](uint32_t i) const { return v[i]; }
  } t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
    t.v[i] = static_cast<uint8_t>(r);
  }
  return t;
}();

}  // namespace prefixcode_detail

// Fills table[0, 2^tableBits) from the walk (1 <= tableBits <= 16).
template <BitOrder Order, class Entry, class Walk, class LeafEntry, class NodeEntry>
void fillLookup(Entry* table, unsigned tableBits, const Walk& walk, const LeafEntry& leafEntry,
                const NodeEntry& nodeEntry) {
  assert(tableBits >= 1 && tableBits <= 16);
  prefixcode_detail::fillFrom<Order>(table, tableBits, walk, leafEntry, nodeEntry, walk.root(), 0, 0);
}

// Fills table[0, 2^tableBits) straight from the code lengths of a complete
// canonical code (RFC 1951 section 3.2.2: codes in order of (length,
// symbol), the first bit read the code's most significant), LsbFirst index.
// A decoder uses it only where its careful form lays a complete code out
// canonically, so the entries are the walk's own. The leaf entries come from
// leafEntry(symbol, length); an index whose code runs past tableBits bits
// gets longEntry(index), the decoder's place after those bits. When every
// code fits, only 2^longest entries are filled one by one and the rest
// repeat them, the bits after the longest code not mattering. False, with
// the table untouched, for an incomplete or over-full code: the caller fills
// through fillLookup.
// counts[l]: the number of lengths l among lens[0, count) (l = 1 to 15).
template <class Entry, class LeafEntry, class LongEntry>
bool fillCanonical(Entry* table, unsigned tableBits, const uint8_t* lens, uint32_t count, const uint32_t* counts,
                   const LeafEntry& leafEntry, const LongEntry& longEntry) {
  uint32_t perLength[16];
  std::memcpy(perLength, counts, sizeof perLength);
  unsigned longest = 15;
  while (longest > 0 && perLength[longest] == 0) --longest;
  if (longest == 0) return false;
  uint32_t space = 0;  // Kraft sum in units of 2^-longest
  for (unsigned l = 1; l <= longest; ++l) space += perLength[l] << (longest - l);
  if (space != (1u << longest)) return false;
  perLength[0] = 0;  // no code
  uint32_t next[16];
  uint32_t code = 0;
  for (unsigned l = 1; l <= longest; ++l) {
    code = (code + perLength[l - 1]) << 1;
    next[l] = code;
  }
  const unsigned filledBits = longest < tableBits ? longest : tableBits;
  const uint32_t size = 1u << filledBits;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned len = lens[i];
    if (len == 0) continue;
    const uint32_t c = next[len]++;
    const uint32_t reversed = (uint32_t{prefixcode_detail::kReversedByte[c & 255u]} << 8 | prefixcode_detail::kReversedByte[c >> 8]) >> (16 - len);
    if (len > tableBits) {
      table[reversed & (size - 1)] = longEntry(reversed & (size - 1));
      continue;
    }
    const Entry e = leafEntry(i, len);
    for (uint32_t k = reversed; k < size; k += 1u << len) table[k] = e;
  }
  for (uint32_t filled = size; filled < (1u << tableBits); filled *= 2)
    std::memcpy(table + filled, table, filled * sizeof(Entry));
  return true;
}

}  // namespace zqk::compress

#endif
