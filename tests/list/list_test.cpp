// Generic list and snapshot iterator: growth with stable data pointers,
// ordered insert, find from the end, removal and truncation with the free
// callback, heap failures, dumps (read back from a temporary file) and the
// iterator's walks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/o2mem.h"
#include "support/test_env.h"
#include "zqkut/list.h"

namespace {

// Reads just the first int of an element, so longer records can carry a tag behind the key. It
// compares rather than subtracts, since x - y could overflow.
int32_t cmpInt(const ZQKListElement* a, const ZQKListElement* b) {
  int x = *static_cast<const int*>(a->data), y = *static_cast<const int*>(b->data);
  return x < y ? -1 : x > y ? 1 : 0;
}
// The arguments point at array slots that themselves hold data pointers, hence the double
// dereference, unlike cmpInt.
int qsortInt(const void* a, const void* b) {
  int x = **static_cast<int* const*>(a), y = **static_cast<int* const*>(b);
  return (x > y) - (x < y);
}

std::vector<int> gFreed;
// Notes the value while the element is still readable and releases nothing itself. The order of
// gFreed is therefore the order in which the list ran the callback.
void recordFree(void* data) { gFreed.push_back(*static_cast<int*>(data)); }

// Owns a list for one test and empties gFreed at the start. The destructor calls through the
// list's own Destroy pointer, so a test that destroys the list early must initialise it again
// before the scope ends.
struct List {
  ZQKList l;
  explicit List(ZQKListCompareFn cmp = cmpInt) {
    ZQKListInitialize(&l, cmp);
    gFreed.clear();
  }
  ~List() { l.Destroy(&l); }
  void add(std::initializer_list<int> vals, bool insert = false) {
    // The list must copy the bytes, as v is gone after the loop. A failed ASSERT leaves add but
    // not the calling test.
    for (int v : vals) ASSERT_EQ(insert ? l.Insert(&l, &v, sizeof v) : l.Append(&l, &v, sizeof v), 0);
  }
  std::vector<int> values() {
    std::vector<int> out;
    for (uint32_t i = 0; i < l.GetCount(&l); ++i) {
      void* d = nullptr;
      EXPECT_EQ(l.GetAt(&l, i, &d), 0);
      out.push_back(*static_cast<int*>(d));
    }
    return out;
  }
};

// Runs fn with a stdio stream on a temporary file and answers what was written.
template <typename Fn>
std::string dumpText(Fn fn) {
  std::string path = zqk::test::makeTempDir("dump") + "/out.txt";
  FILE* f = std::fopen(path.c_str(), "w+");
  EXPECT_NE(f, nullptr);
  fn(f);
  // Closing flushes the stream; reading the file before that could miss buffered text.
  std::fclose(f);
  return zqk::test::readFile(path);
}

TEST(List, GrowthBy64KeepsDataPointers) {
  List t;
  std::vector<void*> ptrs;
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 193; ++i) {
    t.add({i});
    void* d;
    t.l.GetLast(&t.l, &d);
    ptrs.push_back(d);
    // Samples both sides of a full array: append 1 allocates 64 slots, append 64 still fits, and
    // appends 65, 129 and 193 grow it to 128, 192 and 256.
    if (i == 0 || i == 63 || i == 64 || i == 128 || i == 192) capacities.push_back(t.l.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{64, 64, 128, 192, 256}));
  for (int i = 0; i < 193; ++i) {
    void* d;
    ASSERT_EQ(t.l.GetAt(&t.l, i, &d), 0);
    // Growth may move the array of elements but not the data blocks, so pointers taken before the
    // three growths must still match.
    EXPECT_EQ(d, ptrs[i]);
    EXPECT_EQ(*static_cast<int*>(d), i);
  }
}

