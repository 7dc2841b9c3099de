// Fuzz target of the BinHex 4.0 decoder stream (type 17); see
// fuzz/textdec.h for the input layout and the checks.
#include "fuzz/textdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_BINHEX};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 1);
}
