// Reads the input as a list storage file image through a memory stream, for
// the filter list and for the id the image itself claims. A loaded list must
// agree with the bytes it came from, and so must the exported accessors; a
// new list filled with its elements holds the same ones until it is cleared.
// It is then grown, written back into memory and read again, and the written
// image must hold the same list.
//
// The input after its first four bytes is read and written again through a
// source that misbehaves as those bytes say (fuzz/source.h): a source that
// behaves gives what the memory stream gives, and failures come back as the
// read and write codes.
//
// Then the real paths, in a data directory and registry of the target's own:
// the image becomes the filter list's storage file (or, when its size is
// odd, there is no file and the list comes from the registry fall-back, whose
// values the image gives), LSOpenList loads it under the option
// semaphore, an element is added, LSCloseList writes the file, and a second
// LSOpenList must find the list as it was written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/lslist.h"
#include "fuzz/memregistry.h"
#include "fuzz/source.h"
#include "platform/registry.h"
#include "zqkut.h"

namespace {

using namespace zqk::foundation;

IOHandle* memoryStream(void* data, uint32_t size, void* owned, uint32_t capacity) {
  IOMemSpec spec{sizeof(IOMemSpec), data, size, owned, capacity};
  IOHandle* h = nullptr;
  if (IOOpen(&h, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_WRITE) != IOERR_OK) __builtin_trap();
  return h;
}

// The whole contents of a stream.
std::vector<uint8_t> contents(IOHandle* h) {
  uint32_t end = 0;
  if (h->Seek(h, 2, 0) != IOERR_OK || h->Tell(h, &end) != IOERR_OK || h->Seek(h, 0, 0) != IOERR_OK) __builtin_trap();
  std::vector<uint8_t> out(end);
  uint32_t got = 0;
  if (end && (h->Read(h, out.data(), end, &got) != IOERR_OK || got != end)) __builtin_trap();
  return out;
}

// The written image of l: the fixed header, the list's words, its elements.
void checkImage(const std::vector<uint8_t>& image, const LSList* l, const uint8_t* elements) {
  const uint64_t bytes = uint64_t{l->count} * l->elementSize;
  if (image.size() != kListFileDataOffset + bytes) __builtin_trap();
  static const uint8_t head[kListFileHeaderBytes] = {0xFF, 'Z', 'Q', 'K', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0,    0,   1,   0,   0, 0, 4, 3, 2, 1, 0, 0, 0, 0};
  if (std::memcmp(image.data(), head, sizeof head) != 0) __builtin_trap();
  const uint32_t words[6] = {l->listId, l->count, l->capacity, l->dirty, l->elementSize, l->reserved};
  for (int i = 0; i < 6; ++i)
    if (loadLe32(image.data() + kListFileHeaderBytes + 4 * i) != words[i]) __builtin_trap();
  if (bytes && std::memcmp(image.data() + kListFileDataOffset, elements, bytes) != 0) __builtin_trap();
}

// A new list of l's element size takes l's first elements one by one (past
// one growth step when l has that many) and holds them in order; cleared, it
// holds none and is dirty.
void copyList(LSList* l, uint32_t id) {
  LSList* c = nullptr;
  // A block for ten elements of 4 GiB - 1 bytes would pass 4 GiB.
  if (LSCreateList(id, 0, l->elementSize, nullptr) != LSERR_READ || LSClearList(nullptr) != LSERR_READ ||
      LSCreateList(id, 0, UINT32_MAX, &c) != LSERR_NOMEMORY || c)
    __builtin_trap();
  if (LSCreateList(id, 0, l->elementSize, &c) != LSERR_OK || c->listId != id || c->count != 0 ||
      c->capacity != kListGrowth || c->dirty != 0 || c->elementSize != l->elementSize)
    __builtin_trap();
  const uint32_t copies = std::min<uint32_t>(l->count, kListGrowth + 2);
  for (uint32_t i = 0; i < copies; ++i)
    if (LSAddElement(&c, listElement(l, i)) != LSERR_OK) __builtin_trap();
  const uint64_t bytes = uint64_t{copies} * l->elementSize;
  if (c->count != copies || (bytes && std::memcmp(listElement(c, 0), listElement(l, 0), bytes) != 0)) __builtin_trap();
  std::vector<uint8_t> e(l->elementSize + 1);
  if (LSClearList(c) != LSERR_OK || c->count != 0 || c->dirty != 1 ||
      LSGetElementByIndex(c, 0, e.data()) != LSERR_BADINDEX)
    __builtin_trap();
  LSCloseList(c, 0);
}

void exercise(const uint8_t* data, size_t size, uint32_t id) {
  IOHandle* in = memoryStream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), nullptr,
                              static_cast<uint32_t>(size));
  LSList* l = nullptr;
  const int32_t r = readListStream(in, id, &l);
  in->Close(in);
  if (r != LSERR_OK) {
    if (r != LSERR_SEEK && r != LSERR_READ && r != LSERR_BADFILE && r != LSERR_NOMEMORY) __builtin_trap();
    return;
  }
  // The list agrees with the image it came from.
  const uint64_t bytes = uint64_t{l->count} * l->elementSize;
  if (l->listId != id || l->capacity != l->count || loadLe32(data + 28) != id || loadLe32(data + 32) != l->count ||
      loadLe32(data + 44) != l->elementSize || kListFileDataOffset + bytes > size ||
      (bytes && std::memcmp(listElement(l, 0), data + kListFileDataOffset, bytes) != 0))
    __builtin_trap();
  if (l->count) {
    void* p = nullptr;
    std::vector<uint8_t> e(l->elementSize + 1);
    if (LSLockElementByIndex(l, l->count - 1, &p) != LSERR_OK || p != listElement(l, l->count - 1) ||
        LSGetElementByIndex(l, 0, e.data()) != LSERR_OK)
      __builtin_trap();
  }
  void* p = nullptr;
  if (LSLockElementByIndex(l, l->count, &p) != LSERR_BADINDEX || p) __builtin_trap();
  uint32_t count = UINT32_MAX, elementSize = UINT32_MAX;
  if (LSGetListCount(l, &count) != LSERR_OK || count != l->count || LSGetListElementSize(l, &elementSize) != LSERR_OK ||
      elementSize != l->elementSize || LSGetListCount(l, nullptr) != LSERR_READ ||
      LSGetListElementSize(nullptr, &elementSize) != LSERR_READ || LSUnlockElementByIndex(l, l->count) != LSERR_BADINDEX ||
      (l->count && LSUnlockElementByIndex(l, l->count - 1) != LSERR_OK) || LSUnlockElementByIndex(nullptr, 0) != LSERR_READ)
    __builtin_trap();
  if (l->elementSize <= (1u << 16)) copyList(l, id);

  // Grow by one element (a copy of the first, or zeros) while that stays
  // small, then write and read back.
  if (l->elementSize <= (1u << 16)) {
    std::vector<uint8_t> extra(l->elementSize ? l->elementSize : 1, 0);
    if (l->count && l->elementSize) std::memcpy(extra.data(), listElement(l, 0), l->elementSize);
    const uint32_t count = l->count;
    const int32_t added = LSAddElement(&l, extra.data());
    if (added == LSERR_OK ? l->capacity != count + kListGrowth
                          : added != LSERR_NOMEMORY || l->count != count || uint64_t{count} + kListGrowth <= UINT32_MAX)
      __builtin_trap();
  }
  void* block = std::malloc(1);
  if (!block) __builtin_trap();
  IOHandle* out = memoryStream(block, 0, block, 1);
  if (writeListStream(out, l) != LSERR_OK) __builtin_trap();
  const std::vector<uint8_t> image = contents(out);
  out->Close(out);
  checkImage(image, l, listElement(l, 0));

  IOHandle* again = memoryStream(const_cast<uint8_t*>(image.data()), static_cast<uint32_t>(image.size()), nullptr,
                                 static_cast<uint32_t>(image.size()));
  LSList* reread = nullptr;
  if (readListStream(again, id, &reread) != LSERR_OK || reread->count != l->count ||
      reread->dirty != l->dirty || reread->reserved != l->reserved)
    __builtin_trap();
  again->Close(again);
  LSCloseList(reread, 0);
  LSCloseList(l, 0);
}

