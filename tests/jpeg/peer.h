// Helpers of the JPEG tests: images made by cjpeg or through the libjpeg
// API, libjpeg-turbo's decoding of them, and our type-9 decoder stream.
#ifndef ZQK_TESTS_JPEG_PEER_H
#define ZQK_TESTS_JPEG_PEER_H

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstdint>
#include <string>

#include "compress/support.h"

namespace zqk::test {

// A w x h image of nc interleaved components: smooth gradients, edges and
// some noise, from a fixed seed.
Bytes testImage(int w, int h, int nc, uint32_t seed = 1);

// Runs cjpeg with args over the image (written as PGM or PPM); the JPEG file.
Bytes cjpeg(const Bytes& pixels, int w, int h, int nc, const std::string& args);

// Encodes through the libjpeg API: in is the input colour space, out the
// file's (JCS_CMYK, JCS_YCCK, ...), at the quality given. With sof1 the
// last component codes with Huffman tables 2 (optimised), so the frame is
// extended sequential (SOF1).
Bytes libjpegEncode(const Bytes& pixels, int w, int h, int nc, J_COLOR_SPACE in, J_COLOR_SPACE out, int quality,
                    int restartMcus = 0, bool sof1 = false);

struct PeerImage {
  bool ok = false;
  int w = 0, h = 0, nc = 0;
  Bytes samples;
};
// libjpeg-turbo's decoding: float IDCT, replicating upsampling, output in
// the colour space given (JCS_UNKNOWN: the file's own, unconverted).
PeerImage libjpegDecode(const Bytes& jpeg, J_COLOR_SPACE out);

// Runs djpeg with args over the file; its PNM output's samples.
PeerImage djpeg(const Bytes& jpeg, const std::string& args);

// Our type-9 stream over the bytes, read to the end in pieces of `piece`
// (0: random pieces). The open's code in *open, the end's code in *end.
Bytes ourDecode(const Bytes& jpeg, uint32_t piece = 0, uint32_t p4 = 0, uint32_t p5 = 0, IOERR* open = nullptr,
                IOERR* end = nullptr, bool plain = false);

// A source over another that answers every Read with at most cap bytes.
class ShortReads {
 public:
  ShortReads(IOHandle* inner, uint32_t cap);
  IOHandle* handle() { return &h_.handle; }

 private:
  struct Handle {
    IOHandle handle;
    ShortReads* self;
  };
  static IOERR readOp(IOHandle* h, void* buf, uint32_t n, uint32_t* got);
  static IOERR seekOp(IOHandle* h, uint16_t origin, int32_t offset);
  static IOERR tellOp(IOHandle* h, uint32_t* position);
  Handle h_;
  IOHandle* inner_;
  uint32_t cap_;
};

// The same over any source.
Bytes ourDecodeFrom(IOHandle* src, uint32_t piece = 0, IOERR* end = nullptr);

// The largest difference between two sample arrays of equal size (-1 when
// the sizes differ).
int maxDiff(const Bytes& a, const Bytes& b);

}  // namespace zqk::test

#endif
