// Directory entry objects: the 128-byte entry in both byte orders, names and
// their order, setters that tell the directory, reads and writes of stream
// data and the move out of the mini stream. Format: [MS-CFB] sections 2.6
// (directory entry) and 2.6.4 (red-black tree: names compared by length,
// then unit by unit after upper-casing).
//
// Deliberate differences: names are ordered after folding a-z to A-Z, the
// order other writers of the format use, so the trees we write are searched
// the same way by every reader; a move out of the mini stream aborts on the
// first read or write error and frees the old mini sectors only after the
// entry points to the new chain, so a failure never loses the data.
#include "ole2/property.h"

#include <chrono>

#include "ole2/directory.h"
#include "ole2/fat.h"

namespace zqk::ole2 {

namespace {

// Folding goes up, not down, and that decides the order against the characters between the two
// cases: 'a' (0x61) becomes 0x41 and sorts before '_' (0x5F), while unfolded it would sort after
// it. Units outside a-z, accented letters included, pass unchanged.
char16_t foldUnit(char16_t u) { return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - 0x20) : u; }

// Must run after each change to entry.name, because O2PropertyCompare reads only the folded copy.
// All 32 units are folded, so nothing of an earlier name stays behind the terminator.
void foldName(O2Property* p) {
  for (uint32_t i = 0; i < kNameUnits; ++i) p->folded[i] = foldUnit(p->entry.name[i]);
}

// Entries without an owner, such as the search keys of O2PropertyConstructEmpty, are skipped, so
// the setters work on them too. The result is dropped since the setters return nothing; a caller
// that must know the entry was stored uses O2PropertyFlush.
void notify(O2Property* p) {
  if (p && p->owner) (void)O2DirectoryRegisterChanged(p->owner, p);
}

// Chain callback that reads the size from the live entry at each call, so a later
// O2PropertySetSize is seen without telling the chain.
uint32_t lengthOf(void* context) { return static_cast<O2Property*>(context)->entry.size; }

// Class id: u32, u16, u16 follow the byte order, the last 8 bytes never do.
void loadClassId(uint8_t* dst, const uint8_t* raw, uint16_t mark) {
  // The bytes 20 08 02 00 in a little-endian file and 00 02 08 20 in a big-endian one both give a
  // = 0x00020820. The values go through locals and memcpy because the class id is a plain byte
  // array in the entry.
  uint32_t a = O2Load32(raw, mark);
  uint16_t b = O2Load16(raw + 4, mark), c = O2Load16(raw + 6, mark);
  std::memcpy(dst, &a, 4);
  std::memcpy(dst + 4, &b, 2);
  std::memcpy(dst + 6, &c, 2);
  std::memcpy(dst + 8, raw + 8, 8);
}

// Exact inverse of loadClassId; both must split the 16 bytes as 4, 2, 2 and 8, or a load followed
// by a store would change the id.
void storeClassId(uint8_t* raw, const uint8_t* src, uint16_t mark) {
  uint32_t a;
  uint16_t b, c;
  std::memcpy(&a, src, 4);
  std::memcpy(&b, src + 4, 2);
  std::memcpy(&c, src + 6, 2);
  O2Store32(raw, a, mark);
  O2Store16(raw + 4, b, mark);
  O2Store16(raw + 6, c, mark);
  std::memcpy(raw + 8, src + 8, 8);
}

// A new chain over the entry's data: a mini chain for a stream below the
// cutoff (and for entries that are no stream), else a regular one.
O2Result newChain(O2Property* p, bool mini, O2Chain** out) {
  *out = nullptr;
  auto* chain = static_cast<O2Chain*>(heapAlloc(sizeof(O2Chain)));
  if (!chain) return kO2AllocFailed;
  // The callbacks are bound to the entry by its number in the directory, and to either the mini or
  // the regular sectors. The chain starts empty: the caller loads existing sectors or writes new
  // ones.
  O2ChainCallbacks cb = O2FatChainCallbacks(p->fat, p->place.number, mini);
  cb.length = lengthOf;
  // The chain keeps a pointer to the entry through this context, so the entry has to outlive its
  // chain.
  cb.lengthContext = p;
  if (O2Result rc = O2ChainInit(chain, p->blocks, &cb, mini)) {
    // A chain that failed to initialise is released as plain memory, not through dropChain.
    heapFree(chain);
    return rc;
  }
  *out = chain;
  return kO2Ok;
}

// Releases the chain object in memory only. Sectors that should become free in the file go through
// freeSectors first, which still needs the chain to list them.
void dropChain(O2Chain* chain) {
  O2ChainFree(chain);
  heapFree(chain);
}

// Gives a chain's sectors back to the free list (best effort: a sector that
// cannot be marked free only stays allocated).
void freeSectors(O2FatManager* fat, O2Chain* chain, bool mini) {
  for (uint32_t i = 0; i < O2ChainCount(chain); ++i) (void)O2FatFreeSector(fat, mini, O2ChainGetAt(chain, i));
}

// Moves a mini stream's data to a new regular chain. The entry is written
// back pointing to the new chain before the mini sectors are freed; any
// failure before that frees the new sectors and leaves the stream as it was.
O2Result moveOutOfMiniStream(O2Property* p) {
  O2Chain* fresh = nullptr;
  if (O2Result rc = newChain(p, false, &fresh)) return rc;
  // Copies in pieces of 512 bytes: a stream of 1300 bytes moves as 512 at offset 0, 512 at 512 and
  // 276 at 1024.
  uint8_t piece[512];
  O2Result rc = kO2Ok;
  for (uint32_t off = 0;;) {
    uint32_t got = 0, put = 0;
    O2Result read = O2ChainRead(p->chain, off, piece, sizeof piece, &got);
    // End of file is no failure here, as the same read may still have delivered the last bytes;
    // they are written below before the loop ends.
    if (read != kO2Ok && read != kO2EndOfFile) {
      rc = read;
      break;
    }
    // Covers an empty stream, and a last piece that was read without an end-of-file code.
    if (got == 0) break;
    rc = O2ChainWrite(fresh, off, piece, got, &put);
    // A write that reports success but stores fewer bytes counts as an error; otherwise the copy
    // would have a gap once off moves on by got.
    if (rc == kO2Ok && put != got) rc = kO2ShortWrite;
    if (rc != kO2Ok) break;
    off += got;
    if (read == kO2EndOfFile) break;
  }
  const uint32_t oldStart = p->entry.start;
  // With nothing copied there is no first sector to point to, so the entry keeps its start and is
  // not flushed.
  if (rc == kO2Ok && O2ChainCount(fresh) > 0) {
    // The start must change before the flush, because O2PropertyFlush stores whatever the entry
    // holds at that moment.
    O2PropertySetStartSector(p, O2ChainGetAt(fresh, 0));
    rc = O2PropertyFlush(p);
    // Puts the entry in memory back on the mini chain, which p->chain still describes, before the
    // new sectors are given up.
    if (rc != kO2Ok) O2PropertySetStartSector(p, oldStart);
  }
  if (rc != kO2Ok) {
    freeSectors(p->fat, fresh, false);
    dropChain(fresh);
    return rc;
  }
  // From here the stored entry no longer refers to the mini sectors, so they may be reused. The
  // old chain is dropped only after its sector numbers have been read.
  freeSectors(p->fat, p->chain, true);
  dropChain(p->chain);
  p->chain = fresh;
  return kO2Ok;
}

}  // namespace

