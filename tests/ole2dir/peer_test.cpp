// Storages and streams against the peers: every element of files written by
// the fixture generator, libgsf and olefile opens by name and reads as
// olefile reads it; files we write (every kind of stream, deep and wide
// storages, class ids) pass olefile in strict mode, gsf and 7z, and reopen
// through us for writing and extending.
#include <algorithm>
#include <random>
#include <sstream>

#include "helpers.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

// A compound file that gsf writes from a folder tree: streams around the
// mini-stream cutoff, a storage with a large stream and a nested storage.
std::string gsfFile() {
  std::string dir = makeTempDir("gsf");
  std::string src = dir + "/src";
  EXPECT_EQ(runCommand("mkdir -p '" + src + "/sub/deeper'"), 0);
  struct File { const char* name; size_t size; } files[] = {
      {"tiny", 1}, {"small", 100}, {"cut", 4096}, {"below", 4095}, {"mid", 5000}, {"sub/inner", 3000},
      {"sub/large", 70000}, {"sub/deeper/leaf", 10}, {"Zeta_", 7}, {"zeta", 8}};
  uint32_t seed = 11;
  for (const auto& f : files) {
    Bytes b = pattern(f.size, seed++);
    writeFile(src + "/" + f.name, std::string(b.begin(), b.end()));
  }
  std::string ole = dir + "/gsf.ole";
  EXPECT_EQ(runCommand("cd '" + src + "' && gsf createole '" + ole + "' tiny small cut below mid sub Zeta_ zeta > /dev/null 2>&1"),
            0);
  return ole;
}

TEST(O2Peers, FixturesOpenByNameAndReadAsOlefileReads) {
  std::string gsf = gsfFile();
  std::string rewritten = makeTempDir("rw") + "/olefile.ole";
  ASSERT_EQ(runCommand("cp '" + gsf + "' '" + rewritten + "' && /usr/bin/python3 '" ZQK_SOURCE_DIR
                       "/tests/ole2/olefile_write.py' '" + rewritten + "'"),
            0);
  const std::string& dir = fixtureDir(true);
  struct Row { std::string file, peer; } rows[] = {
      {dir + "/le512.cfb", dir + "/le512.cfb"},   {dir + "/be512.cfb", dir + "/le512.cfb"},
      {dir + "/le4096.cfb", dir + "/le4096.cfb"}, {dir + "/be4096.cfb", dir + "/le4096.cfb"},
      {dir + "/difat512.cfb", dir + "/difat512.cfb"}, {gsf, gsf}, {rewritten, rewritten},
  };
  for (const auto& r : rows) {
    // Big-endian files have their little-endian twin's layout: olefile reads
    // the twin.
    Tree want = olefileTree(r.peer);
    ASSERT_GE(want.size(), 6u) << r.file;
    Handle root;
    ASSERT_EQ(openPath(r.file, IOOPEN_READ, root), 0) << r.file;
    ASSERT_EQ(root.kind(), 34u) << r.file;
    expectSameTree(ourTree(root), want, r.file);
  }
}

// What a test wrote: the tree olefile must see.
struct Written {
  Tree tree;
  void stream(const std::string& path, const Bytes& data, const std::string& classId = "-") {
    tree[path] = Node{"stream", data.size(), classId, data};
  }
  void storage(const std::string& path, const std::string& classId = "-") { tree[path] = Node{"storage", 0, classId, {}}; }
};

