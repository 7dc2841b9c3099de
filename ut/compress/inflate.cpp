// DEFLATE decoder (RFC 1951, "DEFLATE Compressed Data Format Specification
// version 1.3"), behind a zlib header for type 1 (RFC 1950, section 2.2).
//
// Output goes straight into the decoder stream's window and back-references
// are copied from there: the window always keeps the last 128 KiB, four
// times DEFLATE's distance limit, so the decoder keeps no history of its
// own. Distances that reach before the start of the data read zeros (a
// preset dictionary is skipped, not used). Huffman codes are decoded by
// walking a binary tree one bit at a time; a lookup table in front of each
// tree, filled by walking that same tree (or, for a complete code, which the
// tree lays out canonically, straight from the code lengths, the fuzz oracle
// holding the two to the same answers), resolves the first bits in one
// step while the input buffer and the window have room (the fast loop). Any
// symbol the fast loop cannot finish without refilling the input or
// spilling the window, an end-of-block code and every bad symbol are left
// to the careful path, so both produce the same bytes and the same codes.
//
// Differences from zlib's inflate: the DICTID of FDICT is skipped and the
// Adler-32 trailer is not read; NLEN is not compared with LEN; incomplete
// codes are accepted and decode as the tree builder lays them out; an
// over-full tree fails with the toolkit's general-failure code 18.
// Difference from the plain description of this decoder: repeat code 16
// repeats the length written last, zeros of codes 17 and 18 included, as
// RFC 1951 defines it; and any failure, block headers included, ends the
// decoder (later read-mores answer -9) so nothing is decoded from a
// half-built header.
#include "compress/inflate.h"

#include <cstdlib>
#include <cstring>

#include "compress/bitreader.h"
#include "compress/deflate.h"
#include "compress/prefixcode.h"
#include "zqkut/uterr.h"

