/* Ciphers and digests: AES decryption (FIPS 197; ECB, CBC and a CTR mode
 * whose counter is little-endian), RC4, SHA-1 and SHA-224/256 (FIPS 180-4). */
#ifndef ZQKUT_CRYPTO_H
#define ZQKUT_CRYPTO_H

#include "zqkut/base.h"
#include "zqkut/uterr.h"

/* AES algorithm ids, the same numbers as the AES decoder types. */
#define UTAES_128 26u
#define UTAES_192 27u
#define UTAES_256 28u

/* AES modes. */
#define UTAES_MODE_ECB 0u
#define UTAES_MODE_CBC 1u
#define UTAES_MODE_CTR 2u

/* What UTAESDecrypt and the AES decoder types are given. */
typedef struct UTAESParams {
  uint32_t size;      /* 40; not checked */
  uint32_t mode;      /* UTAES_MODE_* */
  const uint8_t* key; /* keyLength bytes */
  uint32_t keyLength; /* 16, 24 or 32, matching the algorithm id */
  const uint8_t* iv;  /* CBC: optional (null: the first input block is the IV); CTR: the first
                         counter block, required; ECB: ignored */
  uint32_t ivLength;  /* 16 when iv is given */
} UTAESParams;

/* RC4 state: the permutation and the two indices. */
typedef struct UTRC4State {
  uint8_t S[256];
  uint8_t i;
  uint8_t j;
} UTRC4State;

ZQK_BEGIN_DECLS

/* Decrypts length bytes (a multiple of 16) of in into out, which holds
 * outSize bytes; out may be in. CBC without an IV takes the first block as
 * the IV and leaves out's first 16 bytes as they were. CTR counts up from the
 * IV as a 128-bit little-endian number, one step per block. 0; 18 for a bad
 * argument (nothing is written); 13 when the key schedule cannot be made. */
ZQKAPI UTERR UTAESDecrypt(uint32_t alg, UTAESParams* params, const uint8_t* in, uint32_t length, uint8_t* out,
                          int32_t outSize);

/* RC4 of length bytes of in into out (encryption and decryption are the same
 * operation; out may be in). 0, or 18 when keyLength is 0. */
ZQKAPI UTERR UTRC4(const uint8_t* key, uint8_t keyLength, const uint8_t* in, uint8_t* out, uint32_t length);

/* SHA-1 of length bytes: 20 bytes into out. 0, or 18 (nothing written) when
 * data or out is null or length is 0. */
ZQKAPI UTERR UTSHA1(const uint8_t* data, uint32_t length, uint8_t* out);

/* SHA-224 (size 28) or SHA-256 (size 32) of length bytes: size bytes into out.
 * 0, or 18 (nothing written) when data or out is null, length is not positive
 * or size is neither 28 nor 32. */
ZQKAPI UTERR UTSHA2(uint32_t size, const uint8_t* data, int32_t length, uint8_t* out);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(UTAESParams) == 40, "AES parameter record layout");
static_assert(offsetof(UTAESParams, key) == 8, "AES parameter record layout");
static_assert(offsetof(UTAESParams, keyLength) == 16, "AES parameter record layout");
static_assert(offsetof(UTAESParams, iv) == 24, "AES parameter record layout");
static_assert(offsetof(UTAESParams, ivLength) == 32, "AES parameter record layout");
static_assert(sizeof(UTRC4State) == 258, "RC4 state layout");
#endif

#endif
