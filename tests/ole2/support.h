// Helpers of the compound-file tests: generated fixtures, documents over
// memory, reading every stream through the chain layer, and olefile's view
// of the same file.
#ifndef ZQK_TESTS_OLE2_SUPPORT_H
#define ZQK_TESTS_OLE2_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mem_stream.h"
#include "ole2/directory.h"
#include "ole2/document.h"
#include "ole2/storage.h"
#include "support/test_env.h"

namespace zqk::test {

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

// Folder of the fixtures made by the generator (made once per program; with
// large, also the DIFAT file).
inline const std::string& fixtureDir(bool large = false) {
  static std::string dir;
  static bool haveLarge = false;
  if (dir.empty() || (large && !haveLarge)) {
    if (dir.empty()) dir = makeTempDir("fixtures");
    std::string cmd = "/usr/bin/python3 '" ZQK_TEST_DATA "/ole2/make_fixtures.py' '" + dir + "'" + (large ? " --large" : "");
    EXPECT_EQ(runCommand(cmd), 0) << cmd;
    haveLarge = haveLarge || large;
  }
  return dir;
}

// Stream bytes by entry number as olefile reads them.
inline std::map<uint32_t, Bytes> olefileStreams(const std::string& path) {
  std::string out = makeTempDir("dump");
  std::string cmd = "/usr/bin/python3 '" ZQK_SOURCE_DIR "/tests/ole2/olefile_dump.py' '" + path + "' '" + out + "'";
  EXPECT_EQ(runCommand(cmd), 0) << cmd;
  std::map<uint32_t, Bytes> streams;
  std::string listing = readFile(out + "/list.txt");
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    uint32_t sid = static_cast<uint32_t>(std::stoul(listing.substr(at, end - at)));
    streams[sid] = readBytes(out + "/" + std::to_string(sid) + ".bin");
    at = end + 1;
  }
  return streams;
}

// A document over a memory stream that the test keeps.
struct MemDoc {
  std::unique_ptr<MemStream> mem;
  IOHandle* root = nullptr;
  IOERR rc = 0;
  ole2::O2Document* doc() const { return ole2::O2StorageDocument(root); }
  ~MemDoc() {
    if (root) root->Close(root);
  }
};

// Opens bytes as a compound file; mode as O2DocumentOpen (1 keeps the
// memory stream with the test).
inline std::unique_ptr<MemDoc> openMem(Bytes bytes, uint32_t mode = ole2::kO2ModeKeepFile | ole2::kO2ModeReadOnly) {
  auto d = std::make_unique<MemDoc>();
  d->mem = std::make_unique<MemStream>(std::move(bytes));
  O2DocumentSpec spec{};
  spec.handle = d->mem->handle();
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  d->rc = ole2::O2DocumentOpen(&d->root, IOSPEC_DOCUMENT, &spec, mode);
  return d;
}

inline std::unique_ptr<MemDoc> createMem() {
  auto d = std::make_unique<MemDoc>();
  d->mem = std::make_unique<MemStream>();
  O2DocumentSpec spec{};
  spec.handle = d->mem->handle();
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  d->rc = ole2::O2DocumentCreate(&d->root, IOSPEC_DOCUMENT, &spec, ole2::kO2ModeKeepFile);
  return d;
}

struct Entry {
  uint32_t number;
  uint8_t type;
  uint32_t start;
  uint32_t size;
};

inline std::vector<Entry> entries(ole2::O2Document* doc) {
  std::vector<Entry> out;
  for (uint32_t n = 0; n < doc->directory.entryCount; ++n) {
    uint8_t raw[ole2::kDirEntrySize];
    if (ole2::O2DirectoryReadRaw(&doc->directory, n, raw) != ole2::kO2Ok) break;
    uint16_t bo = doc->header.byteOrder;
    out.push_back({n, raw[ole2::kEntryType], ole2::O2Load32(raw + ole2::kEntryStart, bo),
                   ole2::O2Load32(raw + ole2::kEntrySize, bo)});
  }
  return out;
}

inline uint32_t sizeCallback(void* context) { return *static_cast<uint32_t*>(context); }

// A chain over a stream entry's data, as the entry object builds it.
struct StreamChain {
  ole2::O2Chain chain{};
  uint32_t size = 0;
  ole2::O2Result rc = 0;
  StreamChain(ole2::O2Document* doc, const Entry& e) : size(e.size) {
    bool mini = e.size < doc->header.miniCutoff;
    ole2::O2ChainCallbacks cb = ole2::O2FatChainCallbacks(&doc->fat, e.number, mini);
    cb.length = sizeCallback;
    cb.lengthContext = &size;
    rc = ole2::O2ChainInit(&chain, &doc->blocks, &cb, mini);
    if (rc == 0 && e.size)
      rc = mini ? ole2::O2FatLoadMiniChain(&doc->fat, &chain, e.start) : ole2::O2FatLoadChain(&doc->fat, &chain, e.start);
  }
  ~StreamChain() { ole2::O2ChainFree(&chain); }
  StreamChain(const StreamChain&) = delete;
  StreamChain& operator=(const StreamChain&) = delete;
};

// Every stream entry's bytes read through the chain layer, in one read each.
inline std::map<uint32_t, Bytes> chainStreams(ole2::O2Document* doc) {
  std::map<uint32_t, Bytes> out;
  for (const Entry& e : entries(doc)) {
    if (e.type != ole2::kEntryStream) continue;
    StreamChain c(doc, e);
    EXPECT_EQ(c.rc, 0u) << "entry " << e.number;
    Bytes data(e.size);
    uint32_t got = 0;
    ole2::O2Result rc = ole2::O2ChainRead(&c.chain, 0, data.data(), e.size, &got);
    EXPECT_EQ(rc, ole2::kO2EndOfFile) << "entry " << e.number;
    EXPECT_EQ(got, e.size) << "entry " << e.number;
    out[e.number] = data;
  }
  return out;
}

}  // namespace zqk::test

#endif
