// Fuzz target of the quoted-printable (type 20) and '&'-line text (type 12)
// decoder streams; see fuzz/textdec.h for the input layout and the checks.
#include "fuzz/textdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_QP, IOCOMPRESS_AMPLINE};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 2);
}
