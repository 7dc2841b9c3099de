/* MD5 message digest (RFC 1321) in steps over a caller-held context, and in
 * one call. */
#ifndef ZQKUT_MD5_H
#define ZQKUT_MD5_H

#include "zqkut/base.h"

/* The caller's context, in the RFC 1321 reference layout. */
typedef struct UTMD5Context {
  uint32_t state[4];  /* A, B, C, D */
  uint32_t count[2];  /* message length in bits modulo 2^64, low word first */
  uint8_t buffer[64]; /* bytes of the current partial block */
} UTMD5Context;

ZQK_BEGIN_DECLS

/* Starts a digest: the four initial words, bit count 0. */
ZQKAPI void UTMD5Init(UTMD5Context* context);
/* Adds length bytes of message. data may be null only when length is 0. */
ZQKAPI void UTMD5Update(UTMD5Context* context, const uint8_t* data, uint32_t length);
/* Pads, writes the 16-byte digest and fills the whole context with zeros;
 * the context must be initialised again before it is reused. */
ZQKAPI void UTMD5Final(uint8_t digest[16], UTMD5Context* context);
/* Digest of length bytes in one call; always 0. */
ZQKAPI uint32_t UTMD5(const uint8_t* data, uint32_t length, uint8_t digest[16]);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(UTMD5Context) == 88, "MD5 context layout");
static_assert(offsetof(UTMD5Context, count) == 16, "MD5 context layout");
static_assert(offsetof(UTMD5Context, buffer) == 24, "MD5 context layout");
#endif

#endif
