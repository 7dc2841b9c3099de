// Fuzz target of decoder types 26, 27 and 28 (AES). Frame: fuzz/decrypt.h.
// Parameters, 54 bytes: the type (26 + byte % 3); the mode byte (mode =
// bits 0-1, 3 must fail; bit 2: no IV; bit 3: a key length that does not fit
// the type; bit 4: an IV length of 8); a plain length (u32 little-endian, 0:
// measured from the source); 32 key bytes; 16 IV bytes. The decoder must
// deliver a prefix of the one-shot decryption (UTAESDecrypt, and CTR's last
// partial block through the prepared key), all of it, cut to the plain
// length given or measured from the decrypted padding, when the source
// behaves.
#include <cstring>

#include "codecs/aes.h"
#include "fuzz/decrypt.h"

namespace {

// The plain bytes a clean source yields, and whether the open succeeds.
bool reference(uint32_t type, const UTAESParams& p, uint32_t plainLength, const std::vector<uint8_t>& source,
               std::vector<uint8_t>* out) {
  out->clear();
  const uint32_t rounds = zqk::codecs::aesRounds(type);
  if (p.keyLength != 4 * (rounds - 6)) return false;
  const bool modeOk = p.mode == 0 || (p.mode == 1 && (p.iv == nullptr || p.ivLength == 16)) ||
                      (p.mode == 2 && p.iv != nullptr && p.ivLength == 16);
  if (!modeOk) return false;
  const bool ivInSource = p.mode == 1 && p.iv == nullptr;
  if (ivInSource && source.size() < 16) return false;
  std::vector<uint8_t> body(source.begin() + (ivInSource ? 16 : 0), source.end());
  std::vector<uint8_t> plain(body.size());
  if (p.mode == 2) {
    zqk::codecs::AesKey key;
    if (!key.init(type, p.key, p.keyLength)) return false;
    uint8_t ctr[16];
    std::memcpy(ctr, p.iv, 16);
    key.ctrXor(ctr, body.data(), plain.data(), body.size());
  } else {
    const size_t whole = body.size() / 16 * 16;
    plain.resize(whole);
    if (whole != 0) {
      UTAESParams q = p;
      std::vector<uint8_t> in = body;
      if (ivInSource) {  // UTAESDecrypt takes the IV as the first block
        in.assign(source.begin(), source.begin() + 16 + static_cast<long>(whole));
        plain.resize(16 + whole);
      } else {
        in.resize(whole);
      }
      if (UTAESDecrypt(type, &q, in.data(), static_cast<uint32_t>(in.size()), plain.data(),
                       static_cast<int32_t>(plain.size())) != 0)
        return false;
      if (ivInSource) plain.erase(plain.begin(), plain.begin() + 16);
    }
  }
  uint64_t length = plainLength;
  if (length == 0) {
    length = source.size();
    if (p.mode != 2 && source.size() >= 16 && source.size() % 16 == 0 && !plain.empty()) {
      const uint8_t n = plain.back();
      bool pad = n >= 1 && n <= 16 && plain.size() >= n;
      for (size_t i = plain.size() - (pad ? n : 0); pad && i < plain.size(); ++i) pad = plain[i] == n;
      if (pad) length -= n;
    }
    if (ivInSource) {
      if (length <= 16) return false;
      length -= 16;
    }
  }
  if (plain.size() > length) plain.resize(length);
  *out = plain;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqk::fuzz::DecryptInput in;
  if (!zqk::fuzz::splitDecryptInput(data, size, 54, &in)) return 0;
  const uint32_t type = 26 + in.params[0] % 3;
  const uint8_t m = in.params[1];
  uint32_t plainLength;
  std::memcpy(&plainLength, in.params + 2, 4);
  uint8_t key[32], iv[16];
  std::memcpy(key, in.params + 6, 32);
  std::memcpy(iv, in.params + 38, 16);
  const uint32_t fit = 4 * (zqk::codecs::aesRounds(type) - 6);
  UTAESParams p{40, static_cast<uint32_t>(m & 3), key, (m & 8) ? (fit == 32 ? 16u : fit + 8) : fit,
                (m & 4) ? nullptr : iv, (m & 16) ? 8u : 16u};
  std::vector<uint8_t> want;
  const bool opens = reference(type, p, plainLength, in.cipher, &want);
  zqk::fuzz::runDecrypt("decrypt_aes", in, type, plainLength, 0, 0, &p, want, opens);
  return 0;
}
