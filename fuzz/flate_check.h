// Shared part of the byte-pull DEFLATE fuzz targets (fuzz/flate.cpp for
// type 7, fuzz/mszip.cpp for type 24): a decoder stream over the fuzz
// source, read to the end in pieces by the fast paths or by the careful
// path, and zlib's raw inflate as the peer.
#ifndef ZQK_FUZZ_FLATE_CHECK_H
#define ZQK_FUZZ_FLATE_CHECK_H

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "compress/flate.h"
#include "io/stream.h"
#include "source.h"

namespace zqk::fuzz {

constexpr size_t kFlateOutCap = 1u << 20;

struct FlateOutcome {
  IOERR open = 0;
  IOERR failure = 0;  // the first failure other than the end
  std::vector<uint8_t> out;
  bool operator==(const FlateOutcome& o) const { return open == o.open && failure == o.failure && out == o.out; }
};

[[noreturn]] inline void flateFail(const char* target, const char* what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what);
  std::abort();
}

// Decodes the source's content (control bytes first, tail excluded) as
// `type` with the parameters, reading `piece` bytes at a time, at most
// kFlateOutCap bytes. careful: every symbol bit by bit, no fast loop.
inline FlateOutcome flateDecode(const uint8_t* data, size_t size, uint32_t type, uint32_t p4, uint32_t p5,
                                uint32_t p6, uint32_t piece, bool careful) {
  FlateOutcome o;
  Source src(data, size);
  if (src.handle() == nullptr) return o;
  IOCompressParams p{src.handle(), 0, type, p4, p5, p6, nullptr};
  IOHandle* h = nullptr;
  o.open = io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (o.open != 0) {
    if (h != nullptr) flateFail("flate", "a failed open hands back a handle");
    return o;
  }
  compress::flateSetCareful(reinterpret_cast<IOCompressStream*>(h), careful);
  std::vector<uint8_t> buf(piece);
  int failures = 0;
  while (o.out.size() < kFlateOutCap) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), piece, &got);
    if (got > piece) flateFail("flate", "a Read gave more than asked");
    o.out.insert(o.out.end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) break;
    if (r != 0) {
      if (got != 0) flateFail("flate", "a failing Read delivered bytes");
      if (o.failure == 0) o.failure = r;
      if (++failures > 2) break;
    } else if (got == 0) {
      flateFail("flate", "a Read gave neither data nor a reason");
    }
  }
  h->Close(h);
  if (o.out.size() > kFlateOutCap) o.out.resize(kFlateOutCap);
  return o;
}

// zlib's raw inflate of data, appending at most kFlateOutCap - out->size()
// bytes to *out (which, up to 32 KiB of it, is the preset dictionary).
// Z_STREAM_END, or the code zlib stopped with; *used = input bytes consumed.
inline int zlibRawInflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out, size_t* used) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  const size_t dict = out->size() < 32768 ? out->size() : 32768;
  if (dict > 0) inflateSetDictionary(&z, out->data() + out->size() - dict, static_cast<uInt>(dict));
  const size_t before = out->size();
  out->resize(kFlateOutCap > before ? kFlateOutCap : before);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out->data() + before;
  z.avail_out = static_cast<uInt>(out->size() - before);
  int r = inflate(&z, Z_FINISH);
  out->resize(out->size() - z.avail_out);
  *used = size - z.avail_in;
  inflateEnd(&z);
  return r;
}

// The pieces a tail byte chooses.
inline uint32_t flatePiece(uint8_t control) {
  static constexpr uint32_t kPieces[8] = {65536, 1, 7, 4093, 65536, 300000, 31, 16384};
  return kPieces[control & 7];
}

// True when the source's reads are cut short: the input layer takes a short
// read for the end of the source, so the peers see more data than we do.
inline bool shortReads(const uint8_t* data) { return (data[0] & 0x40) != 0; }

inline bool isPrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace zqk::fuzz

#endif
