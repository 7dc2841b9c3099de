// Opens a compound-file image from the input and walks it: every stream
// entry's chain is loaded and read to its end (capped). The input's last
// byte chooses a second, writable pass that writes into a stream and a mini
// stream (at their claimed end, but never past 64 KiB, so a claimed size of
// gigabytes does not grow the file sector by sector), so table growth over
// hostile tables runs too; and (bit 1) whether the image starts with four
// source control bytes (fuzz/source.h: short reads, failing operations,
// 32-bit-only sources, native files). The image may grow to 16 MiB at most.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/source.h"
#include "ole2/directory.h"
#include "ole2/document.h"
#include "ole2/storage.h"
#include "tests/ole2/mem_stream.h"

namespace {

using namespace zqk::ole2;

constexpr uint32_t kWriteCap = 64u << 10;

uint32_t lengthOf(void* context) { return *static_cast<uint32_t*>(context); }

void walk(O2Document* doc, bool write) {
  const uint32_t entries = doc->directory.entryCount < 2048 ? doc->directory.entryCount : 2048;
  uint8_t buf[4096];
  bool wrote = false, wroteMini = false;
  for (uint32_t n = 0; n < entries; ++n) {
    uint8_t raw[kDirEntrySize];
    if (O2DirectoryReadRaw(&doc->directory, n, raw) != kO2Ok) break;
    if (raw[kEntryType] != kEntryStream) continue;
    uint32_t start = O2Load32(raw + kEntryStart, doc->header.byteOrder);
    uint32_t size = O2Load32(raw + kEntrySize, doc->header.byteOrder);
    bool mini = size < doc->header.miniCutoff;
    O2ChainCallbacks cb = O2FatChainCallbacks(&doc->fat, n, mini);
    cb.length = lengthOf;
    cb.lengthContext = &size;
    O2Chain chain;
    if (O2ChainInit(&chain, &doc->blocks, &cb, mini) != kO2Ok) continue;
    O2Result rc = size == 0 ? kO2Ok : mini ? O2FatLoadMiniChain(&doc->fat, &chain, start) : O2FatLoadChain(&doc->fat, &chain, start);
    uint32_t got = 0;
    for (uint32_t off = 0; rc == kO2Ok && off < size && off < (1u << 20); off += sizeof buf)
      rc = O2ChainRead(&chain, off, buf, sizeof buf, &got);
    if (write && ((mini && !wroteMini) || (!mini && !wrote))) {
      (mini ? wroteMini : wrote) = true;
      if (!mini || O2DocumentEnsureMiniFat(doc) == kO2Ok) {
        uint32_t put = 0;
        uint32_t at = size < kWriteCap ? size : kWriteCap;
        size = size + 1000 < doc->header.miniCutoff || !mini ? size + 1000 : size;
        (void)O2ChainWrite(&chain, at, buf, 1000, &put);
      }
    }
    O2ChainFree(&chain);
  }
}

void open(IOHandle* file, bool writable) {
  O2DocumentSpec spec{};
  spec.handle = file;
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  IOHandle* root = nullptr;
  uint32_t mode = kO2ModeKeepFile | (writable ? 0 : kO2ModeReadOnly);
  if (O2DocumentOpen(&root, IOSPEC_DOCUMENT, &spec, mode) != 0) return;
  try {
    walk(O2StorageDocument(root), writable);
  } catch (...) {
    // A corrupt mini FAT met while growing it bails out; the public layer
    // catches it.
  }
  root->Close(root);
}

void pass(const uint8_t* data, size_t size, bool writable, bool adapted) {
  if (adapted) {
    zqk::fuzz::Source source(data, size, writable);
    if (source.handle() != nullptr) open(source.handle(), writable);
    return;
  }
  zqk::test::MemStream mem(std::vector<uint8_t>(data, data + size));
  mem.maxSize = 16u << 20;
  open(mem.handle(), writable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint8_t control = size ? data[size - 1] : 0;
  const bool adapted = (control & 2) != 0;
  pass(data, size, false, adapted);
  if (control & 1) pass(data, size, true, adapted);
  return 0;
}
