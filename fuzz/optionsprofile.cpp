// Loads the input as an options profile file image through a memory stream
// into a new set. The set must come out sound: both id lists within their
// slots and holding known ids once, every alias entry terminated, no address
// but those of its own alias blocks. The image a save would write from it
// must load again to a set that writes the same image.
//
// Then the real paths, in a data directory and registry of the target's own:
// the image becomes the options profile file (or, when its size is odd,
// there is none and the registry fall-back or the defaults serve),
// UTLoadDefaultOptions loads the global set under the option semaphore, and
// UTCleanupGlobalOptions saves it back to the file and frees it; the saved
// file must load again to a sound set. In between, UTReadFontAliases gives
// the global set the input's alias part, and the tables UTWriteFontAliases
// then writes behind a current block read back to the same part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "options/optiondata.h"
#include "options/optionstore.h"
#include "foundation/storage.h"
#include "fuzz/memregistry.h"
#include "fuzz/source.h"
#include "options/fontalias.h"
#include "options/profile.h"
#include "zqkut.h"

namespace {

using namespace zqk::options;

IOHandle* memoryStream(const uint8_t* data, size_t size) {
  IOMemSpec spec{sizeof(IOMemSpec), const_cast<uint8_t*>(data), static_cast<uint32_t>(size), nullptr,
                 static_cast<uint32_t>(size)};
  IOHandle* h = nullptr;
  if (IOOpen(&h, IOSPEC_MEMORY, &spec, IOOPEN_READ) != IOERR_OK) __builtin_trap();
  return h;
}

void checkTable(const UTFontAliasTable& t) {
  if (t.count > UT_FONTALIAS_MAX) __builtin_trap();
  for (uint32_t i = 0; i < t.count; ++i) {
    if (!t.names[i] || !t.aliases[i] || t.nameViews[i] != t.names[i] || t.aliasViews[i] != t.aliases[i] ||
        t.names[i][UT_FONTALIAS_TEXT_UNITS - 1] != 0 || t.aliases[i][UT_FONTALIAS_TEXT_UNITS - 1] != 0)
      __builtin_trap();
  }
}

void checkList(const uint32_t* ids, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!findOption(ids[i])) __builtin_trap();
    for (uint32_t j = 0; j < i; ++j)
      if (ids[j] == ids[i]) __builtin_trap();
  }
}

// Loads bytes into a new set and gives the image a save would write.
std::vector<uint8_t> loadAndImage(const uint8_t* data, size_t size) {
  UTOptionSet* set = newOptionSet();
  if (!set) __builtin_trap();
  IOHandle* in = memoryStream(data, size);
  const bool read = readProfile(*set, in);
  in->Close(in);
  if (read != (size >= 4)) __builtin_trap();
  const UTOptionData& d = set->data;
  if (d.size != UT_OPTIONDATA_SIZE || d.setHereCount > UT_OPTION_LIST_SLOTS ||
      d.pendingCount > UT_OPTION_LIST_SLOTS + 1)
    __builtin_trap();
  checkList(d.setHereIds, d.setHereCount);
  if (d.pendingCount <= UT_OPTION_LIST_SLOTS) checkList(d.pendingIds, d.pendingCount);
  checkTable(d.displayAliases);
  checkTable(d.printAliases);
  for (const ByteRange& r : kAddressSlots) {
    if (r.offset == offsetof(UTOptionData, printAliases) + 8 || r.offset == offsetof(UTOptionData, displayAliases) + 8)
      continue;
    for (uint32_t i = 0; i < r.width; ++i)
      if (blockBytes(d)[r.offset + i] != 0) __builtin_trap();
  }
  clearUnkeptValues(set->data);
  std::vector<uint8_t> image = profileImage(*set);
  freeOptionSet(set);
  return image;
}

// The exported alias pair on the global set: the tables read from the
// input stay sound, and written behind a block of the current layout (whose
// size word leads a read to them) they read back as the same tables.
void aliasRoundTrip(const uint8_t* data, size_t size) {
  UTReadFontAliases(nullptr);
  UTWriteFontAliases(nullptr);
  IOHandle* in = memoryStream(data, size);
  UTReadFontAliases(in);
  in->Close(in);
  UTOptionSet* set = globalSet();
  checkTable(set->data.displayAliases);
  checkTable(set->data.printAliases);
  const std::vector<uint8_t> image = profileImage(*set);  // the block, then the alias part
  if (image.size() < kAliasFileOffset + 8) __builtin_trap();
  void* block = std::malloc(kAliasFileOffset);
  if (!block) __builtin_trap();
  std::memcpy(block, image.data(), kAliasFileOffset);
  IOMemSpec spec{sizeof(IOMemSpec), block, kAliasFileOffset, block, kAliasFileOffset};
  IOHandle* out = nullptr;
  if (IOOpen(&out, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_WRITE) != IOERR_OK) __builtin_trap();
  UTWriteFontAliases(out);
  const uint32_t part = static_cast<uint32_t>(image.size() - kAliasFileOffset);
  std::vector<uint8_t> written(part + 1);
  uint32_t got = 0;
  if (out->Seek(out, 0, static_cast<int32_t>(kAliasFileOffset)) != IOERR_OK ||
      out->Read(out, written.data(), part + 1, &got) != IOERR_OK || got != part ||
      std::memcmp(written.data(), image.data() + kAliasFileOffset, part) != 0)
    __builtin_trap();
  UTReadFontAliases(out);
  out->Close(out);
  if (profileImage(*set) != image) __builtin_trap();
}

std::string gDataDir;

std::vector<uint8_t> fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void realPaths(const uint8_t* data, size_t size) {
  char path[UT_STORAGEPATH_MAX];
  if (UTGetStoragePath(path, zqk::foundation::kOptionsFileId) != UTERR_OK) __builtin_trap();
  std::filesystem::remove(path);
  if (size % 2 == 0) {
    IOHandle* h = nullptr;
    if (UTCreateStorage(&h, zqk::foundation::kOptionsFileId) != UTERR_OK) __builtin_trap();
    uint32_t put = 0;
    (void)h->Write(h, data, static_cast<uint32_t>(size), &put);
    h->Close(h);
  }
  UTLoadDefaultOptions();
  if (!globalSet()) __builtin_trap();
  checkTable(globalSet()->data.displayAliases);
  checkTable(globalSet()->data.printAliases);
  aliasRoundTrip(data, size);
  UTCleanupGlobalOptions();
  if (globalSet()) __builtin_trap();
  // What the save wrote loads to a sound set.
  const std::vector<uint8_t> saved = fileBytes(path);
  if (saved.size() >= 4) (void)loadAndImage(saved.data(), saved.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDataDir = zqk::fuzz::usePrivateDataDir("zqkfuzzop");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::vector<uint8_t> first = loadAndImage(data, size);
  if (size >= 4) {
    const std::vector<uint8_t> again = loadAndImage(first.data(), first.size());
    if (again != first) __builtin_trap();
  }
  realPaths(data, size);
  return 0;
}
