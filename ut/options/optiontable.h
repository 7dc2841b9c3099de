// The option table: every option id the library knows, with where its value
// lives in UTOptionData, what the value looks like, what the defaults store,
// where the registry keeps it, and how the option code treats it when it is
// stored, pushed to the global set, copied between sets and applied by
// group. The option functions are driven by this one table; per-id rules that
// no column can express (value checks and mappings) stay with those functions.
//
// Row order is ascending id (checked at compile time); lookups are binary
// searches.
#ifndef ZQK_OPTIONS_OPTIONTABLE_H
#define ZQK_OPTIONS_OPTIONTABLE_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "zqkut/options.h"

namespace zqk::options {

// Shape of the stored value.
enum class Kind : uint8_t {
  NoField,       // no field at all (id 28)
  U32,           // one u32
  I32,           // one i32 (time zone)
  U16,           // one u16
  U32s,          // width / 4 u32 values
  Bit,           // the bits `mask` of the u32 word at offset (shared with other ids)
  Text,          // 8-bit text, NUL-terminated within the width
  Bytes,         // a record kept as it stands
  Font,          // UTOptionFont
  Sized,         // u32 length, then up to width - 4 data bytes (layout::kSized*)
  OwnedSizePtr,  // u32 size, pointer, second pointer to the same heap block (layout::kOwnedA*)
  OwnedPtrSize,  // pointer to a heap block, u32 size (layout::kOwnedB*)
  CopyArea,      // pointer to the set's own copy area, u64 selector, copy area (layout::kCopy*)
  FuncPtr,       // a caller's function pointer
  AliasTable,    // UTFontAliasTable
  NodeChain,     // u32 count, pointer to a chain of 264-byte nodes (layout::kChain*)
  TempDir,       // u32 not stored, u32 name type, 256-byte path (layout::kTempDir*)
  LangSuffix,    // u32, then 8 bytes of 8-bit text (layout::kSuffix*)
};

// Inner layout of the multi-part kinds (offsets from the field's start).
namespace layout {
constexpr uint32_t kSizedLength = 0, kSizedData = 4;
constexpr uint32_t kOwnedASize = 0, kOwnedAPtr = 4, kOwnedAPtr2 = 12;
constexpr uint32_t kOwnedBPtr = 0, kOwnedBSize = 8;
// The selector picks 78 bytes (1) or 39 bytes (other values) from the
// caller's record; the byte pair after the area is zeroed on every store.
constexpr uint32_t kCopyPtr = 0, kCopySelector = 8, kCopyArea = 16, kCopyAreaSize = 78;
// A node is 256 data bytes followed by the next pointer.
constexpr uint32_t kChainCount = 0, kChainHead = 8, kChainNodeData = 256, kChainNodeSize = 264;
constexpr uint32_t kTempDirType = 4, kTempDirPath = 8, kTempDirPathSize = 256;
constexpr uint32_t kSuffixText = 4, kSuffixSize = 8;

// The regional number, date and time format block (0x52AF9), copied in and
// out of the block as a whole.
struct RegionalFormats {
  char decimalSeparator;
  char thousandsSeparator;
  char dateSeparator;
  char timeSeparator;
  char currency[8];         // 8-bit text
  char16_t am[4];           // 16-bit designators, amBytes / pmBytes long
  char16_t pm[4];
  uint32_t amBytes;
  uint32_t pmBytes;
  uint16_t currencyPosition;
  uint16_t dateOrder;
  uint16_t yearDigits;      // 2 or 4
  uint16_t monthLetters;    // letters of the month in the short date
  uint16_t dayLetters;
  uint16_t shortDateStyle;  // 5 two-digit years, 6 four-digit, 0 no short date
};
static_assert(sizeof(RegionalFormats) == 48 && offsetof(RegionalFormats, am) == 12 &&
              offsetof(RegionalFormats, amBytes) == 28 && offsetof(RegionalFormats, currencyPosition) == 36 &&
              offsetof(RegionalFormats, shortDateStyle) == 46);

// Localised names: 14 day names (0x52AFA) and 26 month names (0x52AFB), each
// 16 units of 16-bit text (15 and a NUL).
constexpr uint32_t kNameUnits = 16, kDayNames = 14, kMonthNames = 26;
}  // namespace layout

// How a store treats the stored value.
enum class Store : uint8_t {
  Compare,  // replaced only when different; an equal value already set here marks nothing
  Always,   // replaced without comparison, and always marked
};

// What a store on a set other than the global set also stores in the global set.
enum class Push : uint8_t {
  None,
  Value,     // the value as given, with the caller's size
  Adjusted,  // the value after the set's own adjustments (option 112, size 16)
  AsId2,     // stored as id 2 with size 4 (ids 2 and 0x52779)
  Bit200,    // value & 0x200, and only when bit 0x200 of the field changed (0x52A32)
};

// How a copy of a set's changes into another set moves the value.
enum class Copy : uint8_t {
  None,         // nothing to copy (id 28)
  Plain,        // the field's bytes
  WholeWord,    // the whole shared word (filter and misc flags bits)
  OrWord,       // the source's whole word ORed into the destination's (spreadsheet bits)
  OrBit,        // the source's `mask` bits ORed into the destination's word (document bits)
  TextNul,      // the text up to and including its NUL, within the width
  Bounded256,   // a bounded copy of 256 bytes, NUL-padded
  TempDir,      // the name type and the 256-byte path
  OwnedBlock,   // a new heap block of the source's size holding its bytes
  CopyArea,     // the copy area and selector; the pointer aimed at the destination's own area
  AliasTables,  // both font-alias tables freed and deep-copied
  NodeChain,    // the count and every node's data into the destination's own chain
};

// The option group that an apply function moves between sets.
enum class Group : uint8_t { None, Print, Display, Clipboard };

// Registry section subkeys of the options key, by number.
enum class Section : uint8_t {
  None = 0,
  Documents = 1,
  Spreadsheets = 2,
  Databases = 3,
  Bitmaps = 4,
  Drawings = 5,
  Archives = 6,
  Charts = 7,
  System = 8,
  Display = 9,
  Printing = 10,
  Clipboard = 11,
};

// Kind of a registry value (the kind UTOptionNameFromId answers).
enum class RegKind : uint8_t { None = 0, Dword = 1, Text = 2, Font = 3, Margins = 4, AliasList = 5 };

// What the defaults store.
enum class DefaultKind : uint8_t {
  None,      // the field is left as it was, and not marked
  Values,    // `count` values: u32 each, or one u16 for a 2-byte field; for a
             // Bit entry the whole shared word
  Text,      // `text` with its NUL, `at` bytes into the field
  Font,      // kDefaultFont
  TempDir,   // the system temporary directory (TempDir kind: name type 1 and the path)
  Regional,  // taken from the regional settings
  Zero,      // every byte of the field zero
  MarkOnly,  // marked set here, nothing stored
};

struct Default {
  DefaultKind kind = DefaultKind::None;
  uint8_t count = 0;
  uint16_t at = 0;
  uint32_t values[4] = {};
  const char* text = nullptr;
};

// The default font record of the font options (the face may be replaced by
// the screen's font on code pages other than 1252).
constexpr char kDefaultFontFace[] = "Arial";
constexpr uint32_t kDefaultFontSize = 20;
constexpr uint16_t kDefaultFontFlags = 0;

struct OptionInfo {
  uint32_t id;
  uint16_t offset;  // within UTOptionData; 0 for NoField
  uint16_t width;   // bytes; a Bit entry gives its word's 4
  Kind kind;
  uint32_t mask = 0;         // Bit entries: the entry's bits of the word
  uint32_t sameFieldAs = 0;  // another id naming this same field, listed before this one
  Store store = Store::Compare;
  Push push = Push::None;
  Copy copy = Copy::Plain;
  Group group = Group::None;
  Section section = Section::None;
  RegKind regKind = RegKind::None;
  const char* regName = nullptr;  // registry value name, when registry-backed
  Default def{};

