// Fuzz target of the byte-pull DEFLATE decoder, type 7 (zlib header, row
// predictor).
//
// Input: the source's control bytes (source.h), the stream, then a 3-byte
// tail: byte 0 bits 0-2 the read pieces, bits 3-7 the predictor (0, 2, 10
// to 15, 20 or 255); byte 1 the columns (1 to 256); byte 2 bits 0-1 the
// colours (1 to 4), bits 2-4 the bits per component (1, 2, 4, 8, 16, or an
// invalid 3 or 0).
// Checks: the fast paths and the careful path agree byte for byte and code
// for code; without the predictor zlib's raw inflate of the data after the
// header is a prefix of ours (all of it when zlib reaches the end, with no
// failure of ours); with one, predictor 10 (rows unchanged) gives the
// predictor-less output cut to whole rows (a prefix of it when the header
// declares a window below 32 KiB, whose ring cannot reach as far back).
#include "flate_check.h"

namespace {

using namespace zqk::fuzz;

constexpr size_t kTail = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kTail + kControlBytes) return 0;
  const uint8_t* tail = data + size - kTail;
  size -= kTail;
  static constexpr uint32_t kPredictors[32] = {0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  10, 10, 11, 12, 13,
                                               14, 15, 15, 15, 15, 15, 12, 12, 13, 14, 11, 2,  20, 255, 0, 10};
  static constexpr uint32_t kBits[8] = {1, 2, 4, 8, 16, 8, 3, 0};
  const uint32_t piece = flatePiece(tail[0]);
  const uint32_t p4 = kPredictors[tail[0] >> 3];
  const uint32_t p5 = 1u + tail[1];
  const uint32_t colours = 1u + (tail[2] & 3);
  const uint32_t bits = kBits[(tail[2] >> 2) & 7];
  const uint32_t p6 = colours | bits << 8;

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
    const bool ended = zlibRawInflate(content + 2, contentSize - 2, &peer, &used) == Z_STREAM_END;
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
    const size_t row = (static_cast<size_t>(bits) * colours * p5 + 7) / 8;
    std::vector<uint8_t> whole(plain.out.begin(), plain.out.begin() + static_cast<long>(plain.out.size() / row * row));
    const bool exact = cinfo == 7 && plain.out.size() < kFlateOutCap;
    if (exact ? rows.out != whole : !isPrefix(rows.out, plain.out))
      flateFail("flate", "rows through the predictor differ from the plain output");
  }
  return 0;
}
