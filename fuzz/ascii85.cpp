// Fuzz target of the ASCII85 (type 4), ASCIIHex (type 5) and run-length
// (type 6) decoder streams; see fuzz/textdec.h for the input layout and the
// checks.
#include "fuzz/textdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_ASCII85, IOCOMPRESS_ASCIIHEX, IOCOMPRESS_RUNLENGTH};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 3);
}
