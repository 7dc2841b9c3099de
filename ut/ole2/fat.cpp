// The FAT manager: FAT, DIFAT and mini-FAT lookups, the table-sector cache,
// free lists, chain loads and extension, and table growth. Format: [MS-CFB]
// sections 2.3 (FAT), 2.5 (DIFAT) and 2.4 (mini FAT).
//
// Deliberate differences from a plain reading of the tables: only the FAT
// sectors the header counts are scanned, each location once; a growth round
// that yields no free sector fails (3) instead of repeating; a new DIFAT
// sector is placed inside the new FAT sector's own range so its -4 entry can
// be written; a new table sector is initialised and its own FAT entry set
// before anything links to it; chain loads guard against cycles with
// bitmaps; the mini-stream container grows to what the mini FAT describes
// and no further.
#include "ole2/fat.h"

#include <algorithm>

#include "ole2/directory.h"
#include "zqkut/foundation.h"

namespace zqk::ole2 {

namespace {

// Index of sector in the cache, or where it would go.
uint32_t cacheSlot(const O2FatManager* fat, uint32_t sector) {
  const O2TableSector* b = fat->cache.data;
  const O2TableSector* e = b + fat->cache.size;
  const O2TableSector* it =
      std::lower_bound(b, e, sector, [](const O2TableSector& t, uint32_t s) { return static_cast<int32_t>(t.sector) < static_cast<int32_t>(s); });
  return static_cast<uint32_t>(it - b);
}

// The cache element of sector, made when missing. fill < 0: read from the
// file; else every byte becomes fill (a new table sector).
O2Result tableSector(O2FatManager* fat, uint32_t sector, uint8_t** out, int fill = -1) {
  // The sector used last is served without a search: chains walk one table
  // sector for many entries in a row.
  if (fat->bufferKey == sector && fat->bufferData) {
    *out = fat->bufferData;
    if (fill >= 0) std::memset(*out, fill, fat->sectorSize);
    return kO2Ok;
  }
  *out = nullptr;
  uint32_t at = cacheSlot(fat, sector);
  if (at < fat->cache.size && fat->cache.data[at].sector == sector) {
    *out = fat->cache.data[at].data;
    if (fill >= 0) std::memset(*out, fill, fat->sectorSize);
    fat->bufferKey = sector;
    fat->bufferData = *out;
    return kO2Ok;
  }
  auto* data = static_cast<uint8_t*>(heapAlloc(fat->sectorSize));
  if (!data) return kO2AllocFailed;
  if (fill >= 0) {
    std::memset(data, fill, fat->sectorSize);
  } else if (O2Result rc = O2BlockRead(fat->blocks, sector, data)) {
    // A sector that cannot be read never serves as a table.
    heapFree(data);
    return rc;
  }
  if (O2Result rc = fat->cache.reserve(uint64_t{fat->cache.size} + 1)) {
    heapFree(data);
    return rc;
  }
  std::memmove(fat->cache.data + at + 1, fat->cache.data + at, (fat->cache.size - at) * sizeof(O2TableSector));
  fat->cache.data[at] = O2TableSector{sector, data};
  ++fat->cache.size;
  fat->bufferKey = sector;
  fat->bufferData = data;
  *out = data;
  return kO2Ok;
}

O2Result writeTable(O2FatManager* fat, uint32_t sector, const uint8_t* data) {
  return O2BlockWrite(fat->blocks, sector, data);
}

// The FAT sector that holds sector s's entry.
O2Result fatLocation(O2FatManager* fat, uint32_t s, uint32_t* location, bool mark) {
  if (!O2IsRegularSector(s)) return kO2InvalidState;
  uint32_t k = s / fat->perSector;
  if (k >= fat->fatLocations.size || !O2IsRegularSector(fat->fatLocations.data[k])) return kO2InvalidState;
  *location = fat->fatLocations.data[k];
  if (mark) return fat->visited.set(s);
  return kO2Ok;
}

O2Result getFat(O2FatManager* fat, uint32_t s, uint32_t* value, bool mark) {
  uint32_t loc;
  uint8_t* data;
  if (O2Result rc = fatLocation(fat, s, &loc, mark)) return rc;
  if (O2Result rc = tableSector(fat, loc, &data)) return rc;
  *value = O2Load32(data + (s % fat->perSector) * 4, fat->byteOrder);
  return kO2Ok;
}

O2Result setFat(O2FatManager* fat, uint32_t s, uint32_t value) {
  uint32_t loc;
  uint8_t* data;
  if (O2Result rc = fatLocation(fat, s, &loc, true)) return rc;
  if (O2Result rc = tableSector(fat, loc, &data)) return rc;
  O2Store32(data + (s % fat->perSector) * 4, value, fat->byteOrder);
  return writeTable(fat, loc, data);
}

// The mini-FAT sector that holds mini sector m's entry.
O2Result miniFatLocation(O2FatManager* fat, uint32_t m, uint32_t* location) {
  uint32_t s = O2ChainGetAt(&fat->miniFatChain, m / fat->perSector);
  if (!O2IsRegularSector(s)) return kO2InvalidState;
  *location = s;
  return kO2Ok;
}

O2Result getMiniFat(O2FatManager* fat, uint32_t m, uint32_t* value) {
  uint32_t loc;
  uint8_t* data;
  if (O2Result rc = miniFatLocation(fat, m, &loc)) return rc;
  if (O2Result rc = tableSector(fat, loc, &data)) return rc;
  *value = O2Load32(data + (m % fat->perSector) * 4, fat->byteOrder);
  return kO2Ok;
}

O2Result setMiniFat(O2FatManager* fat, uint32_t m, uint32_t value) {
  uint32_t loc;
  uint8_t* data;
  if (O2Result rc = miniFatLocation(fat, m, &loc)) return rc;
  if (O2Result rc = tableSector(fat, loc, &data)) return rc;
  O2Store32(data + (m % fat->perSector) * 4, value, fat->byteOrder);
  return writeTable(fat, loc, data);
}

// Records the owner of sector s in an owner map (mode 4).
O2Result setOwner(O2Vec<uint32_t>& map, uint32_t s, uint32_t owner) {
  if (s >= map.size) {
    uint32_t old = map.size;
    uint64_t want = (uint64_t{s} + 1 + 127) / 128 * 128;
    if (O2Result rc = map.resizeZeroed(static_cast<uint32_t>(want))) return rc;
    std::memset(map.data + old, 0xFF, (map.size - old) * sizeof(uint32_t));
  }
  map.data[s] = owner;
  return kO2Ok;
}

// Scans FAT sector k at location loc from its last entry to its first; free
// sectors go to the free list (mode 4) and *found counts them.
O2Result scanFatSector(O2FatManager* fat, uint64_t k, uint32_t loc, uint32_t* found) {
  *found = 0;
  uint8_t* data;
  if (O2Result rc = tableSector(fat, loc, &data)) return rc;
  for (uint32_t j = fat->perSector; j-- > 0;) {
    uint64_t s64 = k * fat->perSector + j;
    if (s64 >= kMaxBlockCount) continue;  // no regular sector has this number
    uint32_t s = static_cast<uint32_t>(s64), v = O2Load32(data + 4 * j, fat->byteOrder);
    O2Result rc = kO2Ok;
    if (v == kFatSectorMark || (v == kFreeSector && s == loc)) {
      rc = fat->fatSectors.push(s);
    } else if (v == kFreeSector) {
      ++fat->freeCount;
      ++*found;
      if (fat->mode == kFatModeWritable) rc = fat->freeList.push(s);
    }
    // Owner records exist for the sectors of the file and those the
    // document allocates, so a FAT that describes far more sectors than the
    // file holds does not inflate the map.
    if (rc == kO2Ok && fat->mode == kFatModeWritable && s < fat->blocks->count)
      rc = setOwner(fat->owners, s, kFreeSector);
    if (rc) return rc;
  }
  return kO2Ok;
}

O2Result scanMiniFatSector(O2FatManager* fat, uint64_t index, uint32_t loc, uint32_t* found) {
  *found = 0;
  uint8_t* data;
  if (O2Result rc = tableSector(fat, loc, &data)) return rc;
  for (uint32_t j = fat->perSector; j-- > 0;) {
    uint64_t m64 = index * fat->perSector + j;
    if (m64 >= kMaxBlockCount) continue;
    uint32_t m = static_cast<uint32_t>(m64), v = O2Load32(data + 4 * j, fat->byteOrder);
    if (v == kFatSectorMark || v == kDifatSectorMark) UTBailOutEx(9, nullptr, 0);
    O2Result rc = kO2Ok;
    if (v == kFreeSector) {
      ++fat->miniFreeCount;
      ++*found;
      if (fat->mode == kFatModeWritable) rc = fat->miniFreeList.push(m);
    }
    if (rc == kO2Ok && fat->mode == kFatModeWritable) rc = setOwner(fat->miniOwners, m, kFreeSector);
    if (rc) return rc;
  }
  return kO2Ok;
}

O2Result loadDifat(O2FatManager* fat) {
  uint32_t s = fat->header->difatStart;
  while (fat->difatChain.sectors.size < fat->header->difatCount && O2IsRegularSector(s)) {
    if (s >= fat->blocks->count) return kO2BadParameter;
    if (fat->visited.test(s)) return kO2InvalidState;
    if (O2Result rc = O2ChainAppend(&fat->difatChain, s)) return rc;
    if (O2Result rc = fat->visited.set(s)) return rc;
    uint8_t* data;
    if (O2Result rc = tableSector(fat, s, &data)) return rc;
    s = O2Load32(data + fat->sectorSize - 4, fat->byteOrder);
  }
  return kO2Ok;
}

// The FAT sector numbers by index: the header's first 109, then the DIFAT's,
// as many as the header counts.
O2Result collectFatLocations(O2FatManager* fat) {
  const uint32_t want = fat->header->fatCount;
  for (uint32_t k = 0; k < kHeaderDifatEntries && fat->fatLocations.size < want; ++k)
    if (O2Result rc = fat->fatLocations.push(fat->header->difat[k])) return rc;
  for (uint32_t d = 0; d < fat->difatChain.sectors.size && fat->fatLocations.size < want; ++d) {
    uint8_t* data;
    if (O2Result rc = tableSector(fat, fat->difatChain.sectors.data[d], &data)) return rc;
    for (uint32_t j = 0; j + 1 < fat->perSector && fat->fatLocations.size < want; ++j)
      if (O2Result rc = fat->fatLocations.push(O2Load32(data + 4 * j, fat->byteOrder))) return rc;
  }
  return kO2Ok;
}

O2Result scanFat(O2FatManager* fat) {
  O2Bitmap scanned{};
  O2Result rc = kO2Ok;
  for (uint32_t k = 0; rc == kO2Ok && k < fat->fatLocations.size; ++k) {
    uint32_t loc = fat->fatLocations.data[k], found;
    if (!O2IsRegularSector(loc) || scanned.test(loc)) continue;
    // A FAT sector the file does not hold cannot be read.
    if (loc >= fat->blocks->count) {
      rc = kO2BadParameter;
      break;
    }
    rc = scanned.set(loc);
    if (rc == kO2Ok) rc = scanFatSector(fat, k, loc, &found);
  }
  scanned.release();
  return rc;
}

O2Result extendChainCallback(void* context, uint32_t owner, O2Chain* chain, uint32_t n) {
  return O2FatExtendChain(static_cast<O2FatManager*>(context), owner, chain, n);
}
O2Result extendMiniChainCallback(void* context, uint32_t owner, O2Chain* chain, uint32_t n) {
  return O2FatExtendMiniChain(static_cast<O2FatManager*>(context), owner, chain, n);
}
uint32_t miniToContainerCallback(void* context, uint32_t m) {
  return O2FatMiniToSector(static_cast<O2FatManager*>(context), m);
}

uint32_t takeLast(O2Vec<uint32_t>& list) { return list.data[--list.size]; }

// Adds one FAT sector; *found receives the free sectors it brings.
O2Result growFatOnce(O2FatManager* fat, uint32_t* found) {
  *found = 0;
  O2Header* h = fat->header;
  const uint32_t eps = fat->perSector, count = h->fatCount;
  if (fat->fatLocations.size != count || fat->difatChain.sectors.size != h->difatCount) return kO2InvalidState;
  const uint64_t first = uint64_t{count} * eps;  // first sector the new FAT sector describes
  if (first + eps > kMaxBlockCount) return kO2CannotExpand;
  const auto inNewRange = [&](uint32_t s) { return s >= first && s < first + eps; };
  uint32_t loc;
  if (fat->freeList.size) {
    loc = takeLast(fat->freeList);
    if (O2Result rc = fat->fatSectors.push(loc)) return rc;
  } else {
    // The FAT must already cover the whole file for the new sector to go at
    // its end.
    if (first < fat->blocks->count) return kO2InvalidState;
    loc = static_cast<uint32_t>(first);
  }
  uint8_t* table;
  if (O2Result rc = O2BlockEnsureCount(fat->blocks, loc + 1)) return rc;
  if (O2Result rc = tableSector(fat, loc, &table, 0xFF)) return rc;
  if (inNewRange(loc)) O2Store32(table + (loc - first) * 4, kFatSectorMark, fat->byteOrder);

  // The 110th FAT sector and every (eps - 1)-th after it need a DIFAT sector.
  const bool needDifat = uint64_t{count} >= kHeaderDifatEntries + uint64_t{h->difatCount} * (eps - 1);
  uint32_t difat = kFreeSector;
  if (needDifat) {
    difat = fat->freeList.size ? takeLast(fat->freeList)
                               : static_cast<uint32_t>(loc == first ? first + 1 : first);
    uint8_t* d;
    if (O2Result rc = O2BlockEnsureCount(fat->blocks, difat + 1)) return rc;
    if (O2Result rc = tableSector(fat, difat, &d, 0xFF)) return rc;
    O2Store32(d + fat->sectorSize - 4, kEndOfChain, fat->byteOrder);
    if (O2Result rc = writeTable(fat, difat, d)) return rc;
    if (inNewRange(difat)) {
      O2Store32(table + (difat - first) * 4, kDifatSectorMark, fat->byteOrder);
    } else if (O2Result rc = setFat(fat, difat, kDifatSectorMark)) {
      return rc;
    }
  }
  if (O2Result rc = writeTable(fat, loc, table)) return rc;
  if (!inNewRange(loc)) {
    if (O2Result rc = setFat(fat, loc, kFatSectorMark)) return rc;
  }
  if (needDifat) {
    if (h->difatCount == 0) {
      h->difatStart = difat;
    } else {
      uint32_t last = O2ChainGetLast(&fat->difatChain);
      uint8_t* d;
      if (O2Result rc = tableSector(fat, last, &d)) return rc;
      O2Store32(d + fat->sectorSize - 4, difat, fat->byteOrder);
      if (O2Result rc = writeTable(fat, last, d)) return rc;
    }
    if (O2Result rc = O2ChainAppend(&fat->difatChain, difat)) return rc;
    ++h->difatCount;
  }
  // Now link the new FAT sector: header entry, or the last DIFAT sector.
  if (count < kHeaderDifatEntries) {
    h->difat[count] = loc;
  } else {
    uint32_t index = count - kHeaderDifatEntries;
    uint32_t ds = O2ChainGetAt(&fat->difatChain, index / (eps - 1));
    uint8_t* d;
    if (!O2IsRegularSector(ds)) return kO2InvalidState;
    if (O2Result rc = tableSector(fat, ds, &d)) return rc;
    O2Store32(d + (index % (eps - 1)) * 4, loc, fat->byteOrder);
    if (O2Result rc = writeTable(fat, ds, d)) return rc;
  }
  if (O2Result rc = fat->fatLocations.push(loc)) return rc;
  h->fatCount = count + 1;
  if (O2Result rc = O2HeaderWrite(h)) return rc;
  return scanFatSector(fat, count, loc, found);
}

O2Result growFat(O2FatManager* fat, uint32_t n) {
  while (n > 0) {
    uint32_t found = 0;
    if (O2Result rc = growFatOnce(fat, &found)) return rc;
    if (found == 0) return kO2InvalidState;
    n = found >= n ? 0 : n - found;
  }
  if (uint64_t{fat->freeList.size} + fat->blocks->count < uint64_t{fat->fatSectors.size} * fat->perSector)
    return kO2InvalidState;
  return kO2Ok;
}

// Takes a free sector, growing the FAT when none is left.
O2Result takeFreeSector(O2FatManager* fat, uint32_t* s) {
  if (fat->freeList.size == 0) {
    if (O2Result rc = growFat(fat, 1)) return rc;
  }
  if (fat->freeList.size == 0) return kO2CannotExpand;
  *s = takeLast(fat->freeList);
  return kO2Ok;
}

// Adds one mini-FAT sector and scans it.
O2Result growMiniFatOnce(O2FatManager* fat, uint32_t* found) {
  *found = 0;
  O2Header* h = fat->header;
  uint32_t s;
  if (O2Result rc = takeFreeSector(fat, &s)) return rc;
  uint8_t* data;
  if (O2Result rc = O2BlockEnsureCount(fat->blocks, s + 1)) return rc;
  if (O2Result rc = tableSector(fat, s, &data, 0xFF)) return rc;
  if (O2Result rc = writeTable(fat, s, data)) return rc;
  if (O2Result rc = setFat(fat, s, kEndOfChain)) return rc;
  uint32_t last = O2ChainGetLast(&fat->miniFatChain);
  if (O2IsRegularSector(last)) {
    if (O2Result rc = setFat(fat, last, s)) return rc;
  } else {
    h->miniFatStart = s;
  }
  if (O2Result rc = O2ChainAppend(&fat->miniFatChain, s)) return rc;
  if (fat->mode == kFatModeWritable) {
    if (O2Result rc = setOwner(fat->owners, s, kOwnerMiniFat)) return rc;
  }
  ++h->miniFatCount;
  if (O2Result rc = O2HeaderWrite(h)) return rc;
  return scanMiniFatSector(fat, fat->miniFatChain.sectors.size - 1, s, found);
}

O2Result growMiniFat(O2FatManager* fat, uint32_t n) {
  while (n > 0) {
    uint32_t found = 0;
    if (O2Result rc = growMiniFatOnce(fat, &found)) return rc;
    if (found == 0) return kO2InvalidState;
    n = found >= n ? 0 : n - found;
  }
  return kO2Ok;
}

// Appends n sectors (mini sectors) from the free list to chain for owner.
// Each new sector ends the chain before the old end links to it.
O2Result appendFree(O2FatManager* fat, uint32_t owner, O2Chain* chain, uint32_t n, bool mini) {
  O2Vec<uint32_t>& freeList = mini ? fat->miniFreeList : fat->freeList;
  O2Vec<uint32_t>& owners = mini ? fat->miniOwners : fat->owners;
  auto set = mini ? setMiniFat : setFat;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t last = O2ChainGetLast(chain);
    uint32_t s = takeLast(freeList);
    if (O2Result rc = O2ChainAppend(chain, s)) return rc;
    if (!mini) {
      if (O2Result rc = O2BlockEnsureCount(fat->blocks, s + 1)) return rc;
    }
    if (O2Result rc = set(fat, s, kEndOfChain)) return rc;
    if (O2IsRegularSector(last)) {
      if (O2Result rc = set(fat, last, s)) return rc;
    }
    uint32_t was = s < owners.size ? owners.data[s] : kFreeSector;
    if (was == kFreeSector || was == kEndOfChain) {
      if (O2Result rc = setOwner(owners, s, owner)) return rc;
    }
  }
  return kO2Ok;
}

}  // namespace

