// Shared part of the fuzz targets of the byte-pull decoders (fuzz/flate.cpp
// for type 7, fuzz/mszip.cpp for type 24, fuzz/lzw.cpp, fuzz/implode.cpp):
// a decoder stream over the fuzz source, read to the end in pieces by the
// fast paths or by the careful path, and zlib's raw inflate as the DEFLATE
// peer.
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

// The output kept from one decode: 1 MiB, or 64 KiB when the pieces are
// small (so an input that expands far stays fast).
inline size_t outCap(uint32_t piece) { return piece < 64 ? size_t{1} << 16 : kFlateOutCap; }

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

using CarefulHook = void (*)(IOCompressStream* s, bool on);

// Decodes the source's content (control bytes first, tail excluded) as
// `type` with the parameters, reading `piece` bytes at a time, at most
// outCap(piece) bytes; with careful set, after setCareful(stream, true)
// (the decoder's test hook: no lookups, no fast loop).
inline FlateOutcome flateDecode(const uint8_t* data, size_t size, uint32_t type, uint32_t p4, uint32_t p5,
                                uint32_t p6, uint32_t piece, bool careful,
                                CarefulHook setCareful = compress::flateSetCareful) {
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
  setCareful(reinterpret_cast<IOCompressStream*>(h), careful);
  std::vector<uint8_t> buf(piece);
  int failures = 0;
  const size_t cap = outCap(piece);
  while (o.out.size() < cap) {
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
  if (o.out.size() > cap) o.out.resize(cap);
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

// The predictor parameters three tail bytes choose: byte 0 bits 3-7 the
// predictor (0, 2, 10 to 15, 20 or 255); byte 1 the columns (1 to 256);
// byte 2 bits 0-1 the colours (1 to 4), bits 2-4 the bits per component
// (1, 2, 4, 8, 16, or an invalid 3 or 0).
struct PredictorChoice {
  uint32_t p4, p5, p6, colours, bits;
};
inline PredictorChoice predictorChoice(const uint8_t* tail) {
  static constexpr uint32_t kPredictors[32] = {0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  10, 10, 11,  12, 13,
                                               14, 15, 15, 15, 15, 15, 12, 12, 13, 14, 11, 2,  20, 255, 0,  10};
  static constexpr uint32_t kBits[8] = {1, 2, 4, 8, 16, 8, 3, 0};
  PredictorChoice c;
  c.p4 = kPredictors[tail[0] >> 3];
  c.p5 = 1u + tail[1];
  c.colours = 1u + (tail[2] & 3);
  c.bits = kBits[(tail[2] >> 2) & 7];
  c.p6 = c.colours | c.bits << 8;
  return c;
}

// Splits an input of the predictor targets into its front (control bytes
// and stream: *size becomes its length) and its 3-byte tail, read as the
// pieces (bits 0-2 of its first byte) and the predictor parameters. False
// when the input is too short.
inline bool splitPredictorTail(const uint8_t* data, size_t* size, uint32_t* piece, PredictorChoice* choice) {
  if (*size < 3 + kControlBytes) return false;
  *size -= 3;
  *piece = flatePiece(data[*size]);
  *choice = predictorChoice(data + *size);
  return true;
}

// Bytes per row of decoded data with those parameters.
inline size_t rowBytes(const PredictorChoice& c) { return (static_cast<size_t>(c.bits) * c.colours * c.p5 + 7) / 8; }


// True when the source's reads are cut short: the input layer takes a short
// read for the end of the source, so the peers see more data than we do.
inline bool shortReads(const uint8_t* data) { return (data[0] & 0x40) != 0; }

inline bool isPrefix(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace zqk::fuzz

#endif
