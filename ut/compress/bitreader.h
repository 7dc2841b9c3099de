// The bit reader of the decoders' fast loops: a 64-bit reservoir over a span
// of input bytes, in either bit order.
//
// LsbFirst takes each byte's bit 0 first (DEFLATE, implode); MsbFirst takes
// bit 7 first (fax, JBIG2, LZX words). The reader never reads outside
// [next, end): past the end it adds zero bits and counts them, and a decoder
// that has consumed such bits (overrun()) must rewind to a mark taken before
// the unit it was decoding and finish that unit in its careful path. finish()
// hands back the bytes not wholly consumed, so the caller's input position
// and partial-byte reservoir are exact again; a debug build asserts that
// every reader is finished without an overrun.
#ifndef ZQK_COMPRESS_BITREADER_H
#define ZQK_COMPRESS_BITREADER_H

#include <cassert>
#include <cstdint>
#include <cstring>

namespace zqk::compress {

enum class BitOrder { lsbFirst, msbFirst };

template <BitOrder Order>
class BitReader {
 public:
  // Fewest bits available after refill().
  static constexpr unsigned kRefillBits = 56;

  // Reads from [next, end). The first `count` bits (at most 8) come from an
  // earlier, partly consumed byte: the low bits of `bits` (LsbFirst) or its
  // high bits (MsbFirst, counted from bit count - 1).
  BitReader(const uint8_t* next, const uint8_t* end, uint32_t bits, unsigned count)
      : next_(next), end_(end), count_(count) {
    assert(count <= 8);
    uint64_t b = count == 0 ? 0 : (bits & ((uint64_t{1} << count) - 1));
    bits_ = Order == BitOrder::lsbFirst ? b : (count == 0 ? 0 : b << (64 - count));
  }
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;
  ~BitReader() { assert(finished_); }

  // Brings the reservoir to at least kRefillBits bits.
  void refill() {
    if (end_ - next_ >= 8) {
      refillWord();
      return;
    }
    while (count_ < kRefillBits) {
      uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        pad_ += 8;
      }
      if constexpr (Order == BitOrder::lsbFirst) {
        bits_ |= byte << count_;
      } else {
        bits_ |= byte << (56 - count_);
      }
      count_ += 8;
    }
  }

  // refill() for a reader with at least 8 bytes left (bytesLeft() >= 8):
  // one unaligned word load, no branch.
  void refillWord() {
    assert(end_ - next_ >= 8);
    uint64_t word;
    std::memcpy(&word, next_, 8);
    if constexpr (Order == BitOrder::lsbFirst) {
      bits_ |= le64(word) << count_;
    } else {
      bits_ |= be64(word) >> count_;
    }
    next_ += (63 - count_) >> 3;
    count_ |= 56;
  }

  unsigned available() const { return count_; }

  // Input bytes not yet loaded; with 8 or more, refill() reads no zero bits.
  size_t bytesLeft() const { return static_cast<size_t>(end_ - next_); }

  // The next n bits (n <= 32, n <= available()) without consuming them; for
  // MsbFirst the first bit is the result's most significant.
  uint32_t peek(unsigned n) const {
    assert(n <= 32 && n <= count_);
    if constexpr (Order == BitOrder::lsbFirst) {
      return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    } else {
      return n == 0 ? 0 : static_cast<uint32_t>(bits_ >> (64 - n));
    }
  }

  void consume(unsigned n) {
    assert(n <= count_);
    if constexpr (Order == BitOrder::lsbFirst) {
      bits_ >>= n;
    } else {
      bits_ <<= n;
    }
    count_ -= n;
  }

  uint32_t take(unsigned n) {
    uint32_t v = peek(n);
    consume(n);
    return v;
  }

  // The whole reservoir, available() bits of it valid (LsbFirst: from bit 0).
  uint64_t peekAll() const { return bits_; }

  // Bits of the reservoir that came from the input, not from padding.
  unsigned realBits() const { return count_ > pad_ ? count_ - pad_ : 0; }

  // True once zero bits from past the end have been consumed.
  bool overrun() const { return count_ < pad_; }

  // The reservoir, its bit count and the next input byte, for a loop that
  // keeps them in registers and hands them back through resume(). Only
  // while no zero bits have been padded in (bytesLeft() > 0 or nothing
  // padded yet).
  const uint8_t* nextByte() const { return next_; }
  const uint8_t* endByte() const { return end_; }
  void resume(const uint8_t* next, uint64_t bits, unsigned count) {
    assert(pad_ == 0 && next <= end_);
    next_ = next;
    bits_ = bits;
    count_ = count;
  }

  struct Mark {
    const uint8_t* next;
    uint64_t bits;
    unsigned count;
    unsigned pad;
  };
  Mark mark() const { return {next_, bits_, count_, pad_}; }
  void rewind(const Mark& m) {
    next_ = m.next;
    bits_ = m.bits;
    count_ = m.count;
    pad_ = m.pad;
  }

  // Ends reading: returns the first byte not wholly consumed and leaves the
  // unread bits of a partly consumed byte in *bits (as the constructor takes
  // them) and their number (0 to 7) in *count.
  const uint8_t* finish(uint32_t* bits, unsigned* count) {
    assert(!overrun());
    finished_ = true;
    unsigned real = count_ - pad_;
    const uint8_t* at = next_ - (real >> 3);
    unsigned partial = real & 7;
    uint64_t low;
    if constexpr (Order == BitOrder::lsbFirst) {
      low = bits_ & ((uint64_t{1} << partial) - 1);
    } else {
      low = partial == 0 ? 0 : bits_ >> (64 - partial);
    }
    *bits = static_cast<uint32_t>(low);
    *count = partial;
    return at;
  }

 private:
  static uint64_t le64(uint64_t v) { return v; }  // the library runs on little-endian x86-64
  static uint64_t be64(uint64_t v) { return __builtin_bswap64(v); }

  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned pad_ = 0;
  bool finished_ = false;
};

}  // namespace zqk::compress

#endif