O2ChainCallbacks O2FatChainCallbacks(O2FatManager* fat, uint32_t owner, bool mini) {
  O2ChainCallbacks cb{};
  cb.extend = mini ? extendMiniChainCallback : extendChainCallback;
  cb.extendContext = fat;
  cb.owner = owner;
  cb.miniToContainer = miniToContainerCallback;
  cb.miniContext = fat;
  return cb;
}

O2Result O2FatInit(O2FatManager* fat, O2DirectoryManager* directory, O2BlockManager* blocks, O2Header* header,
                   uint32_t mode) {
  if (!fat || !directory || !blocks || !header) return kO2BadParameter;
  std::memset(fat, 0, sizeof *fat);
  fat->blocks = blocks;
  fat->header = header;
  fat->directory = directory;
  fat->mode = mode == kFatModeWritable ? kFatModeWritable : kFatModeReadOnly;
  fat->byteOrder = header->byteOrder;
  fat->sectorSize = O2HeaderGetSectorSize(header);
  fat->perSector = fat->sectorSize / 4;
  fat->bufferKey = kFreeSector;
  if (fat->sectorSize != blocks->blockSize || fat->perSector < 2) return kO2BadParameter;
  O2ChainCallbacks dirCb = O2FatChainCallbacks(fat, kOwnerDirectory, false);
  O2ChainCallbacks difatCb = O2FatChainCallbacks(fat, kOwnerDifat, false);
  O2ChainCallbacks miniFatCb = O2FatChainCallbacks(fat, kOwnerMiniFat, false);
  O2ChainCallbacks containerCb = O2FatChainCallbacks(fat, kOwnerContainer, false);
  if (O2Result rc = O2ChainInit(&fat->directoryChain, blocks, &dirCb, false)) return rc;
  if (O2Result rc = O2ChainInit(&fat->difatChain, blocks, &difatCb, false)) return rc;
  if (O2Result rc = O2ChainInit(&fat->miniFatChain, blocks, &miniFatCb, false)) return rc;
  if (O2Result rc = O2ChainInit(&fat->containerChain, blocks, &containerCb, false)) return rc;
  if (header->difatCount != 0 && O2IsRegularSector(header->difatStart)) {
    if (O2Result rc = loadDifat(fat)) return rc;
  }
  if (O2Result rc = collectFatLocations(fat)) return rc;
  if (O2Result rc = scanFat(fat)) return rc;
  if (O2IsRegularSector(header->directoryStart)) return O2FatLoadChain(fat, &fat->directoryChain, header->directoryStart);
  return kO2Ok;
}

