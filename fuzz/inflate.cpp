// Fuzz target of the DEFLATE decoder stream (types 14 and 1).
//
// Input: one control byte, then the stream. Control bit 0 chooses the type
// (0 raw DEFLATE, 1 zlib); bits 1-3 the read pieces. The stream is decoded
// through a decoder stream by the lookup tables and by the plain tree walk,
// which must agree byte for byte and code for code, and by zlib's inflate,
// whose output must be a prefix of ours (equal to it when zlib reaches the
// end: then our decoding must end cleanly too). Output is capped at 1 MiB.
// Any disagreement aborts. The decoder-stream tests run this entry over
// mutated streams and over the committed corpus.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/inflate.h"
#include "io/stream.h"

namespace {

constexpr size_t kOutCap = 1u << 20;

struct Source {
  IOHandle handle;
  const uint8_t* data;
  size_t size;
  size_t pos;
};
Source* srcOf(IOHandle* h) { return reinterpret_cast<Source*>(h); }
IOERR srcRead(IOHandle* h, void* buf, uint32_t n, uint32_t* got) {
  Source* s = srcOf(h);
  size_t k = s->size - s->pos < n ? s->size - s->pos : n;
  if (k > 0) std::memcpy(buf, s->data + s->pos, k);
  s->pos += k;
  *got = static_cast<uint32_t>(k);
  return k == 0 && n > 0 ? IOERR_EOF : 0;
}
IOERR srcSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  Source* s = srcOf(h);
  int64_t base = origin == 1 ? static_cast<int64_t>(s->pos) : origin == 2 ? static_cast<int64_t>(s->size) : 0;
  int64_t t = base + offset;
  if (t < 0 || static_cast<uint64_t>(t) > s->size) return IOERR_FAIL;
  s->pos = static_cast<size_t>(t);
  return 0;
}
IOERR srcTell(IOHandle* h, uint32_t* p) {
  *p = static_cast<uint32_t>(srcOf(h)->pos);
  return 0;
}

struct Outcome {
  IOERR open = 0;
  IOERR failure = 0;  // the first failure other than the end
  std::vector<uint8_t> out;
};

Outcome decode(const uint8_t* data, size_t size, uint32_t type, uint32_t piece, bool walk) {
  namespace u = zqk::io::unsupported;
  Source src{{u::close, srcRead, u::write, srcSeek, srcTell, u::getInfo, u::open, u::seek64, u::tell64}, data, size, 0};
  IOCompressParams p{&src.handle, 0, type, 0, 0, 0, nullptr};
  Outcome o;
  IOHandle* h = nullptr;
  o.open = zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (o.open != 0) {
    if (h != nullptr) std::abort();  // a failed open hands back null
    return o;
  }
  zqk::compress::inflateSetTreeWalk(reinterpret_cast<IOCompressStream*>(h), walk);
  std::vector<uint8_t> buf(piece);
  int failures = 0;
  while (o.out.size() < kOutCap) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), piece, &got);
    if (got > piece) std::abort();
    o.out.insert(o.out.end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) break;
    if (r != 0) {
      if (got != 0) std::abort();  // a failing Read delivers nothing
      if (o.failure == 0) o.failure = r;
      if (++failures > 2) break;
    } else if (got == 0) {
      std::abort();  // neither data nor a reason
    }
  }
  h->Close(h);
  if (o.out.size() > kOutCap) o.out.resize(kOutCap);
  return o;
}

// zlib's output (at most kOutCap bytes); true when it reached the end.
bool zlibDecode(const uint8_t* data, size_t size, bool raw, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) std::abort();
  out->resize(kOutCap);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int r = inflate(&z, Z_FINISH);
  out->resize(out->size() - z.avail_out);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

void fail(const char* what) {
  std::fprintf(stderr, "inflate fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint32_t type = control & 1 ? IOCOMPRESS_ZLIB : IOCOMPRESS_DEFLATE;
  static constexpr uint32_t kPieces[8] = {65536, 1, 7, 4093, 65536, 300000, 31, 16384};
  const uint32_t piece = kPieces[(control >> 1) & 7];
  ++data;
  --size;

  Outcome table = decode(data, size, type, piece, false);
  Outcome walk = decode(data, size, type, piece, true);
  if (table.open != walk.open || table.failure != walk.failure || table.out != walk.out)
    fail("the table path and the tree walk disagree");

  std::vector<uint8_t> peer;
  bool peerEnded = zlibDecode(data, size, type == IOCOMPRESS_DEFLATE, &peer);
  if (peer.size() > table.out.size() || !std::equal(peer.begin(), peer.end(), table.out.begin()))
    fail("zlib's output is not a prefix of ours");
  if (peerEnded && (table.open != 0 || table.failure != 0 || peer.size() != table.out.size()))
    fail("zlib decodes the stream and we do not");
  return 0;
}
