// Compile-time checks of the option table: the rules every row must keep so
// that the option code can trust the table without checking it again.
#include "options/optiontable.h"

namespace zqk::options {
namespace {

constexpr bool ascendingIds() {
  for (size_t i = 1; i < kOptions.size(); ++i)
    if (kOptions[i - 1].id >= kOptions[i].id) return false;
  return true;
}

// Every field lies inside one of the two option-field regions of the block,
// never in a header or an id list.
constexpr bool fieldsInRegions() {
  for (const OptionInfo& o : kOptions) {
    if (!o.hasField()) {
      if (o.offset != 0 || o.width != 0) return false;
      continue;
    }
    uint32_t end = uint32_t{o.offset} + o.width;
    bool first = o.offset >= 808 && end <= 9448;
    bool second = o.offset >= 10252 && end <= UT_OPTIONDATA_SIZE;
    if (!first && !second) return false;
  }
  return true;
}

// Bit entries sit on the four shared words with a mask; other entries carry
// no mask.
constexpr bool bitEntries() {
  for (const OptionInfo& o : kOptions) {
    bool word = o.offset == kFilterWord || o.offset == kMiscFlagsWord || o.offset == kSpreadsheetWord ||
                o.offset == kDocumentWord;
    if ((o.kind == Kind::Bit) != (o.mask != 0)) return false;
    if (o.kind == Kind::Bit && (!word || o.width != 4 || o.store != Store::Always)) return false;
  }
  return true;
}

// A same-field row names an earlier row with the same offset, width and kind.
constexpr bool sameFields() {
  for (const OptionInfo& o : kOptions) {
    if (o.sameFieldAs == 0) continue;
    size_t i = optionIndex(o.sameFieldAs);
    if (i == kOptions.size()) return false;
    const OptionInfo& other = kOptions[i];
    if (other.id >= o.id || other.offset != o.offset || other.width != o.width || other.kind != o.kind)
      return false;
  }
  return true;
}

// Registry-backed rows have all three registry columns; others none.
constexpr bool registryColumns() {
  for (const OptionInfo& o : kOptions) {
    bool any = o.regName != nullptr || o.section != Section::None || o.regKind != RegKind::None;
    bool all = o.regName != nullptr && o.section != Section::None && o.regKind != RegKind::None;
    if (any != all) return false;
  }
  return true;
}

// A u16 field's default is one value; other value defaults fit the field.
constexpr bool defaultsFit() {
  for (const OptionInfo& o : kOptions) {
    if (o.def.kind == DefaultKind::Values) {
      uint32_t bytes = o.width == 2 ? 2 : 4u * o.def.count;
      if (bytes != o.width) return false;
    }
    if (o.def.kind == DefaultKind::Text) {
      uint32_t len = 0;
      while (o.def.text[len]) ++len;
      if (o.def.at + len + 1 > o.width) return false;
    }
  }
  return true;
}

static_assert(kOptions.size() == 227, "the library knows 227 option ids");
static_assert(ascendingIds(), "rows must be in ascending id order");
static_assert(fieldsInRegions());
static_assert(bitEntries());
static_assert(sameFields());
static_assert(registryColumns());
static_assert(defaultsFit());
static_assert(sizeof(layout::RegionalFormats) == kOptions[optionIndex(UTOPT_FORMATS)].width);
static_assert(layout::kNameUnits * 2 * layout::kDayNames == kOptions[optionIndex(UTOPT_DAYNAMES)].width);
static_assert(layout::kNameUnits * 2 * layout::kMonthNames == kOptions[optionIndex(UTOPT_MONTHNAMES)].width);
static_assert(offsetof(UTOptionData, printAliases) == fieldOffset(UTOPT_PRINTFONTALIAS));
static_assert(offsetof(UTOptionData, displayAliases) == fieldOffset(UTOPT_DISPLAYFONTALIAS));

}  // namespace
}  // namespace zqk::options
