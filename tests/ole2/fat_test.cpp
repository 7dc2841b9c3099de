// FAT manager: allocation order, reuse, write order, FAT and DIFAT growth
// (read back by olefile), mini-stream growth, read-only documents, and
// corrupt tables (cycles, duplicate or uncounted FAT locations).
#include "support.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

// Drives the FAT manager through chains that the tests build themselves, then compares its tables
// in memory with the bytes that reached the stream. A round trip has a fixed order: write the
// data, write the directory entries, link the first one below the root, copy the bytes out, drop
// the document, and read the copy back with two readers. Chains refer to the document's block
// layer and FAT, so they have to be freed before the document goes. The corruption tests patch FAT
// entries or header fields in a fixture before opening it.
Bytes fixture(const char* name) { return readBytes(fixtureDir() + "/" + name); }

// Asks the FAT manager and not the raw bytes. A failed lookup is recorded as a test failure and
// gives 0, which is also a valid sector number.
uint32_t fatEntry(O2Document* doc, uint32_t s) {
  uint32_t v = 0;
  EXPECT_EQ(O2FatGetEntry(&doc->fat, s, &v), kO2Ok) << s;
  return v;
}

// A stream entry of a new document, written through the chain layer.
struct NewStream {
  O2Document* doc;
  uint32_t number;
  O2Chain chain{};
  uint32_t size = 0;
  NewStream(O2Document* d, uint32_t n, bool mini) : doc(d), number(n) {
    O2ChainCallbacks cb = O2FatChainCallbacks(&doc->fat, n, mini);
    cb.length = sizeCallback;
    // The chain learns its stream's length through this pointer, so a NewStream must stay where it
    // was built; a copy would leave the chain looking at the old object's size.
    cb.lengthContext = &size;
    EXPECT_EQ(O2ChainInit(&chain, &doc->blocks, &cb, mini), kO2Ok);
  }
  ~NewStream() { O2ChainFree(&chain); }
  O2Result write(const Bytes& data) {
    // A new document has no mini FAT, so it has to exist before the first mini sector is
    // allocated.
    if (chain.mini) {
      if (O2Result rc = O2DocumentEnsureMiniFat(doc)) return rc;
    }
    uint32_t put = 0;
    O2Result rc = O2ChainWrite(&chain, 0, data.data(), static_cast<uint32_t>(data.size()), &put);
    // Taken over even when the write fails, so that the size matches the bytes that were stored.
    size = put;
    return rc;
  }
  // Writes the directory entry: name, stream type, start, size, right link.
  void entry(const char16_t* name, uint32_t right) {
    O2EntryTemplate tpl{};
    size_t n = std::char_traits<char16_t>::length(name);
    std::memcpy(tpl.name, name, n * 2);
    // The length counts the terminator and is in bytes: u"Big" gives 2 * (3 + 1) = 8.
    tpl.nameLength = static_cast<uint16_t>(2 * (n + 1));
    tpl.type = kEntryStream;
    uint8_t raw[kDirEntrySize];
    // Must come before the stores below: raw starts uninitialised, and the links, start and size
    // are patched into the filled entry.
    O2PropertyFillRaw(raw, tpl, doc->header.byteOrder);
    // Siblings hang together by right links alone, so callers have to number them in ascending
    // directory order, where a shorter name comes first: "Big" before "Small".
    O2Store32(raw + kEntryRight, right, doc->header.byteOrder);
    // An empty stream has no first sector to ask the chain for. For a mini chain the value is a
    // mini-sector number.
    O2Store32(raw + kEntryStart, size ? O2ChainGetAt(&chain, 0) : kEndOfChain, doc->header.byteOrder);
    O2Store32(raw + kEntrySize, size, doc->header.byteOrder);
    ASSERT_EQ(O2DirectoryWriteRaw(&doc->directory, number, raw), kO2Ok);
  }
};

void setRootChild(O2Document* doc, uint32_t child) {
  uint8_t raw[kDirEntrySize];
  // Read, change one field, write back: the root entry also holds the start and size of the
  // mini-stream container, which a freshly made entry would wipe out.
  ASSERT_EQ(O2DirectoryReadRaw(&doc->directory, 0, raw), kO2Ok);
  O2Store32(raw + kEntryChild, child, doc->header.byteOrder);
  ASSERT_EQ(O2DirectoryWriteRaw(&doc->directory, 0, raw), kO2Ok);
}

Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  // The same seed gives the same bytes. They are taken from bits 16 to 23, because the lowest bits
  // of such a generator repeat after a short period.
  for (auto& c : b) c = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  return b;
}

