// Storages of an open compound file as stream handles: the nine operations
// (Read, Write, Seek and Tell do nothing), the storage methods, the element
// enumerator, and the stream kinds through which IOOpen, IOCreate and
// IOSetInfo reach compound files (11, 12, 33, 34, 35 and the signature
// test). Format: [MS-CFB] section 2.6 (storage objects).
//
// Deliberate differences: a storage handle passed in (a parent, a copy
// destination, an IOSetInfo target) must be one of ours; children of a
// closed document answer -1; names are cut to 31 units on open as on create;
// names handed out are always terminated; CopyTo refuses a destination
// inside its source and copies each source storage once, so a damaged tree
// cannot make it loop; SetClass writes the class id at once, and closing a
// writable document writes every pending entry.
#include "ole2/storage.h"

#include <cstddef>
#include <type_traits>

#include "foundation/guard.h"
#include "io/stream.h"
#include "ole2/stream.h"

namespace zqk::ole2 {

static_assert(std::is_standard_layout_v<O2Storage> && offsetof(O2Storage, handle) == 0 &&
              offsetof(O2Storage, methods) == offsetof(O2StorageHandle, methods));

namespace {

constexpr uint32_t kMaxCopyDepth = 256;  // nested storages a CopyTo follows
constexpr uint32_t kCopyPiece = 4096;

struct EnumObject {
  O2StorageEnum head;
  uint32_t position;
  ZQKList list;  // u32 child entry numbers, by number
  IOHandle* storage;
  O2DirectoryManager* directory;
  O2Life* life;
};
static_assert(std::is_standard_layout_v<EnumObject> && offsetof(EnumObject, head) == 0);

// The storage behind h when it is ours and its document is open; else the
// code to answer: -4 for a handle that is no storage of ours, -1 for a
// closed document.
IOERR liveStorage(IOHandle* h, O2Storage** out) {
  *out = O2StorageFromHandle(h);
  return O2LiveCheck(*out);
}

void freeStorage(O2Storage* s) {
  heapFree(s->record);
  O2LifeRelease(s->life);
  heapFree(s->allocation);
}

uint32_t nameUnits(const char16_t* name, uint32_t most) {
  uint32_t n = 0;
  while (n < most && name[n]) ++n;
  return n;
}

// ---- operations ----

IOERR storageClose(IOHandle* h) {
  if (!h) return 0;
  O2Storage* s = O2StorageFromHandle(h);
  if (!s) return -4;
  IOERR rc = 0;
  if (!s->parent && s->life->alive) {
    rc = guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
      IOERR flushed = 0;
      if (!(s->document->mode & kO2ModeReadOnly)) flushed = O2MapError(O2DirectoryFlush(s->directory));
      (void)O2DocumentClose(s->document);
      return flushed;
    });
    s->life->alive = 0;
  }
  freeStorage(s);
  return rc;
}

IOERR storageRead(IOHandle*, void*, uint32_t, uint32_t*) { return 0; }
IOERR storageWrite(IOHandle*, const void*, uint32_t, uint32_t*) { return 0; }
IOERR storageSeek(IOHandle*, uint16_t, int32_t) { return 0; }
IOERR storageTell(IOHandle*, uint32_t*) { return 0; }
IOERR storageSeek64(IOHandle*, uint16_t, int64_t) { return 0; }
IOERR storageTell64(IOHandle*, uint64_t*) { return 0; }

IOERR storageGetInfo(IOHandle* h, uint32_t id, void* out) {
  O2Storage* s;
  if (IOERR rc = liveStorage(h, &s)) return rc;
  const bool root = s->parent == nullptr;
  switch (id) {
    case IOINFO_ISSTORAGE: return 0;
    case IOINFO_CLASSID:
      if (!out) return -4;
      std::memcpy(out, s->entry->entry.classId, 16);
      return 0;
    case IOINFO_ISROOT: return root ? 0 : -10;
    case IOINFO_ISCHILD: return root ? -10 : 0;
    case 9:
    case IOINFO_SEEK64: return -10;
    case IOINFO_SOURCE:
      if (!out) return -4;
      *static_cast<void**>(out) = root ? static_cast<void*>(s->document->file) : static_cast<void*>(s->parent);
      return 0;
    case IOINFO_FULLNAMEW:
      if (root) break;
      if (!out) return -4;
      O2PropertyGetName(s->entry, static_cast<char16_t*>(out));
      return 0;
    case IOINFO_KIND:
      if (!out) return -4;
      *static_cast<uint32_t*>(out) = IOSPEC_CREATESTORAGE;
      return 0;
    default: break;
  }
  IOHandle* file = s->document->file;
  return file ? file->GetInfo(file, id, out) : -7;
}