O2Result O2FatLoad(O2FatManager* fat) {
  O2RootInfo root{kFreeSector, 0};
  if (O2Result rc = O2DirectoryGetRootInfo(fat->directory, &root)) return rc;
  if (root.size == 0) return kO2Ok;
  if (fat->header->miniFatCount != 0) {
    if (O2IsRegularSector(fat->header->miniFatStart)) {
      if (O2Result rc = O2FatLoadChain(fat, &fat->miniFatChain, fat->header->miniFatStart)) return rc;
    }
    for (uint32_t i = 0; i < fat->miniFatChain.sectors.size; ++i) {
      uint32_t loc = fat->miniFatChain.sectors.data[i], found;
      if (!O2IsRegularSector(loc) || scanMiniFatSector(fat, i, loc, &found) != kO2Ok) break;
    }
  }
  if (!O2IsRegularSector(root.start)) return kO2Ok;
  return O2FatLoadChain(fat, &fat->containerChain, root.start);
}

void O2FatDestroy(O2FatManager* fat) {
  if (!fat) return;
  for (uint32_t i = 0; i < fat->cache.size; ++i) heapFree(fat->cache.data[i].data);
  fat->cache.release();
  fat->fatLocations.release();
  fat->visited.release();
  fat->freeList.release();
  fat->miniFreeList.release();
  fat->owners.release();
  fat->miniOwners.release();
  O2ChainFree(&fat->directoryChain);
  O2ChainFree(&fat->difatChain);
  O2ChainFree(&fat->miniFatChain);
  O2ChainFree(&fat->containerChain);
  fat->fatSectors.release();
}

