// RC4 (the stream cipher as published in 1994; RFC 6229 gives its test
// vectors). The bulk form keeps the permutation in 32-bit cells for the run,
// which spares the byte loads and stores their partial-register merges.
#include "codecs/rc4.h"

#include <cstring>

void UTRC4SetKey(const uint8_t* key, uint8_t keyLength, UTRC4State* state) {
  for (int n = 0; n < 256; ++n) state->S[n] = static_cast<uint8_t>(n);
  state->i = state->j = 0;
  if (keyLength == 0) return;
  uint8_t a = 0;
  unsigned k = 0;
  for (int n = 0; n < 256; ++n) {
    a = static_cast<uint8_t>(a + state->S[n] + key[k]);
    uint8_t t = state->S[n];
    state->S[n] = state->S[a];
    state->S[a] = t;
    if (++k == keyLength) k = 0;
  }
}

uint8_t UTRC4CryptByte(uint8_t in, UTRC4State* state) {
  uint8_t i = ++state->i;
  uint8_t x = state->S[i];
  uint8_t j = state->j = static_cast<uint8_t>(state->j + x);
  uint8_t y = state->S[j];
  state->S[i] = y;
  state->S[j] = x;
  return in ^ state->S[static_cast<uint8_t>(x + y)];
}

namespace zqk::codecs {

void rc4Crypt(UTRC4State* state, const uint8_t* in, uint8_t* out, size_t n) {
  uint32_t s[256];
  for (int k = 0; k < 256; ++k) s[k] = state->S[k];
  // Byte-wide indices: the wrap is the register's own, and j's chain from
  // one byte to the next is a single add.
  uint8_t i = state->i, j = state->j;
  // One keystream byte; the load of S[i] for the next step may not move
  // above the stores, since j can equal the next i.
  auto step = [&s, &i, &j]() {
    ++i;
    const uint32_t x = s[i];
    j = static_cast<uint8_t>(j + x);
    const uint32_t y = s[j];
    s[i] = y;
    s[j] = x;
    return s[static_cast<uint8_t>(x + y)];
  };
  size_t k = 0;
  // Single steps until i + 1 is a multiple of 8: from then on each run of
  // eight steps reads S[i] from eight cells in a row that do not wrap.
  for (; k < n && (i & 7) != 7; ++k) out[k] = static_cast<uint8_t>(in[k] ^ step());
  // Sixteen bytes a round: eight keystream bytes are gathered into each of
  // two words, each applied with one load and one store of the message.
  for (; n - k >= 16; k += 16) {
    uint64_t ks[2];
    for (uint64_t& word : ks) {
      uint32_t* run = s + static_cast<uint8_t>(i + 1);
      // Keeps the run's base in a register, so its cells are addressed by
      // constant offsets rather than rebuilt from the index each step.
      asm("" : "+r"(run));
      word = 0;
      for (int b = 0; b < 8; ++b) {
        const uint32_t x = run[b];
        j = static_cast<uint8_t>(j + x);
        const uint32_t y = s[j];
        run[b] = y;
        s[j] = x;
        word |= uint64_t{s[static_cast<uint8_t>(x + y)]} << (8 * b);
      }
      i = static_cast<uint8_t>(i + 8);
    }
    for (int w = 0; w < 2; ++w) {
      uint64_t m;
      std::memcpy(&m, in + k + 8 * w, 8);
      m ^= ks[w];
      std::memcpy(out + k + 8 * w, &m, 8);
    }
  }
  for (; k < n; ++k) out[k] = static_cast<uint8_t>(in[k] ^ step());
  for (int t = 0; t < 256; ++t) state->S[t] = static_cast<uint8_t>(s[t]);
  state->i = i;
  state->j = j;
  explicit_bzero(s, sizeof s);
}

}  // namespace zqk::codecs

extern "C" ZQKAPI UTERR UTRC4(const uint8_t* key, uint8_t keyLength, const uint8_t* in, uint8_t* out,
                              uint32_t length) {
  if (keyLength == 0) return 18;
  UTRC4State state;
  UTRC4SetKey(key, keyLength, &state);
  zqk::codecs::rc4Crypt(&state, in, out, length);
  explicit_bzero(&state, sizeof state);
  return 0;
}
