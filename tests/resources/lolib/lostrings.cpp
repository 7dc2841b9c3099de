// A small localisation library for the tests: one string table per build
// variant (ZQK_LO_BASE, ZQK_LO_DE, ZQK_LO_PT, ZQK_LO_ANNO), reached by the
// host through ZQKModuleGetString.
#include <cstdint>

namespace {

struct Row {
  uint32_t id;
  const char16_t* text;
};

constexpr Row kRows[] = {
#if defined(ZQK_LO_BASE)
    {0, u"base: no text"},
    {117, u"base: not the map file"},  // this library's own table comes first
    {500, u"base five hundred"},
    {501, u"Gr\u00FC\u00DFe \u4E2D"},
    {13000, u"HO:ab"},
    {0x4394, u"base: success"},
    {0x4395, u"base: general failure"},
    {0x4396, u"base: bad argument"},
#elif defined(ZQK_LO_DE)
    {0, u"de: kein Text"},
    {500, u"de f\u00FCnfhundert"},
    {13000, u"HO:xyz"},
#elif defined(ZQK_LO_PT)
    {0, u"pt: sem texto"},
    {500, u"pt quinhentos"},
#endif
    {0xFFFFFFFF, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const char16_t* ZQKModuleGetString(uint32_t id, uint32_t* length) {
  for (const Row& r : kRows) {
    if (r.text && r.id == id) {
      uint32_t n = 0;
      while (r.text[n]) ++n;
      if (length) *length = n;
      return r.text;
    }
  }
  return nullptr;
}
