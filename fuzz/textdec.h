// Shared body of the fuzz targets of the text and small-compression decoder
// types (one target per family, the type chosen by the input).
//
// Input: one byte that picks the type (low bits, modulo the family's count)
// and the read piece (bits 4-6), then the control bytes of fuzz/source.h and
// the content. The content is decoded three ways, which must agree:
//  A. through the fuzz source (short reads, failing operations, native
//     files), read in the chosen pieces;
//  B. through a plain memory source, in 64 KiB reads;
//  C. through a plain memory source by Seek to the end (the types' unit
//     steps or passes), then read back from 0.
// A equals B unless the fuzz source fails on purpose or cuts its reads short
// (the input buffer takes a short read for the source's end, which changes
// what the last bytes mean); then A only has to run clean. After a decoder
// failure reading goes on a byte at a time (a failing Read delivers
// nothing, so the bytes decoded before the failure come one by one, and
// some types skip a bad character and go on), so the bytes compared are
// all the stream yields. C equals B whenever B ends cleanly within the output cap.
#ifndef ZQK_FUZZ_TEXTDEC_H
#define ZQK_FUZZ_TEXTDEC_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/source.h"
#include "io/stream.h"

namespace zqk::fuzz {

constexpr size_t kTextOutCap = 1u << 20;

struct TextOutcome {
  IOERR open = 0;
  IOERR failure = 0;  // the first failure other than the end
  IOERR end = 0;      // -9, or 0 when reading stopped at the cap
  std::vector<uint8_t> out;
};

[[noreturn]] inline void textFail(const char* what, uint32_t type) {
  std::fprintf(stderr, "decoder type %u: %s\n", type, what);
  std::abort();
}

inline IOHandle* textOpen(IOHandle* src, uint32_t type, TextOutcome* o) {
  IOCompressParams p{src, 0, type, 0, 0, 0, nullptr};
  IOHandle* h = reinterpret_cast<IOHandle*>(1);
  o->open = zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (o->open != 0) {
    if (h != nullptr) textFail("a failed open hands back a handle", type);
    return nullptr;
  }
  return h;
}

inline TextOutcome textRead(IOHandle* src, uint32_t type, uint32_t piece, size_t inputSize) {
  TextOutcome o;
  IOHandle* h = textOpen(src, type, &o);
  if (h == nullptr) return o;
  std::vector<uint8_t> buf(piece);
  size_t failures = 0;
  while (o.out.size() < kTextOutCap) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), failures == 0 ? piece : 1, &got);
    if (got > piece) textFail("Read delivers more than asked", type);
    o.out.insert(o.out.end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) {
      o.end = r;
      break;
    }
    if (r != 0) {
      if (got != 0) textFail("a failing Read delivers bytes", type);
      if (o.failure == 0) o.failure = r;
      // A type that skips bad input fails at most once per input byte; one
      // that keeps reporting its failure ends here.
      if (++failures > inputSize + 8) break;
    } else if (got == 0) {
      textFail("a Read gives neither bytes nor a reason", type);
    }
  }
  h->Close(h);
  return o;
}

inline TextOutcome textSeekEnd(IOHandle* src, uint32_t type) {
  TextOutcome o;
  IOHandle* h = textOpen(src, type, &o);
  if (h == nullptr) return o;
  IOERR r = h->Seek(h, 2, 0);
  if (r != 0) {
    o.failure = r;
  } else {
    uint32_t size = 0;
    (void)h->Tell(h, &size);
    o.out.resize(size);
    uint32_t got = 0;
    if (h->Seek(h, 0, 0) != 0) textFail("Seek back to 0 fails", type);
    if (size > 0 && (h->Read(h, o.out.data(), size, &got) != 0 || got != size))
      textFail("the bytes that Seek decoded do not read back", type);
    uint8_t more;
    o.end = h->Read(h, &more, 1, &got);
  }
  h->Close(h);
  return o;
}

// A target's own check of the plain decoding (B) against a second decoder.
using TextCheck = void (*)(uint32_t type, const uint8_t* content, size_t size, const TextOutcome& plain);

inline int runTextDecoder(const uint8_t* data, size_t size, const uint32_t* types, size_t count,
                          TextCheck check = nullptr) {
  if (size < 1) return 0;
  static constexpr uint32_t kPieces[8] = {65536, 1, 7, 4093, 300000, 31, 16384, 2};
  const uint32_t type = types[(data[0] & 15u) % count];
  const uint32_t piece = kPieces[(data[0] >> 4) & 7];
  const bool shortReads = size > 1 && (data[1] & 0x40) != 0;
  ++data;
  --size;

  Source fuzzed(data, size);
  if (fuzzed.handle() == nullptr) return 0;
  Source plain(Source::Plain{}, fuzzed.content(), fuzzed.contentSize());
  TextOutcome a = textRead(fuzzed.handle(), type, piece, size);
  TextOutcome b = textRead(plain.handle(), type, 65536, size);
  if (!fuzzed.faulty() && !shortReads && (a.open != b.open || a.failure != b.failure || a.out != b.out))
    textFail("reading in pieces and in whole blocks disagree", type);
  if (check != nullptr) check(type, fuzzed.content(), fuzzed.contentSize(), b);
  if (b.open == 0 && b.failure == 0 && b.end == IOERR_EOF) {
    Source again(Source::Plain{}, fuzzed.content(), fuzzed.contentSize());
    TextOutcome c = textSeekEnd(again.handle(), type);
    if (c.open != 0 || c.failure != 0 || c.end != IOERR_EOF || c.out != b.out)
      textFail("Seek to the end and reading disagree", type);
  }
  return 0;
}

}  // namespace zqk::fuzz

#endif