TEST(List, InsertOrdersStablyFromTheEnd) {
  struct Row { std::vector<int> inserted, want; } rows[] = {
      {{3, 2, 1}, {1, 2, 3}},
      {{5, 1, 9, 5, 1}, {1, 1, 5, 5, 9}},
      {{}, {}},
  };
  for (const auto& r : rows) {
    List t;
    for (int v : r.inserted) ASSERT_EQ(t.l.Insert(&t.l, &v, sizeof v), 0);
    EXPECT_EQ(t.values(), r.want);
  }
  // Equal elements keep their order: the later one sits after the earlier
  // (the comparator reads the first int only; the second tags the element).
  List t;
  // Trace by tag: 1; then 3 goes in front, giving 2 1; the next 7 lands behind its equal, giving 2
  // 1 3; the last gives 2 1 3 4.
  for (auto pair : {std::pair{7, 1}, std::pair{3, 2}, std::pair{7, 3}, std::pair{7, 4}}) {
    int rec[2] = {pair.first, pair.second};
    ASSERT_EQ(t.l.Insert(&t.l, rec, sizeof rec), 0);
  }
  std::vector<int> tags;
  for (uint32_t i = 0; i < t.l.GetCount(&t.l); ++i) {
    ZQKListElement e;
    ASSERT_EQ(t.l.GetElementAt(&t.l, i, &e), 0);
    EXPECT_EQ(e.data, e.allocation);
    EXPECT_EQ(e.size, 8u);
    tags.push_back(static_cast<int*>(e.data)[1]);
  }
  EXPECT_EQ(tags, (std::vector<int>{2, 1, 3, 4}));
  int a = 7;
  // Without a comparator Insert adds nothing.
  List plain(nullptr);
  // The result is 0 as for a successful insert, so only the count shows that nothing was stored.
  EXPECT_EQ(plain.l.Insert(&plain.l, &a, sizeof a), 0);
  EXPECT_EQ(plain.l.GetCount(&plain.l), 0u);
}

TEST(List, FindReportsTheMatchNearestTheEnd) {
  List t;
  t.add({4, 8, 4, 1});
  // Key 4 sits at 0 and 2 and the search from the end reports 2. Key 5 is absent, so the index
  // keeps its preset 77. Find answers 1 or 0 here, not an error code.
  struct Row { int key; int32_t found; uint32_t index; } rows[] = {{4, 1, 2}, {8, 1, 1}, {1, 1, 3}, {5, 0, 77}};
  for (const auto& r : rows) {
    void* d = nullptr;
    uint32_t idx = 77;
    EXPECT_EQ(t.l.Find(&t.l, &r.key, sizeof r.key, &d, &idx), r.found) << r.key;
    EXPECT_EQ(idx, r.index);
    if (r.found) {
      EXPECT_EQ(*static_cast<int*>(d), r.key);
    }
  }
  EXPECT_EQ(t.l.Find(&t.l, &rows[0].key, 4, nullptr, nullptr), 1);
  List plain(nullptr);
  plain.add({4});
  // The value 4 is in the list, but without a comparator nothing can match.
  EXPECT_EQ(plain.l.Find(&plain.l, &rows[0].key, 4, nullptr, nullptr), 0);
}

TEST(List, IndexChecks) {
  List t;
  void* d = &t;
  ZQKListElement e{};
  EXPECT_EQ(t.l.GetLast(&t.l, &d), -4);
  EXPECT_EQ(t.l.GetLastElement(&t.l, &e), -4);
  t.add({1, 2, 3});
  struct Row { uint32_t index; int32_t rc; } rows[] = {{0, 0}, {2, 0}, {3, -4}, {0xFFFFFFFF, -4}};
  for (const auto& r : rows) {
    EXPECT_EQ(t.l.GetAt(&t.l, r.index, &d), r.rc);
    EXPECT_EQ(t.l.GetElementAt(&t.l, r.index, &e), r.rc);
  }
  EXPECT_EQ(t.l.RemoveAt(&t.l, 3), -4);
  // The argument is the first index to remove, so one equal to the count is out of range rather
  // than a truncation that does nothing.
  EXPECT_EQ(t.l.Truncate(&t.l, 3), -4);
  EXPECT_EQ(t.l.Truncate(&t.l, -1), -4);
  EXPECT_EQ(t.values(), (std::vector<int>{1, 2, 3}));
}

