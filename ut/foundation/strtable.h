// The library's own string table: resource id -> text, compiled in from the
// one table in strtable.cpp. The texts are ASCII.
#ifndef ZQK_FOUNDATION_STRTABLE_H
#define ZQK_FOUNDATION_STRTABLE_H

#include <cstdint>
#include <string_view>

namespace zqk::foundation {

// The text of a resource id of this library; empty when it has none.
std::string_view ownString(uint32_t resourceId);

// Copies the text of resourceId into buffer (size in characters, counting
// the terminator) as LoadString does: at most size - 1 characters, then a
// terminator. Returns the characters copied, 0 when the id is missing or
// size is 0 (buffer is then untouched).
uint32_t loadOwnString(uint32_t resourceId, char* buffer, uint32_t size);
uint32_t loadOwnString(uint32_t resourceId, char16_t* buffer, uint32_t size);

}  // namespace zqk::foundation

#endif