namespace zqk::compress {

namespace {

using namespace deflate;

// A code's lengths with the number of symbols of each length (0 to 15).
struct CodeLengths {
  const uint8_t* lens;
  uint32_t count;
  uint32_t perLength[16];
};

CodeLengths countLengths(const uint8_t* lens, uint32_t count) {
  CodeLengths c{lens, count, {}};
  for (uint32_t i = 0; i < count; ++i) ++c.perLength[lens[i]];
  return c;
}

IOERR buildTree(InflateNode* nodes, const CodeLengths& code);

// The tree walk, as the lookup filler drives it (prefixcode.h).
struct TreeWalk {
  const InflateNode* tree;
  uint32_t root() const { return 0; }
  bool leaf(uint32_t node, unsigned, uint32_t* symbol) const {
    if (tree[node].zero != 0) return false;
    *symbol = tree[node].one;
    return true;
  }
  uint32_t next(uint32_t node, unsigned, unsigned bit) const { return bit ? tree[node].one : tree[node].zero; }
};

// The tree node reached from the root by the table's bits of index, first
// bit in bit 0: where the walk of a code longer than the table goes on.
uint32_t nodeAfter(const InflateNode* tree, uint32_t index, unsigned bits) {
  uint32_t node = 0;
  for (unsigned k = 0; k < bits; ++k, index >>= 1) node = index & 1u ? tree[node].one : tree[node].zero;
  return node;
}

// A complete code is filled from its lengths (the tree builder lays a
// complete code out canonically, so the entries are the walk's); any other
// by walking the tree.
template <unsigned Bits, class LeafEntry>
void fillTable(const InflateNode* tree, const CodeLengths& code, uint32_t* table, const LeafEntry& leafEntry) {
  const auto node = [](uint32_t place) { return makeEntry(kNode, Bits, 0, place); };
  if (fillCanonical(table, Bits, code.lens, code.count, code.perLength, leafEntry,
                    [&](uint32_t index) { return node(nodeAfter(tree, index, Bits)); }))
    return;
  fillLookup<BitOrder::lsbFirst>(table, Bits, TreeWalk{tree}, leafEntry, node);
}

void fillLitTable(const InflateNode* tree, const CodeLengths& code, uint32_t* table) {
  fillTable<kLitTableBits>(tree, code, table, litLenEntry);
}

void fillDistTable(const InflateNode* tree, const CodeLengths& code, uint32_t* table) {
  fillTable<kDistTableBits>(tree, code, table, distEntry);
}

// The code-length code's lookup: bits 0-3 the code's length, bits 8-15 its
// symbol; kLenWalk where the walk goes on past the table's 7 bits.
constexpr unsigned kLenTableBits = 7;
constexpr uint16_t kLenWalk = 0;

void fillLenTable(const InflateNode* tree, const CodeLengths& code, uint16_t* table) {
  const auto leaf = [](uint32_t symbol, unsigned depth) { return static_cast<uint16_t>(depth | symbol << 8); };
  // Code-length codes are at most 7 bits: none runs past the table.
  if (fillCanonical(table, kLenTableBits, code.lens, code.count, code.perLength, leaf,
                    [](uint32_t) { return kLenWalk; }))
    return;
  fillLookup<BitOrder::lsbFirst>(table, kLenTableBits, TreeWalk{tree}, leaf, [](uint32_t) { return kLenWalk; });
}

// ---- fixed code ----

struct FixedCode {
  InflateNode litTree[treeNodes(kLitLenSymbols)];
  InflateNode distTree[treeNodes(kDistSymbols)];
  uint32_t litTable[1u << kLitTableBits];
  uint32_t distTable[1u << kDistTableBits];
};

// The fixed code of RFC 1951 section 3.2.6, built once: the same trees each
// fixed block would build (they cannot fail: 1,023 and 63 nodes suffice).
const FixedCode& fixedCode() {
  static const FixedCode code = [] {
    FixedCode c{};
    uint8_t lens[kLitLenSymbols];
    for (unsigned i = 0; i < kLitLenSymbols; ++i) lens[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    const CodeLengths lit = countLengths(lens, kLitLenSymbols);
    IOERR r = buildTree(c.litTree, lit);
    fillLitTable(c.litTree, lit, c.litTable);
    uint8_t distLens[kDistSymbols];
    std::memset(distLens, 5, kDistSymbols);
    const CodeLengths dist = countLengths(distLens, kDistSymbols);
    r |= buildTree(c.distTree, dist);
    fillDistTable(c.distTree, dist, c.distTable);
    (void)r;
    return c;
  }();
  return code;
}

// ---- careful bit input: the stream's reservoir, refilled one byte at a time ----

[[nodiscard]] IOERR takeBit(IOCompressStream* s, uint32_t* bit) {
  if (s->bitCount == 0) {
    IOERR r = inputNeed(s);
    if (r != 0) return r;
    s->bitBuffer = s->input[s->inputIndex++];
    s->bitCount = 8;
  }
  *bit = s->bitBuffer & 1u;
  s->bitBuffer = static_cast<uint8_t>(s->bitBuffer >> 1);
  --s->bitCount;
  return 0;
}

// n bits (n <= 16), first bit least significant.
[[nodiscard]] IOERR takeBits(IOCompressStream* s, unsigned n, uint32_t* value) {
  if (s->bitCount >= n) {
    *value = s->bitBuffer & ((1u << n) - 1u);
    s->bitBuffer = static_cast<uint8_t>(s->bitBuffer >> n);
    s->bitCount = static_cast<uint8_t>(s->bitCount - n);
    return 0;
  }
  if (n < 8 && s->inputIndex < s->inputHeld) {
    // The reservoir and the next buffered byte, taken as IOCompressGetBits
    // takes them.
    const uint32_t due = n - s->bitCount;
    const uint32_t byte = s->input[s->inputIndex++];
    *value = (s->bitBuffer & ((1u << s->bitCount) - 1u)) | (byte & ((1u << due) - 1u)) << s->bitCount;
    s->bitBuffer = static_cast<uint8_t>(byte >> due);
    s->bitCount = static_cast<uint8_t>(8u - due);
    return 0;
  }
  uint8_t bytes[2] = {0, 0};
  IOERR r = IOCompressGetBits(s, static_cast<uint8_t>(n), bytes);
  if (r != 0) return r;
  *value = bytes[0] | (n > 8 ? uint32_t{bytes[1]} << 8 : 0u);
  return 0;
}

// Decodes one code-length symbol through its lookup when the reservoir and
// the next buffered byte hold the code (at least 8 bits, the code's at most
// 7); else, or with the tree walk asked for, by walking the tree.
[[nodiscard]] IOERR IOInflateDecodeSymbol(IOCompressStream* s, const InflateNode* tree, bool ready, uint32_t* symbol);

[[nodiscard]] IOERR decodeCodeLength(IOCompressStream* s, const IOInflateState* st, const uint16_t* table,
                                     uint32_t* symbol) {
  if (!st->walkOnly && s->inputIndex < s->inputHeld && s->bitCount <= 8) {
    const uint32_t have = s->bitCount + 8u;
    const uint32_t bits = (s->bitBuffer & ((1u << s->bitCount) - 1u)) | uint32_t{s->input[s->inputIndex]} << s->bitCount;
    const uint16_t e = table[bits & ((1u << kLenTableBits) - 1u)];
    const uint32_t depth = e & 15u;
    if (e != kLenWalk && depth <= s->bitCount) {
      s->bitBuffer = static_cast<uint8_t>(s->bitBuffer >> depth);
      s->bitCount = static_cast<uint8_t>(s->bitCount - depth);
      *symbol = e >> 8;
      return 0;
    }
    if (e != kLenWalk) {
      ++s->inputIndex;
      s->bitBuffer = static_cast<uint8_t>(bits >> depth);
      s->bitCount = static_cast<uint8_t>(have - depth);
      *symbol = e >> 8;
      return 0;
    }
  }
  return IOInflateDecodeSymbol(s, st->lenTree, true, symbol);
}

// Decodes one symbol by walking the tree from the root. -1 for a tree that
// is missing or holds no code.
[[nodiscard]] IOERR IOInflateDecodeSymbol(IOCompressStream* s, const InflateNode* tree, bool ready,
                                          uint32_t* symbol) {
  if (!ready || tree[0].zero == 0) return IOERR_FAIL;
  uint32_t node = 0;
  while (tree[node].zero != 0) {
    uint32_t bit;
    IOERR r = takeBit(s, &bit);
    if (r != 0) return r;
    node = bit ? tree[node].one : tree[node].zero;
  }
  *symbol = tree[node].one;
  return 0;
}

IOInflateState* stateOf(IOCompressStream* s) { return static_cast<IOInflateState*>(s->state); }

IOERR fail(IOInflateState* st, IOERR r) {
  st->done = 1;
  return r;
}

// ---- block headers ----

[[nodiscard]] IOERR IOInflateFixedTrees(IOInflateState* st) {
  const FixedCode& c = fixedCode();
  st->lit = c.litTree;
  st->dist = c.distTree;
  st->litFast = c.litTable;
  st->distFast = c.distTable;
  st->litReady = st->distReady = 1;
  return 0;
}

[[nodiscard]] IOERR IOInflateDynamicHeader(IOCompressStream* s, IOInflateState* st) {
  uint32_t v;
  IOERR r = takeBits(s, 5, &v);
  if (r != 0) return r;
  const uint32_t hlit = v + 257;
  if ((r = takeBits(s, 5, &v)) != 0) return r;
  const uint32_t hdist = v + 1;
  if ((r = takeBits(s, 4, &v)) != 0) return r;
  const uint32_t hclen = v + 4;

  uint8_t codeLens[kCodeLenSymbols] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    if ((r = takeBits(s, 3, &v)) != 0) return r;
    codeLens[kCodeLenOrder[i]] = static_cast<uint8_t>(v);
  }
  const CodeLengths lenCode = countLengths(codeLens, kCodeLenSymbols);
  if ((r = buildTree(st->lenTree, lenCode)) != 0) return r;
  st->lenReady = 1;
  // No code at all decodes nothing: only the walk says so.
  uint16_t lenTable[1u << kLenTableBits];
  const bool lenLookup = st->lenTree[0].zero != 0;
  if (lenLookup) fillLenTable(st->lenTree, lenCode, lenTable);

  // Literal/length and distance lengths form one sequence: repeats may run
  // from one into the other.
  uint8_t lens[kLitLenSymbols + kDistSymbols];
  uint32_t direct[16] = {};  // literal/length lengths given directly, per length
  const uint32_t total = hlit + hdist;
  uint32_t i = 0;
  uint8_t previous = 0;
  while (i < total) {
    uint32_t sym;
    r = lenLookup ? decodeCodeLength(s, st, lenTable, &sym) : IOInflateDecodeSymbol(s, st->lenTree, true, &sym);
    if (r != 0) return r;
    if (sym < 16) {
      if (i < hlit) ++direct[sym];
      previous = static_cast<uint8_t>(sym);
      lens[i++] = previous;
      continue;
    }
    uint32_t repeat;
    uint8_t value = 0;
    if (sym == 16) {
      if ((r = takeBits(s, 2, &v)) != 0) return r;
      repeat = 3 + v;
      value = previous;
    } else if (sym == 17) {
      if ((r = takeBits(s, 3, &v)) != 0) return r;
      repeat = 3 + v;
    } else {  // 18: the code-length code has no symbol above it
      if ((r = takeBits(s, 7, &v)) != 0) return r;
      repeat = 11 + v;
    }
    if (repeat > total - i) return IOERR_FAIL;
    std::memset(lens + i, value, repeat);
    i += repeat;
    previous = value;
  }

  // A length count that no code of that length can hold.
  const CodeLengths lit = countLengths(lens, hlit);
  uint32_t longest = 15;
  while (longest > 0 && lit.perLength[longest] == 0) --longest;
  uint32_t counted = 0;
  for (uint32_t len = 1; len < 16; ++len) {
    counted += direct[len];
    if (direct[len] > (1u << len) || counted > (1u << longest)) return IOERR_FAIL;
  }

  st->lit = st->litTree;
  st->dist = st->distTree;
  st->litFast = st->litTable;
  st->distFast = st->distTable;
  if ((r = buildTree(st->litTree, lit)) != 0) return r;
  fillLitTable(st->litTree, lit, st->litTable);
  st->litReady = 1;
  const CodeLengths dist = countLengths(lens + hlit, hdist);
  if ((r = buildTree(st->distTree, dist)) != 0) return r;
  fillDistTable(st->distTree, dist, st->distTable);
  st->distReady = 1;
  return 0;
}

[[nodiscard]] IOERR IOInflateBlockHeader(IOCompressStream* s, IOInflateState* st) {
  uint32_t v;
  IOERR r = takeBits(s, 3, &v);
  if (r != 0) return r;
  st->final = v & 1u;
  st->blockType = static_cast<uint16_t>(v >> 1);
  st->litReady = st->distReady = st->lenReady = 0;
  switch (st->blockType) {
    case 0: {
      // Stored: the rest of the current byte is padding; LEN, then NLEN,
      // which is skipped.
      s->bitBuffer = 0;
      s->bitCount = 0;
      uint8_t len[4];
      uint32_t got;
      if ((r = IOReadBuf(s, len, 4, &got)) != 0) return r;
      st->storedLeft = static_cast<uint16_t>(len[0] | len[1] << 8);
      return 0;
    }
    case 1:
      return IOInflateFixedTrees(st);
    case 2:
      return IOInflateDynamicHeader(s, st);
    default:
      return IOERR_FAIL;
  }
}

// ---- decoding ----

// Copies stored bytes until the block or the request is done.
[[nodiscard]] IOERR storedCopy(IOCompressStream* s, IOInflateState* st, uint32_t wanted, uint32_t* made) {
  while (st->storedLeft > 0 && *made < wanted) {
    IOERR r = inputNeed(s);
    if (r != 0) return r;
    uint32_t end = windowEnd(s);
    if (s->windowFill >= end) {
      if ((r = IOCompressSpill(s)) != 0) return r;
      end = windowEnd(s);
    }
    uint32_t n = s->inputHeld - s->inputIndex;
    if (n > st->storedLeft) n = st->storedLeft;
    if (n > wanted - *made) n = wanted - *made;
    if (n > end - s->windowFill) n = end - s->windowFill;
    std::memcpy(s->window + s->windowFill, s->input + s->inputIndex, n);
    s->windowFill += n;
    s->inputIndex += n;
    st->storedLeft = static_cast<uint16_t>(st->storedLeft - n);
    *made += n;
  }
  return 0;
}

// Decodes one symbol of a Huffman block and carries it out (a literal, a
// whole match, or the end of the block), reading one bit at a time and
// spilling the window exactly when it fills.
[[nodiscard]] IOERR carefulSymbol(IOCompressStream* s, IOInflateState* st, uint32_t* made) {
  uint32_t sym;
  IOERR r = IOInflateDecodeSymbol(s, st->lit, st->litReady, &sym);
  if (r != 0) return fail(st, r);
  if (sym < 256) {
    if ((r = windowPut(s, static_cast<uint8_t>(sym))) != 0) return fail(st, r);
    ++*made;
    return 0;
  }
  if (sym == 256) {
    if (st->final) return fail(st, IOERR_EOF);
    if ((r = IOInflateBlockHeader(s, st)) != 0) return fail(st, r);
    return 0;
  }
  if (sym > 285) return fail(st, IOERR_FAIL);
  uint32_t extra;
  if ((r = takeBits(s, kLengthExtra[sym - 257], &extra)) != 0) return fail(st, r);
  const uint32_t length = kLengthBase[sym - 257] + extra;
  uint32_t dsym;
  if ((r = IOInflateDecodeSymbol(s, st->dist, st->distReady, &dsym)) != 0) return fail(st, r);
  if (dsym >= 30) return fail(st, IOERR_FAIL);
  if ((r = takeBits(s, kDistExtra[dsym], &extra)) != 0) return fail(st, r);
  const uint32_t distance = kDistBase[dsym] + extra;
  // Bytes before the start of the data read as zeros, but a match may not
  // lie wholly there.
  uint64_t total = decodedTotal(s);
  if (distance > total && distance - total >= length) return fail(st, IOERR_FAIL);
  for (uint32_t k = 0; k < length; ++k) {
    if (s->windowFill >= windowEnd(s) && (r = IOCompressSpill(s)) != 0) return fail(st, r);
    // Before a spill base is 0; after one the window holds 128 KiB, more
    // than any distance.
    uint8_t byte = decodedTotal(s) < distance ? 0 : s->window[s->windowFill - distance];
    s->window[s->windowFill++] = byte;
  }
  *made += length;
  return 0;
}

// Walks on from a tree node with the fast loop's bits until a leaf.
struct TreeWalkOn {
  const InflateNode* litTree;
  const InflateNode* distTree;
  template <class Reader>
  static uint32_t walk(const InflateNode* tree, uint32_t node, Reader& br) {
    while (tree[node].zero != 0) {
      if (br.available() == 0) br.refill();
      node = br.take(1) ? tree[node].one : tree[node].zero;
    }
    return tree[node].one;
  }
  template <class Reader>
  uint32_t lit(uint32_t node, Reader& br) const {
    return walk(litTree, node, br);
  }
  template <class Reader>
  uint32_t dist(uint32_t node, Reader& br) const {
    return walk(distTree, node, br);
  }
};

void fastHuffman(IOCompressStream* s, IOInflateState* st, uint32_t wanted, uint32_t* made) {
  if (s->bitCount > 7) return;
  uint32_t bits = s->bitBuffer;
  uint32_t count = s->bitCount;
  fastDeflate(s, st->litFast, st->distFast, TreeWalkOn{st->lit, st->dist}, &bits, &count, wanted, made);
  s->bitBuffer = static_cast<uint8_t>(bits);
  s->bitCount = static_cast<uint8_t>(count);
}

// One state record kept per thread from a close to the next open, so a run
// of short streams (small zip members) does not allocate it again. It holds
// codes and tables, never decoded bytes.
struct KeptState {
  IOInflateState* st = nullptr;
  ~KeptState() { std::free(st); }
};
thread_local KeptState tKeptState;

IOInflateState* takeState() {
  IOInflateState* st = tKeptState.st;
  tKeptState.st = nullptr;
  return st != nullptr ? st : static_cast<IOInflateState*>(std::malloc(sizeof(IOInflateState)));
}

void keepState(IOCompressStream* s) {
  auto* st = static_cast<IOInflateState*>(s->stateAlloc);
  s->stateAlloc = s->state = nullptr;
  if (tKeptState.st == nullptr) {
    tKeptState.st = st;
  } else {
    std::free(st);
  }
}

IOERR IOInflateOpen(IOCompressStream* s) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  // Only the fields before the trees need zeroing: a tree or table is built
  // before its ready flag is set, and nothing reads it before.
  IOInflateState* st = takeState();
  if (st == nullptr) return IOERR_NOMEMORY;
  st->lit = st->dist = nullptr;
  st->litFast = st->distFast = nullptr;
  st->final = st->done = 0;
  st->blockType = st->storedLeft = 0;
  st->litReady = st->distReady = st->lenReady = st->walkOnly = 0;
  s->stateAlloc = s->state = st;
  if (s->type == IOCOMPRESS_ZLIB) {
    uint8_t header[2];
    uint32_t got;
    r = IOReadBuf(s, header, 1, &got);
    if (r == 0) r = IOReadBuf(s, header + 1, 1, &got);
    if (r == 0 && ((header[0] & 0x0F) != 8 || ((header[0] << 8) | header[1]) % 31 != 0)) r = IOERR_FAIL;
    // FDICT: the dictionary's id is skipped; no dictionary is used.
    uint8_t dictId[4];
    if (r == 0 && (header[1] & 0x20) != 0) r = IOReadBuf(s, dictId, 4, &got);
  }
  if (r == 0) r = IOInflateBlockHeader(s, st);
  if (r != 0) keepState(s);
  return r;
}

IOERR IOInflateRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  IOInflateState* st = stateOf(s);
  if (st == nullptr || st->done) return IOERR_EOF;
  *produced = 0;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  uint32_t made = 0;
  IOERR r = 0;
  while (made < want) {
    if (st->blockType == 0) {
      if (st->storedLeft == 0) {
        if (st->final) {
          r = fail(st, IOERR_EOF);
          break;
        }
        if ((r = IOInflateBlockHeader(s, st)) != 0) {
          r = fail(st, r);
          break;
        }
        continue;
      }
      if ((r = storedCopy(s, st, want, &made)) != 0) {
        r = fail(st, r);
        break;
      }
      continue;
    }
    if (!st->walkOnly) {
      fastHuffman(s, st, want, &made);
      if (made >= want) break;
    }
    if ((r = carefulSymbol(s, st, &made)) != 0) break;
  }
  *produced = made;
  return r;
}

}  // namespace

