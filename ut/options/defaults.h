// Built-in option defaults and the regional settings (internal view).
//
// The defaults come from the option table's Default column
// (fillTableDefaults). Two options
// follow the user's regional settings: the measurement unit and the short
// date come from the registry key "Control Panel\International" whenever the
// defaults are stored, and the number, date and time formats come from the
// win.ini section "Intl", read once per process and reused afterwards.
#ifndef ZQK_OPTIONS_DEFAULTS_H
#define ZQK_OPTIONS_DEFAULTS_H

#include <cstdint>

#include "zqkut/options.h"

namespace zqk::options {

// The regional step of the defaults: with the key "Control Panel\International"
// of the current user, "iMeasure" decides the measurement bit and the margins,
// "sShortDate" the short-date fields of the format block. Nothing changes
// when the key is missing.
void applyRegionalRegistry(UTOptionData& d);

// The win.ini step: the regional flags word and the format block, computed
// on the first call of the process and copied from that result afterwards.
void applyDynamicOptions(UTOptionData& d);

// Forgets the result of applyDynamicOptions, so that the next call reads
// win.ini again. For tests only.
void forgetDynamicOptions();

// Stored values of the time-zone option at or above this one are derived
// from the system's zone (61440 less the zone's bias in 15-minute units);
// 61440 itself means "the system's zone".
constexpr int32_t kTimeZoneSystemBase = 61440;
constexpr int32_t kTimeZoneSystemFloor = 61344;

}  // namespace zqk::options

#endif
