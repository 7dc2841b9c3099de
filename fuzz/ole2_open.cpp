// Opens a compound-file image from the input and walks it: every stream
// entry's chain is loaded and read to its end (capped). The input's last
// byte chooses a second, writable pass that writes into a stream and a mini
// stream (at their claimed end, but never past 64 KiB, so a claimed size of
// gigabytes does not grow the file sector by sector), so table growth over
// hostile tables runs too; and (bit 1) whether the image starts with four
// source control bytes (fuzz/source.h: short reads, failing operations,
// 32-bit-only sources, native files). The image may grow to 16 MiB at most.
//
// Along the walk: the FAT and mini-FAT entries of every loaded chain must
// link its sectors in order, a chain never holds a sector twice, and the
// directory chain read as a plain chain must give the bytes of the first
// entry of every directory sector.
// The read-only pass over a memory image must write nothing, and its debug
// dumps (header, FAT, directory, every entry, chains) run over the hostile
// tables when bits 2, 3 and 4 of the control byte are set (directories of at
// most 256 entries); the header dump must show the signature and sector
// size the document uses. The writable pass also writes the first entries
// back raw and reads them again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "ole2/directory.h"
#include "ole2/document.h"
#include "ole2/storage.h"
#include "tests/ole2/mem_stream.h"

namespace {

using namespace zqk::ole2;

constexpr uint32_t kWriteCap = 64u << 10;

char gTextBuffer[4096];

// /dev/null for dumps whose text is not checked, and a stream over
// gTextBuffer for the header dump: opened once.
FILE* nullFile() {
  static FILE* f = std::fopen("/dev/null", "w");
  if (!f) std::abort();
  return f;
}
FILE* textFile() {
  static FILE* f = fmemopen(gTextBuffer, sizeof gTextBuffer, "w");
  if (!f) std::abort();
  return f;
}

uint32_t lengthOf(void* context) { return *static_cast<uint32_t*>(context); }

[[noreturn]] void fail(const char* what) { zqk::fuzz::fail("ole2_open", what); }

// The tables link the sectors of a loaded chain in order (the load follows
// them), and the load never takes a sector twice.
void checkChain(O2Document* doc, const O2Chain* chain, bool mini) {
  const uint32_t count = O2ChainCount(chain);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t next = 0;
    O2Result rc = mini ? O2FatGetMiniEntry(&doc->fat, chain->sectors.data[i], &next)
                       : O2FatGetEntry(&doc->fat, chain->sectors.data[i], &next);
    if (rc != kO2Ok || next != chain->sectors.data[i + 1]) fail("a table entry does not link the chain it loaded");
  }
  for (uint32_t i : {0u, count / 2, count - 1})
    if (i < count && O2ChainFind(chain, chain->sectors.data[i]) != i) fail("a chain holds a sector twice");
  if (O2ChainFind(chain, kEndOfChain) != kFreeSector) fail("a chain holds a marker");
}

void dump(O2Document* doc) {
  std::memset(gTextBuffer, 0, sizeof gTextBuffer);
  std::rewind(textFile());
  O2HeaderDump(&doc->header, textFile(), "Header");
  char expect[64];
  std::snprintf(expect, sizeof expect, "Big Block Size: %u\n", doc->blocks.blockSize);
  if (gTextBuffer[sizeof gTextBuffer - 1] != 0 || !std::strstr(gTextBuffer, "Magic Number: D0CF11E0A1B11AE1\n") ||
      !std::strstr(gTextBuffer, expect))
    fail("the header dump does not show the document's header");
  O2FatDumpStatus(&doc->fat, nullFile(), "FAT");
  O2DirectoryDump(&doc->directory, nullFile(), "Directory");
  O2ChainDump(&doc->fat.directoryChain, nullFile(), "Directory chain\n");
  O2ChainDump(&doc->fat.miniFatChain, nullFile(), "Mini FAT chain\n");
  O2ChainDump(nullptr, nullFile(), nullptr);
}

