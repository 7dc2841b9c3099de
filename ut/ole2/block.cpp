// The block manager: sector reads and writes over the document's stream.
// Format: [MS-CFB] section 2.2 (sector n at offset (n + 1) x sector size).
// Deliberate differences: runs are checked block by block and a short read
// inside a run is an error; appending after a partial last block first pads
// it, so new blocks start on the block boundary.
#include "ole2/block.h"

#include "ole2/header.h"

namespace zqk::ole2 {

namespace {

uint64_t blockOffset(const O2BlockManager* m, uint32_t b) { return (uint64_t{b} + 1) * m->blockSize; }

bool isLastPartial(const O2BlockManager* m, uint32_t b) { return m->partial && m->count && b == m->count - 1; }

}  // namespace

O2Result O2BlockManagerInit(O2BlockManager* m, IOHandle* file, uint32_t blockSize, uint32_t miniBlockSize,
                            bool readOnly) {
  O2BlockManagerReset(m);
  if (!file || blockSize == 0 || blockSize > kMaxSectorSize) return kO2BadParameter;
  uint64_t size = 0;
  if (O2Result rc = O2FileSize(file, &size)) return rc;
  m->file = file;
  m->blockSize = blockSize;
  m->miniBlockSize = miniBlockSize;
  m->readOnly = readOnly ? 1 : 0;
  if (size > blockSize) {
    uint64_t body = size - blockSize;
    uint64_t count = body / blockSize;
    if (body % blockSize) {
      ++count;
      m->partial = 1;
    }
    // Blocks past the last regular sector number can never be addressed.
    m->count = count > kMaxBlockCount ? kMaxBlockCount : static_cast<uint32_t>(count);
    if (count > kMaxBlockCount) m->partial = 0;
  }
  return kO2Ok;
}

void O2BlockManagerReset(O2BlockManager* m) { std::memset(m, 0, sizeof *m); }

O2Result O2BlockSeek(O2BlockManager* m, uint32_t b) {
  if (!O2IsSectorInRange(m, b)) return kO2BadParameter;
  return O2FileSeek(m->file, blockOffset(m, b));
}

O2Result O2BlockReadPart(O2BlockManager* m, uint32_t b, void* buffer, uint32_t offset, uint32_t length,
                         uint32_t* got) {
  *got = 0;
  if (!O2IsSectorInRange(m, b) || offset > m->blockSize || length > m->blockSize - offset) return kO2BadParameter;
  if (O2Result rc = O2FileSeek(m->file, blockOffset(m, b) + offset)) return rc;
  O2Result rc = O2FileRead(m->file, buffer, length, got);
  std::memset(static_cast<uint8_t*>(buffer) + *got, 0xFF, length - *got);
  if (rc == kO2Ok && *got < length && !isLastPartial(m, b)) return kO2ShortRead;
  return rc;
}

O2Result O2BlockRead(O2BlockManager* m, uint32_t b, void* buffer) {
  uint32_t got = 0;
  return O2BlockReadPart(m, b, buffer, 0, m->blockSize, &got);
}

O2Result O2BlockReadRun(O2BlockManager* m, uint32_t first, void* buffer, uint32_t n, uint32_t* got) {
  *got = 0;
  if (n == 0 || !O2IsRegularSector(first) || first >= m->count) return kO2BadParameter;
  // Every block of the run must exist: no wrap past the last sector number,
  // nothing beyond the file.
  if (uint64_t{first} + n > m->count) return kO2BadParameter;
  uint64_t bytes = uint64_t{n} * m->blockSize;
  if (bytes > 0xFFFFFFFFu) return kO2BadParameter;
  if (O2Result rc = O2FileSeek(m->file, blockOffset(m, first))) return rc;
  O2Result rc = O2FileRead(m->file, buffer, static_cast<uint32_t>(bytes), got);
  std::memset(static_cast<uint8_t*>(buffer) + *got, 0xFF, static_cast<size_t>(bytes - *got));
  if (rc != kO2Ok) return rc;
  if (*got < bytes) {
    bool tolerated = isLastPartial(m, first + n - 1) && *got > bytes - m->blockSize;
    if (!tolerated) return kO2ShortRead;
  }
  return kO2Ok;
}

O2Result O2BlockReadSpan(O2BlockManager* m, uint32_t b, uint32_t offset, void* buffer, uint32_t length,
                         uint32_t* got) {
  *got = 0;
  if (length == 0 || !O2IsRegularSector(b) || offset >= m->blockSize) return kO2BadParameter;
  const uint64_t last = b + (uint64_t{offset} + length - 1) / m->blockSize;
  if (last >= m->count) return kO2BadParameter;
  if (O2Result rc = O2FileSeek(m->file, blockOffset(m, b) + offset)) return rc;
  O2Result rc = O2FileRead(m->file, buffer, length, got);
  std::memset(static_cast<uint8_t*>(buffer) + *got, 0xFF, length - *got);
  if (rc != kO2Ok) return rc;
  if (*got < length) {
    // Only the partial last block may come short, and only in itself.
    const uint64_t lastStart = (last - b) * m->blockSize - offset;
    bool tolerated = isLastPartial(m, static_cast<uint32_t>(last)) && (last == b || *got > lastStart);
    if (!tolerated) return kO2ShortRead;
  }
  return kO2Ok;
}

O2Result O2BlockWrite(O2BlockManager* m, uint32_t b, const void* buffer) {
  if (m->readOnly || !O2IsSectorInRange(m, b)) return kO2BadParameter;
  if (O2Result rc = O2FileSeek(m->file, blockOffset(m, b))) return rc;
  uint32_t put = 0;
  if (O2FileWrite(m->file, buffer, m->blockSize, &put) != kO2Ok || put < m->blockSize) return kO2ShortWrite;
  if (b == m->count) ++m->count;  // the block just past the end now exists
  if (isLastPartial(m, b)) m->partial = 0;
  return kO2Ok;
}

O2Result O2BlockAppend(O2BlockManager* m, uint32_t n) {
  if (m->readOnly) return kO2BadParameter;
  if (n == 0) return kO2Ok;
  if (uint64_t{m->count} + n > kMaxBlockCount) return kO2CannotExpand;
  void* zero = heapAlloc(m->blockSize);
  if (!zero) return kO2AllocFailed;
  std::memset(zero, 0, m->blockSize);
  O2Result rc = kO2Ok;
  if (m->partial) {
    // Pad the partial last block so the new blocks start on the boundary.
    uint64_t size = 0;
    rc = O2FileSize(m->file, &size);
    uint64_t boundary = blockOffset(m, m->count);
    if (rc == kO2Ok && size < boundary) {
      uint32_t put = 0;
      rc = O2FileSeek(m->file, size);
      if (rc == kO2Ok) rc = O2FileWrite(m->file, zero, static_cast<uint32_t>(boundary - size), &put);
    }
    if (rc == kO2Ok) m->partial = 0;
  }
  if (rc == kO2Ok) rc = O2FileSeek(m->file, blockOffset(m, m->count));
  for (uint32_t i = 0; rc == kO2Ok && i < n; ++i) {
    uint32_t put = 0;
    rc = O2FileWrite(m->file, zero, m->blockSize, &put);
    if (rc == kO2Ok) ++m->count;
  }
  heapFree(zero);
  return rc;
}

O2Result O2BlockEnsureCount(O2BlockManager* m, uint32_t n) {
  if (n <= m->count) return kO2Ok;
  return O2BlockAppend(m, n - m->count);
}

}  // namespace zqk::ole2
