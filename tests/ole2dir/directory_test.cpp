// Directory manager and entry objects: names, their order and both byte
// orders; growth of the directory; names taken by either type; the
// red-black trees we build; damaged and differently ordered trees from
// files; write-back after failed reads; moving a stream out of the mini
// stream, and aborting that move.
#include <cmath>
#include <random>

#include "helpers.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

O2Property named(const std::u16string& name) {
  O2Property p;
  O2PropertyConstructEmpty(&p);
  O2PropertySetName(&p, name.c_str());
  return p;
}

TEST(O2Property, NameLengthsAndTerminators) {
  struct Row { size_t units; uint16_t length; size_t kept; } rows[] = {
      {0, 2, 0}, {1, 4, 1}, {31, 64, 31}, {32, 64, 32}, {40, 64, 32}};
  for (const auto& r : rows) {
    std::u16string name(r.units, u'x');
    O2Property p = named(name);
    EXPECT_EQ(p.entry.nameLength, r.length) << r.units;
    size_t n = 0;
    while (n < kNameUnits && p.entry.name[n]) ++n;
    EXPECT_EQ(n, r.kept) << r.units;
    char16_t out[kNameUnits + 1];
    O2PropertyGetName(&p, out);
    EXPECT_EQ(std::u16string(out), name.substr(0, r.kept)) << "names handed out are terminated";
  }
}

TEST(O2Property, NamesOrderByLengthThenUpperCasedUnits) {
  struct Row { const char16_t* a; const char16_t* b; int32_t order; } rows[] = {
      {u"ABC", u"abc", 0},  {u"abd", u"ABC", 1}, {u"ab", u"abc", -1}, {u"zz", u"AAA", -1},
      // '_' lies between the upper- and the lower-case letters: folding to
      // upper case puts it after them.
      {u"A_", u"AB", 1},    {u"a_", u"ab", 1},   {u"\u00e9", u"\u00c9", 1}, {u"", u"", 0},
  };
  for (const auto& r : rows) {
    O2Property a = named(r.a), b = named(r.b);
    EXPECT_EQ(O2PropertyCompare(&a, &b), r.order) << utf8(r.a) << " vs " << utf8(r.b);
    EXPECT_EQ(O2PropertyCompare(&b, &a), -r.order);
  }
}

