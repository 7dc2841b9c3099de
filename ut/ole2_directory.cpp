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
#include "ole2_directory.h"

#include <algorithm>

#include "ole2_fat.h"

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

// The search by name order from storage's child. *match: the entry whose
// name equals key's, or -1. path (may be null) receives the entry numbers
// met, from the tree's top down; *complete tells whether the search ended at
// a link -1 (not when it met an entry twice, a link outside the directory or
// an entry that cannot be loaded).
O2Result searchTree(O2DirectoryManager* dir, O2Property* storage, const O2Property& key, uint32_t* match,
                    O2Vec<uint32_t>* path, bool* complete) {
  *match = kFreeSector;
  *complete = false;
  newRound(dir);
  for (uint32_t n = storage->entry.child;;) {
    O2Property* e = nullptr;
    if (!visit(dir, n) || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) return kO2Ok;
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

// Every entry of storage's tree compared with key, each once.
O2Result walkForName(O2DirectoryManager* dir, O2Property* storage, const O2Property& key, uint32_t* match) {
  *match = kFreeSector;
  O2Vec<uint32_t> stack{};
  newRound(dir);
  O2Result rc = stack.push(storage->entry.child);
  while (rc == kO2Ok && stack.size) {
    uint32_t n = stack.data[--stack.size];
    O2Property* e = nullptr;
    if (!visit(dir, n) || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) continue;
    if (O2PropertyCompare(e, &key) == 0) {
      *match = n;
      break;
    }
    if (e->entry.left != kFreeSector) rc = stack.push(e->entry.left);
    if (rc == kO2Ok && e->entry.right != kFreeSector) rc = stack.push(e->entry.right);
  }
  stack.release();
  return rc;
}

// The child of storage whose name equals key's, whatever its type. path
// and *complete as for searchTree.
O2Result findByName(O2DirectoryManager* dir, O2Property* storage, const O2Property& key, O2Property** match,
                    O2Vec<uint32_t>* path, bool* complete) {
  *match = nullptr;
  *complete = false;
  if (storage->entry.child == kFreeSector) return kO2Ok;
  if (storage->entry.child >= dir->entryCount) return kO2BadParameter;
  uint32_t n;
  if (O2Result rc = searchTree(dir, storage, key, &n, path, complete)) return rc;
  if (n == kFreeSector) {
    if (O2Result rc = walkForName(dir, storage, key, &n)) return rc;
  }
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
  if (storage->entry.child == kFreeSector) return kO2Ok;
  O2Vec<uint32_t> stack{}, found{};
  newRound(dir);
  O2Result rc = stack.push(storage->entry.child);
  while (rc == kO2Ok && stack.size) {
    uint32_t n = stack.data[--stack.size];
    if (n < dir->entryCount && dir->marks.data[n] == dir->markRound) continue;
    O2Property* e = nullptr;
    if (!visit(dir, n) || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) {
      rc = kO2InvalidState;
      break;
    }
    rc = found.push(n);
    if (rc == kO2Ok && e->entry.left != kFreeSector) rc = stack.push(e->entry.left);
    if (rc == kO2Ok && e->entry.right != kFreeSector) rc = stack.push(e->entry.right);
  }
  std::sort(found.data, found.data + found.size);
  for (uint32_t i = 0; i < found.size; ++i)
    if (out->Append(out, &found.data[i], sizeof(uint32_t)) != 0) {
      rc = kO2Unknown;
      break;
    }
  stack.release();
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
  O2Vec<uint32_t> stack{};
  newRound(dir);
  bool found = false;
  O2Result rc = storage->entry.child == kFreeSector ? kO2Ok : stack.push(storage->entry.child);
  while (rc == kO2Ok && stack.size && !found) {
    uint32_t n = stack.data[--stack.size];
    O2Property* e = nullptr;
    if (!visit(dir, n) || O2DirectoryLoadEntry(dir, n, &e) != kO2Ok) continue;
    if (n == target) {
      found = true;
      break;
    }
    for (uint32_t link : {e->entry.left, e->entry.right, e->entry.type == kEntryStorage || e->entry.type == kEntryRoot ? e->entry.child : kFreeSector})
      if (rc == kO2Ok && link != kFreeSector) rc = stack.push(link);
  }
  stack.release();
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
  return O2DirectoryStoreEntry(dir, place.sector, place.offset, raw);
}

void O2DirectoryDump(O2DirectoryManager* dir, FILE* out, const char* caption) {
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

}  // namespace zqk::ole2
