// The directory manager's raw layer: entries as 128-byte records of the
// directory chain, the new document's first directory sector, and the root
// entry's start and size. Format: [MS-CFB] section 2.6 (directory entry).
#include "ole2_directory.h"

#include "ole2_fat.h"

namespace zqk::ole2 {

namespace {

const char16_t kRootName[] = u"Root Entry";

// The directory sector and byte offset of entry n.
O2Result entryPlace(const O2DirectoryManager* dir, uint32_t n, uint32_t* sector, uint32_t* offset) {
  const uint32_t perSector = dir->blocks->blockSize / kDirEntrySize;
  if (perSector == 0 || !dir->chain) return kO2Unknown;
  uint32_t s = O2ChainGetAt(dir->chain, n / perSector);
  if (!O2IsRegularSector(s)) return kO2Unknown;
  *sector = s;
  *offset = (n % perSector) * kDirEntrySize;
  return kO2Ok;
}

}  // namespace

void O2PropertyFillRaw(uint8_t raw[kDirEntrySize], const O2EntryTemplate& tpl, uint16_t byteOrder) {
  std::memset(raw, 0, kDirEntrySize);
  for (int i = 0; i < 32; ++i) O2Store16(raw + 2 * i, tpl.name[i], byteOrder);
  O2Store16(raw + kEntryNameLength, tpl.nameLength, byteOrder);
  raw[kEntryType] = tpl.type;
  raw[kEntryColor] = 0;  // red
  if (!tpl.keepLinks) {
    O2Store32(raw + kEntryLeft, kFreeSector, byteOrder);
    O2Store32(raw + kEntryRight, kFreeSector, byteOrder);
    O2Store32(raw + kEntryChild, kFreeSector, byteOrder);
  }
  if (tpl.type == kEntryRoot) {
    O2Store32(raw + kEntryStart, kEndOfChain, byteOrder);
    O2Store32(raw + kEntrySize, 0, byteOrder);
  }
}

O2Result O2DirectoryOpen(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks, O2FatManager* fat,
                         bool readOnly, uint16_t byteOrder) {
  if (!dir || !chain || !blocks || !fat) return kO2BadParameter;
  std::memset(dir, 0, sizeof *dir);
  dir->blocks = blocks;
  dir->fat = fat;
  dir->chain = chain;
  dir->byteOrder = byteOrder;
  dir->readOnly = readOnly ? 1 : 0;
  uint64_t entries = uint64_t{O2ChainCount(chain)} * (blocks->blockSize / kDirEntrySize);
  dir->entryCount = entries > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(entries);
  return kO2Ok;
}

O2Result O2DirectoryCreate(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks, O2FatManager* fat,
                           uint16_t byteOrder) {
  if (O2Result rc = O2DirectoryOpen(dir, chain, blocks, fat, false, byteOrder)) return rc;
  uint32_t s = O2ChainGetAt(chain, 0);
  if (!O2IsSectorInRange(blocks, s)) return kO2Unknown;
  uint8_t buffer[kMaxSectorSize];
  for (uint32_t off = 0; off + kDirEntrySize <= blocks->blockSize; off += kDirEntrySize) {
    O2EntryTemplate tpl{};
    if (off == 0) {
      std::memcpy(tpl.name, kRootName, sizeof kRootName);
      tpl.nameLength = sizeof kRootName;
      tpl.type = kEntryRoot;
    }
    O2PropertyFillRaw(buffer + off, tpl, byteOrder);
  }
  return O2BlockWrite(blocks, s, buffer);
}

void O2DirectoryDestroy(O2DirectoryManager* dir) {
  if (dir) std::memset(dir, 0, sizeof *dir);
}

O2Result O2DirectoryReadRaw(O2DirectoryManager* dir, uint32_t n, uint8_t raw[kDirEntrySize]) {
  uint32_t s, off, got = 0;
  if (!dir || !dir->blocks) return kO2BadParameter;
  if (O2Result rc = entryPlace(dir, n, &s, &off)) return rc;
  // A directory sector that the file holds only in part is not an entry.
  uint32_t partial = dir->blocks->partial;
  dir->blocks->partial = 0;
  O2Result rc = O2BlockReadPart(dir->blocks, s, raw, off, kDirEntrySize, &got);
  dir->blocks->partial = partial;
  return rc;
}

O2Result O2DirectoryWriteRaw(O2DirectoryManager* dir, uint32_t n, const uint8_t raw[kDirEntrySize]) {
  uint32_t s, off;
  if (!dir || !dir->blocks || dir->readOnly) return kO2BadParameter;
  if (O2Result rc = entryPlace(dir, n, &s, &off)) return rc;
  uint8_t buffer[kMaxSectorSize];
  if (O2Result rc = O2BlockRead(dir->blocks, s, buffer)) return rc;
  std::memcpy(buffer + off, raw, kDirEntrySize);
  return O2BlockWrite(dir->blocks, s, buffer);
}

O2Result O2DirectoryGetRootInfo(O2DirectoryManager* dir, O2RootInfo* out) {
  *out = O2RootInfo{kFreeSector, 0};
  uint8_t raw[kDirEntrySize];
  if (O2DirectoryReadRaw(dir, 0, raw) != kO2Ok) return kO2Unknown;
  out->start = O2Load32(raw + kEntryStart, dir->byteOrder);
  out->size = O2Load32(raw + kEntrySize, dir->byteOrder);
  return kO2Ok;
}

O2Result O2DirectorySetRootInfo(O2DirectoryManager* dir, const O2RootInfo* info) {
  uint8_t raw[kDirEntrySize];
  if (O2Result rc = O2DirectoryReadRaw(dir, 0, raw)) return rc;
  O2Store32(raw + kEntryStart, info->start, dir->byteOrder);
  O2Store32(raw + kEntrySize, info->size, dir->byteOrder);
  return O2DirectoryWriteRaw(dir, 0, raw);
}

}  // namespace zqk::ole2