IOERR openChildByWideName(O2ChildSpec* cs, bool stream, IOHandle** out);

// The Open operation: children by 8-bit name; other kinds go to IOOpen.
IOERR storageOpenChild(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (!out) return -4;
  switch (kind) {
    case IOSPEC_CHILDSTREAM:
    case IOSPEC_CREATESTREAM:
    case IOSPEC_CHILDSTORAGE:
    case IOSPEC_CREATESTORAGE: {
      *out = nullptr;
      if (!spec) return -4;
      auto* cs = static_cast<O2ChildSpec*>(spec);
      // The name area holds an 8-bit name here; bytes widen without sign.
      O2ChildSpec wide{};
      wide.parent = cs->parent;
      char16_t* units = reinterpret_cast<char16_t*>(wide.name);
      const uint32_t most = sizeof wide.name / sizeof(char16_t) - 1;
      for (uint32_t i = 0; i < most && cs->name[i]; ++i) units[i] = cs->name[i];
      const bool stream = kind == IOSPEC_CHILDSTREAM || kind == IOSPEC_CREATESTREAM;
      return openChildByWideName(&wide, stream, out) == 0 ? 0 : -1;
    }
    case IOSPEC_OLENATIVE:
    case IOSPEC_ZIP:
      // *out holds this storage (or the source) for these openers.
      return IOOpen(out, kind, spec, flags);
    default:
      *out = nullptr;
      if (!spec) return -4;
      return IOOpen(out, kind, spec, flags);
  }
}

const IOHandle kStorageOps = {storageClose,   storageRead,      storageWrite,  storageSeek,  storageTell,
                              storageGetInfo, storageOpenChild, storageSeek64, storageTell64};

// ---- methods ----

IOERR nothing(IOHandle*) { return 0; }

IOERR storageCopyTo(IOHandle* h, uint32_t, const void*, const void*, IOHandle* destination);

// The common part of the named methods: checks, then a naming record
// {h, name} that make(storage, record) takes over; noRecord is the answer
// when the record cannot be made.
template <class Make>
IOERR withChildRecord(IOHandle* h, const char16_t* name, IOHandle** out, IOERR noRecord, Make make) {
  if (out) *out = nullptr;
  if (!h || !name || !out) return -4;
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Storage* s;
    if (IOERR rc = liveStorage(h, &s)) return rc;
    O2ChildSpec* record = O2NewChildRecord(h, name);
    if (!record) return noRecord;
    return make(s, record);
  });
}

IOERR storageCreateStorage(IOHandle* h, const char16_t* name, uint32_t mode, uint32_t, uint32_t, IOHandle** out) {
  return withChildRecord(h, name, out, -6, [&](O2Storage* s, O2ChildSpec* record) -> IOERR {
    return O2StorageCreateChild(out, record, s, mode) == 0 ? 0 : -6;
  });
}

IOERR streamHandle(O2Result rc, O2Stream* stream, IOHandle** out) {
  if (rc == kO2Ok) *out = &stream->handle;
  return O2MapError(rc);
}

IOERR storageCreateStream(IOHandle* h, const char16_t* name, uint32_t mode, uint32_t, uint32_t, IOHandle** out) {
  return withChildRecord(h, name, out, -6, [&](O2Storage* s, O2ChildSpec* record) -> IOERR {
    O2Stream* stream = nullptr;
    O2Result rc = O2StreamCreate(&stream, record, s, mode);
    return streamHandle(rc, stream, out) == 0 ? 0 : -6;
  });
}

int32_t enumNothing(O2StorageEnum*) { return 0; }

