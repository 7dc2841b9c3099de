// UTBailOutEx and the bail-out frame markers.
#include <cstdio>

#include "foundation/guard.h"
#include "zqkut/foundation.h"

extern "C" void Win32VDebugString(const char* text);

namespace zqk {

void bailOut(uint32_t code) { throw BailOutException(UT_BAILOUT_EXCEPTION(code)); }

}  // namespace zqk

extern "C" {

void UTBailOutEx(uint32_t code, const char* text, uint32_t number) {
  if (text) {
    char num[16];
    std::snprintf(num, sizeof num, "%d\n", static_cast<int>(number));
    Win32VDebugString("UTBailOut ");
    Win32VDebugString(text);
    Win32VDebugString(" ");
    Win32VDebugString(num);
  }
  zqk::bailOut(code);
}

int32_t UTPushBailOut(void) { return 1; }
void UTPopBailOut(void) {}

}  // extern "C"
