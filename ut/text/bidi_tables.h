// The BiDi and Arabic shaping tables (generated into bidi_tables.cpp by
// tools/gen_bidi_tables.cpp).
//
// Character classes, one nibble per code point U+0000-U+FFFF, the even code
// point in the high nibble: 0 other (unassigned, controls but tab, U+FEFF,
// private use), 1 L, 2 R, 3 EN, 4 ES, 5 ET, 6 AN, 7 CS, 8 line and paragraph
// separator, 9 S (tab), 10 WS, 11 ON and the explicit codes, 13 and 14 the
// opening and closing parenthesis. Class 12 (E) is never stored: the
// resolution gives it to characters that take the embedding's side.
#ifndef ZQK_TEXT_BIDI_TABLES_H
#define ZQK_TEXT_BIDI_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace zqk::text {

struct BidiClassRange {
  uint16_t first, last;
  uint8_t cls;
};

using BidiClassTable = std::array<uint8_t, 0x8000>;

template <size_t N>
constexpr BidiClassTable buildBidiClasses(const BidiClassRange (&ranges)[N]) {
  BidiClassTable t{};
  for (const BidiClassRange& r : ranges)
    for (uint32_t c = r.first; c <= r.last; ++c)
      t[c >> 1] = uint8_t(t[c >> 1] | (c & 1 ? r.cls : r.cls << 4));
  return t;
}

extern const BidiClassTable kBidiClasses;

inline uint8_t bidiClass(uint16_t c) {
  const uint8_t b = kBidiClasses[c >> 1];
  return c & 1 ? b & 0x0F : b >> 4;
}

// A shaping row; forms are 0 where the letter has none.
struct ShapingRow {
  uint16_t letter, type, isolated, final, medial, initial;
};

// Row 0 is empty (type 5); rows 1-50 are U+0621-U+0652 (row = letter - 0x620);
// rows 51-88 the further letters, searched in order; row 89 (letter 0) ends
// the table.
constexpr size_t kShapingRowCount = 90;
constexpr size_t kFirstFurtherRow = 51;
extern const ShapingRow kShapingRows[kShapingRowCount];

}  // namespace zqk::text

#endif
