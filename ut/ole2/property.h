// Directory entry objects (internal): one 128-byte directory entry in host
// byte order, with a folded copy of its name for ordering, its place in the
// directory, its links in the storage's red-black tree and, for a stream,
// the sector chain of its data (built on the first read or write).
//
// Entry objects belong to the directory manager, which makes them on first
// use and frees them when the document closes. Every setter tells the
// manager that the entry changed, so its next flush writes the entry back.
// Writes of stream data move a stream out of the mini stream when they reach
// the cutoff.
#ifndef ZQK_UT_OLE2_PROPERTY_H
#define ZQK_UT_OLE2_PROPERTY_H

#include "ole2/chain.h"
#include "zqkut/ole2.h"

namespace zqk::ole2 {

struct O2DirectoryManager;
struct O2FatManager;

inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kNameUnits = 32;  // units of the name field

// Entry types.
inline constexpr uint8_t kEntryUnused = 0;
inline constexpr uint8_t kEntryStorage = 1;
inline constexpr uint8_t kEntryStream = 2;
inline constexpr uint8_t kEntryRoot = 5;

inline constexpr uint8_t kColorRed = 0;
inline constexpr uint8_t kColorBlack = 1;

// Field offsets of a 128-byte entry in the file.
inline constexpr uint32_t kEntryNameLength = 64;
inline constexpr uint32_t kEntryType = 66;
inline constexpr uint32_t kEntryColor = 67;
inline constexpr uint32_t kEntryLeft = 68;
inline constexpr uint32_t kEntryRight = 72;
inline constexpr uint32_t kEntryChild = 76;
inline constexpr uint32_t kEntryClassId = 80;
inline constexpr uint32_t kEntryStateBits = 96;
inline constexpr uint32_t kEntryCreateTime = 100;
inline constexpr uint32_t kEntryModifyTime = 108;
inline constexpr uint32_t kEntryStart = 116;
inline constexpr uint32_t kEntrySize = 120;
inline constexpr uint32_t kEntrySizeHigh = 124;

// The creation template of an entry.
struct O2EntryTemplate {
  char16_t name[kNameUnits];
  uint16_t nameLength;  // bytes, terminator included
  uint8_t type;
  uint8_t keepLinks;
};

// One entry in host byte order. The state bits and the high half of the
// size are kept as the file holds them (they are never byte-swapped).
struct O2DirEntry {
  char16_t name[kNameUnits];
  uint16_t nameLength;  // bytes, terminator included
  uint8_t type;
  uint8_t color;
  uint32_t left;
  uint32_t right;
  uint32_t child;
  uint8_t classId[16];  // u32, u16, u16 in host order, then 8 bytes
  uint32_t stateBits;
  uint32_t createLow, createHigh;
  uint32_t modifyLow, modifyHigh;
  uint32_t start;
  uint32_t size;
  uint32_t sizeHigh;  // carried unchanged, never used
};
static_assert(sizeof(O2DirEntry) == kDirEntrySize && offsetof(O2DirEntry, nameLength) == kEntryNameLength &&
              offsetof(O2DirEntry, left) == kEntryLeft && offsetof(O2DirEntry, classId) == kEntryClassId &&
              offsetof(O2DirEntry, createLow) == kEntryCreateTime && offsetof(O2DirEntry, start) == kEntryStart &&
              offsetof(O2DirEntry, sizeHigh) == kEntrySizeHigh);

// Where an entry lives: directory sector, byte offset in it, entry number.
struct O2EntryPlace {
  uint32_t sector;
  uint32_t offset;
  uint32_t number;
};

struct O2Property {
  O2DirEntry entry;
  char16_t folded[kNameUnits];  // the name with a-z raised to A-Z: the order key
  O2FatManager* fat;
  O2DirectoryManager* owner;
  uint16_t byteOrder;
  O2BlockManager* blocks;
  O2EntryPlace place;
  uint32_t index;            // the entry number, as the tree links use it
  O2Property* ownerEntry;    // the storage whose tree holds this entry
  O2Chain* chain;            // the data's sectors, null until built
  uint32_t changed;          // in the owner's changed list
  // A storage's children in name order, made by the directory when a search
  // by the tree turns out long or fails (trees other writers leave
  // unbalanced or in another order); kept up to date by its creations.
  O2Vec<O2Property*> childIndex;
  uint32_t indexed;
};

// Builds an entry from the raw 128 bytes (file order, or host order when
// hostOrder is set). No notification: the entry matches the file.
void O2PropertyConstruct(O2Property* p, const O2EntryPlace& place, O2BlockManager* blocks, O2FatManager* fat,
                         O2DirectoryManager* owner, const uint8_t raw[kDirEntrySize], uint16_t byteOrder,
                         bool hostOrder);
// An entry of no directory (a search key): black, links -1.
void O2PropertyConstructEmpty(O2Property* p);
// Fills a taken entry from its template: links -1 unless kept; a storage
// starts at sector 0, a stream and the root at -2 (end of chain).
void O2PropertyInitFromTemplate(O2Property* p, const O2EntryTemplate& tpl);
// The raw bytes of a new directory sector's entry.
void O2PropertyFillRaw(uint8_t raw[kDirEntrySize], const O2EntryTemplate& tpl, uint16_t byteOrder);
void O2PropertyLoadRaw(O2DirEntry* e, const uint8_t raw[kDirEntrySize], uint16_t byteOrder);
void O2PropertyStoreRaw(const O2DirEntry* e, uint8_t raw[kDirEntrySize], uint16_t byteOrder);

// Takes the raw 128 bytes (file order) as the entry's new contents; the
// data chain is dropped and built again on the next use.
void O2PropertyReload(O2Property* p, const uint8_t raw[kDirEntrySize]);
// Writes the entry back into its directory sector. A sector that cannot be
// read is not written: its code is returned.
[[nodiscard]] O2Result O2PropertyFlush(O2Property* p);
// Frees the data chain and the children's index.
void O2PropertyClose(O2Property* p);

// Name order: name lengths (signed 16-bit), then the folded units as
// unsigned numbers, at most 32: -1, 0 or 1.
int32_t O2PropertyCompare(const O2Property* a, const O2Property* b);
// The same order on list elements that hold entry pointers.
int32_t O2PropertyListCompare(const O2Property* const* a, const O2Property* const* b);
// Sets the name (up to the terminator, at most 32 units) and its length:
// 2 x (units + 1), or 64 for 32 units (no terminator then).
void O2PropertySetName(O2Property* p, const char16_t* name);
// The name copied out, terminated: out holds at least 33 units.
void O2PropertyGetName(const O2Property* p, char16_t* out);

// Setters notify the owner; getters return the field.
void O2PropertySetSize(O2Property* p, uint32_t size);
void O2PropertySetNameLength(O2Property* p, uint32_t units);
void O2PropertySetColor(O2Property* p, uint8_t color);
void O2PropertySetStartSector(O2Property* p, uint32_t sector);
void O2PropertySetType(O2Property* p, uint8_t type);
void O2PropertySetClassId(O2Property* p, const uint8_t classId[16]);
// Sets the class id and writes the entry at once; a refused write (a
// read-only document) puts the old class id back, so the entry never shows a
// class the file does not hold.
[[nodiscard]] O2Result O2PropertyStoreClassId(O2Property* p, const uint8_t classId[16]);
void O2PropertySetAccessTime(O2Property* p, uint64_t time);  // access times are not kept
void O2PropertySetCreateTime(O2Property* p, uint64_t time);
void O2PropertySetModifyTime(O2Property* p, uint64_t time);
void O2PropertySetLeftSibling(O2Property* p, uint32_t n);
void O2PropertySetRightSibling(O2Property* p, uint32_t n);
void O2PropertySetChild(O2Property* p, uint32_t n);
void O2PropertySetOwnerEntry(O2Property* p, O2Property* storage);
void O2PropertySetIndex(O2Property* p, uint32_t index);

inline uint32_t O2PropertyGetSize(const O2Property* p) { return p ? p->entry.size : 0; }
inline uint8_t O2PropertyGetType(const O2Property* p) { return p ? p->entry.type : 0; }
inline uint8_t O2PropertyGetColor(const O2Property* p) { return p ? p->entry.color : 0; }
inline uint32_t O2PropertyGetStartSector(const O2Property* p) { return p ? p->entry.start : kFreeSector; }
inline uint32_t O2PropertyGetLeftSibling(const O2Property* p) { return p ? p->entry.left : kFreeSector; }
inline uint32_t O2PropertyGetRightSibling(const O2Property* p) { return p ? p->entry.right : kFreeSector; }
inline uint32_t O2PropertyGetChild(const O2Property* p) { return p ? p->entry.child : kFreeSector; }
inline uint64_t O2PropertyGetCreateTime(const O2Property* p) {
  return p ? uint64_t{p->entry.createHigh} << 32 | p->entry.createLow : 0;
}
inline uint64_t O2PropertyGetModifyTime(const O2Property* p) {
  return p ? uint64_t{p->entry.modifyHigh} << 32 | p->entry.modifyLow : 0;
}
inline uint64_t O2PropertyGetAccessTime(const O2Property*) { return 0; }
inline bool O2PropertyIsUnused(const O2Property* p) { return p && p->entry.type == kEntryUnused; }

// Stream data at offset: the chain is built on first use. 0, 11 when the
// read reached the end of the data, else the chain's code.
[[nodiscard]] O2Result O2PropertyReadAt(O2Property* p, uint32_t offset, void* buffer, uint32_t length, uint32_t* got);
// A write that reaches the mini-stream cutoff while the stream is in the
// mini stream first moves the data to regular sectors; a failure there
// leaves the stream as it was and writes nothing.
[[nodiscard]] O2Result O2PropertyWriteAt(O2Property* p, uint32_t offset, const void* buffer, uint32_t length,
                                         uint32_t* put);
// Builds the data chain when it does not exist yet.
[[nodiscard]] O2Result O2PropertyEnsureChain(O2Property* p);

// Clears the record and fills name, type, times and class id.
void O2PropertyStat(const O2Property* p, O2StatRecord* record);
void O2PropertyDump(const O2Property* p, FILE* out, const char* caption);

// The current UTC time as a FILETIME (100 ns units since 1601).
uint64_t O2CurrentFileTime();

}  // namespace zqk::ole2

#endif
