// JBIG2 segment decoder, decoder type 23: the data part of one segment of
// ITU-T T.88 (the caller reads the segment header and composes pages). By
// segment type the stream yields a generic region's rows (36, 38, 39), a
// text region's IOJbig2InstanceRecords (4, 6, 7) or a symbol dictionary's
// exported bitmap pointers (0). This file holds the open, the segment data
// headers (T.88 7.4.1, 7.4.2.1, 7.4.3.1, 7.4.6), the read-more and close.
//
// Refused with -1: MMR generic regions, generic template 3, adaptive pixels
// other than the nominal ones, custom Huffman tables, aggregation of more
// than one instance, and every other segment type. Differences from the
// plain description of this decoder: templates 1 and 2 refuse non-nominal
// adaptive pixels as template 0 does (they would decode a wrong bitmap);
// refinement regions (40, 42, 43) are refused, since no reference bitmap
// reaches this decoder; a dictionary that uses retained contexts (flag bit
// 8) is refused, since none are kept; and SBNUMSYMS is checked against the
// lists the caller gives.
#include <cstdlib>
#include <cstring>

#include "compress/jbig2/jbig2.h"

namespace zqk::compress {

// Opens, reads and closes the decoder stream for one segment, and supplies the bitmap, symbol list
// and big-endian read helpers used along the way. Open picks one of three header parsers by the
// segment type in param6, and the parser fills the zeroed IOJbig2State hung on the stream. Read
// dispatches on param6 again, so it must not change in between. The state owns its tables, trees
// and buffers until freeState releases them, either after a failed open or at close. Bitmaps are
// reference counted, because a symbol can be held by a list and by output records at once.
IOJbig2Bitmap* IOJbig2NewBitmap(uint64_t width, uint64_t height, IOERR* code) {
  // Rows are padded to whole bytes, so a width of 20 gives 3. The size test below divides the byte
  // cap by the height rather than multiplying, so it cannot overflow, and it skips the division
  // for height 0.
  const uint64_t bpr = (width + 7) / 8;
  // Each side is capped too: a bitmap of width 0 and 2^31 rows holds no
  // bytes, but its rows would still be walked.
  if (width > kMaxBitmapSide || height > kMaxBitmapSide || (height != 0 && bpr > kMaxBitmapBytes / height)) {
    *code = IOERR_FAIL;
    return nullptr;
  }
  auto* b = static_cast<IOJbig2Bitmap*>(std::calloc(1, sizeof(IOJbig2Bitmap)));
  const uint64_t bytes = bpr * height;
  // An empty bitmap still asks for one byte, because calloc(0) may return null and would then look
  // like a lack of memory. The zero fill matters too: code that cuts symbols out of a larger
  // bitmap only sets the 1 bits.
  uint8_t* rows = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (b == nullptr || rows == nullptr) {
    std::free(b);
    std::free(rows);
    *code = IOERR_NOMEMORY;
    return nullptr;
  }
  b->width = static_cast<uint32_t>(width);
  b->height = static_cast<uint32_t>(height);
  b->bytesPerRow = static_cast<uint32_t>(bpr);
  // The caller holds this first reference and gives it up through IOJbig2ReleaseBitmap.
  b->refs = 1;
  b->rows = rows;
  return b;
}

// Drops one reference and frees the bitmap with the last one. Null is accepted, which lets partly
// filled symbol lists and unset state fields be released without a test.
void IOJbig2ReleaseBitmap(IOJbig2Bitmap* b) {
  if (b == nullptr) return;
  if (b->refs <= 1) {
    std::free(b->rows);
    std::free(b);
  } else {
    --b->refs;
  }
}

// Gives up the list's reference to each bitmap, not the bitmap itself: one that is also held
// elsewhere lives on. Slots still null from a decode that stopped early are passed over.
void IOJbig2ReleaseSymbolList(IOJbig2SymbolList* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) IOJbig2ReleaseBitmap(list->symbols[i]);
  std::free(list->symbols);
  std::free(list);
}

// Big-endian, as T.88 stores its numbers: bytes 00 00 01 02 give 258. On failure *value keeps what
// it had.
IOERR IOJbig2GetDword(IOCompressStream* s, uint32_t* value, uint32_t* got) {
  uint8_t b[4];
  IOERR r = IOReadBuf(s, b, 4, got);
  if (r != 0) return r;
  *value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  return 0;
}

IOERR IOJbig2GetWord(IOCompressStream* s, uint32_t* value, uint32_t* got) {
  uint8_t b[2];
  IOERR r = IOReadBuf(s, b, 2, got);
  if (r != 0) return r;
  *value = uint32_t{b[0]} << 8 | b[1];
  return 0;
}

IOERR jbig2GetByte(IOCompressStream* s, uint8_t* value) {
  uint32_t got;
  return IOReadBuf(s, value, 1, &got);
}

