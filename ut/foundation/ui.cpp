// Cursor and colour helpers.
#include "platform/cursor.h"
#include "zqkut/resources.h"

using zqk::platform::StockCursor;

extern "C" {

// Kinds 2, 3 and 4 select the wait cursor and module cursors 1 and 2. Any other value, 0 and 1
// included, gets the arrow, so no kind is refused.
ZQKAPI void* UTSetCursor(uint16_t kind) {
  void* cursor;
  switch (kind) {
    case 2: cursor = zqk::platform::stockCursor(StockCursor::Wait); break;
    case 3: cursor = zqk::platform::moduleCursor(1); break;
    case 4: cursor = zqk::platform::moduleCursor(2); break;
    default: cursor = zqk::platform::stockCursor(StockCursor::Arrow); break;
  }
  return zqk::platform::setCursor(cursor);
}

ZQKAPI uint32_t UTSO2GDIColor(uint32_t colour) { return colour; }

}  // extern "C"
