// The decoder types of the decoder stream, by type number. A family's
// contract is defined in its own source (decoder.h declares them); a type
// without an entry is refused at open.
#include "compress/decoder.h"
#include "compress/jbig2/jbig2.h"
#include "compress/fax.h"

namespace zqk::compress {

namespace {
const DecoderType* gTestTypes[IOCOMPRESS_LASTTYPE + 1];
}  // namespace

// A type a test installed stands in for the built-in one of its number.
const DecoderType* decoderType(uint32_t type) {
  if (type <= IOCOMPRESS_LASTTYPE && gTestTypes[type] != nullptr) return gTestTypes[type];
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
    case IOCOMPRESS_RC4:
      return &kRc4Type;
    case IOCOMPRESS_AES128:
    case IOCOMPRESS_AES192:
    case IOCOMPRESS_AES256:
      return &kAesType;
    case IOCOMPRESS_ZIPCRYPTO:
      return &kZipDecryptType;
    case IOCOMPRESS_LZSS:
      return &kLzssType;
    case IOCOMPRESS_RTF:
      return &kLzfuType;
    case IOCOMPRESS_ASCII85:
      return &kAscii85Type;
    case IOCOMPRESS_ASCIIHEX:
      return &kAsciiHexType;
    case IOCOMPRESS_RUNLENGTH:
      return &kRunLengthType;
    case IOCOMPRESS_BASE64:
      return &kBase64Type;
    case IOCOMPRESS_UTF7:
      return &kUtf7Type;
    case IOCOMPRESS_QP:
      return &kQuotedPrintableType;
    case IOCOMPRESS_AMPLINE:
      return &kAmpTextType;
    case IOCOMPRESS_UUENCODE:
      return &kUuType;
    case IOCOMPRESS_XXENCODE:
      return &kXxType;
    case IOCOMPRESS_BINHEX:
      return &kBinHexType;
    case IOCOMPRESS_YENC:
      return &kYencType;
    case IOCOMPRESS_BTOA:
      return &kBtoaType;
    case IOCOMPRESS_JPEG:
      return &kJpegType;
    case IOCOMPRESS_LZX:
      return &kLzxType;
    case IOCOMPRESS_JBIG2:
      return &kJbig2Type;
    case IOCOMPRESS_FAX:
      return &kFaxType;
    default:
      return nullptr;
  }
}

void setDecoderTypeForTest(uint32_t type, const DecoderType* t) {
  if (type >= 1 && type <= IOCOMPRESS_LASTTYPE) gTestTypes[type] = t;
}

}  // namespace zqk::compress
