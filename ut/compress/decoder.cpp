// The decoder types of the decoder stream, by type number. A family's
// contract is defined in its own source (decoder.h declares them); a type
// without an entry is refused at open.
#include "compress/decoder.h"

namespace zqk::compress {

namespace {

const DecoderType* gTestTypes[IOCOMPRESS_LASTTYPE + 1];

const DecoderType* builtInType(uint32_t type) {
  switch (type) {
    case IOCOMPRESS_ZLIB:
    case IOCOMPRESS_DEFLATE:
      return &kInflateType;
    case IOCOMPRESS_FLATE:
    case IOCOMPRESS_MSZIP:
      return &kFlateType;
    case IOCOMPRESS_LZW:
      return &kLzwType;
    case IOCOMPRESS_IMPLODE:
      return &kImplodeType;
    default:
      return nullptr;
  }
}

}  // namespace

const DecoderType* decoderType(uint32_t type) {
  if (const DecoderType* t = builtInType(type)) return t;
  return type <= IOCOMPRESS_LASTTYPE ? gTestTypes[type] : nullptr;
}

void setDecoderTypeForTest(uint32_t type, const DecoderType* t) {
  if (type >= 1 && type <= IOCOMPRESS_LASTTYPE && builtInType(type) == nullptr) gTestTypes[type] = t;
}

}  // namespace zqk::compress
