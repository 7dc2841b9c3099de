// Fuzz target of decoder type 29 (traditional zip decryption). Frame:
// fuzz/decrypt.h. Parameters: 12 key bytes (key0, key1, key2 little-endian),
// a limit (u32 little-endian, 0: the source size), and a check byte with a
// flag byte (bit 0: ask for the header check). The decoder must deliver a
// plain byte-by-byte decryption of the first limit bytes, and its open must
// fail exactly when the check is asked for and the twelfth decrypted byte
// differs (or the source holds fewer than 12 bytes).
#include <zlib.h>

#include <cstring>

#include "fuzz/decrypt.h"

namespace {

std::vector<uint8_t> reference(uint32_t k0, uint32_t k1, uint32_t k2, const std::vector<uint8_t>& in) {
  const z_crc_t* t = get_crc_table();
  std::vector<uint8_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const uint32_t x = k2 | 2;
    const uint8_t p = static_cast<uint8_t>(in[i] ^ ((x * (x ^ 1)) >> 8));
    out[i] = p;
    k0 = t[(k0 ^ p) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqk::fuzz::DecryptInput in;
  if (!zqk::fuzz::splitDecryptInput(data, size, 18, &in)) return 0;
  uint32_t keys[3], limit;
  std::memcpy(keys, in.params, 12);
  std::memcpy(&limit, in.params + 12, 4);
  const uint8_t check = in.params[16];
  const bool askCheck = (in.params[17] & 1) != 0;
  std::vector<uint8_t> want = reference(keys[0], keys[1], keys[2], in.cipher);
  const bool checkOk = !askCheck || (want.size() >= 12 && want[11] == check);
  if (limit != 0 && limit < want.size()) want.resize(limit);
  const uint32_t p4 = askCheck ? 0x100u | check : 0;
  zqk::fuzz::runDecrypt("decrypt_zip", in, IOCOMPRESS_ZIPCRYPTO, p4, 0, limit, keys, want, checkOk);
  return 0;
}
