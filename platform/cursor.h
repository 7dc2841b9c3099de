// Cursor stand-in for SetCursor/LoadCursor: there is no window system, so a
// cursor is a token and the current cursor is remembered per process.
#ifndef ZQK_PLATFORM_CURSOR_H
#define ZQK_PLATFORM_CURSOR_H

#include <cstdint>

namespace zqk::platform {

enum class StockCursor { Arrow, Wait };

// The system's arrow or wait cursor.
void* stockCursor(StockCursor which);
// Cursor resource id (1 or 2) of the library's module; null for another id.
void* moduleCursor(uint32_t resourceId);
// Makes cursor current; returns the previous one (null before the first).
void* setCursor(void* cursor);

}  // namespace zqk::platform

#endif
