// AES (FIPS 197) inside the library: the key schedule and single-block
// operations that the interface names, and AesKey, the prepared key that the
// buffer modes and the AES decoder types run on. AesKey picks AES-NI at run
// time when the processor has it (codecs/cpu.h) and the portable tables
// otherwise; both give the same bytes.
#ifndef ZQK_CODECS_AES_H
#define ZQK_CODECS_AES_H

#include <cstddef>
#include <cstdint>

// Expands a 16-, 24- or 32-byte key for algorithm 26, 27 or 28 into a new
// malloc block of (rounds + 1) * 16 bytes (the FIPS 197 key schedule in byte
// order), which the caller wipes and frees. 0, or -1 (and *roundKeys null) for
// an unknown algorithm, a key length that does not match it, a null key or
// a failed allocation.
int16_t UTAESExpandKey(uint32_t alg, const uint8_t* key, uint32_t keyLength, uint8_t** roundKeys);
// One 16-byte block through the cipher or the inverse cipher with round keys
// from UTAESExpandKey; in and out may be the same. 0, or 0xFFFF for a null
// argument or an algorithm other than 26, 27 or 28.
uint16_t UTAESEncryptBlock(uint32_t alg, const uint8_t* in, uint8_t* out, const uint8_t* roundKeys);
uint16_t UTAESDecryptBlock(uint32_t alg, const uint8_t* in, uint8_t* out, const uint8_t* roundKeys);

namespace zqk::codecs {

inline constexpr size_t kAesBlock = 16;

// Rounds of algorithm 26, 27 or 28; 0 for any other id.
inline uint32_t aesRounds(uint32_t alg) {
  return alg == 26 ? 10 : alg == 27 ? 12 : alg == 28 ? 14 : 0;
}

// Adds 1 to a 16-byte counter read as a 128-bit little-endian number.
inline void aesCounterIncrement(uint8_t counter[16]) {
  for (int i = 0; i < 16 && ++counter[i] == 0; ++i) {
  }
}

// A key ready for both directions. Wiped when it goes out of scope.
class AesKey {
 public:
  AesKey() = default;
  AesKey(const AesKey&) = delete;
  AesKey& operator=(const AesKey&) = delete;
  ~AesKey() { clear(); }

  // From a raw key: false for an algorithm other than 26, 27, 28, a key
  // length that does not match it, or a null key.
  [[nodiscard]] bool init(uint32_t alg, const uint8_t* key, uint32_t keyLength);
  // From round keys made by UTAESExpandKey for alg.
  [[nodiscard]] bool initFromRoundKeys(uint32_t alg, const uint8_t* roundKeys);
  void clear();
  uint32_t rounds() const { return rounds_; }

  // In every buffer operation out may equal in (not any other overlap).
  void encryptBlock(const uint8_t in[16], uint8_t out[16]) const;
  void decryptBlock(const uint8_t in[16], uint8_t out[16]) const;
  void ecbDecrypt(const uint8_t* in, uint8_t* out, size_t blocks) const;
  // chain: the IV or the previous ciphertext block; left as the last
  // ciphertext block, so a long message can be decrypted in pieces.
  void cbcDecrypt(uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks) const;
  // XORs the keystream of counter, counter + 1, ... (little-endian 128-bit
  // counter) into bytes bytes and leaves counter at the next unused value;
  // a partial final block takes a counter value like a whole one.
  void ctrXor(uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t bytes) const;

 private:
  uint32_t rounds_ = 0;
  bool ni_ = false;
  // Encryption round keys in FIPS 197 byte order, and the equivalent inverse
  // cipher's decryption keys (reversed, InvMixColumns on the inner ones).
  alignas(16) uint8_t enc_[240] = {};
  alignas(16) uint8_t dec_[240] = {};
};

}  // namespace zqk::codecs

#endif
