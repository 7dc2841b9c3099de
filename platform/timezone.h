// GetTimeZoneInformation's counterpart: the biases of the local time zone,
// from the C library's zone rules (TZ, else the system's zone).
#ifndef ZQK_PLATFORM_TIMEZONE_H
#define ZQK_PLATFORM_TIMEZONE_H

#include <cstdint>

namespace zqk::platform {

// Minutes, with UTC = local standard time + bias (west of UTC is positive).
// The zone's standard-time offset is all in bias; standardBias is 0, as
// Windows reports it for nearly every zone.
struct TimeZoneBias {
  int32_t bias;
  int32_t standardBias;
};

// Reads the zone again on every call, so a changed TZ is seen.
TimeZoneBias timeZoneBias();

}  // namespace zqk::platform

#endif
