// Sector chains: reads and writes of byte ranges over a chain of sectors or
// mini sectors. Format: [MS-CFB] sections 2.3 (FAT chains) and 2.4 (mini
// stream). Deliberate differences from a plain chain walk: a sector that the
// chain lacks, or that lies outside the file, ends the read as a short read
// (6) instead of a success with fewer bytes; an extend that adds no sector
// stops a write (8) instead of repeating.
#include "ole2/chain.h"

#include <algorithm>

namespace zqk::ole2 {

namespace {

// Trims a read to the data's length: 11 when the request reaches it.
O2Result clampToLength(const O2Chain* chain, uint32_t offset, uint32_t* length) {
  // The length comes from the owner's callback when there is one, so it can be less than what the
  // chain's sectors hold.
  uint32_t total = O2ChainByteLength(chain);
  if (total == 0 || offset >= total) {
    *length = 0;
    return kO2EndOfFile;
  }
  // A request that ends exactly at the end also answers 11, although it is delivered whole: with
  // 1000 bytes of data, 400 bytes at 600 stay 400. The 64-bit sum cannot wrap.
  if (uint64_t{offset} + *length >= total) {
    *length = total - offset;
    return kO2EndOfFile;
  }
  return kO2Ok;
}

// Splits the request into a head up to the next block boundary, whole blocks, and a tail. With
// 512-byte blocks, 1100 bytes at 500 become 12, 1024 and 64.
O2Result readRegular(O2Chain* chain, uint32_t offset, uint8_t* out, uint32_t length, uint32_t* got) {
  O2BlockManager* bm = chain->blocks;
  const uint32_t bs = bm->blockSize;
  uint32_t pos = offset, left = length;
  auto part = [&](uint32_t piece) -> O2Result {
    uint32_t s = O2ChainGetAt(chain, pos / bs), g = 0;
    // An index past the chain's end yields -1, which fails this test as well.
    if (!O2IsSectorInRange(bm, s)) return kO2ShortRead;
    O2Result rc = O2BlockReadPart(bm, s, out, pos % bs, piece, &g);
    *got += g;
    // A short piece is acceptable only as the last one. Reading on would leave a gap, and the
    // caller takes *got as the length of an unbroken prefix.
    if (rc == kO2Ok && g < piece && left > piece) rc = kO2ShortRead;
    out += piece, pos += piece, left -= piece;
    return rc;
  };
  if (pos % bs && left) {
    if (O2Result rc = part(std::min(bs - pos % bs, left))) return rc;
  }
  // Whole blocks, one stream read per run of consecutive sectors.
  while (left >= bs) {
    uint32_t idx = pos / bs, first = O2ChainGetAt(chain, idx);
    if (!O2IsSectorInRange(bm, first)) return kO2ShortRead;
    // The run grows while the chain's next number is one higher: for 7, 8, 9, 20 the first read
    // takes three blocks and the second one. The test first + n > first stops at a 32-bit wrap.
    uint32_t n = 1, most = left / bs;
    while (n < most && first + n > first && O2ChainGetAt(chain, idx + n) == first + n) ++n;
    uint32_t g = 0;
    O2Result rc = O2BlockReadRun(bm, first, out, n, &g);
    *got += g;
    // A run refused as a bad parameter counts as missing data, the same answer as for a sector the
    // chain lacks.
    if (rc != kO2Ok) return rc == kO2BadParameter ? kO2ShortRead : rc;
    if (g < n * bs && left > n * bs) return kO2ShortRead;
    out += n * bs, pos += n * bs, left -= n * bs;
  }
  if (left) return part(left);
  return kO2Ok;
}

// The file offset of the mini-stream byte at pos, through the container; 0
// when the chain or the container does not hold it.
uint64_t miniOffset(O2Chain* chain, uint32_t pos, uint32_t* block, uint32_t* inBlock) {
  O2BlockManager* bm = chain->blocks;
  // Divides by the mini block size, so callers must have ruled out zero, as readMini does.
  const uint32_t ms = bm->miniBlockSize, perBlock = bm->blockSize / ms;
  uint32_t m = O2ChainGetAt(chain, pos / ms);
  if (!O2IsRegularSector(m)) return 0;
  uint32_t container = chain->callbacks.miniToContainer(chain->callbacks.miniContext, m);
  // The range check accepts the count itself, a block not yet in the file, so a read has to
  // exclude it separately.
  if (!O2IsSectorInRange(bm, container) || container >= bm->count) return 0;
  *block = container;
  *inBlock = (m % perBlock) * ms + pos % ms;
  // With 64-byte mini sectors in 512-byte blocks, mini sector 10 in container 3 starts at 4 x 512
  // + 2 x 64 = 2176. The header block comes first, so no valid offset is 0 and 0 can mean failure.
  return (uint64_t{container} + 1) * bm->blockSize + *inBlock;
}

// Mini sectors whose bytes follow each other in the file are read together,
// one stream read per run.
O2Result readMini(O2Chain* chain, uint32_t offset, uint8_t* out, uint32_t length, uint32_t* got) {
  O2BlockManager* bm = chain->blocks;
  const uint32_t ms = bm->miniBlockSize;
  if (!chain->callbacks.miniToContainer || ms == 0 || bm->blockSize / ms == 0) return kO2InvalidState;
  uint32_t pos = offset, done = 0;
  while (done < length) {
    uint32_t block, inBlock;
    const uint64_t at = miniOffset(chain, pos, &block, &inBlock);
    if (at == 0) return kO2ShortRead;
    uint32_t run = std::min(ms - pos % ms, length - done);
    while (done + run < length) {
      uint32_t nextBlock, nextIn;
      // Comparing file offsets lets a run cross from one container sector into the next when the
      // two are adjacent. A failed lookup gives 0, which never matches, and ends the run.
      if (miniOffset(chain, pos + run, &nextBlock, &nextIn) != at + run) break;
      run += std::min(ms, length - done - run);
    }
    uint32_t g = 0;
    O2Result rc = O2BlockReadSpan(bm, block, inBlock, out + done, run, &g);
    *got += g;
    if (rc != kO2Ok) return rc;
    // Unlike a regular read, a mini read that comes short is 6 even in its last piece.
    if (g < run) return kO2ShortRead;
    done += run, pos += run;
  }
  return kO2Ok;
}

// Extends the chain one unit at a time until it holds end bytes.
O2Result extendTo(O2Chain* chain, uint64_t end, uint32_t unit) {
  // Units gained before a later extend fails stay in the chain.
  while (end > uint64_t{chain->sectors.size} * unit) {
    if (!chain->callbacks.extend) return kO2CannotExpand;
    uint32_t before = chain->sectors.size;
    if (O2Result rc = chain->callbacks.extend(chain->callbacks.extendContext, chain->callbacks.owner, chain, 1))
      return rc;
    if (chain->sectors.size <= before) return kO2CannotExpand;
  }
  return kO2Ok;
}

// Read-modify-write of piece bytes at byte pos of block s.
O2Result writeInto(O2BlockManager* bm, uint32_t s, uint32_t pos, const uint8_t* in, uint32_t piece) {
  uint8_t buffer[kMaxSectorSize];
  if (!O2IsSectorInRange(bm, s)) return kO2BadParameter;
  // A piece that fills the block replaces all of it, so the old content need not be read.
  if (piece < bm->blockSize) {
    if (O2Result rc = O2BlockRead(bm, s, buffer)) return rc;
  }
  std::memcpy(buffer + pos, in, piece);
  return O2BlockWrite(bm, s, buffer);
}

}  // namespace

O2Result O2ChainInit(O2Chain* chain, O2BlockManager* blocks, const O2ChainCallbacks* callbacks, bool mini) {
  if (!chain || !blocks) return kO2BadParameter;
  // Clears the chain without releasing anything, so a chain that still holds sectors must be freed
  // first.
  std::memset(chain, 0, sizeof *chain);
  chain->blocks = blocks;
  if (callbacks) chain->callbacks = *callbacks;
  chain->mini = mini ? 1 : 0;
  return kO2Ok;
}

O2Result O2ChainAppend(O2Chain* chain, uint32_t sector) {
  if (!chain) return kO2BadParameter;
  return chain->sectors.push(sector);
}

void O2ChainFree(O2Chain* chain) {
  if (chain) chain->sectors.release();
}

void O2ChainRemoveAt(O2Chain* chain, uint32_t index) {
  if (!chain || index >= chain->sectors.size) return;
  std::memmove(chain->sectors.data + index, chain->sectors.data + index + 1,
               (chain->sectors.size - index - 1) * sizeof(uint32_t));
  --chain->sectors.size;
}

void O2ChainDropLast(O2Chain* chain, uint32_t n) {
  // Dropping more than there is empties the chain; a plain subtraction would wrap.
  if (chain) chain->sectors.size = n >= chain->sectors.size ? 0 : chain->sectors.size - n;
}

uint32_t O2ChainFind(const O2Chain* chain, uint32_t sector) {
  // Counts down so that the last of several equal entries is found; a null chain has count 0 and
  // skips the loop.
  for (uint32_t i = O2ChainCount(chain); i-- > 0;)
    if (chain->sectors.data[i] == sector) return i;
  return kFreeSector;
}

uint32_t O2ChainByteLength(const O2Chain* chain) {
  if (!chain) return 0;
  if (chain->callbacks.length) return chain->callbacks.length(chain->callbacks.lengthContext);
  uint64_t n = uint64_t{chain->sectors.size} * chain->blocks->blockSize;
  // Saturates instead of wrapping: 2^23 sectors of 512 bytes would otherwise give length 0.
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

O2Result O2ChainRead(O2Chain* chain, uint32_t offset, void* buffer, uint32_t length, uint32_t* got) {
  if (!got) return kO2BadParameter;
  *got = 0;
  if (!chain || (!buffer && length)) return kO2BadParameter;
  // Kept because the trimming below shortens length, while the filling must cover the caller's
  // whole buffer. With 100 bytes of data, 300 bytes at 50 deliver 50, fill 250 and answer 11.
  const uint32_t asked = length;
  O2Result code = clampToLength(chain, offset, &length);
  auto* out = static_cast<uint8_t*>(buffer);
  O2Result rc = kO2Ok;
  if (length) rc = chain->mini ? readMini(chain, offset, out, length, got) : readRegular(chain, offset, out, length, got);
  // Bytes not delivered read as 0xFF.
  if (*got < asked) std::memset(out + *got, 0xFF, asked - *got);
  // A failing read outranks code 11, so missing sectors are not mistaken for the normal end of the
  // data.
  return rc != kO2Ok ? rc : code;
}

O2Result O2ChainWrite(O2Chain* chain, uint32_t offset, const void* buffer, uint32_t length, uint32_t* put) {
  if (!put) return kO2BadParameter;
  *put = 0;
  if (!chain || (!buffer && length)) return kO2BadParameter;
  O2BlockManager* bm = chain->blocks;
  if (bm->readOnly) return kO2BadParameter;
  uint64_t end = uint64_t{offset} + length;
  if (end > 0xFFFFFFFFu) return kO2BadParameter;
  // An empty write returns before the extension, so it never grows the chain, whatever the offset.
  if (length == 0) return kO2Ok;
  const uint32_t unit = chain->mini ? bm->miniBlockSize : bm->blockSize;
  if (unit == 0) return kO2InvalidState;
  // All growth happens before the first byte is written, so a failure here leaves *put at 0.
  if (O2Result rc = extendTo(chain, end, unit)) return rc;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (*put < length) {
    uint32_t s = O2ChainGetAt(chain, offset / unit), block = s, pos = offset % unit;
    if (!O2IsRegularSector(s)) return kO2InvalidState;
    if (chain->mini) {
      if (!chain->callbacks.miniToContainer) return kO2InvalidState;
      // A container of -1 is refused by the range check in writeInto.
      block = chain->callbacks.miniToContainer(chain->callbacks.miniContext, s);
      // Moves pos from the mini sector to its block: offset 70 with 64-byte units gives 6, and
      // mini sector 10 in a 512-byte block adds 2 x 64, making 134.
      pos += (s % (bm->blockSize / unit)) * unit;
    }
    // Limited by the unit, not the block, because the next mini sector may lie in another block.
    uint32_t piece = std::min(unit - offset % unit, length - *put);
    // On failure *put still tells how many bytes earlier pieces wrote.
    if (O2Result rc = writeInto(bm, block, pos, in + *put, piece)) return rc;
    *put += piece;
    offset += piece;
  }
  return kO2Ok;
}

void O2ChainDump(const O2Chain* chain, FILE* out, const char* caption) {
  if (!out) return;
  if (!chain) {
    std::fprintf(out, "NULL CHAIN MANAGER!\n");
    std::fflush(out);
    return;
  }
  if (caption) std::fprintf(out, "%s", caption);
  std::fprintf(out, "Checking invariants: %s", chain->invariant ? "TRUE\n" : "FALSE\n");
  std::fprintf(out, "Alloced: %d\n", static_cast<int>(chain->sectors.capacity));
  std::fprintf(out, "Used: %d\n", static_cast<int>(chain->sectors.size));
  std::fprintf(out, "Chain Manager: %p\n", static_cast<const void*>(chain));
  std::fprintf(out, "Block Manager: %p\n", static_cast<const void*>(chain->blocks));
  if (chain->sectors.size == 0) std::fprintf(out, "EMPTY\n");
  // Numbers are printed as signed, so a free marker in the chain shows as -1.
  for (uint32_t i = 0; i < chain->sectors.size; ++i)
    std::fprintf(out, "Chain element [%d] is [%d]\n", static_cast<int>(i), static_cast<int>(chain->sectors.data[i]));
  std::fflush(out);
}

}  // namespace zqk::ole2
