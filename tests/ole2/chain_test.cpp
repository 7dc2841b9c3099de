// Block manager and sector chains: every stream of generated and peer-made
// files read through the chain layer against olefile, block-level edge cases
// (partial last block, runs, ranges) and chain reads at the data's end.
#include "support.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

Bytes fixture(const char* name, bool large = false) { return readBytes(fixtureDir(large) + "/" + name); }

void expectSameStreams(const Bytes& file, const std::map<uint32_t, Bytes>& want, const char* what) {
  auto d = openMem(file);
  ASSERT_EQ(d->rc, 0) << what;
  auto got = chainStreams(d->doc());
  // Every stream olefile lists reads the same; empty entries olefile skips
  // read empty here.
  for (const auto& [sid, bytes] : want) {
    ASSERT_TRUE(got.count(sid)) << what << " entry " << sid;
    EXPECT_TRUE(got[sid] == bytes) << what << " entry " << sid << " size " << bytes.size();
  }
  EXPECT_EQ(got.size(), want.size()) << what;
}

TEST(O2Chain, GeneratedFilesReadAsOlefileReadsThem) {
  struct Row { const char* file; const char* peerOf; bool large; } rows[] = {
      {"le512.cfb", "le512.cfb", false}, {"be512.cfb", "le512.cfb", false},
      {"le4096.cfb", "le4096.cfb", false}, {"be4096.cfb", "le4096.cfb", false},
      {"difat512.cfb", "difat512.cfb", true},
  };
  for (const auto& r : rows) {
    // Big-endian files have the little-endian file's layout: olefile reads
    // the little-endian twin.
    auto want = olefileStreams(fixtureDir(r.large) + "/" + r.peerOf);
    ASSERT_GE(want.size(), 6u);
    expectSameStreams(fixture(r.file, r.large), want, r.file);
  }
}

TEST(O2Chain, FilesWrittenByGsfAndOlefileRead) {
  std::string dir = makeTempDir("gsf");
  std::string src = dir + "/src";
  ASSERT_EQ(runCommand("mkdir -p '" + src + "/sub'"), 0);
  struct File { const char* name; size_t size; } files[] = {
      {"tiny", 1}, {"small", 100}, {"cut", 4096}, {"mid", 5000}, {"sub/inner", 3000}, {"sub/large", 70000}};
  uint32_t seed = 7;
  for (const auto& f : files) {
    std::string data(f.size, '\0');
    for (char& c : data) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    writeFile(src + "/" + f.name, data);
  }
  std::string ole = dir + "/gsf.ole";
  ASSERT_EQ(runCommand("cd '" + src + "' && gsf createole '" + ole + "' tiny small cut mid sub > /dev/null"), 0);
  auto want = olefileStreams(ole);
  EXPECT_EQ(want.size(), 6u);
  expectSameStreams(readBytes(ole), want, "gsf");

  std::string rewritten = dir + "/olefile.ole";
  ASSERT_EQ(runCommand("cp '" + ole + "' '" + rewritten + "' && /usr/bin/python3 '" ZQK_SOURCE_DIR
                       "/tests/ole2/olefile_write.py' '" + rewritten + "'"),
            0);
  auto rewrittenWant = olefileStreams(rewritten);
  EXPECT_NE(rewrittenWant.begin()->second, want.begin()->second);
  expectSameStreams(readBytes(rewritten), rewrittenWant, "olefile");
}

// A file of a header and whole blocks, block b filled with the byte b + 1,
// then tail extra bytes.
Bytes blocks(uint32_t n, uint32_t tail = 0) {
  Bytes b(512, 0);
  for (uint32_t i = 0; i < n; ++i) b.insert(b.end(), 512, static_cast<uint8_t>(i + 1));
  b.insert(b.end(), tail, 0xAB);
  return b;
}

