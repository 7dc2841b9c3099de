// Fuzz target of the JPEG decoder stream (type 9).
//
// Input: one byte of our own (bits 0-2 the read pieces, bits 3-4 the
// transform parameters), the source adapter's control bytes
// (fuzz/source.h), then the file. The file is decoded from a plain memory source twice, once with
// the Huffman lookups and once through the canonical code table alone,
// which must agree byte for byte and code for code; then through the
// adapter's source, whose output must be a prefix of the plain one (a
// failing source can only end the data early) and equal to it when the
// adapter only cuts reads short or serves a native file. Output is capped at
// 4 MiB.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/jpeg/jpeg.h"
#include "fuzz/source.h"
#include "io/stream.h"

namespace {

constexpr size_t kOutCap = 4u << 20;
constexpr uint32_t kPieces[8] = {1, 7, 100, 4096, 65536, 65536, 300000, 1u << 20};

struct Outcome {
  IOERR open = 0;
  IOERR end = 0;
  std::vector<uint8_t> out;
};

Outcome decode(IOHandle* src, uint32_t piece, uint32_t p4, uint32_t p5, bool plain) {
  Outcome o;
  IOCompressParams p{src, 0, IOCOMPRESS_JPEG, p4, p5, 0, nullptr};
  IOHandle* h = nullptr;
  o.open = zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (o.open != 0) {
    if (h != nullptr) std::abort();
    return o;
  }
  zqk::compress::jpegSetPlainDecode(reinterpret_cast<IOCompressStream*>(h), plain);
  std::vector<uint8_t> buf(piece);
  while (o.out.size() < kOutCap) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), piece, &got);
    if (got > piece) std::abort();
    o.out.insert(o.out.end(), buf.begin(), buf.begin() + got);
    if (r != 0) {
      o.end = r;
      break;
    }
    if (got == 0) std::abort();  // a Read that gives nothing must say why
  }
  h->Close(h);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t own = data[0];
  const uint32_t piece = kPieces[own & 7];
  const uint32_t p4 = (own >> 3) & 1, p5 = (own >> 4) & 1;
  zqk::fuzz::Source faulty(data + 1, size - 1);
  const uint8_t* file = faulty.content();
  const size_t fileSize = faulty.contentSize();

  zqk::fuzz::Source plain1(zqk::fuzz::Source::Plain{}, file, fileSize);
  zqk::fuzz::Source plain2(zqk::fuzz::Source::Plain{}, file, fileSize);
  if (plain1.handle() == nullptr || plain2.handle() == nullptr) return 0;
  const Outcome fast = decode(plain1.handle(), piece, p4, p5, false);
  const Outcome careful = decode(plain2.handle(), piece, p4, p5, true);
  if (fast.open != careful.open || fast.end != careful.end || fast.out != careful.out) std::abort();

  if (faulty.handle() == nullptr) return 0;
  const Outcome odd = decode(faulty.handle(), piece, p4, p5, false);
  if (odd.out.size() > fast.out.size() || !std::equal(odd.out.begin(), odd.out.end(), fast.out.begin())) std::abort();
  // Short reads and native files alone change nothing.
  if (!faulty.faulty() && (odd.open != fast.open || odd.end != fast.end || odd.out != fast.out)) std::abort();
  return 0;
}
