// The read cache of native files.
//
// A file no larger than the cache is held whole (mode whole); a larger one is
// read through fixed 64 KiB pages replaced least recently used (mode paged),
// and reads above one page go straight to the file. The cache never owns the
// file or the position: the native handle passes both in. A cache whose page
// load fails frees itself and the handle goes on without one.
#ifndef ZQK_IO_READCACHE_H
#define ZQK_IO_READCACHE_H

#include <cstddef>
#include <cstdint>

#include "zqkut/io.h"

namespace zqk::io {

inline constexpr uint32_t kCachePageBytes = 65536;

enum class CacheMode : uint32_t { whole = 0, paged = 1 };

struct CachePage {
  int64_t offset;       // file offset of the page's first byte
  uint32_t stamp;       // counter value of the last use; 0 never used or stale
  uint32_t valid;       // non-zero while the page holds the file's bytes
  unsigned char* data;  // its kCachePageBytes slice of the cache buffer
};

struct ReadCache {
  unsigned char* data;  // cache buffer; null when there is no cache
  int64_t size;         // file size
  CacheMode mode;
  uint32_t counter;     // use counter, source of the page stamps
  uint32_t current;     // page of the last hit
  uint32_t inUse;       // pages taken so far (taken in index order)
  uint32_t pageCount;
  CachePage* pages;
};

// Sets up the cache of fd for a cache of cacheBytes; leaves *c empty when
// there is none (no file size, a cache below one page for a larger file, no
// memory, a failed or short first read).
void cacheSetUp(ReadCache* c, int fd, uint32_t cacheBytes);

// Releases the buffer and page table; *c is empty afterwards.
void cacheFree(ReadCache* c);

inline bool cacheActive(const ReadCache& c) { return c.data != nullptr; }

// Reads up to count bytes at *position through the cache, advancing
// *position by what was delivered. 0, -9 when nothing was left to read, -1
// when the file refused (a failed page load also frees the cache).
[[nodiscard]] IOERR cacheRead(ReadCache* c, int fd, int64_t* position, void* buffer, uint32_t count,
                              uint32_t* got);

// Keeps the cache true to the file after bytes [offset, offset + count) were
// written: whole-file bytes are updated (the cache is dropped when the file
// grew past it), overlapping pages become stale, and the size grows.
void cacheWritten(ReadCache* c, int64_t offset, const void* buffer, size_t count);

}  // namespace zqk::io

#endif
