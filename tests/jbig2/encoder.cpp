/*
 * Turns bitmaps and integers into arithmetic-coded JBIG2 data, and packs plain bit fields and
 * header fields beside it. The region and integer encoders reduce their input to pairs of a
 * context byte and a bit for MqEncoder::encode, which adapts that byte and emits output through
 * renorm and byteOut. Context vectors belong to the caller, so statistics carry over between calls
 * that share one. MqEncoder::finish comes last and once, since it drains the code register without
 * resetting it.
 */
#include "jbig2/encoder.h"

#include "compress/jbig2/jbig2.h"

namespace zqk::test {

namespace {
using QeRow = compress::IOJbig2QeRow;
const QeRow* const kQe = compress::kJbig2Qe;
}  // namespace

Bytes Bits::packed() const {
  const uint32_t bpr = (w + 7) / 8;
  Bytes out(size_t{bpr} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (at(x, y)) out[size_t{y} * bpr + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  return out;
}

MqEncoder::MqEncoder() : a_(0x8000), c_(0), ct_(12), bp_(-1) {}

uint8_t& MqEncoder::b() { return bp_ < 0 ? dummy_ : out_[static_cast<size_t>(bp_)]; }

// Bit 27 of c_ is a carry into the byte already written. After a 0xFF byte just 7 new bits are
// taken, leaving the next byte's top bit free to absorb a later carry.
void MqEncoder::byteOut() {
  auto next = [&](uint32_t shift, uint32_t mask, int ct) {
    ++bp_;
    out_.push_back(static_cast<uint8_t>(c_ >> shift));
    c_ &= mask;
    ct_ = ct;
  };
  if (b() == 0xFF) {
    next(20, 0xFFFFF, 7);
  } else if (c_ < 0x8000000) {
    next(19, 0x7FFFF, 8);
  } else {
    ++b();
    if (b() == 0xFF) {
      // The shift by 20 would copy the carry into bit 7 of the new byte, so it is cleared first;
      // the shift by 19 loses it in the cast.
      c_ &= 0x7FFFFFF;
      next(20, 0xFFFFF, 7);
    } else {
      next(19, 0x7FFFF, 8);
    }
  }
}

void MqEncoder::renorm() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    if (--ct_ == 0) byteOut();
  } while ((a_ & 0x8000) == 0);
}

void MqEncoder::encode(uint8_t* cx, uint32_t bit) {
  // The context byte holds the state index in its low 7 bits and the more probable symbol in bit
  // 7.
  const QeRow& q = kQe[*cx & 0x7F];
  uint32_t mps = *cx >> 7;
  if (bit == mps) {
    a_ -= q.qe;
    if ((a_ & 0x8000) == 0) {
      // If less than qe remains, the two parts swap roles, so the more probable symbol keeps the
      // larger one.
      if (a_ < q.qe)
        a_ = q.qe;
      else
        c_ += q.qe;
      *cx = static_cast<uint8_t>(q.nmps | mps << 7);
      renorm();
    } else {
      c_ += q.qe;
    }
  } else {
    a_ -= q.qe;
    if (a_ < q.qe)
      c_ += q.qe;
    else
      a_ = q.qe;
    if (q.sw) mps ^= 1;
    *cx = static_cast<uint8_t>(q.nlps | mps << 7);
    renorm();
  }
}

Bytes MqEncoder::finish(bool marker) {
  const uint32_t temp = c_ + a_;
  // Picks a value with many trailing one bits in [c_, c_ + a_): for c_ 0x12000 and a_ 0x9000,
  // 0x1FFFF is past 0x1B000, so 0x17FFF is used.
  c_ |= 0xFFFF;
  if (c_ >= temp) c_ -= 0x8000;
  c_ <<= ct_;
  byteOut();
  c_ <<= ct_;
  byteOut();
  if (marker) {
    if (b() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
  }
  return out_;
}

void encodeInt(MqEncoder& e, std::vector<uint8_t>& cx, int64_t value, bool oob) {
  uint32_t prev = 1;
  // prev holds the bits so far behind a leading 1. From 256 on it keeps the last 8 bits with bit 8
  // set, so it stays below 512: 300 followed by a 1 gives 345.
  auto put = [&](uint32_t d) {
    e.encode(&cx[prev], d);
    prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
  };
  // OOB takes the code of minus zero, which no value produces because 0 is sent with sign 0.
  if (oob) {
    put(1);
    put(0);
    put(0);
    put(0);
    return;
  }
  const uint64_t v = static_cast<uint64_t>(value < 0 ? -value : value);
  put(value < 0);
  static constexpr struct {
    uint32_t prefix, prefixLen, bits;
    uint64_t offset;
  } kRanges[6] = {{0, 1, 2, 0}, {2, 2, 4, 4}, {6, 3, 6, 20}, {14, 4, 8, 84}, {30, 5, 12, 340}, {31, 5, 32, 4436}};
  // For example, 25 falls in the range from 20: prefix 110, then 25 - 20 = 5 in six bits, 000101.
  int k = 0;
  while (k < 5 && v >= kRanges[k + 1].offset) ++k;
  for (int i = static_cast<int>(kRanges[k].prefixLen) - 1; i >= 0; --i) put((kRanges[k].prefix >> i) & 1u);
  const uint64_t rest = v - kRanges[k].offset;
  for (int i = static_cast<int>(kRanges[k].bits) - 1; i >= 0; --i) put(static_cast<uint32_t>((rest >> i) & 1u));
}

void encodeIaid(MqEncoder& e, std::vector<uint8_t>& cx, uint32_t codeLength, uint32_t id) {
  // The leading 1 keeps prefixes of different lengths apart: id 5 in 3 bits uses cx[1], cx[3] and
  // cx[6], so cx needs 2^codeLength entries.
  uint32_t prev = 1;
  for (int i = static_cast<int>(codeLength) - 1; i >= 0; --i) {
    const uint32_t d = (id >> i) & 1u;
    e.encode(&cx[prev], d);
    prev = prev << 1 | d;
  }
}

namespace {

uint32_t genericCx(const Bits& b, int t, int64_t x, int64_t y) {
  auto p = [&](int64_t dx, int64_t dy) { return b.at(x + dx, y + dy); };
  if (t == 0)
    return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | p(3, -1) << 4 | p(2, -1) << 5 |
           p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | p(-3, -1) << 10 | p(2, -2) << 11 |
           p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | p(-2, -2) << 15;
  if (t == 1)
    return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(3, -1) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
           p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 |
           p(-1, -2) << 12;
  return p(-1, 0) | p(-2, 0) << 1 | p(2, -1) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
         p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
}

}  // namespace

void encodeGeneric(MqEncoder& e, std::vector<uint8_t>& cx, const Bits& b, int t, bool tpgdon) {
  static constexpr uint32_t kSltp[3] = {0x9B25, 0x0795, 0x00E5};
  uint32_t ltp = 0;
  for (uint32_t y = 0; y < b.h; ++y) {
    if (tpgdon) {
      bool same = true;
      for (uint32_t x = 0; x < b.w && same; ++x) same = b.at(x, y) == b.at(x, int64_t{y} - 1);
      // The coded bit tells whether sameness changed since the last row: rows different, same,
      // same, different give 0, 1, 0, 1. Row 0 compares with zeros, so a blank first row counts as
      // same.
      e.encode(&cx[kSltp[t]], same != (ltp != 0));
      ltp = same;
      if (same) continue;
    }
    for (uint32_t x = 0; x < b.w; ++x) e.encode(&cx[genericCx(b, t, x, y)], b.at(x, y));
  }
}

void encodeRefine(MqEncoder& e, std::vector<uint8_t>& cx, const Bits& target, const Bits& ref, int t, int dx,
                  int dy, const int8_t* at) {
  for (int64_t y = 0; y < target.h; ++y)
    for (int64_t x = 0; x < target.w; ++x) {
      auto p = [&](int64_t ox, int64_t oy) { return target.at(x + ox, y + oy); };
      // The origin of ref lies at (dx, dy) in the target: with dx 2, target column 5 looks at ref
      // column 3.
      auto r = [&](int64_t ox, int64_t oy) { return ref.at(x - dx + ox, y - dy + oy); };
      uint32_t c;
      if (t == 0)
        c = p(-1, 0) | p(1, -1) << 1 | p(0, -1) << 2 | p(at[0], at[1]) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
            r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 | r(1, -1) << 10 | r(0, -1) << 11 |
            r(at[2], at[3]) << 12;
      else
        c = p(-1, 0) | p(1, -1) << 1 | p(0, -1) << 2 | p(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 |
            r(1, 0) << 6 | r(0, 0) << 7 | r(-1, 0) << 8 | r(0, -1) << 9;
      e.encode(&cx[c], target.at(x, y));
    }
}

void BitWriter::put(uint32_t value, unsigned count) {
  for (int i = static_cast<int>(count) - 1; i >= 0; --i) {
    acc_ = acc_ << 1 | ((value >> i) & 1u);
    if (++n_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      n_ = 0;
    }
  }
}

void BitWriter::align() {
  // Without the test, an aligned writer would gain a whole zero byte.
  if (n_ != 0) put(0, 8 - n_);
}

Bytes BitWriter::finish() {
  align();
  return out_;
}

void put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void regionInfo(Bytes& b, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t flags) {
  put32(b, w);
  put32(b, h);
  put32(b, x);
  put32(b, y);
  b.push_back(flags);
}

}  // namespace zqk::test
