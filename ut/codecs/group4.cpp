// Group 4 encoder (ITU-T T.6 "Facsimile coding schemes and coding control
// functions for Group 4 facsimile apparatus", 2.2): two-dimensional coding
// of every row against the one above (an all-white line above the first),
// with pass, horizontal and vertical modes and the run-length codes of
// ITU-T T.4, then an EOFB; no uncompressed mode, no EOL codes. The mode
// rule is T.4's (4.2.1.3.1): pass when b2 lies left of a1, vertical when
// |a1 - b1| <= 3, else horizontal, as libtiff's encoder applies it.
//
// Each row is first reduced to its changing elements (found a byte at a
// time, skipping bytes without a change), so a1, a2, b1 and b2 come from two
// forward-moving indexes. Output goes out a byte at a time with the room
// checked for each byte; the buffer grows by one row width at a time.
// Differences from the plain description of this encoder: a row count of 0
// or below is refused like a width of 0; sizes are computed in 64 bits and
// a buffer that would pass 4 GiB is refused.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/faxcodes.h"
#include "zqkut/group4.h"

namespace zqk::codecs {

namespace {

using compress::FaxCode;
using compress::kBlackCodes;
using compress::kModeCodes;
using compress::kSharedCodes;
using compress::kWhiteCodes;

constexpr uint32_t kFailed = 0xFFFFFFFFu;

// Indexes into kModeCodes.
constexpr unsigned kModePass = 0;
constexpr unsigned kModeHoriz = 1;
constexpr unsigned kModeV0 = 2;   // VR1..VR3 follow at 3..5, VL1..VL3 at 6..8

class Writer {
 public:
  Writer(uint8_t* buf, uint64_t cap, uint32_t width) : buf_(buf), cap_(cap), width_(width) {}

  // Writes len bits of code, first bit most significant. False when the
  // buffer cannot grow.
  [[nodiscard]] bool put(uint32_t code, unsigned len) {
    acc_ = acc_ << len | code;
    n_ += len;
    while (n_ >= 8) {
      n_ -= 8;
      if (!emit(static_cast<uint8_t>(acc_ >> n_))) return false;
    }
    return true;
  }

  [[nodiscard]] bool run(const FaxCode* codes, uint32_t length) {
    while (length > 2560) {
      if (!code(kSharedCodes[(2560 - 1792) / 64])) return false;
      length -= 2560;
    }
    if (length >= 64) {
      const uint32_t makeup = length / 64;
      if (!code(makeup <= 27 ? codes[63 + makeup] : kSharedCodes[makeup - 28])) return false;
      length %= 64;
    }
    return code(codes[length]);
  }

  // Pads the last byte with 0 bits.
  [[nodiscard]] bool flush() { return n_ == 0 || put(0, 8 - n_); }

  uint8_t* buffer() const { return buf_; }
  uint64_t capacity() const { return cap_; }
  uint64_t written() const { return at_; }

 private:
  [[nodiscard]] bool code(const FaxCode& c) { return put(c.code, c.len); }

  [[nodiscard]] bool emit(uint8_t byte) {
    if (at_ >= cap_ && !grow()) return false;
    buf_[at_++] = byte;
    return true;
  }

  // One row width more, zeroed.
  [[nodiscard]] bool grow() {
    const uint64_t next = cap_ + width_;
    if (next > 0xFFFFFFFFu) return false;
    auto* p = static_cast<uint8_t*>(std::realloc(buf_, next));
    if (p == nullptr) return false;
    std::memset(p + cap_, 0, next - cap_);
    buf_ = p;
    cap_ = next;
    return true;
  }

