// Built-in defaults of the option table, the exported default and regional
// entry points, the localised day and month names and the time zone.
#include "options/defaults.h"

#include <cstring>
#include <optional>

#include "foundation/guard.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "platform/timezone.h"
#include "zqkut/resources.h"

namespace zqk::options {
namespace {

// Holds the global set's store scope while the global set is stored into.
class StoreScope {
 public:
  explicit StoreScope(const UTOptionSet& set) {
    if (isGlobalSet(&set)) store_.emplace();
  }

 private:
  std::optional<GlobalStore> store_;
};

// Ids of the localised names and where they go.
struct NameRun {
  uint32_t firstId;
  uint32_t count;
};
constexpr NameRun kDayNames[] = {{0x100C8, 14}};
constexpr NameRun kMonthNames[] = {{0x100DC, 13}, {0x100F0, 13}};
constexpr uint32_t kNameCopyUnits = 15;  // 14 units and a NUL of each 16-unit slot
static_assert(kDayNames[0].count == layout::kDayNames);
static_assert(kMonthNames[0].count + kMonthNames[1].count == layout::kMonthNames);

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

}  // namespace zqk::options

using namespace zqk::options;

extern "C" {

ZQKAPI void UTInitDefaultOptions(UTOptionSet* set) {
  if (!set) return;
  zqk::guardExportVoid([set] {
    // The font options keep the face "Arial" on every code page: Linux has
    // no screen font to ask for another.
    StoreScope scope(*set);
    fillTableDefaults(set->data);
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
    UTOptionSet* set = globalSet();
    if (!set) return result = UTERR_NOMEMORY;  // no global set to fill
    using Slots = char16_t[layout::kNameUnits];
    Slots days[layout::kDayNames], months[layout::kMonthNames];
    char suffix[layout::kSuffixSize + 1] = {};
    readFieldBytes(*set, fieldOffset(UTOPT_LANGSUFFIX) + layout::kSuffixText, layout::kSuffixSize, suffix);
    readFieldBytes(*set, fieldOffset(UTOPT_DAYNAMES), sizeof days, days);
    readFieldBytes(*set, fieldOffset(UTOPT_MONTHNAMES), sizeof months, months);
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
  UTOptionSet* set = globalSet();
  if (!set) return 0;
  int32_t zone;
  readFieldBytes(*set, fieldOffset(UTOPT_TIMEZONE), sizeof zone, &zone);
  if (zone == kTimeZoneSystemBase) {
    // "The system's zone" itself (what a save leaves in the set): ask now.
    zqk::platform::TimeZoneBias tz = zqk::platform::timeZoneBias();
    return -(tz.bias + tz.standardBias) / 15;
  }
  return zone >= kTimeZoneSystemFloor ? zone - kTimeZoneSystemBase : zone;
}

}  // extern "C"