void walk(O2Document* doc, bool write) {
  const uint32_t entries = doc->directory.entryCount < 2048 ? doc->directory.entryCount : 2048;
  uint8_t buf[4096];
  bool wrote = false, wroteMini = false;
  for (uint32_t n = 0; n < entries; ++n) {
    uint8_t raw[kDirEntrySize];
    if (O2DirectoryReadRaw(&doc->directory, n, raw) != kO2Ok) break;
    // The directory chain has no length of its own: all of its sectors. (A
    // writable pass may extend a stream into a sector a damaged FAT marks
    // free while the directory holds it, so only the read-only pass
    // compares.)
    // The first entry of every directory sector is compared.
    if (!write && n % (doc->blocks.blockSize / kDirEntrySize) == 0) {
      uint8_t viaChain[kDirEntrySize];
      uint32_t read = 0;
      O2Result crc = O2ChainRead(&doc->fat.directoryChain, n * kDirEntrySize, viaChain, kDirEntrySize, &read);
      const bool whole = (crc == kO2Ok || crc == kO2EndOfFile) && read == kDirEntrySize;
      if (whole && std::memcmp(raw, viaChain, kDirEntrySize) != 0)
        fail("the directory chain and the directory disagree on an entry");
    }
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
    checkChain(doc, &chain, mini);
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
  if (!write) return;
  // Raw entries written back as they are read the same, and the entry
  // objects take them over.
  for (uint32_t n = 0; n < entries && n < 4; ++n) {
    uint8_t raw[kDirEntrySize], again[kDirEntrySize];
    if (O2DirectoryReadRaw(&doc->directory, n, raw) != kO2Ok) break;
    if (O2DirectoryWriteRaw(&doc->directory, n, raw) != kO2Ok) continue;
    if (O2DirectoryReadRaw(&doc->directory, n, again) != kO2Ok || std::memcmp(raw, again, kDirEntrySize) != 0)
      fail("an entry written raw reads back otherwise");
    O2Property* p = doc->directory.entries.data[n];
    if (p && (O2PropertyGetSize(p) != O2Load32(raw + kEntrySize, doc->header.byteOrder) ||
              O2PropertyGetStartSector(p) != O2Load32(raw + kEntryStart, doc->header.byteOrder)))
      fail("an entry object did not take over the raw entry");
  }
}

void open(IOHandle* file, bool writable, bool dumps) {
  O2DocumentSpec spec{};
  spec.handle = file;
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  IOHandle* root = nullptr;
  uint32_t mode = kO2ModeKeepFile | (writable ? 0 : kO2ModeReadOnly);
  if (O2DocumentOpen(&root, IOSPEC_DOCUMENT, &spec, mode) != 0) return;
  try {
    O2Document* doc = O2StorageDocument(root);
    if (!writable) checkChain(doc, &doc->fat.directoryChain, false);
    walk(doc, writable);
    // Past a few hundred entries a dump only repeats the same code.
    if (dumps && !writable && doc->directory.entryCount <= 256) dump(doc);
  } catch (...) {
    // A corrupt mini FAT met while growing it bails out; the public layer
    // catches it.
  }
  root->Close(root);
}

void pass(const uint8_t* data, size_t size, bool writable, bool adapted, bool dumps) {
  if (adapted) {
    zqk::fuzz::Source source(data, size, writable);
    if (source.handle() != nullptr) open(source.handle(), writable, dumps);
    return;
  }
  zqk::test::MemStream mem(std::vector<uint8_t>(data, data + size));
  mem.maxSize = 16u << 20;
  open(mem.handle(), writable, dumps);
  if (!writable && mem.writes != 0) fail("a read-only document wrote to its file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)nullFile();
  (void)textFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint8_t control = size ? data[size - 1] : 0;
  const bool adapted = (control & 2) != 0;
  pass(data, size, false, adapted, (control & 0x1C) == 0x1C);
  if (control & 1) pass(data, size, true, adapted, false);
  return 0;
}
