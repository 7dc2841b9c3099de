// The directory manager (internal): the directory of one document.
//
// It keeps one entry object per directory entry, made on first use, the list
// of entries changed since the last flush, and the storages' red-black trees
// (each storage's child number is its tree's root; the left and right sibling
// numbers are the links). It finds a child by name, lists a storage's
// children, creates entries (growing the directory by one sector when no
// unused entry is left), keeps the root entry's start and size (the
// mini-stream container) and writes changed entries back.
//
// Every entry number taken from the file is checked against the entry count
// before it is used, and every walk over the links is iterative and visits
// each entry once, so a damaged tree (cycles, shared subtrees) ends a walk
// instead of looping.
#ifndef ZQK_UT_OLE2_DIRECTORY_H
#define ZQK_UT_OLE2_DIRECTORY_H

#include "ole2/property.h"
#include "zqkut/list.h"

namespace zqk::ole2 {

struct O2RootInfo {
  uint32_t start;
  uint32_t size;
};

struct O2DirectoryManager {
  O2BlockManager* blocks;
  O2FatManager* fat;
  O2Chain* chain;  // the directory chain, owned by the FAT manager
  uint16_t byteOrder;
  uint32_t entryCount;  // entries in the directory's sectors
  uint32_t readOnly;
  O2Vec<O2Property*> entries;  // by entry number; null until made
  O2Vec<O2Property*> changed;  // to write back at the next flush
  O2Vec<uint32_t> marks;       // walk marks by entry number: == markRound when visited
  uint32_t markRound;
  uint32_t nextFree;    // where the last search for an unused entry succeeded
  uint32_t bufferSector;  // the directory sector in buffer, -1 none
  uint8_t buffer[kMaxSectorSize];
};

// A new file: writes directory sector 0 of the chain with "Root Entry" and
// unused entries.
[[nodiscard]] O2Result O2DirectoryCreate(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks,
                                         O2FatManager* fat, uint16_t byteOrder);
// An existing file: nothing is read or written.
[[nodiscard]] O2Result O2DirectoryOpen(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks,
                                       O2FatManager* fat, bool readOnly, uint16_t byteOrder);
// Frees every entry object and list.
void O2DirectoryDestroy(O2DirectoryManager* dir);

// Entry n, made when needed: 9 when the directory has no entry n (out null),
// else the code of reading its sector.
[[nodiscard]] O2Result O2DirectoryLoadEntry(O2DirectoryManager* dir, uint32_t n, O2Property** out);
// The same, 1 for n at or beyond the entry count.
[[nodiscard]] O2Result O2DirectoryGetEntry(O2DirectoryManager* dir, uint32_t n, O2Property** out);

// Finds the child of storage whose name equals name (at most 32 units read)
// and whose type is type: *found is it, or null (also when the name belongs
// to an entry of another type). *last (may be null) is the tree node where
// the search by name order ended. The search follows the name order first;
// when that fails, every entry of the storage's tree is compared, so files
// that order names differently are found too. 0, or 1 when the storage's
// child number is out of range.
[[nodiscard]] O2Result O2DirectoryFindChild(O2DirectoryManager* dir, O2Property* storage, const char16_t* name,
                                            uint32_t type, O2Property** found, O2Property** last);
// Makes out (an uninitialised list) a list of the u32 entry numbers of
// storage's children, ordered by number. 3 when an entry of the tree cannot
// be loaded (the list holds those found so far).
[[nodiscard]] O2Result O2DirectoryListChildren(O2DirectoryManager* dir, O2Property* storage, ZQKList* out);
// Creates a child of storage from the template: 10 when the name is taken
// (by an entry of either type), 8 when no entry could be made, 3 when the
// storage's tree is damaged where the new entry would go.
[[nodiscard]] O2Result O2DirectoryCreateEntry(O2DirectoryManager* dir, O2Property* storage,
                                              const O2EntryTemplate& tpl, O2Property** created);
// True when entry target is storage itself or lies anywhere below it.
bool O2DirectoryContains(O2DirectoryManager* dir, O2Property* storage, uint32_t target);

// Entry 0's first sector and size ({-1, 0} and 9 when it cannot be loaded);
// setting writes entry 0 back at once.
[[nodiscard]] O2Result O2DirectoryGetRootInfo(O2DirectoryManager* dir, O2RootInfo* out);
[[nodiscard]] O2Result O2DirectorySetRootInfo(O2DirectoryManager* dir, const O2RootInfo* info);

// Adds entry to the changed list unless it is there already (9 when the
// list cannot grow).
[[nodiscard]] O2Result O2DirectoryRegisterChanged(O2DirectoryManager* dir, O2Property* entry);
// Writes every changed entry back; the first failure is returned at once
// (the entries not yet written stay in the list).
[[nodiscard]] O2Result O2DirectoryFlush(O2DirectoryManager* dir);
// Stores 128 bytes (file order) at offset of directory sector: the sector
// is read, changed and written; a sector that cannot be read is not written.
[[nodiscard]] O2Result O2DirectoryStoreEntry(O2DirectoryManager* dir, uint32_t sector, uint32_t offset,
                                             const uint8_t raw[kDirEntrySize]);

// Entry n's 128 bytes in file order (9 when the directory lacks it). A raw
// write also updates the entry's object when it was made.
[[nodiscard]] O2Result O2DirectoryReadRaw(O2DirectoryManager* dir, uint32_t n, uint8_t raw[kDirEntrySize]);
[[nodiscard]] O2Result O2DirectoryWriteRaw(O2DirectoryManager* dir, uint32_t n, const uint8_t raw[kDirEntrySize]);

// Debug dumps of the directory sectors and of every entry; both write the same.
void O2DirectoryDump(O2DirectoryManager* dir, FILE* out, const char* caption);
void O2DirectoryDumpEntries(O2DirectoryManager* dir, FILE* out, const char* caption);

}  // namespace zqk::ole2

#endif