// Fills only the entry. A caller that loads into an O2Property must also refresh the folded name,
// as O2PropertyConstruct and O2PropertyReload do.
void O2PropertyLoadRaw(O2DirEntry* e, const uint8_t raw[kDirEntrySize], uint16_t mark) {
  for (uint32_t i = 0; i < kNameUnits; ++i) e->name[i] = O2Load16(raw + 2 * i, mark);
  e->nameLength = O2Load16(raw + kEntryNameLength, mark);
  e->type = raw[kEntryType];
  e->color = raw[kEntryColor];
  e->left = O2Load32(raw + kEntryLeft, mark);
  e->right = O2Load32(raw + kEntryRight, mark);
  e->child = O2Load32(raw + kEntryChild, mark);
  loadClassId(e->classId, raw + kEntryClassId, mark);
  // Copied without regard to the mark, as is sizeHigh below; O2PropertyStoreRaw does the same, so
  // both return to the file unchanged.
  std::memcpy(&e->stateBits, raw + kEntryStateBits, 4);
  e->createLow = O2Load32(raw + kEntryCreateTime, mark);
  e->createHigh = O2Load32(raw + kEntryCreateTime + 4, mark);
  e->modifyLow = O2Load32(raw + kEntryModifyTime, mark);
  e->modifyHigh = O2Load32(raw + kEntryModifyTime + 4, mark);
  e->start = O2Load32(raw + kEntryStart, mark);
  e->size = O2Load32(raw + kEntrySize, mark);
  std::memcpy(&e->sizeHigh, raw + kEntrySizeHigh, 4);
}

