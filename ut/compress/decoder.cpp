// The decoder types of the decoder stream, by type number. A family's
// contract is defined in its own source (decoder.h declares them); a type
// without an entry is refused at open.
#include "compress/decoder.h"
#include "compress/jbig2/jbig2.h"

namespace zqk::compress {

namespace {
const DecoderType* gTestTypes[IOCOMPRESS_LASTTYPE + 1];
}  // namespace

const DecoderType* decoderType(uint32_t type) {
  switch (type) {
    case IOCOMPRESS_ZLIB:
    case IOCOMPRESS_DEFLATE:
      return &kInflateType;
    case IOCOMPRESS_JBIG2:
      return &kJbig2Type;
    default:
      return type <= IOCOMPRESS_LASTTYPE ? gTestTypes[type] : nullptr;
  }
}

void setDecoderTypeForTest(uint32_t type, const DecoderType* t) {
  if (type >= 1 && type <= IOCOMPRESS_LASTTYPE && type != IOCOMPRESS_ZLIB && type != IOCOMPRESS_DEFLATE &&
      type != IOCOMPRESS_JBIG2)
    gTestTypes[type] = t;
}

}  // namespace zqk::compress