int32_t enumNext(O2StorageEnum* head, int32_t n, O2StatRecord* records, uint32_t* fetched) {
  if (fetched) *fetched = 0;
  if (!head || !records || !fetched) return 1;
  if (n <= 0) return 0;
  auto* e = reinterpret_cast<EnumObject*>(head);
  if (!e->life->alive) return -1;
  return guardExport<int32_t>(-1, [&](int32_t&) -> int32_t {
    const uint32_t first = e->position;
    const uint64_t now = O2CurrentFileTime();
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
      void* data = nullptr;
      O2Property* p = nullptr;
      if (e->list.GetAt(&e->list, first + i, &data) != 0) continue;
      uint32_t number;
      std::memcpy(&number, data, sizeof number);
      if (O2DirectoryGetEntry(e->directory, number, &p) != kO2Ok) continue;
      O2StatRecord& r = records[i];
      std::memcpy(r.name, p->entry.name, sizeof p->entry.name);
      r.name[kNameUnits] = 0;  // a name of 32 units has no terminator of its own
      std::memcpy(r.classId, p->entry.classId, 16);
      r.type = p->entry.type;
      r.size = p->entry.size;
      r.modifyTime = O2PropertyGetModifyTime(p);
      r.createTime = O2PropertyGetCreateTime(p);
      r.accessTime = now;
      r.mode = r.locksSupported = r.stateBits = r.reserved = 0;
      ++*fetched;
      ++e->position;
    }
    return 0;
  });
}

int32_t enumRelease(O2StorageEnum* head) {
  if (!head) return 0;
  auto* e = reinterpret_cast<EnumObject*>(head);
  e->list.Destroy(&e->list);
  O2LifeRelease(e->life);
  heapFree(e->head.allocation);
  return 0;
}

const O2StorageEnumMethods kEnumMethods = {enumNothing, enumNext, enumRelease, enumNothing,
                                           enumNothing, enumNothing, nullptr};

IOERR storageEnumElements(IOHandle* h, uint32_t, void*, uint32_t, O2StorageEnum** out) {
  if (!h || !out) return -4;
  *out = nullptr;
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Storage* s;
    if (IOERR rc = liveStorage(h, &s)) return rc;
    auto* e = static_cast<EnumObject*>(heapAlloc(sizeof(EnumObject)));
    if (!e) return -3;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->head.allocation = e;
    e->head.methods = &kEnumMethods;
    e->storage = h;
    e->directory = s->directory;
    e->life = O2LifeHold(s->life);
    // A tree that cannot be walked whole leaves the children found so far.
    (void)O2DirectoryListChildren(s->directory, s->entry, &e->list);
    *out = &e->head;
    return 0;
  });
}

IOERR storageOpenStorage(IOHandle* h, const char16_t* name, void*, uint32_t, void*, uint32_t, IOHandle** out) {
  return withChildRecord(h, name, out, -3, [&](O2Storage*, O2ChildSpec* record) -> IOERR {
    return O2StorageCreateObject(out, record, 0);
  });
}

IOERR storageOpenStream(IOHandle* h, const char16_t* name, void*, uint32_t, uint32_t, IOHandle** out) {
  return withChildRecord(h, name, out, -3, [&](O2Storage* s, O2ChildSpec* record) -> IOERR {
    O2Stream* stream = nullptr;
    O2Result rc = O2StreamOpen(&stream, record, s, 0);
    return streamHandle(rc, stream, out);
  });
}

IOERR storageRename(IOHandle* h, const char16_t* oldName, const char16_t* newName) {
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Storage* s;
    if (IOERR rc = liveStorage(h, &s)) return rc;
    if (!oldName || !newName) return -4;
    // Only entries of type 3 are renamed, which no file written by this
    // layer holds.
    O2Property* found = nullptr;
    if (O2DirectoryFindChild(s->directory, s->entry, oldName, 3, &found, nullptr) != kO2Ok || !found) return -4;
    O2PropertySetName(found, newName);
    return 0;
  });
}

IOERR storageSetClass(IOHandle* h, const uint8_t* classId) {
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Storage* s;
    if (IOERR rc = liveStorage(h, &s)) return rc;
    if (!classId) return -4;
    return O2PropertyStoreClassId(s->entry, classId) == kO2Ok ? 0 : -1;
  });
}

