// Fuzz target of the DEFLATE decoder stream (types 14 and 1).
//
// Input: one control byte, then (bit 5) four source control bytes
// (fuzz/source.h), then (bit 6) a count byte and that many three-byte seek
// steps (fuzz/decoder.h), then the stream. Control bit 0 chooses the type
// (0 raw DEFLATE, 1 zlib); bits 1-3 the read pieces; bit 4 opens through
// IOOpen with the compound-file sniffing on. The stream is decoded by the
// lookup tables and by the plain tree walk, which must agree byte for byte
// and code for code, and, when the source behaves, by zlib's inflate, whose
// output must be a prefix of ours (equal to it when zlib reaches the end:
// then our decoding must end cleanly too). A second stream then seeks with
// every origin and must read what the sequential decode read. Output is
// capped at 4 MiB, so the window spills. Any disagreement aborts. The
// decoder-stream tests run this entry over mutated streams and over the
// committed corpus.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/inflate.h"
#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "io/stream.h"

namespace {

constexpr size_t kOutCap = 4u << 20;
constexpr size_t kSeekEndCap = 4u << 20;

zqk::fuzz::Decoded decode(const zqk::fuzz::FramedInput& in, uint32_t type,
                          uint32_t piece, uint32_t flags, bool walk) {
  zqk::fuzz::Decoded d;
  zqk::fuzz::Source source = zqk::fuzz::sourceOf(in);
  if (source.handle() == nullptr) return d;
  IOCompressParams p{source.handle(), 0, type, 0, 0, 0, nullptr};
  IOHandle* h = zqk::fuzz::openDecoder(p, flags, &d.open);
  if (h == nullptr) return d;
  uint32_t kind = 0;
  if (h->GetInfo(h, IOINFO_KIND, &kind) != 0 || kind != IOSPEC_COMPRESS) {
    h->Close(h);  // sniffing found a compound file: it is read elsewhere
    d.open = 1;
    return d;
  }
  zqk::compress::inflateSetTreeWalk(reinterpret_cast<IOCompressStream*>(h), walk);
  zqk::fuzz::readAll(h, piece, kOutCap, &d);
  h->Close(h);
  return d;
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

using zqk::fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint32_t type = control & 1 ? IOCOMPRESS_ZLIB : IOCOMPRESS_DEFLATE;
  static constexpr uint32_t kPieces[8] = {65536, 1, 7, 4093, 65536, 300000, 31, 16384};
  const uint32_t piece = kPieces[(control >> 1) & 7];
  const uint32_t flags = IOOPEN_READ | ((control & 0x10) != 0 ? 0u : uint32_t{IOOPEN_NOSNIFF});
  ++data;
  --size;
  zqk::fuzz::FramedInput in;
  if (!zqk::fuzz::splitFramed(data, size, (control & 0x20) != 0, (control & 0x40) != 0, &in)) return 0;
  const bool faulty = in.source != nullptr && zqk::fuzz::sourceOf(in).faulty();

  zqk::fuzz::Decoded table = decode(in, type, piece, flags, false);
  zqk::fuzz::Decoded walk = decode(in, type, piece, flags, true);
  if (table.open != walk.open || table.failure != walk.failure || table.out != walk.out)
    fail("inflate", "the table path and the tree walk disagree");
  if (table.open == 1 || faulty) return 0;

  std::vector<uint8_t> peer;
  bool peerEnded = zlibDecode(in.data, in.size, type == IOCOMPRESS_DEFLATE, &peer);
  if (peer.size() > table.out.size() || !std::equal(peer.begin(), peer.end(), table.out.begin()))
    fail("inflate", "zlib's output is not a prefix of ours");
  if (peerEnded && table.out.size() < kOutCap && (table.open != 0 || table.failure != 0 || peer.size() != table.out.size()))
    fail("inflate", "zlib decodes the stream and we do not");

  if (in.schedule != nullptr && table.open == 0) {
    zqk::fuzz::Source source = zqk::fuzz::sourceOf(in);
    if (source.handle() == nullptr) return 0;
    IOCompressParams p{source.handle(), 0, type, 0, 0, 0, nullptr};
    zqk::fuzz::checkSeeks(p, flags, table, in.schedule, in.steps, kSeekEndCap);
  }
  return 0;
}
