// Fuzz target of the LZX decoder stream (type 25).
//
// Input: one control byte, then (bit 5) four source control bytes
// (fuzz/source.h), then (bit 6) a count byte and that many three-byte seek
// steps (fuzz/decoder.h), then the LZX stream. Control bits 0-2 choose the
// window bits (15 + value, 7 giving 14: refused), bits 3-4 the read pieces
// of the first decode. The stream is decoded twice, through the lookup
// tables and by the decode tables alone (the careful path), in two piece
// sizes, which must agree byte for byte and code for code; a second stream
// then seeks with every origin and must read what the sequential decode
// read.
// Output is capped at 4 MiB, so the window spills.
#include <cstdint>
#include <vector>

#include "compress/lzx.h"
#include "fuzz/decoder.h"
#include "fuzz/source.h"

namespace {

constexpr size_t kOutCap = 4u << 20;
constexpr size_t kSeekEndCap = 4u << 20;

zqk::fuzz::Decoded decode(const zqk::fuzz::FramedInput& in, uint32_t bits,
                          uint32_t piece, bool tableOnly) {
  zqk::fuzz::Decoded d;
  zqk::fuzz::Source source = zqk::fuzz::sourceOf(in);
  if (source.handle() == nullptr) return d;
  IOCompressParams p{source.handle(), 0, IOCOMPRESS_LZX, bits, 0, 0, nullptr};
  IOHandle* h = zqk::fuzz::openDecoder(p, IOOPEN_READ | IOOPEN_NOSNIFF, &d.open);
  if (h == nullptr) return d;
  zqk::compress::lzxSetTableOnly(reinterpret_cast<IOCompressStream*>(h), tableOnly);
  zqk::fuzz::readAll(h, piece, kOutCap, &d);
  h->Close(h);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const uint32_t bits = (control & 7) == 7 ? 14 : 15 + (control & 7);
  static constexpr uint32_t kPieces[4] = {65536, 7, 4093, 300000};
  const uint32_t piece = kPieces[(control >> 3) & 3];
  ++data;
  --size;
  zqk::fuzz::FramedInput in;
  if (!zqk::fuzz::splitFramed(data, size, (control & 0x20) != 0, (control & 0x40) != 0, &in)) return 0;

  zqk::fuzz::Decoded first = decode(in, bits, piece, false);
  zqk::fuzz::Decoded second = decode(in, bits, 65521, true);
  if (bits == 14 && first.open == 0) zqk::fuzz::fail("lzx", "window bits 14 were not refused");
  if (first.open != second.open || first.failure != second.failure || first.ended != second.ended ||
      first.out != second.out)
    zqk::fuzz::fail("lzx", "the lookups and the decode tables disagree");

  if (in.schedule != nullptr && first.open == 0) {
    zqk::fuzz::Source source = zqk::fuzz::sourceOf(in);
    if (source.handle() == nullptr) return 0;
    IOCompressParams p{source.handle(), 0, IOCOMPRESS_LZX, bits, 0, 0, nullptr};
    zqk::fuzz::checkSeeks(p, IOOPEN_READ | IOOPEN_NOSNIFF, first, in.schedule, in.steps, kSeekEndCap);
  }
  return 0;
}
