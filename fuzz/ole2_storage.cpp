// Opens a compound-file image from the input through IOOpen (the signature
// test over an existing handle, or over a file opened by its path) and walks
// it as a caller would: every storage enumerated, its children opened by
// name and by names derived from it (case changed, cut, unknown), through
// the methods and through IOOpen kinds 11 and 12 (8 levels, 4,096 elements
// at most), every stream read to its end (1 MiB at most) with seeks back and
// forth, and Stat and the class id asked. A writable pass also renames,
// sets class ids, creates children through the methods and through IOCreate
// kinds 33 and 34, writes at offsets the input picks, copies streams, and
// copies the whole tree into a new document (and, in the same document, a
// new storage into its parent; into itself or below itself it must refuse).
//
// Every storage and stream handle is held to its documented answers: the
// empty operations and method slots answer 0 and write no count, every
// GetInfo id 0 to 30 answers as tabled (ids a storage does not answer go to
// its source, which must answer the same), the class id set through
// IOSetInfo is the one GetInfo reads back (and a read-only document refuses
// it), the Open operation with an 8-bit name finds what the named methods
// find, and a stream's Dump (control bit 3, the first stream) leaves its
// position alone. A read-only pass over a memory image writes nothing.
//
// Input: the image, then an operation tape, then two bytes at the very end:
// the tape's length, then the control byte. Control bit 0: writable; bit 1:
// the image starts with four source control bytes (fuzz/source.h); bit 2:
// the image is opened by its path as a native file; bit 3: the first stream
// is dumped.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "ole2/stream.h"
#include "tests/ole2/mem_stream.h"

namespace {

using namespace zqk::ole2;

// The operation tape: each call takes the next byte (0 when it ran out).
struct Tape {
  const uint8_t* p;
  size_t n;
  size_t i = 0;
  uint8_t next() { return i < n ? p[i++] : 0; }
  uint32_t next16() { return next() | (uint32_t{next()} << 8); }
};

constexpr uint32_t kWriteReach = 1u << 20;

// /dev/null, for stream dumps (opened once, also when the corpus test calls
// the entry point without the initializer).
FILE* nullFile() {
  static FILE* f = std::fopen("/dev/null", "w");
  if (!f) std::abort();
  return f;
}

[[noreturn]] void fail(const char* what) { zqk::fuzz::fail("ole2_storage", what); }

struct Walk {
  uint32_t elements = 0;
  IOHandle* file = nullptr;        // the document's file, when known
  bool dump = false;               // dump the next stream
  IOHandle* firstSmall = nullptr;  // kept open for the writable pass
  IOHandle* lastStream = nullptr;  // kept open: a copy target
  bool writable = false;
  Tape tape;
};

const O2StorageMethods* methodsOf(IOHandle* h) { return reinterpret_cast<O2StorageHandle*>(h)->methods; }
const O2StreamMethods* streamMethodsOf(IOHandle* h) { return reinterpret_cast<O2StreamHandle*>(h)->methods; }

std::u16string nameOf(const O2StatRecord& r) {
  std::u16string s;
  for (size_t i = 0; i < 64 && r.name[i] != 0; ++i) s.push_back(r.name[i]);
  return s;
}

std::u16string derived(const std::u16string& name, uint8_t how) {
  std::u16string s = name;
  switch (how % 4) {
    case 0:
      for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      break;
    case 1:
      if (!s.empty()) s.pop_back();
      break;
    case 2:
      s += u"\u00e9x";
      break;
    default:
      s = u"Missing\u0001";
  }
  return s;
}

O2ChildSpec childSpec(IOHandle* parent, const std::u16string& name) {
  O2ChildSpec cs{};
  cs.parent = parent;
  const size_t units = name.size() < 127 ? name.size() : 127;
  std::memcpy(cs.name, name.data(), units * 2);
  return cs;
}

bool untouched(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0xA5) return false;
  return true;
}

// The name GetInfo 18 hands out: the entry's name, at most 32 units.
bool sameName(const char16_t* got, const std::u16string& name) {
  const size_t n = name.size() < 32 ? name.size() : 32;
  return std::char_traits<char16_t>::compare(got, name.data(), n) == 0 && got[n] == 0;
}

