/* Keyed cache and assertion hooks.
 *
 * A UTCache keeps up to maximum caller-owned values under 32-bit keys in a
 * header that the caller provides. When it is full, flag UTCACHE_EVICTLRU
 * makes a new key replace the least recently used entry; without it the new
 * key is refused. Values that leave the cache (evicted, replaced, removed,
 * emptied) go to the free callback. Nothing is locked: a cache belongs to one
 * caller at a time. */
#ifndef ZQKUT_CACHE_H
#define ZQKUT_CACHE_H

#include "zqkut/base.h"

/* flags bit 0: a full cache evicts its least recently used entry. */
#define UTCACHE_EVICTLRU 0x1u

typedef void (*UTCacheFreeFn)(void* value);

typedef struct UTCacheEntry {
  void* value;    /* owned by the caller until the free callback takes it */
  int32_t key;
  uint32_t stamp; /* the cache's stamp at the entry's last use */
} UTCacheEntry;

typedef struct UTCache {
  uint32_t flags;             /* UTCACHE_EVICTLRU */
  uint16_t count;             /* entries in use */
  uint16_t allocated;         /* entries the array has room for */
  uint16_t step;              /* entries added at each growth (at least 1) */
  uint16_t maximum;           /* most entries held (at least 2) */
  uint32_t stamp;             /* raised at every add and every hit */
  void* callerValue;          /* kept for the caller, never used */
  UTCacheFreeFn freeCallback; /* or null */
  UTCacheEntry* entries;      /* process-heap array of allocated entries */
  UTCacheEntry* locked;       /* the array as reached by the caller */
} UTCache;

ZQK_BEGIN_DECLS

/* Sets the header up empty. A maximum below 2 becomes 2, a step of 0
 * becomes 2. */
ZQKAPI void UTCacheInit(uint16_t maximum, uint16_t step, uint32_t flags, UTCacheFreeFn freeCallback,
                        void* callerValue, UTCache* cache);
/* Stores value under key and answers it; 0 when it was not added (full
 * without UTCACHE_EVICTLRU, or a null cache). An existing key gets the new
 * value and its old value goes to the free callback (unless it is the same
 * value). When the array cannot grow the call bails out with code 13. */
ZQKAPI void* UTCacheAdd(void* value, int32_t key, UTCache* cache);
/* The value under key, or 0. A hit marks the entry used. */
ZQKAPI void* UTCacheRetrieve(int32_t key, UTCache* cache);
/* Removes the entry of key and hands its value to the free callback; the last
 * entry takes its place. */
ZQKAPI void UTCacheRemove(int32_t key, UTCache* cache);
/* Hands every value to the free callback, releases the array and returns the
 * header to empty (maximum, step, flags, callback and caller value stay). */
ZQKAPI void UTCacheEmpty(UTCache* cache);
/* Sets the locked array from the entry array when it is null. */
ZQKAPI void UTCacheLock(UTCache* cache);
/* Clears the locked array only when the cache has no entry array. */
ZQKAPI void UTCacheUnlock(UTCache* cache);

/* Assertion hooks. Init and DeInit do nothing; the log-file functions
 * ignore their arguments and answer 0. */
ZQKAPI void UTAssertInit(void);
ZQKAPI void UTAssertDeInit(void);
ZQKAPI int32_t UTSetAssertionLogFile(void);
ZQKAPI int32_t UTCloseAssertionLogFile(void);
ZQKAPI int32_t UTAssertionLogMessage(void);
/* Reports a failed assertion to the host (Win32VOnAssertionFailure receives
 * a1, a5, a4, a2, a3) and answers the host's result. */
ZQKAPI uint32_t UTAssertionFailure(void* a1, void* a2, uint32_t a3, uint32_t a4, void* a5);

ZQK_END_DECLS

#endif
