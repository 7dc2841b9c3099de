// Local time-zone biases from glibc's zone data.
#include "platform/timezone.h"

#include <time.h>

#include <mutex>

namespace zqk::platform {

TimeZoneBias timeZoneBias() {
  // tzset() and the `timezone` global it fills are shared process state.
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  tzset();
  // `timezone` is seconds west of UTC for standard time.
  return TimeZoneBias{static_cast<int32_t>(timezone / 60), 0};
}

}  // namespace zqk::platform