O2Result O2FatLoadChain(O2FatManager* fat, O2Chain* chain, uint32_t start) {
  if (!fat || !chain) return kO2BadParameter;
  for (uint32_t s = start; O2IsRegularSector(s);) {
    if (s >= fat->blocks->count) return kO2BadParameter;
    if (fat->visited.test(s)) break;  // a cycle, or a sector another chain holds
    if (O2Result rc = O2ChainAppend(chain, s)) return rc;
    uint32_t next;
    if (O2Result rc = getFat(fat, s, &next, true)) return rc;
    s = next;
  }
  return kO2Ok;
}

O2Result O2FatLoadMiniChain(O2FatManager* fat, O2Chain* chain, uint32_t start) {
  if (!fat || !chain || !O2IsRegularSector(start)) return kO2BadParameter;
  const uint64_t limit = uint64_t{fat->miniFatChain.sectors.size} * fat->perSector;
  O2Bitmap seen{};
  O2Result rc = kO2Ok;
  for (uint32_t m = start; rc == kO2Ok && O2IsRegularSector(m);) {
    if (m >= limit) {
      rc = kO2InvalidState;
      break;
    }
    if (seen.test(m)) break;
    uint32_t next = kEndOfChain;
    rc = seen.set(m);
    if (rc == kO2Ok) rc = O2ChainAppend(chain, m);
    if (rc == kO2Ok) rc = getMiniFat(fat, m, &next);
    m = next;
  }
  seen.release();
  return rc;
}