// The nine operations, the empty method slots and every GetInfo id of a
// storage (parent null for the root).
void checkStorage(IOHandle* h, IOHandle* parent, const std::u16string& name, const Walk& w) {
  const bool root = parent == nullptr;
  uint8_t byte = 0x5A;
  uint32_t n = 77;
  uint64_t n64 = 77;
  if (h->Read(h, &byte, 1, &n) != 0 || n != 77 || byte != 0x5A) fail("a storage's Read did something");
  if (h->Write(h, &byte, 1, &n) != 0 || n != 77) fail("a storage's Write did something");
  if (h->Seek(h, 0, 5) != 0 || h->Tell(h, &n) != 0 || n != 77) fail("a storage's Seek or Tell did something");
  if (h->Seek64(h, 2, 5) != 0 || h->Tell64(h, &n64) != 0 || n64 != 77)
    fail("a storage's Seek64 or Tell64 did something");
  const O2StorageMethods* m = methodsOf(h);
  if (m->Reserved0(h) != 0 || m->Reserved1(h) != 0 || m->Reserved5(h) != 0 || m->Reserved12(h) != 0)
    fail("an empty storage method failed");
  O2StatRecord st{};
  if (m->Stat(h, &st, 0) != 0) fail("a storage's Stat failed");
  IOHandle* source = nullptr;
  if (h->GetInfo(h, IOINFO_SOURCE, &source) != 0 || source == nullptr || (!root && source != parent) ||
      (root && w.file && source != w.file))
    fail("a storage names another source");
  alignas(8) uint8_t out[1024], theirs[1024];
  for (uint32_t id = 0; id <= 30; ++id) {
    // These two take a query record (the forwarding is the same as for the
    // others).
    if (id == IOINFO_SIBLINGPATH || id == IOINFO_COPYNAME) continue;
    std::memset(out, 0xA5, sizeof out);
    const IOERR rc = h->GetInfo(h, id, out);
    uint32_t u32;
    std::memcpy(&u32, out, 4);
    switch (id) {
      case IOINFO_ISSTORAGE:
        if (rc != 0) fail("a storage is no storage");
        break;
      case IOINFO_CLASSID:
        if (rc != 0 || std::memcmp(out, st.classId, 16) != 0) fail("GetInfo and Stat give other class ids");
        break;
      case IOINFO_ISROOT:
      case IOINFO_ISCHILD:
        if (rc != ((id == IOINFO_ISROOT) == root ? 0 : -10)) fail("a storage answers root or child wrongly");
        break;
      case 9:
      case IOINFO_SEEK64:
        if (rc != -10) fail("a storage offers 64-bit seeks");
        break;
      case IOINFO_SOURCE:
        break;
      case IOINFO_KIND:
        if (rc != 0 || u32 != IOSPEC_CREATESTORAGE) fail("a storage's kind is not 34");
        break;
      case IOINFO_FULLNAMEW:
        if (!root) {
          if (rc != 0 || !sameName(reinterpret_cast<const char16_t*>(out), name)) fail("a storage's name differs");
          break;
        }
        [[fallthrough]];
      default:
        // Handed to the source: a child's parent answers these the same way.
        std::memset(theirs, 0xA5, sizeof theirs);
        if (rc != source->GetInfo(source, id, theirs) || std::memcmp(out, theirs, sizeof out) != 0)
          fail("a storage answers a forwarded id otherwise than its source");
    }
  }
  if (h->GetInfo(h, IOINFO_CLASSID, nullptr) != -4 || h->GetInfo(h, IOINFO_KIND, nullptr) != -4 ||
      h->GetInfo(h, IOINFO_SOURCE, nullptr) != -4 || (!root && h->GetInfo(h, IOINFO_FULLNAMEW, nullptr) != -4))
    fail("a storage wrote through a null pointer or took it");
  // The Open operation hands kinds it does not serve to IOOpen.
  IOHandle* other = reinterpret_cast<IOHandle*>(1);
  uint8_t spec[16] = {};
  if (h->Open(&other, IOSPEC_FILEREF, spec, IOOPEN_READ) == 0 || other != nullptr ||
      h->Open(&other, IOSPEC_FILEREF, nullptr, IOOPEN_READ) != -4)
    fail("a storage opened a refused kind");
}