const uint8_t kRootClass[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kManyClass[16] = {0xEF, 0xBE, 0xAD, 0xDE, 0x34, 0x12, 0x78, 0x56, 9, 8, 7, 6, 5, 4, 3, 2};
const uint8_t kStreamClass[16] = {1, 0, 0, 0, 2, 0, 3, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

void writeDocument(IOHandle* root, Written& w) {
  Handle s;
  ASSERT_EQ(createStream(root, u"Empty", s), 0);
  w.stream("Empty", {});
  Bytes small = pattern(100, 1), large = pattern(70000, 2), moved = pattern(4100, 3), cut = pattern(4096, 4);
  ASSERT_EQ(createStream(root, u"Small", s), 0);
  writeAll(s, small);
  w.stream("Small", small);
  ASSERT_EQ(createStream(root, u"Large", s), 0);
  writeAll(s, Bytes(large.begin(), large.begin() + 30000));
  writeAll(s, Bytes(large.begin() + 30000, large.end()));
  w.stream("Large", large);
  // 4,000 bytes stay in the mini stream; 100 more move them out of it.
  ASSERT_EQ(createStream(root, u"Moved", s), 0);
  writeAll(s, Bytes(moved.begin(), moved.begin() + 4000));
  writeAll(s, Bytes(moved.begin() + 4000, moved.end()));
  ASSERT_EQ(tm(s)->SetClass(s, kStreamClass), 0);
  w.stream("Moved", moved, classIdText(kStreamClass));
  ASSERT_EQ(createStream(root, u"AtCutoff", s), 0);
  writeAll(s, cut);
  w.stream("AtCutoff", cut);

  // Storages nested 10 deep, a stream at the bottom.
  std::vector<Handle> chain;
  IOHandle* at = root;
  std::string path;
  for (int i = 0; i < 10; ++i) {
    Handle next;
    std::string name = "L" + std::to_string(i);
    ASSERT_EQ(createStorage(at, u16(name), next), 0);
    path += (i ? "/" : "") + name;
    w.storage(path);
    chain.push_back(std::move(next));
    at = chain.back();
  }
  Bytes deep = pattern(50, 5);
  ASSERT_EQ(createStream(at, u"Deep", s), 0);
  writeAll(s, deep);
  w.stream(path + "/Deep", deep);
  chain.clear();

  // 1,000 children of one storage, made in a shuffled order.
  Handle many;
  ASSERT_EQ(createStorage(root, u"Many", many), 0);
  ASSERT_EQ(sm(many)->SetClass(many, kManyClass), 0);
  w.storage("Many", classIdText(kManyClass));
  std::vector<int> order(1000);
  for (int i = 0; i < 1000; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i : order) {
    char name[16];
    std::snprintf(name, sizeof name, "c%04d", i);
    Bytes data = pattern(static_cast<size_t>(i % 5) * 9, static_cast<uint32_t>(i));
    ASSERT_EQ(createStream(many, u16(name), s), 0) << name;
    if (!data.empty()) writeAll(s, data);
    w.stream(std::string("Many/") + name, data);
  }
  ASSERT_EQ(IOSetInfo(root, IOSPEC_DOCUMENT, 1, const_cast<uint8_t*>(kRootClass)), 0);
}

// gsf's listing: path -> "d" or the stream's size.
std::map<std::string, std::string> gsfList(const std::string& file) {
  std::string out = makeTempDir("gsfl") + "/list.txt";
  EXPECT_EQ(runCommand("gsf list '" + file + "' > '" + out + "'"), 0);
  std::map<std::string, std::string> got;
  std::istringstream in(readFile(out));
  std::string line;
  std::getline(in, line);  // the file's name
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> words;
    for (std::string w; f >> w;) words.push_back(w);
    if (words.size() < 3 || words.back() == "*root*") continue;
    got[words.back()] = words[0] == "d" ? "d" : words[words.size() - 2];
  }
  return got;
}

// 7z's listing: path -> "D" for a storage (listed without a size) or the
// stream's size.
std::map<std::string, std::string> sevenZipList(const std::string& file) {
  std::string out = makeTempDir("7zl") + "/list.txt";
  EXPECT_EQ(runCommand("7z l -ba -slt '" + file + "' > '" + out + "'"), 0);
  std::map<std::string, std::string> got;
  std::istringstream in(readFile(out));
  std::string line, path;
  while (std::getline(in, line)) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Size = ", 0) == 0 && !path.empty()) got[path] = line.size() > 7 ? line.substr(7) : "D";
  }
  return got;
}

void expectPeersAgree(const std::string& file, const Written& w) {
  expectSameTree(olefileTree(file), w.tree, "olefile " + file);
  auto gsf = gsfList(file);
  auto seven = sevenZipList(file);
  EXPECT_EQ(gsf.size(), w.tree.size());
  EXPECT_EQ(seven.size(), w.tree.size());
  for (const auto& [path, node] : w.tree) {
    std::string size = node.type == "storage" ? "" : std::to_string(node.size);
    EXPECT_EQ(gsf[path], node.type == "storage" ? "d" : size) << "gsf " << path;
    EXPECT_EQ(seven[path], node.type == "storage" ? "D" : size) << "7z " << path;
  }
  for (const char* name : {"Small", "Large", "Moved", "L0/L1/L2/L3/L4/L5/L6/L7/L8/L9/Deep", "Many/c0999"}) {
    std::string out = makeTempDir("cat") + "/data";
    ASSERT_EQ(runCommand("gsf cat '" + file + "' '" + name + "' > '" + out + "'"), 0) << name;
    EXPECT_TRUE(readBytes(out) == w.tree.at(name).data) << "gsf cat " << name;
  }
}

