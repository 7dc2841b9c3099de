// Fuzz target of the yEnc (type 18) and btoa (type 19) decoder streams; see
// fuzz/textdec.h for the input layout and the checks.
#include "fuzz/textdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_YENC, IOCOMPRESS_BTOA};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 2);
}