IOERR storageStat(IOHandle* h, O2StatRecord* record, uint32_t) {
  O2Storage* s;
  if (IOERR rc = liveStorage(h, &s)) return rc;
  if (!record) return -4;
  record->modifyTime = O2PropertyGetModifyTime(s->entry);
  record->createTime = O2PropertyGetCreateTime(s->entry);
  std::memcpy(record->classId, s->entry->entry.classId, 16);
  record->reserved = 0;
  return 0;
}

const O2StorageMethods kStorageMethods = {
    nullptr,          nothing,         nothing,           storageCopyTo,      storageCreateStorage,
    storageCreateStream, nothing,      storageEnumElements, storageOpenStorage, storageOpenStream,
    storageClose,     storageRename,   storageSetClass,   nothing,            storageStat};

// Opens a child by a UTF-16 name through the parent's methods.
IOERR openChildByWideName(O2ChildSpec* cs, bool stream, IOHandle** out) {
  const char16_t* name = reinterpret_cast<const char16_t*>(cs->name);
  O2Storage* parent = O2StorageFromHandle(cs->parent);
  if (!parent) return -1;
  if (stream) return parent->methods->OpenStream(cs->parent, name, nullptr, 0, 0, out);
  return parent->methods->OpenStorage(cs->parent, name, nullptr, 0, nullptr, 0, out);
}

// ---- CopyTo ----

IOERR copyStream(IOHandle* from, IOHandle* to) {
  uint8_t buffer[kCopyPiece];
  for (;;) {
    uint32_t got = 0, put = 0;
    if (from->Read(from, buffer, kCopyPiece, &got) != 0) return -1;
    if (got && (to->Write(to, buffer, got, &put) != 0 || put < got)) return -1;
    if (got < kCopyPiece) return 0;
  }
}

// Copies the children of source into destination. copied marks the source
// storages copied so far: one met again (a cycle, or a subtree that two
// storages share) is not copied twice.
IOERR copyChildren(IOHandle* source, IOHandle* destination, O2Bitmap* copied, uint32_t depth) {
  O2Storage* src = O2StorageFromHandle(source);
  if (depth > kMaxCopyDepth || copied->test(src->entry->index)) return -1;
  if (copied->set(src->entry->index) != kO2Ok) return -3;
  O2StorageEnum* e = nullptr;
  if (storageEnumElements(source, 0, nullptr, 0, &e) != 0 || !e) return -1;
  IOERR result = 0;
  for (;;) {
    O2StatRecord r{};
    uint32_t fetched = 0;
    if (e->methods->Next(e, 1, &r, &fetched) != 0 || fetched == 0) break;
    IOHandle* from = nullptr;
    IOHandle* to = nullptr;
    IOERR rc = 0;
    if (r.type == kEntryStream) {
      rc = storageOpenStream(source, r.name, nullptr, 0, 0, &from);
      if (rc == 0) rc = storageCreateStream(destination, r.name, 0, 0, 0, &to);
      if (rc == 0) rc = copyStream(from, to);
    } else if (r.type == kEntryStorage || r.type == kEntryRoot) {
      rc = storageOpenStorage(source, r.name, nullptr, 0, nullptr, 0, &from);
      if (rc == 0) rc = storageCreateStorage(destination, r.name, 0, 0, 0, &to);
      if (rc == 0) rc = copyChildren(from, to, copied, depth + 1);
    }
    if (to) to->Close(to);
    if (from) from->Close(from);
    if (rc != 0) result = -1;
  }
  e->methods->Release(e);
  return result;
}

IOERR storageCopyTo(IOHandle* h, uint32_t, const void*, const void*, IOHandle* destination) {
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Storage* src;
    O2Storage* dst;
    if (IOERR rc = liveStorage(h, &src)) return rc;
    if (IOERR rc = liveStorage(destination, &dst)) return rc;
    // A destination inside the source would be copied into itself forever.
    if (src->document == dst->document && O2DirectoryContains(src->directory, src->entry, dst->entry->index))
      return -4;
    O2Bitmap copied{};
    IOERR rc = copyChildren(h, destination, &copied, 0);
    copied.release();
    return rc;
  });
}

