// Cabinet archive, folder and file objects (internal), shared by the header
// reader (cab_archive.cpp), the folder stream (cab_folder.cpp) and the file
// stream (cab_file.cpp). Callers see only the IOHandle.
//
// The archive reads the header, folder and file entries once; every count
// has been checked against the cabinet's size before anything was
// allocated for it. A folder's block table is built on first use, with
// every block checked to lie inside the cabinet; its data stream is the
// folder stream itself (stored) or a decoder stream over it. A file is a
// range over its folder's data stream.
#ifndef ZQK_IO_ARCHIVE_CAB_H
#define ZQK_IO_ARCHIVE_CAB_H

#include <cstdint>

#include "io/stream.h"
#include "zqkut/cab.h"

namespace zqk::io {

struct IOCabArchive;

struct IOCabDataBlock {
  IOHandle* range;  // kind 8 over the archive's source: the block's packed bytes
  uint64_t start;   // folder-stream offset of the block's first packed byte
  uint16_t packedSize;
  uint16_t unpackedSize;  // kept: the folder's decoded size is their sum
};

// The folder stream: the packed bytes of the folder's blocks, one after another.
struct IOCabFolderStream {
  IOHandle handle;  // IOCabFolderClose, Read, Write, Seek, Tell, GetInfo, IOOpen, Seek64, Tell64
  IOCabArchive* archive;
  IOCabDataBlock* blocks;  // null until first use
  uint32_t current;        // block of the position
  uint64_t position;       // in the folder stream
  uint64_t packedTotal;    // sum of the packed sizes
  uint64_t unpackedTotal;  // sum of the unpacked sizes
  uint32_t firstBlock;     // source offset of the first data block
  uint16_t blockCount;
  uint16_t compression;  // compression type of the folder entry
};
ZQK_STREAM_CLASS(IOCabFolderStream);

struct IOCabFolder {
  IOHandle* data;  // the stream file ranges are opened over; null until first use
  IOCabFolderStream stream;
  IOHandle* decoder;  // owned; null for a stored folder or before first use
};

struct IOCabFileEntry {
  uint32_t nameOffset;  // units, in the name buffer
  uint32_t nameLength;  // units, with the terminating 0
  uint32_t size;
  uint32_t offset;  // in the folder's decoded data
  uint16_t folder;
  uint16_t date;
  uint16_t time;
};

struct IOCabArchive {
  IOHandle handle;  // IOCabClose, Read, Write, Seek, Tell, GetInfo, IOCabOpen, Seek64, Tell64
  void* self;
  IOHandle* source;  // not owned
  uint64_t size;     // of the source
  uint16_t folderCount;
  uint16_t fileCount;
  uint16_t cabinetReserve;
  uint8_t folderReserve;
  uint8_t blockReserve;
  uint32_t firstFile;  // recorded only: file entries are read where the folder entries end
  IOCabFolder* folders;
  IOCabFileEntry* files;
  char16_t* names;
  uint32_t namesCapacity;  // units
  uint32_t namesUsed;
  bool wide;  // the source offers Seek64 and Tell64
};
ZQK_STREAM_CLASS(IOCabArchive);

struct IOCabFile {
  IOHandle handle;  // IOCabFileClose, Read, Write, Seek, Tell, GetInfo, IOOpen, Seek64, Tell64
  void* self;
  IOCabArchive* archive;  // not owned
  IOHandle* range;        // owned; opened on first use
  uint32_t flags;         // open flags, used for the range
  uint16_t index;
};
ZQK_STREAM_CLASS(IOCabFile);

inline IOCabArchive* cabArchiveOf(IOHandle* h) { return streamOf<IOCabArchive>(h); }

// Folder index values of files continued from or into another cabinet.
inline bool cabContinued(uint16_t folder) { return folder >= 0xFFFD; }

// Builds the folder's block table if missing: 0, -3, -14 (a block header
// cut short), -1 (a block outside the cabinet) or the source's code; on
// failure nothing of it is kept.
[[nodiscard]] IOERR cabReadDataBlocks(IOCabFolder* f);

// Sets up the folder's data stream if missing: 0; -1 (with
// IOCABSTATUS_UNSUPPORTED in *status when given) for a compression type
// other than stored, MSZIP and LZX; or the code of the block table or the
// decoder's open.
[[nodiscard]] IOERR cabOpenFolderData(IOCabFolder* f, uint16_t* status);

// Sets up the file's range if missing; status as for cabOpenFolderData, and
// IOCABSTATUS_CONTINUED for a continued file (-1).
[[nodiscard]] IOERR cabPrepareFile(IOCabFile* file, uint16_t* status);

// GetInfo IOINFO_TIME of a file: the DOS date and time as seconds from
// 1969-12-31 00:00 in the cabinet's own clock.
uint32_t cabDosTime(uint16_t date, uint16_t time);

// Closes the folder's decoder, its block ranges and table.
void cabCloseFolder(IOCabFolder* f);

// The folder stream's operations table.
extern const IOHandle kCabFolderOps;

}  // namespace zqk::io

extern "C" {

// Kind 41: *handle holds the source; on success it holds the archive; on
// failure the source (null when the archive could not be allocated).
[[nodiscard]] IOERR IOCabOpenArchive(IOHandle** handle);

}  // extern "C"

#endif
