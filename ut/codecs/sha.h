// SHA-1 and SHA-224/256 (FIPS 180-4) as streaming digests for the library's
// own use (the one-shot exports and the 7z AES key derivation): construct,
// update any number of times, final once. Each picks the SHA extensions at
// run time when the processor has them (codecs/cpu.h). The message bytes
// pass through a 64-byte buffer, which is wiped with the state by final and
// by the destructor, since digested data may be a password.
#ifndef ZQK_CODECS_SHA_H
#define ZQK_CODECS_SHA_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zqk::codecs {

// Runs the compression function over blocks whole 64-byte blocks.
using ShaBlocksFn = void (*)(uint32_t* state, const uint8_t* data, size_t blocks);

// The buffering and padding that SHA-1 and SHA-256 share: 64-byte blocks,
// a 0x80 byte, zeros, and the message length in bits as a big-endian 64-bit
// number at the end of the last block.
class ShaStream {
 public:
  ShaStream(const ShaStream&) = delete;
  ShaStream& operator=(const ShaStream&) = delete;
  ~ShaStream() { wipe(); }

  // data may be null only when n is 0.
  void update(const void* data, size_t n) {
    if (n == 0) return;
    auto* p = static_cast<const uint8_t*>(data);
    bytes_ += n;
    if (used_) {
      size_t room = 64 - used_;
      if (n < room) {
        std::memcpy(buffer_ + used_, p, n);
        used_ += n;
        return;
      }
      std::memcpy(buffer_ + used_, p, room);
      blocks_(h_, buffer_, 1);
      p += room;
      n -= room;
      used_ = 0;
    }
    if (n >= 64) blocks_(h_, p, n / 64);
    p += n & ~size_t{63};
    n &= 63;
    if (n) std::memcpy(buffer_, p, n);
    used_ = n;
  }

 protected:
  ShaStream(ShaBlocksFn blocks, const uint32_t* init, int words) : blocks_(blocks) {
    std::memcpy(h_, init, 4 * words);
  }

  // Pads and writes the first words state words big-endian to out, then wipes.
  void finish(uint8_t* out, int words) {
    const uint64_t bits = bytes_ * 8;
    buffer_[used_++] = 0x80;
    if (used_ > 56) {
      std::memset(buffer_ + used_, 0, 64 - used_);
      blocks_(h_, buffer_, 1);
      used_ = 0;
    }
    std::memset(buffer_ + used_, 0, 56 - used_);
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    blocks_(h_, buffer_, 1);
    for (int i = 0; i < words; ++i)
      for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(h_[i] >> (24 - 8 * b));
    wipe();
  }

 private:
  void wipe() {
    explicit_bzero(h_, sizeof h_);
    explicit_bzero(buffer_, sizeof buffer_);
    used_ = 0;
    bytes_ = 0;
  }

  ShaBlocksFn blocks_;
  uint32_t h_[8] = {};
  uint8_t buffer_[64] = {};
  size_t used_ = 0;
  uint64_t bytes_ = 0;
};

class Sha1 : public ShaStream {
 public:
  static constexpr size_t kSize = 20;
  Sha1();
  // Writes the 20-byte digest; the object is spent afterwards.
  void final(uint8_t out[20]) { finish(out, 5); }
};

class Sha256 : public ShaStream {
 public:
  // SHA-224 when is224 (its own initial words, 28-byte digest).
  explicit Sha256(bool is224 = false);
  size_t size() const { return size_; }
  // Writes size() bytes; the object is spent afterwards.
  void final(uint8_t* out) { finish(out, static_cast<int>(size_ / 4)); }

 private:
  size_t size_;
};

}  // namespace zqk::codecs

#endif
