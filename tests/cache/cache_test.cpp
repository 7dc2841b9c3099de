// Keyed cache: stamps, eviction order, growth, replacement and the bail-out
// when the array cannot grow; the assertion hooks' argument order.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/guard.h"
#include "foundation/o2mem.h"
#include "zqkbase.h"
#include "zqkut/cache.h"

namespace {

// Values the cache has passed to its free callback, in call order. The callback receives only the
// value, so the record has to be global; building a Cache fixture clears it, which means a test
// must read it before it builds another.
std::vector<void*> gFreed;
void recordFree(void* v) { gFreed.push_back(v); }

// Makes a distinct fake pointer from a number. The tests only compare these, and the numbers are
// non-zero because a null result stands for a miss or a refused add.
void* val(intptr_t n) { return reinterpret_cast<void*>(n); }

// One initialised cache per scope. The destructor empties it after the test's checks have run,
// which can add leftovers to gFreed; the clear in the constructor keeps them out of the next row
// of a loop.
struct Cache {
  UTCache c;
  Cache(uint16_t max, uint16_t step, uint32_t flags) {
    gFreed.clear();
    UTCacheInit(max, step, flags, recordFree, val(0x77), &c);
  }
  ~Cache() { UTCacheEmpty(&c); }
};

// Keys in array order, not in order of use, so a test can tell which slot an add or a removal
// touched. With count 0 the null entries pointer is not read.
std::vector<int32_t> keys(const UTCache& c) {
  std::vector<int32_t> k;
  for (uint32_t i = 0; i < c.count; ++i) k.push_back(c.entries[i].key);
  return k;
}

TEST(Cache, InitClampsMaximumAndStep) {
  // Maxima 0 and 1 rise to 2, and a step of 0 becomes 2 there as well. A step above the maximum is
  // kept: {2, 5} stays 5, and only growth is clamped.
  struct Row { uint16_t max, step, wantMax, wantStep; } rows[] = {
      {0, 0, 2, 2}, {1, 0, 2, 2}, {2, 5, 2, 5}, {300, 1, 300, 1}};
  for (const auto& r : rows) {
    Cache k(r.max, r.step, 0);
    EXPECT_EQ(k.c.maximum, r.wantMax);
    EXPECT_EQ(k.c.step, r.wantStep);
    EXPECT_EQ(k.c.count, 0);
    EXPECT_EQ(k.c.allocated, 0);
    EXPECT_EQ(k.c.stamp, 0u);
    EXPECT_EQ(k.c.entries, nullptr);
    EXPECT_EQ(k.c.callerValue, val(0x77));
  }
}

TEST(Cache, GrowthFollowsStepUpToMaximum) {
  // After each add: the allocated entries.
  struct Row { uint16_t max, step; std::vector<uint16_t> allocated; } rows[] = {
      {3, 2, {2, 2, 3}},
      {5, 1, {1, 2, 3, 4, 5}},
      {4, 9, {4, 4, 4, 4}},
  };
  // For maximum 3 and step 2 the first add allocates 2, the second fits, and the third would reach
  // 4 but is cut to 3. With step 9 and maximum 4 the first add takes all 4 at once.
  for (const auto& r : rows) {
    Cache k(r.max, r.step, 0);
    for (size_t i = 0; i < r.allocated.size(); ++i) {
      ASSERT_EQ(UTCacheAdd(val(100 + i), static_cast<int32_t>(i), &k.c), val(100 + i));
      EXPECT_EQ(k.c.allocated, r.allocated[i]) << "max " << r.max << " add " << i;
      EXPECT_GE(k.c.allocated, k.c.count);
    }
  }
}

TEST(Cache, GrowthNearTheSixteenBitLimitNeverWraps) {
  // allocated + step passes 65535: worked out in 32 bits and clamped to the
  // maximum, the array still holds every entry (a 16-bit sum would wrap to
  // 64464, below the count).
  Cache k(65535, 65000, 0);
  UTCacheAdd(val(1), 0, &k.c);
  ASSERT_EQ(k.c.allocated, 65000);
  // Fills the slots by hand instead of making 64999 adds. Slot 0 already holds key 0 from the real
  // add; key i gets val(i + 1), so key 64999 must later give val(65000).
  for (int32_t i = 1; i < 65000; ++i) k.c.entries[i] = UTCacheEntry{val(i + 1), i, 1};
  // A count equal to allocated makes the array full, which forces the next add to grow it.
  k.c.count = 65000;
  EXPECT_EQ(UTCacheAdd(val(9), 70000, &k.c), val(9));
  EXPECT_EQ(k.c.allocated, 65535);
  EXPECT_EQ(k.c.count, 65001);
  EXPECT_EQ(UTCacheRetrieve(70000, &k.c), val(9));
  EXPECT_EQ(UTCacheRetrieve(64999, &k.c), val(65000));
}

TEST(Cache, StampsMarkUse) {
  Cache k(4, 2, 0);
  UTCacheAdd(val(1), 1, &k.c);
  UTCacheAdd(val(2), 2, &k.c);
  // Each add takes the next stamp, so keys 1 and 2 hold 1 and 2; the hit below raises the counter
  // to 3 and writes it into the entry.
  EXPECT_EQ(k.c.stamp, 2u);
  EXPECT_EQ(UTCacheRetrieve(1, &k.c), val(1));
  EXPECT_EQ(k.c.stamp, 3u);
  EXPECT_EQ(k.c.entries[0].stamp, 3u);
  EXPECT_EQ(UTCacheRetrieve(9, &k.c), nullptr);  // a miss leaves the stamp
  EXPECT_EQ(k.c.stamp, 3u);
}

TEST(Cache, FullCacheEvictsLeastRecentlyUsedOrRefuses) {
  struct Row {
    uint32_t flags;
    std::vector<int32_t> retrieve;  // after adding 1, 2, 3
    void* addResult;                // of adding key 4
    std::vector<int32_t> keysAfter;
    std::vector<void*> freed;
  } rows[] = {
      {UTCACHE_EVICTLRU, {1}, val(40), {1, 4, 3}, {val(20)}},
      {UTCACHE_EVICTLRU, {}, val(40), {4, 2, 3}, {val(10)}},
      {UTCACHE_EVICTLRU, {2, 1, 3}, val(40), {1, 4, 3}, {val(20)}},
      {0, {1}, nullptr, {1, 2, 3}, {}},
  };
  // The adds give stamps 1, 2, 3. Retrieving key 1 lifts it to 4, so key 2 is the oldest: val(20)
  // is freed and key 4 takes over its slot, giving {1, 4, 3}. Without the flag the add returns
  // null, frees nothing and leaves the entries alone.
  for (const auto& r : rows) {
    Cache k(3, 2, r.flags);
    for (int32_t key : {1, 2, 3}) UTCacheAdd(val(key * 10), key, &k.c);
    for (int32_t key : r.retrieve) UTCacheRetrieve(key, &k.c);
    EXPECT_EQ(UTCacheAdd(val(40), 4, &k.c), r.addResult);
    EXPECT_EQ(keys(k.c), r.keysAfter);
    EXPECT_EQ(gFreed, r.freed);
  }
}

TEST(Cache, ExistingKeyReplacesItsValue) {
  // Replacement must not depend on the eviction flag, since no new slot is needed.
  for (uint32_t flags : {0u, UTCACHE_EVICTLRU}) {
    Cache k(2, 2, flags);
    UTCacheAdd(val(1), 1, &k.c);
    UTCacheAdd(val(2), 2, &k.c);
    EXPECT_EQ(UTCacheAdd(val(3), 1, &k.c), val(3));  // full, yet the key is known
    EXPECT_EQ(k.c.count, 2);
    EXPECT_EQ(gFreed, std::vector<void*>{val(1)});
    EXPECT_EQ(UTCacheRetrieve(1, &k.c), val(3));
    // The value it already keeps, added again, is not handed to the callback.
    EXPECT_EQ(UTCacheAdd(val(3), 1, &k.c), val(3));
    // Still one freed value: releasing val(3) here would leave the cache holding a value it had
    // already given up.
    EXPECT_EQ(gFreed, std::vector<void*>{val(1)});
  }
}

TEST(Cache, RemoveMovesTheLastEntryIntoTheGap) {
  Cache k(4, 2, 0);
  for (int32_t key : {1, 2, 3}) UTCacheAdd(val(key), key, &k.c);
  UTCacheRemove(1, &k.c);
  // Key 3 moved from the last slot to slot 0, so position says nothing about age; only the stamps
  // do.
  EXPECT_EQ(keys(k.c), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(gFreed, std::vector<void*>{val(1)});
  // Removing an unknown key, or removing from a null cache, changes nothing.
  UTCacheRemove(99, &k.c);
  EXPECT_EQ(k.c.count, 2);
  UTCacheRemove(1, nullptr);
}

TEST(Cache, EmptyFreesEverythingAndKeepsSettings) {
  Cache k(5, 3, UTCACHE_EVICTLRU);
  for (int32_t key : {1, 2}) UTCacheAdd(val(key), key, &k.c);
  UTCacheEmpty(&k.c);
  EXPECT_EQ(gFreed, (std::vector<void*>{val(1), val(2)}));
  EXPECT_EQ(k.c.entries, nullptr);
  EXPECT_EQ(k.c.locked, nullptr);
  EXPECT_EQ(k.c.count + k.c.allocated + k.c.stamp, 0u);
  // Limits and flags survive, unlike the array, the count and the stamp.
  EXPECT_EQ(k.c.maximum, 5);
  EXPECT_EQ(k.c.step, 3);
  EXPECT_EQ(k.c.flags, UTCACHE_EVICTLRU);
  UTCacheEmpty(&k.c);  // nothing left: nothing happens
  EXPECT_EQ(gFreed.size(), 2u);
}

TEST(Cache, LockAndUnlockManageTheLockedPointer) {
  Cache k(3, 2, 0);
  UTCacheLock(&k.c);
  EXPECT_EQ(k.c.locked, nullptr);
  UTCacheAdd(val(1), 1, &k.c);
  // Cleared by hand so that the next lock has to set the pointer itself.
  k.c.locked = nullptr;
  UTCacheLock(&k.c);
  EXPECT_EQ(k.c.locked, k.c.entries);
  UTCacheUnlock(&k.c);  // the array exists: the pointer stays
  EXPECT_EQ(k.c.locked, k.c.entries);
}

TEST(Cache, NullCacheIsAccepted) {
  EXPECT_EQ(UTCacheAdd(val(1), 1, nullptr), nullptr);
  EXPECT_EQ(UTCacheRetrieve(1, nullptr), nullptr);
  UTCacheEmpty(nullptr);
  UTCacheLock(nullptr);
  UTCacheUnlock(nullptr);
}

TEST(Cache, FailedGrowthBailsOutWithCode13AndKeepsTheArray) {
  Cache k(6, 2, 0);
  UTCacheAdd(val(1), 1, &k.c);
  UTCacheAdd(val(2), 2, &k.c);
  UTCacheEntry* before = k.c.entries;
  // Armed only once two adds have filled the first step of 2, so the allocation that fails is the
  // growth for key 3.
  zqk::foundation::failAllocationAfter(1);
  try {
    UTCacheAdd(val(3), 3, &k.c);
    ADD_FAILURE() << "no bail-out";
  } catch (const zqk::BailOutException& e) {
    // The low part carries code 13 (0x0D), under 0xE0000000.
    EXPECT_EQ(e.code(), 0xE000000Du);
  }
  // Disarmed before the checks, so that the same add can succeed at the end and show the cache is
  // still usable.
  zqk::foundation::failAllocationAfter(0);
  EXPECT_EQ(k.c.entries, before);
  EXPECT_EQ(k.c.count, 2);
  EXPECT_EQ(k.c.allocated, 2);
  EXPECT_EQ(UTCacheAdd(val(3), 3, &k.c), val(3));
}

TEST(Assertions, FailureReachesTheHostInItsOrder) {
  // The count covers the whole process, so the test compares against a baseline rather than
  // against 1.
  ZQKBaseAssertion before{};
  ZQKBaseLastAssertion(&before);
  // Five different values, so that any swapped pair of arguments would show.
  EXPECT_EQ(UTAssertionFailure(val(1), val(2), 3, 4, val(5)), 0u);
  ZQKBaseAssertion got{};
  ZQKBaseLastAssertion(&got);
  EXPECT_EQ(got.a1, val(1));
  EXPECT_EQ(got.a5, val(5));
  EXPECT_EQ(got.a4, 4u);
  EXPECT_EQ(got.a2, val(2));
  EXPECT_EQ(got.a3, 3u);
  EXPECT_EQ(got.count, before.count + 1);
  UTAssertInit();
  UTAssertDeInit();
  EXPECT_EQ(UTSetAssertionLogFile(), 0);
  EXPECT_EQ(UTCloseAssertionLogFile(), 0);
  EXPECT_EQ(UTAssertionLogMessage(), 0);
  ZQKBaseLastAssertion(&got);
  // The init, deinit and log-file hooks report nothing to the host: the count is still one above
  // the baseline.
  EXPECT_EQ(got.count, before.count + 1);
}

}  // namespace
