// The block manager (internal): the compound file as numbered blocks of the
// sector size. Block b lies at byte (b + 1) x block size; the header holds
// block -1. The count is the number of blocks after the header block, the
// last of which the file may hold only in part (the partial flag).
//
// Every block number is checked against the count before the file is
// touched. A read-only manager refuses every write with 1 before writing.
#ifndef ZQK_UT_OLE2_BLOCK_H
#define ZQK_UT_OLE2_BLOCK_H

#include "ole2/base.h"
#include "zqkut/io.h"

namespace zqk::ole2 {

// Blocks beyond this are never addressed: sector numbers have the top bit
// clear.
inline constexpr uint32_t kMaxBlockCount = 0x80000000u;

struct O2BlockManager {
  IOHandle* file;
  uint32_t blockSize;
  uint32_t miniBlockSize;
  uint32_t count;     // blocks after the header block
  uint32_t partial;   // the last block is held only in part
  uint32_t readOnly;
};

// Measures the file and sets the manager up; on failure the manager is
// cleared and the code of the stream operation answered.
[[nodiscard]] O2Result O2BlockManagerInit(O2BlockManager* m, IOHandle* file, uint32_t blockSize,
                                          uint32_t miniBlockSize, bool readOnly);
void O2BlockManagerReset(O2BlockManager* m);

// 0 <= b <= count: the count itself is accepted, so a write may address the
// block just past the end.
inline bool O2IsSectorInRange(const O2BlockManager* m, uint32_t b) { return O2IsRegularSector(b) && b <= m->count; }

[[nodiscard]] O2Result O2BlockSeek(O2BlockManager* m, uint32_t b);
// Reads block b whole into buffer (block size bytes). A short read is 6,
// except for the last block of a partial file, whose missing part reads as
// 0xFF.
[[nodiscard]] O2Result O2BlockRead(O2BlockManager* m, uint32_t b, void* buffer);
// Reads length bytes of block b from offset; offset + length must lie in the
// block. *got is what was read; short as for O2BlockRead.
[[nodiscard]] O2Result O2BlockReadPart(O2BlockManager* m, uint32_t b, void* buffer, uint32_t offset, uint32_t length,
                                       uint32_t* got);
// Reads n consecutive blocks from first in one stream read. Every block of
// the run must exist; a short read is 6 unless the run ends with the partial
// last block and all of its other blocks were read.
[[nodiscard]] O2Result O2BlockReadRun(O2BlockManager* m, uint32_t first, void* buffer, uint32_t n, uint32_t* got);
// Reads length bytes from byte offset (below the block size) of block b on,
// across the following blocks, in one stream read. Every block touched must
// exist; a short read is 6 unless only the partial last block came short.
[[nodiscard]] O2Result O2BlockReadSpan(O2BlockManager* m, uint32_t b, uint32_t offset, void* buffer, uint32_t length,
                                       uint32_t* got);
// Writes block b whole; a whole write of the partial last block clears the
// flag.
[[nodiscard]] O2Result O2BlockWrite(O2BlockManager* m, uint32_t b, const void* buffer);
// Appends n zero blocks at the block boundary after the last block (a
// partial last block is first completed with zeros).
[[nodiscard]] O2Result O2BlockAppend(O2BlockManager* m, uint32_t n);
// Appends zero blocks until the file holds n blocks.
[[nodiscard]] O2Result O2BlockEnsureCount(O2BlockManager* m, uint32_t n);

inline uint32_t O2BlockLastIndex(const O2BlockManager* m) { return m->count ? m->count - 1 : 0xFFFFFFFFu; }

}  // namespace zqk::ole2

#endif