bool sameList(LSList* a, LSList* b) {
  return a->listId == b->listId && a->count == b->count && a->dirty == b->dirty && a->elementSize == b->elementSize &&
         a->reserved == b->reserved &&
         (a->count == 0 || std::memcmp(listElement(a, 0), listElement(b, 0), size_t{a->count} * a->elementSize) == 0);
}

// The image after the control bytes, through the source they describe,
// against the same bytes in a memory stream.
void throughSource(const uint8_t* data, size_t size) {
  zqk::fuzz::Source source(data, size, true);
  IOHandle* h = source.handle();
  if (!h) return;
  const uint8_t* content = source.content();
  const size_t n = source.contentSize();
  const uint32_t id = n >= kListFileDataOffset ? loadLe32(content + 28) : LSID_FILTERLIST;
  IOHandle* in = memoryStream(const_cast<uint8_t*>(content), static_cast<uint32_t>(n), nullptr,
                              static_cast<uint32_t>(n));
  LSList* ref = nullptr;
  const int32_t expected = readListStream(in, id, &ref);
  in->Close(in);
  LSList* l = nullptr;
  const int32_t r = readListStream(h, id, &l);
  if (r == LSERR_OK ? expected != LSERR_OK || !sameList(l, ref)
                    : r != LSERR_SEEK && r != LSERR_READ && r != LSERR_BADFILE && r != LSERR_NOMEMORY)
    __builtin_trap();
  // Reads cut short (bit 6 of the first control byte) fail the exact reads.
  const bool behaves = !source.faulty() && (size == 0 || (data[0] & 0x40) == 0);
  if (behaves && r != expected) __builtin_trap();
  if (ref) {
    // Written back through the source; a behaving one reads it again.
    const int32_t w = writeListStream(h, ref);
    if (w != LSERR_OK && (w != LSERR_WRITE || !source.faulty())) __builtin_trap();
    LSList* again = nullptr;
    if (w == LSERR_OK && behaves &&
        (readListStream(h, id, &again) != LSERR_OK || !sameList(again, ref)))
      __builtin_trap();
    LSCloseList(again, 0);
  }
  LSCloseList(l, 0);
  LSCloseList(ref, 0);
}