TEST(O2Block, CountAndPartialLastBlock) {
  struct Row { size_t size; uint32_t count; uint32_t partial; } rows[] = {
      {0, 0, 0}, {100, 0, 0}, {512, 0, 0}, {513, 1, 1}, {1024, 1, 0}, {512 + 2 * 512 + 256, 3, 1}};
  for (const auto& r : rows) {
    MemStream mem(Bytes(r.size, 0));
    O2BlockManager bm;
    ASSERT_EQ(O2BlockManagerInit(&bm, mem.handle(), 512, 64, false), kO2Ok);
    EXPECT_EQ(bm.count, r.count) << r.size;
    EXPECT_EQ(bm.partial, r.partial) << r.size;
    uint8_t buf[512];
    uint32_t got = 7;
    if (r.count == 0) {
      EXPECT_EQ(O2BlockReadRun(&bm, 0, buf, 1, &got), kO2BadParameter);
      EXPECT_EQ(got, 0u);
    }
  }
}

TEST(O2Block, ReadsCheckEveryBlock) {
  MemStream mem(blocks(2, 256));  // blocks 0, 1 whole, block 2 half
  O2BlockManager bm;
  ASSERT_EQ(O2BlockManagerInit(&bm, mem.handle(), 512, 64, true), kO2Ok);
  uint8_t buf[4 * 512];
  uint32_t got = 0;
  // The partial last block reads whole: what the file has, then 0xFF.
  ASSERT_EQ(O2BlockRead(&bm, 2, buf), kO2Ok);
  EXPECT_EQ(buf[0], 0xAB);
  EXPECT_EQ(buf[255], 0xAB);
  EXPECT_EQ(buf[256], 0xFF);
  EXPECT_EQ(buf[511], 0xFF);
  struct Run { uint32_t first, n; O2Result rc; uint32_t got; } runs[] = {
      {0, 2, kO2Ok, 1024},             // whole blocks
      {1, 2, kO2Ok, 768},              // ends with the partial block
      {0, 3, kO2Ok, 1280},
      {0xFFFFFFFF, 2, kO2BadParameter, 0},  // would start in the header
      {0x7FFFFFFF, 2, kO2BadParameter, 0},  // past the last sector number
      {2, 2, kO2BadParameter, 0},      // beyond the file
      {3, 1, kO2BadParameter, 0},
      {0, 0, kO2BadParameter, 0},
  };
  for (const auto& r : runs) {
    EXPECT_EQ(O2BlockReadRun(&bm, r.first, buf, r.n, &got), r.rc) << r.first << "+" << r.n;
    EXPECT_EQ(got, r.got) << r.first << "+" << r.n;
  }
  // A short read inside the file is an error, in a run and in a block.
  mem.shortReadBy = 10;
  EXPECT_EQ(O2BlockReadRun(&bm, 0, buf, 2, &got), kO2ShortRead);
  EXPECT_EQ(O2BlockRead(&bm, 1, buf), kO2ShortRead);
  mem.shortReadBy = 0;
  EXPECT_EQ(O2BlockRead(&bm, 3, buf), kO2ShortRead);  // the block just past the end
  EXPECT_EQ(O2BlockRead(&bm, 4, buf), kO2BadParameter);
  EXPECT_EQ(O2BlockReadPart(&bm, 0, buf, 500, 13, &got), kO2BadParameter);
  // Read-only: nothing is written.
  EXPECT_EQ(O2BlockWrite(&bm, 0, buf), kO2BadParameter);
  EXPECT_EQ(O2BlockAppend(&bm, 1), kO2BadParameter);
  EXPECT_EQ(mem.writes, 0);
}