  uint8_t* buf_;
  uint64_t cap_;
  uint32_t width_;
  uint64_t at_ = 0;
  uint64_t acc_ = 0;
  unsigned n_ = 0;
};

// The changing elements of a row (1 = white) in order, the first a change
// to black (pixel -1 is white), then three `width` sentinels.
void changes(const uint8_t* row, uint32_t width, std::vector<uint32_t>& out) {
  out.clear();
  const uint32_t bytes = (width + 7) / 8;
  unsigned prev = 0;  // the last pixel seen, 1 = black
  for (uint32_t i = 0; i < bytes; ++i) {
    const unsigned black = static_cast<uint8_t>(~row[i]);
    unsigned diff = (black ^ (black >> 1 | prev << 7)) & 0xFFu;
    prev = black & 1u;
    if (i + 1 == bytes && (width & 7) != 0) diff &= 0xFF00u >> (width & 7);
    while (diff != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_clz(diff)) - 24;  // 0 = the byte's first pixel
      out.push_back(i * 8 + bit);
      diff &= ~(0x80u >> bit);
    }
  }
  out.insert(out.end(), 3, width);
}

[[nodiscard]] bool encodeRow(Writer& w, const std::vector<uint32_t>& cur, const std::vector<uint32_t>& ref,
                             uint32_t width) {
  int64_t a0 = -1;    // the imaginary white element before the row
  unsigned black = 0; // colour of a0
  size_t ci = 0;      // cur[ci]: the first change right of a0
  size_t ri = 0;      // ref[ri]: the first change right of a0
  while (a0 < int64_t{width}) {
    const uint32_t a1 = cur[ci];
    while (ref[ri] <= a0 && ref[ri] < width) ++ri;
    // b1 changes to the colour opposite a0's: even entries change to black.
    size_t bi = ri;
    if ((bi & 1u) != black) ++bi;
    const uint32_t b1 = ref[bi];
    const uint32_t b2 = ref[bi + 1];
    const uint32_t start = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
    if (b2 < a1) {
      if (!w.put(kModeCodes[kModePass].code, kModeCodes[kModePass].len)) return false;
      a0 = b2;
      continue;
    }
    const int64_t d = int64_t{a1} - b1;
    if (d >= -3 && d <= 3) {
      const auto& m = kModeCodes[d == 0 ? kModeV0 : d > 0 ? kModeV0 + d : kModeV0 + 3 - d];
      if (!w.put(m.code, m.len)) return false;
      a0 = a1;
      black ^= 1u;
      ++ci;
      continue;
    }
    const uint32_t a2 = cur[ci + 1];
    if (!w.put(kModeCodes[kModeHoriz].code, kModeCodes[kModeHoriz].len) ||
        !w.run(black ? kBlackCodes : kWhiteCodes, a1 - start) ||
        !w.run(black ? kWhiteCodes : kBlackCodes, a2 - a1))
      return false;
    a0 = a2;
    ci += 2;
  }
  return true;
}

}  // namespace

}  // namespace zqk::codecs

extern "C" ZQKAPI uint32_t UTCompressGroup4(const uint8_t* bits, uint8_t** out, uint32_t* capacity, uint32_t width,
                                            int32_t rows) {
  using namespace zqk::codecs;
  if (bits == nullptr || out == nullptr || capacity == nullptr || width == 0 || rows <= 0) return kFailed;
  uint64_t cap;
  if (*out == nullptr) {
    cap = uint64_t{width} * 2;
    if (cap > 0xFFFFFFFFu) return kFailed;
    *out = static_cast<uint8_t*>(std::malloc(cap));
    if (*out == nullptr) return kFailed;
  } else {
    cap = *capacity;
  }
  if (cap > 0) std::memset(*out, 0, cap);
  Writer w(*out, cap, width);
  const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
  std::vector<uint32_t> ref, cur;
  ref.reserve(uint64_t{width} + 3);
  cur.reserve(uint64_t{width} + 3);
  ref.assign(3, width);  // the all-white line above the first row
  bool ok = true;
  for (int32_t y = 0; y < rows && ok; ++y) {
    changes(bits + y * rowBytes, width, cur);
    ok = encodeRow(w, cur, ref, width);
    ref.swap(cur);
  }
  // EOFB: two EOL codes.
  ok = ok && w.put(1, 12) && w.put(1, 12) && w.flush();
  *out = w.buffer();
  *capacity = static_cast<uint32_t>(w.capacity());
  return ok ? static_cast<uint32_t>(w.written()) : kFailed;
}