// Has to write each of the 128 bytes, since O2PropertyFlush passes a buffer it has not cleared. A
// field added or moved here needs the same change in O2PropertyLoadRaw.
void O2PropertyStoreRaw(const O2DirEntry* e, uint8_t raw[kDirEntrySize], uint16_t mark) {
  for (uint32_t i = 0; i < kNameUnits; ++i) O2Store16(raw + 2 * i, e->name[i], mark);
  O2Store16(raw + kEntryNameLength, e->nameLength, mark);
  raw[kEntryType] = e->type;
  raw[kEntryColor] = e->color;
  O2Store32(raw + kEntryLeft, e->left, mark);
  O2Store32(raw + kEntryRight, e->right, mark);
  O2Store32(raw + kEntryChild, e->child, mark);
  storeClassId(raw + kEntryClassId, e->classId, mark);
  std::memcpy(raw + kEntryStateBits, &e->stateBits, 4);
  O2Store32(raw + kEntryCreateTime, e->createLow, mark);
  O2Store32(raw + kEntryCreateTime + 4, e->createHigh, mark);
  O2Store32(raw + kEntryModifyTime, e->modifyLow, mark);
  O2Store32(raw + kEntryModifyTime + 4, e->modifyHigh, mark);
  O2Store32(raw + kEntryStart, e->start, mark);
  O2Store32(raw + kEntrySize, e->size, mark);
  std::memcpy(raw + kEntrySizeHigh, &e->sizeHigh, 4);
}

void O2PropertyFillRaw(uint8_t raw[kDirEntrySize], const O2EntryTemplate& tpl, uint16_t byteOrder) {
  std::memset(raw, 0, kDirEntrySize);
  for (uint32_t i = 0; i < kNameUnits; ++i) O2Store16(raw + 2 * i, tpl.name[i], byteOrder);
  O2Store16(raw + kEntryNameLength, tpl.nameLength, byteOrder);
  raw[kEntryType] = tpl.type;
  raw[kEntryColor] = kColorRed;
  if (!tpl.keepLinks) {
    O2Store32(raw + kEntryLeft, kFreeSector, byteOrder);
    O2Store32(raw + kEntryRight, kFreeSector, byteOrder);
    O2Store32(raw + kEntryChild, kFreeSector, byteOrder);
  }
  // Only the root gets an explicit start and size; for the other types both stay at the zeros of
  // the memset.
  if (tpl.type == kEntryRoot) {
    O2Store32(raw + kEntryStart, kEndOfChain, byteOrder);
    O2Store32(raw + kEntrySize, 0, byteOrder);
  }
}

