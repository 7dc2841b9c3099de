// Cabinet folder stream: the packed bytes of a folder's data blocks
// (CFDATA), one after another, as one seekable stream, and the folder's data
// stream over it: the folder stream itself for a stored folder, else an
// MSZIP (decoder type 24) or LZX (type 25) decoder stream.
//
// Contract: the block table is built on the folder's first use, with one
// range (kind 8) over the archive's source per block; Close closes the
// ranges and frees the table, nothing else. A table that fails half-way is
// freed and the folder stays unset, so a later use tries again. Every block
// must lie inside the cabinet (-1), and its header must come back whole
// (-14).
#include <cstdlib>

#include "io/archive/cab.h"
#include "io/archive/zip_source.h"
#include "zqkut/compress.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

constexpr uint32_t kBlockHeaderSize = 8;
constexpr uint16_t kStored = 0;
constexpr uint16_t kMszip = 1;
constexpr uint16_t kLzx = 3;

IOCabFolderStream* folderOf(IOHandle* h) { return streamOf<IOCabFolderStream>(h); }

void closeBlocks(IOCabFolderStream* fs) {
  if (fs->blocks == nullptr) return;
  for (uint32_t i = 0; i < fs->blockCount; ++i)
    if (fs->blocks[i].range != nullptr) (void)fs->blocks[i].range->Close(fs->blocks[i].range);
  std::free(fs->blocks);
  fs->blocks = nullptr;
}

// The block holding folder-stream offset pos (< packedTotal).
uint32_t blockAt(const IOCabFolderStream* fs, uint64_t pos) {
  const IOCabDataBlock* b = fs->blocks;
  if (fs->current < fs->blockCount && pos >= b[fs->current].start &&
      pos - b[fs->current].start < b[fs->current].packedSize)
    return fs->current;
  uint32_t lo = 0, hi = fs->blockCount;  // the last block starting at or before pos
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (b[mid].start <= pos) lo = mid; else hi = mid;
  }
  while (lo + 1 < fs->blockCount && b[lo].packedSize == 0) ++lo;  // empty blocks hold nothing
  return lo;
}

template <class Offset>
[[nodiscard]] IOERR folderSeek(IOHandle* h, uint16_t origin, Offset offset) {
  if (h == nullptr) return IOERR_BADARG;
  IOCabFolderStream* fs = folderOf(h);
  __int128 target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<__int128>(fs->position) + offset; break;
    case 2: target = static_cast<__int128>(fs->packedTotal) + offset; break;
    default: return IOERR_BADARG;
  }
  if (target < 0 || target > static_cast<__int128>(fs->packedTotal)) return IOERR_SEEKRANGE;
  fs->position = static_cast<uint64_t>(target);
  return IOERR_OK;
}

}  // namespace

extern const IOHandle kCabFolderOps = {IOCabFolderClose,   IOCabFolderRead, IOCabFolderWrite,  IOCabFolderSeek,
                                       IOCabFolderTell,    IOCabFolderGetInfo, IOOpen,         IOCabFolderSeek64,
                                       IOCabFolderTell64};

IOERR cabReadDataBlocks(IOCabFolder* f) {
  IOCabFolderStream* fs = &f->stream;
  if (fs->blocks != nullptr) return IOERR_OK;
  IOCabArchive* a = fs->archive;
  // At least one entry, so that a folder without blocks counts as built.
  auto* blocks = static_cast<IOCabDataBlock*>(std::calloc(fs->blockCount + 1u, sizeof(IOCabDataBlock)));
  if (blocks == nullptr) return IOERR_NOMEMORY;
  fs->blocks = blocks;
  const ZipSource src{a->source, a->wide};
  uint64_t at = fs->firstBlock;
  uint64_t start = 0, unpacked = 0;
  IOERR e = IOERR_OK;
  for (uint32_t i = 0; i < fs->blockCount && e == IOERR_OK; ++i) {
    uint8_t h[kBlockHeaderSize];
    if (at > a->size || a->size - at < kBlockHeaderSize) {
      e = IOERR_SHORTRECORD;
      break;
    }
    if ((e = src.readAt(at, h, sizeof h)) != IOERR_OK) break;
    IOCabDataBlock& b = blocks[i];
    b.packedSize = load16(h + 4);
    b.unpackedSize = load16(h + 6);
    const uint64_t first = at + kBlockHeaderSize + a->blockReserve;
    if (first > a->size || a->size - first < b.packedSize) {
      e = IOERR_FAIL;
      break;
    }
    b.start = start;
    IORangeSpec range{a->source, first, first + b.packedSize - 1};
    if (b.packedSize > 0) e = a->source->Open(&b.range, IOSPEC_RANGE, &range, IOOPEN_READ | IOOPEN_NOSNIFF);
    if (e != IOERR_OK) b.range = nullptr;
    start += b.packedSize;
    unpacked += b.unpackedSize;
    at = first + b.packedSize;
  }
  if (e != IOERR_OK) {
    closeBlocks(fs);
    return e;
  }
  fs->packedTotal = start;
  fs->unpackedTotal = unpacked;
  fs->current = 0;
  fs->position = 0;
  return IOERR_OK;
}

