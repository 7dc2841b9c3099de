// Memory stream (kind 22): a caller's block of memory as a stream that can be
// read, written and grown.
//
// The stream starts on the caller's memory, or on a malloc block the caller
// hands over (IOMemSpec.owned), and moves to a block of its own the first time
// a write passes the capacity; from then on it owns its contents and frees
// them on Close. Memory the caller provided is never freed nor written after
// that move. Positions are u32 offsets: the stream holds at most 4 GiB - 1
// bytes, and a write that would pass that gives -3 (the sizes are computed in
// 64 bits, so they never wrap). A failed open leaves nothing allocated and
// *out unchanged.
#include <cstdlib>
#include <cstring>

#include "io/memstream.h"
#include "io/stream.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

IOMemStream* memOf(IOHandle* h) { return streamOf<IOMemStream>(h); }

// Smallest block a stream allocates when it leaves the caller's memory.
constexpr uint64_t kMemMinBlock = 1024;

constexpr IOHandle kMemOps = {IOMemClose, IOMemRead, IOMemWrite, IOMemSeek, IOMemTell, IOMemGetInfo,
                              IOOpen, unsupported::seek64, unsupported::tell64};

}  // namespace

IOERR openMemory(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  auto* ms = static_cast<const IOMemSpec*>(spec);
  if (ms == nullptr || ms->recordSize != sizeof(IOMemSpec)) return IOERR_BADARG;
  auto* m = static_cast<IOMemStream*>(std::malloc(sizeof(IOMemStream)));
  if (m == nullptr) return IOERR_NOMEMORY;
  m->handle = kMemOps;
  m->base = static_cast<uint8_t*>(ms->data);
  m->cursor = m->base;
  m->size = ms->size;
  m->self = m;
  m->flags = flags;
  m->owned = ms->owned;
  m->capacity = ms->capacity;
  *out = &m->handle;
  return IOERR_OK;
}

}  // namespace zqk::io

using zqk::io::IOMemStream;

extern "C" {

IOERR IOMemClose(IOHandle* h) {
  IOMemStream* m = zqk::io::memOf(h);
  std::free(m->owned);
  std::free(m->self);
  return IOERR_OK;
}

IOERR IOMemRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IOMemStream* m = zqk::io::memOf(h);
  const uint32_t offset = static_cast<uint32_t>(m->cursor - m->base);
  const uint32_t n = count < m->size - offset ? count : m->size - offset;
  if (n != 0) std::memcpy(buffer, m->cursor, n);
  m->cursor += n;
  *got = n;
  return IOERR_OK;
}

IOERR IOMemWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IOMemStream* m = zqk::io::memOf(h);
  *put = 0;
  const uint64_t offset = static_cast<uint64_t>(m->cursor - m->base);
  const uint64_t need = offset + count;
  if (need > m->capacity) {
    if (need > UINT32_MAX) return IOERR_NOMEMORY;
    uint8_t* block;
    uint64_t newCapacity;
    if (m->owned != nullptr) {
      newCapacity = need * 3 / 2;
      if (newCapacity > UINT32_MAX) newCapacity = UINT32_MAX;
      block = static_cast<uint8_t*>(std::realloc(m->owned, newCapacity));
      if (block == nullptr) return IOERR_NOMEMORY;
    } else {
      newCapacity = need > zqk::io::kMemMinBlock ? need : zqk::io::kMemMinBlock;
      if (newCapacity < m->size) newCapacity = m->size;
      block = static_cast<uint8_t*>(std::malloc(newCapacity));
      if (block == nullptr) return IOERR_NOMEMORY;
      if (m->size != 0) std::memcpy(block, m->base, m->size);
    }
    m->owned = block;
    m->base = block;
    m->cursor = block + offset;
    m->capacity = static_cast<uint32_t>(newCapacity);
  }
  if (count != 0) std::memcpy(m->cursor, buffer, count);
  m->cursor += count;
  *put = count;
  if (need > m->size) m->size = static_cast<uint32_t>(need);
  return IOERR_OK;
}

IOERR IOMemSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IOMemStream* m = zqk::io::memOf(h);
  int64_t target;
  if (!zqk::io::seekTarget(origin, offset, m->cursor - m->base, m->size, &target)) return IOERR_OK;
  if (target < 0 || target > m->size) return IOERR_FAIL;
  m->cursor = m->base + target;
  return IOERR_OK;
}

IOERR IOMemTell(IOHandle* h, uint32_t* position) {
  IOMemStream* m = zqk::io::memOf(h);
  *position = static_cast<uint32_t>(m->cursor - m->base);
  return IOERR_OK;
}

IOERR IOMemGetInfo(IOHandle*, uint32_t id, void* out) {
  switch (id) {
    case IOINFO_ISSTORAGE:
    case IOINFO_ISCHILD:
    case 9:
    case IOINFO_SEEK64:
      return IOERR_UNSUPPORTED;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_MEMORY;
      return IOERR_OK;
    default:
      // The stream has no name, so the name type (14) fails like every id it
      // does not answer.
      return IOERR_FAIL;
  }
}

}  // extern "C"