TEST(List, RemoveTruncateAndDestroyRunTheFreeCallback) {
  List t;
  t.l.SetFreeCallback(&t.l, recordFree);
  t.add({10, 20, 30, 40, 50});
  EXPECT_EQ(t.l.RemoveAt(&t.l, 1), 0);
  EXPECT_EQ(t.values(), (std::vector<int>{10, 30, 40, 50}));
  EXPECT_EQ(gFreed, std::vector<int>{20});
  gFreed.clear();
  t.add({60});
  // Index 2 is the first to go: 10 and 30 stay, and 40, 50 and 60 are freed in ascending order.
  // The array keeps its 64 slots.
  EXPECT_EQ(t.l.Truncate(&t.l, 2), 0);
  EXPECT_EQ(t.values(), (std::vector<int>{10, 30}));
  EXPECT_EQ(gFreed, (std::vector<int>{40, 50, 60}));
  EXPECT_EQ(t.l.capacity, 64u);
  gFreed.clear();
  t.l.Destroy(&t.l);
  EXPECT_EQ(gFreed, (std::vector<int>{10, 30}));
  EXPECT_EQ(t.l.Append, nullptr);  // cleared: must be initialised again
  // Destroy cleared the function pointers, so the list is set up again for the fixture's
  // destructor to call Destroy.
  ZQKListInitialize(&t.l, cmpInt);
  ZQKList other;
  ZQKListInitialize(&other, nullptr);
  other.Destroy(nullptr);  // a null list is ignored
  other.Destroy(&other);
}

TEST(List, ZeroByteElementsStillAllocate) {
  List t(nullptr);
  // A null source is accepted with size 0, and the two elements still get distinct non-null
  // blocks.
  ASSERT_EQ(t.l.Append(&t.l, nullptr, 0), 0);
  ASSERT_EQ(t.l.Append(&t.l, nullptr, 0), 0);
  ZQKListElement a, b;
  t.l.GetElementAt(&t.l, 0, &a);
  t.l.GetElementAt(&t.l, 1, &b);
  EXPECT_NE(a.allocation, nullptr);
  EXPECT_NE(a.allocation, b.allocation);
  EXPECT_EQ(a.size, 0u);
}

TEST(List, HeapFailuresLeaveTheListUnchanged) {
  // The n-th allocation of an Append fails: on the first append the array,
  // the element copy; when the array is full, its growth.
  struct Row { int before; uint32_t failAt; } rows[] = {{0, 1}, {0, 2}, {5, 1}, {64, 1}, {64, 2}};
  for (const auto& r : rows) {
    List t;
    for (int i = 0; i < r.before; ++i) t.add({i});
    uint32_t cap = t.l.capacity;
    int v = 99;
    zqk::foundation::failAllocationAfter(r.failAt);
    int32_t rc = t.l.Append(&t.l, &v, sizeof v);
    // Switches the injected failure off before the checks and the next round allocate.
    zqk::foundation::failAllocationAfter(0);
    EXPECT_EQ(rc, -2) << r.before << " " << r.failAt;
    EXPECT_EQ(t.l.GetCount(&t.l), static_cast<uint32_t>(r.before));
    // Capacity is compared where the array's own allocation fails. In the rows with failAt 2 the
    // array step has already succeeded when the copy fails, so capacity may have changed.
    if (r.failAt == 1 && (r.before == 0 || r.before == 64)) {
      EXPECT_EQ(t.l.capacity, cap);
    }
    // Filled with non-null pointers so that the nulls below prove MakeElement cleared the element
    // on failure.
    ZQKListElement e{&t, &t, 1};
    zqk::foundation::failAllocationAfter(1);
    EXPECT_EQ(t.l.MakeElement(&t.l, &v, sizeof v, &e), -2);
    zqk::foundation::failAllocationAfter(0);
    EXPECT_EQ(e.allocation, nullptr);
    EXPECT_EQ(e.data, nullptr);
  }
}