TEST(O2Peers, FilesWeWritePassOlefileGsfAnd7zAndReopenForWriting) {
  std::string file = makeTempDir("ours") + "/ours.cfb";
  std::u16string wfile = u16(file);
  Written w;
  {
    Handle root;
    ASSERT_EQ(O2StgCreateStorageEx(wfile.c_str(), 2, 0, 0, nullptr, nullptr, nullptr, root.out()), 0);
    writeDocument(root, w);
    if (HasFatalFailure()) return;
  }
  expectPeersAgree(file, w);
  {
    Handle root;
    ASSERT_EQ(O2StgOpenStorageEx(wfile.c_str(), 0, 0, 0, nullptr, nullptr, nullptr, root.out()), 0);
    expectSameTree(ourTree(root), w.tree, "reopened");
    uint8_t cls[16] = {};
    ASSERT_EQ(root.h->GetInfo(root, IOINFO_CLASSID, cls), 0);
    EXPECT_EQ(std::memcmp(cls, kRootClass, 16), 0);
  }
  // Reopened for writing: streams extended (a small one out of the mini
  // stream), new children in the wide storage and a new storage.
  {
    Handle root;
    ASSERT_EQ(O2StgOpenStorageEx(wfile.c_str(), 2, 0, 0, nullptr, nullptr, nullptr, root.out()), 0);
    Handle s, many, added;
    for (const char* name : {"Small", "Large"}) {
      ASSERT_EQ(openStream(root, u16(name), s), 0);
      Bytes more = pattern(5000, 9);
      ASSERT_EQ(s.h->Seek(s, 2, 0), 0);
      writeAll(s, more);
      Node& n = w.tree[name];
      n.data.insert(n.data.end(), more.begin(), more.end());
      n.size = n.data.size();
    }
    ASSERT_EQ(openStorage(root, u"Many", many), 0);
    ASSERT_EQ(createStream(many, u"c1000", s), 0);
    writeAll(s, pattern(30, 10));
    w.stream("Many/c1000", pattern(30, 10));
    ASSERT_EQ(createStorage(root, u"Added", added), 0);
    w.storage("Added");
    ASSERT_EQ(createStream(added, u"Inside", s), 0);
    writeAll(s, pattern(9000, 11));
    w.stream("Added/Inside", pattern(9000, 11));
  }
  expectPeersAgree(file, w);
  Handle root;
  ASSERT_EQ(openPath(file, IOOPEN_READ, root), 0);
  expectSameTree(ourTree(root), w.tree, "extended");
}

TEST(O2Peers, BigEndianFilesAreWrittenInTheirOwnOrder) {
  // The big-endian fixture extended, and its little-endian twin extended the
  // same way: olefile reads the twin, we read both, and they must agree.
  const std::string& dir = fixtureDir();
  Tree want;
  for (const char* name : {"le512.cfb", "be512.cfb"}) {
    auto d = openMem(readBytes(dir + "/" + name), kO2ModeKeepFile);
    ASSERT_EQ(d->rc, 0) << name;
    Handle s, sub;
    ASSERT_EQ(openStream(d->root, u"Small", s), 0);
    ASSERT_EQ(s.h->Seek(s, 2, 0), 0);
    writeAll(s, pattern(6000, 1));  // out of the mini stream
    ASSERT_EQ(openStorage(d->root, u"Sub", sub), 0);
    ASSERT_EQ(createStream(sub, u"NewMini", s), 0);
    writeAll(s, pattern(300, 2));
    ASSERT_EQ(createStorage(d->root, u"NewStorage", sub), 0);
    ASSERT_EQ(createStream(sub, u"NewBig", s), 0);
    writeAll(s, pattern(20000, 3));
    ASSERT_EQ(sm(sub)->SetClass(sub, kManyClass), 0);
    s.reset();
    sub.reset();
    d->root->Close(d->root);
    d->root = nullptr;
    auto again = openMem(d->mem->bytes);
    ASSERT_EQ(again->rc, 0) << name;
    Tree t = ourTree(again->root);
    if (want.empty()) {
      want = olefileTree(saveBytes(d->mem->bytes, name));
      EXPECT_EQ(want["NewStorage"].classId, classIdText(kManyClass));
      EXPECT_EQ(want["Small"].size, 6100u);
    }
    expectSameTree(t, want, name);
  }
}