// A cleared storage object with its operations and methods installed.
O2Storage* newStorage(void* record) {
  auto* s = static_cast<O2Storage*>(heapAlloc(sizeof(O2Storage)));
  if (!s) return nullptr;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->handle = kStorageOps;
  s->methods = &kStorageMethods;
  s->tag = kStorageTag;
  s->allocation = s;
  s->record = record;
  return s;
}

}  // namespace

O2Life* O2LifeHold(O2Life* life) {
  ++life->holders;
  return life;
}

void O2LifeRelease(O2Life* life) {
  if (life && --life->holders == 0) heapFree(life);
}

O2Storage* O2StorageFromHandle(IOHandle* h) {
  if (!h || h->Close != storageClose) return nullptr;
  auto* s = reinterpret_cast<O2Storage*>(h);
  return s->tag == kStorageTag ? s : nullptr;
}

O2Document* O2StorageDocument(IOHandle* storage) {
  O2Storage* s = O2StorageFromHandle(storage);
  return s && s->life->alive ? s->document : nullptr;
}

O2ChildSpec* O2NewChildRecord(IOHandle* parent, const char16_t* name) {
  auto* record = static_cast<O2ChildSpec*>(heapAlloc(sizeof(O2ChildSpec)));
  if (!record) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->parent = parent;
  // Names are cut to 31 units: the entry's field holds 31 and a terminator.
  std::memcpy(record->name, name, 2 * nameUnits(name, kNameUnits - 1));
  return record;
}

O2EntryTemplate O2ChildTemplate(const O2ChildSpec* record, uint8_t type) {
  O2EntryTemplate tpl{};
  const char16_t* name = reinterpret_cast<const char16_t*>(record->name);
  const uint32_t n = nameUnits(name, kNameUnits - 1);
  std::memcpy(tpl.name, name, 2 * n);
  tpl.nameLength = static_cast<uint16_t>(2 * (n + 1));
  tpl.type = type;
  return tpl;
}

IOERR O2StorageCreateObject(IOHandle** out, void* record, uint32_t flags) {
  if (!out || !record) {
    heapFree(record);
    return -4;
  }
  *out = nullptr;
  O2Storage* s = newStorage(record);
  if (!s) {
    heapFree(record);
    return -3;
  }
  if (flags & kO2RootStorage) {
    std::memcpy(&s->document, record, sizeof s->document);
    s->directory = &s->document->directory;
    s->fat = &s->document->fat;
    s->life = static_cast<O2Life*>(heapAlloc(sizeof(O2Life)));
    if (!s->life) {
      heapFree(record);
      heapFree(s);
      return -3;
    }
    *s->life = O2Life{1, 1};
    if (O2DirectoryLoadEntry(s->directory, 0, &s->entry) != kO2Ok) {
      freeStorage(s);
      return -4;
    }
  } else {
    auto* cs = static_cast<O2ChildSpec*>(record);
    O2Storage* parent = O2StorageFromHandle(cs->parent);
    if (!parent || !parent->life->alive) {
      heapFree(record);
      heapFree(s);
      return -4;
    }
    s->parent = parent;
    s->document = parent->document;
    s->directory = parent->directory;
    s->life = O2LifeHold(parent->life);
    const char16_t* name = reinterpret_cast<const char16_t*>(cs->name);
    if (O2DirectoryFindChild(s->directory, parent->entry, name, kEntryStorage, &s->entry, nullptr) != kO2Ok ||
        !s->entry) {
      freeStorage(s);
      return -4;
    }
  }
  *out = &s->handle;
  return 0;
}

IOERR O2StorageCreateChild(IOHandle** out, O2ChildSpec* record, O2Storage* parent, uint32_t) {
  *out = nullptr;
  O2Storage* s = newStorage(record);
  if (!s) {
    heapFree(record);
    return -3;
  }
  s->parent = parent;
  s->document = parent->document;
  s->directory = parent->directory;
  s->life = O2LifeHold(parent->life);
  O2Result rc = O2DirectoryCreateEntry(s->directory, parent->entry, O2ChildTemplate(record, kEntryStorage), &s->entry);
  if (rc != kO2Ok) {
    freeStorage(s);
    return rc == kO2Duplicate ? -2 : rc == kO2CannotExpand ? -4 : O2MapError(rc);
  }
  *out = &s->handle;
  return 0;
}