  // Row builders.
  constexpr OptionInfo always() const { OptionInfo r = *this; r.store = Store::Always; return r; }
  constexpr OptionInfo pushes(Push p) const { OptionInfo r = *this; r.push = p; return r; }
  constexpr OptionInfo copies(Copy c) const { OptionInfo r = *this; r.copy = c; return r; }
  constexpr OptionInfo in(Group g) const { OptionInfo r = *this; r.group = g; return r; }
  constexpr OptionInfo same(uint32_t other) const { OptionInfo r = *this; r.sameFieldAs = other; return r; }
  constexpr OptionInfo reg(Section s, const char* name, RegKind k) const {
    OptionInfo r = *this;
    r.section = s;
    r.regName = name;
    r.regKind = k;
    return r;
  }
  constexpr OptionInfo dflt(Default d) const { OptionInfo r = *this; r.def = d; return r; }
  constexpr OptionInfo values(uint32_t a) const { return dflt({DefaultKind::Values, 1, 0, {a}, nullptr}); }
  constexpr OptionInfo values(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
    return dflt({DefaultKind::Values, 4, 0, {a, b, c, d}, nullptr});
  }
  constexpr OptionInfo text(const char* t, uint16_t at = 0) const {
    return dflt({DefaultKind::Text, 0, at, {}, t});
  }
  constexpr OptionInfo dflt(DefaultKind k) const { return dflt({k, 0, 0, {}, nullptr}); }

