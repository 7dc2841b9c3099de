// AES (FIPS 197, "Advanced Encryption Standard"): key expansion, the cipher
// and the equivalent inverse cipher (section 5.3.5), and the ECB, CBC and CTR
// buffer modes of NIST SP 800-38A, except that the CTR counter block counts as
// a 128-bit little-endian number (byte 0 first), as the library's callers
// expect. The portable path uses 32-bit round tables computed at compile time
// from the field arithmetic; the AES-NI path runs eight independent blocks at
// a time where the mode allows it (CBC decryption, CTR).
#include "codecs/aes.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>

#include "codecs/cpu.h"
#include "zqkut/crypto.h"

namespace zqk::codecs {
namespace {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // x86-64: little-endian
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1) p ^= a;
  return p;
}

// State columns are 32-bit words with row 0 in the low byte. te[r][x] is the
// MixColumns contribution of S-box(x) standing in row r; td[r][x] likewise
// for InvMixColumns and the inverse S-box.
struct Tables {
  uint8_t sbox[256];
  uint8_t inv[256];
  uint32_t te[4][256];
  uint32_t td[4][256];
};

constexpr Tables makeTables() {
  Tables t{};
  // Powers of the generator 3 list every non-zero element once, so the
  // multiplicative inverse of 3^k is 3^(255-k).
  uint8_t exp[256] = {}, log[256] = {};
  uint8_t x = 1;
  for (int k = 0; k < 255; ++k) {
    exp[k] = x;
    log[x] = static_cast<uint8_t>(k);
    x = static_cast<uint8_t>(x ^ xtime(x));
  }
  for (int v = 0; v < 256; ++v) {
    uint8_t b = v == 0 ? 0 : exp[(255 - log[v]) % 255];
    // The affine transformation of section 5.1.1.
    uint8_t s = static_cast<uint8_t>(b ^ ((b << 1) | (b >> 7)) ^ ((b << 2) | (b >> 6)) ^ ((b << 3) | (b >> 5)) ^
                                     ((b << 4) | (b >> 4)) ^ 0x63);
    t.sbox[v] = s;
    t.inv[s] = static_cast<uint8_t>(v);
  }
  for (int v = 0; v < 256; ++v) {
    uint8_t s = t.sbox[v], i = t.inv[v];
    uint32_t e = uint32_t{gmul(s, 2)} | uint32_t{s} << 8 | uint32_t{s} << 16 | uint32_t{gmul(s, 3)} << 24;
    uint32_t d = uint32_t{gmul(i, 14)} | uint32_t{gmul(i, 9)} << 8 | uint32_t{gmul(i, 13)} << 16 |
                 uint32_t{gmul(i, 11)} << 24;
    for (int r = 0; r < 4; ++r) {
      t.te[r][v] = r ? (e << (8 * r)) | (e >> (32 - 8 * r)) : e;
      t.td[r][v] = r ? (d << (8 * r)) | (d >> (32 - 8 * r)) : d;
    }
  }
  return t;
}

constexpr Tables kT = makeTables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xED && kT.inv[0x63] == 0x00, "FIPS 197 S-box");

inline uint32_t subWord(uint32_t w) {
  return uint32_t{kT.sbox[w & 0xFF]} | uint32_t{kT.sbox[(w >> 8) & 0xFF]} << 8 |
         uint32_t{kT.sbox[(w >> 16) & 0xFF]} << 16 | uint32_t{kT.sbox[w >> 24]} << 24;
}

inline uint32_t invMixColumn(uint32_t w) {
  return kT.td[0][kT.sbox[w & 0xFF]] ^ kT.td[1][kT.sbox[(w >> 8) & 0xFF]] ^ kT.td[2][kT.sbox[(w >> 16) & 0xFF]] ^
         kT.td[3][kT.sbox[w >> 24]];
}

