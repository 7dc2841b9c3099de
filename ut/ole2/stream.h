// Streams of an open compound file (internal): stream handles over one stream
// entry, with a 32-bit position, that carry the stream methods
// (O2StreamMethods). Reads and writes go through the entry, which keeps small
// streams in the mini stream and moves them out when they reach the cutoff.
//
// A stream is made by its parent storage and closed by its holder; closing
// it never closes the document. Once the document is closed, its streams
// answer -1 and touch nothing of it.
#ifndef ZQK_UT_OLE2_STREAM_H
#define ZQK_UT_OLE2_STREAM_H

#include "ole2/storage.h"

namespace zqk::ole2 {

inline constexpr uint32_t kStreamTag = 0x5453324Fu;  // "O2ST"

struct O2Stream {
  IOHandle handle;
  const O2StreamMethods* methods;
  uint32_t tag;
  void* allocation;
  O2ChildSpec* spec;  // {parent, name}, owned
  O2Document* document;
  O2Storage* parent;
  O2DirectoryManager* directory;
  O2Property* entry;
  uint32_t dwOffset;  // position, bytes from the start of the data
  uint32_t dwFlags;   // mode as given at open or create (kept, not interpreted)
  O2Life* life;
};

// Opens the child stream of parent that spec names: 9 when there is none.
// Takes spec over (freed on failure too).
[[nodiscard]] O2Result O2StreamOpen(O2Stream** out, O2ChildSpec* spec, O2Storage* parent, uint32_t mode);
// Creates it: the directory's codes (10 for a name that is taken).
[[nodiscard]] O2Result O2StreamCreate(O2Stream** out, O2ChildSpec* spec, O2Storage* parent, uint32_t mode);

// The stream behind a handle, or null when the handle is none of ours.
O2Stream* O2StreamFromHandle(IOHandle* h);

}  // namespace zqk::ole2

#endif