TEST(O2Property, EntriesLoadAndStoreInBothByteOrders) {
  uint8_t le[kDirEntrySize] = {}, be[kDirEntrySize] = {};
  auto put = [](uint8_t* p, uint64_t v, int n, bool big) {
    for (int i = 0; i < n; ++i) p[big ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (int big = 0; big < 2; ++big) {
    uint8_t* r = big ? be : le;
    const char16_t name[] = u"Name";
    for (int i = 0; i < 4; ++i) put(r + 2 * i, name[i], 2, big);
    put(r + kEntryNameLength, 10, 2, big);
    r[kEntryType] = kEntryStream;
    r[kEntryColor] = kColorBlack;
    put(r + kEntryLeft, 3, 4, big);
    put(r + kEntryRight, 4, 4, big);
    put(r + kEntryChild, 0xFFFFFFFF, 4, big);
    put(r + kEntryClassId, 0x11223344, 4, big);
    put(r + kEntryClassId + 4, 0x5566, 2, big);
    put(r + kEntryClassId + 6, 0x7788, 2, big);
    for (int i = 8; i < 16; ++i) r[kEntryClassId + i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 0; i < 4; ++i) r[kEntryStateBits + i] = static_cast<uint8_t>(0xC0 + i);  // never swapped
    put(r + kEntryCreateTime, 0x01020304, 4, big);
    put(r + kEntryCreateTime + 4, 0x05060708, 4, big);
    put(r + kEntryModifyTime, 0x0A0B0C0D, 4, big);
    put(r + kEntryModifyTime + 4, 0x01D00000, 4, big);
    put(r + kEntryStart, 77, 4, big);
    put(r + kEntrySize, 5000, 4, big);
    for (int i = 0; i < 4; ++i) r[kEntrySizeHigh + i] = static_cast<uint8_t>(0xE0 + i);  // never swapped
  }
  O2DirEntry a{}, b{};
  O2PropertyLoadRaw(&a, le, kLittleEndianMark);
  O2PropertyLoadRaw(&b, be, 0xFEFF);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(std::u16string(a.name), u"Name");
  EXPECT_EQ(a.size, 5000u);
  EXPECT_EQ(a.modifyHigh, 0x01D00000u);
  uint32_t part;
  std::memcpy(&part, a.classId, 4);
  EXPECT_EQ(part, 0x11223344u);
  uint8_t back[kDirEntrySize];
  O2PropertyStoreRaw(&a, back, kLittleEndianMark);
  EXPECT_EQ(std::memcmp(back, le, sizeof back), 0);
  O2PropertyStoreRaw(&b, back, 0xFEFF);
  EXPECT_EQ(std::memcmp(back, be, sizeof back), 0);
}

uint32_t usedEntries(O2Document* doc) {
  uint32_t n = 0;
  for (const Entry& e : entries(doc)) n += e.type != kEntryUnused;
  return n;
}

TEST(O2Directory, TheFifthEntryGrowsTheDirectoryByOneSector) {
  auto d = createMem();
  ASSERT_EQ(d->rc, 0);
  O2DirectoryManager* dir = &d->doc()->directory;
  EXPECT_EQ(dir->entryCount, 4u);
  Handle s;
  for (const char16_t* name : {u"A", u"B", u"C"}) ASSERT_EQ(createStream(d->root, name, s), 0);
  EXPECT_EQ(dir->entryCount, 4u);
  ASSERT_EQ(createStream(d->root, u"D", s), 0);
  EXPECT_EQ(dir->entryCount, 8u);
  EXPECT_EQ(O2ChainCount(dir->chain), 2u);
  EXPECT_EQ(O2StreamFromHandle(s)->entry->index, 4u);
  s.reset();
  std::string path = saveBytes(d->mem->bytes, "grown.cfb");
  Tree t = olefileTree(path);
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(t.count("D"), 1u);
}

TEST(O2Directory, ANameTakenByEitherTypeIsADuplicate) {
  struct Row { bool existingIsStorage; bool createStorage; const char16_t* name; } rows[] = {
      {false, false, u"Data"}, {false, true, u"data"}, {true, false, u"Data"}, {true, true, u"dATA"}};
  for (const auto& r : rows) {
    auto d = createMem();
    Handle first, again;
    ASSERT_EQ(r.existingIsStorage ? createStorage(d->root, u"DATA", first) : createStream(d->root, u"DATA", first), 0);
    const uint32_t used = usedEntries(d->doc());
    EXPECT_EQ(r.createStorage ? createStorage(d->root, r.name, again) : createStream(d->root, r.name, again), -6);
    EXPECT_EQ(again.h, nullptr);
    // The clash is found before an unused entry is taken.
    EXPECT_EQ(usedEntries(d->doc()), used);
    // A search by the other type finds nothing.
    O2Property* found = reinterpret_cast<O2Property*>(1);
    O2Storage* root = O2StorageFromHandle(d->root);
    ASSERT_EQ(O2DirectoryFindChild(&d->doc()->directory, root->entry, u"data",
                                   r.existingIsStorage ? kEntryStream : kEntryStorage, &found, nullptr),
              kO2Ok);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(r.existingIsStorage ? openStream(d->root, u"data", again) : openStorage(d->root, u"data", again),
              r.existingIsStorage ? -1 : -4);
    EXPECT_EQ(r.existingIsStorage ? openStorage(d->root, u"data", again) : openStream(d->root, u"data", again), 0);
  }
}

// Checks the red-black rules below entry n: order, no red child of a red
// entry, the same number of black entries on every path. Returns the black
// height; *depth receives the deepest path.
int checkTree(O2DirectoryManager* dir, uint32_t n, const O2Property* low, const O2Property* high, int level,
              int* depth) {
  if (n == kFreeSector) return 1;
  O2Property* e = nullptr;
  EXPECT_EQ(O2DirectoryLoadEntry(dir, n, &e), kO2Ok);
  if (!e) return 0;
  *depth = std::max(*depth, level);
  if (low) {
    EXPECT_LT(O2PropertyCompare(low, e), 0);
  }
  if (high) {
    EXPECT_LT(O2PropertyCompare(e, high), 0);
  }
  for (uint32_t c : {e->entry.left, e->entry.right}) {
    O2Property* child = nullptr;
    if (c != kFreeSector && e->entry.color == kColorRed && O2DirectoryLoadEntry(dir, c, &child) == kO2Ok) {
      EXPECT_EQ(child->entry.color, kColorBlack) << "red entry " << n << " with a red child";
    }
  }
  int l = checkTree(dir, e->entry.left, low, e, level + 1, depth);
  int r = checkTree(dir, e->entry.right, e, high, level + 1, depth);
  EXPECT_EQ(l, r) << "black heights below entry " << n;
  return l + (e->entry.color == kColorBlack);
}

TEST(O2Directory, InsertionsKeepTheTreeBalanced) {
  // Three names in ascending order: the middle one on top, black, with two
  // red children.
  auto d = createMem();
  Handle s;
  for (const char16_t* name : {u"A", u"B", u"C"}) ASSERT_EQ(createStream(d->root, name, s), 0);
  O2DirectoryManager* dir = &d->doc()->directory;
  O2Property* root = O2StorageFromHandle(d->root)->entry;
  O2Property *top, *a, *c;
  ASSERT_EQ(O2DirectoryLoadEntry(dir, root->entry.child, &top), kO2Ok);
  EXPECT_EQ(std::u16string(top->entry.name), u"B");
  EXPECT_EQ(top->entry.color, kColorBlack);
  ASSERT_EQ(O2DirectoryLoadEntry(dir, top->entry.left, &a), kO2Ok);
  ASSERT_EQ(O2DirectoryLoadEntry(dir, top->entry.right, &c), kO2Ok);
  EXPECT_EQ(a->entry.color, kColorRed);
  EXPECT_EQ(c->entry.color, kColorRed);

  // Many names, ascending and shuffled, in a storage read back from the file
  // between the two halves.
  for (bool shuffled : {false, true}) {
    auto m = createMem();
    std::vector<int> order(600);
    for (int i = 0; i < 600; ++i) order[i] = i;
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(3));
    Handle st;
    ASSERT_EQ(createStorage(m->root, u"S", st), 0);
    for (int k = 0; k < 300; ++k) ASSERT_EQ(createStream(st, u16("n" + std::to_string(order[k])), s), 0);
    s.reset();
    st.reset();
    auto again = openMem(m->mem->bytes, kO2ModeKeepFile);
    ASSERT_EQ(again->rc, 0);
    ASSERT_EQ(openStorage(again->root, u"S", st), 0);
    for (int k = 300; k < 600; ++k) ASSERT_EQ(createStream(st, u16("n" + std::to_string(order[k])), s), 0);
    O2Property* entry = O2StorageFromHandle(st)->entry;
    int depth = 0;
    checkTree(&again->doc()->directory, entry->entry.child, nullptr, nullptr, 1, &depth);
    EXPECT_LE(depth, 2 * std::log2(601.0)) << shuffled;
    EXPECT_EQ(children(st).size(), 600u);
  }
}

// A document whose root holds the streams named, made by us, with entry n's
// raw bytes then changed by edit(n, raw).
template <class Edit>
Bytes edited(const std::vector<std::u16string>& names, Edit edit) {
  auto d = createMem();
  Handle s;
  for (const auto& n : names) EXPECT_EQ(createStream(d->root, n, s), 0);
  s.reset();
  O2Document* doc = d->doc();
  for (uint32_t n = 0; n < doc->directory.entryCount; ++n) {
    uint8_t raw[kDirEntrySize];
    EXPECT_EQ(O2DirectoryReadRaw(&doc->directory, n, raw), kO2Ok);
    if (edit(n, raw)) {
      EXPECT_EQ(O2DirectoryWriteRaw(&doc->directory, n, raw), kO2Ok);
    }
  }
  Bytes bytes = d->mem->bytes;
  return bytes;
}

void link(uint8_t* raw, uint32_t offset, uint32_t n) { O2Store32(raw + offset, n, kLittleEndianMark); }

TEST(O2Directory, DamagedTreesEndEveryWalk) {
  // Entries 1 "A" and 2 "B" under the root, their links made into a cycle,
  // a link to itself, links out of range, a child number out of range, a
  // link back to the root, or the root's child an unused entry (3). A new
  // entry linked below the root itself or below an unused entry, which the
  // next creation takes, would be lost.
  struct Row {
    const char* what;
    uint32_t rootChild, left1, right1, left2, right2;
    IOERR openMissing, openB;
    size_t listed;
    IOERR create;
  } rows[] = {
      {"cycle", 1, kFreeSector, 2, kFreeSector, 1, -1, 0, 2, -6},
      {"self", 1, 1, 2, kFreeSector, kFreeSector, -1, 0, 2, 0},
      {"out of range", 1, 999, 2, kFreeSector, 0x7FFFFFFF, -1, 0, 2, -6},
      {"child out of range", 5000, kFreeSector, kFreeSector, kFreeSector, kFreeSector, -4, -4, 0, -6},
      {"back to the root", 1, kFreeSector, 0, kFreeSector, kFreeSector, -1, -1, 2, -6},
      {"unused child", 3, kFreeSector, kFreeSector, kFreeSector, kFreeSector, -1, -1, 1, -6},
  };
  for (const auto& r : rows) {
    Bytes file = edited({u"A", u"B"}, [&](uint32_t n, uint8_t* raw) {
      if (n == 0) link(raw, kEntryChild, r.rootChild);
      if (n == 1) link(raw, kEntryLeft, r.left1), link(raw, kEntryRight, r.right1);
      if (n == 2) link(raw, kEntryLeft, r.left2), link(raw, kEntryRight, r.right2);
      return n <= 2;
    });
    auto d = openMem(file, kO2ModeKeepFile);
    ASSERT_EQ(d->rc, 0) << r.what;
    Handle s;
    EXPECT_EQ(openStream(d->root, u"Missing", s), r.openMissing) << r.what;
    EXPECT_EQ(openStream(d->root, u"B", s), r.openB) << r.what;
    EXPECT_EQ(children(d->root).size(), r.listed) << r.what;
    // A search that cannot end at a free link leaves no place for a new
    // entry.
    EXPECT_EQ(createStream(d->root, u"New", s), r.create) << r.what;
    EXPECT_EQ(createStream(d->root, u"Newer", s), r.create) << r.what;
    if (r.create == 0) {
      EXPECT_EQ(openStream(d->root, u"New", s), 0) << r.what;
    }
  }
}

TEST(O2Directory, TreesOrderedTheOtherWayAreSearchedWhole) {
  // "A_" below "AB" on the left: the order of a writer that folds to lower
  // case, where '_' comes before the letters.
  Bytes file = edited({u"AB", u"A_"}, [](uint32_t n, uint8_t* raw) {
    if (n == 0) link(raw, kEntryChild, 1);
    if (n == 1) link(raw, kEntryLeft, 2), link(raw, kEntryRight, kFreeSector);
    if (n == 2) link(raw, kEntryLeft, kFreeSector), link(raw, kEntryRight, kFreeSector);
    return n <= 2;
  });
  auto d = openMem(file, kO2ModeKeepFile);
  ASSERT_EQ(d->rc, 0);
  Handle s;
  EXPECT_EQ(openStream(d->root, u"A_", s), 0);
  EXPECT_EQ(openStream(d->root, u"a_", s), 0);
  EXPECT_EQ(createStream(d->root, u"a_", s), -6);
  EXPECT_EQ(createStream(d->root, u"B", s), 0);
  EXPECT_EQ(children(d->root).size(), 3u);
}

TEST(O2Directory, AFlushWhoseSectorReadFailsWritesNothing) {
  auto d = createMem();
  Handle s;
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) ASSERT_EQ(createStream(d->root, name, s), 0);
  s.reset();
  O2DirectoryManager* dir = &d->doc()->directory;
  O2Property* a = nullptr;
  ASSERT_EQ(O2DirectoryLoadEntry(dir, 1, &a), kO2Ok);
  uint8_t raw[kDirEntrySize];
  ASSERT_EQ(O2DirectoryReadRaw(dir, 5, raw), kO2Ok);  // the buffer now holds the second sector
  O2PropertySetSize(a, 0);
  const int writes = d->mem->writes;
  d->mem->failReadsAfter = 0;
  EXPECT_NE(O2DirectoryFlush(dir), kO2Ok);
  EXPECT_EQ(d->mem->writes, writes);
  d->mem->failReadsAfter = -1;
  EXPECT_EQ(O2DirectoryFlush(dir), kO2Ok);
  EXPECT_GT(d->mem->writes, writes);
}

