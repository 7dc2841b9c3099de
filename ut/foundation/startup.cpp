// UTInit and UTDeInit: the reference-counted start-up and shut-down of the
// library. Only the first UTInit and the matching last UTDeInit work; they
// bring up, in order, the global state, the character maps, the assertion
// hooks, the option semaphore and the global option set, and take them down
// in reverse. The host calls both from one thread, so they take no lock.
#include "foundation/globals.h"
#include "zqkut/cache.h"
#include "zqkut/charmap.h"
#include "zqkut/options.h"
#include "zqkut/storage.h"

namespace zqk::foundation {
namespace {

constexpr uint32_t kAnsiDefault = 0x14E40100;  // code page 1252
constexpr uint32_t kOemDefault = 0x11B50100;   // code page 437
constexpr uint32_t kMacDefault = 0x80000100;   // Macintosh Roman

void defaultZeroCharSets() {
  if (charSet(UTGD_ANSICHARSET) == 0) charSet(UTGD_ANSICHARSET) = kAnsiDefault;
  if (charSet(UTGD_OSCHARSET) == 0) charSet(UTGD_OSCHARSET) = kAnsiDefault;
  if (charSet(UTGD_OEMCHARSET) == 0) charSet(UTGD_OEMCHARSET) = kOemDefault;
  if (charSet(UTGD_MACCHARSET) == 0) charSet(UTGD_MACCHARSET) = kMacDefault;
}

}  // namespace
}  // namespace zqk::foundation

extern "C" {

ZQKAPI uint32_t UTInit(void) {
  using namespace zqk::foundation;
  defaultZeroCharSets();
  uint32_t& count = initCount();
  if (count != 0) {
    ++count;
    return UTERR_OK;
  }
  (void)UTInitGlobals();  // its failure does not change the answer
  const uint32_t maps = UTMapInit();
  UTAssertInit();
  (void)UTInitOptionSemaphore();
  (void)UTLoadDefaultOptions();
  ++count;  // counted whatever the character maps answered
  return maps;
}

ZQKAPI uint32_t UTDeInit(void) {
  using namespace zqk::foundation;
  uint32_t& count = initCount();
  if (count == 0) return UTERR_OK;
  if (--count != 0) return UTERR_OK;
  UTCleanupGlobalOptions();
  UTCloseOptionSemaphore();
  UTAssertDeInit();
  (void)UTMapDeInit();
  return UTFinalDeInit();
}

}  // extern "C"
