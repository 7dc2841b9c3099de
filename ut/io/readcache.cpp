// The read cache of native files (see readcache.h).
#include "io/readcache.h"

#include <cstdlib>
#include <cstring>

#include "platform/file.h"

namespace zqk::io {
namespace {

bool fullRead(int fd, void* buffer, size_t count, int64_t offset) {
  size_t got = 0;
  return platform::readAt(fd, buffer, count, static_cast<uint64_t>(offset), &got) == IOERR_OK && got == count;
}

// Cache buffers start on a memory page: block copies out of them then run at
// full speed whatever the allocator's alignment of the moment (an unaligned
// source can make the string-move copy several times slower).
constexpr size_t kBufferAlignment = 4096;

unsigned char* allocBuffer(size_t bytes) {
  void* p = nullptr;
  return posix_memalign(&p, kBufferAlignment, bytes ? bytes : 1) == 0 ? static_cast<unsigned char*>(p) : nullptr;
}

uint32_t nextStamp(ReadCache* c) {
  if (++c->counter == 0) {
    // The counter wrapped: restart every stamp so the order stays true.
    for (uint32_t i = 0; i < c->inUse; ++i) c->pages[i].stamp = 0;
    c->counter = 1;
  }
  return c->counter;
}

bool pageHolds(const CachePage& pg, int64_t p, uint32_t n) {
  return pg.valid && pg.offset <= p && pg.offset + static_cast<int64_t>(kCachePageBytes) - p >= n;
}

// The page to load next: one never used while there is one, else the one
// with the smallest stamp (stale pages have 0; the lowest index wins ties).
uint32_t victim(ReadCache* c) {
  if (c->inUse < c->pageCount) return c->inUse++;
  uint32_t best = 0;
  for (uint32_t i = 1; i < c->pageCount; ++i)
    if (c->pages[i].stamp < c->pages[best].stamp) best = i;
  return best;
}

}  // namespace

void cacheFree(ReadCache* c) {
  std::free(c->data);
  std::free(c->pages);
  std::memset(c, 0, sizeof *c);
}

void cacheSetUp(ReadCache* c, int fd, uint32_t cacheBytes) {
  std::memset(c, 0, sizeof *c);
  uint64_t size = 0;
  if (platform::fileSize(fd, &size) != IOERR_OK || size > static_cast<uint64_t>(INT64_MAX)) return;
  if (size <= cacheBytes) {
    auto* data = allocBuffer(size);
    if (!data) return;
    if (!fullRead(fd, data, size, 0)) {
      std::free(data);
      return;
    }
    c->data = data;
    c->size = static_cast<int64_t>(size);
    c->mode = CacheMode::whole;
    return;
  }
  if (cacheBytes < kCachePageBytes) return;
  uint32_t count = cacheBytes / kCachePageBytes;
  auto* data = allocBuffer(static_cast<size_t>(count) * kCachePageBytes);
  auto* pages = static_cast<CachePage*>(std::calloc(count, sizeof(CachePage)));
  if (!data || !pages || !fullRead(fd, data, kCachePageBytes, 0)) {
    std::free(data);
    std::free(pages);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) pages[i].data = data + static_cast<size_t>(i) * kCachePageBytes;
  pages[0].stamp = 1;
  pages[0].valid = 1;
  *c = ReadCache{data, static_cast<int64_t>(size), CacheMode::paged, 1, 0, 1, count, pages};
}

IOERR cacheRead(ReadCache* c, int fd, int64_t* position, void* buffer, uint32_t count, uint32_t* got) {
  int64_t p = *position;
  uint32_t n = 0;
  if (p < c->size) n = c->size - p < count ? static_cast<uint32_t>(c->size - p) : count;
  if (n == 0) {
    *got = 0;
    return count ? IOERR_EOF : IOERR_OK;
  }
  if (c->mode == CacheMode::whole) {
    std::memcpy(buffer, c->data + p, n);
  } else if (n > kCachePageBytes) {
    // Large reads bypass the pages.
    size_t r = 0;
    IOERR rc = platform::readAt(fd, buffer, n, static_cast<uint64_t>(p), &r);
    *position = p + static_cast<int64_t>(r);
    *got = static_cast<uint32_t>(r);
    if (rc != IOERR_OK) return rc;
    return r == 0 ? IOERR_EOF : IOERR_OK;
  } else {
    uint32_t idx = c->current;
    if (!pageHolds(c->pages[idx], p, n)) {
      idx = c->pageCount;
      for (uint32_t i = 0; i < c->inUse; ++i)
        if (pageHolds(c->pages[i], p, n)) {
          idx = i;
          break;
        }
      if (idx == c->pageCount) {
        idx = victim(c);
        CachePage& pg = c->pages[idx];
        pg.offset = c->size - p < static_cast<int64_t>(kCachePageBytes) ? c->size - kCachePageBytes : p;
        pg.valid = 0;
        if (!fullRead(fd, pg.data, kCachePageBytes, pg.offset)) {
          cacheFree(c);
          *got = 0;
          return IOERR_FAIL;
        }
        pg.valid = 1;
      }
    }
    CachePage& pg = c->pages[idx];
    std::memcpy(buffer, pg.data + (p - pg.offset), n);
    pg.stamp = nextStamp(c);
    c->current = idx;
  }
  *position = p + n;
  *got = n;
  return IOERR_OK;
}

void cacheWritten(ReadCache* c, int64_t offset, const void* buffer, size_t count) {
  if (!c->data || count == 0) return;
  int64_t end = offset + static_cast<int64_t>(count);
  if (c->mode == CacheMode::whole) {
    if (end > c->size) {
      cacheFree(c);  // the file outgrew the copy
      return;
    }
    std::memcpy(c->data + offset, buffer, count);
    return;
  }
  for (uint32_t i = 0; i < c->inUse; ++i) {
    CachePage& pg = c->pages[i];
    if (pg.valid && pg.offset < end && offset < pg.offset + static_cast<int64_t>(kCachePageBytes)) {
      pg.valid = 0;
      pg.stamp = 0;
    }
  }
  if (end > c->size) c->size = end;
}

}  // namespace zqk::io
