// Opens a compound-file image from the input through IOOpen (the signature
// test over an existing handle, or over a file opened by its path) and walks
// it as a caller would: every storage enumerated, its children opened by
// name and by names derived from it (case changed, cut, unknown), through
// the methods and through IOOpen kinds 11 and 12 (8 levels, 4,096 elements
// at most), every stream read to its end (1 MiB at most) with seeks back and
// forth, and Stat and the class id asked. A writable pass also renames,
// sets class ids, creates children through the methods and through IOCreate
// kinds 33 and 34, writes at offsets the input picks, copies streams, and
// copies the whole tree into a new document.
//
// Input: the image, then an operation tape, then two bytes at the very end:
// the tape's length, then the control byte. Control bit 0: writable; bit 1:
// the image starts with four source control bytes (fuzz/source.h); bit 2:
// the image is opened by its path as a native file.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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

struct Walk {
  uint32_t elements = 0;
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

void walk(IOHandle* storage, int depth, Walk& w) {
  const O2StorageMethods* m = methodsOf(storage);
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
    if (r.type == O2TYPE_STREAM) {
      O2ChildSpec cs = childSpec(storage, name);
      IOERR rc = viaOpen ? IOOpen(&child, IOSPEC_CHILDSTREAM, &cs, IOOPEN_READ | (w.writable ? IOOPEN_WRITE : 0))
                         : m->OpenStream(storage, name.c_str(), nullptr, 0, 0, &child);
      if (rc != 0 || child == nullptr) continue;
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
    } else if (r.type == O2TYPE_STORAGE && depth < 8) {
      O2ChildSpec cs = childSpec(storage, name);
      IOERR rc = viaOpen ? IOOpen(&child, IOSPEC_CHILDSTORAGE, &cs, IOOPEN_READ)
                         : m->OpenStorage(storage, name.c_str(), nullptr, 0, nullptr, 0, &child);
      if (rc != 0 || child == nullptr) continue;
      uint8_t cls[16];
      (void)child->GetInfo(child, IOINFO_CLASSID, cls);
      walk(child, depth + 1, w);
    } else {
      continue;
    }
    child->Close(child);
    if (w.writable && (w.tape.next() & 3) == 0) {
      const std::u16string to = derived(name, w.tape.next());
      if (m->Rename(storage, name.c_str(), to.c_str()) == 0) (void)m->Rename(storage, to.c_str(), name.c_str());
    }
  }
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
  if (O2DocumentCreate(&copy, IOSPEC_DOCUMENT, &spec, kO2ModeKeepFile) == 0) {
    (void)m->CopyTo(root, 0, nullptr, nullptr, copy);
    copy->Close(copy);
  }
}

void run(IOHandle* root, bool writable, const Tape& tape) {
  Walk w;
  w.writable = writable;
  w.tape = tape;
  walk(root, 0, w);
  if (writable) writePass(root, w);
  if (w.firstSmall) w.firstSmall->Close(w.firstSmall);
  if (w.lastStream) w.lastStream->Close(w.lastStream);
}

}  // namespace

// Native files written here stay below 64 MiB whatever a damaged image
// makes the layer write: a larger write fails (EFBIG) instead.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
      if (h->GetInfo(h, IOINFO_KIND, &kind) == 0 && kind != IOSPEC_ANSIPATH) run(h, writable, tape);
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
    run(h, writable, tape);
    h->Close(h);
    return 0;
  }

  zqk::test::MemStream mem(std::vector<uint8_t>(data, data + imageSize));
  mem.maxSize = 16u << 20;
  IOHandle* h = mem.handle();
  // The memory stream stays the fuzzer's: its Close only counts.
  if (IOOpen(&h, IOSPEC_HANDLE, mem.handle(), writable ? IOOPEN_READ | IOOPEN_WRITE : IOOPEN_READ) != 0) return 0;
  if (h == mem.handle()) return 0;  // no compound file
  run(h, writable, tape);
  h->Close(h);
  return 0;
}
