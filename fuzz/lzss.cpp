// Fuzz target of the LZSS (type 3) and compressed-RTF (type 22) decoder
// streams; see fuzz/textdec.h for the input layout and the checks.
#include "fuzz/textdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_LZSS, IOCOMPRESS_RTF};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 2);
}
