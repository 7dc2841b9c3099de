// Fuzz target of decoder type 13 (RC4). Frame: fuzz/decrypt.h. Parameters:
// one key-length byte (0 must fail the open), then up to 255 key bytes taken
// from the front of the rest. The decoder must deliver exactly UTRC4's
// output over the ciphertext.
#include "codecs/rc4.h"
#include "fuzz/decrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqk::fuzz::DecryptInput in;
  if (!zqk::fuzz::splitDecryptInput(data, size, 1, &in)) return 0;
  const uint8_t keyLength = in.params[0];
  if (in.cipher.size() < keyLength) return 0;
  std::vector<uint8_t> key(in.cipher.begin(), in.cipher.begin() + keyLength);
  in.cipher.erase(in.cipher.begin(), in.cipher.begin() + keyLength);
  std::vector<uint8_t> want(in.cipher.size());
  if (keyLength != 0)
    UTRC4(key.data(), keyLength, in.cipher.data(), want.data(), static_cast<uint32_t>(want.size()));
  else
    want.clear();
  // [4]'s upper bytes are ignored: only its low byte is the key length.
  const uint32_t p4 = keyLength | (uint32_t{in.params[0]} << 8);
  zqk::fuzz::runDecrypt("decrypt_rc4", in, IOCOMPRESS_RC4, p4, 0, 0, key.empty() ? nullptr : key.data(), want,
                        keyLength != 0);
  return 0;
}
