// Opens a compound-file image from the input through IOOpen (the signature
// test over an existing handle) and walks it as a caller would: every
// storage enumerated and opened by name (8 levels, 4,096 elements at most),
// every stream read to its end (1 MiB at most). The input's last byte
// chooses a writable document, where a new stream is created and written
// across the mini-stream cutoff, the first small stream is extended past it,
// and the whole tree is copied into a new document.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ole2/stream.h"
#include "tests/ole2/mem_stream.h"

namespace {

using namespace zqk::ole2;

struct Walk {
  uint32_t elements = 0;
  IOHandle* firstSmall = nullptr;  // kept open for the writable pass
};

const O2StorageMethods* methodsOf(IOHandle* h) { return reinterpret_cast<O2StorageHandle*>(h)->methods; }

void readStream(IOHandle* s) {
  static uint8_t buf[65536];
  uint32_t total = 0, got = 0;
  do {
    if (s->Read(s, buf, sizeof buf, &got) != 0) break;
    total += got;
  } while (got == sizeof buf && total < (1u << 20));
  uint32_t size = 0;
  (void)s->GetInfo(s, IOINFO_SIZE, &size);
  (void)s->Seek(s, 2, 0);
  O2StatRecord st;
  (void)reinterpret_cast<O2StreamHandle*>(s)->methods->Stat(s, &st);
}

void walk(IOHandle* storage, int depth, Walk& w) {
  const O2StorageMethods* m = methodsOf(storage);
  O2StorageEnum* e = nullptr;
  if (m->EnumElements(storage, 0, nullptr, 0, &e) != 0 || !e) return;
  for (;;) {
    O2StatRecord r[8];
    uint32_t fetched = 0;
    if (e->methods->Next(e, 8, r, &fetched) != 0 || fetched == 0) break;
    for (uint32_t i = 0; i < fetched && w.elements < 4096; ++i, ++w.elements) {
      IOHandle* child = nullptr;
      if (r[i].type == O2TYPE_STREAM) {
        if (m->OpenStream(storage, r[i].name, nullptr, 0, 0, &child) != 0) continue;
        readStream(child);
        const uint64_t size = r[i].size;
        if (!w.firstSmall && size < 4096) {
          w.firstSmall = child;
          continue;
        }
      } else if (r[i].type == O2TYPE_STORAGE && depth < 8) {
        if (m->OpenStorage(storage, r[i].name, nullptr, 0, nullptr, 0, &child) != 0) continue;
        uint8_t cls[16];
        (void)child->GetInfo(child, IOINFO_CLASSID, cls);
        walk(child, depth + 1, w);
      } else {
        continue;
      }
      child->Close(child);
    }
  }
  e->methods->Release(e);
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
  if (w.firstSmall) {
    uint32_t put = 0;
    (void)w.firstSmall->Seek(w.firstSmall, 2, 0);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const bool writable = size && (data[size - 1] & 1);
  zqk::test::MemStream mem(std::vector<uint8_t>(data, data + size));
  mem.maxSize = 16u << 20;
  IOHandle* h = mem.handle();
  // The memory stream stays the fuzzer's: its Close only counts.
  if (IOOpen(&h, IOSPEC_HANDLE, mem.handle(), writable ? IOOPEN_READ | IOOPEN_WRITE : IOOPEN_READ) != 0) return 0;
  if (h == mem.handle()) return 0;  // no compound file
  Walk w;
  walk(h, 0, w);
  if (writable) writePass(h, w);
  if (w.firstSmall) w.firstSmall->Close(w.firstSmall);
  h->Close(h);
  return 0;
}