O2Result O2FatExtendChain(O2FatManager* fat, uint32_t owner, O2Chain* chain, uint32_t n) {
  if (!fat || !chain || fat->mode != kFatModeWritable || fat->blocks->readOnly) return kO2BadParameter;
  if (n > fat->freeList.size) {
    if (O2Result rc = growFat(fat, n - fat->freeList.size)) return rc;
    if (n > fat->freeList.size) return kO2CannotExpand;
  }
  return appendFree(fat, owner, chain, n, false);
}

O2Result O2FatExtendMiniChain(O2FatManager* fat, uint32_t owner, O2Chain* chain, uint32_t n) {
  if (!fat || !chain || fat->mode != kFatModeWritable || fat->blocks->readOnly) return kO2BadParameter;
  if (n > fat->miniFreeList.size) {
    if (O2Result rc = growMiniFat(fat, n - fat->miniFreeList.size)) return rc;
    if (n > fat->miniFreeList.size) return kO2CannotExpand;
  }
  if (O2Result rc = appendFree(fat, owner, chain, n, true)) return rc;
  // The container must hold every mini sector the mini FAT describes, and
  // no more: readers refuse a mini stream larger than its mini FAT. The mini
  // FAT is the chain that was loaded, not the header's count, which a damaged
  // file may set to millions of sectors it does not have.
  const uint64_t needed =
      uint64_t{fat->blocks->miniBlockSize} * fat->perSector * fat->miniFatChain.sectors.size / fat->sectorSize;
  O2RootInfo root{kFreeSector, 0};
  if (O2Result rc = O2DirectoryGetRootInfo(fat->directory, &root)) return rc;
  uint64_t add = root.size == 0 ? 1 : (needed > fat->containerChain.sectors.size ? needed - fat->containerChain.sectors.size : 0);
  if (add > 0x7FFFFFFF) return kO2CannotExpand;
  if (add) {
    if (O2Result rc = O2FatExtendChain(fat, kOwnerContainer, &fat->containerChain, static_cast<uint32_t>(add)))
      return rc;
  }
  uint64_t size = uint64_t{fat->containerChain.sectors.size} * fat->sectorSize;
  if (size > 0xFFFFFFFFu) return kO2CannotExpand;
  root.size = static_cast<uint32_t>(size);
  if (!O2IsRegularSector(root.start)) root.start = O2ChainGetAt(&fat->containerChain, 0);
  return O2DirectorySetRootInfo(fat->directory, &root);
}

