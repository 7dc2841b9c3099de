// COM stream and storage wrappers (kinds 10 and 14): a caller's IStream or
// IStorage as a stream handle that forwards to it, and IOObjectOpen, the
// wrappers' Open operation, which opens the children of a wrapped storage by
// 8-bit name and wraps them the same way.
//
// Contract: a wrapper holds exactly one reference on its object, from its
// creation (AddRef for a caller's object, the reference OpenStream or
// OpenStorage handed over for a child) until Close releases it; the caller's
// own reference is never touched. A failed open leaves *out unchanged,
// releases what it opened and frees the record it built. A child's wrapper
// owns its kind-11 or kind-12 record and frees it on Close. The wrapped
// storage must outlive the wrappers of its children only as far as the
// object itself requires; the wrappers do not track one another.
//
// Deliberate checks beyond plain forwarding: Tell
// refuses a position beyond 4 GiB - 1 (-1) instead of answering its low 32
// bits; a Read or Write count reported larger than the count asked for is
// cut to it; a child that OpenStream or OpenStorage hands over with a
// success code other than S_OK is released again before the open fails; a
// parent that is no wrapped storage, or a name without its terminator in
// the record, is refused before COM is called.
#include "io/comobj.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/guard.h"
#include "platform/ansitext.h"

namespace zqk::io {
namespace {

// One wrapper shape for both interfaces: the operations, the open flags, the
// own block, the record, the object.
template <class I>
struct IOComObj {
  IOHandle handle;
  uint32_t flags;   // the open flags, kept
  void* self;
  IOSpec* record;   // a child's kind-11 or kind-12 record (owned); null for kinds 10, 14
  I* object;        // one reference held
};
using IOStreamObj = IOComObj<IStream>;
using IOStorageObj = IOComObj<IStorage>;
ZQK_STREAM_CLASS(IOStreamObj);
ZQK_STREAM_CLASS(IOStorageObj);

// Units of a child name after conversion, terminator included.
constexpr size_t kNameUnits = 260;
constexpr size_t kNameBytes = sizeof(O2ChildSpec::name);

}  // namespace
}  // namespace zqk::io

extern "C" {
IOERR IOStreamObjClose(IOHandle* h);
IOERR IOStreamObjRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
IOERR IOStreamObjWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
IOERR IOStreamObjSeek(IOHandle* h, uint16_t origin, int32_t offset);
IOERR IOStreamObjTell(IOHandle* h, uint32_t* position);
IOERR IOStreamObjGetInfo(IOHandle* h, uint32_t id, void* out);
IOERR IOStorageObjClose(IOHandle* h);
IOERR IOStorageObjGetInfo(IOHandle* h, uint32_t id, void* out);
}

