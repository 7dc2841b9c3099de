// The decoder stream's spill stream (spill.h).
//
// Until the library's temporary memory stream (IOCreate kind 7) exists, the
// spill is a small stream class of its own, tempSpill*: memory first, then a
// temporary file. It serves what the decoder stream asks of a spill
// (sequential writes at its end, reads anywhere, 64-bit positions) and is
// reached only through its IOHandle slots, exactly as an IOCreate stream
// will be.
#include "compress/spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/stream.h"

namespace zqk::compress {

namespace {

std::atomic<OptionWordReader> gOptionReader{nullptr};

bool spillAsPlainFile() {
  OptionWordReader reader = gOptionReader.load();
  uint32_t value = 0;
  return reader != nullptr && reader(kSpillOptionId, &value) && (value & kSpillPlainFileBit) != 0;
}

// Memory part of a memory-first spill: the default of option 112's third
// value (2,048 KB), which sizes the library's temporary memory files.
constexpr uint64_t kSpillMemory = 2048u * 1024u;

struct TempSpill {
  IOHandle handle;
  uint8_t* memory;        // the first memoryLimit bytes, grown as written
  uint64_t memoryAlloc;   // bytes allocated at memory
  uint64_t memoryLimit;   // bytes kept in memory; the rest lies in the file
  uint64_t size;          // end of the data
  uint64_t position;
  int fd;                 // -1 until the first byte past memoryLimit
  bool named;             // the file keeps its name until spillClose deletes it
  char path[PATH_MAX];
};
ZQK_STREAM_CLASS(TempSpill);

TempSpill* tempOf(IOHandle* h) { return io::streamOf<TempSpill>(h); }

// Creates the temporary file exclusively, mode 0600.
[[nodiscard]] IOERR tempSpillFile(TempSpill* t) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::string name = std::string(dir) + "/IOCXXXXXX";
  if (name.size() >= sizeof t->path) return IOERR_CANTCREATE;
  std::memcpy(t->path, name.c_str(), name.size() + 1);
  int fd = mkostemp(t->path, O_CLOEXEC);
  if (fd < 0) return IOERR_CANTCREATE;
  if (!t->named) unlink(t->path);  // gone with the descriptor, even if the process dies
  t->fd = fd;
  return 0;
}

IOERR tempSpillClose(IOHandle* h) {
  TempSpill* t = tempOf(h);
  if (t->memory != nullptr) {
    explicit_bzero(t->memory, t->memoryAlloc);
    std::free(t->memory);
  }
  if (t->fd >= 0) close(t->fd);
  std::free(t);
  return 0;
}

IOERR tempSpillWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  TempSpill* t = tempOf(h);
  *put = 0;
  const auto* src = static_cast<const uint8_t*>(buffer);
  uint64_t end = t->position + count;
  if (t->position < t->memoryLimit && count > 0) {
    uint64_t upto = end < t->memoryLimit ? end : t->memoryLimit;
    if (upto > t->memoryAlloc) {
      uint64_t grow = t->memoryAlloc * 2 > upto ? t->memoryAlloc * 2 : upto;
      if (grow > t->memoryLimit) grow = t->memoryLimit;
      auto* bigger = static_cast<uint8_t*>(std::realloc(t->memory, grow));
      if (bigger == nullptr) return IOERR_NOMEMORY;
      std::memset(bigger + t->memoryAlloc, 0, grow - t->memoryAlloc);
      t->memory = bigger;
      t->memoryAlloc = grow;
    }
    uint64_t n = upto - t->position;
    std::memcpy(t->memory + t->position, src, n);
    src += n;
    t->position += n;
    *put += static_cast<uint32_t>(n);
  }
  while (t->position < end) {
    if (t->fd < 0) {
      IOERR r = tempSpillFile(t);
      if (r != 0) return r;
    }
    ssize_t w = pwrite(t->fd, src, end - t->position, static_cast<off_t>(t->position - t->memoryLimit));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return IOERR_SHORTWRITE;
    src += w;
    t->position += static_cast<uint64_t>(w);
    *put += static_cast<uint32_t>(w);
  }
  if (t->position > t->size) t->size = t->position;
  return 0;
}

