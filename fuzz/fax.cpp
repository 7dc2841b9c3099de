// Fuzz target of the CCITT fax decoder stream (type 11).
//
// Input: the fuzz source's control bytes and content (fuzz/source.h), then
// five bytes at the tail: K (0: T.6, 1: K = 0, 2: K = 1, 3: K = 4, by the
// low 2 bits), the option bits, the columns (16 bits, little-endian; 0 is
// kept, to test the refusal) and the read pieces. The stream is decoded
// twice over fresh sources: once by the fast reader as the options say, and
// once by the careful reader alone with the output sense flipped (option
// 16), first driven to the end by Seek and then read back from 0. The two
// must agree byte for byte (complemented) and code for code. Output is
// capped at 1 MiB. Any disagreement aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/fax.h"
#include "io/stream.h"
#include "source.h"

namespace {

constexpr size_t kOutCap = 1u << 20;
constexpr size_t kTail = 5;

struct Outcome {
  IOERR open = 0;
  IOERR failure = 0;  // the first failure other than the end
  std::vector<uint8_t> out;
};

void fail(const char* what) {
  std::fprintf(stderr, "fax fuzz: %s\n", what);
  std::abort();
}

// Reads from the position to the end (or the cap) in pieces.
void readAll(IOHandle* h, uint32_t piece, Outcome* o) {
  std::vector<uint8_t> buf(piece);
  int failures = 0;
  while (o->out.size() < kOutCap) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), piece, &got);
    if (got > piece) fail("a Read delivered more than asked");
    o->out.insert(o->out.end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) break;
    if (r != 0) {
      if (got != 0) fail("a failing Read delivered bytes");
      if (o->failure == 0) o->failure = r;
      if (++failures > 2) break;
    } else if (got == 0) {
      fail("a Read gave neither data nor a reason");
    }
  }
  if (o->out.size() > kOutCap) o->out.resize(kOutCap);
}

Outcome decode(const uint8_t* data, size_t size, const uint32_t p[3], uint32_t piece, bool careful) {
  zqk::fuzz::Source src(data, size);
  Outcome o;
  if (src.handle() == nullptr) return o;
  IOCompressParams params{src.handle(), 0, IOCOMPRESS_FAX, p[0], p[1], p[2], nullptr};
  IOHandle* h = nullptr;
  o.open = zqk::io::openCompress(&h, IOSPEC_COMPRESS, &params, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (o.open != 0) {
    if (h != nullptr) fail("a failed open handed back a stream");
    return o;
  }
  auto* s = reinterpret_cast<IOCompressStream*>(h);
  zqk::compress::faxSetCarefulOnly(s, careful);
  if (careful) {
    // Rows small enough to decode whole: Seek to the end, then read back.
    const uint32_t bpr = ((p[2] & 0xFFFF) + 7) / 8;
    const bool small = src.contentSize() * 8 * uint64_t{bpr} <= kOutCap;
    if (small) {
      IOERR r = h->Seek(h, 2, 0);
      uint32_t end = 0;
      h->Tell(h, &end);
      if (r == 0 && h->Seek(h, 0, 0) != 0) fail("seek back to 0 failed");
      readAll(h, piece, &o);
      if (r == 0 && !src.faulty() && o.failure == 0 && o.out.size() != end)
        fail("Seek to the end and reading disagree on the size");
      if (r != 0 && o.failure == 0) o.failure = r;
      h->Close(h);
      return o;
    }
  }
  readAll(h, piece, &o);
  h->Close(h);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kTail) return 0;
  const uint8_t* tail = data + size - kTail;
  size -= kTail;
  static constexpr int16_t kKs[4] = {-1, 0, 1, 4};
  static constexpr uint32_t kPieces[8] = {65536, 1, 5, 4093, 216, 300000, 31, 16384};
  const uint32_t columns = tail[2] | uint32_t{tail[3]} << 8;
  const uint32_t p[3] = {static_cast<uint16_t>(kKs[tail[0] & 3]), tail[1], columns | 30u << 16};
  const uint32_t q[3] = {p[0], p[1] ^ 16u, p[2]};

  Outcome fast = decode(data, size, p, kPieces[tail[4] & 7], false);
  Outcome careful = decode(data, size, q, kPieces[(tail[4] >> 3) & 7], true);
  zqk::fuzz::Source probe(data, size);
  if (probe.faulty()) return 0;  // failures at chosen calls need not meet both paths alike
  if (fast.open != careful.open) fail("the opens disagree");
  if (columns == 0 && fast.open == 0) fail("0 columns opened");
  const size_t n = fast.out.size() < careful.out.size() ? fast.out.size() : careful.out.size();
  for (size_t i = 0; i < n; ++i)
    if (fast.out[i] != static_cast<uint8_t>(~careful.out[i])) fail("the fast and the careful reader disagree");
  if (fast.out.size() != careful.out.size() && fast.out.size() < kOutCap && careful.out.size() < kOutCap)
    fail("the fast and the careful reader end apart");
  if (fast.failure != careful.failure) fail("the fast and the careful reader fail apart");
  return 0;
}
