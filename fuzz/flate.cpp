// Fuzz target of the byte-pull DEFLATE decoder, type 7 (zlib header, row
// predictor).
//
// Input: the source's control bytes (source.h), the stream, then a 3-byte
// tail: byte 0 bits 0-2 the read pieces, and the predictor parameters
// (flate_check.h, predictorChoice).
// Checks: the fast paths and the careful path agree byte for byte and code
// for code; without the predictor zlib's raw inflate of the data after the
// header is a prefix of ours (all of it when zlib reaches the end, with no
// failure of ours); with one, predictor 10 (rows unchanged) gives the
// predictor-less output cut to whole rows (a prefix of it when the header
// declares a window below 32 KiB, whose ring cannot reach as far back).
#include "flate_check.h"

using namespace zqk::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t piece;
  PredictorChoice choice;
  if (!splitPredictorTail(data, &size, &piece, &choice)) return 0;
  const uint32_t p4 = choice.p4, p5 = choice.p5, p6 = choice.p6, bits = choice.bits;

  FlateOutcome fast = flateDecode(data, size, IOCOMPRESS_FLATE, p4, p5, p6, piece, false);
  FlateOutcome careful = flateDecode(data, size, IOCOMPRESS_FLATE, p4, p5, p6, piece, true);
  if (!(fast == careful)) flateFail("flate", "the fast paths and the careful path disagree");

  Source probe(data, size);
  const uint8_t* content = probe.content();
  const size_t contentSize = probe.contentSize();
  if (probe.faulty() || shortReads(data) || contentSize < 2) return 0;
  FlateOutcome plain = p4 > 1 ? flateDecode(data, size, IOCOMPRESS_FLATE, 0, 0, 0, piece, false) : fast;
  if (plain.open == 0) {
    std::vector<uint8_t> peer;
    size_t used = 0;
    bool ended = zlibRawInflate(content + 2, contentSize - 2, &peer, &used) == Z_STREAM_END;
    if (peer.size() > outCap(piece)) {
      peer.resize(outCap(piece));
      ended = false;
    }
    if (!isPrefix(peer, plain.out)) flateFail("flate", "zlib's output is not a prefix of ours");
    if (ended && (plain.failure != 0 || peer.size() != plain.out.size()))
      flateFail("flate", "zlib decodes the stream and we do not");
  }
  if (p4 > 1 && plain.open == 0 && bits != 0 && bits != 3) {
    FlateOutcome rows = flateDecode(data, size, IOCOMPRESS_FLATE, 10, p5, p6, piece, false);
    const unsigned cinfo = content[0] >> 4;
    if (rows.open != 0) {
      if (cinfo <= 7) flateFail("flate", "the predictor refused a valid header");
      return 0;
    }
    const size_t row = rowBytes(choice);
    std::vector<uint8_t> whole(plain.out.begin(), plain.out.begin() + static_cast<long>(plain.out.size() / row * row));
    const bool exact = cinfo == 7 && plain.out.size() < outCap(piece);
    if (exact ? rows.out != whole : !isPrefix(rows.out, plain.out))
      flateFail("flate", "rows through the predictor differ from the plain output");
  }
  return 0;
}