IOERR IOInflateBuildTree(InflateNode* nodes, const uint8_t* lens, uint32_t count) {
  return buildTree(nodes, countLengths(lens, count));
}

namespace {

IOERR buildTree(InflateNode* nodes, const CodeLengths& code) {
  const uint8_t* const lens = code.lens;
  const uint32_t count = code.count;
  const uint32_t* const perLength = code.perLength;
  // Symbols sorted by (length, symbol).
  uint32_t first[17];
  first[0] = 0;
  for (unsigned l = 0; l < 16; ++l) first[l + 1] = first[l] + perLength[l];
  uint16_t sorted[kLitLenSymbols];
  uint32_t cursor[16];
  std::memcpy(cursor, first, sizeof cursor);
  unsigned longest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sorted[cursor[lens[i]]++] = static_cast<uint16_t>(i);
    if (lens[i] > longest) longest = lens[i];
  }

  const uint32_t limit = (1u << (longest + 1)) - 1;
  uint32_t next = 1;
  uint32_t levelStart = 1;
  for (unsigned l = longest; l >= 1; --l) {
    for (uint32_t k = first[l + 1]; k > first[l]; --k) {
      if (next == limit) return UTERR_GENERAL;
      nodes[next++] = {0, sorted[k - 1]};
    }
    const uint32_t levelEnd = next;
    if (l > 1) {
      for (uint32_t k = levelStart; k + 1 < levelEnd; k += 2) {
        if (next == limit) return UTERR_GENERAL;
        nodes[next++] = {k + 1, k};
      }
    }
    levelStart = levelEnd;
  }
  nodes[0] = {next - 1, next - 2};  // no code at all: a leaf, which decodes nothing
  return 0;
}

}  // namespace

void inflateSetTreeWalk(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->walkOnly = on;
}

const DecoderType kInflateType = {IOInflateOpen, IOInflateRead, keepState, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
