// The assertion hooks: a failed assertion is reported to the host; the other
// entry points exist for callers and do nothing.
#include "zqkut/cache.h"

extern "C" uint32_t Win32VOnAssertionFailure(void* a1, void* a5, uint32_t a4, void* a2, uint32_t a3);

extern "C" {

void UTAssertInit(void) {}
void UTAssertDeInit(void) {}
int32_t UTSetAssertionLogFile(void) { return 0; }
int32_t UTCloseAssertionLogFile(void) { return 0; }
int32_t UTAssertionLogMessage(void) { return 0; }

uint32_t UTAssertionFailure(void* a1, void* a2, uint32_t a3, uint32_t a4, void* a5) {
  return Win32VOnAssertionFailure(a1, a5, a4, a2, a3);
}

}  // extern "C"
