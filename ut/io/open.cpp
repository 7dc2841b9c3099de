// The opening dispatcher: IOOpen turns a kind and its open record into a
// handle through the class table of kinds.inc, then applies the
// compound-file signature test; IOSetInfo sets the few settable properties by
// kind. The kinds served here are files by path, files beside or named by a
// stream (9, 20), existing handles (13, 23) and prebuilt records (21).
//
// Contract: a failed open leaves *out unchanged and frees every record built
// for the call. A stream that carries the signature becomes the root storage
// of its compound file when the compound-file class is registered and opens
// it; otherwise, and whenever that open fails, the caller gets the stream.
#include <cstdlib>
#include <cstring>

#include "io/native.h"
#include "io/stream.h"

namespace zqk::io {
namespace {

struct KindEntry {
  uint32_t kind;
  KindOpener open;
  Sniff sniff;
};

constexpr KindEntry kKinds[] = {
#define IO_KIND(kind, opener, sniff) {kind, opener, sniff},
#include "io/kinds.inc"
};

struct SetterEntry {
  uint32_t kind;
  KindSetter set;
};

constexpr SetterEntry kSetters[] = {
#define IO_SETINFO(kind, setter) {kind, setter},
#include "io/kinds.inc"
    {0, nullptr}};

constexpr DocumentOpener kDocumentOpeners[] = {
#define IO_DOCUMENT(opener) opener,
#include "io/kinds.inc"
    nullptr};

constexpr uint32_t kMaxKind = 43;

// Nested dispatches (kinds 9, 20 and 21 open again) are capped so that a
// record chain or a source that keeps answering a forwarding kind cannot
// exhaust the stack.
constexpr int kMaxNesting = 16;
thread_local int tNesting = 0;

class NestingGuard {
 public:
  NestingGuard() { ++tNesting; }
  ~NestingGuard() { --tNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool tooDeep() const { return tNesting > kMaxNesting; }
};

const KindEntry* findKind(uint32_t kind) {
  for (const KindEntry& e : kKinds)
    if (e.kind == kind) return &e;
  return nullptr;
}

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The signature test after a successful open; always 0.
IOERR sniffAfterOpen(IOHandle** out, uint32_t flags, Sniff sniff) {
  if (sniff == Sniff::none || (flags & IOOPEN_NOSNIFF)) return IOERR_OK;
  DocumentOpener documentOpen = kDocumentOpeners[0];
  if (!documentOpen || IOCheckOLE2Signature(*out) != IOERR_OK) return IOERR_OK;
  uint32_t mode = sniff == Sniff::mode1 || (flags & IOOPEN_WRITE) ? 1 : 3;
  // A stream that carries the signature but holds no valid compound file
  // reaches the caller as the plain stream.
  (void)documentOpen(out, *out, mode);
  return IOERR_OK;
}

// The name inside a kind 9 or 20 open record must be one path component
// of the character type that the source answered: a name with a '/', the
// name "..", "." or an empty name would reach outside the source's folder.
template <class C>
bool singleComponent(const C* name, size_t maxChars) {
  size_t n = 0;
  while (n < maxChars && name[n] != 0) {
    if (name[n] == C('/')) return false;
    ++n;
  }
  if (n == 0 || n == maxChars) return false;
  if (name[0] == C('.') && (n == 1 || (n == 2 && name[1] == C('.')))) return false;
  return true;
}

// Bytes of a name inside a kind 9 or 20 open record (after the handle).
constexpr size_t kSiblingNameBytes = IOSPEC_SIZE_NAMED - sizeof(void*);

}  // namespace

// Kinds 1-6 and 15: a record with the path made absolute; kinds 2 and 4
// open a native file, the others belong to other platforms.
IOERR openPathKind(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  IOSpec* rec = nullptr;
  IOERR rc = IOBuildSpec(1, kind, spec, &rec);
  if (rc != IOERR_OK) return rc;
  IOHandle* h = nullptr;
  if (kind == IOSPEC_ANSIPATH)
    rc = IOOpenNP(&h, rec, flags, static_cast<const char*>(specData(rec)));
  else if (kind == IOSPEC_UNICODEPATH)
    rc = IOOpenNPW(&h, rec, flags, static_cast<const char16_t*>(specData(rec)));
  else
    rc = IOERR_BADSPEC;
  if (rc != IOERR_OK) {
    std::free(rec);
    return rc;
  }
  *out = h;
  return IOERR_OK;
}

// Kinds 9 and 20: {source handle, name}. The source composes the path of a
// file beside it (GetInfo 15) or names the file by the name alone (GetInfo
// 19); the result opens with the name type the source answered.
IOERR openSibling(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (!spec) return IOERR_BADARG;
  IOHandle* source;
  std::memcpy(&source, spec, sizeof source);
  if (!source || !source->GetInfo) return IOERR_BADARG;
  const void* name = static_cast<const unsigned char*>(spec) + sizeof(void*);
  alignas(8) unsigned char result[IOSIBLING_RESULTBYTES] = {};
  IOSiblingQuery q = {sizeof(IOSiblingQuery), name, 0, result, flags};
  IOERR rc = source->GetInfo(source, kind == IOSPEC_SIBLING ? IOINFO_SIBLINGPATH : IOINFO_COPYNAME, &q);
  if (rc != IOERR_OK) return rc;
  bool ok = q.nameType == IOSPEC_UNICODEPATH
                ? singleComponent(static_cast<const char16_t*>(name), kSiblingNameBytes / 2)
                : singleComponent(static_cast<const char*>(name), kSiblingNameBytes);
  if (!ok) return IOERR_CANTOPEN;
  return IOOpen(out, q.nameType, result, flags);
}

// Kind 13: the open record is the handle; an empty Open slot becomes
// IOOpen.
IOERR openExistingHandle(IOHandle** out, uint32_t, void* spec, uint32_t) {
  auto* h = static_cast<IOHandle*>(spec);
  if (!h) return IOERR_BADARG;
  if (!h->Open) h->Open = IOOpen;
  *out = h;
  return IOERR_OK;
}

// Kind 21: a prebuilt record opens as its own kind and data.
IOERR openPrebuiltSpec(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  auto* rec = static_cast<IOSpec*>(spec);
  if (!rec || rec->magic != IOSPEC_MAGIC) return IOERR_BADARG;
  void* data = specData(rec);
  if (rec->kind == IOSPEC_HANDLE) std::memcpy(&data, specData(rec), sizeof data);
  return IOOpen(out, rec->kind, data, flags);
}

// Kind 23: the handle is already in *out.
IOERR openHandleInOut(IOHandle** out, uint32_t, void*, uint32_t) {
  return *out ? IOERR_OK : IOERR_BADARG;
}

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

IOERR IOOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (kind < 1 || kind > kMaxKind) return IOERR_BADSPEC;
  const KindEntry* e = findKind(kind);
  if (!e) return IOERR_BADSPEC;
  if (!out) return IOERR_BADARG;
  NestingGuard nesting;
  if (nesting.tooDeep()) return IOERR_BADARG;
  // The opener writes *out on success only (kind 23 reads it, archive
  // openers find their source there, and a decoder stream clears it).
  IOERR rc = e->open(out, kind, spec, flags);
  if (rc != IOERR_OK) return rc;
  return sniffAfterOpen(out, flags, e->sniff);
}

IOERR IOSetInfo(IOHandle* h, uint32_t kind, uint32_t id, void* value) {
  for (const SetterEntry& s : kSetters)
    if (s.set && s.kind == kind) return s.set(h, id, value);
  return IOERR_OK;
}

IOERR IOCheckOLE2Signature(IOHandle* h) {
  if (!h || !h->Seek || !h->Read) return IOERR_UNSUPPORTED;
  unsigned char head[8] = {};
  uint32_t got = 0;
  // The results are not examined: only eight matching bytes count.
  (void)h->Seek(h, 0, 0);
  (void)h->Read(h, head, sizeof head, &got);
  (void)h->Seek(h, 0, 0);
  return got == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? IOERR_OK : IOERR_UNSUPPORTED;
}

}  // extern "C"
