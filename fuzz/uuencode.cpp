// Fuzz target of the uuencode (type 15) and xxencode (type 16) decoder
// streams; see fuzz/textdec.h for the input layout and the checks.
#include "fuzz/textdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_UUENCODE, IOCOMPRESS_XXENCODE};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 2);
}
