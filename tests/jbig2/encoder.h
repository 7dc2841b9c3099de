// Test-side JBIG2 writers: the MQ encoder of T.88 Annex E (E.2), the IAx
// and IAID integer encoders, generic and refinement region encoding with
// contexts formed pixel by pixel from T.88 Figures 3-5, 12 and 13 (an
// independent form of what the decoder computes from byte windows), a
// most-significant-bit-first bit writer for Huffman fields, and big-endian
// field helpers for segment data headers.
#ifndef ZQK_TESTS_JBIG2_ENCODER_H
#define ZQK_TESTS_JBIG2_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqk::test {

using Bytes = std::vector<uint8_t>;

// A plain bitmap: one byte per pixel.
struct Bits {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  Bits() = default;
  Bits(uint32_t width, uint32_t height) : w(width), h(height), px(size_t{width} * height) {}
  uint32_t at(int64_t x, int64_t y) const {
    return x < 0 || y < 0 || x >= w || y >= h ? 0u : px[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  }
  void set(uint32_t x, uint32_t y, uint32_t v) { px[size_t{y} * w + x] = static_cast<uint8_t>(v); }
  // Rows of (w + 7) / 8 bytes, MSB first.
  Bytes packed() const;
};

class MqEncoder {
 public:
  MqEncoder();
  void encode(uint8_t* cx, uint32_t bit);
  // Ends the data (FLUSH, then the 0xFF 0xAC marker unless bare).
  Bytes finish(bool marker = true);

 private:
  void renorm();
  void byteOut();
  uint32_t a_, c_;
  int ct_;
  int64_t bp_;
  Bytes out_;
  uint8_t dummy_ = 0;
  uint8_t& b();
};

// Contexts of one coded segment.
struct Contexts {
  std::vector<uint8_t> gb = std::vector<uint8_t>(65536);
  std::vector<uint8_t> ia[13];
  std::vector<uint8_t> iaid;
  Contexts() {
    for (auto& v : ia) v.assign(512, 0);
  }
};

// IAx: value, or OOB.
void encodeInt(MqEncoder& e, std::vector<uint8_t>& cx, int64_t value, bool oob = false);
void encodeIaid(MqEncoder& e, std::vector<uint8_t>& cx, uint32_t codeLength, uint32_t id);

// Generic region coding with template t (0-2) at the nominal adaptive pixels.
void encodeGeneric(MqEncoder& e, std::vector<uint8_t>& cx, const Bits& b, int t, bool tpgdon);
// Refinement coding against ref at (dx, dy); at = RA1x, RA1y, RA2x, RA2y (template 0).
void encodeRefine(MqEncoder& e, std::vector<uint8_t>& cx, const Bits& target, const Bits& ref, int t, int dx,
                  int dy, const int8_t* at);

// Bits most significant first.
class BitWriter {
 public:
  void put(uint32_t value, unsigned count);
  void align();
  Bytes finish();

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  unsigned n_ = 0;
};

void put32(Bytes& b, uint32_t v);
void put16(Bytes& b, uint32_t v);
void append(Bytes& b, const Bytes& more);
// Region segment information: width, height, x, y, flags.
void regionInfo(Bytes& b, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0, uint8_t flags = 0);

}  // namespace zqk::test

#endif
