// Built-in defaults of the option table, the exported default and regional
// entry points, the localised day and month names and the time zone.
#include "options/defaults.h"

#include <cstring>
#include <optional>

#include "foundation/globals.h"
#include "foundation/guard.h"
#include "options/optiondata.h"
#include "options/optiontable.h"
#include "platform/tempfile.h"
#include "zqkut/resources.h"

namespace zqk::options {
namespace {

UTOptionSet* globalOptionSet() {
  return static_cast<UTOptionSet*>(__atomic_load_n(&foundation::optionSetPointer(), __ATOMIC_ACQUIRE));
}

// Holds "Data.Options" while the global set is stored into.
class StoreScope {
 public:
  explicit StoreScope(const UTOptionSet& set) {
    if (set.flags & UTOPTSET_GLOBAL) lock_.emplace(UTGD_OPTIONSLOCK);
  }

 private:
  std::optional<foundation::NamedLockGuard> lock_;
};

// Text into a field of width bytes, NUL-padded to its end.
void putText(uint8_t* field, uint32_t width, const char* text) {
  size_t n = strnlen(text, width - 1);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, width - n);
}

void storeDefault(UTOptionData& d, const OptionInfo& o) {
  uint8_t* f = blockBytes(d) + o.offset;
  const Default& def = o.def;
  switch (def.kind) {
    case DefaultKind::Values:
      if (o.width == 2)
        store<uint16_t>(d, o.offset, static_cast<uint16_t>(def.values[0]));
      else
        std::memcpy(f, def.values, 4u * def.count);  // a Bit entry: its whole word
      break;
    case DefaultKind::Text:
      putText(f + def.at, o.width - def.at, def.text);
      break;
    case DefaultKind::Font: {
      // On Linux there is no screen font to ask: the face stays "Arial"
      // whatever the code page.
      UTOptionFont font{};
      std::memcpy(font.face, kDefaultFontFace, sizeof kDefaultFontFace);
      font.size = kDefaultFontSize;
      font.flags = kDefaultFontFlags;
      std::memcpy(f, &font, sizeof font);
      break;
    }
    case DefaultKind::TempDir:
      // The system temporary directory; empty when it does not fit.
      if (o.kind == Kind::TempDir) {
        store<uint32_t>(d, o.offset + layout::kTempDirType, 1);
        f += layout::kTempDirPath;
        std::memset(f, 0, layout::kTempDirPathSize);
        (void)platform::systemTempDirectory(reinterpret_cast<char*>(f), layout::kTempDirPathSize);
      } else {
        std::memset(f, 0, o.width);
        (void)platform::systemTempDirectory(reinterpret_cast<char*>(f), o.width);
      }
      break;
    case DefaultKind::Zero:
      std::memset(f, 0, o.width);
      break;
    case DefaultKind::None:
    case DefaultKind::Regional:
    case DefaultKind::MarkOnly:
      break;
  }
}

// Ids of the localised names and where they go.
struct NameRun {
  uint32_t firstId;
  uint32_t count;
};
constexpr NameRun kDayNames[] = {{0x100C8, 14}};
constexpr NameRun kMonthNames[] = {{0x100DC, 13}, {0x100F0, 13}};
constexpr uint32_t kNameCopyUnits = 15;  // 14 units and a NUL of each 16-unit slot

// Fills the slots of a names block from its runs of string ids; the result
// of the last string fetched, or `result` when there is none.
template <size_t N>
uint32_t fetchNames(const NameRun (&runs)[N], char16_t (*slots)[layout::kNameUnits], uint32_t result) {
  uint32_t slot = 0;
  for (const NameRun& run : runs)
    for (uint32_t i = 0; i < run.count; ++i) result = UTGetWordString(run.firstId + i, slots[slot++], kNameCopyUnits);
  return result;
}

}  // namespace

void storeTableDefaults(UTOptionData& d) {
  d.size = kBlockSize;
  d.pendingCount = 0;
  for (const OptionInfo& o : kOptions) {
    if (o.def.kind == DefaultKind::None || o.def.kind == DefaultKind::Regional) continue;
    storeDefault(d, o);
    (void)markSetHere(d, o.id);
  }
  store<uint32_t>(d, kReservedDefaultOne, 1);
}

}  // namespace zqk::options

using namespace zqk::options;

extern "C" {

ZQKAPI void UTInitDefaultOptions(UTOptionSet* set) {
  if (!set) return;
  zqk::guardExportVoid([set] {
    StoreScope scope(*set);
    storeTableDefaults(set->data);
    applyRegionalRegistry(set->data);
  });
}

ZQKAPI void UTInitDynamicOptions(UTOptionSet* set) {
  if (!set) return;
  zqk::guardExportVoid([set] {
    StoreScope scope(*set);
    applyDynamicOptions(set->data);
  });
}

ZQKAPI uint32_t UTFinalInit(void) {
  return zqk::guardExport<uint32_t>(UTERR_OK, [](uint32_t& result) -> uint32_t {
    UTOptionSet* set = globalOptionSet();
    if (!set) return result = UTERR_NOMEMORY;  // no global set to fill
    using Slots = char16_t[layout::kNameUnits];
    Slots days[layout::kDayNames], months[layout::kMonthNames];
    char suffix[layout::kSuffixSize + 1] = {};
    {
      StoreScope scope(*set);
      const uint8_t* block = blockBytes(set->data);
      std::memcpy(suffix, block + fieldOffset(UTOPT_LANGSUFFIX) + layout::kSuffixText, layout::kSuffixSize);
      std::memcpy(days, block + fieldOffset(UTOPT_DAYNAMES), sizeof days);
      std::memcpy(months, block + fieldOffset(UTOPT_MONTHNAMES), sizeof months);
    }
    (void)UTGetLOHandle(suffix);
    result = fetchNames(kDayNames, days, result);
    result = fetchNames(kMonthNames, months, result);
    StoreScope scope(*set);
    uint8_t* block = blockBytes(set->data);
    std::memcpy(block + fieldOffset(UTOPT_DAYNAMES), days, sizeof days);
    std::memcpy(block + fieldOffset(UTOPT_MONTHNAMES), months, sizeof months);
    return result;
  });
}

ZQKAPI int32_t UTGetTimezone(void) {
  UTOptionSet* set = globalOptionSet();
  if (!set) return 0;
  int32_t zone = __atomic_load_n(reinterpret_cast<const int32_t*>(blockBytes(set->data) + fieldOffset(UTOPT_TIMEZONE)),
                                 __ATOMIC_RELAXED);
  return zone >= kTimeZoneSystemFloor ? zone - kTimeZoneSystemBase : zone;
}

}  // extern "C"