O2Result O2FatFreeSector(O2FatManager* fat, bool mini, uint32_t sector) {
  if (!fat || fat->mode != kFatModeWritable || fat->blocks->readOnly) return kO2BadParameter;
  if (mini) {
    if (O2Result rc = setMiniFat(fat, sector, kFreeSector)) return rc;
    if (O2Result rc = fat->miniFreeList.push(sector)) return rc;
    return setOwner(fat->miniOwners, sector, kFreeSector);
  }
  if (O2Result rc = setFat(fat, sector, kFreeSector)) return rc;
  if (O2Result rc = fat->freeList.push(sector)) return rc;
  return setOwner(fat->owners, sector, kFreeSector);
}

O2Result O2FatEnsureMiniFat(O2FatManager* fat) {
  if (!fat) return kO2BadParameter;
  if (fat->miniFatChain.sectors.size != 0 || O2IsRegularSector(fat->header->miniFatStart)) return kO2Ok;
  if (fat->mode != kFatModeWritable || fat->blocks->readOnly) return kO2BadParameter;
  uint32_t found;
  return growMiniFatOnce(fat, &found);
}

uint32_t O2FatMiniToSector(O2FatManager* fat, uint32_t m) {
  if (!fat || fat->blocks->miniBlockSize == 0) return kFreeSector;
  return O2ChainGetAt(&fat->containerChain, m / (fat->sectorSize / fat->blocks->miniBlockSize));
}

