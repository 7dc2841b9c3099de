// Finding a zip member by name. Each match mode has an index built on its
// first lookup: the entry numbers sorted by (name, entry number), so a
// lookup is a binary search and the first entry of a repeated name wins, as
// a scan in directory order would find it. Sorting bounds the cost for any
// directory (no hash to collide), a thousand copies of one name included.
//
// The case-insensitive mode compares names folded by the platform layer
// (ASCII and the ANSI code page's letters); the folded names share the name
// buffer's layout, and the index is made again when the code page changed.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "io/archive/zip.h"
#include "platform/nocase.h"

namespace zqk::io {
namespace {

struct NameView {
  const char* bytes;
  uint32_t length;
};

int compareNames(NameView x, NameView y) {
  const int c = std::memcmp(x.bytes, y.bytes, std::min(x.length, y.length));
  if (c != 0) return c;
  return x.length < y.length ? -1 : x.length > y.length ? 1 : 0;
}

void freeIndex(IOZipNameIndex* index) {
  std::free(index->order);
  std::free(index->folded);
  *index = IOZipNameIndex{};
}

[[nodiscard]] IOERR buildIndex(const IOZipArchive* a, IOZipNameIndex* index, const platform::AnsiCaseFold* fold) {
  index->order = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * a->entryCount));
  if (index->order == nullptr) return IOERR_NOMEMORY;
  const char* names = a->names;
  if (fold != nullptr) {
    index->folded = static_cast<char*>(std::malloc(a->namesUsed ? a->namesUsed : 1));
    if (index->folded == nullptr) {
      freeIndex(index);
      return IOERR_NOMEMORY;
    }
    for (uint32_t i = 0; i < a->entryCount; ++i) {
      const IOZipEntry& e = a->entries[i];
      platform::foldAnsiText(*fold, a->names + e.nameOffset, e.nameLength, index->folded + e.nameOffset);
    }
    index->codePage = fold->codePage;
    names = index->folded;
  }
  for (uint32_t i = 0; i < a->entryCount; ++i) index->order[i] = i;
  const IOZipEntry* entries = a->entries;
  std::sort(index->order, index->order + a->entryCount, [=](uint32_t x, uint32_t y) {
    const int c = compareNames({names + entries[x].nameOffset, entries[x].nameLength},
                               {names + entries[y].nameOffset, entries[y].nameLength});
    return c != 0 ? c < 0 : x < y;
  });
  return IOERR_OK;
}

}  // namespace

void zipFreeIndexes(IOZipArchive* a) {
  freeIndex(&a->exact);
  freeIndex(&a->nocase);
}

IOERR zipFindEntry(IOZipArchive* a, const char* name, uint32_t length, uint32_t* found) {
  const bool nocase = a->matchMode == 0;
  IOZipNameIndex* index = nocase ? &a->nocase : &a->exact;
  platform::AnsiCaseFold fold;
  if (nocase) {
    fold = platform::ansiCaseFold();
    if (index->order != nullptr && index->codePage != fold.codePage) freeIndex(index);
  }
  if (index->order == nullptr) {
    IOERR e = buildIndex(a, index, nocase ? &fold : nullptr);
    if (e != IOERR_OK) return e;
  }
  const char* names = nocase ? index->folded : a->names;

  NameView key{name, length};
  char small[256];
  char* folded = nullptr;
  if (nocase) {
    folded = length <= sizeof small ? small : static_cast<char*>(std::malloc(length));
    if (folded == nullptr) return IOERR_NOMEMORY;
    platform::foldAnsiText(fold, name, length, folded);
    key.bytes = folded;
  }
  const IOZipEntry* entries = a->entries;
  const uint32_t* at = std::lower_bound(index->order, index->order + a->entryCount, key, [=](uint32_t x, NameView k) {
    return compareNames({names + entries[x].nameOffset, entries[x].nameLength}, k) < 0;
  });
  IOERR e = IOERR_CANTOPEN;
  if (at != index->order + a->entryCount &&
      compareNames({names + entries[*at].nameOffset, entries[*at].nameLength}, key) == 0) {
    *found = *at;
    e = IOERR_OK;
  }
  if (folded != small) std::free(folded);
  return e;
}

}  // namespace zqk::io
