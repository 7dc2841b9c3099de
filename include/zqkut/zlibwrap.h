/* zlib-format compression for the toolkit's other modules, through Debian's
 * zlib (deflateInit2_, deflate, deflateEnd with zlib's own allocator). The
 * stream record is zlib's z_stream; callers that fill one include <zlib.h>. */
#ifndef ZQKUT_ZLIBWRAP_H
#define ZQKUT_ZLIBWRAP_H

#include "zqkut/base.h"

struct z_stream_s;

ZQK_BEGIN_DECLS

/* Pass-throughs to deflateInit2_, deflate and deflateEnd; zlib's codes. */
ZQKAPI int32_t UTZlibDeflateInit2(struct z_stream_s* stream, int32_t level, int32_t method, int32_t windowBits,
                                  int32_t memLevel, int32_t strategy, const char* version, int32_t streamSize);
ZQKAPI int32_t UTZlibDeflate(struct z_stream_s* stream, int32_t flush);
ZQKAPI int32_t UTZlibDeflateEnd(struct z_stream_s* stream);

/* A zeroed malloc'd stream record set up for zlib-format output at the
 * default level (32 KiB window, memory level 9, default strategy), with a
 * malloc'd 8,192-byte output buffer in next_out and avail_out. The caller
 * feeds next_in/avail_in, drives UTZlibDeflate, drains the buffer, calls
 * UTZlibDeflateEnd and frees the buffer and the record. Stored in *out and
 * returned; null (and *out null) when memory or zlib's set-up fails, with
 * nothing left allocated. */
ZQKAPI struct z_stream_s* UTZlibInitCompression(struct z_stream_s** out);

/* Compresses *size bytes of data into a new malloc'd zlib stream, which the
 * caller frees; *size then holds its length. Null with *size 0 for null or
 * empty input; null with *size untouched when memory or zlib fails or the
 * result would not fit 32 bits. */
ZQKAPI uint8_t* UTZlibCompressBuf(const uint8_t* data, uint32_t* size);

ZQK_END_DECLS

#endif
