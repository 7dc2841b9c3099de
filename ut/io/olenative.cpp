// Embedded-object data (kind 36): a storage that holds an embedded OLE object
// (a compound-file storage or a wrapped COM storage) opens as a stream of the
// object's own data. A packaged file (OLE package class) yields the payload
// inside its "\x01Ole10Native" stream, as a range over that stream; two
// other classes yield their "CONTENTS" stream. Format: [MS-OLEDS] gives the
// native-data stream only as a size and opaque data; the layout walked here
// is the one the Windows Packager writes inside it.
//
// Contract: *io holds the storage on entry and the data stream on success;
// the storage stays the caller's and must outlive the data stream. The data
// stream owns the child streams it opened and closes them on Close. On
// failure *io still holds the storage and nothing is left open.
//
// The header walk reads at most the first 1,024 bytes of the native-data
// stream; every field must lie within what was read, the label and the path
// must end in their zero bytes there, and the payload must lie within the
// stream (all in 64-bit arithmetic). A damaged header gives -1.
#include <cstdlib>
#include <cstring>

#include "io/archive/zip_source.h"
#include "io/comobj.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

struct IOOleNative {
  IOHandle handle;
  void* self;
  IOHandle* native;  // the package's native-data stream (owned); null for "CONTENTS"
  IOHandle* data;    // what the operations forward to (owned)
};
ZQK_STREAM_CLASS(IOOleNative);

IOOleNative* oleOf(IOHandle* h) { return streamOf<IOOleNative>(h); }

enum class ObjectClass { none, package, contents };

// Object classes by the class id the storage answers (GUID memory layout).
struct ClassEntry {
  GUID id;
  ObjectClass kind;
};
constexpr ClassEntry kClasses[] = {
    {{0x0003000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}, ObjectClass::package},
    {{0xB801CA65, 0xA1FC, 0x11D0, {0x85, 0xAD, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}, ObjectClass::contents},
    {{0x62B1F4A0, 0xA0C5, 0x4122, {0x8E, 0xCE, 0x57, 0xDF, 0x88, 0xC9, 0x7C, 0x33}}, ObjectClass::contents},
};

ObjectClass classOf(const uint8_t (&id)[16]) {
  for (const ClassEntry& c : kClasses)
    if (std::memcmp(&c.id, id, sizeof id) == 0) return c.kind;
  return ObjectClass::none;
}

constexpr char kNativeName[] = "\x01Ole10Native";
constexpr char kContentsName[] = "CONTENTS";

// Bytes of the native-data stream that hold its header.
constexpr uint32_t kHeaderLimit = 1024;
// The type whose header carries a label and a file path.
constexpr uint16_t kTypeWithNames = 2;
constexpr uint16_t kMarker = 3;

// A child stream of storage through the storage's own Open operation, by
// 8-bit name, read-only whatever the caller asked for.
IOERR openChildStream(IOHandle* storage, const char* name, IOHandle** out) {
  O2ChildSpec cs{};
  cs.parent = storage;
  std::memcpy(cs.name, name, std::strlen(name) + 1);
  IOHandle* child = nullptr;
  IOERR rc = storage->Open(&child, IOSPEC_CHILDSTREAM, &cs, IOOPEN_READ);
  if (rc != IOERR_OK) return rc;
  if (!child) return IOERR_FAIL;
  *out = child;
  return IOERR_OK;
}

// Up to kHeaderLimit bytes from the stream's start into head; *atEnd when the
// stream ended before the limit (n is then its whole size).
IOERR readHead(IOHandle* s, uint8_t* head, uint32_t* n, bool* atEnd) {
  *n = 0;
  *atEnd = false;
  while (*n < kHeaderLimit) {
    uint32_t got = 0;
    IOERR rc = s->Read(s, head + *n, kHeaderLimit - *n, &got);
    if (got > kHeaderLimit - *n) return IOERR_FAIL;
    *n += got;
    if (rc == IOERR_EOF || (rc == IOERR_OK && got == 0)) {
      *atEnd = true;
      return IOERR_OK;
    }
    if (rc != IOERR_OK) return IOERR_FAIL;
  }
  return IOERR_OK;
}

// The stream's size in bytes: its own answer (GetInfo 23, then 11), else the
// position of its end. false when none is to be had.
bool streamSize(IOHandle* s, uint64_t* size) {
  uint64_t size64 = 0;
  if (s->GetInfo(s, IOINFO_SIZE64, &size64) == IOERR_OK) {
    *size = size64;
    return true;
  }
  uint32_t size32 = 0;
  if (s->GetInfo(s, IOINFO_SIZE, &size32) == IOERR_OK) {
    *size = size32;
    return true;
  }
  bool ok = s->Seek(s, 2, 0) == IOERR_OK && s->Tell(s, &size32) == IOERR_OK;
  (void)s->Seek(s, 0, 0);
  if (ok) *size = size32;
  return ok;
}

struct Payload {
  uint64_t offset;
  uint32_t size;
};

// Walks the package header in head[0, n):
//   0 u32 total size (not read), 4 u16 type; for type 2 a zero-terminated
//   label, a zero-terminated file path and 2 bytes; then at m: u16 marker 3,
//   u32 length L, L bytes (a temporary path), u32 data size, the data.
bool walkHeader(const uint8_t* head, uint32_t n, Payload* out) {
  if (n <= 6) return false;
  uint64_t m = 6;
  if (load16(head + 4) == kTypeWithNames) {
    const auto* label = static_cast<const uint8_t*>(std::memchr(head + 6, 0, n - 6));
    if (!label) return false;
    const uint64_t pathAt = static_cast<uint64_t>(label - head) + 1;
    if (pathAt >= n) return false;
    const auto* path = static_cast<const uint8_t*>(std::memchr(head + pathAt, 0, n - pathAt));
    if (!path) return false;
    m = static_cast<uint64_t>(path - head) + 3;
  }
  // The length field at p = m + 2 must be followed by at least one byte.
  const uint64_t p = m + 2;
  if (p + 4 >= n || load16(head + m) != kMarker) return false;
  const uint64_t s = p + 4 + load32(head + p);
  if (s + 4 > n) return false;
  out->offset = s + 4;
  out->size = load32(head + s);
  return out->size != 0;
}

// The payload of a package as a range over its native-data stream.
IOERR openPackageData(IOHandle* storage, uint32_t flags, IOHandle** native, IOHandle** data) {
  IOHandle* ns = nullptr;
  if (IOERR rc = openChildStream(storage, kNativeName, &ns)) return rc;
  uint8_t head[kHeaderLimit];
  uint32_t n = 0;
  bool atEnd = false;
  Payload pay{};
  uint64_t size = 0;
  bool ok = readHead(ns, head, &n, &atEnd) == IOERR_OK && walkHeader(head, n, &pay);
  if (ok) {
    if (atEnd)
      size = n;
    else
      ok = streamSize(ns, &size);
  }
  // The payload lies within the stream (offset below 1,024, size 32-bit).
  if (!ok || pay.offset + pay.size > size) {
    (void)ns->Close(ns);
    return IOERR_FAIL;
  }
  IORangeSpec rs{ns, pay.offset, pay.offset + pay.size - 1};
  IOHandle* range = nullptr;
  IOERR rc = IOOpen(&range, IOSPEC_RANGE, &rs, flags | IOOPEN_NOSNIFF);
  if (rc != IOERR_OK) {
    (void)ns->Close(ns);
    return rc;
  }
  *native = ns;
  *data = range;
  return IOERR_OK;
}

}  // namespace

}  // namespace zqk::io