std::string gDataDir;

// The registry fall-back of the filter list from the image: "ElementSize"
// from its first four bytes, then elements of that size.
void putRegistryList(const uint8_t* data, size_t size) {
  namespace regfile = zqk::platform::regfile;
  regfile::Key root;
  regfile::Key* k = &root;
  for (const char16_t* part : {u"Software", u"ZQK", u"Korvane", u"OEM99", u"Filter List"}) k = k->makeChild(part);
  if (size >= 4) {
    regfile::Value v;
    v.name = u"ElementSize";
    v.type = zqk::platform::kRegBinary;
    v.data.assign(reinterpret_cast<const char*>(data), 4);
    k->setValue(std::move(v));
    const uint32_t es = loadLe32(data) % 64 + 1;
    size_t at = 4;
    for (uint32_t i = 0; i < 200 && at < size; ++i) {
      regfile::Value e;
      const std::string number = std::to_string(i);
      e.name = u"Element" + std::u16string(number.begin(), number.end());
      e.type = zqk::platform::kRegBinary;
      const size_t n = std::min<size_t>(size - at, (data[at] & 3) == 0 ? es + 1 : es);
      e.data.assign(reinterpret_cast<const char*>(data + at), n);
      at += n;
      k->setValue(std::move(e));
    }
  }
  zqk::fuzz::putMemHive(gDataDir + "/registry/HKLM.reg", std::move(root));
}

void realPaths(const uint8_t* data, size_t size) {
  char path[UT_STORAGEPATH_MAX];
  if (UTGetStoragePath(path, LSID_FILTERLIST) != UTERR_OK) __builtin_trap();
  std::filesystem::remove(path);
  if (size % 2 != 0) {
    putRegistryList(data, size);
  } else {
    IOHandle* h = nullptr;
    if (UTCreateStorage(&h, LSID_FILTERLIST) != UTERR_OK) __builtin_trap();
    uint32_t put = 0;
    (void)h->Write(h, data, static_cast<uint32_t>(size), &put);
    h->Close(h);
  }
  LSList* l = nullptr;
  if (LSOpenList(LSID_FILTERLIST, 0, &l) != LSERR_OK) return;
  if (l->elementSize > 0 && l->elementSize <= (1u << 16)) {
    std::vector<uint8_t> extra(l->elementSize, 0x5A);
    (void)LSAddElement(&l, extra.data());
  }
  const uint32_t count = l->count, elementSize = l->elementSize;
  (void)LSWriteList(l);
  l->dirty = 1;
  LSCloseList(l, 1);
  LSList* again = nullptr;
  if (LSOpenList(LSID_FILTERLIST, 0, &again) != LSERR_OK) return;  // the write may have failed
  if (again->count != count || again->elementSize != elementSize) __builtin_trap();
  LSCloseList(again, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gDataDir = zqk::fuzz::usePrivateDataDir("zqkfuzzls");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  exercise(data, size, LSID_FILTERLIST);
  if (size >= kListFileDataOffset && loadLe32(data + 28) != LSID_FILTERLIST) exercise(data, size, loadLe32(data + 28));
  throughSource(data, size);
  realPaths(data, size);
  return 0;
}
