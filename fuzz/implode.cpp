// Fuzz target of the implode decoder (type 10).
//
// Input: the source's control bytes (source.h), the stream, then one tail
// byte whose bits 0-2 choose the read pieces.
// Checks: decoding through the fixed-code lookups and bit by bit agree
// byte for byte and code for code.
#include "compress/implode.h"
#include "flate_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zqk::fuzz;
  if (size < 1 + kControlBytes) return 0;
  const uint32_t piece = flatePiece(data[size - 1]);
  --size;
  const auto hook = zqk::compress::implodeSetCareful;
  FlateOutcome fast = flateDecode(data, size, IOCOMPRESS_IMPLODE, 0, 0, 0, piece, false, hook);
  FlateOutcome careful = flateDecode(data, size, IOCOMPRESS_IMPLODE, 0, 0, 0, piece, true, hook);
  if (!(fast == careful)) flateFail("implode", "the lookups and the bit-by-bit decoding disagree");
  return 0;
}
