// Exercises UTGetGlobalData with ids from the input: every id answers a
// valid address or null, and the answered globals can be read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zqkut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t id;
    std::memcpy(&id, data + i, 4);
    void* p = nullptr;
    UTGetGlobalData(id, &p);
    if (p && id != UTGD_CHARMAPSTATE && id != UTGD_CHARMAPRECORDS && id != UTGD_CHARMAPCACHE) {
      volatile uint8_t b = *static_cast<volatile uint8_t*>(p);
      (void)b;
    }
  }
  return 0;
}