IOERR cabOpenFolderData(IOCabFolder* f, uint16_t* status) {
  if (f->data != nullptr) return IOERR_OK;
  IOERR e = cabReadDataBlocks(f);
  if (e != IOERR_OK) return e;
  const uint16_t type = f->stream.compression;
  if (type == kStored) {
    f->data = &f->stream.handle;
    return IOERR_OK;
  }
  if ((type & 15) != kMszip && (type & 15) != kLzx) {
    if (status != nullptr) *status |= IOCABSTATUS_UNSUPPORTED;
    return IOERR_FAIL;
  }
  const bool lzx = (type & 15) == kLzx;
  IOCompressParams params{&f->stream.handle, 0, lzx ? IOCOMPRESS_LZX : IOCOMPRESS_MSZIP,
                          lzx ? (type >> 8) & 31u : 0u, 0, 0, nullptr};
  IOHandle* decoder = nullptr;
  e = f->stream.handle.Open(&decoder, IOSPEC_COMPRESS, &params, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (e != IOERR_OK) return e;
  f->decoder = decoder;
  f->data = decoder;
  return IOERR_OK;
}

void cabCloseFolder(IOCabFolder* f) {
  if (f->decoder != nullptr) (void)f->decoder->Close(f->decoder);
  f->decoder = nullptr;
  f->data = nullptr;
  closeBlocks(&f->stream);
}

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

ZQKAPI IOERR IOCabFolderClose(IOHandle* h) {
  if (h != nullptr) closeBlocks(folderOf(h));
  return IOERR_OK;
}

ZQKAPI IOERR IOCabFolderRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  if (h == nullptr || buffer == nullptr || got == nullptr) return IOERR_BADARG;
  *got = 0;
  if (count == 0) return IOERR_OK;
  IOCabFolderStream* fs = folderOf(h);
  if (fs->blocks == nullptr || fs->position >= fs->packedTotal) return IOERR_EOF;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  uint32_t b = blockAt(fs, fs->position);
  while (done < count && b < fs->blockCount) {
    const IOCabDataBlock& block = fs->blocks[b];
    const uint64_t in = fs->position + done - block.start;
    if (block.range == nullptr || in >= block.packedSize) {
      ++b;
      continue;
    }
    IOERR e = block.range->Seek(block.range, 0, static_cast<int32_t>(in));
    uint32_t want = block.packedSize - static_cast<uint32_t>(in);
    if (want > count - done) want = count - done;
    uint32_t n = 0;
    if (e == IOERR_OK) e = block.range->Read(block.range, out + done, want, &n);
    if (n > want) e = IOERR_FAIL;  // a range that claims more than it was given
    if (e != IOERR_OK && e != IOERR_EOF) return e;  // nothing delivered
    done += n;
    if (n < want) break;  // the source ended inside a block that the cabinet's size covers
    fs->current = b;
  }
  fs->position += done;
  *got = done;
  return done == 0 ? IOERR_EOF : IOERR_OK;
}

ZQKAPI IOERR IOCabFolderWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IOHandle* a = &folderOf(h)->archive->handle;
  return a->Write(a, buffer, count, put);
}

ZQKAPI IOERR IOCabFolderSeek(IOHandle* h, uint16_t origin, int32_t offset) { return folderSeek(h, origin, offset); }

ZQKAPI IOERR IOCabFolderSeek64(IOHandle* h, uint16_t origin, int64_t offset) { return folderSeek(h, origin, offset); }

ZQKAPI IOERR IOCabFolderTell(IOHandle* h, uint32_t* position) {
  if (h == nullptr || position == nullptr) return IOERR_BADARG;
  *position = static_cast<uint32_t>(folderOf(h)->position);
  return IOERR_OK;
}

ZQKAPI IOERR IOCabFolderTell64(IOHandle* h, uint64_t* position) {
  if (h == nullptr || position == nullptr) return IOERR_BADARG;
  *position = folderOf(h)->position;
  return IOERR_OK;
}

ZQKAPI IOERR IOCabFolderGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOHandle* a = &folderOf(h)->archive->handle;
  if (id == IOINFO_SOURCE) {
    *static_cast<IOHandle**>(out) = a;
    return IOERR_OK;
  }
  return a->GetInfo(a, id, out);
}

}  // extern "C"
