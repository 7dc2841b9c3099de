// Fuzz target of the LZW decoder (type 8, row predictor).
//
// Input: the source's control bytes (source.h), the stream, then a 3-byte
// tail: byte 0 bits 0-2 the read pieces, and the predictor parameters
// (flate_check.h, predictorChoice).
// Checks: the fast loop and the careful path agree byte for byte and code
// for code; with a predictor, predictor 10 (rows unchanged) gives the
// predictor-less output cut to whole rows.
#include "compress/lzw.h"
#include "flate_check.h"

using namespace zqk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t piece;
  PredictorChoice c;
  if (!splitPredictorTail(data, &size, &piece, &c)) return 0;
  const auto hook = zqk::compress::lzwSetCareful;
  FlateOutcome fast = flateDecode(data, size, IOCOMPRESS_LZW, c.p4, c.p5, c.p6, piece, false, hook);
  FlateOutcome careful = flateDecode(data, size, IOCOMPRESS_LZW, c.p4, c.p5, c.p6, piece, true, hook);
  if (!(fast == careful)) flateFail("lzw", "the fast loop and the careful path disagree");
  if (c.p4 <= 1 || c.bits == 0 || c.bits == 3) return 0;
  FlateOutcome plain = flateDecode(data, size, IOCOMPRESS_LZW, 0, 0, 0, piece, false, hook);
  FlateOutcome rows = flateDecode(data, size, IOCOMPRESS_LZW, 10, c.p5, c.p6, piece, false, hook);
  if (plain.open != rows.open) flateFail("lzw", "the predictor changed the open's result");
  if (plain.open != 0) return 0;
  const size_t row = rowBytes(c);
  std::vector<uint8_t> whole(plain.out.begin(), plain.out.begin() + static_cast<long>(plain.out.size() / row * row));
  if (plain.out.size() < outCap(piece) ? rows.out != whole : !isPrefix(rows.out, plain.out))
    flateFail("lzw", "rows through the predictor differ from the plain output");
  return 0;
}
