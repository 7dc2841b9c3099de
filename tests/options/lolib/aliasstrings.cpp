// A localisation library for the option tests: the default font-alias
// strings of both groups, reached by the host through ZQKModuleGetString.
#include <cstdint>

namespace {

struct Row {
  uint32_t id;
  const char16_t* text;
};

constexpr Row kRows[] = {
    {0, u"missing"},
    // Display group: count, names from 0x5A3C, lists from 0x5AA0.
    {0x59D8, u"2"},
    {0x5A3C, u"Arial"},
    {0x5A3D, u"Courier"},
    {0x5AA0, u"Helvetica,Liberation Sans"},
    {0x5AA1, u"Courier New"},
    // Print group: count, names from 0x5B68, lists from 0x5BCC.
    {0x5B04, u"1"},
    {0x5B68, u"Times"},
    {0x5BCC, u"Times New Roman,Liberation Serif"},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* ZQKModuleGetString(uint32_t id, uint32_t* length) {
  for (const Row& r : kRows) {
    if (r.id == id) {
      uint32_t n = 0;
      while (r.text[n]) ++n;
      if (length) *length = n;
      return r.text;
    }
  }
  return nullptr;
}