// Expects fresh memory: the memset would overwrite a chain or children's index without freeing it.
// If a required pointer is null, p is left untouched, not even cleared.
void O2PropertyConstruct(O2Property* p, const O2EntryPlace& place, O2BlockManager* blocks, O2FatManager* fat,
                         O2DirectoryManager* owner, const uint8_t raw[kDirEntrySize], uint16_t byteOrder,
                         bool hostOrder) {
  if (!p || !blocks || !fat || !owner || !raw) return;
  std::memset(p, 0, sizeof *p);
  p->blocks = blocks;
  p->fat = fat;
  p->owner = owner;
  p->byteOrder = byteOrder;
  p->place = place;
  p->index = place.number;
  // The direct copy works because O2DirEntry has the same layout as the file entry, which the
  // static_assert in the header pins down.
  if (hostOrder)
    std::memcpy(&p->entry, raw, kDirEntrySize);
  else
    O2PropertyLoadRaw(&p->entry, raw, byteOrder);
  foldName(p);
}

void O2PropertyReload(O2Property* p, const uint8_t raw[kDirEntrySize]) {
  // The old chain and children's index describe the previous contents, so they go before the new
  // bytes arrive. Place, index, owner and byte order stay, and the owner is not notified because
  // the bytes come from the file.
  O2PropertyClose(p);
  O2PropertyLoadRaw(&p->entry, raw, p->byteOrder);
  foldName(p);
}

// With no owner and no block manager, setters notify nobody and O2PropertyFlush returns success
// without writing, so a key can be filled by O2PropertySetName and compared. Like
// O2PropertyConstruct, it expects memory that holds no chain.
void O2PropertyConstructEmpty(O2Property* p) {
  std::memset(p, 0, sizeof *p);
  p->byteOrder = kLittleEndianMark;
  p->entry.color = kColorBlack;
  p->entry.left = p->entry.right = p->entry.child = kFreeSector;
}

// Replaces the entry's contents but not its place, index or chain. It neither notifies nor
// flushes, so the caller has to see that the entry is stored.
void O2PropertyInitFromTemplate(O2Property* p, const O2EntryTemplate& tpl) {
  std::memset(&p->entry, 0, sizeof p->entry);
  std::memcpy(p->entry.name, tpl.name, sizeof tpl.name);
  p->entry.nameLength = tpl.nameLength;
  p->entry.type = tpl.type;
  foldName(p);
  if (!tpl.keepLinks) p->entry.left = p->entry.right = p->entry.child = kFreeSector;
  switch (tpl.type) {
    case kEntryUnused:
    case kEntryStorage:
      p->entry.color = kColorRed;
      p->entry.start = 0;
      break;
    case kEntryStream:
    case kEntryRoot:
      p->entry.color = kColorRed;
      p->entry.start = kEndOfChain;
      break;
    default:
      p->entry.color = kColorBlack;
      break;
  }
}

// Writes at p->place, not at p->index, and does not touch the changed mark.
O2Result O2PropertyFlush(O2Property* p) {
  if (!p || !p->blocks || !p->owner) return kO2Ok;
  uint8_t raw[kDirEntrySize];
  O2PropertyStoreRaw(&p->entry, raw, p->byteOrder);
  return O2DirectoryStoreEntry(p->owner, p->place.sector, p->place.offset, raw);
}

// Nothing is written here, so pending changes need a flush of their own. The entry's fields stay
// usable, and the nulled chain lets O2PropertyEnsureChain build a new one.
void O2PropertyClose(O2Property* p) {
  if (!p) return;
  p->childIndex.release();
  p->indexed = 0;
  if (!p->chain) return;
  dropChain(p->chain);
  p->chain = nullptr;
}

int32_t O2PropertyCompare(const O2Property* a, const O2Property* b) {
  // Length decides before any letter: "Z" (4 bytes) sorts before "AB" (6 bytes). As a signed
  // number, a stored length of 0xFFFE is -2 and sorts before all regular names.
  const int32_t la = static_cast<int16_t>(a->entry.nameLength), lb = static_cast<int16_t>(b->entry.nameLength);
  if (la != lb) return la < lb ? -1 : 1;
  // Turns bytes into units and clamps to the array, since the length comes from the file: 6 gives
  // 3 units, terminator included, 200 gives 32, and a negative length gives 0, so two names of
  // that same length compare equal.
  const int32_t n = la / 2 < 0 ? 0 : la / 2 > static_cast<int32_t>(kNameUnits) ? kNameUnits : la / 2;
  for (int32_t i = 0; i < n; ++i)
    if (a->folded[i] != b->folded[i]) return a->folded[i] < b->folded[i] ? -1 : 1;
  return 0;
}

