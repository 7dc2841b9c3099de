// Compound-file layer: what every piece shares (internal).
//
// Result codes (O2Result) of the layer, sector-number markers, byte-order
// load and store helpers, and O2Vec, the growable array of trivially copyable
// values that the managers keep (sector lists, free lists, bitmaps). Sector
// numbers are unsigned 32-bit; a regular sector has the top bit clear.
#ifndef ZQK_UT_OLE2_BASE_H
#define ZQK_UT_OLE2_BASE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "foundation/o2mem.h"

namespace zqk::ole2 {

using zqk::foundation::heapAlloc;
using zqk::foundation::heapFree;

// Internal result codes; O2MapError gives the stream code of each.
using O2Result = uint32_t;
inline constexpr O2Result kO2Ok = 0;
inline constexpr O2Result kO2BadParameter = 1;   // bad argument, block out of range, no compound file
inline constexpr O2Result kO2BadFileSize = 2;
inline constexpr O2Result kO2InvalidState = 3;   // corrupt or inconsistent tables
inline constexpr O2Result kO2LockFailed = 4;
inline constexpr O2Result kO2ShortWrite = 5;
inline constexpr O2Result kO2ShortRead = 6;
inline constexpr O2Result kO2AllocFailed = 7;
inline constexpr O2Result kO2CannotExpand = 8;   // no room could be made
inline constexpr O2Result kO2Unknown = 9;        // not found, list failure, caught exception
inline constexpr O2Result kO2Duplicate = 10;
inline constexpr O2Result kO2EndOfFile = 11;

// Sector-number markers.
inline constexpr uint32_t kFreeSector = 0xFFFFFFFFu;    // -1: free, no entry
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;    // -2
inline constexpr uint32_t kFatSectorMark = 0xFFFFFFFDu; // -3
inline constexpr uint32_t kDifatSectorMark = 0xFFFFFFFCu; // -4

inline bool O2IsRegularSector(uint32_t s) { return (s & 0x80000000u) == 0; }

// The largest sector size; every sector-sized work buffer has this size.
inline constexpr uint32_t kMaxSectorSize = 4096;

// Byte-order mark as kept in memory: 0xFFFE for a little-endian file, any
// other value (0xFEFF as read from bytes FF FE) for a big-endian one.
inline constexpr uint16_t kLittleEndianMark = 0xFFFE;
inline bool isBigEndian(uint16_t mark) { return mark != kLittleEndianMark; }

inline uint16_t O2Load16(const uint8_t* p, uint16_t mark) {
  return isBigEndian(mark) ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline uint32_t O2Load32(const uint8_t* p, uint16_t mark) {
  return isBigEndian(mark) ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                           : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
inline void O2Store16(uint8_t* p, uint16_t v, uint16_t mark) {
  if (isBigEndian(mark)) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}
inline void O2Store32(uint8_t* p, uint32_t v, uint16_t mark) {
  for (int i = 0; i < 4; ++i) p[isBigEndian(mark) ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes bytes as hex, 16 a line.
void O2HexDump(FILE* out, const void* data, uint32_t length);

// A growable array of trivially copyable values on the process heap. Zero
// initialised it is empty; release() frees it. Growth failures answer 7 and
// leave the array as it was.
template <typename T>
struct O2Vec {
  static_assert(std::is_trivially_copyable_v<T>);
  T* data;
  uint32_t size;
  uint32_t capacity;

  [[nodiscard]] O2Result reserve(uint64_t wanted) {
    if (wanted <= capacity) return kO2Ok;
    uint64_t grown = capacity < 64 ? 64 : uint64_t{capacity} * 2;
    if (grown < wanted) grown = wanted;
    if (grown > 0xFFFFFFFFu || grown * sizeof(T) > (uint64_t{1} << 40)) return kO2AllocFailed;
    void* block = zqk::foundation::heapRealloc(data, static_cast<size_t>(grown * sizeof(T)));
    if (!block) return kO2AllocFailed;
    data = static_cast<T*>(block);
    capacity = static_cast<uint32_t>(grown);
    return kO2Ok;
  }
  [[nodiscard]] O2Result push(const T& v) {
    if (O2Result rc = reserve(uint64_t{size} + 1)) return rc;
    data[size++] = v;
    return kO2Ok;
  }
  // Grows to n values, the new ones zero.
  [[nodiscard]] O2Result resizeZeroed(uint32_t n) {
    if (n > size) {
      if (O2Result rc = reserve(n)) return rc;
      std::memset(static_cast<void*>(data + size), 0, (n - size) * sizeof(T));
    }
    size = n;
    return kO2Ok;
  }
  T& back() { return data[size - 1]; }
  const T& back() const { return data[size - 1]; }
  void release() {
    zqk::foundation::heapFree(data);
    data = nullptr;
    size = capacity = 0;
  }
};

// One bit per index, grown on demand (zero initialised it is empty).
struct O2Bitmap {
  O2Vec<uint64_t> words;
  bool test(uint32_t i) const { return (i >> 6) < words.size && (words.data[i >> 6] >> (i & 63) & 1); }
  [[nodiscard]] O2Result set(uint32_t i) {
    if ((i >> 6) >= words.size) {
      uint64_t want = (uint64_t{i >> 6} + 1) * 2;
      if (O2Result rc = words.resizeZeroed(static_cast<uint32_t>(want > 0x4000000 ? (i >> 6) + 1 : want))) return rc;
    }
    words.data[i >> 6] |= uint64_t{1} << (i & 63);
    return kO2Ok;
  }
  void release() { words.release(); }
};

}  // namespace zqk::ole2

#endif