// FIPS 197 section 5.2 into out, (rounds + 1) * 16 bytes.
void expandKey(const uint8_t* key, uint32_t keyLength, uint32_t rounds, uint8_t* out) {
  const uint32_t nk = keyLength / 4, total = 4 * (rounds + 1);
  std::memcpy(out, key, keyLength);
  uint8_t rcon = 1;
  for (uint32_t i = nk; i < total; ++i) {
    uint32_t t = load32(out + 4 * (i - 1));
    if (i % nk == 0) {
      t = subWord(rotl(t, 24)) ^ rcon;  // RotWord moves byte 1 to byte 0
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      t = subWord(t);
    }
    store32(out + 4 * i, load32(out + 4 * (i - nk)) ^ t);
  }
}

// One block through the cipher (Inverse false; keys = encryption keys) or
// the equivalent inverse cipher (Inverse true; keys = decryption keys). Row r
// of output column c comes from input column c + r after ShiftRows, c - r
// after InvShiftRows.
template <bool Inverse>
void portableBlock(const uint8_t* keys, uint32_t rounds, const uint8_t* in, uint8_t* out) {
  const auto& t = Inverse ? kT.td : kT.te;
  const uint8_t* box = Inverse ? kT.inv : kT.sbox;
  auto from = [](int c, int r) { return (Inverse ? c + 4 - r : c + r) & 3; };
  uint32_t s[4], n[4];
  for (int c = 0; c < 4; ++c) s[c] = load32(in + 4 * c) ^ load32(keys + 4 * c);
  for (uint32_t round = 1; round < rounds; ++round) {
    keys += 16;
    for (int c = 0; c < 4; ++c)
      n[c] = t[0][s[c] & 0xFF] ^ t[1][(s[from(c, 1)] >> 8) & 0xFF] ^ t[2][(s[from(c, 2)] >> 16) & 0xFF] ^
             t[3][s[from(c, 3)] >> 24] ^ load32(keys + 4 * c);
    for (int c = 0; c < 4; ++c) s[c] = n[c];
  }
  keys += 16;
  for (int c = 0; c < 4; ++c)
    store32(out + 4 * c, (uint32_t{box[s[c] & 0xFF]} | uint32_t{box[(s[from(c, 1)] >> 8) & 0xFF]} << 8 |
                          uint32_t{box[(s[from(c, 2)] >> 16) & 0xFF]} << 16 | uint32_t{box[s[from(c, 3)] >> 24]} << 24) ^
                             load32(keys + 4 * c));
}

inline void portableEncrypt(const uint8_t* rk, uint32_t rounds, const uint8_t* in, uint8_t* out) {
  portableBlock<false>(rk, rounds, in, out);
}
inline void portableDecrypt(const uint8_t* dk, uint32_t rounds, const uint8_t* in, uint8_t* out) {
  portableBlock<true>(dk, rounds, in, out);
}

inline void xor16(uint8_t* out, const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 16; ++i) out[i] = a[i] ^ b[i];
}

// ---- AES-NI ----

#define ZQK_TARGET_AESNI __attribute__((target("aes,ssse3,sse4.1")))

// Blocks in flight: AESDEC and AESENC have a latency of several cycles and a
// throughput of one or two per cycle, so eight independent blocks keep the
// unit busy.
constexpr int kLanes = 8;

ZQK_TARGET_AESNI inline void loadKeys(const uint8_t* k, uint32_t rounds, __m128i* out) {
  for (uint32_t r = 0; r <= rounds; ++r) out[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 16 * r));
}

ZQK_TARGET_AESNI __m128i niEncrypt1(const __m128i* k, uint32_t rounds, __m128i b) {
  b = _mm_xor_si128(b, k[0]);
  for (uint32_t r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, k[r]);
  return _mm_aesenclast_si128(b, k[rounds]);
}

ZQK_TARGET_AESNI __m128i niDecrypt1(const __m128i* k, uint32_t rounds, __m128i b) {
  b = _mm_xor_si128(b, k[0]);
  for (uint32_t r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, k[r]);
  return _mm_aesdeclast_si128(b, k[rounds]);
}

ZQK_TARGET_AESNI void niBlock(const uint8_t* keys, uint32_t rounds, bool decrypt, const uint8_t* in, uint8_t* out) {
  __m128i k[15];
  loadKeys(keys, rounds, k);
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  b = decrypt ? niDecrypt1(k, rounds, b) : niEncrypt1(k, rounds, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b);
  explicit_bzero(k, sizeof k);
}