int32_t O2PropertyListCompare(const O2Property* const* a, const O2Property* const* b) {
  return O2PropertyCompare(*a, *b);
}

void O2PropertySetName(O2Property* p, const char16_t* name) {
  // The field is cleared before the copy, so name must not point into this entry's own name. The
  // zeros also supply the terminator and the padding.
  std::memset(p->entry.name, 0, sizeof p->entry.name);
  uint32_t n = 0;
  while (name && n < kNameUnits && name[n]) {
    p->entry.name[n] = name[n];
    ++n;
  }
  foldName(p);
  // "AB" gives 2 x 3 = 6 bytes; a null or empty name gives 2, the terminator alone.
  p->entry.nameLength = static_cast<uint16_t>(n == kNameUnits ? 2 * kNameUnits : 2 * (n + 1));
  notify(p);
}

void O2PropertyGetName(const O2Property* p, char16_t* out) {
  // Stops at the first zero unit and ignores nameLength, so a wrong stored length does not matter
  // here.
  uint32_t n = 0;
  while (n < kNameUnits && p->entry.name[n]) {
    out[n] = p->entry.name[n];
    ++n;
  }
  out[n] = 0;
}

void O2PropertySetSize(O2Property* p, uint32_t size) {
  p->entry.size = size;
  notify(p);
}
// Unlike O2PropertySetName, adds nothing for the terminator: the caller counts it, so "AB" needs
// units = 3 to get 6 bytes.
void O2PropertySetNameLength(O2Property* p, uint32_t units) {
  p->entry.nameLength = static_cast<uint16_t>(2 * units);
  notify(p);
}
void O2PropertySetColor(O2Property* p, uint8_t color) {
  p->entry.color = color;
  notify(p);
}
void O2PropertySetStartSector(O2Property* p, uint32_t sector) {
  p->entry.start = sector;
  notify(p);
}
void O2PropertySetType(O2Property* p, uint8_t type) {
  p->entry.type = type;
  notify(p);
}
void O2PropertySetClassId(O2Property* p, const uint8_t classId[16]) {
  std::memcpy(p->entry.classId, classId, 16);
  notify(p);
}
O2Result O2PropertyStoreClassId(O2Property* p, const uint8_t classId[16]) {
  uint8_t old[16];
  std::memcpy(old, p->entry.classId, 16);
  O2PropertySetClassId(p, classId);
  O2Result rc = O2PropertyFlush(p);
  // Restored without the setter, as O2PropertySetClassId has already notified the owner; a later
  // flush of this entry then stores the old id.
  if (rc != kO2Ok) std::memcpy(p->entry.classId, old, 16);
  return rc;
}
// There is no field for the time, so the value is discarded and only the notification remains;
// O2PropertyGetAccessTime returns 0.
void O2PropertySetAccessTime(O2Property* p, uint64_t) { notify(p); }
void O2PropertySetCreateTime(O2Property* p, uint64_t time) {
  // The cast keeps the low 32 bits: 0x01D9A0B1C2D3E4F5 is stored as low 0xC2D3E4F5 and high
  // 0x01D9A0B1.
  p->entry.createLow = static_cast<uint32_t>(time);
  p->entry.createHigh = static_cast<uint32_t>(time >> 32);
  notify(p);
}
void O2PropertySetModifyTime(O2Property* p, uint64_t time) {
  p->entry.modifyLow = static_cast<uint32_t>(time);
  p->entry.modifyHigh = static_cast<uint32_t>(time >> 32);
  notify(p);
}
void O2PropertySetLeftSibling(O2Property* p, uint32_t n) {
  p->entry.left = n;
  notify(p);
}
void O2PropertySetRightSibling(O2Property* p, uint32_t n) {
  p->entry.right = n;
  notify(p);
}
void O2PropertySetChild(O2Property* p, uint32_t n) {
  p->entry.child = n;
  notify(p);
}
// The owner entry is a link in memory and no part of the 128 bytes, yet the owner is notified as
// for a stored field.
void O2PropertySetOwnerEntry(O2Property* p, O2Property* storage) {
  p->ownerEntry = storage;
  notify(p);
}
// Changes only the number in memory; p->place still decides where the entry is written.
void O2PropertySetIndex(O2Property* p, uint32_t index) {
  p->index = index;
  notify(p);
}