// Every GetInfo id of a stream, its empty slot and a seek from no origin.
void checkStream(IOHandle* s, IOHandle* parent, const std::u16string& name) {
  const O2StreamMethods* m = streamMethodsOf(s);
  alignas(8) uint8_t out[IONAMEW_UNITS * 2];
  uint32_t size32 = 0;
  uint64_t size64 = 0;
  for (uint32_t id = 0; id <= 30; ++id) {
    std::memset(out, 0xA5, sizeof out);
    const IOERR rc = (id & 1) ? s->GetInfo(s, id, out) : m->GetInfo(s, id, out);
    void* ptr;
    std::memcpy(&ptr, out, sizeof ptr);
    uint32_t u32;
    std::memcpy(&u32, out, 4);
    bool ok;
    switch (id) {
      case 3: case 6: case 9: case 12: case 13: case 14: case 15: case 16: case 17: case 19:
        ok = rc == 0 && untouched(out, sizeof out);
        break;
      case IOINFO_ISSTORAGE: case IOINFO_ISROOT: case IOINFO_ISCHILD: case IOINFO_SEEK64:
        ok = rc == -10 && untouched(out, sizeof out);
        break;
      case IOINFO_SPEC:
        ok = rc == 0 && ptr != nullptr && static_cast<O2ChildSpec*>(ptr)->parent == parent;
        break;
      case IOINFO_SOURCE:
        ok = rc == 0 && ptr == parent;
        break;
      case IOINFO_SIZE:
        ok = rc == 0;
        size32 = u32;
        break;
      case IOINFO_FULLNAMEW:
        ok = rc == 0 && sameName(reinterpret_cast<const char16_t*>(out), name);
        break;
      case IOINFO_SIZE64:
        ok = rc == 0;
        std::memcpy(&size64, out, 8);
        break;
      case IOINFO_KIND:
        ok = rc == 0 && u32 == IOSPEC_CREATESTREAM;
        break;
      default:
        ok = rc == -4 && untouched(out, sizeof out);
    }
    if (!ok) fail("a stream answers a GetInfo id otherwise than tabled");
  }
  if (size32 != size64 || s->GetInfo(s, IOINFO_SIZE, nullptr) != -4) fail("a stream's sizes disagree");
  uint32_t before = 0, after = 1;
  (void)s->Tell(s, &before);
  if (m->Reserved2(s) != 0 || s->Seek(s, 3, 0) != -4 || m->Seek(s, 0, 7, nullptr) != -4 ||
      s->Tell(s, &after) != 0 || after != before)
    fail("a seek from no origin moved the stream");
}

void readStream(IOHandle* s, Walk& w) {
  static uint8_t buf[65536];
  uint32_t total = 0, got = 0;
  do {
    if (s->Read(s, buf, sizeof buf, &got) != 0) break;
    total += got;
  } while (got == sizeof buf && total < (1u << 20));
  uint32_t size = 0;
  (void)s->GetInfo(s, IOINFO_SIZE, &size);
  // Seeks back and forth inside the data, then reads there.
  for (int k = 0; k < 3; ++k) {
    const uint32_t at = size == 0 ? 0 : w.tape.next16() * static_cast<uint64_t>(size) / 65536;
    (void)s->Seek(s, static_cast<uint16_t>(k % 3), k == 2 ? -static_cast<int32_t>(at % 4096) : static_cast<int32_t>(at));
    (void)s->Read(s, buf, 1 + w.tape.next() * 16u, &got);
    (void)s->Seek(s, 1, -static_cast<int32_t>(got / 2));
    uint64_t p64 = 0;
    (void)s->Tell64(s, &p64);
    (void)s->Seek64(s, 0, static_cast<int64_t>(p64));
  }
  O2StatRecord st;
  (void)streamMethodsOf(s)->Stat(s, &st);
  (void)s->Seek(s, 2, 0);
  if (w.dump) {
    w.dump = false;
    uint32_t before = 0, after = 1;
    (void)s->Tell(s, &before);
    const O2StreamMethods* m = streamMethodsOf(s);
    if (m->Dump(s, nullFile(), "Stream") != 0 || m->Dump(s, nullptr, nullptr) != 1 || s->Tell(s, &after) != 0 ||
        after != before)
      fail("a stream's dump failed or moved it");
  }
}

