/* JPEG encoder: a 24-bit R, G, B image in memory to a baseline JFIF 1.02
 * stream (ITU-T T.81 sequential Huffman coding) with 4:2:2 chroma, the
 * quality-scaled example tables of T.81 Annex K and its Huffman tables. */
#ifndef ZQKUT_JPEGENC_H
#define ZQKUT_JPEGENC_H

#include "zqkut/base.h"

ZQK_BEGIN_DECLS

/* Encodes height rows of width pixels (3 bytes each, R, G, B; row r at
 * pixels + r x stride, stride at least 3 x width; width and height 1 to
 * 65,535). The pixels are overwritten with their Y, Cb, Cr values. *out must
 * be NULL on entry: it receives a malloc block holding the stream, which the
 * caller frees. quality scales the quantisation tables (75: the Annex K
 * tables; higher is finer; every value is accepted, the table entries being
 * clamped to 1..255). Returns the stream's length in bytes, or 0 on failure
 * (bad arguments, memory, a stream that would pass 2 GiB), with *out NULL
 * again; a non-NULL *out on entry is refused and left untouched. */
ZQKAPI int32_t UTCompressJPEG(uint8_t* pixels, uint8_t** out, int32_t stride, int32_t height, int32_t width,
                              uint16_t xDensity, uint16_t yDensity, int32_t quality);

ZQK_END_DECLS

#endif