IOERR tempSpillRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  TempSpill* t = tempOf(h);
  *got = 0;
  if (t->position >= t->size) return IOERR_EOF;
  uint64_t end = t->position + count;
  if (end > t->size) end = t->size;
  auto* dst = static_cast<uint8_t*>(buffer);
  while (t->position < end) {
    uint64_t n;
    if (t->position < t->memoryLimit) {
      n = (end < t->memoryLimit ? end : t->memoryLimit) - t->position;
      uint64_t have = t->position < t->memoryAlloc ? t->memoryAlloc - t->position : 0;
      uint64_t copy = n < have ? n : have;
      std::memcpy(dst, t->memory + t->position, copy);
      std::memset(dst + copy, 0, n - copy);
    } else {
      ssize_t r = pread(t->fd, dst, end - t->position, static_cast<off_t>(t->position - t->memoryLimit));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return IOERR_FAIL;
      if (r == 0) return IOERR_SHORTRECORD;
      n = static_cast<uint64_t>(r);
    }
    dst += n;
    t->position += n;
    *got += static_cast<uint32_t>(n);
  }
  return 0;
}

IOERR tempSpillSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  TempSpill* t = tempOf(h);
  int64_t target;
  if (!io::seekTarget(origin, offset, static_cast<int64_t>(t->position), static_cast<int64_t>(t->size), &target) ||
      target < 0)
    return IOERR_FAIL;
  t->position = static_cast<uint64_t>(target);
  return 0;
}

IOERR tempSpillSeek(IOHandle* h, uint16_t origin, int32_t offset) { return tempSpillSeek64(h, origin, offset); }

IOERR tempSpillTell64(IOHandle* h, uint64_t* position) {
  *position = tempOf(h)->position;
  return 0;
}

IOERR tempSpillTell(IOHandle* h, uint32_t* position) {
  *position = static_cast<uint32_t>(tempOf(h)->position);
  return 0;
}

IOERR tempSpillGetInfo(IOHandle* h, uint32_t id, void* out) {
  TempSpill* t = tempOf(h);
  switch (id) {
    case IOINFO_SEEK64:
      return 0;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = t->named ? IOSPEC_TEMPFILE : IOSPEC_TEMP;
      return 0;
    case IOINFO_DELETEONCLOSE:
      return t->named ? IOERR_UNSUPPORTED : 0;
    case IOINFO_FULLNAME:
      if (!t->named) return IOERR_FAIL;
      std::memcpy(out, t->path, std::strlen(t->path) + 1);
      return 0;
    default:
      return IOERR_BADINFOID;
  }
}

constexpr IOHandle kTempSpillOps = {tempSpillClose, tempSpillRead,    tempSpillWrite,   tempSpillSeek,  tempSpillTell,
                                    tempSpillGetInfo, io::unsupported::open, tempSpillSeek64, tempSpillTell64};

// Moves the spill's position to offset.
[[nodiscard]] IOERR spillSeek(IOHandle* spill, uint64_t offset) {
  if (spill->GetInfo(spill, IOINFO_SEEK64, nullptr) == 0) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return IOERR_FAIL;
    return spill->Seek64(spill, 0, static_cast<int64_t>(offset));
  }
  if (offset > static_cast<uint64_t>(INT32_MAX)) return IOERR_FAIL;
  return spill->Seek(spill, 0, static_cast<int32_t>(offset));
}

}  // namespace

void setOptionWordReader(OptionWordReader reader) { gOptionReader.store(reader); }

IOERR spillCreate(IOHandle** out) {
  auto* t = static_cast<TempSpill*>(std::calloc(1, sizeof(TempSpill)));
  if (t == nullptr) return IOERR_NOMEMORY;
  t->handle = kTempSpillOps;
  t->fd = -1;
  t->named = spillAsPlainFile();
  t->memoryLimit = t->named ? 0 : kSpillMemory;
  if (t->named) {
    IOERR r = tempSpillFile(t);
    if (r != 0) {
      std::free(t);
      return r;
    }
  }
  *out = &t->handle;
  return 0;
}

IOERR spillWrite(IOHandle* spill, uint64_t offset, const uint8_t* data, uint32_t n) {
  IOERR r = spillSeek(spill, offset);
  if (r != 0) return r;
  uint32_t put = 0;
  r = spill->Write(spill, data, n, &put);
  if (put != n) return IOERR_FAIL;
  return r;
}

IOERR spillRead(IOHandle* spill, uint64_t offset, uint8_t* dst, uint32_t n) {
  IOERR r = spillSeek(spill, offset);
  if (r != 0) return r;
  uint32_t got = 0;
  r = spill->Read(spill, dst, n, &got);
  if (r == 0 && got != n) return IOERR_FAIL;
  return r == IOERR_EOF ? IOERR_FAIL : r;
}

void spillClose(IOHandle* spill) {
  // A stream that does not delete itself on close is a plain temporary
  // file: delete it by name once it is closed.
  char name[PATH_MAX];
  bool byName = spill->GetInfo(spill, IOINFO_DELETEONCLOSE, nullptr) != 0 &&
                spill->GetInfo(spill, IOINFO_FULLNAME, name) == 0;
  (void)spill->Close(spill);
  if (byName) unlink(name);
}

}  // namespace zqk::compress