TEST(O2Peers, WideStoragesOfOtherWritersAreIndexed) {
  // gsf links a storage's children as one sorted chain: a search by the tree
  // walks it, so the first long search makes the storage's index.
  std::string dir = makeTempDir("wide");
  ASSERT_EQ(runCommand("mkdir -p '" + dir + "/src/W'"), 0);
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%03d", i);
    Bytes b = pattern(static_cast<size_t>(i), static_cast<uint32_t>(i));
    writeFile(dir + "/src/W/" + name, std::string(b.begin(), b.end()));
  }
  std::string file = dir + "/wide.ole";
  ASSERT_EQ(runCommand("cd '" + dir + "/src' && gsf createole '" + file + "' W > /dev/null 2>&1"), 0);
  Handle root, w, s;
  ASSERT_EQ(openPath(file, IOOPEN_READ | IOOPEN_WRITE, root), 0);
  ASSERT_EQ(openStorage(root, u"W", w), 0);
  O2Property* entry = O2StorageFromHandle(w)->entry;
  EXPECT_EQ(entry->indexed, 0u);
  for (int i : {199, 0, 150, 7}) {
    char name[16];
    std::snprintf(name, sizeof name, "K%03d", i);
    ASSERT_EQ(openStream(w, u16(name), s), 0) << name;
    EXPECT_TRUE(readAll(s) == pattern(static_cast<size_t>(i), static_cast<uint32_t>(i))) << name;
  }
  EXPECT_EQ(entry->indexed, 1u);
  EXPECT_EQ(entry->childIndex.size, 200u);
  EXPECT_EQ(createStream(w, u"k100", s), -6);
  ASSERT_EQ(createStream(w, u"k0995", s), 0);
  writeAll(s, pattern(3, 3));
  EXPECT_EQ(entry->childIndex.size, 201u);
  EXPECT_EQ(openStream(w, u"K0995", s), 0);
  EXPECT_EQ(openStream(w, u"k200", s), -1);
  EXPECT_EQ(children(w).size(), 201u);
  s.reset();
  w.reset();
  root.reset();
  Tree t = olefileTree(file);
  EXPECT_EQ(t.size(), 202u);
  EXPECT_TRUE(t["W/k0995"].data == pattern(3, 3));
}

TEST(O2Peers, SignatureTestOpensTheRootStorage) {
  std::string file = makeTempDir("sig") + "/doc.cfb";
  {
    Handle root, s;
    std::u16string wfile = u16(file);
    ASSERT_EQ(O2StgCreateStorageEx(wfile.c_str(), 2, 0, 0, nullptr, nullptr, nullptr, root.out()), 0);
    ASSERT_EQ(createStream(root, u"A", s), 0);
    writeAll(s, pattern(10, 1));
  }
  Handle h;
  ASSERT_EQ(openPath(file, IOOPEN_READ, h), 0);
  EXPECT_EQ(h.kind(), 34u);
  EXPECT_EQ(h.h->GetInfo(h, IOINFO_ISROOT, nullptr), 0);
  // A read-only open gives a read-only document.
  Handle s;
  EXPECT_EQ(createStream(h, u"B", s), -6);
  ASSERT_EQ(openPath(file, IOOPEN_READ | IOOPEN_NOSNIFF, h), 0);
  EXPECT_EQ(h.kind(), 2u);
  // Write access gives a writable document, through the signature test and
  // through kind 35.
  ASSERT_EQ(openPath(file, IOOPEN_READ | IOOPEN_WRITE, h), 0);
  ASSERT_EQ(h.kind(), 34u);
  EXPECT_EQ(createStream(h, u"B", s), 0);
  s.reset();
  h.reset();
  O2DocumentSpec spec{};
  for (size_t i = 0; i < file.size(); ++i) spec.path[i] = static_cast<char16_t>(file[i]);
  ASSERT_EQ(IOOpen(h.out(), IOSPEC_DOCUMENT, &spec, IOOPEN_READ | IOOPEN_WRITE), 0);
  EXPECT_EQ(createStream(h, u"C", s), 0);
  s.reset();
  ASSERT_EQ(IOOpen(h.out(), IOSPEC_DOCUMENT, &spec, IOOPEN_READ), 0);
  EXPECT_EQ(createStream(h, u"D", s), -6);
  EXPECT_EQ(openStream(h, u"C", s), 0);
  h.reset();
  // Kind 4 (UTF-16 path) sniffs too.
  std::u16string wfile = u16(file);
  ASSERT_EQ(IOOpen(h.out(), IOSPEC_UNICODEPATH, const_cast<char16_t*>(wfile.c_str()), IOOPEN_READ), 0);
  EXPECT_EQ(h.kind(), 34u);
}

}  // namespace
}  // namespace zqk::test