TEST(List, DumpWritesTitleAndElements) {
  List empty;
  EXPECT_EQ(dumpText([&](FILE* f) { empty.l.Dump(&empty.l, f, "TITLE\n"); }), "TITLE\nEMPTY\n");
  List two;
  two.add({1, 2});
  // The title is written as given: "T:" has no newline, so the first element follows on the same
  // line.
  EXPECT_EQ(dumpText([&](FILE* f) { two.l.Dump(&two.l, f, "T:"); }), "T:ELEMENT [0]\nELEMENT [1]\n");
  // A callback takes over the whole output of an element. The caption it receives already ends in
  // a newline, which is why the value appears on the next line.
  two.l.SetDumpCallback(&two.l, [](void* data, FILE* f, const char* caption) {
    std::fprintf(f, "<%s|%d>", caption, *static_cast<int*>(data));
  });
  EXPECT_EQ(dumpText([&](FILE* f) { two.l.Dump(&two.l, f, "T:"); }), "T:<ELEMENT [0]\n|1><ELEMENT [1]\n|2>");
}

TEST(List, RegisteredIteratorsAreMarkedDirtyThenOrphaned) {
  List t;
  ZQKListIterator a, b;
  ZQKListIteratorInitialize(&a, &t.l, nullptr);
  ZQKListIteratorInitialize(&b, &t.l, nullptr);
  ASSERT_EQ(t.l.RegisterIterator(&t.l, &a), 0);
  ASSERT_EQ(t.l.RegisterIterator(&t.l, &b), 0);
  t.add({1});
  EXPECT_EQ(a.dirty + b.dirty, 2u);
  // The flags are reset by hand, so the next append shows which iterator is still registered.
  a.dirty = b.dirty = 0;
  EXPECT_EQ(t.l.UnregisterIterator(&t.l, &a), 0);
  t.add({2});
  EXPECT_EQ(a.dirty, 0u);
  EXPECT_EQ(b.dirty, 1u);
  t.l.Destroy(&t.l);
  EXPECT_EQ(b.orphaned, 1u);
  EXPECT_EQ(a.orphaned, 0u);
  // Initialised again because ~List will call Destroy through the pointers just cleared.
  ZQKListInitialize(&t.l, cmpInt);
  a.Destroy(&a);
  b.Destroy(&b);
}

// Walks: each step is an operation and the value its out pointer should give
// (0 for null) with the expected result.
struct Step { char op; int value; int32_t rc; };

void walk(ZQKListIterator& it, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    // Starts non-null so that a call which leaves the out pointer unwritten cannot pass for one
    // that answered null.
    void* d = &it;
    int32_t rc = 0;
    switch (steps[i].op) {
      case 'F': rc = it.First(&it, &d); break;
      case 'L': rc = it.Last(&it, &d); break;
      case 'N': rc = it.Next(&it, &d); break;
      case 'P': rc = it.Prev(&it, &d); break;
    }
    EXPECT_EQ(rc, steps[i].rc) << "step " << i;
    EXPECT_EQ(d ? *static_cast<int*>(d) : 0, steps[i].value) << "step " << i << " " << steps[i].op;
  }
}