extern "C" {
IOERR IOOleNativeClose(IOHandle* h);
IOERR IOOleNativeRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
IOERR IOOleNativeWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
IOERR IOOleNativeSeek(IOHandle* h, uint16_t origin, int32_t offset);
IOERR IOOleNativeTell(IOHandle* h, uint32_t* position);
IOERR IOOleNativeGetInfo(IOHandle* h, uint32_t id, void* out);
}

namespace zqk::io {
namespace {

// No 64-bit positions: GetInfo 24 answers -10.
constexpr IOHandle kOleNativeOps = {IOOleNativeClose, IOOleNativeRead,    IOOleNativeWrite,
                                    IOOleNativeSeek,  IOOleNativeTell,    IOOleNativeGetInfo,
                                    IOOpen,           unsupported::seek64, unsupported::tell64};

}  // namespace

// Kind 36, through IOOpen and a storage's Open operation. The signature test
// follows in IOOpen, so a packaged compound file comes back as its root
// storage.
IOERR openOleNative(IOHandle** out, uint32_t, void*, uint32_t flags) { return IOOpenOleNative(out, flags); }

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

IOERR IOOpenOleNative(IOHandle** io, uint32_t flags) {
  if (!io || !*io) return IOERR_BADARG;
  IOHandle* storage = *io;
  uint8_t classId[16] = {};
  if (storage->GetInfo(storage, IOINFO_ISSTORAGE, nullptr) != IOERR_OK ||
      storage->GetInfo(storage, IOINFO_CLASSID, classId) != IOERR_OK || !storage->Open)
    return IOERR_BADARG;
  IOHandle* native = nullptr;
  IOHandle* data = nullptr;
  switch (classOf(classId)) {
    case ObjectClass::package:
      if (IOERR rc = openPackageData(storage, flags, &native, &data)) return rc;
      break;
    case ObjectClass::contents:
      if (IOERR rc = openChildStream(storage, kContentsName, &data)) return rc;
      break;
    case ObjectClass::none: return IOERR_FAIL;
  }
  auto* o = static_cast<IOOleNative*>(std::calloc(1, sizeof(IOOleNative)));
  if (!o) {
    (void)data->Close(data);
    if (native) (void)native->Close(native);
    return IOERR_NOMEMORY;
  }
  o->handle = kOleNativeOps;
  o->self = o;
  o->native = native;
  o->data = data;
  *io = &o->handle;
  return IOERR_OK;
}

IOERR IOOleNativeClose(IOHandle* h) {
  if (!h) return IOERR_OK;
  IOOleNative* o = oleOf(h);
  IOERR rc = o->data->Close(o->data);
  if (o->native) rc = o->native->Close(o->native);
  std::free(o->self);
  return rc;
}

IOERR IOOleNativeRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IOHandle* d = oleOf(h)->data;
  return d->Read(d, buffer, count, got);
}

IOERR IOOleNativeWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  IOHandle* d = oleOf(h)->data;
  return d->Write(d, buffer, count, put);
}

IOERR IOOleNativeSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IOHandle* d = oleOf(h)->data;
  return d->Seek(d, origin, offset);
}

IOERR IOOleNativeTell(IOHandle* h, uint32_t* position) {
  IOHandle* d = oleOf(h)->data;
  return d->Tell(d, position);
}

IOERR IOOleNativeGetInfo(IOHandle* h, uint32_t id, void* out) {
  if (id == IOINFO_SEEK64) return IOERR_UNSUPPORTED;
  IOHandle* d = oleOf(h)->data;
  return d->GetInfo(d, id, out);
}

}  // extern "C"
