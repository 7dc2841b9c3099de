// Temporary memory file: the stream of IOCreate kind 7 with
// IOOPEN_DELETEONCLOSE.
//
// Data up to the limit of option 112 (third value, KB) lives in memory blocks
// of at most 16 KB, allocated on first write; everything beyond lies in a
// spill file, created when a write first reaches the limit and reached
// through one cached block. Spill block n (n >= block count) sits in the
// spill file at (n - block count) x block size. The handle owns the kind-7
// record it was created with, its blocks and the spill stream; Close discards
// everything (a changed cached block is not written back). A failed create
// leaves nothing allocated and the record with the caller.
//
// Deliberate differences: sizes and positions are 64-bit throughout, so the
// memory part of a limit near 4 GiB does not wrap to 0 and reads are never cut
// to the low 32 bits; every byte of a gap reads as zero (memory blocks and the
// cached block start cleared); a spill stream without 64-bit seeks is never
// seeked to the low 32 bits of an offset beyond 4 GiB (-8 instead).
#include <cstdlib>
#include <cstring>

#include "io/createconfig.h"
#include "io/ioconfig.h"
#include "io/stream.h"
#include "io/tempname.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

// Largest memory block.
constexpr uint32_t kTempBlockMax = 16384;
// The option store keeps option 112's third value at most this (KB), so the
// limit stays below 4 GiB.
constexpr uint32_t kTempLimitMaxKB = 0x3FFFFF;

struct IOTempMemFile {
  IOHandle handle;
  int64_t size;          // the highest position a write has reached
  int64_t position;
  uint64_t memoryPart;   // block count x block size
  uint8_t** blocks;      // block count entries, null until first written
  uint32_t blockCount;
  uint32_t blockSize;
  IOHandle* spill;       // null while there is none
  IOSpec* record;        // the kind-7 record, owned
  uint32_t flags;
  uint8_t* cache;        // block size bytes, allocated with the spill stream
  uint64_t cachedIndex;  // block held in the cache; 0 while none (block 0 is in memory)
  uint32_t cacheChanged;
  void* self;
  bool spillWide;        // the spill stream offers Seek64
};
ZQK_STREAM_CLASS(IOTempMemFile);

IOTempMemFile* tempOf(IOHandle* h) { return streamOf<IOTempMemFile>(h); }

constexpr IOHandle kTempMemOps = {IOTempMemFileClose,   IOTempMemFileRead, IOTempMemFileWrite,
                                  IOTempMemFileSeek,    IOTempMemFileTell, IOTempMemFileGetInfo,
                                  IOOpen,               IOTempMemFileSeek64, IOTempMemFileTell64};

[[nodiscard]] IOERR spillSeek(IOTempMemFile* t, uint64_t offset) {
  if (t->spillWide) return t->spill->Seek64(t->spill, 0, static_cast<int64_t>(offset));
  if (offset > UINT32_MAX) return IOERR_SEEKRANGE;
  return t->spill->Seek(t->spill, 0, static_cast<int32_t>(static_cast<uint32_t>(offset)));
}

uint64_t spillOffset(const IOTempMemFile* t, uint64_t block, uint32_t offset) {
  return (block - t->blockCount) * t->blockSize + offset;
}

// Reads count bytes at the spill stream's position; what lies beyond the
// spill file's end reads as zeros (a gap, or data never written back).
[[nodiscard]] IOERR spillRead(IOTempMemFile* t, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t n = 0;
    IOERR e = t->spill->Read(t->spill, buffer + done, count - done, &n);
    if (e == IOERR_EOF || (e == IOERR_OK && n == 0)) break;
    if (e != IOERR_OK) return e;
    done += n;
  }
  if (done < count) std::memset(buffer + done, 0, count - done);
  return IOERR_OK;
}

[[nodiscard]] IOERR spillWrite(IOTempMemFile* t, const uint8_t* buffer, uint32_t count) {
  uint32_t put = 0;
  IOERR e = t->spill->Write(t->spill, buffer, count, &put);
  if (e != IOERR_OK) return e;
  return put == count ? IOERR_OK : IOERR_SHORTWRITE;
}