ZQK_TARGET_AESNI void niEcbDecrypt(const uint8_t* dec, uint32_t rounds, const uint8_t* in, uint8_t* out,
                                   size_t blocks) {
  __m128i k[15];
  loadKeys(dec, rounds, k);
  auto* src = reinterpret_cast<const __m128i*>(in);
  auto* dst = reinterpret_cast<__m128i*>(out);
  for (; blocks >= kLanes; blocks -= kLanes, src += kLanes, dst += kLanes) {
    __m128i b[kLanes];
    for (int j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(_mm_loadu_si128(src + j), k[0]);
    for (uint32_t r = 1; r < rounds; ++r)
      for (int j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], k[r]);
    for (int j = 0; j < kLanes; ++j) _mm_storeu_si128(dst + j, _mm_aesdeclast_si128(b[j], k[rounds]));
  }
  for (; blocks; --blocks, ++src, ++dst) _mm_storeu_si128(dst, niDecrypt1(k, rounds, _mm_loadu_si128(src)));
  explicit_bzero(k, sizeof k);
}

ZQK_TARGET_AESNI void niCbcDecrypt(const uint8_t* dec, uint32_t rounds, uint8_t chain[16], const uint8_t* in,
                                   uint8_t* out, size_t blocks) {
  __m128i k[15];
  loadKeys(dec, rounds, k);
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  auto* src = reinterpret_cast<const __m128i*>(in);
  auto* dst = reinterpret_cast<__m128i*>(out);
  // Every ciphertext block is loaded before its plaintext is stored, so out
  // may be in.
  for (; blocks >= kLanes; blocks -= kLanes, src += kLanes, dst += kLanes) {
    __m128i c[kLanes], b[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      c[j] = _mm_loadu_si128(src + j);
      b[j] = _mm_xor_si128(c[j], k[0]);
    }
    for (uint32_t r = 1; r < rounds; ++r)
      for (int j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], k[r]);
    for (int j = 0; j < kLanes; ++j) b[j] = _mm_aesdeclast_si128(b[j], k[rounds]);
    _mm_storeu_si128(dst, _mm_xor_si128(b[0], prev));
    for (int j = 1; j < kLanes; ++j) _mm_storeu_si128(dst + j, _mm_xor_si128(b[j], c[j - 1]));
    prev = c[kLanes - 1];
  }
  for (; blocks; --blocks, ++src, ++dst) {
    __m128i c = _mm_loadu_si128(src);
    _mm_storeu_si128(dst, _mm_xor_si128(niDecrypt1(k, rounds, c), prev));
    prev = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
  explicit_bzero(k, sizeof k);
}

// The counter block (lo, hi) as a register, then steps the counter.
ZQK_TARGET_AESNI inline __m128i ctrNext(uint64_t& lo, uint64_t& hi) {
  __m128i v = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
  if (++lo == 0) ++hi;
  return v;
}

ZQK_TARGET_AESNI void niCtrXor(const uint8_t* enc, uint32_t rounds, uint8_t counter[16], const uint8_t* in,
                               uint8_t* out, size_t bytes) {
  __m128i k[15];
  loadKeys(enc, rounds, k);
  // The counter as two 64-bit halves; on x86-64 the low half is bytes 0-7.
  uint64_t lo, hi;
  std::memcpy(&lo, counter, 8);
  std::memcpy(&hi, counter + 8, 8);
  auto* src = reinterpret_cast<const __m128i*>(in);
  auto* dst = reinterpret_cast<__m128i*>(out);
  for (; bytes >= kLanes * 16; bytes -= kLanes * 16, src += kLanes, dst += kLanes) {
    __m128i b[kLanes];
    if (lo <= ~uint64_t{0} - kLanes) {
      // No carry into the high half within these blocks: count in the register.
      const __m128i one = _mm_set_epi64x(0, 1);
      __m128i c = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
      for (int j = 0; j < kLanes; ++j, c = _mm_add_epi64(c, one)) b[j] = _mm_xor_si128(c, k[0]);
      lo += kLanes;
    } else {
      for (int j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(ctrNext(lo, hi), k[0]);
    }
    for (uint32_t r = 1; r < rounds; ++r)
      for (int j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], k[r]);
    for (int j = 0; j < kLanes; ++j)
      _mm_storeu_si128(dst + j, _mm_xor_si128(_mm_aesenclast_si128(b[j], k[rounds]), _mm_loadu_si128(src + j)));
  }
  for (; bytes >= 16; bytes -= 16, ++src, ++dst)
    _mm_storeu_si128(dst, _mm_xor_si128(niEncrypt1(k, rounds, ctrNext(lo, hi)), _mm_loadu_si128(src)));
  if (bytes) {
    alignas(16) uint8_t ks[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(ks), niEncrypt1(k, rounds, ctrNext(lo, hi)));
    auto* s = reinterpret_cast<const uint8_t*>(src);
    auto* d = reinterpret_cast<uint8_t*>(dst);
    for (size_t i = 0; i < bytes; ++i) d[i] = s[i] ^ ks[i];
    explicit_bzero(ks, sizeof ks);
  }
  std::memcpy(counter, &lo, 8);
  std::memcpy(counter + 8, &hi, 8);
  explicit_bzero(k, sizeof k);
}

}  // namespace