IOERR O2StorageSetInfo(IOHandle* storage, uint32_t id, void* value) {
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    if (id != 1) return 0;
    O2Storage* s;
    if (IOERR rc = liveStorage(storage, &s)) return rc;
    if (!value) return -4;
    return O2PropertyStoreClassId(s->entry, static_cast<const uint8_t*>(value)) == kO2Ok ? 0 : -1;
  });
}

}  // namespace zqk::ole2

// ---- the stream kinds of the compound-file layer ----

namespace zqk::io {

using namespace zqk::ole2;

// Kinds 11, 12, 33 and 34 through IOOpen: a child of the record's parent by
// UTF-16 name, opened through the parent's methods.
IOERR openCompoundChild(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (!spec) return IOERR_BADARG;
  auto* cs = static_cast<O2ChildSpec*>(spec);
  O2Storage* parent = O2StorageFromHandle(cs->parent);
  // Only storages of this layer carry the methods; anything else is no
  // storage here.
  if (!parent || !parent->life->alive) return IOERR_FAIL;
  if (flags & IOOPEN_NOSNIFF) return IOERR_OK;
  const bool stream = kind == IOSPEC_CHILDSTREAM || kind == IOSPEC_CREATESTREAM;
  const char16_t* name = reinterpret_cast<const char16_t*>(cs->name);
  IOHandle* child = nullptr;
  IOERR rc = stream ? parent->methods->OpenStream(cs->parent, name, nullptr, flags, 0, &child)
                    : parent->methods->OpenStorage(cs->parent, name, nullptr, flags, nullptr, 0, &child);
  if (rc == IOERR_OK) *out = child;
  return rc;
}

// Kind 35 through IOOpen: the document the record names, writable when the
// flags ask for write access.
IOERR openCompoundDocument(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  if (!spec) return IOERR_BADARG;
  if (flags & IOOPEN_NOSNIFF) return IOERR_OK;
  IOHandle* root = nullptr;
  uint32_t mode = (flags & IOOPEN_WRITE) ? kO2ModeKeepFile : kO2ModeKeepFile | kO2ModeReadOnly;
  IOERR rc = O2DocumentOpen(&root, IOSPEC_DOCUMENT, spec, mode);
  if (rc == IOERR_OK) *out = root;
  return rc;
}

// The signature test: the document over a stream that carries the
// signature; the document owns the stream once it opened.
IOERR openCompoundOverStream(IOHandle** out, IOHandle* stream, uint32_t mode) {
  O2DocumentSpec spec{};
  spec.handle = stream;
  IOHandle* root = nullptr;
  IOERR rc = O2DocumentOpen(&root, IOSPEC_DOCUMENT, &spec, mode);
  if (rc == IOERR_OK)
    *out = root;
  else
    (void)stream->Seek(stream, 0, 0);  // the caller gets the stream as the test left it
  return rc;
}

IOERR setCompoundInfo(IOHandle* h, uint32_t id, void* value) { return O2StorageSetInfo(h, id, value); }

// Kinds 33 and 34 through IOCreate: a new child of the record's parent.
IOERR createCompoundChild(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (!spec) return IOERR_BADARG;
  auto* cs = static_cast<O2ChildSpec*>(spec);
  O2Storage* parent = O2StorageFromHandle(cs->parent);
  if (!parent) return IOERR_BADARG;
  const char16_t* name = reinterpret_cast<const char16_t*>(cs->name);
  return kind == IOSPEC_CREATESTREAM ? parent->methods->CreateStream(cs->parent, name, flags, 0, 0, out)
                                     : parent->methods->CreateStorage(cs->parent, name, flags, 0, 0, out);
}

// Kind 35 through IOCreate: a new compound file; the flags are the mode.
IOERR createCompoundDocument(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  IOHandle* root = nullptr;
  IOERR rc = O2DocumentCreate(&root, IOSPEC_DOCUMENT, spec, flags);
  if (rc == IOERR_OK) *out = root;
  return rc;
}

}  // namespace zqk::io