O2Result O2FatGetEntry(O2FatManager* fat, uint32_t s, uint32_t* value) { return getFat(fat, s, value, false); }

O2Result O2FatGetMiniEntry(O2FatManager* fat, uint32_t m, uint32_t* value) { return getMiniFat(fat, m, value); }

void O2FatDumpStatus(O2FatManager* fat, FILE* out, const char* caption) {
  if (!fat || !out) return;
  if (caption) std::fprintf(out, "%s\n", caption);
  std::fprintf(out, "FAT MANAGER CURRENT STATUS\n==========================\n");
  std::fprintf(out, "Buffering block:       [%d]\n", static_cast<int>(fat->bufferKey));
  int total = static_cast<int>(uint64_t{fat->header->fatCount} * fat->sectorSize / 4);
  std::fprintf(out, "Total filesize:        [%d]\n", total);
  std::fprintf(out, "Total blockcount:      [%d]\n", total);
  // One character per sector of the file: '.' free, 'F' FAT, 'X' DIFAT,
  // 'D' end of a chain, 'u' in use.
  for (uint32_t s = 0; s < fat->blocks->count; ++s) {
    uint32_t v;
    char c = '?';
    if (getFat(fat, s, &v, false) == kO2Ok)
      c = v == kFreeSector ? '.' : v == kFatSectorMark ? 'F' : v == kDifatSectorMark ? 'X' : v == kEndOfChain ? 'D' : 'u';
    std::fputc(c, out);
    if (s % 64 == 63) std::fputc('\n', out);
  }
  std::fprintf(out, "\nTHE FOLLOWING ARE THE BLOCKS IN THE FAT\n");
  for (uint32_t k = 0; k < fat->fatLocations.size; ++k) {
    uint32_t loc = fat->fatLocations.data[k];
    std::fprintf(out, "BLOCK %d in the FAT is block %d\n", static_cast<int>(k), static_cast<int>(loc));
    uint8_t* data;
    if (O2IsRegularSector(loc) && tableSector(fat, loc, &data) == kO2Ok) O2HexDump(out, data, fat->sectorSize);
  }
  std::fprintf(out, "THE FOLLOWING ARE THE BLOCKS IN THE MINIFAT\n");
  for (uint32_t i = 0; i < fat->miniFatChain.sectors.size; ++i)
    std::fprintf(out, "BLOCK %d in the MiniFAT is block %d\n", static_cast<int>(i),
                 static_cast<int>(fat->miniFatChain.sectors.data[i]));
  std::fflush(out);
}

}  // namespace zqk::ole2