void writeStream(IOHandle* s, Walk& w) {
  static uint8_t data[9000];
  const uint8_t op = w.tape.next();
  uint32_t size = 0;
  (void)s->GetInfo(s, IOINFO_SIZE, &size);
  // Writes land inside the first MiB: a claimed size of gigabytes would
  // otherwise have the file filled up to it, as asked.
  const uint32_t reach = size < kWriteReach ? size : kWriteReach;
  const uint32_t at = (op & 1) ? reach : static_cast<uint32_t>(w.tape.next16() % (uint64_t{reach} + 1));
  if (s->Seek(s, 0, static_cast<int32_t>(at)) == 0) {
    uint32_t put = 0;
    (void)s->Write(s, data, 1 + (w.tape.next16() % sizeof data), &put);
  }
  if (op & 2) {
    static const uint8_t cls[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    (void)streamMethodsOf(s)->SetClass(s, cls);
  }
  if ((op & 4) && w.lastStream != nullptr && w.lastStream != s) {
    uint64_t read = 0, written = 0;
    (void)s->Seek(s, 0, 0);
    (void)streamMethodsOf(s)->CopyTo(s, w.lastStream, 1 + w.tape.next16(), &read, &written);
  }
}

// Opens a child through the storage's Open operation by its name as 8-bit
// characters (when every unit fits one): true when it opened.
bool openByNarrowName(IOHandle* storage, const std::u16string& name, uint32_t kind) {
  O2ChildSpec cs{};
  cs.parent = storage;
  for (size_t i = 0; i < name.size() && i < sizeof cs.name - 1; ++i) cs.name[i] = static_cast<uint8_t>(name[i]);
  IOHandle* h = nullptr;
  if (storage->Open(&h, kind, &cs, IOOPEN_READ) != 0) {
    if (h != nullptr) fail("a failed Open handed out a handle");
    return false;
  }
  h->Close(h);
  return true;
}

bool narrow(const std::u16string& name) {
  for (char16_t c : name)
    if (c > 0xFF) return false;
  return true;
}

void walk(IOHandle* storage, IOHandle* parent, const std::u16string& ownName, int depth, Walk& w) {
  const O2StorageMethods* m = methodsOf(storage);
  checkStorage(storage, parent, ownName, w);
  O2StatRecord self{};
  (void)m->Stat(storage, &self, 0);
  O2StorageEnum* e = nullptr;
  if (m->EnumElements(storage, 0, nullptr, 0, &e) != 0 || !e) return;
  std::vector<O2StatRecord> children;
  for (;;) {
    O2StatRecord r[8];
    uint32_t fetched = 0;
    if (e->methods->Next(e, 8, r, &fetched) != 0 || fetched == 0) break;
    for (uint32_t i = 0; i < fetched && children.size() < 512; ++i) children.push_back(r[i]);
  }
  if (e->methods->Reserved0(e) != 0 || e->methods->Reserved3(e) != 0 || e->methods->Reserved4(e) != 0 ||
      e->methods->Reserved5(e) != 0)
    fail("an empty enumerator slot failed");
  e->methods->Release(e);

  for (const O2StatRecord& r : children) {
    if (w.elements++ >= 4096) break;
    const std::u16string name = nameOf(r);
    // Lookups by names close to this one go through the tree search.
    for (int k = 0; k < 2; ++k) {
      const std::u16string other = derived(name, w.tape.next());
      IOHandle* h = nullptr;
      if (m->OpenStream(storage, other.c_str(), nullptr, 0, 0, &h) == 0) h->Close(h);
      O2ChildSpec cs = childSpec(storage, other);
      h = nullptr;
      if (IOOpen(&h, IOSPEC_CHILDSTORAGE, &cs, IOOPEN_READ) == 0 && h != nullptr) h->Close(h);
    }
    IOHandle* child = nullptr;
    const bool viaOpen = (w.tape.next() & 1) != 0;
    const bool isStorage = r.type == O2TYPE_STORAGE && depth < 8;
    // The Open operation opens (never creates) for kinds 33 and 34 too.
    const uint32_t narrowKind = r.type == O2TYPE_STREAM ? (viaOpen ? IOSPEC_CHILDSTREAM : IOSPEC_CREATESTREAM)
                                                        : (viaOpen ? IOSPEC_CREATESTORAGE : IOSPEC_CHILDSTORAGE);
    const bool narrowFound =
        (r.type == O2TYPE_STREAM || isStorage) && narrow(name) && openByNarrowName(storage, name, narrowKind);
    if (r.type == O2TYPE_STREAM) {
      O2ChildSpec cs = childSpec(storage, name);
      IOERR rc = viaOpen ? IOOpen(&child, IOSPEC_CHILDSTREAM, &cs, IOOPEN_READ | (w.writable ? IOOPEN_WRITE : 0))
                         : m->OpenStream(storage, name.c_str(), nullptr, 0, 0, &child);
      if (narrow(name) && narrowFound != (rc == 0 && child != nullptr))
        fail("an 8-bit name opens otherwise than its UTF-16 name");
      if (rc != 0 || child == nullptr) continue;
      checkStream(child, storage, name);
      readStream(child, w);
      if (w.writable) writeStream(child, w);
      if (!w.firstSmall && r.size < 4096) {
        w.firstSmall = child;
        continue;
      }
      if (w.writable && !w.lastStream) {
        w.lastStream = child;
        continue;
      }
    } else if (isStorage) {
      O2ChildSpec cs = childSpec(storage, name);
      IOERR rc = viaOpen ? IOOpen(&child, IOSPEC_CHILDSTORAGE, &cs, IOOPEN_READ)
                         : m->OpenStorage(storage, name.c_str(), nullptr, 0, nullptr, 0, &child);
      if (narrow(name) && narrowFound != (rc == 0 && child != nullptr))
        fail("an 8-bit name opens otherwise than its UTF-16 name");
      if (rc != 0 || child == nullptr) continue;
      walk(child, storage, name, depth + 1, w);
    } else {
      // Entries of other types (3 among them, the one type Rename renames).
      if (w.writable && r.type != O2TYPE_STORAGE) {
        const std::u16string to = derived(name, w.tape.next());
        if (m->Rename(storage, name.c_str(), to.c_str()) == 0) (void)m->Rename(storage, to.c_str(), name.c_str());
      }
      continue;
    }
    // Streams opened through IOOpen go through the methods' Release.
    if (r.type == O2TYPE_STREAM && viaOpen) {
      if (streamMethodsOf(child)->Release(child) != 0) fail("a stream's Release failed");
    } else {
      child->Close(child);
    }
    if (w.writable && (w.tape.next() & 3) == 0) {
      const std::u16string to = derived(name, w.tape.next());
      if (m->Rename(storage, name.c_str(), to.c_str()) == 0) (void)m->Rename(storage, to.c_str(), name.c_str());
    }
  }
  // The class id through IOSetInfo: read back when it was written; a
  // read-only document refuses it. Other ids do nothing.
  static const uint8_t setCls[16] = {0x5E, 7, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint32_t kind = depth == 0 ? IOSPEC_DOCUMENT : IOSPEC_CREATESTORAGE;
  const IOERR set = IOSetInfo(storage, kind, 1, const_cast<uint8_t*>(setCls));
  uint8_t cls[16] = {};
  const bool readBack = storage->GetInfo(storage, IOINFO_CLASSID, cls) == 0 && std::memcmp(cls, setCls, 16) == 0;
  if (w.writable ? set == 0 && !readBack : set != -1)
    fail("IOSetInfo's class id is not the one read back, or a read-only document took it");
  if (IOSetInfo(storage, kind, 2, cls) != 0 || IOSetInfo(storage, kind, 1, nullptr) != -4)
    fail("IOSetInfo answers an id or a null value wrongly");
  if (w.writable) {
    const uint8_t op = w.tape.next();
    if (op & 1) {
      static const uint8_t cls[16] = {0xAA, 1, 2, 3};
      (void)m->SetClass(storage, cls);
    }
    if (op & 2) {
      O2ChildSpec cs = childSpec(storage, (op & 4) ? u"FuzzStorage" : u"FuzzStream");
      IOHandle* made = nullptr;
      if (IOCreate(&made, (op & 4) ? IOSPEC_CREATESTORAGE : IOSPEC_CREATESTREAM, &cs,
                   IOOPEN_READ | IOOPEN_WRITE) == 0 && made != nullptr) {
        if (!(op & 4)) writeStream(made, w);
        made->Close(made);
      }
    }
  }
}

void writePass(IOHandle* root, Walk& w) {
  static uint8_t data[6000];
  const O2StorageMethods* m = methodsOf(root);
  IOHandle* s = nullptr;
  if (m->CreateStream(root, u"FuzzNew", 0, 0, 0, &s) == 0) {
    uint32_t put = 0;
    (void)s->Write(s, data, 100, &put);
    (void)s->Write(s, data, sizeof data, &put);
    s->Close(s);
  }
  IOHandle* sub = nullptr;
  if (m->CreateStorage(root, u"FuzzDir", 0, 0, 0, &sub) == 0) {
    IOHandle* inner = nullptr;
    if (methodsOf(sub)->CreateStream(sub, u"Inner", 0, 0, 0, &inner) == 0) {
      uint32_t put = 0;
      (void)inner->Write(inner, data, 5000, &put);
      inner->Close(inner);
    }
    // Copies inside one document: never into the source or below it.
    if (m->CopyTo(root, 0, nullptr, nullptr, sub) != -4 || methodsOf(sub)->CopyTo(sub, 0, nullptr, nullptr, sub) != -4)
      fail("a storage was copied into itself");
    (void)methodsOf(sub)->CopyTo(sub, 0, nullptr, nullptr, root);
    sub->Close(sub);
  }
  if (w.firstSmall) {
    uint32_t put = 0;
    uint32_t size = 0;
    (void)w.firstSmall->GetInfo(w.firstSmall, IOINFO_SIZE, &size);
    (void)w.firstSmall->Seek(w.firstSmall, 0, static_cast<int32_t>(size < kWriteReach ? size : kWriteReach));
    (void)w.firstSmall->Write(w.firstSmall, data, 4096, &put);
  }
  // A copy of the whole tree into a new document.
  zqk::test::MemStream target;
  target.maxSize = 16u << 20;
  O2DocumentSpec spec{};
  spec.handle = target.handle();
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  IOHandle* copy = nullptr;
  if (IOCreate(&copy, IOSPEC_DOCUMENT, &spec, kO2ModeKeepFile) == 0) {
    (void)m->CopyTo(root, 0, nullptr, nullptr, copy);
    copy->Close(copy);
  }
}

void run(IOHandle* root, bool writable, const Tape& tape, IOHandle* file, bool dump) {
  Walk w;
  w.writable = writable;
  w.tape = tape;
  w.file = file;
  w.dump = dump;
  walk(root, nullptr, u"", 0, w);
  if (writable) writePass(root, w);
  if (w.firstSmall) w.firstSmall->Close(w.firstSmall);
  if (w.lastStream) w.lastStream->Close(w.lastStream);
}

}  // namespace

// Native files written here stay below 64 MiB whatever a damaged image
// makes the layer write: a larger write fails (EFBIG) instead.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)nullFile();
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {64u << 20, 64u << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint8_t control = size >= 2 ? data[size - 1] : 0;
  const size_t tapeLength = size >= 2 ? data[size - 2] : 0;
  const bool writable = (control & 1) != 0;
  const bool dump = (control & 8) != 0;
  // Images from before the tape existed end in one control byte alone.
  size_t imageSize = size;
  Tape tape{nullptr, 0};
  if (size >= 2 + tapeLength && (control & 0x80) != 0) {
    imageSize = size - 2 - tapeLength;
    tape = Tape{data + imageSize, tapeLength};
  }

  if ((control & 4) != 0) {
    // By path: a native file, with the signature test of IOOpen.
    std::string path = zqk::fuzz::tempRoot() + "/zqkole2.XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return 0;
    bool whole = write(fd, data, imageSize) == static_cast<ssize_t>(imageSize);
    close(fd);
    IOHandle* h = nullptr;
    if (whole && IOOpen(&h, IOSPEC_ANSIPATH, path.data(), IOOPEN_READ | (writable ? IOOPEN_WRITE : 0)) == 0) {
      uint32_t kind = 0;
      if (h->GetInfo(h, IOINFO_KIND, &kind) == 0 && kind != IOSPEC_ANSIPATH) run(h, writable, tape, nullptr, dump);
      h->Close(h);
    }
    unlink(path.c_str());
    return 0;
  }

  if ((control & 2) != 0) {
    zqk::fuzz::Source source(data, imageSize, writable, true);  // the document closes its stream
    IOHandle* src = source.handle();
    if (src == nullptr) return 0;
    IOHandle* h = src;
    if (IOOpen(&h, IOSPEC_HANDLE, src, writable ? IOOPEN_READ | IOOPEN_WRITE : IOOPEN_READ) != 0) return 0;
    if (h == src) return 0;  // no compound file
    run(h, writable, tape, src, dump);
    h->Close(h);
    return 0;
  }

  zqk::test::MemStream mem(std::vector<uint8_t>(data, data + imageSize));
  mem.maxSize = 16u << 20;
  IOHandle* h = mem.handle();
  // The memory stream stays the fuzzer's: its Close only counts.
  if (IOOpen(&h, IOSPEC_HANDLE, mem.handle(), writable ? IOOPEN_READ | IOOPEN_WRITE : IOOPEN_READ) != 0) return 0;
  if (h == mem.handle()) return 0;  // no compound file
  run(h, writable, tape, mem.handle(), dump);
  h->Close(h);
  if (!writable && mem.writes != 0) fail("a read-only document wrote to its file");
  return 0;
}
