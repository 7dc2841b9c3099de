// Implode decoder of the decoder stream: type 10 (PKWARE Data Compression
// Library implode, binary literals, 1 to 4 KiB dictionaries). Its contract
// is kImplodeType (decoder.h).
#ifndef ZQK_COMPRESS_IMPLODE_H
#define ZQK_COMPRESS_IMPLODE_H

#include "compress/decoder.h"

namespace zqk::compress {

// Test hook: with on set, the stream's implode decoder reads every code bit
// by bit, without its lookups.
void implodeSetCareful(IOCompressStream* s, bool on);

}  // namespace zqk::compress

#endif
