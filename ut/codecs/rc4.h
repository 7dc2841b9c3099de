// RC4 inside the library: the key schedule and byte step that the interface
// names, and a bulk form for buffers.
#ifndef ZQK_CODECS_RC4_H
#define ZQK_CODECS_RC4_H

#include <cstddef>
#include <cstdint>

#include "zqkut/crypto.h"

// The RC4 key schedule over keyLength (1 to 255) key bytes. A key length of 0
// leaves the identity permutation, which callers refuse before they get here.
void UTRC4SetKey(const uint8_t* key, uint8_t keyLength, UTRC4State* state);
// The next keystream byte XOR in.
uint8_t UTRC4CryptByte(uint8_t in, UTRC4State* state);

namespace zqk::codecs {

// n bytes of in XOR the keystream into out (out may be in); the same bytes
// as n calls of UTRC4CryptByte.
void rc4Crypt(UTRC4State* state, const uint8_t* in, uint8_t* out, size_t n);

}  // namespace zqk::codecs

#endif