// Saves the document's bytes and checks that olefile and our own reader see
// the streams as written.
void expectReadBack(const Bytes& file, const std::map<uint32_t, Bytes>& streams) {
  std::string path = makeTempDir("rb") + "/doc.cfb";
  writeFile(path, std::string(file.begin(), file.end()));
  auto peer = olefileStreams(path);
  // The loops look up only the expected entries, so a surplus stream would go unnoticed without
  // this count.
  EXPECT_EQ(peer.size(), streams.size());
  for (const auto& [sid, data] : streams) EXPECT_TRUE(peer[sid] == data) << "olefile, entry " << sid;
  auto d = openMem(file);
  ASSERT_EQ(d->rc, 0);
  auto ours = chainStreams(d->doc());
  for (const auto& [sid, data] : streams) EXPECT_TRUE(ours[sid] == data) << "reopened, entry " << sid;
}

TEST(O2Fat, NewDocumentAllocatesFromSectorTwoAndReusesFreedSectors) {
  auto d = createMem();
  ASSERT_EQ(d->rc, 0);
  O2Document* doc = d->doc();
  // One FAT sector describes 128 sectors, and two of them are taken by the FAT and the directory.
  EXPECT_EQ(doc->fat.freeList.size, 126u);
  NewStream a(doc, 1, false);
  ASSERT_EQ(O2FatExtendChain(&doc->fat, 1, &a.chain, 3), kO2Ok);
  EXPECT_EQ(std::vector<uint32_t>(a.chain.sectors.data, a.chain.sectors.data + 3), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(fatEntry(doc, 2), 3u);
  EXPECT_EQ(fatEntry(doc, 3), 4u);
  EXPECT_EQ(fatEntry(doc, 4), kEndOfChain);
  // Allocation alone extends the file: the header and sectors 0 to 4 make 6 * 512 bytes, although
  // no data has been written.
  EXPECT_EQ(d->mem->bytes.size(), 512u * 6);
  EXPECT_EQ(doc->fat.owners.data[3], 1u);
  ASSERT_EQ(O2FatFreeSector(&doc->fat, false, 3), kO2Ok);
  EXPECT_EQ(fatEntry(doc, 3), kFreeSector);
  EXPECT_EQ(doc->fat.owners.data[3], kFreeSector);
  NewStream b(doc, 2, false);
  ASSERT_EQ(O2FatExtendChain(&doc->fat, 2, &b.chain, 2), kO2Ok);
  EXPECT_EQ(b.chain.sectors.data[0], 3u);  // freed last, used first
  // Sectors 2 and 4 still belong to the first chain, so after the freed 3 the next one is 5.
  EXPECT_EQ(b.chain.sectors.data[1], 5u);
}

TEST(O2Fat, ANewSectorEndsTheChainBeforeTheLinkToIt) {
  auto d = createMem();
  O2Document* doc = d->doc();
  NewStream a(doc, 1, false);
  ASSERT_EQ(O2FatExtendChain(&doc->fat, 1, &a.chain, 1), kO2Ok);
  // Switched on after the first extension, so the log holds only the writes of the second.
  d->mem->logWrites = true;
  ASSERT_EQ(O2FatExtendChain(&doc->fat, 1, &a.chain, 1), kO2Ok);
  // Writes of FAT sector 0 (file offset 512), in order: entry 3 becomes -2
  // while entry 2 still ends the chain; then entry 2 links to 3.
  std::vector<Bytes> fatWrites;
  for (const auto& [pos, bytes] : d->mem->writeLog)
    if (pos == 512) fatWrites.push_back(bytes);
  ASSERT_EQ(fatWrites.size(), 2u);
  auto entry = [](const Bytes& b, int i) { return b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t{b[4 * i + 3]} << 24; };
  // With this order a stop between the two writes loses one unused sector at worst. The other way
  // round, entry 2 would link to a sector that the FAT still calls free.
  EXPECT_EQ(entry(fatWrites[0], 3), kEndOfChain);
  EXPECT_EQ(entry(fatWrites[0], 2), kEndOfChain);
  EXPECT_EQ(entry(fatWrites[1], 2), 3u);
}

TEST(O2Fat, GrowthAddsFatSectorsAtTheEnd) {
  auto d = createMem();
  O2Document* doc = d->doc();
  NewStream a(doc, 1, false);
  // Sectors 2 to 127 offer 126 places, too few for 200, so the FAT has to grow during this call.
  ASSERT_EQ(O2FatExtendChain(&doc->fat, 1, &a.chain, 200), kO2Ok);
  // The new FAT sector takes the last free sector (2); the free sectors it
  // describes (128-255) are used first, in ascending order, then the rest of
  // the first FAT sector's.
  EXPECT_EQ(doc->header.fatCount, 2u);
  EXPECT_EQ(doc->header.difat[1], 2u);
  EXPECT_EQ(fatEntry(doc, 2), kFatSectorMark);
  EXPECT_EQ(O2ChainFind(&a.chain, 2), 0xFFFFFFFFu);
  EXPECT_EQ(a.chain.sectors.data[0], 128u);
  EXPECT_EQ(a.chain.sectors.data[127], 255u);
  EXPECT_EQ(a.chain.sectors.data[128], 3u);
  // The 128 sectors from 128 to 255 leave 200 - 128 = 72 to find, which are 3 to 74.
  EXPECT_EQ(a.chain.sectors.data[199], 74u);
  EXPECT_EQ(fatEntry(doc, 74), kEndOfChain);
  EXPECT_EQ(fatEntry(doc, 255), 3u);
  // Sector 255 is in use, so the file reaches from the header through 256 sectors, though sectors
  // 75 to 127 are still free.
  EXPECT_EQ(d->mem->bytes.size(), 512u * 257);
}

TEST(O2Fat, SevenMebibytesBringADifatThatOlefileReads) {
  auto d = createMem();
  ASSERT_EQ(d->rc, 0);
  O2Document* doc = d->doc();
  // This is 7647232 bytes or 14936 sectors. The 109 FAT sectors that the header can list cover 109
  // * 128 = 13952, so more are needed and their locations must go to a DIFAT sector.
  Bytes big = pattern(7 * 1024 * 1024 + 300 * 1024, 1);
  Bytes small = pattern(3000, 2);
  {
    NewStream a(doc, 1, false);
    ASSERT_EQ(a.write(big), kO2Ok);
    EXPECT_EQ(a.size, big.size());
    // A directory entry does not say which kind of chain it has; readers decide by the size. At
    // 3000 bytes, below the cutoff of 4096, this stream has to be a mini chain.
    NewStream b(doc, 2, true);
    ASSERT_EQ(b.write(small), kO2Ok);
    a.entry(u"Big", 2);
    b.entry(u"Small", kFreeSector);
    setRootChild(doc, 1);
  }
  // The 110th FAT sector brought the DIFAT; its sector lies in the FAT's
  // reach and is marked as a DIFAT sector.
  EXPECT_GE(doc->header.fatCount, 110u);
  EXPECT_EQ(doc->header.difatCount, 1u);
  uint32_t difat = doc->header.difatStart;
  ASSERT_TRUE(O2IsRegularSector(difat));
  // A DIFAT sector beyond the range of the FAT would have no entry to carry its mark.
  EXPECT_LT(difat, doc->header.fatCount * 128u);
  EXPECT_EQ(fatEntry(doc, difat), kDifatSectorMark);
  // Copied first, because the stream's bytes belong to the object that reset destroys.
  Bytes file = d->mem->bytes;
  d.reset();
  expectReadBack(file, {{1, big}, {2, small}});
}

TEST(O2Fat, MiniStreamsGrowTheMiniFatAndContainer) {
  auto d = createMem();
  O2Document* doc = d->doc();
  // 100 bytes take two mini sectors of 64, so the second stream starts at 2. The third, one byte
  // below the cutoff, takes 64 and ends at 67, which fits the 128 entries of one mini-FAT sector.
  Bytes one = pattern(100, 3), two = pattern(100, 4), three = pattern(4095, 5);
  {
    NewStream a(doc, 1, true), b(doc, 2, true), c(doc, 3, true);
    ASSERT_EQ(a.write(one), kO2Ok);
    ASSERT_EQ(b.write(two), kO2Ok);
    ASSERT_EQ(c.write(three), kO2Ok);
    EXPECT_EQ(a.chain.sectors.data[0], 0u);
    EXPECT_EQ(b.chain.sectors.data[0], 2u);
    a.entry(u"A", 2);
    b.entry(u"B", 3);
    c.entry(u"C", kFreeSector);
    setRootChild(doc, 1);
  }
  EXPECT_EQ(doc->header.miniFatCount, 1u);
  O2RootInfo root{};
  ASSERT_EQ(O2DirectoryGetRootInfo(&doc->directory, &root), kO2Ok);
  EXPECT_EQ(root.start, O2ChainGetAt(&doc->fat.containerChain, 0));
  // The root's size covers whole container sectors and is not cut at the last mini sector in use.
  EXPECT_EQ(root.size, O2ChainCount(&doc->fat.containerChain) * 512);
  EXPECT_GE(root.size, (2 + 2 + 64) * 64u);
  Bytes file = d->mem->bytes;
  d.reset();
  expectReadBack(file, {{1, one}, {2, two}, {3, three}});
}

TEST(O2Fat, ReadOnlyDocumentsNeverWrite) {
  auto d = openMem(fixture("le512.cfb"));
  ASSERT_EQ(d->rc, 0);
  O2Document* doc = d->doc();
  // A read-only open counts the free sectors but keeps no list of them, since it will never hand
  // one out.
  EXPECT_EQ(doc->fat.freeList.size, 0u);
  EXPECT_GT(doc->fat.freeCount, 0u);
  auto es = entries(doc);
  const Entry* big = nullptr;
  for (const auto& e : es)
    if (e.type == kEntryStream && e.size == 5000) big = &e;
  ASSERT_NE(big, nullptr);
  StreamChain c(doc, *big);
  uint8_t buf[600] = {};
  // The odd start value shows that a refused write sets the count to zero.
  uint32_t put = 9;
  EXPECT_EQ(O2ChainWrite(&c.chain, 0, buf, 10, &put), kO2BadParameter);
  EXPECT_EQ(put, 0u);
  // Ten sectors hold 5120 bytes, so writing 600 at 5000 would need an eleventh.
  EXPECT_EQ(O2ChainWrite(&c.chain, 5000, buf, 600, &put), kO2BadParameter);  // would extend
  EXPECT_EQ(O2FatExtendChain(&doc->fat, 1, &c.chain, 1), kO2BadParameter);
  EXPECT_EQ(O2FatExtendMiniChain(&doc->fat, 1, &c.chain, 1), kO2BadParameter);
  EXPECT_EQ(O2FatFreeSector(&doc->fat, false, c.chain.sectors.data[0]), kO2BadParameter);
  EXPECT_EQ(O2FatFreeSector(&doc->fat, true, 0), kO2BadParameter);
  EXPECT_EQ(O2HeaderWrite(&doc->header), kO2BadParameter);
  O2RootInfo root{};
  ASSERT_EQ(O2DirectoryGetRootInfo(&doc->directory, &root), kO2Ok);
  EXPECT_EQ(O2DirectorySetRootInfo(&doc->directory, &root), kO2BadParameter);
  // Counts from the open onwards, so neither the open nor a refused call may have touched the
  // stream.
  EXPECT_EQ(d->mem->writes, 0);
}

// The le512 fixture opened once to learn where a stream's sectors are.
std::vector<uint32_t> sectorsOf(const Bytes& file, uint32_t size) {
  auto d = openMem(file);
  for (const auto& e : entries(d->doc()))
    if (e.type == kEntryStream && e.size == size) {
      StreamChain c(d->doc(), e);
      // Copies the numbers out before the chain and the document are destroyed. If no stream has
      // the size, the result is empty, so callers check the count before indexing.
      return std::vector<uint32_t>(c.chain.sectors.data, c.chain.sectors.data + c.chain.sectors.size);
    }
  return {};
}

void putFat(Bytes& file, uint32_t s, uint32_t v) {
  // Takes the low 16 bits of the first FAT location, and s must stay below 128, or the write would
  // land in another sector.
  size_t at = 512 + 512 * static_cast<size_t>(file[76] | file[77] << 8) + 4 * s;  // FAT sector 0 of the fixture
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(O2Fat, CyclesEndChainsAtTheRepeat) {
  Bytes file = fixture("le512.cfb");
  auto big = sectorsOf(file, 5000);
  ASSERT_EQ(big.size(), 10u);
  // The chain now runs 0, 1, 2, 3 and back to 1, so loading stops with four sectors. They hold
  // 2048 bytes, and a read of 5000 comes up short.
  putFat(file, big[3], big[1]);  // the fourth sector links back to the second
  auto d = openMem(file);
  ASSERT_EQ(d->rc, 0);
  for (const auto& e : entries(d->doc())) {
    if (e.size != 5000) continue;
    StreamChain c(d->doc(), e);
    EXPECT_EQ(c.rc, kO2Ok);
    EXPECT_EQ(O2ChainCount(&c.chain), 4u);
    Bytes buf(5000);
    uint32_t got = 0;
    EXPECT_EQ(O2ChainRead(&c.chain, 0, buf.data(), 5000, &got), kO2ShortRead);
  }
  // A chain into a sector past the file fails to load.
  file = fixture("le512.cfb");
  // Here 5000 is a sector number, not the stream's size. The error appears when StreamChain loads
  // the chain.
  putFat(file, big[2], 5000);
  d = openMem(file);
  for (const auto& e : entries(d->doc()))
    if (e.size == 5000) {
      StreamChain c(d->doc(), e);
      EXPECT_EQ(c.rc, kO2BadParameter);
    }
}

TEST(O2Fat, OnlyCountedFatSectorsAreScannedOnceEach) {
  const Bytes plain = fixture("le512.cfb");
  // Opened for writing, because a read-only document keeps its free list empty and there would be
  // nothing to compare.
  auto base = openMem(plain, 0 | kO2ModeKeepFile);
  ASSERT_EQ(base->rc, 0);
  const uint32_t freeSectors = base->doc()->fat.freeList.size;
  ASSERT_GT(freeSectors, 0u);
  // Scanning a FAT sector twice would put its free sectors on the list twice, and one sector could
  // then go to two streams. The equal free count rules that out.
  struct Row { uint32_t fatCount; uint32_t entry1; IOERR rc; uint32_t free; } rows[] = {
      {1, 0, 0, freeSectors},     // an uncounted header entry is ignored
      {1, 3, 0, freeSectors},
      {2, 0, 0, freeSectors},     // the same location twice: scanned once
      {0, 0xFFFFFFFF, -1, 0},     // no FAT at all: nothing can be looked up
  };
  for (const auto& r : rows) {
    Bytes file = plain;
    for (int i = 0; i < 4; ++i) {
      // Offset 44 holds the number of FAT sectors, and offset 80 the second location in the
      // header.
      file[44 + i] = static_cast<uint8_t>(r.fatCount >> (8 * i));
      file[80 + i] = static_cast<uint8_t>(r.entry1 >> (8 * i));
    }
    auto d = openMem(file, kO2ModeKeepFile);
    EXPECT_EQ(d->rc, r.rc) << r.fatCount << " " << r.entry1;
    if (d->rc == 0) {
      EXPECT_EQ(d->doc()->fat.freeList.size, r.free);
    }
  }
}

TEST(O2Fat, MiniChainsStayInsideTheMiniFat) {
  Bytes file = fixture("le512.cfb");
  auto d = openMem(file);
  ASSERT_EQ(d->rc, 0);
  O2Document* doc = d->doc();
  O2Chain chain;
  O2ChainCallbacks cb = O2FatChainCallbacks(&doc->fat, 1, true);
  ASSERT_EQ(O2ChainInit(&chain, &doc->blocks, &cb, true), kO2Ok);
  // The first number past the table gives kO2InvalidState, while the end-of-chain mark as a start
  // gives kO2BadParameter.
  EXPECT_EQ(O2FatLoadMiniChain(&doc->fat, &chain, 128), kO2InvalidState);  // one mini-FAT sector: 0-127
  O2ChainFree(&chain);
  // Initialised afresh, so nothing left by the failed load can influence the next one.
  ASSERT_EQ(O2ChainInit(&chain, &doc->blocks, &cb, true), kO2Ok);
  EXPECT_EQ(O2FatLoadMiniChain(&doc->fat, &chain, 0xFFFFFFFE), kO2BadParameter);
  // A 512-byte sector holds 8 mini sectors, so 127 * 8 = 1016 asks for container sector 127. The
  // container is shorter, and 0xFFFFFFFF means there is no such sector.
  EXPECT_EQ(O2FatMiniToSector(&doc->fat, 127 * 8), 0xFFFFFFFFu);
  O2ChainFree(&chain);
}

TEST(O2Fat, DumpStatus) {
  auto d = createMem();
  std::string path = makeTempDir("dump") + "/f.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  O2FatDumpStatus(&d->doc()->fat, f, nullptr);
  std::fclose(f);
  std::string text = readFile(path);
  EXPECT_EQ(text.rfind("FAT MANAGER CURRENT STATUS\n==========================\n", 0), 0u);
  // The total counts what the FAT can describe, 128 sectors, not the two that the file has.
  EXPECT_NE(text.find("Total blockcount:      [128]\n"), std::string::npos);
  EXPECT_NE(text.find("\nFD\n"), std::string::npos);  // sector 0 a FAT sector, 1 the directory's end
  EXPECT_NE(text.find("BLOCK 0 in the FAT is block 0\n"), std::string::npos);
}

}  // namespace
}  // namespace zqk::test
