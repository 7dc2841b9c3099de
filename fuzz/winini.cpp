// The win.ini reader: lookups of fixed and input-chosen names in any text.
// The first byte of the input splits it into a key name and the file text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ansitext.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  size_t keyLength = data[0] % 16;
  if (keyLength > size - 1) keyLength = size - 1;
  std::string_view key(reinterpret_cast<const char*>(data + 1), keyLength);
  std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
  using namespace zqk::platform;
  for (const char16_t* k : {u"sDecimal", u"iCountry", u"s1159"}) (void)profileLookup(text, u"Intl", k);
  (void)profileLookup(text, u"Intl", utf8ToUtf16(key));
  return 0;
}
