// The COM wrappers (kinds 10 and 14) and the embedded-object data stream
// (kind 36), internal names. Callers reach them through IOOpen and the
// wrappers' Open operation, IOObjectOpen (include/zqkut/com.h).
#ifndef ZQK_IO_COMOBJ_H
#define ZQK_IO_COMOBJ_H

#include "io/stream.h"
#include "zqkut/com.h"
#include "zqkut/ole2.h"

extern "C" {

// Wraps a caller's IStream or IStorage: the wrapper takes a reference of its
// own (AddRef) and releases it on Close; the caller's reference stays the
// caller's. A stream is sought to its start. -3 without memory, -4 for a null
// object; *out is written only on success.
[[nodiscard]] IOERR IOWrapStreamObj(IOHandle** out, IStream* stream, uint32_t flags);
[[nodiscard]] IOERR IOWrapStorageObj(IOHandle** out, IStorage* storage, uint32_t flags);

// Open and wrap a child of the wrapped storage child->parent by its 8-bit
// name. The wrapper owns record on success; on failure record is left to the
// caller (IOObjectOpen frees it) and *out is unchanged.
[[nodiscard]] IOERR IOObjOpenStream(IOHandle** out, IOSpec* record, uint32_t flags, const O2ChildSpec* child);
[[nodiscard]] IOERR IOObjOpenSubStorage(IOHandle** out, IOSpec* record, uint32_t flags, const O2ChildSpec* child);

// Kind 36: *io holds a storage on entry and the object's data stream on
// success; the storage stays the caller's either way. On failure *io still
// holds the storage and nothing is left open.
[[nodiscard]] IOERR IOOpenOleNative(IOHandle** io, uint32_t flags);

// The wrapped IStorage behind h when h is a storage wrapper, else null.
IStorage* IOStorageObjInterface(IOHandle* h);

}  // extern "C"

#endif
