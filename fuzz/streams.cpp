// Temporary memory files and memory streams driven by an operation list from
// the input, each checked against a plain byte-vector model: every byte read
// back is the byte last written there, or zero in a gap. Small memory limits
// (1-4 KB) make the spill file, its cached block and direct accesses meet in
// every order.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/source.h"
#include "io/ioconfig.h"
#include "zqkut.h"

namespace {

uint32_t gKB = 1;
bool option112(zqk::io::Option112* out) {
  *out = {2, 8192, gKB, 7};
  return true;
}

void setUp() {
  static bool done = [] {
    std::string tmplPath = zqk::fuzz::tempRoot() + "/zqkfuzzst.XXXXXX";
    char* tmpl = tmplPath.data();
    if (!mkdtemp(tmpl)) std::abort();
    setenv("TMPDIR", tmpl, 1);
    zqk::io::setOption112Reader(option112);
    static std::string made = tmpl;
    std::atexit([] { rmdir(made.c_str()); });
    return true;
  }();
  (void)done;
}

// Reads operations from the input: 1 byte of kind, then 3 bytes of argument.
struct Ops {
  const uint8_t* p;
  size_t n;
  bool next(uint8_t* op, uint32_t* arg) {
    if (n < 4) return false;
    *op = p[0];
    *arg = p[1] | (p[2] << 8) | (static_cast<uint32_t>(p[3]) << 16);
    p += 4;
    n -= 4;
    return true;
  }
};

void fillPattern(std::vector<uint8_t>& v, uint32_t seed) {
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
}

// What differs between the two classes: how far one operation goes, whether
// a read at the end answers -9 (temporary memory file) or 0 with nothing
// (memory stream), and the seek rule.
struct Kind {
  uint32_t maxCount;
  bool eofAtEnd;
  bool tempFile;
  bool wideSeeks;
};

void run(IOHandle* h, Ops ops, const Kind& k) {
  std::vector<uint8_t> model;
  uint64_t pos = 0;
  uint8_t op;
  uint32_t arg;
  while (ops.next(&op, &arg)) {
    const uint32_t n = arg % k.maxCount;
    switch (op % 3) {
      case 0: {
        std::vector<uint8_t> data(n);
        fillPattern(data, op);
        uint32_t put = 0;
        if (h->Write(h, data.data(), n, &put) != 0 || put != n) std::abort();
        if (model.size() < pos + n) model.resize(pos + n, 0);
        if (n) std::memcpy(model.data() + pos, data.data(), n);
        pos += n;
        break;
      }
      case 1: {
        std::vector<uint8_t> back(n);
        uint32_t got = 0;
        IOERR e = h->Read(h, back.data(), n, &got);
        if (k.eofAtEnd && pos >= model.size()) {
          if (e != IOERR_EOF || got != 0) std::abort();
          break;
        }
        const size_t want = n < model.size() - pos ? n : model.size() - pos;
        if (e != 0 || got != want || (want && std::memcmp(back.data(), model.data() + pos, want) != 0)) std::abort();
        pos += got;
        break;
      }
      default: {
        if (k.tempFile) {
          // Anywhere, also past the end: a later write leaves a gap.
          pos = arg % (model.size() + 50000);
          IOERR e = k.wideSeeks ? h->Seek64(h, 0, static_cast<int64_t>(pos))
                                : h->Seek(h, 0, static_cast<int32_t>(pos));
          if (e != 0) std::abort();
          break;
        }
        // Memory streams refuse targets outside 0..size.
        const int32_t target = static_cast<int32_t>(arg % (model.size() + 100)) - 50;
        IOERR e = h->Seek(h, 0, target);
        if (target < 0 || static_cast<size_t>(target) > model.size()) {
          if (e != IOERR_FAIL) std::abort();
        } else {
          if (e != 0) std::abort();
          pos = static_cast<uint32_t>(target);
        }
        break;
      }
    }
  }
  h->Close(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size < 1 || size > 4096) return 0;
  const uint8_t mode = data[0];
  Ops ops{data + 1, size - 1};
  IOHandle* h = nullptr;
  if (mode & 0x80) {
    IOMemSpec spec{sizeof(IOMemSpec), nullptr, 0, nullptr, 0};
    if (IOOpen(&h, IOSPEC_MEMORY, &spec, 0) != 0) std::abort();
    run(h, ops, Kind{5000, false, false, false});
  } else {
    gKB = 1 + (mode & 3);
    if (IOCreate(&h, IOSPEC_TEMP, const_cast<char*>("IOC"), 7) != 0) std::abort();
    run(h, ops, Kind{20000, true, true, (mode & 4) != 0});
  }
  return 0;
}
