// Test hooks of the JPEG encoder (jpegenc.cpp).
#ifndef ZQK_CODECS_JPEGENC_H
#define ZQK_CODECS_JPEGENC_H

namespace zqk::codecs {

// With on set, the kernels built for any x86-64 (colour conversion, DCT and
// quantisation) serve, not the AVX2 builds chosen at run time.
void jpegEncodeUsePlainKernels(bool on);

}  // namespace zqk::codecs

#endif