namespace {

[[nodiscard]] IOERR readBytes(IOCompressStream* s, int8_t* dst, uint32_t n) {
  uint32_t got;
  return IOReadBuf(s, dst, n, &got);
}

// Region segment information field (T.88 7.4.1).
[[nodiscard]] IOERR regionInfo(IOCompressStream* s, IOJbig2State* st) {
  uint32_t got;
  IOERR r = IOJbig2GetDword(s, &st->width, &got);
  if (r == 0) r = IOJbig2GetDword(s, &st->height, &got);
  if (r == 0) r = IOJbig2GetDword(s, &st->x, &got);
  if (r == 0) r = IOJbig2GetDword(s, &st->y, &got);
  if (r == 0) r = jbig2GetByte(s, &st->regionFlags);
  // Widened to 64 bits because the width is not capped here: 0xFFFFFFFF + 7 would wrap in 32 bits
  // and give a row of 0 bytes.
  st->bytesPerRow = static_cast<uint32_t>((uint64_t{st->width} + 7) / 8);
  return r;
}

// Adaptive pixels of a generic template: only the nominal ones are decoded.
[[nodiscard]] IOERR genericAt(IOCompressStream* s, uint8_t tmpl, int8_t* at) {
  static constexpr int8_t kNominal0[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  static constexpr int8_t kNominal1[2] = {3, -1};
  static constexpr int8_t kNominal2[2] = {2, -1};
  const uint32_t n = tmpl == 0 ? 8 : 2;
  IOERR r = readBytes(s, at, n);
  if (r != 0) return r;
  const int8_t* nominal = tmpl == 0 ? kNominal0 : tmpl == 1 ? kNominal1 : kNominal2;
  return std::memcmp(at, nominal, n) == 0 ? 0 : IOERR_FAIL;
}

// Reads the same region fields as regionInfo, but in line, so that a zero or too large width is
// refused before anything more is read or the row size is formed.
[[nodiscard]] IOERR IOJbig2GenericRegionOpen(IOCompressStream* s) {
  IOJbig2State* st = jbig2State(s);
  uint32_t got;
  IOERR r = IOJbig2GetDword(s, &st->width, &got);
  if (r != 0) return r;
  if (st->width == 0 || st->width > kMaxRegionWidth) return IOERR_FAIL;
  if ((r = IOJbig2GetDword(s, &st->height, &got)) != 0) return r;
  if ((r = IOJbig2GetDword(s, &st->x, &got)) != 0) return r;
  if ((r = IOJbig2GetDword(s, &st->y, &got)) != 0) return r;
  if ((r = jbig2GetByte(s, &st->regionFlags)) != 0) return r;
  st->bytesPerRow = (st->width + 7) / 8;
  uint8_t flags;
  if ((r = jbig2GetByte(s, &flags)) != 0) return r;
  // Bit 0 is MMR, bits 1 and 2 the template, bit 3 typical prediction. A flags byte of 0x0A
  // therefore means arithmetic coding, template 1, prediction on.
  st->mmr = flags & 1u;
  st->gbTemplate = (flags >> 1) & 3u;
  st->tpgdon = (flags >> 3) & 1u;
  st->ltp = 0;
  if (st->mmr || st->gbTemplate == 3) return IOERR_FAIL;
  return genericAt(s, st->gbTemplate, st->gbAt);
}

// Parses the header in stream order: region fields, flags, Huffman selectors if used, refinement
// pixels if used, instance count. The symbol ID table that may follow is left for the read, which
// starts at the position reached here.
[[nodiscard]] IOERR IOJbig2TextRegionOpen(IOCompressStream* s) {
  IOJbig2State* st = jbig2State(s);
  IOERR r = regionInfo(s, st);
  if (r != 0) return r;
  uint32_t flags, got;
  if ((r = IOJbig2GetWord(s, &flags, &got)) != 0) return r;
  st->sbHuff = flags & 1u;
  st->sbRefine = (flags >> 1) & 1u;
  st->logSbStrips = (flags >> 2) & 3u;
  // The strip height is stored as its logarithm: 0 to 3 stand for 1, 2, 4 or 8 rows.
  st->sbStrips = static_cast<uint8_t>(1u << st->logSbStrips);
  st->refCorner = (flags >> 4) & 3u;
  st->transposed = (flags >> 6) & 1u;
  st->sbCombOp = (flags >> 7) & 3u;
  st->sbDefPixel = (flags >> 9) & 1u;
  // Sign-extends a 5-bit field: 0x1F becomes 0x0F, less 16 is -1, while 5 becomes 21, less 16 is
  // 5.
  st->sbDsOffset = static_cast<int8_t>(((flags >> 10) & 0x1F) ^ 0x10) - 16;
  st->sbrTemplate = (flags >> 15) & 1u;
  if (st->sbHuff) {
    uint32_t hf;
    if ((r = IOJbig2GetWord(s, &hf, &got)) != 0) return r;
    st->huffFlags = static_cast<uint16_t>(hf);
    // Each selector indexes the number of a standard table. A 0 marks a selector value with no
    // standard table behind it, and the loop below turns it into a failure.
    static constexpr int kFs[4] = {6, 7, 0, 0}, kDs[4] = {8, 9, 10, 0}, kDt[4] = {11, 12, 13, 0},
                         kRd[4] = {14, 15, 0, 0};
    struct Pick {
      HuffChoice* c;
      int n;
    } picks[8] = {{&st->sbFs, kFs[hf & 3]},          {&st->sbDs, kDs[(hf >> 2) & 3]},
                  {&st->sbDt, kDt[(hf >> 4) & 3]},   {&st->sbRdw, kRd[(hf >> 6) & 3]},
                  {&st->sbRdh, kRd[(hf >> 8) & 3]},  {&st->sbRdx, kRd[(hf >> 10) & 3]},
                  {&st->sbRdy, kRd[(hf >> 12) & 3]}, {&st->sbRsize, (hf >> 14) & 1 ? 0 : 1}};
    for (Pick& p : picks) {
      if (p.n == 0) return IOERR_FAIL;  // a custom table
      // A failure halfway leaves some tables chosen; IOJbig2Open releases them through freeState.
      if ((r = jbig2ChooseTable(p.c, p.n)) != 0) return r;
    }
  }
  // Only refinement template 0 has adaptive pixels in the stream. Reading them for template 1
  // would swallow the first bytes of the instance count.
  if (st->sbRefine && st->sbrTemplate == 0 && (r = readBytes(s, st->sbrAt, 4)) != 0) return r;
  if ((r = IOJbig2GetDword(s, &st->sbNumInstances, &got)) != 0) return r;
  if (st->sbNumInstances > kMaxInstances) return IOERR_FAIL;

  // SBNUMSYMS against the symbols the caller's lists hold.
  const uint32_t numSyms = s->param5;
  if (numSyms > kMaxSymbols) return IOERR_FAIL;
  // Summed in 64 bits so that large counts cannot wrap. The walk ends at the null that closes the
  // array, or as soon as enough symbols are found.
  uint64_t held = 0;
  if (numSyms > 0) {
    auto* const* lists = static_cast<IOJbig2SymbolList* const*>(s->data);
    if (lists == nullptr) return IOERR_FAIL;
    for (size_t i = 0; held < numSyms && lists[i] != nullptr; ++i) held += lists[i]->count;
    if (held < numSyms) return IOERR_FAIL;
  }
  return 0;
}

// Parses the dictionary flags, then the adaptive pixels and the two symbol counts, and checks them
// before symbolDict sizes its arrays from them.
[[nodiscard]] IOERR IOJbig2SymbolDictOpen(IOCompressStream* s) {
  IOJbig2State* st = jbig2State(s);
  uint32_t flags, got;
  IOERR r = IOJbig2GetWord(s, &flags, &got);
  if (r != 0) return r;
  // Bits 13 to 15 have no meaning in the flags word, so a value above 0x1FFF is refused.
  if (flags > 8191) return IOERR_FAIL;
  if (flags & 0x100) return IOERR_FAIL;  // needs the contexts of an earlier dictionary
  st->sdHuff = flags & 1u;
  st->sdRefAgg = (flags >> 1) & 1u;
  st->sdTemplate = (flags >> 10) & 3u;
  st->sdrTemplate = st->sdRefAgg ? (flags >> 12) & 1u : 0;
  if (st->sdHuff) {
    static constexpr int kDh[4] = {4, 5, 0, 0}, kDw[4] = {2, 3, 0, 0};
    const int dh = kDh[(flags >> 2) & 3], dw = kDw[(flags >> 4) & 3];
    // Bits 6 and 7 select custom tables for the bitmap size and the instance count. With both
    // refused, standard table 1 serves for the two, and symbolDict relies on that when it reads
    // export runs.
    if (dh == 0 || dw == 0 || (flags & 0x40) || (flags & 0x80)) return IOERR_FAIL;
    if ((r = jbig2ChooseTable(&st->sdDh, dh)) != 0) return r;
    if ((r = jbig2ChooseTable(&st->sdDw, dw)) != 0) return r;
    if ((r = jbig2ChooseTable(&st->sdBmSize, 1)) != 0) return r;
    if ((r = jbig2ChooseTable(&st->sdAggInst, 1)) != 0) return r;
    if (st->sdTemplate != 0) return IOERR_FAIL;
  } else {
    if (st->sdTemplate == 3) return IOERR_FAIL;
    if ((r = genericAt(s, st->sdTemplate, st->sdAt)) != 0) return r;
  }
  if (st->sdRefAgg && st->sdrTemplate == 0 && (r = readBytes(s, st->sdrAt, 4)) != 0) return r;
  if ((r = IOJbig2GetDword(s, &st->sdNumExSyms, &got)) != 0) return r;
  if ((r = IOJbig2GetDword(s, &st->sdNumNewSyms, &got)) != 0) return r;
  if (st->sdNumExSyms > kMaxSymbols || st->sdNumNewSyms > kMaxSymbols) return IOERR_FAIL;
  // Here s->data is a single symbol list or null, whereas a text region takes it as a null-ended
  // array of lists. The list is borrowed: freeState leaves it alone.
  st->inputSymbols = static_cast<const IOJbig2SymbolList*>(s->data);
  if (st->inputSymbols != nullptr && st->inputSymbols->count > kMaxSymbols) return IOERR_FAIL;
  return 0;
}

// Releases what the state owns but neither the state block nor the input symbols. The pointers are
// not cleared, so the state must not be used or freed again afterwards.
void freeState(IOJbig2State* st) {
  HuffChoice* choices[] = {&st->sdDh,  &st->sdDw,  &st->sdBmSize, &st->sdAggInst, &st->sbFs,
                           &st->sbDs,  &st->sbDt,  &st->sbRdw,    &st->sbRdh,     &st->sbRdx,
                           &st->sbRdy, &st->sbRsize};
  for (HuffChoice* c : choices) jbig2FreeChoice(c);
  IOJbig2HuffFreeTree(st->symbolIdTree);
  IOJbig2HuffFreeTree(st->b1Tree);
  IOJbig2HuffFreeTree(st->b15Tree);
  std::free(st->symbolIdLines);
  IOJbig2ReleaseSymbolList(st->newSymbols);
  IOJbig2ReleaseBitmap(st->collective);
  std::free(st->newWidths);
  std::free(st->exportFlags);
  std::free(st->contexts);
  std::free(st->iaid);
}

IOERR IOJbig2Open(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  std::memset(s->window, 0, kWindowSize);
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  const uint32_t type = s->param6;
  const bool dict = type == kSegSymbolDict;
  const bool text = type == kSegTextIntermediate || type == kSegTextImmediate || type == kSegTextLossless;
  const bool generic =
      type == kSegGenericIntermediate || type == kSegGenericImmediate || type == kSegGenericLossless;
  if (!dict && !text && !generic) return IOERR_FAIL;
  auto* st = static_cast<IOJbig2State*>(std::calloc(1, sizeof(IOJbig2State)));
  if (st == nullptr) return IOERR_NOMEMORY;
  // Attached before the headers are parsed, because the parsers fetch the state from the stream.
  s->stateAlloc = s->state = st;
  st->hIndex = 8;
  st->mqPastEndLimit = generic ? UINT32_MAX : kMqMaxPastEnd;
  st->contexts = static_cast<uint8_t*>(std::calloc(kContextBytes, 1));
  if (st->contexts == nullptr) {
    r = IOERR_NOMEMORY;
  } else if (dict) {
    r = IOJbig2SymbolDictOpen(s);
  } else if (text) {
    r = IOJbig2TextRegionOpen(s);
  } else {
    r = IOJbig2GenericRegionOpen(s);
    // A generic region's coded data follows its header directly, so the arithmetic decoder starts
    // here. The other two kinds start it in their read, if they use it at all.
    if (r == 0) r = IOJbig2MqInit(s);
  }
  if (r != 0) {
    freeState(st);
    std::free(st);
    // Detaching the state makes a later read report the end and a later close do nothing, instead
    // of touching freed memory.
    s->stateAlloc = s->state = nullptr;
  }
  return r;
}

IOERR IOJbig2Read(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t* /*extra*/) {
  if (s == nullptr) return IOERR_FAIL;
  IOJbig2State* st = jbig2State(s);
  if (st == nullptr) return IOERR_EOF;
  if (produced != nullptr) *produced = 0;
  switch (s->param6) {
    case kSegSymbolDict:
      return IOJbig2SymbolDictRead(s, wanted, produced);
    case kSegTextIntermediate:
    case kSegTextImmediate:
    case kSegTextLossless:
      return IOJbig2TextRegionRead(s, wanted, produced);
    // Open has refused the other types, so what is left is a generic region.
    default:
      return IOJbig2GenericDispatch(s, wanted, produced);
  }
}

void IOJbig2Close(IOCompressStream* s) {
  if (IOJbig2State* st = jbig2State(s)) freeState(st);
}

}  // namespace

const DecoderType kJbig2Type = {IOJbig2Open, IOJbig2Read, IOJbig2Close, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