TEST(O2Block, AppendAfterAPartialBlockStartsOnTheBoundary) {
  MemStream mem(blocks(2, 100));
  O2BlockManager bm;
  ASSERT_EQ(O2BlockManagerInit(&bm, mem.handle(), 512, 64, false), kO2Ok);
  ASSERT_EQ(bm.count, 3u);
  ASSERT_EQ(O2BlockAppend(&bm, 2), kO2Ok);
  EXPECT_EQ(bm.count, 5u);
  EXPECT_EQ(bm.partial, 0u);
  ASSERT_EQ(mem.bytes.size(), 512u * 6);
  EXPECT_EQ(mem.bytes[512 + 2 * 512 + 99], 0xAB);  // the partial block's data stays
  EXPECT_EQ(mem.bytes[512 + 2 * 512 + 100], 0);    // padded
  uint8_t buf[512];
  ASSERT_EQ(O2BlockRead(&bm, 4, buf), kO2Ok);
  EXPECT_EQ(buf[0], 0);
  // A whole write of the partial last block clears the flag.
  MemStream mem2(blocks(1, 10));
  ASSERT_EQ(O2BlockManagerInit(&bm, mem2.handle(), 512, 64, false), kO2Ok);
  ASSERT_EQ(bm.partial, 1u);
  std::memset(buf, 0x11, sizeof buf);
  ASSERT_EQ(O2BlockWrite(&bm, 1, buf), kO2Ok);
  EXPECT_EQ(bm.partial, 0u);
  EXPECT_EQ(mem2.bytes.size(), 512u * 3);
}

// A regular chain over a blocks() file with the given sectors and length.
struct TestChain {
  MemStream mem;
  O2BlockManager bm{};
  O2Chain chain{};
  uint32_t length;
  TestChain(Bytes file, std::vector<uint32_t> sectors, uint32_t len, bool mini = false) : mem(std::move(file)), length(len) {
    EXPECT_EQ(O2BlockManagerInit(&bm, mem.handle(), 512, 64, true), kO2Ok);
    O2ChainCallbacks cb{};
    cb.length = sizeCallback;
    cb.lengthContext = &length;
    EXPECT_EQ(O2ChainInit(&chain, &bm, &cb, mini), kO2Ok);
    for (uint32_t s : sectors) EXPECT_EQ(O2ChainAppend(&chain, s), kO2Ok);
  }
  ~TestChain() { O2ChainFree(&chain); }
};

TEST(O2Chain, ReadsStopAtTheDataLength) {
  struct Row { uint32_t offset, length; O2Result rc; uint32_t got; } rows[] = {
      {0, 100, kO2EndOfFile, 100}, {0, 50, kO2Ok, 50}, {100, 10, kO2EndOfFile, 0},
      {150, 10, kO2EndOfFile, 0},  {90, 20, kO2EndOfFile, 10}, {0, 0, kO2Ok, 0},
      {0xFFFFFFF0, 0x20, kO2EndOfFile, 0},
  };
  for (const auto& r : rows) {
    TestChain t(blocks(3), {1}, 100);
    std::vector<uint8_t> buf(r.length + 1, 0x33);
    uint32_t got = 77;
    EXPECT_EQ(O2ChainRead(&t.chain, r.offset, buf.data(), r.length, &got), r.rc) << r.offset << "/" << r.length;
    EXPECT_EQ(got, r.got);
    for (uint32_t i = 0; i < r.length; ++i)
      ASSERT_EQ(buf[i], i < r.got ? 2 : 0xFF) << "byte " << i;  // block 1 holds 2s; the rest 0xFF
    EXPECT_EQ(buf[r.length], 0x33);
  }
}

TEST(O2Chain, RunsOfConsecutiveSectorsReadTogether) {
  // Sectors 7, 8, 9, 3: the middle reads as two stream reads.
  TestChain t(blocks(10), {7, 8, 9, 3}, 4 * 512);
  Bytes buf(4 * 512);
  uint32_t got = 0;
  t.mem.reads = 0;
  ASSERT_EQ(O2ChainRead(&t.chain, 0, buf.data(), 4 * 512, &got), kO2EndOfFile);
  EXPECT_EQ(got, 4u * 512);
  EXPECT_EQ(t.mem.reads, 2);
  EXPECT_EQ(buf[0], 8);
  EXPECT_EQ(buf[3 * 512 - 1], 10);
  EXPECT_EQ(buf[3 * 512], 4);
  // Head, middle and tail: from byte 100 for 3 blocks.
  t.mem.reads = 0;
  ASSERT_EQ(O2ChainRead(&t.chain, 100, buf.data(), 3 * 512, &got), kO2Ok);
  EXPECT_EQ(got, 3u * 512);
  EXPECT_EQ(t.mem.reads, 3);
  EXPECT_EQ(buf[411], 8);
  EXPECT_EQ(buf[412], 9);
  EXPECT_EQ(buf[3 * 512 - 1], 4);
}