// ---- AesKey ----

bool AesKey::init(uint32_t alg, const uint8_t* key, uint32_t keyLength) {
  const uint32_t rounds = aesRounds(alg);
  if (rounds == 0 || key == nullptr || keyLength != 4 * (rounds - 6)) return false;
  alignas(16) uint8_t rk[240];
  expandKey(key, keyLength, rounds, rk);
  bool ok = initFromRoundKeys(alg, rk);
  explicit_bzero(rk, sizeof rk);
  return ok;
}

bool AesKey::initFromRoundKeys(uint32_t alg, const uint8_t* roundKeys) {
  const uint32_t rounds = aesRounds(alg);
  if (rounds == 0 || roundKeys == nullptr) return false;
  rounds_ = rounds;
  ni_ = useAesNi();
  std::memcpy(enc_, roundKeys, 16 * (rounds + 1));
  for (uint32_t r = 0; r <= rounds; ++r) {
    const uint8_t* src = enc_ + 16 * (rounds - r);
    for (int c = 0; c < 4; ++c) {
      uint32_t w = load32(src + 4 * c);
      store32(dec_ + 16 * r + 4 * c, r == 0 || r == rounds ? w : invMixColumn(w));
    }
  }
  return true;
}

void AesKey::clear() {
  explicit_bzero(enc_, sizeof enc_);
  explicit_bzero(dec_, sizeof dec_);
  rounds_ = 0;
}

void AesKey::encryptBlock(const uint8_t in[16], uint8_t out[16]) const {
  if (ni_)
    niBlock(enc_, rounds_, false, in, out);
  else
    portableEncrypt(enc_, rounds_, in, out);
}

void AesKey::decryptBlock(const uint8_t in[16], uint8_t out[16]) const {
  if (ni_)
    niBlock(dec_, rounds_, true, in, out);
  else
    portableDecrypt(dec_, rounds_, in, out);
}

void AesKey::ecbDecrypt(const uint8_t* in, uint8_t* out, size_t blocks) const {
  if (ni_) return niEcbDecrypt(dec_, rounds_, in, out, blocks);
  for (size_t b = 0; b < blocks; ++b) portableDecrypt(dec_, rounds_, in + 16 * b, out + 16 * b);
}

void AesKey::cbcDecrypt(uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks) const {
  if (ni_) return niCbcDecrypt(dec_, rounds_, chain, in, out, blocks);
  uint8_t c[16];
  for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
    std::memcpy(c, in, 16);  // kept: out may be in
    portableDecrypt(dec_, rounds_, c, out);
    xor16(out, out, chain);
    std::memcpy(chain, c, 16);
  }
  explicit_bzero(c, sizeof c);
}

void AesKey::ctrXor(uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t bytes) const {
  if (ni_) return niCtrXor(enc_, rounds_, counter, in, out, bytes);
  uint8_t ks[16];
  for (size_t at = 0; at < bytes; at += 16) {
    portableEncrypt(enc_, rounds_, counter, ks);
    aesCounterIncrement(counter);
    const size_t n = bytes - at < 16 ? bytes - at : 16;
    for (size_t i = 0; i < n; ++i) out[at + i] = in[at + i] ^ ks[i];
  }
  explicit_bzero(ks, sizeof ks);
}

}  // namespace zqk::codecs