O2Result O2PropertyEnsureChain(O2Property* p) {
  if (p->chain) return kO2Ok;
  if (!p->fat || !p->blocks) return kO2BadParameter;
  const uint32_t cutoff = O2HeaderGetMiniCutoff(p->fat->header);
  const bool stream = p->entry.type == kEntryStream;
  // Has to agree with the test in O2PropertyWriteAt: with a cutoff of 4096, a stream of 4095 bytes
  // is in the mini stream and one of 4096 is in regular sectors.
  const bool mini = !stream || p->entry.size < cutoff;
  O2Chain* chain = nullptr;
  if (O2Result rc = newChain(p, mini, &chain)) return rc;
  // An empty stream has no sectors to follow, whatever its start says, and entries of other types
  // get an empty chain.
  if (stream && p->entry.size != 0) {
    O2Result rc = mini ? O2FatLoadMiniChain(p->fat, chain, p->entry.start) : O2FatLoadChain(p->fat, chain, p->entry.start);
    if (rc != kO2Ok) {
      dropChain(chain);
      return rc;
    }
  }
  // Set only after a complete load, so a failure leaves no half-built chain and the next call
  // tries again.
  p->chain = chain;
  return kO2Ok;
}

O2Result O2PropertyReadAt(O2Property* p, uint32_t offset, void* buffer, uint32_t length, uint32_t* got) {
  if (!got) return kO2BadParameter;
  *got = 0;
  if (!p) return kO2BadParameter;
  if (O2Result rc = O2PropertyEnsureChain(p)) return rc;
  return O2ChainRead(p->chain, offset, buffer, length, got);
}

O2Result O2PropertyWriteAt(O2Property* p, uint32_t offset, const void* buffer, uint32_t length, uint32_t* put) {
  if (!put) return kO2BadParameter;
  *put = 0;
  if (!p) return kO2BadParameter;
  if (O2Result rc = O2PropertyEnsureChain(p)) return rc;
  const uint32_t cutoff = O2HeaderGetMiniCutoff(p->fat->header);
  // The sum is taken in 64 bits so that a large offset cannot wrap below the cutoff. With a cutoff
  // of 4096, 96 bytes at offset 4000 end at exactly 4096 and trigger the move, although the stream
  // is still smaller at that point.
  if (p->chain->mini && p->entry.type == kEntryStream && uint64_t{offset} + length >= cutoff && p->entry.size < cutoff) {
    if (O2Result rc = moveOutOfMiniStream(p)) return rc;
  }
  // p->chain is read again here because the move may have replaced it.
  return O2ChainWrite(p->chain, offset, buffer, length, put);
}

void O2PropertyStat(const O2Property* p, O2StatRecord* record) {
  // Cleared even for a null entry, so the caller gets an empty record, not stale data.
  std::memset(record, 0, sizeof *record);
  if (!p) return;
  std::memcpy(record->name, p->entry.name, sizeof p->entry.name);
  record->type = p->entry.type;
  record->modifyTime = O2PropertyGetModifyTime(p);
  record->createTime = O2PropertyGetCreateTime(p);
  std::memcpy(record->classId, p->entry.classId, 16);
}

