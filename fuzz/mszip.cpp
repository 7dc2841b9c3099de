// Fuzz target of the byte-pull DEFLATE decoder, type 24 (cabinet MSZIP).
//
// Input: the source's control bytes (source.h), the folder data, then one
// tail byte whose bits 0-2 choose the read pieces.
// Checks: the fast paths and the careful path agree byte for byte and code
// for code; and zlib, block by block ("CK", then one raw DEFLATE stream whose
// dictionary is everything decoded before it, as long as each final block
// is followed by "CK"), gives a prefix of our output, all of it when its
// blocks use up the data.
#include "flate_check.h"

namespace {

using namespace zqk::fuzz;

// zlib's reading of cabinet data; true when the blocks used up the data.
bool zlibMszip(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  size_t at = 0;
  while (at < size && out->size() < kFlateOutCap) {
    if (size - at >= 2 && data[at] == 'C' && data[at + 1] == 'K') {
      at += 2;
    } else if (at != 0) {
      return false;
    }
    size_t used = 0;
    if (zlibRawInflate(data + at, size - at, out, &used) != Z_STREAM_END) return false;
    at += used;
  }
  return at == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kControlBytes) return 0;
  const uint32_t piece = flatePiece(data[size - 1]);
  --size;
  FlateOutcome fast = flateDecode(data, size, IOCOMPRESS_MSZIP, 0, 0, 0, piece, false);
  FlateOutcome careful = flateDecode(data, size, IOCOMPRESS_MSZIP, 0, 0, 0, piece, true);
  if (!(fast == careful)) flateFail("mszip", "the fast paths and the careful path disagree");
  Source probe(data, size);
  if (probe.faulty() || shortReads(data) || fast.open != 0) return 0;
  std::vector<uint8_t> peer;
  bool all = zlibMszip(probe.content(), probe.contentSize(), &peer);
  if (peer.size() >= outCap(piece)) {
    peer.resize(outCap(piece));
    all = false;
  }
  if (!isPrefix(peer, fast.out)) flateFail("mszip", "zlib's output is not a prefix of ours");
  if (all && peer.size() != fast.out.size()) flateFail("mszip", "zlib decodes every block and we do not");
  return 0;
}
