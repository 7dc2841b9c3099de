// Cursor tokens: each cursor is the address of one static byte.
#include "platform/cursor.h"

#include <atomic>

namespace zqk::platform {
namespace {

char gArrow, gWait, gModule1, gModule2;
std::atomic<void*> gCurrent{nullptr};

}  // namespace

void* stockCursor(StockCursor which) { return which == StockCursor::Wait ? &gWait : &gArrow; }

void* moduleCursor(uint32_t resourceId) {
  switch (resourceId) {
    case 1: return &gModule1;
    case 2: return &gModule2;
    default: return nullptr;
  }
}

void* setCursor(void* cursor) { return gCurrent.exchange(cursor); }

}  // namespace zqk::platform