void O2PropertyDump(const O2Property* p, FILE* out, const char* caption) {
  if (!p || !out) return;
  if (caption) std::fprintf(out, "%s\n", caption);
  std::fprintf(out, "Filename: ");
  for (uint32_t i = 0; i < kNameUnits && p->entry.name[i]; ++i) {
    char16_t u = p->entry.name[i];
    if (u >= 0x20 && u < 0x7F)
      std::fputc(static_cast<int>(u), out);
    else
      std::fprintf(out, "\\u%04X", static_cast<unsigned>(u));
  }
  std::fprintf(out, "\nIndex: %d\n", static_cast<int>(p->index));
  switch (p->entry.type) {
    case kEntryRoot: std::fprintf(out, "\tROOT DIRECTORY ENTRY\n"); break;
    case kEntryStream: std::fprintf(out, "\tSTREAM\n"); break;
    case kEntryStorage: std::fprintf(out, "\tSUBSTORAGE\n"); break;
    case kEntryUnused: std::fprintf(out, "\tUNUSED\n"); break;
    default: std::fprintf(out, "Property Type [%d] *** GARBAGE ***\n", p->entry.type); break;
  }
  if (p->entry.color == kColorRed)
    std::fprintf(out, "\tRED NODE\n");
  else if (p->entry.color == kColorBlack)
    std::fprintf(out, "\tBLACK NODE\n");
  else
    std::fprintf(out, "[%d] *** GARBAGE ***\n", p->entry.color);
  // Sector and entry numbers are printed signed, so a missing link shows as -1 and an end of chain
  // as -2.
  std::fprintf(out, "\tPrevious Node:  %d\n", static_cast<int>(p->entry.left));
  std::fprintf(out, "\tNext Node:      %d\n", static_cast<int>(p->entry.right));
  std::fprintf(out, "\tChild Node:     %d\n", static_cast<int>(p->entry.child));
  std::fprintf(out, "\tClass ID:        ");
  O2HexDump(out, p->entry.classId, 16);
  std::fprintf(out, "\tUnknown:         %08X\n", static_cast<unsigned>(p->entry.stateBits));
  std::fprintf(out, "\tCreate time:     %08X%08X\n", static_cast<unsigned>(p->entry.createHigh),
               static_cast<unsigned>(p->entry.createLow));
  std::fprintf(out, "\tModify time:     %08X%08X\n", static_cast<unsigned>(p->entry.modifyHigh),
               static_cast<unsigned>(p->entry.modifyLow));
  if (p->entry.type == kEntryRoot) {
    if (p->entry.size) {
      std::fprintf(out, "\tMiniStream start: %d\n", static_cast<int>(p->entry.start));
      std::fprintf(out, "\tMiniStream size:  %d\n", static_cast<int>(p->entry.size));
    } else {
      std::fprintf(out, "NO MINIBLOCKS IN USE\n");
    }
  } else if (p->entry.type == kEntryStream) {
    std::fprintf(out, "\tFirst Block:     %d\n", static_cast<int>(p->entry.start));
    std::fprintf(out, "\tSize:            %d\n", static_cast<int>(p->entry.size));
  } else if (p->entry.type == kEntryStorage) {
    // A storage has no data of its own and is created with start 0, so another value is reported
    // as garbage.
    if (p->entry.start != 0)
      std::fprintf(out, "Storage block [%d] *** GARBAGE ***\n", static_cast<int>(p->entry.start));
    else
      std::fprintf(out, "\tFirst Block:     %d\n", 0);
  }
  O2ChainDump(p->chain, out, "Chain\n");
}

uint64_t O2CurrentFileTime() {
  // 100 ns units between 1601-01-01 and 1970-01-01.
  constexpr uint64_t kEpochDelta = 116444736000000000ull;
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(since).count();
  // Clocks before 1970 count as 1970 itself. One second after that epoch is 10000000 ticks and
  // gives 116444736010000000.
  return kEpochDelta + static_cast<uint64_t>(ticks < 0 ? 0 : ticks);
}

}  // namespace zqk::ole2