int16_t UTAESExpandKey(uint32_t alg, const uint8_t* key, uint32_t keyLength, uint8_t** roundKeys) {
  if (roundKeys == nullptr) return -1;
  *roundKeys = nullptr;
  const uint32_t rounds = zqk::codecs::aesRounds(alg);
  if (rounds == 0 || key == nullptr || keyLength != 4 * (rounds - 6)) return -1;
  auto* rk = static_cast<uint8_t*>(std::malloc(16 * (rounds + 1)));
  if (rk == nullptr) return -1;
  zqk::codecs::expandKey(key, keyLength, rounds, rk);
  *roundKeys = rk;
  return 0;
}

uint16_t UTAESEncryptBlock(uint32_t alg, const uint8_t* in, uint8_t* out, const uint8_t* roundKeys) {
  const uint32_t rounds = zqk::codecs::aesRounds(alg);
  if (rounds == 0 || in == nullptr || out == nullptr || roundKeys == nullptr) return 0xFFFF;
  if (zqk::codecs::useAesNi())
    zqk::codecs::niBlock(roundKeys, rounds, false, in, out);
  else
    zqk::codecs::portableEncrypt(roundKeys, rounds, in, out);
  return 0;
}

uint16_t UTAESDecryptBlock(uint32_t alg, const uint8_t* in, uint8_t* out, const uint8_t* roundKeys) {
  zqk::codecs::AesKey k;
  if (in == nullptr || out == nullptr || !k.initFromRoundKeys(alg, roundKeys)) return 0xFFFF;
  k.decryptBlock(in, out);
  return 0;
}

extern "C" ZQKAPI UTERR UTAESDecrypt(uint32_t alg, UTAESParams* params, const uint8_t* in, uint32_t length,
                                     uint8_t* out, int32_t outSize) {
  using namespace zqk::codecs;
  constexpr UTERR kBad = 18;
  if (params == nullptr || in == nullptr || out == nullptr || length == 0 || outSize == 0 || alg == 0) return kBad;
  if (params->key == nullptr || params->keyLength == 0) return kBad;
  const uint32_t mode = params->mode;
  const bool ivOk = mode == UTAES_MODE_ECB || (mode == UTAES_MODE_CBC && (params->iv == nullptr || params->ivLength == 16)) ||
                    (mode == UTAES_MODE_CTR && params->iv != nullptr && params->ivLength == 16);
  if (!ivOk) return kBad;
  const uint32_t rounds = aesRounds(alg);
  if (rounds == 0 || params->keyLength != 4 * (rounds - 6)) return kBad;
  if (length % 16 != 0) return kBad;
  // A negative size would pass an unsigned comparison as a huge buffer.
  if (outSize < 0 || static_cast<uint32_t>(outSize) < length) return kBad;

  uint8_t* roundKeys = nullptr;
  if (UTAESExpandKey(alg, params->key, params->keyLength, &roundKeys) != 0) return 13;
  AesKey key;
  bool ok = key.initFromRoundKeys(alg, roundKeys);
  explicit_bzero(roundKeys, 16 * (rounds + 1));
  std::free(roundKeys);
  if (!ok) return kBad;

  uint8_t block[16];
  switch (mode) {
    case UTAES_MODE_ECB:
      key.ecbDecrypt(in, out, length / 16);
      break;
    case UTAES_MODE_CBC:
      if (params->iv != nullptr) {
        std::memcpy(block, params->iv, 16);
        key.cbcDecrypt(block, in, out, length / 16);
      } else {
        // The first block is the IV; the plaintext keeps the ciphertext's
        // offsets and out's first 16 bytes stay as they were.
        std::memcpy(block, in, 16);
        key.cbcDecrypt(block, in + 16, out + 16, length / 16 - 1);
      }
      break;
    default:
      std::memcpy(block, params->iv, 16);
      key.ctrXor(block, in, out, length);
      break;
  }
  explicit_bzero(block, sizeof block);
  return 0;
}
