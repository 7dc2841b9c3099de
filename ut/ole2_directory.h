// The directory manager (internal), as far as the document and the FAT
// manager need it: a new document's directory sector, the root entry's start
// and size (the mini-stream container) and the raw 128-byte entries. Storages
// and streams build their trees on top of it.
#ifndef ZQK_UT_OLE2_DIRECTORY_H
#define ZQK_UT_OLE2_DIRECTORY_H

#include "ole2_chain.h"

namespace zqk::ole2 {

struct O2FatManager;

inline constexpr uint32_t kDirEntrySize = 128;

// Entry types.
inline constexpr uint8_t kEntryUnused = 0;
inline constexpr uint8_t kEntryStorage = 1;
inline constexpr uint8_t kEntryStream = 2;
inline constexpr uint8_t kEntryRoot = 5;

// Field offsets of a 128-byte entry.
inline constexpr uint32_t kEntryNameLength = 64;
inline constexpr uint32_t kEntryType = 66;
inline constexpr uint32_t kEntryColor = 67;
inline constexpr uint32_t kEntryLeft = 68;
inline constexpr uint32_t kEntryRight = 72;
inline constexpr uint32_t kEntryChild = 76;
inline constexpr uint32_t kEntryStart = 116;
inline constexpr uint32_t kEntrySize = 120;

// The creation template of an entry.
struct O2EntryTemplate {
  char16_t name[32];
  uint16_t nameLength;  // bytes, terminator included
  uint8_t type;
  uint8_t keepLinks;
};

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
};

// The 128 bytes of a new entry from its template, in the file's byte order.
void O2PropertyFillRaw(uint8_t raw[kDirEntrySize], const O2EntryTemplate& tpl, uint16_t byteOrder);

// A new file: writes directory sector 0 of the chain with "Root Entry" and
// unused entries.
[[nodiscard]] O2Result O2DirectoryCreate(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks,
                                         O2FatManager* fat, uint16_t byteOrder);
// An existing file: nothing is read or written.
[[nodiscard]] O2Result O2DirectoryOpen(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks,
                                       O2FatManager* fat, bool readOnly, uint16_t byteOrder);
void O2DirectoryDestroy(O2DirectoryManager* dir);

// Entry n's 128 bytes in file order (9 when the directory lacks it).
[[nodiscard]] O2Result O2DirectoryReadRaw(O2DirectoryManager* dir, uint32_t n, uint8_t raw[kDirEntrySize]);
[[nodiscard]] O2Result O2DirectoryWriteRaw(O2DirectoryManager* dir, uint32_t n, const uint8_t raw[kDirEntrySize]);

// Entry 0's first sector and size ({-1, 0} and 9 when it cannot be read);
// setting writes entry 0 back at once.
[[nodiscard]] O2Result O2DirectoryGetRootInfo(O2DirectoryManager* dir, O2RootInfo* out);
[[nodiscard]] O2Result O2DirectorySetRootInfo(O2DirectoryManager* dir, const O2RootInfo* info);

}  // namespace zqk::ole2

#endif
