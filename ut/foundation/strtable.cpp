// The library's own string table. Rows are kept sorted by id (checked at
// compile time) and found by binary search.
#include "foundation/strtable.h"

#include <algorithm>
#include <array>

namespace zqk::foundation {
namespace {

struct Row {
  uint16_t id;
  std::string_view text;
};

constexpr std::array kRows{
    Row{100, "ZQK"},           // registry path components
    Row{101, "Korvane"},
    Row{102, "OEM99"},
    Row{115, "ZQ99PRF.BIN"},   // data-file name
    Row{117, "CMMAP000.BIN"},  // character-map file
    Row{118, "Options"},       // registry key of the options
    Row{10010, "Filter List"}, // registry keys of the two persistent lists
    Row{10011, "Engine List"},
};

static_assert(std::is_sorted(kRows.begin(), kRows.end(), [](const Row& a, const Row& b) { return a.id < b.id; }) &&
                  std::adjacent_find(kRows.begin(), kRows.end(),
                                     [](const Row& a, const Row& b) { return a.id == b.id; }) == kRows.end(),
              "string table rows must be sorted by id without repeats");

template <typename Char>
uint32_t copyOut(std::string_view text, Char* buffer, uint32_t size) {
  if (!buffer || size == 0 || text.empty()) return 0;
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
  for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
  buffer[n] = 0;
  return n;
}

}  // namespace

std::string_view ownString(uint32_t resourceId) {
  auto it = std::lower_bound(kRows.begin(), kRows.end(), resourceId,
                             [](const Row& r, uint32_t id) { return r.id < id; });
  return (it != kRows.end() && it->id == resourceId) ? it->text : std::string_view();
}

uint32_t loadOwnString(uint32_t resourceId, char* buffer, uint32_t size) {
  return copyOut(ownString(resourceId), buffer, size);
}

uint32_t loadOwnString(uint32_t resourceId, char16_t* buffer, uint32_t size) {
  return copyOut(ownString(resourceId), buffer, size);
}

}  // namespace zqk::foundation
