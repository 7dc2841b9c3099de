// JBIG2 symbol dictionaries (ITU-T T.88 6.5) and text regions (6.4). Both
// decode their whole segment on the first read-more: a dictionary yields
// its exported symbols as IOJbig2Bitmap pointers, a text region one
// IOJbig2InstanceRecord per instance; drawing is the caller's.
//
// Symbols are decoded straight into their own bitmaps. Every size from the
// file is formed in 64 bits and checked before anything is allocated; loops
// over height classes and export runs are bounded by the symbol count.
// Huffman-coded refinement follows T.88 6.4.11 and 6.5.8.2: the refinement
// data occupies the next RSIZE or BMSIZE bytes, decoded with a freshly
// started arithmetic decoder, and decoding continues after them; an MMR
// collective bitmap likewise continues at its start + BMSIZE. A read-more
// after a failed one reports the end (-9).
#include <cstdlib>
#include <cstring>

#include "compress/jbig2/jbig2.h"
#include "zqkut/uterr.h"

namespace zqk::compress {

namespace {

// Turns a symbol dictionary or text region into output in the stream's window: bitmap pointers for
// the first, placed instance records for the second. The two read functions run symbolDict or
// textRegion once, guarded by the state's finished flag, and then drop working data. Both fetch
// numbers through decodeValue and decodeNumber, which hide whether the segment is Huffman or
// arithmetic coded, and both refine bitmaps through refineInto. Partial results hang on the state,
// so an early return leaves them where the cleanup finds them. A pointer written to the window
// carries a reference of its own.
uint32_t codeLength(uint64_t symbols) {
  // Finds the smallest n with 2^n at least `symbols`: 5 symbols need 3 bits, 4 need 2, and 0 or 1
  // need none.
  uint32_t n = 0;
  while ((uint64_t{1} << n) < symbols) ++n;
  return n;
}

// One zeroed context byte for each of the 2^len slots, so a 3-bit ID takes 8. freeState releases
// them.
[[nodiscard]] IOERR allocIaid(IOJbig2State* st, uint32_t len) {
  st->iaidBytes = 1u << len;
  st->iaid = static_cast<uint8_t*>(std::calloc(st->iaidBytes, 1));
  return st->iaid != nullptr ? 0 : IOERR_NOMEMORY;
}

// One integer: an IAx procedure or a Huffman table. 0, 1 for OOB, or a failure.
[[nodiscard]] IOERR decodeValue(IOCompressStream* s, bool huff, const HuffChoice& c, IaIndex ia, int32_t* v) {
  // The table is ignored here and the context index is ignored below. Callers with an
  // arithmetic-only value may therefore pass any table, as textRegion does with sbDt for kIAIT.
  if (!huff) return IOJbig2DecodeInt(s, jbig2State(s)->ia[ia], v);
  uint32_t oob;
  IOERR r = IOJbig2HuffDecode(s, c.tree, c.table, v, &oob);
  if (r != 0) return r;
  return oob ? 1 : 0;
}

// A value that must be present (OOB is a format error).
[[nodiscard]] IOERR decodeNumber(IOCompressStream* s, bool huff, const HuffChoice& c, IaIndex ia, int32_t* v) {
  IOERR r = decodeValue(s, huff, c, ia, v);
  // Turns the OOB result 1 into a failure, so a caller that tests for non-zero never returns 1 as
  // if it were an error code.
  return r == 1 ? IOERR_FAIL : r;
}

// The target's own size sets the area to decode, so it must be allocated at its final size first.
// `at` must point to four values even for template 1.
[[nodiscard]] IOERR refineInto(IOCompressStream* s, uint8_t tmpl, const IOJbig2Bitmap* ref, int32_t dx, int32_t dy,
                               const int8_t* at, IOJbig2Bitmap* target) {
  IOJbig2RegionParams p{target->width, target->height, tmpl, ref, dx, dy, {at[0], at[1], at[2], at[3]}};
  return tmpl == 0 ? IOJbig2RefineTemplate0(s, &p, target) : IOJbig2RefineTemplate1(s, &p, target);
}

// Moves the input to source offset target: back by a seek (to bytes already
// read), forward by reading, so that a target past the end of the data
// gives -9 whatever the source allows its seeks to reach.
[[nodiscard]] IOERR moveTo(IOCompressStream* s, uint64_t target) {
  uint32_t at = 0;
  IOERR r = IOTellBuf(s, &at);
  if (r != 0) return r;
  // The arithmetic decoder may have read beyond the data it needed, which makes a step back
  // normal. Callers keep the target within INT32_MAX, so the cast holds.
  if (target <= at) return IOSeekBuf(s, 0, static_cast<int32_t>(target));
  uint8_t scratch[512];
  // Reads and drops the gap in pieces of at most 512 bytes: 1200 bytes go as 512, 512 and 176.
  for (uint64_t left = target - at; left > 0;) {
    const uint32_t n = left < sizeof scratch ? static_cast<uint32_t>(left) : static_cast<uint32_t>(sizeof scratch);
    uint32_t got;
    if ((r = IOReadBuf(s, scratch, n, &got)) != 0) return r;
    left -= n;
  }
  return 0;
}

// Huffman-coded refinement data: `size` bytes from the aligned position,
// arithmetic coded with fresh refinement contexts; the input then continues
// after them.
template <typename Fn>
[[nodiscard]] IOERR huffmanRefinement(IOCompressStream* s, uint32_t size, Fn decode) {
  IOJbig2State* st = jbig2State(s);
  // Must come before the position is taken, since the refinement data starts on a byte boundary
  // and its size counts from there.
  jbig2HuffAlign(s);
  uint32_t start = 0;
  IOERR r = IOTellBuf(s, &start);
  if (r != 0) return r;
  // Added in 64 bits, and kept in the range of the signed offset that a seek takes.
  if (uint64_t{start} + size > INT32_MAX) return IOERR_FAIL;
  // Contexts adapted by an earlier refined symbol would make this one decode to different pixels.
  std::memset(st->contexts, 0, kContextBytes);
  if ((r = IOJbig2MqInit(s)) != 0) return r;
  if ((r = decode()) != 0) return r;
  // Where the decoder stopped reading says little about where the data ends, so the coded size
  // alone decides where Huffman decoding goes on.
  return moveTo(s, uint64_t{start} + size);
}

// The exported symbols, as pointers into the window.
[[nodiscard]] IOERR putPointer(IOCompressStream* s, IOJbig2Bitmap* b) {
  // Pointers are not split across a spill: if a whole one does not fit, the window is emptied
  // first.
  if (uint64_t{s->windowFill} + sizeof b > windowEnd(s)) {
    IOERR r = IOCompressSpill(s);
    if (r != 0) return r;
  }
  if (b->refs == UINT32_MAX) return IOERR_FAIL;
  // This reference belongs to the copy in the window. It keeps the bitmap alive when the
  // dictionary's own list is released after decoding.
  ++b->refs;
  std::memcpy(s->window + s->windowFill, &b, sizeof b);
  s->windowFill += sizeof b;
  return 0;
}

// Works through height classes: a height step, then width steps until OOB. Each symbol is decoded
// at once, refined from an earlier symbol, or, with plain Huffman coding, cut from a bitmap that
// holds the whole class. Export runs then select which input and new symbols go out.
[[nodiscard]] IOERR symbolDict(IOCompressStream* s, IOJbig2State* st) {
  const bool huff = st->sdHuff != 0, refAgg = st->sdRefAgg != 0;
  const IOJbig2SymbolList* in = st->inputSymbols;
  const uint32_t numIn = in != nullptr ? in->count : 0;
  const uint32_t numNew = st->sdNumNewSyms;
  const uint64_t total = uint64_t{numIn} + numNew;

  st->newSymbols = static_cast<IOJbig2SymbolList*>(std::calloc(1, sizeof(IOJbig2SymbolList)));
  if (st->newSymbols == nullptr) return IOERR_NOMEMORY;
  // The extra slot keeps the request above zero for a dictionary without new symbols. Zeroed slots
  // also mean "not decoded yet" further down.
  st->newSymbols->symbols = static_cast<IOJbig2Bitmap**>(std::calloc(numNew + 1u, sizeof(IOJbig2Bitmap*)));
  if (st->newSymbols->symbols == nullptr) return IOERR_NOMEMORY;
  // Set only once the array exists, because releasing the list walks `count` entries.
  st->newSymbols->count = numNew;
  IOJbig2Bitmap** news = st->newSymbols->symbols;

  IOERR r = 0;
  if (huff) {
    if (!refAgg && (st->newWidths = static_cast<uint32_t*>(std::calloc(numNew + 1u, sizeof(uint32_t)))) == nullptr)
      return IOERR_NOMEMORY;
    st->hIndex = 8;
  } else if ((r = IOJbig2MqInit(s)) != 0) {
    return r;
  }
  uint32_t symCodeLen = 0;
  if (refAgg) {
    // The ID width comes from the input symbols plus the new ones promised by the header, not from
    // those decoded so far, so it stays the same throughout.
    symCodeLen = codeLength(total);
    if (!huff && (r = allocIaid(st, symCodeLen)) != 0) return r;
    if (huff && ((st->b15Tree = IOJbig2HuffBuildTree(IOJbig2StandardTable(15))) == nullptr ||
                 (st->b1Tree = IOJbig2HuffBuildTree(IOJbig2StandardTable(1))) == nullptr))
      return IOERR_NOMEMORY;
  }
  const HuffChoice b15{IOJbig2StandardTable(15), st->b15Tree};

  int64_t hcHeight = 0;
  uint64_t dictBytes = 0;
  uint32_t& decoded = st->symbolsDecoded;
  for (uint32_t classes = 0; decoded < numNew; ++classes) {
    if (classes >= numNew) return IOERR_FAIL;  // classes without symbols
    int32_t hcdh;
    if ((r = decodeNumber(s, huff, st->sdDh, kIADH, &hcdh)) != 0) return r;
    // Heights are stored as steps from class to class: steps of 10 and then 2 give heights 10 and
    // 12.
    hcHeight += hcdh;
    if (hcHeight < 0 || hcHeight > 0xFFFFFFFFll) return IOERR_FAIL;
    int64_t symWidth = 0;
    uint64_t totWidth = 0;
    const uint32_t classStart = decoded;
    for (;;) {
      int32_t dw;
      r = decodeValue(s, huff, st->sdDw, kIADW, &dw);
      // OOB is the regular end of a height class.
      if (r == 1) break;
      if (r != 0) return r;
      // Refuses a symbol beyond the promised count, which would land outside the arrays, as well
      // as a too wide step and a step that would make the width negative. The step is negated in
      // 64 bits because -INT32_MIN does not fit in 32.
      if (decoded >= numNew || dw > static_cast<int32_t>(kMaxSymbolWidthStep) || (dw < 0 && -int64_t{dw} > symWidth))
        return IOERR_FAIL;
      symWidth += dw;
      totWidth += static_cast<uint64_t>(symWidth);
      const uint64_t bytes = (static_cast<uint64_t>(symWidth) + 7) / 8 * static_cast<uint64_t>(hcHeight);
      // Charged before any allocation and summed over the dictionary, so many modest symbols are
      // limited just like one huge symbol.
      dictBytes += bytes;
      if (dictBytes > kMaxDictBytes) return IOERR_FAIL;

      if (!refAgg && !huff) {
        IOJbig2Bitmap* b = IOJbig2NewBitmap(static_cast<uint64_t>(symWidth), static_cast<uint64_t>(hcHeight), &r);
        if (b == nullptr) return r;
        // Stored before its pixels are decoded, so that a failure below still finds it in the list
        // and frees it.
        news[decoded] = b;
        // Each symbol is a bitmap of its own and must not inherit the line prediction state of the
        // one before.
        st->ltp = 0;
        if (bytes != 0 &&
            (r = IOJbig2GenericBitmap(s, st->sdTemplate, 0, b->rows, b->width, b->bytesPerRow, 0, b->height)) != 0)
          return r;
      } else if (refAgg) {
        int32_t nInst;
        if ((r = decodeNumber(s, huff, st->sdAggInst, kIAAI, &nInst)) != 0) return r;
        if (nInst != 1) return IOERR_FAIL;  // aggregation of several instances is not decoded
        uint32_t id;
        int32_t rdx, rdy, bmSize = 0;
        if (huff) {
          if ((r = IOJbig2HuffGetBits(s, symCodeLen, &id)) != 0) return r;
          if ((r = decodeNumber(s, true, b15, kIARDX, &rdx)) != 0) return r;
          if ((r = decodeNumber(s, true, b15, kIARDY, &rdy)) != 0) return r;
          const HuffChoice b1{IOJbig2StandardTable(1), st->b1Tree};
          if ((r = decodeNumber(s, true, b1, kIAAI, &bmSize)) != 0) return r;
          if (bmSize < 0) return IOERR_FAIL;
        } else {
          if ((r = IOJbig2DecodeIaid(s, static_cast<int32_t>(symCodeLen), &id)) != 0) return r;
          if ((r = decodeNumber(s, false, b15, kIARDX, &rdx)) != 0) return r;
          if ((r = decodeNumber(s, false, b15, kIARDY, &rdy)) != 0) return r;
        }
        if (id >= total) return IOERR_FAIL;
        // IDs count the input symbols first and the new ones after them: with 3 inputs, ID 5 is
        // news[2].
        const IOJbig2Bitmap* ref = id < numIn ? in->symbols[id] : news[id - numIn];
        if (ref == nullptr) return IOERR_FAIL;  // not decoded yet
        IOJbig2Bitmap* b = IOJbig2NewBitmap(static_cast<uint64_t>(symWidth), static_cast<uint64_t>(hcHeight), &r);
        if (b == nullptr) return r;
        // Stored only after the reference was looked up. A symbol that names itself therefore
        // finds a null slot and fails, instead of being refined from its own empty bitmap.
        news[decoded] = b;
        auto run = [&] { return refineInto(s, st->sdrTemplate, ref, rdx, rdy, st->sdrAt, b); };
        r = huff ? huffmanRefinement(s, static_cast<uint32_t>(bmSize), run) : run();
        if (r != 0) return r;
      } else {
        // Only the width is known yet; the pixels follow in the class's collective bitmap, after
        // the OOB.
        st->newWidths[decoded] = static_cast<uint32_t>(symWidth);
      }
      ++decoded;
    }
    if (huff && !refAgg) {
      // The class's collective bitmap.
      const HuffChoice& bm = st->sdBmSize;
      int32_t bmSize;
      if ((r = decodeNumber(s, true, bm, kIAAI, &bmSize)) != 0) return r;
      if (bmSize < 0) return IOERR_FAIL;
      jbig2HuffAlign(s);
      IOJbig2Bitmap* coll = IOJbig2NewBitmap(totWidth, static_cast<uint64_t>(hcHeight), &r);
      if (coll == nullptr) return r;
      // Held by the state while the rows are read, so that an early return does not leak it.
      st->collective = coll;
      const uint64_t bytes = uint64_t{coll->bytesPerRow} * coll->height;
      // A size of 0 means the rows are stored uncompressed, so their length follows from the
      // bitmap's own dimensions.
      if (bmSize == 0) {
        uint32_t got;
        if (bytes != 0 && (r = IOReadBuf(s, coll->rows, static_cast<uint32_t>(bytes), &got)) != 0) return r;
      } else {
        uint32_t start = 0, produced = 0;
        if ((r = IOTellBuf(s, &start)) != 0) return r;
        if (uint64_t{start} + static_cast<uint32_t>(bmSize) > INT32_MAX) return IOERR_FAIL;
        if ((r = IOJbig2MmrBitmap(s, coll, &produced)) != 0) return r;
        if ((r = moveTo(s, uint64_t{start} + static_cast<uint32_t>(bmSize))) != 0) return r;
      }
      // Cut the class's symbols out of it, left to right.
      uint64_t x0 = 0;
      // Widths 5, 7 and 4 put the symbols at columns 0, 5 and 12 of the collective bitmap.
      for (uint32_t i = classStart; i < decoded; ++i) {
        const uint32_t w = st->newWidths[i];
        IOJbig2Bitmap* b = IOJbig2NewBitmap(w, coll->height, &r);
        if (b == nullptr) return r;
        news[i] = b;
        // Copies bit by bit, as a symbol may start inside a byte. Pixel 10 of a row, for instance,
        // sets 0x20 in the row's second byte.
        for (uint32_t y = 0; w != 0 && y < b->height; ++y)
          for (uint32_t x = 0; x < w; ++x)
            if (bitmapPixel(coll, static_cast<int64_t>(x0 + x), y))
              b->rows[uint64_t{y} * b->bytesPerRow + x / 8] |= static_cast<uint8_t>(0x80u >> (x & 7));
        x0 += w;
      }
      IOJbig2ReleaseBitmap(coll);
      // Cleared because the read function releases this field again, which would otherwise drop
      // the bitmap twice.
      st->collective = nullptr;
    }
  }

  // Export flags (T.88 6.5.10): alternating runs, not exported first.
  st->exportFlags = static_cast<uint8_t*>(std::calloc(total + 1, 1));
  if (st->exportFlags == nullptr) return IOERR_NOMEMORY;
  // Runs use standard table 1. Its tree is in b1Tree for refined Huffman symbols; otherwise the
  // size table serves, which the open also set to table 1.
  const HuffChoice b1{IOJbig2StandardTable(1), st->b1Tree != nullptr ? st->b1Tree : st->sdBmSize.tree};
  uint64_t at = 0;
  uint8_t exported = 0;
  for (uint64_t runs = 0; at < total; ++runs) {
    // Runs of length 0 are legal, for example when the first symbol is exported, so they are
    // limited rather than refused.
    if (runs > 2 * total + 1) return IOERR_FAIL;  // runs that do not advance
    int32_t run;
    if ((r = decodeNumber(s, huff, b1, kIAEX, &run)) != 0) return r;
    if (run < 0 || static_cast<uint64_t>(run) > total - at) return UTERR_GENERAL;
    // With 5 symbols, runs of 2 and 3 give the flags 0 0 1 1 1.
    std::memset(st->exportFlags + at, exported, static_cast<uint32_t>(run));
    at += static_cast<uint32_t>(run);
    exported ^= 1;
  }
  uint64_t count = 0;
  for (uint64_t i = 0; i < total; ++i) count += st->exportFlags[i];
  // The runs must select as many symbols as the header promised. This is tested before the first
  // pointer is written.
  if (count != st->sdNumExSyms) return IOERR_FAIL;

  for (uint64_t i = 0; i < total; ++i) {
    if (!st->exportFlags[i]) continue;
    IOJbig2Bitmap* b = i < numIn ? in->symbols[i] : news[i - numIn];
    if (b == nullptr) return IOERR_FAIL;
    if ((r = putPointer(s, b)) != 0) return r;
  }
  return 0;
}

// The symbol `id` of the caller's lists.
IOJbig2Bitmap* lookupSymbol(IOCompressStream* s, uint32_t id) {
  // Treats the lists as one numbering: with counts 4 and 3, ID 5 is entry 1 of the second list.
  // The result is borrowed, so a caller that keeps it must add a reference.
  auto* const* lists = static_cast<IOJbig2SymbolList* const*>(s->data);
  for (size_t i = 0; lists != nullptr && lists[i] != nullptr; ++i) {
    if (id < lists[i]->count) return lists[i]->symbols[id];
    id -= lists[i]->count;
  }
  return nullptr;
}

// Decodes strip by strip. A strip has a T position and a row of instances along S, ended by OOB.
// Since the first instance of a strip has no OOB option, each strip adds at least one, and the
// outer loop cannot spin on empty strips.
[[nodiscard]] IOERR textRegion(IOCompressStream* s, IOJbig2State* st) {
  const bool huff = st->sbHuff != 0;
  const uint32_t numSyms = s->param5;
  IOERR r;
  uint32_t symCodeLen = 0;
  if (huff) {
    if ((r = IOJbig2SymbolIdTable(s, numSyms)) != 0) return r;
  } else {
    symCodeLen = codeLength(numSyms);
    if ((r = allocIaid(st, symCodeLen)) != 0) return r;
    if ((r = IOJbig2MqInit(s)) != 0) return r;
  }
  const HuffChoice idChoice{nullptr, st->symbolIdTree};
  const IOJbig2HuffTable idTable = {0, numSyms + 2, st->symbolIdLines};
  const int64_t strips = st->sbStrips;

  int32_t dt;
  if ((r = decodeNumber(s, huff, st->sbDt, kIADT, &dt)) != 0) return r;
  // The first T value is stored negated, in units of strips. With strips of 4, a value of 1 starts
  // at -4, and a first step of 3 then gives 8.
  int64_t stripT = -int64_t{dt} * strips;
  int64_t firstS = 0;
  uint64_t refinedBytes = 0;  // the records keep every refined bitmap alive
  while (st->instancesDecoded < st->sbNumInstances) {
    if ((r = decodeNumber(s, huff, st->sbDt, kIADT, &dt)) != 0) return r;
    stripT += int64_t{dt} * strips;
    int64_t curS = 0;
    for (bool first = true;; first = false) {
      int32_t d;
      if (first) {
        if ((r = decodeNumber(s, huff, st->sbFs, kIAFS, &d)) != 0) return r;
        // The first S of a strip is relative to the first S of the strip before, not to where that
        // strip ended, hence the separate running value.
        firstS += d;
        curS = firstS;
      } else {
        r = decodeValue(s, huff, st->sbDs, kIADS, &d);
        if (r == 1) break;
        if (r != 0) return r;
        curS += int64_t{d} + st->sbDsOffset;
      }
      // Tested after the OOB check, so the OOB that closes the last strip is still consumed, while
      // an instance too many fails.
      if (st->instancesDecoded >= st->sbNumInstances) return IOERR_FAIL;
      if (uint64_t{s->windowFill} + sizeof(IOJbig2InstanceRecord) > windowEnd(s) && (r = IOCompressSpill(s)) != 0)
        return r;
      int32_t curT = 0;
      // With strips of one row there is no offset inside the strip, and nothing is coded for it.
      if (strips != 1) {
        if (huff) {
          uint32_t v;
          if ((r = IOJbig2HuffGetBits(s, st->logSbStrips, &v)) != 0) return r;
          curT = static_cast<int32_t>(v);
        } else if ((r = decodeNumber(s, false, st->sbDt, kIAIT, &curT)) != 0) {
          return r;
        }
      }
      const int64_t t = stripT + curT;
      uint32_t id;
      if (huff) {
        int32_t v;
        uint32_t oob;
        if ((r = IOJbig2HuffDecode(s, idChoice.tree, &idTable, &v, &oob)) != 0) return r;
        id = static_cast<uint32_t>(v);
      } else if ((r = IOJbig2DecodeIaid(s, static_cast<int32_t>(symCodeLen), &id)) != 0) {
        return r;
      }
      // Checked before the lookup because the ID code can express more values than there are
      // symbols: 5 symbols use 3 bits, which reach 7.
      if (id >= numSyms) return IOERR_FAIL;
      uint32_t ri = 0;
      if (st->sbRefine) {
        if (huff) {
          if ((r = IOJbig2HuffGetBit(s, &ri)) != 0) return r;
        } else {
          int32_t v;
          if ((r = decodeNumber(s, false, st->sbDt, kIARI, &v)) != 0) return r;
          ri = v != 0;
        }
      }
      IOJbig2Bitmap* sym = lookupSymbol(s, id);
      if (sym == nullptr) return IOERR_FAIL;
      IOJbig2Bitmap* ib;
      if (!ri) {
        if (sym->refs == UINT32_MAX) return IOERR_FAIL;
        // The record shares the symbol's bitmap, so it takes a reference just as a refined bitmap
        // arrives with one.
        ++sym->refs;
        ib = sym;
      } else {
        int32_t rdw, rdh, rdx, rdy, rsize = 0;
        if ((r = decodeNumber(s, huff, st->sbRdw, kIARDW, &rdw)) != 0) return r;
        if ((r = decodeNumber(s, huff, st->sbRdh, kIARDH, &rdh)) != 0) return r;
        if ((r = decodeNumber(s, huff, st->sbRdx, kIARDX, &rdx)) != 0) return r;
        if ((r = decodeNumber(s, huff, st->sbRdy, kIARDY, &rdy)) != 0) return r;
        if (huff && (r = decodeNumber(s, true, st->sbRsize, kIAAI, &rsize)) != 0) return r;
        if (rsize < 0) return IOERR_FAIL;
        const int64_t w = int64_t{sym->width} + rdw, h = int64_t{sym->height} + rdh;
        if (w < 0 || h < 0) return IOERR_FAIL;
        // Refined bitmaps accumulate over the region, so their sizes are summed and capped before
        // each allocation.
        refinedBytes += (static_cast<uint64_t>(w) + 7) / 8 * static_cast<uint64_t>(h);
        if (refinedBytes > kMaxRefinedBytes) return IOERR_FAIL;
        ib = IOJbig2NewBitmap(static_cast<uint64_t>(w), static_cast<uint64_t>(h), &r);
        if (ib == nullptr) return r;
        // Half of the size change keeps the reference centred, and the shift rounds down: a change
        // of 3 with offset 1 gives 2, a change of -3 with offset 1 gives -1.
        const int32_t dx = (rdw >> 1) + rdx, dy = (rdh >> 1) + rdy;
        auto run = [&] { return refineInto(s, static_cast<uint8_t>(st->sbrTemplate), sym, dx, dy, st->sbrAt, ib); };
        r = huff ? huffmanRefinement(s, static_cast<uint32_t>(rsize), run) : run();
        if (r != 0) {
          // No state field holds this bitmap yet, so it has to be released by hand on the way out.
          IOJbig2ReleaseBitmap(ib);
          return r;
        }
      }
      // Reference corner (T.88 6.4.5 3c x): S is where the instance's corner lies.
      const int64_t wi = ib->width, hi = ib->height;
      const uint8_t corner = st->refCorner;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
      // The instance's extent, less one, is added to S once: before the position is recorded for a
      // corner on the far side, after it for one on the near side. With S 20 and width 10, a left
      // corner records 20 and a right corner 29; both leave S at 29.
      if (!st->transposed && (corner == 2 || corner == 3)) curS += wi - 1;
      if (st->transposed && (corner == 0 || corner == 2)) curS += hi - 1;
      const int64_t sPos = curS;
      if (!st->transposed && (corner == 0 || corner == 1)) curS += wi - 1;
      if (st->transposed && (corner == 1 || corner == 3)) curS += hi - 1;
      // Positions are summed in 64 bits and must fit the record's 32-bit fields.
      if (sPos < INT32_MIN || sPos > INT32_MAX || t < INT32_MIN || t > INT32_MAX || firstS < INT32_MIN ||
          firstS > INT32_MAX) {
        IOJbig2ReleaseBitmap(ib);
        return IOERR_FAIL;
      }
      // The bitmap's reference passes to the record here.
      IOJbig2InstanceRecord rec{static_cast<int32_t>(sPos), static_cast<int32_t>(t), id, ri, ib};
      std::memcpy(s->window + s->windowFill, &rec, sizeof rec);
      s->windowFill += sizeof rec;
      ++st->instancesDecoded;
    }
  }
  return 0;
}

}  // namespace

IOERR IOJbig2SymbolDictRead(IOCompressStream* s, int32_t /*wanted*/, uint32_t* /*produced*/) {
  IOJbig2State* st = jbig2State(s);
  if (st->finished) return IOERR_EOF;
  // Set before decoding, so that a failed attempt is not resumed from half-used input.
  st->finished = 1;
  IOERR r = symbolDict(s, st);
  // The dictionary's own references: exported symbols keep the ones the
  // window's pointers carry; the rest are freed here.
  IOJbig2ReleaseSymbolList(st->newSymbols);
  // These fields are cleared because closing the stream frees them once more.
  st->newSymbols = nullptr;
  IOJbig2ReleaseBitmap(st->collective);
  st->collective = nullptr;
  std::free(st->newWidths);
  std::free(st->exportFlags);
  st->newWidths = nullptr;
  st->exportFlags = nullptr;
  // One call delivers the whole dictionary, so success is reported as the end of the stream.
  return r != 0 ? r : IOERR_EOF;
}

IOERR IOJbig2TextRegionRead(IOCompressStream* s, int32_t /*wanted*/, uint32_t* /*produced*/) {
  IOJbig2State* st = jbig2State(s);
  // A region without instances ends here, before any of its coded data is read.
  if (st->finished || st->instancesDecoded >= st->sbNumInstances) return IOERR_EOF;
  st->finished = 1;
  IOERR r = textRegion(s, st);
  IOJbig2HuffFreeTree(st->symbolIdTree);
  st->symbolIdTree = nullptr;
  // Unlike the dictionary read, success returns 0, and the end is reported by the next call.
  return r;
}

}  // namespace zqk::compress