// Makes spill block n the cached block, writing a changed one back first.
[[nodiscard]] IOERR IOTempMemFileLoadBlock(IOTempMemFile* t, uint64_t n) {
  if (t->cachedIndex == n) return IOERR_OK;
  if (t->cacheChanged) {
    IOERR e = spillSeek(t, spillOffset(t, t->cachedIndex, 0));
    if (e == IOERR_OK) e = spillWrite(t, t->cache, t->blockSize);
    if (e != IOERR_OK) return e;  // the changed block stays held
    t->cacheChanged = 0;
  }
  if (n * t->blockSize < static_cast<uint64_t>(t->size)) {
    IOERR e = spillSeek(t, spillOffset(t, n, 0));
    if (e == IOERR_OK) e = spillRead(t, t->cache, t->blockSize);
    if (e != IOERR_OK) {
      t->cachedIndex = 0;
      return e;
    }
  } else {
    std::memset(t->cache, 0, t->blockSize);
  }
  t->cachedIndex = n;
  return IOERR_OK;
}

// Creates the spill stream: the caller's creator (option 67) when it serves,
// else a native temporary file named like kind 38's, deleted when it closes.
[[nodiscard]] IOERR createSpill(IOTempMemFile* t) {
  IOHandle* spill = nullptr;
  TempFileCreator creator = optionTempFileCreator();
  if (creator != nullptr && creator(&spill, nullptr, t->flags) == IOERR_OK && spill != nullptr) {
    spill->Open = IOOpen;
  } else {
    spill = nullptr;
    IOERR e = createTempFile(static_cast<const char*>(specData(t->record)), t->flags, &spill);
    if (e != IOERR_OK) return e;
  }
  t->cache = static_cast<uint8_t*>(std::calloc(1, t->blockSize));
  if (t->cache == nullptr) {
    (void)spill->Close(spill);
    return IOERR_NOMEMORY;
  }
  t->spill = spill;
  t->spillWide = spill->GetInfo(spill, IOINFO_SEEK64, nullptr) == IOERR_OK;
  t->cachedIndex = 0;
  t->cacheChanged = 0;
  return IOERR_OK;
}

// One step of a read or write: the block and offset of the position and the
// bytes that fit in that block.
struct Step {
  uint64_t block;
  uint32_t offset;
  uint32_t chunk;
};

Step stepAt(const IOTempMemFile* t, uint64_t position, uint64_t left) {
  Step s;
  s.block = position / t->blockSize;
  s.offset = static_cast<uint32_t>(position % t->blockSize);
  const uint32_t room = t->blockSize - s.offset;
  s.chunk = left < room ? static_cast<uint32_t>(left) : room;
  return s;
}

// A spill access that runs to its block's end goes straight to the spill
// stream, together with the whole blocks after it that the access covers, up
// to the cached block: one call instead of one per block.
uint32_t directRun(const IOTempMemFile* t, const Step& s, uint64_t left) {
  uint64_t run = s.chunk;
  for (uint64_t next = s.block + 1; left - run >= t->blockSize && next != t->cachedIndex; ++next)
    run += t->blockSize;
  return static_cast<uint32_t>(run);  // at most left, which a u32 count bounds
}

[[nodiscard]] IOERR seekTo(IOTempMemFile* t, int64_t target, bool valid) {
  if (!valid || target < 0) {
    t->position = 0;
    return IOERR_FAIL;
  }
  t->position = target;
  return IOERR_OK;
}

}  // namespace

}  // namespace zqk::io

using zqk::io::IOTempMemFile;