TEST(ListIterator, Walks) {
  // Next past the end gives -8 and parks just behind the last entry: a second Next gives -8 again,
  // and Prev returns to 30. Prev before the start gives null with result 0, so the two ends
  // differ. Without a sort function the walk follows list order.
  struct Row { std::vector<int> list; bool sorted; std::vector<Step> steps; } rows[] = {
      {{30, 10, 20}, true, {{'F', 10, 0}, {'N', 20, 0}, {'N', 30, 0}, {'N', 0, -8}, {'N', 0, -8}, {'P', 30, 0}}},
      {{30, 10, 20}, false, {{'F', 30, 0}, {'N', 10, 0}, {'N', 20, 0}, {'N', 0, -8}, {'L', 20, 0}, {'P', 10, 0}}},
      {{30, 10, 20}, true, {{'L', 30, 0}, {'P', 20, 0}, {'P', 10, 0}, {'P', 0, 0}, {'P', 0, 0}}},
      {{}, true, {{'F', 0, 0}, {'N', 0, -8}, {'L', 0, 0}, {'P', 0, 0}}},
  };
  for (const auto& r : rows) {
    List t;
    for (int v : r.list) t.add({v});
    ZQKListIterator it;
    ZQKListIteratorInitialize(&it, &t.l, r.sorted ? qsortInt : nullptr);
    EXPECT_EQ(it.reserved2, nullptr);
    EXPECT_EQ(it.reserved3, nullptr);
    // A new iterator already stands on the first entry, with no call to First; an empty list has
    // none, so the answer is 0.
    EXPECT_EQ(it.IsFirst(&it), r.list.empty() ? 0 : 1);
    walk(it, r.steps);
    it.Destroy(&it);
  }
}

TEST(ListIterator, IsLastFollowsTheListAndNullIsAccepted) {
  List t;
  t.add({1, 2});
  ZQKListIterator it;
  ZQKListIteratorInitialize(&it, &t.l, nullptr);
  EXPECT_EQ(it.IsLast(&it), 0);
  void* d;
  it.Next(&it, &d);
  EXPECT_EQ(it.IsLast(&it), 1);
  // A list that grew after the snapshot: Last points past the snapshot and
  // answers no entry rather than reading beyond it.
  t.add({3});
  EXPECT_EQ(it.Last(&it, &d), 0);
  EXPECT_EQ(d, nullptr);
  // The list now has 3 entries, so position 2 counts as last although the snapshot holds just
  // positions 0 and 1.
  EXPECT_EQ(it.IsLast(&it), 1);
  it.Destroy(&it);
  // The iterator's function pointers remain callable after its Destroy, unlike the list's Append,
  // which Destroy sets to null.
  EXPECT_EQ(it.First(nullptr, &d), 0);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(it.Next(nullptr, nullptr), 0);
  EXPECT_EQ(it.IsFirst(nullptr), 0);
  it.Destroy(nullptr);
  it.MarkDirty(nullptr);
  it.Refresh(nullptr);
}

TEST(ListIterator, RefreshKeepsTheCurrentEntryAndFollowsAResizedList) {
  List t;
  t.add({30, 10, 20});
  ZQKListIterator it;
  ZQKListIteratorInitialize(&it, &t.l, qsortInt);
  void* d;
  it.Next(&it, &d);  // 20
  t.add({5, 25});
  // This iterator was not registered with the list, so the append did not flag it and the test
  // does so itself.
  it.MarkDirty(&it);
  // IsFirst does the pending refresh before it answers. Entry 20 moves from position 1 to 2, and
  // the iterator moves with it.
  EXPECT_EQ(it.IsFirst(&it), 0);  // refreshed: 5 10 20 25 30, still at 20
  EXPECT_EQ(it.dirty, 0u);
  EXPECT_EQ(it.count, 5u);
  walk(it, {{'P', 10, 0}, {'P', 5, 0}, {'L', 30, 0}, {'P', 25, 0}});
  int gone = 25;
  uint32_t idx;
  // List order is 30 10 20 5 25, so 25 has index 4 here but position 3 in the sorted snapshot; the
  // iterator's position would remove the wrong element.
  ASSERT_EQ(t.l.Find(&t.l, &gone, sizeof gone, nullptr, &idx), 1);
  t.l.RemoveAt(&t.l, idx);
  it.Refresh(&it);  // the remembered entry left: position 0
  EXPECT_EQ(it.position, 0);
  EXPECT_EQ(it.count, 4u);
  walk(it, {{'L', 30, 0}, {'F', 5, 0}});
  it.Destroy(&it);
}

}  // namespace
