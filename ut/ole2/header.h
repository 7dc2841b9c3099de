// The compound-file header object (internal).
//
// The 512-byte header at file offset 0 kept as fields in host byte order;
// the reserved words at offsets 34, 36, 40 and 52 stay as they are in the
// file. The file's byte order is decided once, from the mark at offset 28:
// bytes FF FE make a big-endian file (every other field byte-reversed on load
// and store, the mark written back as FF FE), anything else a little-endian
// one whose in-memory mark is 0xFFFE.
#ifndef ZQK_UT_OLE2_HEADER_H
#define ZQK_UT_OLE2_HEADER_H

#include "ole2/base.h"
#include "zqkut/io.h"

namespace zqk::ole2 {

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kHeaderDifatEntries = 109;
extern const uint8_t kSignature[8];

struct O2Header {
  uint8_t signature[8];
  uint8_t classId[16];         // u32, u16, u16 in host order, then 8 bytes
  uint16_t minorVersion;       // 24
  uint16_t majorVersion;       // 26
  uint16_t byteOrder;          // 28: 0xFFFE little-endian, else big-endian
  uint16_t sectorShift;        // 30
  uint16_t miniSectorShift;    // 32
  uint8_t reserved34[2];       // 34, file order
  uint8_t reserved36[4];       // 36, file order
  uint8_t directorySectors[4]; // 40, file order, never updated
  uint32_t fatCount;           // 44
  uint32_t directoryStart;     // 48
  uint8_t transaction[4];      // 52, file order
  uint32_t miniCutoff;         // 56
  uint32_t miniFatStart;       // 60
  uint32_t miniFatCount;       // 64
  uint32_t difatStart;         // 68
  uint32_t difatCount;         // 72
  uint32_t difat[kHeaderDifatEntries];  // 76: the first 109 FAT sector numbers
  IOHandle* file;
  uint32_t readOnly;           // a read-only document never writes the header
};

// Reads and checks the header of file: signature, shifts (sector 7 to 12,
// mini 6 up to the sector shift). 1 when it is no compound file, 6 on a
// short read, else the code of the read.
[[nodiscard]] O2Result O2HeaderRead(O2Header* header, IOHandle* file);
// Fills the new-file values (512-byte sectors, 64-byte mini sectors, one FAT
// sector at 0, the directory at 1, no mini FAT, no DIFAT).
[[nodiscard]] O2Result O2HeaderInitNew(O2Header* header, IOHandle* file);
// Stores the 512 bytes at offset 0 in the file's byte order.
[[nodiscard]] O2Result O2HeaderWrite(O2Header* header);
void O2HeaderDump(const O2Header* header, FILE* out, const char* caption);
void O2HeaderReset(O2Header* header);

// The 512-byte file image of the fields (exposed for tests and the dump).
void O2HeaderStore(const O2Header* header, uint8_t image[kHeaderSize]);

inline uint32_t O2HeaderGetSectorSize(const O2Header* h) { return 1u << h->sectorShift; }
inline uint32_t O2HeaderGetMiniSectorSize(const O2Header* h) { return 1u << h->miniSectorShift; }
inline uint32_t O2HeaderGetMiniCutoff(const O2Header* h) { return h->miniCutoff; }
inline uint16_t O2HeaderGetByteOrder(const O2Header* h) { return h->byteOrder; }
// Header FAT sector number k (k below 109): 1 when k is in range, else 0.
inline int32_t O2HeaderSetDifatEntry(O2Header* h, uint32_t k, uint32_t sector) {
  if (k >= kHeaderDifatEntries) return 0;
  h->difat[k] = sector;
  return 1;
}
inline int32_t O2HeaderGetDifatEntry(const O2Header* h, uint32_t k, uint32_t* sector) {
  if (k >= kHeaderDifatEntries || !sector) return 0;
  *sector = h->difat[k];
  return 1;
}

// Stream access through the handle: 32-bit Seek and Tell when its GetInfo 24
// answers non-zero, else the 64-bit forms. Reads and writes loop until the
// count is done or the stream delivers nothing more.
[[nodiscard]] O2Result O2FileSeek(IOHandle* file, uint64_t offset);
[[nodiscard]] O2Result O2FileTell(IOHandle* file, uint64_t* position);
[[nodiscard]] O2Result O2FileSize(IOHandle* file, uint64_t* size);
[[nodiscard]] O2Result O2FileRead(IOHandle* file, void* buffer, uint32_t count, uint32_t* got);
[[nodiscard]] O2Result O2FileWrite(IOHandle* file, const void* buffer, uint32_t count, uint32_t* put);

}  // namespace zqk::ole2

#endif