extern "C" {

IOERR IOTempMemFileCreate(IOHandle** out, IOSpec* record, uint32_t flags) {
  zqk::io::Option112 opt;
  if (!zqk::io::option112(&opt) || opt.tempMemoryKB == 0) return IOERR_FAIL;
  const uint32_t kb = opt.tempMemoryKB < zqk::io::kTempLimitMaxKB ? opt.tempMemoryKB : zqk::io::kTempLimitMaxKB;
  const uint64_t limit = static_cast<uint64_t>(kb) * 1024;
  const uint32_t blockSize = limit < zqk::io::kTempBlockMax ? static_cast<uint32_t>(limit) : zqk::io::kTempBlockMax;
  const uint64_t blockCount = (limit + blockSize - 1) / blockSize;

  auto* t = static_cast<IOTempMemFile*>(std::calloc(1, sizeof(IOTempMemFile)));
  auto** blocks = static_cast<uint8_t**>(std::calloc(blockCount, sizeof(uint8_t*)));
  if (t == nullptr || blocks == nullptr) {
    std::free(t);
    std::free(blocks);
    return IOERR_FAIL;
  }
  t->handle = zqk::io::kTempMemOps;
  t->memoryPart = blockCount * blockSize;
  t->blocks = blocks;
  t->blockCount = static_cast<uint32_t>(blockCount);
  t->blockSize = blockSize;
  t->record = record;
  t->flags = flags;
  t->self = t;
  *out = &t->handle;
  return IOERR_OK;
}

IOERR IOTempMemFileClose(IOHandle* h) {
  IOTempMemFile* t = zqk::io::tempOf(h);
  // The blocks may hold decoded or decrypted data: wiped before they are freed.
  for (uint32_t i = 0; i < t->blockCount; ++i) {
    if (t->blocks[i] != nullptr) explicit_bzero(t->blocks[i], t->blockSize);
    std::free(t->blocks[i]);
  }
  std::free(t->blocks);
  if (t->spill != nullptr) (void)t->spill->Close(t->spill);
  if (t->cache != nullptr) explicit_bzero(t->cache, t->blockSize);
  std::free(t->cache);
  std::free(t->record);
  std::free(t->self);
  return IOERR_OK;
}

IOERR IOTempMemFileRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IOTempMemFile* t = zqk::io::tempOf(h);
  *got = 0;
  if (t->position >= t->size) return IOERR_EOF;
  const uint64_t avail = static_cast<uint64_t>(t->size - t->position);
  uint64_t left = count < avail ? count : avail;
  auto* dst = static_cast<uint8_t*>(buffer);
  while (left != 0) {
    zqk::io::Step s = zqk::io::stepAt(t, static_cast<uint64_t>(t->position), left);
    IOERR e = IOERR_OK;
    if (s.block < t->blockCount) {
      const uint8_t* b = t->blocks[s.block];
      if (b != nullptr) std::memcpy(dst, b + s.offset, s.chunk);
      else std::memset(dst, 0, s.chunk);
    } else if (t->spill == nullptr) {
      // Beyond the memory part with no spill stream: nothing was written there.
      std::memset(dst, 0, s.chunk);
    } else if (s.block == t->cachedIndex) {
      std::memcpy(dst, t->cache + s.offset, s.chunk);
    } else if (s.offset + s.chunk == t->blockSize) {
      s.chunk = zqk::io::directRun(t, s, left);
      e = zqk::io::spillSeek(t, zqk::io::spillOffset(t, s.block, s.offset));
      if (e == IOERR_OK) e = zqk::io::spillRead(t, dst, s.chunk);
    } else {
      e = zqk::io::IOTempMemFileLoadBlock(t, s.block);
      if (e == IOERR_OK) std::memcpy(dst, t->cache + s.offset, s.chunk);
    }
    if (e != IOERR_OK) return e;
    t->position += s.chunk;
    *got += s.chunk;
    dst += s.chunk;
    left -= s.chunk;
  }
  return IOERR_OK;
}

