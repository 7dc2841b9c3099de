// Reads the input as a list storage file image through a memory stream, for
// the filter list and for the id the image itself claims. A loaded list must
// agree with the bytes it came from; it is then grown, written back into
// memory and read again, and the written image must hold the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/lslist.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  exercise(data, size, LSID_FILTERLIST);
  if (size >= kListFileDataOffset && loadLe32(data + 28) != LSID_FILTERLIST) exercise(data, size, loadLe32(data + 28));
  return 0;
}