TEST(O2Property, WritesThatReachTheCutoffMoveTheStreamOutOfTheMiniStream) {
  auto d = createMem();
  O2Document* doc = d->doc();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"S", s), 0);
  Bytes data = pattern(4100, 1);
  writeAll(s, Bytes(data.begin(), data.begin() + 4000));
  O2Property* e = O2StreamFromHandle(s)->entry;
  ASSERT_TRUE(e->chain->mini);
  std::vector<uint32_t> mini(e->chain->sectors.data, e->chain->sectors.data + e->chain->sectors.size);
  ASSERT_EQ(mini.size(), 63u);
  const uint32_t freeBefore = doc->fat.miniFreeList.size;
  writeAll(s, Bytes(data.begin() + 4000, data.end()));
  EXPECT_FALSE(e->chain->mini);
  EXPECT_EQ(e->entry.start, O2ChainGetAt(e->chain, 0));
  EXPECT_EQ(e->entry.size, 4100u);
  EXPECT_EQ(doc->fat.miniFreeList.size, freeBefore + 63);
  for (uint32_t m : mini) {
    uint32_t v = 0;
    ASSERT_EQ(O2FatGetMiniEntry(&doc->fat, m, &v), kO2Ok);
    EXPECT_EQ(v, kFreeSector) << m;
  }
  ASSERT_EQ(s.h->Seek(s, 0, 0), 0);
  EXPECT_TRUE(readAll(s) == data);
  s.reset();
  EXPECT_TRUE(olefileTree(saveBytes(d->mem->bytes, "moved.cfb"))["S"].data == data);
}

