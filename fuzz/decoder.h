// Shared checks of the decoder-stream fuzz targets: a sequential decode in
// pieces, and a second stream over a fresh source that seeks with every
// origin and must read the same bytes as the sequential decode at every
// position it reaches.
#ifndef ZQK_FUZZ_DECODER_H
#define ZQK_FUZZ_DECODER_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/stream.h"
#include "zqkut.h"

namespace zqk::fuzz {

[[noreturn]] inline void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what);
  std::abort();
}

struct Decoded {
  IOERR open = 0;
  IOERR failure = 0;   // the first failure other than the end
  bool ended = false;  // the stream answered -9
  std::vector<uint8_t> out;
};

// Opens kind 19 over params.source with flags; null and the code on failure.
inline IOHandle* openDecoder(IOCompressParams params, uint32_t flags, IOERR* code) {
  IOHandle* h = reinterpret_cast<IOHandle*>(1);
  *code = IOOpen(&h, IOSPEC_COMPRESS, &params, flags);
  if (*code != 0) {
    if (h != nullptr) fail("decoder", "a failed open hands back a handle");
    return nullptr;
  }
  return h;
}

// Reads h from its position in pieces of piece bytes until the end, three
// failures, or cap bytes. A Read never delivers more than asked, and a Read
// that delivers nothing says why; with strict (decoder streams) a failing
// Read delivers nothing.
inline void readAll(IOHandle* h, uint32_t piece, size_t cap, Decoded* d, bool strict = true) {
  std::vector<uint8_t> buf(piece);
  int failures = 0;
  while (d->out.size() < cap) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), piece, &got);
    if (got > piece) fail("decoder", "a Read delivered more than asked");
    d->out.insert(d->out.end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) {
      d->ended = true;
      break;
    }
    if (r != 0) {
      if (strict && got != 0) fail("decoder", "a failing Read delivered bytes");
      if (d->failure == 0) d->failure = r;
      if (++failures > 2) break;
    } else if (got == 0) {
      fail("decoder", "a Read delivered nothing and gave no reason");
    }
  }
  if (d->out.size() > cap) d->out.resize(cap);
}

inline Decoded decodeAll(IOCompressParams params, uint32_t flags, uint32_t piece, size_t cap) {
  Decoded d;
  IOHandle* h = openDecoder(params, flags, &d.open);
  if (h == nullptr) return d;
  readAll(h, piece, cap, &d);
  h->Close(h);
  return d;
}

// Runs a schedule of seeks and reads (three bytes a step) on h, a stream of
// the same data as ref (a sequential read of it), and compares every byte
// read with ref. Seeks stay inside the bytes ref holds; origin 2 is used
// only when ref reached the end cleanly and is at most endCap bytes, since a
// decoder stream decodes everything for it.
inline void runSeeks(IOHandle* h, const Decoded& ref, const uint8_t* schedule, size_t steps, size_t endCap) {
  const uint64_t size = ref.out.size();
  const bool endKnown = ref.ended && ref.failure == 0 && size <= endCap;
  uint64_t pos = 0;
  {
    uint32_t told = 0;
    if (h->Tell(h, &told) == 0) pos = told;
  }
  std::vector<uint8_t> buf;
  for (size_t i = 0; i < steps; ++i) {
    const uint8_t op = schedule[3 * i], a = schedule[3 * i + 1], b = schedule[3 * i + 2];
    const uint64_t pick = size == 0 ? 0 : ((uint64_t{a} << 8) | b) * size / 65535;
    IOERR r = 0;
    uint64_t target = pos;
    switch (op & 3) {
      case 0:
        target = pick;
        r = h->Seek(h, 0, static_cast<int32_t>(target));
        break;
      case 1:
        target = pick;
        r = h->Seek(h, 1, static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(pos)));
        break;
      case 2:
        if (!endKnown) continue;
        target = pick;
        r = h->Seek(h, 2, static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(size)));
        break;
      default: {
        const uint32_t n = 1 + a * (b % 64 + 1);
        buf.resize(n);
        uint32_t got = 0;
        r = h->Read(h, buf.data(), n, &got);
        if (got > n) fail("stream", "a Read after seeks delivered more than asked");
        const uint64_t known = pos < size ? size - pos : 0;
        const uint64_t same = got < known ? got : known;
        if (same > 0 && std::memcmp(buf.data(), ref.out.data() + pos, same) != 0)
          fail("stream", "bytes read after a seek differ from the sequential read");
        if (got > known && ref.ended && ref.failure == 0) fail("stream", "a Read after seeks went past the end");
        if (r == 0 && got == 0) fail("stream", "a Read after seeks delivered nothing and gave no reason");
        pos += got;
        uint32_t told = 0;
        if (h->Tell(h, &told) != 0 || told != pos) fail("stream", "Tell disagrees with the bytes read");
        continue;
      }
    }
    if (r != 0) {
      // A seek inside what the sequential read delivered must work.
      if (target <= size && (ref.failure == 0 || target < size)) fail("stream", "a seek inside the data failed");
      uint32_t told = 0;
      if (h->Tell(h, &told) == 0) pos = told;
      if (pos > size) break;
      continue;
    }
    pos = target;
    uint32_t told = 0;
    if (h->Tell(h, &told) != 0 || told != pos) fail("stream", "Tell disagrees with the seek");
  }
}

// runSeeks on a new decoder stream of params.
inline void checkSeeks(IOCompressParams params, uint32_t flags, const Decoded& ref, const uint8_t* schedule,
                       size_t steps, size_t endCap) {
  IOERR code;
  IOHandle* h = openDecoder(params, flags, &code);
  if (h == nullptr) {
    if (code != ref.open) fail("decoder", "a second open gave another result");
    return;
  }
  runSeeks(h, ref, schedule, steps, endCap);
  h->Close(h);
}

}  // namespace zqk::fuzz

#endif
