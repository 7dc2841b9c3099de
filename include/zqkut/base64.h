/* Base64 (RFC 4648 alphabet) decoding of a string in memory. */
#ifndef ZQKUT_BASE64_H
#define ZQKUT_BASE64_H

#include "zqkut/base.h"

ZQK_BEGIN_DECLS

/* Decodes src in groups of four characters until srcLength characters are
 * used, a NUL, or a character outside the alphabet ('=' included), which
 * ends decoding after its group (a group of 4 characters gives 3 bytes, of
 * 3 gives 2, of 2 gives 1). Bytes go to dst while they fit dstSize;
 * *outLength receives the bytes written. 0; 18 (UTERR_GENERAL) when src,
 * dst, srcLength, dstSize or outLength is 0 (*outLength, when given, is 0). */
ZQKAPI uint16_t UTBase64Decode(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t dstSize,
                               uint32_t* outLength);

ZQK_END_DECLS

#endif