namespace zqk::io {
namespace {

// Read, Write, Seek and Tell of a storage wrapper: -1, nothing done.
IOERR storageObjRead(IOHandle*, void*, uint32_t, uint32_t*) { return IOERR_FAIL; }
IOERR storageObjWrite(IOHandle*, const void*, uint32_t, uint32_t*) { return IOERR_FAIL; }
IOERR storageObjSeek(IOHandle*, uint16_t, int32_t) { return IOERR_FAIL; }
IOERR storageObjTell(IOHandle*, uint32_t*) { return IOERR_FAIL; }

// No 64-bit positions: GetInfo 24 answers -7 and callers use Seek and Tell.
constexpr IOHandle kStreamObjOps = {IOStreamObjClose,   IOStreamObjRead, IOStreamObjWrite,    IOStreamObjSeek,
                                    IOStreamObjTell,    IOStreamObjGetInfo, IOObjectOpen,     unsupported::seek64,
                                    unsupported::tell64};
constexpr IOHandle kStorageObjOps = {IOStorageObjClose, storageObjRead, storageObjWrite, storageObjSeek,
                                     storageObjTell,    IOStorageObjGetInfo, IOObjectOpen, unsupported::seek64,
                                     unsupported::tell64};

template <class I>
constexpr const IOHandle& opsOf() {
  if constexpr (std::is_same_v<I, IStream>)
    return kStreamObjOps;
  else
    return kStorageObjOps;
}

template <class I>
IOComObj<I>* comOf(IOHandle* h) {
  return streamOf<IOComObj<I>>(h);
}

// A wrapper around object, whose reference it takes over. -3 without memory
// (the object keeps its reference then).
template <class I>
IOERR newWrapper(IOHandle** out, I* object, uint32_t flags, IOSpec* record) {
  auto* w = static_cast<IOComObj<I>*>(std::malloc(sizeof(IOComObj<I>)));
  if (!w) return IOERR_NOMEMORY;
  w->handle = opsOf<I>();
  w->flags = flags;
  w->self = w;
  w->record = record;
  w->object = object;
  *out = &w->handle;
  return IOERR_OK;
}

template <class I>
IOERR closeWrapper(IOHandle* h) {
  if (!h) return IOERR_OK;
  IOComObj<I>* w = comOf<I>(h);
  w->object->lpVtbl->Release(w->object);
  std::free(w->record);
  std::free(w->self);
  return IOERR_OK;
}

// The storage access of a child from the open flags.
bool childMode(uint32_t flags, uint32_t* mode) {
  switch (flags & (IOOPEN_READ | IOOPEN_WRITE)) {
    case IOOPEN_READ | IOOPEN_WRITE: *mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE; return true;
    case IOOPEN_READ: *mode = STGM_READ | STGM_SHARE_EXCLUSIVE; return true;
    case IOOPEN_WRITE: *mode = STGM_WRITE | STGM_SHARE_EXCLUSIVE; return true;
    default: return false;
  }
}

// The record's 8-bit name in the ANSI code page as UTF-16, terminated within
// kNameUnits units.
IOERR childName(const O2ChildSpec* child, char16_t (&name)[kNameUnits]) {
  const auto* bytes = reinterpret_cast<const char*>(child->name);
  const void* end = std::memchr(bytes, 0, kNameBytes);
  if (!end) return IOERR_NAMETOOLONG;
  const size_t n = static_cast<size_t>(static_cast<const char*>(end) - bytes);
  return guardExport<IOERR>(IOERR_NOMEMORY, [&](IOERR&) -> IOERR {
    std::u16string wide = platform::ansiToUtf16(std::string_view(bytes, n));
    if (wide.size() >= kNameUnits) return IOERR_NAMETOOLONG;
    std::memcpy(name, wide.data(), wide.size() * sizeof(char16_t));
    name[wide.size()] = 0;
    return IOERR_OK;
  });
}

HRESULT openChildObject(IStorage* parent, const char16_t* name, uint32_t mode, IStream** child) {
  return parent->lpVtbl->OpenStream(parent, name, nullptr, mode, 0, child);
}
HRESULT openChildObject(IStorage* parent, const char16_t* name, uint32_t mode, IStorage** child) {
  return parent->lpVtbl->OpenStorage(parent, name, nullptr, mode, nullptr, 0, child);
}

template <class I>
IOERR openChild(IOHandle** out, IOSpec* record, uint32_t flags, const O2ChildSpec* child) {
  if (!out || !child) return IOERR_BADARG;
  IStorage* parent = IOStorageObjInterface(child->parent);
  if (!parent) return IOERR_BADARG;
  uint32_t mode;
  if (!childMode(flags, &mode)) return IOERR_BADARG;
  char16_t name[kNameUnits];
  if (IOERR rc = childName(child, name)) return rc;
  I* object = nullptr;
  HRESULT hr = openChildObject(parent, name, mode, &object);
  if (hr != S_OK || !object) {
    // A success code hands a reference over even when it is not S_OK; a
    // failure code hands over nothing, whatever the pointer holds.
    if (hr >= 0 && object) object->lpVtbl->Release(object);
    return IOERR_FAIL;
  }
  IOERR rc = newWrapper(out, object, flags, record);
  if (rc != IOERR_OK) object->lpVtbl->Release(object);
  return rc;
}

// The answers both wrappers give: 1 the object, 2 the record, 26 the kind;
// false for any other id.
template <class I>
bool sharedInfo(IOHandle* h, uint32_t id, void* out, uint32_t kind, IOERR* rc) {
  IOComObj<I>* w = comOf<I>(h);
  if (id != IOINFO_OSOBJECT && id != IOINFO_SPEC && id != IOINFO_KIND) return false;
  *rc = IOERR_BADARG;
  if (!out) return true;
  *rc = IOERR_OK;
  if (id == IOINFO_OSOBJECT)
    *static_cast<I**>(out) = w->object;
  else if (id == IOINFO_SPEC)
    *static_cast<IOSpec**>(out) = w->record;
  else
    *static_cast<uint32_t*>(out) = kind;
  return true;
}

template <class I>
IOERR wrapCallerObject(IOHandle** out, I* object, uint32_t flags) {
  if (!out || !object) return IOERR_BADARG;
  if (IOERR rc = newWrapper(out, object, flags, nullptr)) return rc;
  object->lpVtbl->AddRef(object);
  return IOERR_OK;
}

}  // namespace

// Kinds 10 and 14: the open record is the interface pointer itself. No
// signature test follows.
IOERR openComStream(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  return IOWrapStreamObj(out, static_cast<IStream*>(spec), flags);
}
IOERR openComStorage(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  return IOWrapStorageObj(out, static_cast<IStorage*>(spec), flags);
}

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

IOERR IOWrapStreamObj(IOHandle** out, IStream* stream, uint32_t flags) {
  IOERR rc = wrapCallerObject(out, stream, flags);
  // The handle reads from the start, wherever the caller left the stream.
  if (rc == IOERR_OK) (void)stream->lpVtbl->Seek(stream, 0, STREAM_SEEK_SET, nullptr);
  return rc;
}

IOERR IOWrapStorageObj(IOHandle** out, IStorage* storage, uint32_t flags) {
  return wrapCallerObject(out, storage, flags);
}

IStorage* IOStorageObjInterface(IOHandle* h) {
  return h && h->Close == IOStorageObjClose ? comOf<IStorage>(h)->object : nullptr;
}

IOERR IOObjOpenStream(IOHandle** out, IOSpec* record, uint32_t flags, const O2ChildSpec* child) {
  return openChild<IStream>(out, record, flags, child);
}

IOERR IOObjOpenSubStorage(IOHandle** out, IOSpec* record, uint32_t flags, const O2ChildSpec* child) {
  return openChild<IStorage>(out, record, flags, child);
}

IOERR IOObjectOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (kind != IOSPEC_CHILDSTREAM && kind != IOSPEC_CHILDSTORAGE) return IOOpen(out, kind, spec, flags);
  if (!out || !spec) return IOERR_BADARG;
  IOSpec* record = nullptr;
  if (IOERR rc = IOBuildSpec(0, kind, spec, &record)) return rc;
  // The child is named by the record's copy, which the wrapper keeps.
  const auto* child = static_cast<const O2ChildSpec*>(specData(record));
  IOERR rc = kind == IOSPEC_CHILDSTREAM ? IOObjOpenStream(out, record, flags, child)
                                        : IOObjOpenSubStorage(out, record, flags, child);
  if (rc != IOERR_OK) std::free(record);
  return rc;
}

