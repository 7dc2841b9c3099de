// Fuzz target of the Group 4 encoder, checked by the fax decoder.
//
// Input: two bytes of width (little-endian, 1 to 65,535; 0 is kept, to test
// the refusal), one byte whose bit 0 asks for a caller's buffer of 1 byte
// instead of none, then the bitmap (1 = white), as many whole rows as there
// are. The encoder's stream must decode (type 11, T.6) back to the bitmap,
// pad bits read as white, with exactly its rows before the EOFB. Any
// disagreement aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/stream.h"
#include "source.h"
#include "zqkut.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "g4encode fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t width = data[0] | uint32_t{data[1]} << 8;
  const bool callerBuffer = (data[2] & 1) != 0;
  data += 3;
  size -= 3;
  const uint32_t bpr = (width + 7) / 8;
  const size_t rows = bpr == 0 ? 0 : size / bpr;
  uint8_t* out = callerBuffer ? static_cast<uint8_t*>(std::malloc(1)) : nullptr;
  uint32_t cap = callerBuffer ? 1 : 0;
  const uint32_t n = UTCompressGroup4(data, &out, &cap, width, static_cast<int32_t>(rows));
  if (width == 0 || rows == 0) {
    if (n != 0xFFFFFFFFu) fail("an empty bitmap was encoded");
    std::free(out);
    return 0;
  }
  if (n == 0xFFFFFFFFu || n > cap || out == nullptr) fail("encoding failed");

  std::vector<uint8_t> want(data, data + rows * bpr);
  if (width % 8 != 0)
    for (size_t y = 0; y < rows; ++y) want[y * bpr + bpr - 1] |= static_cast<uint8_t>(0xFFu >> (width % 8));

  zqk::fuzz::Source src(zqk::fuzz::Source::Plain{}, out, n);
  IOCompressParams p{src.handle(), 0, IOCOMPRESS_FAX, 0xFFFF, 0, width, nullptr};
  IOHandle* h = nullptr;
  if (src.handle() == nullptr || zqk::io::openCompress(&h, IOSPEC_COMPRESS, &p, IOOPEN_READ | IOOPEN_NOSNIFF) != 0)
    fail("the decoder does not open the stream");
  std::vector<uint8_t> back(want.size() + bpr);
  uint32_t got = 0;
  IOERR r = h->Read(h, back.data(), static_cast<uint32_t>(back.size()), &got);
  h->Close(h);
  std::free(out);
  if (r != 0 || got != want.size()) fail("the decoder does not give exactly the rows");
  if (std::memcmp(back.data(), want.data(), want.size()) != 0) fail("the decoded rows differ");
  return 0;
}
