// Options the stream classes read, behind one small hook.
//
// Option 112 holds four u32 values {first, read-cache size in KB, memory part
// of temporary memory files in KB, mask}. The stream classes read it through
// option112(); until an option store installs its reader, the answer is the
// option's default {2, 8192, 2048, 7}.
#ifndef ZQK_IO_IOCONFIG_H
#define ZQK_IO_IOCONFIG_H

#include <cstdint>

namespace zqk::io {

struct Option112 {
  uint32_t first;
  uint32_t readCacheKB;  // native read cache (second value)
  uint32_t tempMemoryKB; // memory part of temporary memory files (third)
  uint32_t mask;
};

// Fills *out from the global option set; false when the option cannot be read.
using Option112Reader = bool (*)(Option112* out);

// The current value through the installed reader, or the default.
[[nodiscard]] bool option112(Option112* out);

// Installs the reader (null restores the default answer). The option store
// calls this at start-up; tests use it to choose cache sizes.
void setOption112Reader(Option112Reader reader);

}  // namespace zqk::io

#endif