// ---- stream wrapper ----

IOERR IOStreamObjClose(IOHandle* h) { return closeWrapper<IStream>(h); }

IOERR IOStreamObjRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IStream* s = comOf<IStream>(h)->object;
  uint32_t n = 0;
  HRESULT hr = s->lpVtbl->Read(s, buffer, count, &n);
  if (got) *got = n < count ? n : count;
  return hr == S_OK ? IOERR_OK : IOERR_FAIL;
}

IOERR IOStreamObjWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IStream* s = comOf<IStream>(h)->object;
  uint32_t n = 0;
  HRESULT hr = s->lpVtbl->Write(s, buffer, count, &n);
  if (put) *put = n < count ? n : count;
  return hr == S_OK ? IOERR_OK : IOERR_FAIL;
}

IOERR IOStreamObjSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  // Origins 0, 1 and 2 are STREAM_SEEK_SET, _CUR and _END.
  if (origin > STREAM_SEEK_END) return IOERR_BADARG;
  IStream* s = comOf<IStream>(h)->object;
  return s->lpVtbl->Seek(s, offset, origin, nullptr) == S_OK ? IOERR_OK : IOERR_FAIL;
}

IOERR IOStreamObjTell(IOHandle* h, uint32_t* position) {
  if (!position) return IOERR_BADARG;
  IStream* s = comOf<IStream>(h)->object;
  uint64_t at = 0;
  if (s->lpVtbl->Seek(s, 0, STREAM_SEEK_CUR, &at) != S_OK) return IOERR_FAIL;
  if (at > UINT32_MAX) return IOERR_FAIL;  // a 32-bit answer would be wrong
  *position = static_cast<uint32_t>(at);
  return IOERR_OK;
}

IOERR IOStreamObjGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOERR rc;
  if (sharedInfo<IStream>(h, id, out, IOSPEC_COMSTREAM, &rc)) return rc;
  switch (id) {
    case IOINFO_BASENAME: return IOERR_BADSPEC;  // the record holds no path
    case IOINFO_ISSTORAGE: return IOERR_UNSUPPORTED;
    default: return IOERR_BADINFOID;
  }
}

// ---- storage wrapper ----

IOERR IOStorageObjClose(IOHandle* h) { return closeWrapper<IStorage>(h); }

IOERR IOStorageObjGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOERR rc;
  if (sharedInfo<IStorage>(h, id, out, IOSPEC_COMSTORAGE, &rc)) return rc;
  switch (id) {
    case IOINFO_BASENAME:
    case IOINFO_FULLNAME: return IOERR_BADSPEC;  // the record holds no path
    case IOINFO_ISSTORAGE: return IOERR_OK;
    case IOINFO_CLASSID: {
      if (!out) return IOERR_BADARG;
      IStorage* s = comOf<IStorage>(h)->object;
      // Without a name: the library has no allocator to give one back to.
      STATSTG st{};
      if (s->lpVtbl->Stat(s, &st, STATFLAG_NONAME) != S_OK) return IOERR_FAIL;
      std::memcpy(out, &st.clsid, sizeof st.clsid);
      return IOERR_OK;
    }
    default: return IOERR_BADINFOID;
  }
}

}  // extern "C"
