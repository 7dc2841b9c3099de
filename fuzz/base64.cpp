// Fuzz target of the base64 (type 2) and UTF-7 (type 21) decoder streams;
// see fuzz/textdec.h for the input layout and the checks. Base64 content
// without white space is one unbroken line, which UTBase64Decode decodes
// too: its bytes must be a prefix of the stream's, and all of them when
// every character is in the alphabet.
#include "fuzz/textdec.h"
#include "zqkut.h"

namespace {

void checkString(uint32_t type, const uint8_t* content, size_t size, const zqk::fuzz::TextOutcome& plain) {
  if (type != IOCOMPRESS_BASE64 || size == 0 || plain.open != 0 || plain.out.size() >= zqk::fuzz::kTextOutCap)
    return;
  bool alphabetOnly = true;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = content[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
      alphabetOnly = false;
  }
  std::vector<uint8_t> out(size);
  uint32_t n = 0;
  if (UTBase64Decode(content, static_cast<uint32_t>(size), out.data(), static_cast<uint32_t>(out.size()), &n) != 0)
    zqk::fuzz::textFail("UTBase64Decode refuses a string", type);
  if (n > plain.out.size() || !std::equal(out.begin(), out.begin() + n, plain.out.begin()) ||
      (alphabetOnly && n != plain.out.size()))
    zqk::fuzz::textFail("UTBase64Decode and the stream disagree", type);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint32_t kTypes[] = {IOCOMPRESS_BASE64, IOCOMPRESS_UTF7};
  return zqk::fuzz::runTextDecoder(data, size, kTypes, 2, checkString);
}
