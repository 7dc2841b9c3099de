/* Group 4 encoder: a 1-bit bitmap (1 = white) as an ITU-T T.6 bit stream
 * ending with EOFB, into a process-heap buffer the encoder allocates or
 * grows. */
#ifndef ZQKUT_GROUP4_H
#define ZQKUT_GROUP4_H

#include "zqkut/base.h"

ZQK_BEGIN_DECLS

/* Encodes rows of (width + 7) / 8 bytes each, first pixel in bit 7, 1 a
 * white and 0 a black pixel (pad bits are not looked at). *out: a malloc
 * block of *capacity bytes, or null to let the encoder allocate one; on
 * return the block holding the stream (it may have moved), which the caller
 * frees, and *capacity its size. Returns the bytes written, or 0xFFFFFFFF
 * for a width or row count of 0 or below, or when the buffer cannot be
 * allocated or grown (a grown buffer then stays at *out, for the caller to
 * free). */
ZQKAPI uint32_t UTCompressGroup4(const uint8_t* bits, uint8_t** out, uint32_t* capacity, uint32_t width,
                                 int32_t rows);

ZQK_END_DECLS

#endif