IOERR IOTempMemFileWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IOTempMemFile* t = zqk::io::tempOf(h);
  *put = 0;
  if (static_cast<uint64_t>(t->position) > static_cast<uint64_t>(INT64_MAX) - count) return IOERR_SEEKRANGE;
  uint64_t left = count;
  const uint64_t end = static_cast<uint64_t>(t->position) + count;
  IOERR created = IOERR_OK;
  if (t->spill == nullptr && end >= t->memoryPart) {
    created = zqk::io::createSpill(t);
    if (created != IOERR_OK) {
      // Fill what lies in memory and report the failure; the next write that
      // reaches the limit tries again.
      if (static_cast<uint64_t>(t->position) >= t->memoryPart) return created;
      left = t->memoryPart - static_cast<uint64_t>(t->position);
    }
  }
  if (left == 0) {
    if (t->position > t->size) t->size = t->position;
    return created;
  }
  const auto* src = static_cast<const uint8_t*>(buffer);
  IOERR e = IOERR_OK;
  while (left != 0) {
    zqk::io::Step s = zqk::io::stepAt(t, static_cast<uint64_t>(t->position), left);
    if (s.block < t->blockCount) {
      uint8_t*& b = t->blocks[s.block];
      if (b == nullptr) {
        // A block this write starts needs zeroing only past the write.
        b = static_cast<uint8_t*>(s.offset == 0 ? std::malloc(t->blockSize) : std::calloc(1, t->blockSize));
        if (b == nullptr) {
          e = IOERR_NOMEMORY;
          break;
        }
        if (s.offset == 0) std::memset(b + s.chunk, 0, t->blockSize - s.chunk);
      }
      std::memcpy(b + s.offset, src, s.chunk);
    } else if (s.block == t->cachedIndex) {
      std::memcpy(t->cache + s.offset, src, s.chunk);
      t->cacheChanged = 1;
    } else if (s.offset + s.chunk == t->blockSize) {
      s.chunk = zqk::io::directRun(t, s, left);
      e = zqk::io::spillSeek(t, zqk::io::spillOffset(t, s.block, s.offset));
      if (e == IOERR_OK) e = zqk::io::spillWrite(t, src, s.chunk);
      if (e != IOERR_OK) break;
    } else {
      e = zqk::io::IOTempMemFileLoadBlock(t, s.block);
      if (e != IOERR_OK) break;
      std::memcpy(t->cache + s.offset, src, s.chunk);
      t->cacheChanged = 1;
    }
    t->position += s.chunk;
    *put += s.chunk;
    src += s.chunk;
    left -= s.chunk;
  }
  if (t->position > t->size) t->size = t->position;
  return e != IOERR_OK ? e : created;
}

IOERR IOTempMemFileSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IOTempMemFile* t = zqk::io::tempOf(h);
  // 32-bit arithmetic: a target with the top bit set counts as negative, so
  // this form reaches at most 2 GiB - 1.
  uint32_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<uint32_t>(t->position); break;
    case 2: base = static_cast<uint32_t>(t->size); break;
    default: t->position = 0; return IOERR_OK;
  }
  const auto target = static_cast<int32_t>(base + static_cast<uint32_t>(offset));
  return zqk::io::seekTo(t, target, true);
}

IOERR IOTempMemFileTell(IOHandle* h, uint32_t* position) {
  *position = static_cast<uint32_t>(zqk::io::tempOf(h)->position);
  return IOERR_OK;
}

IOERR IOTempMemFileSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IOTempMemFile* t = zqk::io::tempOf(h);
  if (origin > 2) {
    t->position = 0;
    return IOERR_OK;
  }
  int64_t target = 0;
  const bool valid = zqk::io::seekTarget(origin, offset, t->position, t->size, &target);
  return zqk::io::seekTo(t, target, valid);
}

IOERR IOTempMemFileTell64(IOHandle* h, uint64_t* position) {
  *position = static_cast<uint64_t>(zqk::io::tempOf(h)->position);
  return IOERR_OK;
}

IOERR IOTempMemFileGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOTempMemFile* t = zqk::io::tempOf(h);
  switch (id) {
    case IOINFO_SPEC:
      *static_cast<IOSpec**>(out) = t->record;
      return IOERR_OK;
    case IOINFO_BASENAME:
    case IOINFO_FULLNAME:
    case IOINFO_NAMETYPE:
      return IOERR_FAIL;  // the record holds a name prefix, no path
    case IOINFO_ISSTORAGE:
      return IOERR_UNSUPPORTED;
    case IOINFO_SIZE:
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(t->size);
      return IOERR_OK;
    case IOINFO_SIBLINGPATH:
      return IOERR_BADSPEC;
    case IOINFO_DELETEONCLOSE:
      return (t->flags & IOOPEN_DELETEONCLOSE) ? IOERR_OK : IOERR_UNSUPPORTED;
    case IOINFO_SEEK64:
      return IOERR_OK;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_TEMP;
      return IOERR_OK;
    default:
      return IOERR_BADINFOID;
  }
}

}  // extern "C"
