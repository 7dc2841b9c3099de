// The registry stand-in's hive file reader: any input parses without fault,
// and what it keeps writes out and reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  using namespace zqk::platform::regfile;
  Key root;
  parseHive(std::string_view(reinterpret_cast<const char*>(data), size), &root);
  std::string text = serialiseHive(root);
  Key again;
  if (!parseHive(text, &again) || serialiseHive(again) != text) std::abort();
  return 0;
}
