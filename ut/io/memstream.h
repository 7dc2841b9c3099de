// The memory stream object (kind 22), visible to the library's own code and
// tests; callers see only the IOHandle.
#ifndef ZQK_IO_MEMSTREAM_H
#define ZQK_IO_MEMSTREAM_H

#include <cstdint>

#include "io/stream.h"

namespace zqk::io {

struct IOMemStream {
  IOHandle handle;
  uint8_t* base;    // first byte of the contents
  uint8_t* cursor;  // within base and base + size
  uint32_t size;
  void* self;
  uint32_t flags;   // stored; they restrict nothing
  void* owned;      // null while the contents are the caller's
  uint32_t capacity;
};
ZQK_STREAM_CLASS(IOMemStream);

}  // namespace zqk::io

#endif