  constexpr bool hasField() const { return kind != Kind::NoField; }
  constexpr bool registryBacked() const { return regName != nullptr; }
};

namespace rows {
constexpr OptionInfo field(uint32_t id, uint16_t offset, uint16_t width, Kind kind) {
  OptionInfo r{id, offset, width, kind};
  return r;
}
constexpr OptionInfo u32(uint32_t id, uint16_t offset) { return field(id, offset, 4, Kind::U32); }
// Every bit option is stored without comparison.
constexpr OptionInfo bit(uint32_t id, uint16_t word, uint32_t mask) {
  OptionInfo r{id, word, 4, Kind::Bit};
  r.mask = mask;
  r.store = Store::Always;
  return r;
}
constexpr OptionInfo none(uint32_t id) {
  OptionInfo r{id, 0, 0, Kind::NoField};
  r.copy = Copy::None;
  return r;
}
}  // namespace rows

// Shared words of several options.
constexpr uint16_t kFilterWord = 8456;
constexpr uint16_t kMiscFlagsWord = 8460;
constexpr uint16_t kSpreadsheetWord = 7652;
constexpr uint16_t kDocumentWord = 7624;

// clang-format off
inline constexpr OptionInfo kOptionTable[] = {
  // Ids 1 to 134.
  rows::u32(1, 8892),
  rows::u32(2, 4328).values(1170).pushes(Push::AsId2).in(Group::Display),
  rows::field(3, 8868, 20, Kind::OwnedSizePtr).always().copies(Copy::OwnedBlock),
  rows::u32(4, 8996).values(0),
  rows::u32(5, 9000).values(0),
  rows::u32(6, 8992),
  rows::u32(7, 8888).always(),
  rows::field(8, 9008, 16, Kind::U32s).values(0, 0, 0, 0).always(),
  rows::u32(9, 9440),
  rows::u32(10, 9444),
  rows::u32(15, 9432).values(0),
  rows::u32(16, 9436),
  rows::u32(17, 9048).values(1).always(),
  rows::u32(18, 9040).values(100),
  rows::u32(19, 9004).values(0),
  rows::u32(20, 9052).values(0),
  rows::u32(21, 9056).values(0),
  rows::u32(22, 9060).values(0),
  rows::u32(23, 9064).values(0),
  rows::u32(24, 9068).values(0),
  rows::u32(25, 9024).values(0),
  rows::u32(26, 9028).values(0),
  rows::u32(27, 8904),
  rows::none(28).always(),
  rows::u32(29, 9044).values(1),
  rows::u32(30, 9032).values(1),
  rows::u32(31, 8736),
  rows::u32(32, 8732),
  rows::u32(33, 8728),
  rows::u32(34, 9036).values(96).always(),
  rows::field(35, 8744, 96, Kind::CopyArea).always().copies(Copy::CopyArea),
  rows::u32(36, 8908),
  rows::u32(37, 8840),
  rows::u32(38, 9072).values(0),
  rows::u32(39, 9076),
  rows::u32(40, 9080),
  rows::u32(41, 8896).always(),
  rows::u32(42, 8892).same(1),
  rows::field(43, 8868, 20, Kind::OwnedSizePtr).same(3).always().copies(Copy::OwnedBlock),
  rows::u32(44, 8888).same(7).always(),
  rows::u32(45, 8848).always(),
  rows::u32(47, 8852).always(),
  rows::u32(48, 8844),
  rows::u32(49, 8912),
  rows::u32(50, 8900),
  rows::u32(51, 8856).always(),
  rows::u32(52, 8860),
  rows::u32(53, 8864).always(),
  rows::u32(54, 8916),
  rows::u32(55, 8920).always(),
  rows::u32(56, 8924).always(),
  rows::u32(57, 8928).always(),
  rows::u32(58, 8932).always(),
  rows::u32(59, 8936),
  rows::u32(60, 8940),
  rows::u32(61, 11580),
  rows::field(62, 11588, 1028, Kind::Sized),  // the plain copy moves the length and all 1,024 bytes
  rows::u32(63, 11584),
  rows::u32(64, 12616),
  rows::u32(65, 15616).values(0),
  rows::u32(66, 15612).values(2),
  rows::field(67, 8504, 8, Kind::FuncPtr).dflt(DefaultKind::MarkOnly).pushes(Push::Value),
  rows::field(74, 12620, 256, Kind::Text).copies(Copy::TextNul),
  rows::u32(75, 12876),
  rows::u32(76, 12880),
  rows::u32(77, 12884),
  rows::field(78, 12904, 12, Kind::OwnedPtrSize).always().copies(Copy::OwnedBlock),
  rows::u32(79, 8944),
  rows::u32(80, 9084),
  rows::u32(81, 9088),
  rows::u32(82, 9092),
  rows::u32(83, 9096),
  rows::field(84, 9100, 24, Kind::U32s),
  rows::u32(85, 13952),
  rows::u32(86, 13956),
  rows::u32(87, 13960),
  rows::u32(88, 13964),
  rows::field(89, 13968, 516, Kind::Bytes),
  rows::field(90, 14484, 516, Kind::Bytes),
  rows::u32(91, 12916),
  rows::field(92, 12920, 1028, Kind::Sized),  // as 62
  rows::u32(93, 9124),
  rows::u32(94, 8972),
  rows::u32(95, 8948),
  rows::u32(96, 8952),
  rows::u32(97, 8956).always(),
  rows::field(98, 8156, 2, Kind::U16).values(0),
  rows::u32(99, 15000),
  rows::u32(100, 9136),
  rows::u32(101, 9140),
  rows::field(102, 12888, 2, Kind::U16),
  rows::u32(103, 9128),
  rows::u32(104, 9132),
  rows::u32(105, 12892),
  rows::u32(106, 8976).always(),
  rows::u32(107, 8980).always(),
  rows::bit(108, kMiscFlagsWord, 0x2).pushes(Push::Value).copies(Copy::WholeWord),
  rows::u32(109, 12896),
  rows::u32(110, 15608),
  rows::u32(111, 15004),
  rows::field(112, 8476, 16, Kind::U32s).values(2, 8192, 2048, 7).pushes(Push::Adjusted),
  rows::u32(113, 9144).values(0),
  rows::u32(114, 9148).values(4),
  rows::u32(115, 9152).values(0),
  rows::u32(116, 9156).values(0),
  rows::u32(119, 9160).values(0),
  rows::u32(120, 9164).values(0),
  rows::field(121, 9168, 260, Kind::Bytes).dflt(DefaultKind::Zero),
  rows::u32(127, 8492),
  rows::u32(130, 9428).values(1).always(),
  rows::u32(131, 8984).always(),
  rows::field(132, 15632, 256, Kind::Text).pushes(Push::Value).copies(Copy::Bounded256),
  rows::field(133, 15888, 2, Kind::U16).pushes(Push::Value),
  rows::bit(134, kMiscFlagsWord, 0x4).pushes(Push::Value).copies(Copy::WholeWord),

  // Language suffix and the 0x155F0 family.
  rows::field(0x1272E, 8144, 12, Kind::LangSuffix).text("", layout::kSuffixText)
      .reg(Section::System, "Resource File ID", RegKind::Text),
  rows::u32(0x155F0, 15008),
  rows::field(0x155F1, 15012, 12, Kind::U32s),
  rows::field(0x155F2, 15024, 280, Kind::Bytes),
  rows::field(0x155F3, 15304, 12, Kind::U32s),
  rows::field(0x155F4, 15316, 260, Kind::Text).always().copies(Copy::Bounded256),
  rows::u32(0x155F5, 15576),
  rows::u32(0x155F6, 15580),
  rows::u32(0x155F7, 15584),

  // Filter word and misc flags bits, the unmappable character.
  rows::bit(0x42B5E, kFilterWord, 0x2).pushes(Push::Value).copies(Copy::WholeWord),
  rows::bit(0x42B5F, kFilterWord, 0x4).pushes(Push::Value).copies(Copy::WholeWord),
  rows::bit(0x42B60, kFilterWord, 0x8).pushes(Push::Value).copies(Copy::WholeWord),
  rows::bit(0x42B62, kFilterWord, 0x40).pushes(Push::Value).copies(Copy::WholeWord),
  rows::bit(0x42B64, kFilterWord, 0x200).pushes(Push::Value).copies(Copy::WholeWord),
  rows::bit(0x42B65, kFilterWord, 0x400).pushes(Push::Value).copies(Copy::WholeWord),
  rows::bit(0x42B66, kMiscFlagsWord, 0x1).pushes(Push::Value).copies(Copy::WholeWord)
      .reg(Section::System, "Misc Flags", RegKind::Dword),  // the value holds the whole word
  rows::u32(0x42B70, 8516),
  rows::field(0x43B60, 8156, 2, Kind::U16).same(98).values(0)
      .reg(Section::System, "Unmappable character", RegKind::Dword),

  // Display and printing.
  rows::field(0x52774, 4280, 46, Kind::Font).dflt(DefaultKind::Font)
      .reg(Section::Display, "Default font", RegKind::Font).in(Group::Display),
  rows::u32(0x52775, 824).values(0).reg(Section::Printing, "Print header", RegKind::Dword).in(Group::Print),
  rows::field(0x52776, 808, 16, Kind::U32s).values(1440, 1440, 1440, 1440)
      .reg(Section::Printing, "Margin", RegKind::Margins).in(Group::Print),
  rows::field(0x52777, 874, 46, Kind::Font).dflt(DefaultKind::Font)
      .reg(Section::Printing, "Default font", RegKind::Font).in(Group::Print),
  rows::field(0x52778, 828, 46, Kind::Font).dflt(DefaultKind::Font)
      .reg(Section::Printing, "Header font", RegKind::Font).in(Group::Print),
  rows::u32(0x52779, 4328).same(2).values(1170).pushes(Push::AsId2)
      .reg(Section::Display, "Fallback format", RegKind::Dword).in(Group::Display),
  rows::field(0x5277B, 940, 128, Kind::Text).text("%F").always().copies(Copy::TextNul)
      .reg(Section::Printing, "Job name", RegKind::Text).in(Group::Print),
  rows::u32(0x5277C, 920).values(1),
  rows::u32(0x5277D, 924).values(0),
  rows::u32(0x5277E, 928).values(0),
  rows::u32(0x5277F, 932).values(0).reg(Section::Printing, "Collate", RegKind::Dword),
  rows::u32(0x52780, 936).values(1),
  rows::u32(0x52781, 4332),
  rows::u32(0x52782, 1068).values(1).reg(Section::Printing, "Use Document Page Settings", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x52783, 4360).values(100).reg(Section::Display, "Font Scaling Factor", RegKind::Dword),
  rows::field(0x52784, 4368, 3208, Kind::AliasTable).dflt(DefaultKind::MarkOnly).always()
      .copies(Copy::AliasTables).reg(Section::Display, "Font Alias", RegKind::AliasList),
  rows::field(0x52785, 1072, 3208, Kind::AliasTable).dflt(DefaultKind::MarkOnly).always()
      .copies(Copy::AliasTables).reg(Section::Printing, "Font Alias", RegKind::AliasList),
  rows::u32(0x52786, 4364).values(100),
  rows::field(0x52787, 15592, 16, Kind::NodeChain).always().copies(Copy::NodeChain),

  // Documents.
  rows::u32(0x527D9, 7584).values(3).reg(Section::Documents, "Display mode", RegKind::Dword),
  rows::field(0x527DD, 7588, 16, Kind::U32s).values(1, 1, 1, 1),
  rows::u32(0x527DE, 7604).values(4).reg(Section::Documents, "Sizing", RegKind::Dword),
  rows::u32(0x527DF, 7608).values(1).reg(Section::Documents, "Wrap mode", RegKind::Dword),
  rows::u32(0x527E0, 7612).values(0),
  rows::u32(0x527E1, 7616).values(0),
  rows::u32(0x527E2, 7620).values(0).reg(Section::Documents, "Disable PosFrames", RegKind::Dword),
  rows::bit(0x527E3, kDocumentWord, 0x1).pushes(Push::Value).copies(Copy::OrBit),
  rows::bit(0x527E4, kDocumentWord, 0x2).values(2).pushes(Push::Value).copies(Copy::OrBit),

  // Bitmaps and drawings.
  rows::u32(0x5283C, 7676).values(0),
  rows::u32(0x52846, 7688).values(1).reg(Section::Bitmaps, "Print aspect ratio", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x52847, 7692).values(0).reg(Section::Bitmaps, "Print border", RegKind::Dword).in(Group::Print),
  rows::u32(0x52848, 7680).values(0).reg(Section::Bitmaps, "Dithering", RegKind::Dword),
  rows::u32(0x52849, 7656).values(1).reg(Section::Bitmaps, "Sizing", RegKind::Dword),
  rows::field(0x5284A, 7660, 16, Kind::U32s).values(1, 1, 1, 1).always(),
  rows::u32(0x5284B, 7696).values(0),
  rows::u32(0x5284C, 7700).values(0).always(),
  rows::u32(0x5284D, 7684).values(0),
  rows::u32(0x528A1, 7724).values(1).reg(Section::Drawings, "Print aspect ratio", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x528A2, 7728).values(0).reg(Section::Drawings, "Print border", RegKind::Dword).in(Group::Print),
  rows::u32(0x528A3, 7704).values(2).reg(Section::Drawings, "Sizing", RegKind::Dword),
  rows::field(0x528A4, 7708, 16, Kind::U32s).values(1, 1, 1, 1).always(),
  rows::u32(0x528A5, 7732).values(0),
  rows::u32(0x528A6, 7736).values(0).always(),
  rows::u32(0x528A7, 7740).values(1),
  rows::u32(0x528A8, 7744).values(0),
  rows::u32(0x528A9, 7748).values(0),

  // Spreadsheets.
  rows::bit(0x52905, kSpreadsheetWord, 0x1).values(7).copies(Copy::OrWord)
      .reg(Section::Spreadsheets, "Display gridlines", RegKind::Dword).in(Group::Display),
  rows::bit(0x52906, kSpreadsheetWord, 0x2).dflt(DefaultKind::MarkOnly).copies(Copy::OrWord)
      .reg(Section::Spreadsheets, "Print gridlines", RegKind::Dword).in(Group::Print),
  rows::bit(0x52907, kSpreadsheetWord, 0x8).dflt(DefaultKind::MarkOnly).copies(Copy::OrWord)
      .reg(Section::Spreadsheets, "Print headings", RegKind::Dword).in(Group::Print),
  rows::u32(0x52908, 7628).values(0).reg(Section::Spreadsheets, "Clipboard flags", RegKind::Dword)
      .in(Group::Clipboard),
  rows::bit(0x5290B, kSpreadsheetWord, 0x10).dflt(DefaultKind::MarkOnly).copies(Copy::OrWord)
      .reg(Section::Spreadsheets, "Draft mode", RegKind::Dword),
  rows::u32(0x5290C, 7632).values(4).reg(Section::Spreadsheets, "Print fit to page", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x5290D, 7636).values(100).reg(Section::Spreadsheets, "Scale to Percent", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x5290E, 7644).values(1).reg(Section::Spreadsheets, "Scale to X High", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x5290F, 7640).values(1).reg(Section::Spreadsheets, "Scale to X Wide", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x52910, 7648).values(1).reg(Section::Spreadsheets, "Print Direction", RegKind::Dword)
      .in(Group::Print),
  rows::bit(0x52911, kSpreadsheetWord, 0x4).dflt(DefaultKind::MarkOnly).copies(Copy::OrWord)
      .reg(Section::Spreadsheets, "Show headings", RegKind::Dword),
  rows::bit(0x52913, kSpreadsheetWord, 0x20).dflt(DefaultKind::MarkOnly).copies(Copy::OrWord),

  // Databases.
  rows::u32(0x52969, 7756).values(1).reg(Section::Databases, "Display gridlines", RegKind::Dword)
      .in(Group::Display),
  rows::u32(0x5296A, 7760).values(1).reg(Section::Databases, "Print gridlines", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x5296B, 7768).values(1).reg(Section::Databases, "Print headings", RegKind::Dword)
      .in(Group::Print),
  rows::u32(0x5296C, 7752).values(0).reg(Section::Databases, "Clipboard flags", RegKind::Dword)
      .in(Group::Clipboard),
  rows::u32(0x5296D, 7772).values(1).reg(Section::Databases, "Field names to clipboard", RegKind::Dword)
      .in(Group::Clipboard),
  rows::u32(0x5296E, 7780).values(0).reg(Section::Databases, "Draft mode", RegKind::Dword),
  rows::u32(0x5296F, 7776).values(1).reg(Section::Databases, "Print fit to page", RegKind::Dword)
      .in(Group::Print),

  // Clipboard.
  rows::u32(0x529CD, 8064).values(1923).reg(Section::Clipboard, "Format flags", RegKind::Dword)
      .in(Group::Clipboard),
  rows::field(0x529CE, 8068, 46, Kind::Font).dflt(DefaultKind::Font)
      .reg(Section::Clipboard, "Default font", RegKind::Font).in(Group::Clipboard),

  // System.
  rows::u32(0x52A31, 8120).values(0).reg(Section::System, "Dialog flags", RegKind::Dword),
  rows::u32(0x52A32, 8124).values(0).pushes(Push::Bit200),
  rows::u32(0x52A33, 8128).dflt(DefaultKind::Regional),
  rows::u32(0x52A34, 8132).values(18).reg(Section::System, "Scroll flags", RegKind::Dword),
  rows::u32(0x52A35, 8140).values(0).reg(Section::System, "Ole flags", RegKind::Dword),
  rows::u32(0x52A36, 8160).values(0).pushes(Push::Value).reg(Section::System, "FI flags", RegKind::Dword),
  rows::field(0x52A37, 8164, 264, Kind::TempDir).dflt(DefaultKind::TempDir).always()
      .pushes(Push::Value).copies(Copy::TempDir).reg(Section::System, "TempFile Path", RegKind::Text),
  rows::u32(0x52A38, 8428).values(1),
  rows::field(0x52A39, 8432, 24, Kind::Bytes).pushes(Push::Value),  // three 8-byte values
  rows::u32(0x52A3A, 8512).values(4).pushes(Push::Value),
  rows::u32(0x52A45, 8464).values(0).pushes(Push::Value)
      .reg(Section::System, "Use ZMR Internal Rendering", RegKind::Text),

  // Archives.
  rows::u32(0x52A95, 7784).values(0).always(),
  rows::u32(0x52A96, 7788).values(1).reg(Section::Archives, "Sort order", RegKind::Dword).in(Group::Display),
  rows::field(0x52A99, 7796, 260, Kind::Text).dflt(DefaultKind::TempDir).always().copies(Copy::TextNul)
      .reg(Section::Archives, "Output Path", RegKind::Text),
  rows::u32(0x52A9A, 7792).values(0).reg(Section::Archives, "Flags", RegKind::Dword),
  rows::u32(0x52A9D, 8056).values(0).reg(Section::Archives, "Full Path", RegKind::Dword),
  rows::u32(0x52A9E, 8060).always(),

  // Regional and localised blocks.
  rows::field(0x52AF9, 11084, 48, Kind::Bytes).dflt(DefaultKind::Regional),
  rows::field(0x52AFA, 11132, 448, Kind::Bytes),
  rows::field(0x52AFB, 10252, 832, Kind::Bytes).dflt(DefaultKind::MarkOnly),

  // Time zone, display order, filter word, character set.
  rows::field(0x52B03, 8468, 4, Kind::I32).values(0).pushes(Push::Value),
  rows::u32(0x52B2B, 7576).values(0).reg(Section::Display, "Reorder Method", RegKind::Dword),
  rows::bit(0x52B5D, kFilterWord, 0x1).values(0).pushes(Push::Value).copies(Copy::WholeWord)
      .reg(Section::System, "Filter Optimization", RegKind::Dword),
  rows::bit(0x52B61, kFilterWord, 0x20).pushes(Push::Value).copies(Copy::WholeWord),
  rows::u32(0x52B62, 8496),
  rows::bit(0x52B63, kFilterWord, 0xFFFF0000u).pushes(Push::Value).copies(Copy::WholeWord)
      .reg(Section::System, "Filter Reserved", RegKind::Dword),
  rows::bit(0x52B67, kFilterWord, 0x800).pushes(Push::Value).copies(Copy::WholeWord),
  rows::u32(0x53BC4, 8472).values(0).pushes(Push::Value),
};
// clang-format on

inline constexpr std::span<const OptionInfo> kOptions{kOptionTable};

// Reserved bytes of the block: written as they stand, never interpreted.
struct Reserved {
  uint16_t offset;
  uint16_t width;
};
inline constexpr Reserved kReservedRanges[] = {
    {4326, 2},  {4336, 24},  {7580, 4},   {7764, 4},   {8114, 6},   {8136, 4},   {8158, 2},
    {8500, 4},  {8520, 208}, {8740, 4},   {8960, 12},  {8988, 4},   {12890, 2},  {12900, 4},
    {13948, 4}, {15588, 4},  {15620, 4},  {15624, 8},  {15890, 6},
};
// The reserved word that the defaults set to 1, and the 8 bytes that the
// conversion of an older layout sets to 0.
constexpr uint16_t kReservedDefaultOne = 7764;
constexpr uint16_t kReservedConvertZero = 15624;

// Index of an id's row, or kOptions.size() for an id the library does not know.
constexpr size_t optionIndex(uint32_t id) {
  size_t lo = 0, hi = kOptions.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (kOptions[mid].id < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < kOptions.size() && kOptions[lo].id == id ? lo : kOptions.size();
}

// Table row of an id, or null for an id the library does not know.
constexpr const OptionInfo* findOption(uint32_t id) {
  size_t i = optionIndex(id);
  return i < kOptions.size() ? &kOptions[i] : nullptr;
}

// Offset of a known id's field (compile-time use).
consteval uint16_t fieldOffset(uint32_t id) { return kOptions[optionIndex(id)].offset; }

}  // namespace zqk::options

#endif
