// The FAT manager (internal): the allocation tables of one document.
//
// It keeps the FAT (located through the header's 109 entries and the DIFAT),
// the mini FAT and the mini-stream container, fills chains by following the
// tables, extends chains with free sectors, frees sectors, and grows the FAT,
// the DIFAT, the mini FAT and the container when nothing is free. Every table
// change is written to the file at once, a new table sector before anything
// that points to it. A read-only manager (mode 2) keeps no free lists and
// refuses every change with 1; a writable one (mode 4) keeps free lists and
// owner maps.
//
// Every sector number read from a table is checked before it is used: chain
// loads stop at a sector seen before (a per-document bitmap: the same sector
// never serves two chains), FAT sectors are scanned once each and only as many
// as the header counts.
#ifndef ZQK_UT_OLE2_FAT_H
#define ZQK_UT_OLE2_FAT_H

#include "ole2/chain.h"
#include "ole2/header.h"

namespace zqk::ole2 {

struct O2DirectoryManager;

inline constexpr uint32_t kFatModeReadOnly = 2;
inline constexpr uint32_t kFatModeWritable = 4;

// Owner ids of the layer's own chains.
inline constexpr uint32_t kOwnerDirectory = 0xFFFFFFFDu;  // -3
inline constexpr uint32_t kOwnerMiniFat = 0xFFFFFFFCu;    // -4
inline constexpr uint32_t kOwnerDifat = 0xFFFFFFFBu;      // -5
inline constexpr uint32_t kOwnerContainer = 0;

struct O2TableSector {
  uint32_t sector;
  uint8_t* data;  // sector size bytes, in the file's byte order
};

struct O2FatManager {
  O2BlockManager* blocks;
  O2Header* header;
  O2DirectoryManager* directory;
  uint32_t mode;
  uint16_t byteOrder;
  uint32_t sectorSize;
  uint32_t perSector;  // u32 entries in a table sector
  uint32_t bufferKey;  // the table sector used last (-1 none)
  uint8_t* bufferData; // its data in the cache
  O2Vec<O2TableSector> cache;   // table sectors read so far, ordered by sector
  O2Vec<uint32_t> fatLocations; // sector of FAT sector k, for k below the header's count
  O2Bitmap visited;             // sectors whose FAT entry a lookup has read
  O2Vec<uint32_t> freeList;     // mode 4: free sectors, taken from the end
  O2Vec<uint32_t> miniFreeList;
  O2Vec<uint32_t> owners;       // mode 4: owner of each sector (-1 free)
  O2Vec<uint32_t> miniOwners;
  uint32_t freeCount;
  uint32_t miniFreeCount;
  O2Chain directoryChain;
  O2Chain difatChain;
  O2Chain miniFatChain;
  O2Chain containerChain;       // the mini stream, the root entry's chain
  O2Vec<uint32_t> fatSectors;   // every FAT sector met
};

// Sets the manager up over the header: loads the DIFAT chain, scans the FAT
// sectors and loads the directory chain. On failure what was made stays for
// O2FatDestroy.
[[nodiscard]] O2Result O2FatInit(O2FatManager* fat, O2DirectoryManager* directory, O2BlockManager* blocks,
                                 O2Header* header, uint32_t mode);
// After the directory exists: loads the mini FAT (scanning its sectors; an
// entry -3 or -4 there bails out with code 9) and the container chain.
[[nodiscard]] O2Result O2FatLoad(O2FatManager* fat);
void O2FatDestroy(O2FatManager* fat);

// Callbacks for a chain whose extension goes through this manager; length
// is left to the caller.
O2ChainCallbacks O2FatChainCallbacks(O2FatManager* fat, uint32_t owner, bool mini);

// Fills chain from start by the FAT (1 for a sector beyond the file).
[[nodiscard]] O2Result O2FatLoadChain(O2FatManager* fat, O2Chain* chain, uint32_t start);
// Fills chain from start by the mini FAT (3 for a mini sector the mini FAT
// does not describe).
[[nodiscard]] O2Result O2FatLoadMiniChain(O2FatManager* fat, O2Chain* chain, uint32_t start);
// Appends n free sectors (mini sectors) to chain for owner, growing the
// tables as needed.
[[nodiscard]] O2Result O2FatExtendChain(O2FatManager* fat, uint32_t owner, O2Chain* chain, uint32_t n);
[[nodiscard]] O2Result O2FatExtendMiniChain(O2FatManager* fat, uint32_t owner, O2Chain* chain, uint32_t n);
// Marks a sector (mini sector) free and puts it on the free list.
[[nodiscard]] O2Result O2FatFreeSector(O2FatManager* fat, bool mini, uint32_t sector);
// Makes the first mini-FAT sector when the document has none.
[[nodiscard]] O2Result O2FatEnsureMiniFat(O2FatManager* fat);
// The container sector that holds mini sector m, or -1.
uint32_t O2FatMiniToSector(O2FatManager* fat, uint32_t m);
void O2FatDumpStatus(O2FatManager* fat, FILE* out, const char* caption);

// Table entries (exposed for the dump and tests): the FAT entry of sector s,
// the mini-FAT entry of mini sector m.
[[nodiscard]] O2Result O2FatGetEntry(O2FatManager* fat, uint32_t s, uint32_t* value);
[[nodiscard]] O2Result O2FatGetMiniEntry(O2FatManager* fat, uint32_t m, uint32_t* value);

}  // namespace zqk::ole2

#endif