TEST(O2Chain, ShortChainsAndOutsideSectorsAreShortReads) {
  struct Row { std::vector<uint32_t> sectors; uint32_t length; O2Result rc; } rows[] = {
      {{1, 2}, 3 * 512, kO2ShortRead},        // the chain lacks a sector
      {{1, 40}, 2 * 512, kO2ShortRead},       // beyond the file
      {{1, 0xFFFFFFFF}, 2 * 512, kO2ShortRead},
      {{0x80000001}, 100, kO2ShortRead},
      {{}, 100, kO2ShortRead},
      {{1, 2}, 2 * 512, kO2EndOfFile},
  };
  for (const auto& r : rows) {
    TestChain t(blocks(4), r.sectors, r.length);
    Bytes buf(r.length);
    uint32_t got = 0;
    EXPECT_EQ(O2ChainRead(&t.chain, 0, buf.data(), r.length, &got), r.rc);
  }
}

TEST(O2Chain, MiniReadsGoThroughTheContainer) {
  // Mini sectors 9 and 2 of a container whose sectors are 3 and 1 (8 mini
  // sectors each).
  TestChain t(blocks(4), {9, 2}, 100, true);
  static uint32_t container[] = {3, 1};
  t.chain.callbacks.miniToContainer = [](void*, uint32_t m) { return m / 8 < 2 ? container[m / 8] : 0xFFFFFFFFu; };
  Bytes buf(100);
  uint32_t got = 0;
  ASSERT_EQ(O2ChainRead(&t.chain, 0, buf.data(), 100, &got), kO2EndOfFile);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(buf[0], 2);    // mini 9: container sector 1 (block 1 = 2s)
  EXPECT_EQ(buf[64], 4);   // mini 2: container sector 3
  t.chain.sectors.data[1] = 17;  // beyond the container
  EXPECT_EQ(O2ChainRead(&t.chain, 0, buf.data(), 100, &got), kO2ShortRead);
}

TEST(O2Chain, DumpAndListOperations) {
  TestChain t(blocks(2), {5, 6, 5}, 0);
  EXPECT_EQ(O2ChainFind(&t.chain, 5), 2u);
  EXPECT_EQ(O2ChainFind(&t.chain, 9), 0xFFFFFFFFu);
  EXPECT_EQ(O2ChainGetAt(&t.chain, 3), 0xFFFFFFFFu);
  O2ChainRemoveAt(&t.chain, 0);
  EXPECT_EQ(O2ChainGetAt(&t.chain, 0), 6u);
  O2ChainDropLast(&t.chain, 5);
  EXPECT_EQ(O2ChainCount(&t.chain), 0u);
  EXPECT_EQ(O2ChainGetLast(&t.chain), 0xFFFFFFFFu);
  std::string path = makeTempDir("dump") + "/c.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  O2ChainDump(&t.chain, f, "C\n");
  ASSERT_EQ(O2ChainAppend(&t.chain, 12), kO2Ok);
  O2ChainDump(&t.chain, f, nullptr);
  O2ChainDump(nullptr, f, "x");
  std::fclose(f);
  std::string text = readFile(path);
  EXPECT_EQ(text.rfind("C\nChecking invariants: FALSE\n", 0), 0u);
  EXPECT_NE(text.find("EMPTY\n"), std::string::npos);
  EXPECT_NE(text.find("Chain element [0] is [12]\n"), std::string::npos);
  EXPECT_NE(text.find("NULL CHAIN MANAGER!\n"), std::string::npos);
}

}  // namespace
}  // namespace zqk::test
