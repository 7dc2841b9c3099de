// The keyed cache. Entries are searched from the first to the last; keys
// compare for equality only. The array grows by the header's step up to the
// maximum; the size is worked out in 32 bits and clamped to the maximum, so
// it never wraps below the count.
#include <cstddef>
#include <cstring>

#include "foundation/guard.h"
#include "foundation/o2mem.h"
#include "zqkut/cache.h"
#include "zqkut/foundation.h"

static_assert(sizeof(UTCacheEntry) == 16 && offsetof(UTCacheEntry, key) == 8 && offsetof(UTCacheEntry, stamp) == 12);
static_assert(sizeof(UTCache) == 48 && offsetof(UTCache, count) == 4 && offsetof(UTCache, allocated) == 6 &&
              offsetof(UTCache, step) == 8 && offsetof(UTCache, maximum) == 10 && offsetof(UTCache, stamp) == 12 &&
              offsetof(UTCache, callerValue) == 16 && offsetof(UTCache, freeCallback) == 24 &&
              offsetof(UTCache, entries) == 32 && offsetof(UTCache, locked) == 40);

namespace {

UTCacheEntry* cacheEntries(UTCache* cache) {
  if (!cache->locked && cache->entries) cache->locked = cache->entries;
  return cache->locked;
}

// Index of key among the entries in use, or -1.
int32_t cacheFind(UTCache* cache, int32_t key) {
  UTCacheEntry* e = cacheEntries(cache);
  for (uint32_t i = 0; e && i < cache->count; ++i)
    if (e[i].key == key) return static_cast<int32_t>(i);
  return -1;
}

void cacheRelease(UTCache* cache, void* value) {
  if (cache->freeCallback) cache->freeCallback(value);
}

// Makes room for one more entry below the maximum; bails out with 13 when the
// heap refuses, leaving the old array in place.
void cacheGrow(UTCache* cache) {
  uint32_t wanted = static_cast<uint32_t>(cache->allocated) + (cache->step ? cache->step : 1u);
  if (wanted > cache->maximum) wanted = cache->maximum;
  if (wanted <= cache->count) wanted = cache->count + 1u;
  void* grown = zqk::foundation::heapRealloc(cache->entries, static_cast<size_t>(wanted) * sizeof(UTCacheEntry));
  if (!grown) UTBailOutEx(UTERR_NOMEMORY, nullptr, 0);
  cache->entries = static_cast<UTCacheEntry*>(grown);
  cache->locked = cache->entries;
  cache->allocated = static_cast<uint16_t>(wanted);
}

}  // namespace

extern "C" {

void UTCacheInit(uint16_t maximum, uint16_t step, uint32_t flags, UTCacheFreeFn freeCallback, void* callerValue,
                 UTCache* cache) {
  if (!cache) return;
  std::memset(cache, 0, sizeof *cache);
  cache->flags = flags;
  cache->step = step ? step : 2;
  cache->maximum = maximum < 2 ? 2 : maximum;
  cache->callerValue = callerValue;
  cache->freeCallback = freeCallback;
}

void* UTCacheAdd(void* value, int32_t key, UTCache* cache) {
  if (!cache) return nullptr;
  int32_t at = cacheFind(cache, key);
  UTCacheEntry* slot;
  if (at >= 0) {
    slot = &cacheEntries(cache)[at];
    // The same value again under its own key stays where it is: handing it to
    // the free callback would leave the cache holding a released value.
    if (slot->value != value) cacheRelease(cache, slot->value);
  } else if (cache->count < cache->maximum) {
    if (cache->count >= cache->allocated || !cache->entries) cacheGrow(cache);
    slot = &cacheEntries(cache)[cache->count];
    ++cache->count;
  } else if (cache->flags & UTCACHE_EVICTLRU) {
    UTCacheEntry* e = cacheEntries(cache);
    slot = &e[0];
    for (uint32_t i = 1; i < cache->count; ++i)
      if (e[i].stamp < slot->stamp) slot = &e[i];
    cacheRelease(cache, slot->value);
  } else {
    return nullptr;
  }
  slot->value = value;
  slot->key = key;
  slot->stamp = ++cache->stamp;
  return value;
}

void* UTCacheRetrieve(int32_t key, UTCache* cache) {
  if (!cache) return nullptr;
  int32_t at = cacheFind(cache, key);
  if (at < 0) return nullptr;
  UTCacheEntry& e = cacheEntries(cache)[at];
  e.stamp = ++cache->stamp;
  return e.value;
}

void UTCacheRemove(int32_t key, UTCache* cache) {
  if (!cache) return;
  int32_t at = cacheFind(cache, key);
  if (at < 0) return;
  UTCacheEntry* e = cacheEntries(cache);
  void* value = e[at].value;
  --cache->count;
  e[at] = e[cache->count];
  cacheRelease(cache, value);
}

void UTCacheEmpty(UTCache* cache) {
  if (!cache || !cache->entries) return;
  UTCacheEntry* e = cacheEntries(cache);
  for (uint32_t i = 0; i < cache->count; ++i) cacheRelease(cache, e[i].value);
  zqk::foundation::heapFree(cache->entries);
  cache->entries = nullptr;
  cache->locked = nullptr;
  cache->count = 0;
  cache->allocated = 0;
  cache->stamp = 0;
}

void UTCacheLock(UTCache* cache) {
  if (cache) cacheEntries(cache);
}

void UTCacheUnlock(UTCache* cache) {
  if (cache && !cache->entries) cache->locked = nullptr;
}

}  // extern "C"
