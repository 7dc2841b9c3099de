// Zip archive and member objects (internal), shared by the directory reader
// (zip_archive.cpp), the name index (zip_index.cpp) and the member stream
// (zip_member.cpp). Callers see only the IOHandle.
//
// The archive reads the end record and the central directory once into an
// entry table and a name buffer; every offset and size in them has been
// checked against the archive's size. A member is a range over its packed
// bytes, read through the archive handle, with a raw DEFLATE decoder stream
// over the range for method 8.
#ifndef ZQK_IO_ARCHIVE_ZIP_H
#define ZQK_IO_ARCHIVE_ZIP_H

#include <cstdint>

#include "io/stream.h"
#include "zqkut/zip.h"

namespace zqk::io {

// One central-directory record, in directory order.
struct IOZipEntry {
  uint32_t nameOffset;    // of the name in the name buffer
  uint16_t nameLength;    // bytes, without the NUL
  uint64_t headerOffset;  // of the local file header in the source
  uint64_t packedSize;    // compressed size from the central directory
};

// Lookup index of one match mode: the entry numbers sorted by (name, entry
// number); for the case-insensitive mode over folded copies of the names.
struct IOZipNameIndex {
  uint32_t* order;    // entryCount numbers; null until the first lookup
  char* folded;       // case-insensitive index only: the name buffer, folded
  uint32_t codePage;  // ... for this ANSI code page
};

struct IOZipArchive {
  IOHandle handle;  // IOZipClose, Read, Write, Seek, Tell, GetInfo, IOZipOpen, Seek64, Tell64
  void* self;
  IOHandle* source;    // not owned
  uint32_t matchMode;  // 0 names match ignoring case; any other value exactly
  IOZipEntry* entries;
  uint32_t entryCount;  // total-entries field of the end record
  char* names;          // names back to back, '\' turned into '/', each NUL-terminated
  uint32_t namesCapacity;
  uint32_t namesUsed;
  bool wide;           // the source offers Seek64 and Tell64
  uint64_t size;       // of the source, found by the end-record search
  uint64_t endRecord;  // offset of the end record: the directory lies before it
  IOZipNameIndex exact;  // built on the first lookup of each mode
  IOZipNameIndex nocase;
};
ZQK_STREAM_CLASS(IOZipArchive);

constexpr uint32_t kZipAheadSize = 512;

struct IOZipMember {
  IOHandle handle;  // IOZNodeClose, Read, Write, Seek, Tell, GetInfo, IOOpen, Seek64, Tell64
  void* self;
  IOHandle* data;  // the decoder stream when deflated, else the range
  uint32_t index;  // entry index
  IOHandle* range;    // owned: the packed bytes, a range over the archive
  IOHandle* decoder;  // owned; null for stored members
  IOZipArchive* archive;  // not owned
  int64_t first;          // archive offset of the first packed byte
  uint64_t packedSize;
  uint32_t method;  // 0 or 8
  uint8_t ahead[kZipAheadSize];
  int64_t aheadPosition;  // data-stream position of ahead[0]
  uint32_t aheadHeld;
  int64_t aheadIndex;  // 0 to aheadHeld; position = aheadPosition + aheadIndex
};
ZQK_STREAM_CLASS(IOZipMember);

inline IOZipArchive* zipArchiveOf(IOHandle* h) { return streamOf<IOZipArchive>(h); }
inline IOZipMember* zipMemberOf(IOHandle* h) { return streamOf<IOZipMember>(h); }

// The entry named name (length bytes) under the archive's match mode: 0 and
// *index set, -5 when there is none, -3 when the index cannot be built.
[[nodiscard]] IOERR zipFindEntry(IOZipArchive* a, const char* name, uint32_t length, uint32_t* index);

// Frees both name indexes.
void zipFreeIndexes(IOZipArchive* a);

}  // namespace zqk::io

extern "C" {

// Kind 39: *handle holds the source; on success it holds the archive, on
// failure null (the source stays open). -4 without a source.
[[nodiscard]] IOERR IOZipOpenArchive(IOHandle** handle);

// Opens the member of entry index as a stream; *out is written only on
// success, and a failure leaves nothing open.
[[nodiscard]] IOERR IOZipOpenMember(IOHandle** out, uint32_t index, zqk::io::IOZipArchive* archive);

}  // extern "C"

#endif