TEST(O2Property, AMoveThatCannotReadLeavesTheStreamAsItWas) {
  auto d = createMem();
  O2Document* doc = d->doc();
  Handle s;
  ASSERT_EQ(createStream(d->root, u"S", s), 0);
  Bytes data = pattern(4000, 2);
  writeAll(s, data);
  O2Property* e = O2StreamFromHandle(s)->entry;
  const uint32_t start = e->entry.start, freeSectors = doc->fat.freeList.size;
  const uint32_t freeMini = doc->fat.miniFreeList.size;
  d->mem->failReadsAfter = 0;
  uint32_t put = 7;
  EXPECT_EQ(s.h->Write(s, data.data(), 100, &put), -1);
  d->mem->failReadsAfter = -1;
  EXPECT_TRUE(e->chain->mini);
  EXPECT_EQ(e->entry.start, start);
  EXPECT_EQ(e->entry.size, 4000u);
  EXPECT_EQ(doc->fat.miniFreeList.size, freeMini);
  EXPECT_GE(doc->fat.freeList.size, freeSectors) << "the new sectors went back";
  ASSERT_EQ(s.h->Seek(s, 0, 0), 0);
  EXPECT_TRUE(readAll(s) == data);
  s.reset();
  EXPECT_TRUE(olefileTree(saveBytes(d->mem->bytes, "kept.cfb"))["S"].data == data);
}

}  // namespace
}  // namespace zqk::test
