// The stream slots of an archive handle that pass straight through to the
// archive's source: Read, Write, Seek, Tell, and Seek64 and Tell64 (-10 when
// the source has none). Of(h) gives the archive object, which holds the
// source in its `source` field.
#ifndef ZQK_IO_ARCHIVE_SOURCE_SLOTS_H
#define ZQK_IO_ARCHIVE_SOURCE_SLOTS_H

#include <cstdint>

#include "zqkut/io.h"

namespace zqk::io {

template <class Archive, Archive* (*Of)(IOHandle*)>
struct SourceSlots {
  static IOERR read(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
    IOHandle* s = Of(h)->source;
    return s->Read(s, buffer, count, got);
  }
  static IOERR write(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
    IOHandle* s = Of(h)->source;
    return s->Write(s, buffer, count, put);
  }
  static IOERR seek(IOHandle* h, uint16_t origin, int32_t offset) {
    IOHandle* s = Of(h)->source;
    return s->Seek(s, origin, offset);
  }
  static IOERR tell(IOHandle* h, uint32_t* position) {
    IOHandle* s = Of(h)->source;
    return s->Tell(s, position);
  }
  static IOERR seek64(IOHandle* h, uint16_t origin, int64_t offset) {
    IOHandle* s = Of(h)->source;
    if (s->Seek64 == nullptr) return IOERR_UNSUPPORTED;
    return s->Seek64(s, origin, offset);
  }
  static IOERR tell64(IOHandle* h, uint64_t* position) {
    IOHandle* s = Of(h)->source;
    if (s->Tell64 == nullptr) return IOERR_UNSUPPORTED;
    return s->Tell64(s, position);
  }
};

}  // namespace zqk::io

#endif
