// A localisation library for the option-store tests: one default display
// font alias, reached by the host through ZQKModuleGetString.
#include <cstdint>

namespace {

struct Row {
  uint32_t id;
  const char16_t* text;
};

// Display group: the count, then name 0 and list 0.
constexpr Row kRows[] = {{0x59D8, u"1"}, {0x5A3C, u"Arial"}, {0x5AA0, u"Helvetica"}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* ZQKModuleGetString(uint32_t id, uint32_t* length) {
  for (const Row& r : kRows) {
    if (r.id != id) continue;
    uint32_t n = 0;
    while (r.text[n]) ++n;
    if (length) *length = n;
    return r.text;
  }
  return nullptr;
}
