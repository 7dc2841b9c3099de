// The directory manager: entry objects on first use, child lookup, listing,
// entry creation with red-black insertion, directory growth and write-back.
// Format: [MS-CFB] sections 2.6 (directory sectors and entries) and 2.6.4
// (red-black tree of a storage's children).
//
// Deliberate differences from a plain reading of the format: names are
// ordered after folding a-z to A-Z (the order of the files other programs
// write); a search by name order that fails falls back to comparing every
// entry of the storage's tree, so files written in another order are found
// too; a name taken by an entry of either type stops a creation before an
// unused entry is taken; an insertion restores the red-black balance along
// the path of its search, rotating wherever the fix-up needs to (not only at
// the top of the tree), so trees of many children stay shallow for every
// reader; the tree written is always a valid search tree in name order.
#include "ole2/directory.h"

#include <algorithm>

#include "ole2/fat.h"

namespace zqk::ole2 {

namespace {

const char16_t kRootName[] = u"Root Entry";

uint32_t entriesPerSector(const O2DirectoryManager* dir) { return dir->blocks->blockSize / kDirEntrySize; }

O2Result entryPlace(const O2DirectoryManager* dir, uint32_t n, O2EntryPlace* place) {
  const uint32_t per = entriesPerSector(dir);
  if (per == 0 || !dir->chain || n >= dir->entryCount) return kO2Unknown;
  uint32_t s = O2ChainGetAt(dir->chain, n / per);
  if (!O2IsRegularSector(s)) return kO2Unknown;
  *place = O2EntryPlace{s, (n % per) * kDirEntrySize, n};
  return kO2Ok;
}

// Reads directory sector s into the buffer. A sector that the file holds
// only in part is no directory sector.
O2Result loadSector(O2DirectoryManager* dir, uint32_t s) {
  if (dir->bufferSector == s) return kO2Ok;
  dir->bufferSector = kFreeSector;
  const uint32_t partial = dir->blocks->partial;
  dir->blocks->partial = 0;
  O2Result rc = O2BlockRead(dir->blocks, s, dir->buffer);
  dir->blocks->partial = partial;
  if (rc == kO2Ok) dir->bufferSector = s;
  return rc;
}

// Sizes the per-entry arrays for the entry count. The changed list gets room
// for every entry, so registering a change never fails.
O2Result sizeArrays(O2DirectoryManager* dir, uint32_t count) {
  if (O2Result rc = dir->entries.resizeZeroed(count)) return rc;
  if (O2Result rc = dir->marks.resizeZeroed(count)) return rc;
  if (O2Result rc = dir->changed.reserve(count)) return rc;
  dir->entryCount = count;
  return kO2Ok;
}

// A new walk: every entry counts as not visited.
void newRound(O2DirectoryManager* dir) {
  if (++dir->markRound == 0) {
    std::memset(dir->marks.data, 0, dir->marks.size * sizeof(uint32_t));
    dir->markRound = 1;
  }
}

// Marks entry n visited; false when it was already, or lies outside the
// directory.
bool visit(O2DirectoryManager* dir, uint32_t n) {
  if (n >= dir->entryCount || dir->marks.data[n] == dir->markRound) return false;
  dir->marks.data[n] = dir->markRound;
  return true;
}

// Visits every entry reachable from first along the sibling links (and,
// with descend, along the child links of storages), each once: fn(n, entry)
// answers false to stop. *broken tells whether a link led outside the
// directory or to an entry that cannot be loaded.
template <class Fn>
O2Result walkEntries(O2DirectoryManager* dir, uint32_t first, bool descend, bool* broken, Fn fn) {
  *broken = false;
  O2Vec<uint32_t> stack{};
  newRound(dir);
  O2Result rc = first == kFreeSector ? kO2Ok : stack.push(first);
  while (rc == kO2Ok && stack.size) {
    uint32_t n = stack.data[--stack.size];
    O2Property* e = nullptr;
    if (n < dir->entryCount && dir->marks.data[n] == dir->markRound) continue;
    if (!visit(dir, n) || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) {
      *broken = true;
      continue;
    }
    if (!fn(n, e)) break;
    const bool storage = e->entry.type == kEntryStorage || e->entry.type == kEntryRoot;
    for (uint32_t link : {e->entry.left, e->entry.right, descend && storage ? e->entry.child : kFreeSector})
      if (rc == kO2Ok && link != kFreeSector) rc = stack.push(link);
  }
  stack.release();
  return rc;
}

// The search by name order from storage's child. *match: the entry whose
// name equals key's, or -1. path (may be null) receives the entry numbers
// met, from the tree's top down; *complete tells whether the search ended at
// a link -1 (not when it met an entry twice, a link outside the directory,
// an entry that cannot be loaded, an unused entry or the storage itself:
// a new entry linked below one of those would be lost from the tree).
O2Result searchTree(O2DirectoryManager* dir, O2Property* storage, const O2Property& key, uint32_t* match,
                    O2Vec<uint32_t>* path, bool* complete, uint32_t* steps) {
  *match = kFreeSector;
  *complete = false;
  *steps = 0;
  newRound(dir);
  for (uint32_t n = storage->entry.child;; ++*steps) {
    O2Property* e = nullptr;
    if (!visit(dir, n) || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) return kO2Ok;
    if (n == storage->index || O2PropertyIsUnused(e)) return kO2Ok;
    if (path) {
      if (O2Result rc = path->push(n)) return rc;
    }
    int32_t c = O2PropertyCompare(e, &key);
    if (c == 0) {
      *match = n;
      return kO2Ok;
    }
    uint32_t next = c > 0 ? e->entry.left : e->entry.right;
    if (next == kFreeSector) {
      *complete = true;
      return kO2Ok;
    }
    n = next;
  }
}

// A search by the tree longer than this makes the storage's index: a
// balanced tree of 2^16 children is not as deep.
constexpr uint32_t kIndexAfterSteps = 32;

bool nameLess(const O2Property* a, const O2Property* b) { return O2PropertyListCompare(&a, &b) < 0; }

// Makes storage's index: every entry of its tree, each once, in name order.
O2Result buildIndex(O2DirectoryManager* dir, O2Property* storage) {
  O2Vec<O2Property*>& index = storage->childIndex;
  index.size = 0;
  bool broken;
  O2Result pushed = kO2Ok;
  O2Result rc = walkEntries(dir, storage->entry.child, false, &broken, [&](uint32_t, O2Property* e) {
    pushed = index.push(e);
    return pushed == kO2Ok;
  });
  if (rc == kO2Ok) rc = pushed;
  if (rc != kO2Ok) {
    index.release();
    return rc;
  }
  std::stable_sort(index.data, index.data + index.size, nameLess);
  storage->indexed = 1;
  return kO2Ok;
}

O2Property* searchIndex(O2Property* storage, const O2Property& key) {
  O2Property** end = storage->childIndex.data + storage->childIndex.size;
  O2Property** it = std::lower_bound(storage->childIndex.data, end, &key, nameLess);
  return it != end && O2PropertyCompare(*it, &key) == 0 ? *it : nullptr;
}

// Adds a new child to storage's index, when it has one.
O2Result addToIndex(O2Property* storage, O2Property* e) {
  if (!storage->indexed) return kO2Ok;
  O2Vec<O2Property*>& index = storage->childIndex;
  O2Property** at = std::upper_bound(index.data, index.data + index.size, e, nameLess);
  const uint32_t pos = static_cast<uint32_t>(at - index.data);
  if (O2Result rc = index.reserve(uint64_t{index.size} + 1)) {
    // Without room the index goes; searches follow the tree again.
    index.release();
    storage->indexed = 0;
    return rc;
  }
  std::memmove(index.data + pos + 1, index.data + pos, (index.size - pos) * sizeof(O2Property*));
  index.data[pos] = e;
  ++index.size;
  return kO2Ok;
}

// Every entry of storage's tree compared with key, each once (used when the
// index cannot be made).
O2Result walkForName(O2DirectoryManager* dir, O2Property* storage, const O2Property& key, uint32_t* match) {
  *match = kFreeSector;
  bool broken;
  return walkEntries(dir, storage->entry.child, false, &broken, [&](uint32_t n, O2Property* e) {
    if (O2PropertyCompare(e, &key) != 0) return true;
    *match = n;
    return false;
  });
}

// The child of storage whose name equals key's, whatever its type. With a
// path asked for (a creation), the tree is searched first; else the index
// answers when there is one. A search by the tree that fails, or runs long,
// makes the index, so entries out of order are found and later searches are
// short. path and *complete as for searchTree.
O2Result findByName(O2DirectoryManager* dir, O2Property* storage, const O2Property& key, O2Property** match,
                    O2Vec<uint32_t>* path, bool* complete) {
  *match = nullptr;
  *complete = false;
  if (storage->entry.child == kFreeSector) return kO2Ok;
  if (storage->entry.child >= dir->entryCount) return kO2BadParameter;
  if (!path && storage->indexed) {
    *match = searchIndex(storage, key);
    return kO2Ok;
  }
  uint32_t n, steps;
  if (O2Result rc = searchTree(dir, storage, key, &n, path, complete, &steps)) return rc;
  // Without the index a failed search walks every entry anyway; a long one
  // will be as long the next time. An index that cannot be made leaves the
  // walk.
  if ((n == kFreeSector || steps > kIndexAfterSteps) && !storage->indexed) (void)buildIndex(dir, storage);
  if (n != kFreeSector) {
    (void)O2DirectoryLoadEntry(dir, n, match);
    return kO2Ok;
  }
  if (storage->indexed) {
    *match = searchIndex(storage, key);
    return kO2Ok;
  }
  if (O2Result rc = walkForName(dir, storage, key, &n)) return rc;
  if (n != kFreeSector) (void)O2DirectoryLoadEntry(dir, n, match);
  return kO2Ok;
}

void makeKey(O2Property* key, const char16_t* name) {
  O2PropertyConstructEmpty(key);
  O2PropertySetName(key, name);
}

// Appends one sector to the directory chain, written with unused entries;
// *first: the number of its first entry.
O2Result growDirectory(O2DirectoryManager* dir, uint32_t* first) {
  const uint32_t per = entriesPerSector(dir);
  if (per == 0) return kO2CannotExpand;
  const uint32_t before = O2ChainCount(dir->chain);
  const uint64_t count = (uint64_t{before} + 1) * per;
  if (count > 0xFFFFFFFEu) return kO2CannotExpand;
  if (O2Result rc = O2FatExtendChain(dir->fat, kOwnerDirectory, dir->chain, 1)) return rc;
  if (O2ChainCount(dir->chain) != before + 1) return kO2CannotExpand;
  const uint32_t s = O2ChainGetLast(dir->chain);
  O2EntryTemplate unused{};
  for (uint32_t i = 0; i < per; ++i) O2PropertyFillRaw(dir->buffer + i * kDirEntrySize, unused, dir->byteOrder);
  dir->bufferSector = kFreeSector;
  if (O2Result rc = O2BlockWrite(dir->blocks, s, dir->buffer)) return rc;
  dir->bufferSector = s;
  if (O2Result rc = sizeArrays(dir, static_cast<uint32_t>(count))) return rc;
  *first = before * per;
  return kO2Ok;
}

O2Result takeUnusedEntry(O2DirectoryManager* dir, O2Property** out) {
  *out = nullptr;
  for (uint32_t n = dir->nextFree ? dir->nextFree : 1; n < dir->entryCount; ++n) {
    O2Property* e = nullptr;
    if (O2Result rc = O2DirectoryLoadEntry(dir, n, &e)) return rc;
    if (O2PropertyIsUnused(e)) {
      dir->nextFree = n;
      *out = e;
      return kO2Ok;
    }
  }
  uint32_t first = 0;
  if (O2Result rc = growDirectory(dir, &first)) return rc;
  if (O2Result rc = O2DirectoryLoadEntry(dir, first, out)) return rc;
  dir->nextFree = first;
  return kO2Ok;
}

// Entry n of a tree link, or null for -1 and links that lead nowhere.
O2Property* linked(O2DirectoryManager* dir, uint32_t n) {
  O2Property* e = nullptr;
  if (n == kFreeSector || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) return nullptr;
  return e;
}

// Lifts c, a child of n, into n's place below parent (null: n is the top of
// storage's tree).
void rotateUp(O2Property* storage, O2Property* n, O2Property* c, O2Property* parent) {
  const uint32_t place = n->index;
  if (n->entry.left == c->index) {
    O2PropertySetLeftSibling(n, c->entry.right);
    O2PropertySetRightSibling(c, n->index);
  } else {
    O2PropertySetRightSibling(n, c->entry.left);
    O2PropertySetLeftSibling(c, n->index);
  }
  if (!parent)
    O2PropertySetChild(storage, c->index);
  else if (parent->entry.left == place)
    O2PropertySetLeftSibling(parent, c->index);
  else
    O2PropertySetRightSibling(parent, c->index);
}

// Links x into storage's tree below the end of path (the search for its
// name, from the top down) and restores the red-black balance along the
// path: recolouring while the uncle is red, else one or two rotations.
void insertEntry(O2DirectoryManager* dir, O2Property* storage, const O2Vec<uint32_t>& path, O2Property* x) {
  O2Property* parent = linked(dir, path.back());
  if (O2PropertyCompare(parent, x) < 0)
    O2PropertySetRightSibling(parent, x->index);
  else
    O2PropertySetLeftSibling(parent, x->index);
  O2PropertySetColor(x, kColorRed);
  for (int64_t i = int64_t{path.size} - 1; i >= 0;) {
    O2Property* p = linked(dir, path.data[i]);
    if (!p || p->entry.color != kColorRed) break;
    if (i == 0) {
      O2PropertySetColor(p, kColorBlack);
      break;
    }
    O2Property* g = linked(dir, path.data[i - 1]);
    const bool pLeft = g->entry.left == p->index;
    O2Property* u = linked(dir, pLeft ? g->entry.right : g->entry.left);
    if (u && u->entry.color == kColorRed) {
      O2PropertySetColor(p, kColorBlack);
      O2PropertySetColor(u, kColorBlack);
      O2PropertySetColor(g, kColorRed);
      x = g;
      i -= 2;
      continue;
    }
    O2Property* top = i >= 2 ? linked(dir, path.data[i - 2]) : nullptr;
    if ((p->entry.left == x->index) != pLeft) {
      rotateUp(storage, p, x, g);
      std::swap(p, x);
    }
    rotateUp(storage, g, p, top);
    O2PropertySetColor(p, kColorBlack);
    O2PropertySetColor(g, kColorRed);
    break;
  }
  if (O2Property* root = linked(dir, storage->entry.child)) {
    if (root->entry.color != kColorBlack) O2PropertySetColor(root, kColorBlack);
  }
}

void dumpRule(FILE* out, char c, int lines) {
  for (int i = 0; i < lines; ++i) {
    for (int k = 0; k < 63; ++k) std::fputc(c, out);
    std::fputc('\n', out);
  }
}

}  // namespace

O2Result O2DirectoryOpen(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks, O2FatManager* fat,
                         bool readOnly, uint16_t byteOrder) {
  if (!dir || !chain || !blocks || !fat) return kO2BadParameter;
  std::memset(static_cast<void*>(dir), 0, sizeof *dir);
  dir->blocks = blocks;
  dir->fat = fat;
  dir->chain = chain;
  dir->byteOrder = byteOrder;
  dir->readOnly = readOnly ? 1 : 0;
  dir->bufferSector = kFreeSector;
  uint64_t entries = uint64_t{O2ChainCount(chain)} * (blocks->blockSize / kDirEntrySize);
  if (entries > 0xFFFFFFFEu) return kO2InvalidState;
  return sizeArrays(dir, static_cast<uint32_t>(entries));
}

O2Result O2DirectoryCreate(O2DirectoryManager* dir, O2Chain* chain, O2BlockManager* blocks, O2FatManager* fat,
                           uint16_t byteOrder) {
  if (O2Result rc = O2DirectoryOpen(dir, chain, blocks, fat, false, byteOrder)) return rc;
  uint32_t s = O2ChainGetAt(chain, 0);
  if (!O2IsSectorInRange(blocks, s)) return kO2Unknown;
  for (uint32_t off = 0; off + kDirEntrySize <= blocks->blockSize; off += kDirEntrySize) {
    O2EntryTemplate tpl{};
    if (off == 0) {
      std::memcpy(tpl.name, kRootName, sizeof kRootName);
      tpl.nameLength = sizeof kRootName;
      tpl.type = kEntryRoot;
    }
    O2PropertyFillRaw(dir->buffer + off, tpl, byteOrder);
  }
  if (O2Result rc = O2BlockWrite(blocks, s, dir->buffer)) return rc;
  dir->bufferSector = s;
  return kO2Ok;
}

void O2DirectoryDestroy(O2DirectoryManager* dir) {
  if (!dir) return;
  for (uint32_t i = 0; i < dir->entries.size; ++i) {
    if (O2Property* p = dir->entries.data[i]) {
      O2PropertyClose(p);
      heapFree(p);
    }
  }
  dir->entries.release();
  dir->changed.release();
  dir->marks.release();
  std::memset(static_cast<void*>(dir), 0, sizeof *dir);
}

O2Result O2DirectoryLoadEntry(O2DirectoryManager* dir, uint32_t n, O2Property** out) {
  *out = nullptr;
  if (!dir || n >= dir->entryCount) return kO2Unknown;
  if (O2Property* p = dir->entries.data[n]) {
    *out = p;
    return kO2Ok;
  }
  O2EntryPlace place;
  if (O2Result rc = entryPlace(dir, n, &place)) return rc;
  if (O2Result rc = loadSector(dir, place.sector)) return rc;
  auto* p = static_cast<O2Property*>(heapAlloc(sizeof(O2Property)));
  if (!p) return kO2AllocFailed;
  O2PropertyConstruct(p, place, dir->blocks, dir->fat, dir, dir->buffer + place.offset, dir->byteOrder, false);
  dir->entries.data[n] = p;
  *out = p;
  return kO2Ok;
}

O2Result O2DirectoryGetEntry(O2DirectoryManager* dir, uint32_t n, O2Property** out) {
  *out = nullptr;
  if (!dir || n >= dir->entryCount) return kO2BadParameter;
  return O2DirectoryLoadEntry(dir, n, out);
}

O2Result O2DirectoryFindChild(O2DirectoryManager* dir, O2Property* storage, const char16_t* name, uint32_t type,
                              O2Property** found, O2Property** last) {
  *found = nullptr;
  if (last) *last = nullptr;
  if (!dir || !storage || !name) return kO2BadParameter;
  O2Property key;
  makeKey(&key, name);
  O2Property* match = nullptr;
  O2Vec<uint32_t> path{};
  bool complete = false;
  O2Result rc = findByName(dir, storage, key, &match, last ? &path : nullptr, &complete);
  if (last && path.size && (complete || match)) (void)O2DirectoryLoadEntry(dir, path.back(), last);
  path.release();
  if (rc == kO2Ok && match && match->entry.type == type) *found = match;
  return rc;
}

O2Result O2DirectoryListChildren(O2DirectoryManager* dir, O2Property* storage, ZQKList* out) {
  ZQKListInitialize(out, nullptr);
  if (!dir || !storage) return kO2BadParameter;
  O2Vec<uint32_t> found{};
  bool broken;
  O2Result pushed = kO2Ok;
  O2Result rc = walkEntries(dir, storage->entry.child, false, &broken, [&](uint32_t n, O2Property*) {
    pushed = found.push(n);
    return pushed == kO2Ok;
  });
  if (rc == kO2Ok) rc = pushed;
  if (rc == kO2Ok && broken) rc = kO2InvalidState;
  std::sort(found.data, found.data + found.size);
  for (uint32_t i = 0; i < found.size; ++i)
    if (out->Append(out, &found.data[i], sizeof(uint32_t)) != 0) {
      rc = kO2Unknown;
      break;
    }
  found.release();
  return rc;
}

O2Result O2DirectoryCreateEntry(O2DirectoryManager* dir, O2Property* storage, const O2EntryTemplate& tpl,
                                O2Property** created) {
  *created = nullptr;
  if (!dir || !storage) return kO2BadParameter;
  if (dir->readOnly) return kO2BadParameter;
  O2Property key;
  makeKey(&key, tpl.name);
  O2Property* match = nullptr;
  O2Vec<uint32_t> path{};
  bool complete = false;
  O2Result rc = findByName(dir, storage, key, &match, &path, &complete);
  const bool hasChildren = storage->entry.child != kFreeSector;
  if (rc == kO2Ok && match) rc = kO2Duplicate;
  // A tree whose search met a loop or a broken link has no place for it.
  if (rc == kO2Ok && hasChildren && !complete) rc = kO2InvalidState;
  O2Property* e = nullptr;
  if (rc == kO2Ok) {
    rc = takeUnusedEntry(dir, &e);
    if (rc != kO2Ok && rc != kO2AllocFailed) rc = kO2CannotExpand;
  }
  if (rc == kO2Ok) {
    O2PropertyInitFromTemplate(e, tpl);
    O2PropertySetIndex(e, e->place.number);
    O2PropertySetOwnerEntry(e, storage);
    if (hasChildren) {
      insertEntry(dir, storage, path, e);
    } else {
      O2PropertySetChild(storage, e->index);
      O2PropertySetColor(e, kColorBlack);
    }
    (void)addToIndex(storage, e);
    O2PropertySetModifyTime(storage, O2PropertyGetCreateTime(e));
    rc = O2DirectoryFlush(dir);
  }
  path.release();
  if (rc == kO2Ok) *created = e;
  return rc;
}

bool O2DirectoryContains(O2DirectoryManager* dir, O2Property* storage, uint32_t target) {
  if (!dir || !storage) return false;
  if (storage->index == target) return true;
  bool found = false, broken;
  O2Result rc = walkEntries(dir, storage->entry.child, true, &broken, [&](uint32_t n, O2Property*) {
    found = n == target;
    return !found;
  });
  // A walk that could not finish counts as containing: callers refuse then.
  return found || rc != kO2Ok;
}

O2Result O2DirectoryGetRootInfo(O2DirectoryManager* dir, O2RootInfo* out) {
  *out = O2RootInfo{kFreeSector, 0};
  O2Property* root = nullptr;
  if (O2Result rc = O2DirectoryLoadEntry(dir, 0, &root)) return rc == kO2AllocFailed ? rc : kO2Unknown;
  out->start = root->entry.start;
  out->size = root->entry.size;
  return kO2Ok;
}

O2Result O2DirectorySetRootInfo(O2DirectoryManager* dir, const O2RootInfo* info) {
  if (!dir || dir->readOnly) return kO2BadParameter;
  O2Property* root = nullptr;
  if (O2Result rc = O2DirectoryLoadEntry(dir, 0, &root)) return rc;
  O2PropertySetStartSector(root, info->start);
  O2PropertySetSize(root, info->size);
  return O2PropertyFlush(root);
}

O2Result O2DirectoryRegisterChanged(O2DirectoryManager* dir, O2Property* entry) {
  if (!dir || !entry) return kO2BadParameter;
  if (entry->changed) return kO2Ok;
  if (dir->changed.push(entry) != kO2Ok) return kO2Unknown;
  entry->changed = 1;
  return kO2Ok;
}

O2Result O2DirectoryFlush(O2DirectoryManager* dir) {
  if (!dir) return kO2BadParameter;
  for (uint32_t i = 0; i < dir->changed.size; ++i) {
    O2Property* p = dir->changed.data[i];
    if (O2Result rc = O2PropertyFlush(p)) {
      std::memmove(dir->changed.data, dir->changed.data + i, (dir->changed.size - i) * sizeof(O2Property*));
      dir->changed.size -= i;
      return rc;
    }
    p->changed = 0;
  }
  dir->changed.size = 0;
  return kO2Ok;
}

O2Result O2DirectoryStoreEntry(O2DirectoryManager* dir, uint32_t sector, uint32_t offset,
                               const uint8_t raw[kDirEntrySize]) {
  if (!dir || !dir->blocks || dir->readOnly || offset > dir->blocks->blockSize - kDirEntrySize)
    return kO2BadParameter;
  if (O2Result rc = loadSector(dir, sector)) return rc;
  std::memcpy(dir->buffer + offset, raw, kDirEntrySize);
  O2Result rc = O2BlockWrite(dir->blocks, sector, dir->buffer);
  if (rc != kO2Ok) dir->bufferSector = kFreeSector;
  return rc;
}

O2Result O2DirectoryReadRaw(O2DirectoryManager* dir, uint32_t n, uint8_t raw[kDirEntrySize]) {
  O2EntryPlace place;
  if (!dir || !dir->blocks) return kO2BadParameter;
  if (O2Result rc = entryPlace(dir, n, &place)) return rc;
  if (O2Result rc = loadSector(dir, place.sector)) return rc;
  std::memcpy(raw, dir->buffer + place.offset, kDirEntrySize);
  return kO2Ok;
}

O2Result O2DirectoryWriteRaw(O2DirectoryManager* dir, uint32_t n, const uint8_t raw[kDirEntrySize]) {
  O2EntryPlace place;
  if (!dir || !dir->blocks || dir->readOnly) return kO2BadParameter;
  if (O2Result rc = entryPlace(dir, n, &place)) return rc;
  if (O2Property* p = dir->entries.data[n]) O2PropertyReload(p, raw);
  // The trees may have changed under every index.
  for (uint32_t i = 0; i < dir->entries.size; ++i)
    if (O2Property* p = dir->entries.data[i]) {
      p->childIndex.release();
      p->indexed = 0;
    }
  return O2DirectoryStoreEntry(dir, place.sector, place.offset, raw);
}

void O2DirectoryDumpEntries(O2DirectoryManager* dir, FILE* out, const char* caption) {
  if (!dir || !out) return;
  dumpRule(out, '*', 7);
  if (caption) std::fprintf(out, "%s\n", caption);
  for (uint32_t i = 0; i < O2ChainCount(dir->chain); ++i) {
    uint32_t s = O2ChainGetAt(dir->chain, i);
    std::fprintf(out, "Directory block %d\n", static_cast<int>(s));
    if (loadSector(dir, s) == kO2Ok) O2HexDump(out, dir->buffer, dir->blocks->blockSize);
  }
  dumpRule(out, '-', 2);
  for (uint32_t n = 0; n < dir->entryCount; ++n) {
    O2Property* p = nullptr;
    if (O2DirectoryLoadEntry(dir, n, &p) == kO2Ok) O2PropertyDump(p, out, "PROPERTY");
  }
  std::fflush(out);
}

void O2DirectoryDump(O2DirectoryManager* dir, FILE* out, const char* caption) { O2DirectoryDumpEntries(dir, out, caption); }

}  // namespace zqk::ole2
