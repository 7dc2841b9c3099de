// 7z archive, member, wrapper and decrypting look-ahead objects (internal),
// shared by the archive (sevenz_archive.cpp), the member stream
// (sevenz_member.cpp), the coder glue (sevenz_wrapper.cpp) and the folder
// decoder (sevenz_folder.cpp). Only these sources see the LZMA SDK's headers.
//
// The SDK reads the archive database and calls SzFolder_Decode (our own,
// sevenz_folder.cpp) for every folder it needs, the encoded header included.
// Its input is a CLookToRead whose real stream is our IO7zInStream: the
// SDK's seek-stream interface followed by two extra operations through which
// the folder decoder hands Deflate and 7z AES data back to this library.
#ifndef ZQK_IO_ARCHIVE_SEVENZ_H
#define ZQK_IO_ARCHIVE_SEVENZ_H

#include <cstddef>
#include <cstdint>

#include "7z.h"
#include "io/stream.h"
#include "zqkut/sevenz.h"

namespace zqk::io {

struct IO7zArchive;
struct IO7zDecryptStream;

// Password bits of an archive.
inline constexpr uint32_t kPasswordAsked = 1;   // a coder asked for decryption
inline constexpr uint32_t kPasswordStored = 2;  // a decrypting stream opened with the stored password

// Password buffer: 256 UTF-16 units with the terminator.
inline constexpr uint32_t kPasswordBytes = 512;

struct IO7zInStream {
  ISeekInStream s;  // Read IO7zStreamRead, Seek IO7zStreamSeek
  // Deflate: decodes packed bytes of the look-ahead input into out.
  SRes (*DeflateDecode)(ILookInStream* in, uint64_t packedSize, uint8_t* out, uint64_t outSize);
  // 7z AES: a decrypting look-ahead input over packed bytes of the input.
  SRes (*OpenDecryptStream)(ILookInStream* in, const CSzCoderInfo* coder, uint64_t packedSize,
                            IO7zDecryptStream** out, uint64_t outSize, ISzAlloc* alloc);
  IO7zArchive* owner;
};
static_assert(offsetof(IO7zInStream, s) == 0, "the SDK sees the seek-stream interface first");

struct IO7zArchive {
  IOHandle handle;  // IO7zClose, Read, Write, Seek, Tell, GetInfo, IO7zOpen, Seek64, Tell64
  void* self;
  IOHandle* source;  // not owned
  uint32_t passwordState;
  CSzArEx* db;
  IO7zInStream* in;
  CLookToRead* look;
  ISzAlloc* alloc;
  UTFileAccessCallback* callback;  // copy, or null
  // Extraction cache, as SzArEx_Extract keeps it.
  uint32_t blockIndex;
  uint8_t* folderBuffer;
  size_t folderSize;
  size_t folderOffset;
  uint64_t folderCopied;
  uint16_t archiveId;
  bool dbOpen;  // SzArEx_Open succeeded: Close frees the database
  alignas(2) uint8_t password[kPasswordBytes];
};
ZQK_STREAM_CLASS(IO7zArchive);

struct IO7zMember {
  IOHandle handle;  // IO7zNodeClose, Read, Write, Seek, Tell, GetInfo, IOOpen, Seek64, Tell64
  void* self;
  IO7zArchive* archive;  // not owned
  uint16_t fileIndex;
  IOHandle* temp;  // the extracted bytes; owned, made on first need
  uint64_t extracted;
  uint64_t position;
};
ZQK_STREAM_CLASS(IO7zMember);

}  // namespace zqk::io

// The wrapper: a stream over a coder's packed input, cached in a temporary
// stream as it is read.
struct IO7zWrapper {
  IOHandle handle;  // IO7zWrapperClose, Read, Write, Seek, Tell, GetInfo, IOOpen, Seek64, Tell64
  void* self;
  ILookInStream* look;  // not owned
  IOHandle* cache;      // owned, made on first need
  int64_t lookStart;    // position of the look-ahead input at creation (recorded only)
  uint64_t cached;
  uint64_t position;
  uint64_t size;
};
ZQK_STREAM_CLASS(IO7zWrapper);

namespace zqk::io {

// The decrypting look-ahead input the AES coder hands back to the folder
// decoder: AES-256-CBC over the packed bytes of the input it was made on,
// decrypted in pieces as they are looked at. Positions count from 0 in the
// decrypted data; seeking back starts the decryption again.
inline constexpr uint32_t kDecryptBuffer = 1024;
struct IO7zDecryptStream {
  ILookInStream s;           // Look IO7zLook, Skip IO7zLookSkip, Read IO7zLookRead, Seek IO7zLookSeek
  ISeekInStream* realStream; // the owner IO7zInStream, so later coders reach the extra operations
  void (*close)(IO7zDecryptStream* d);  // IO7zLookClose
  ILookInStream* packed;     // the input holding the encrypted bytes (not owned)
  uint64_t packedStart;      // where they start in it
  uint64_t packedSize;       // a multiple of 16 is decrypted; a partial last block is ignored
  uint64_t position;         // of the next decrypted byte handed out
  uint64_t decrypted;        // decrypted bytes produced so far (buffer holds [decrypted - held, decrypted))
  uint32_t held;
  uint32_t at;               // next byte of the buffer
  void* key;                 // codecs::AesKey, owned
  uint8_t iv[16];
  uint8_t chain[16];
  uint8_t buffer[kDecryptBuffer];
};
static_assert(offsetof(IO7zDecryptStream, s) == 0 && offsetof(IO7zDecryptStream, realStream) == sizeof(ILookInStream),
              "a decrypting stream is shaped like a CLookToRead up to its real stream");

inline IO7zArchive* sevenzArchiveOf(IOHandle* h) { return streamOf<IO7zArchive>(h); }
inline IO7zMember* sevenzMemberOf(IOHandle* h) { return streamOf<IO7zMember>(h); }

// The input interface behind a look-ahead input (a CLookToRead or a
// decrypting stream): what sits in its real-stream place.
inline IO7zInStream* inStreamOf(ILookInStream* look) {
  return reinterpret_cast<IO7zInStream*>(reinterpret_cast<CLookToRead*>(look)->realStream);
}

// The allocator of every SDK block: a process-heap block, null for size 0
// and for sizes above the limit (set by tests and fuzzing).
void* IO7zAlloc(void* p, size_t size);
void IO7zFree(void* p, void* address);

// Coder glue (sevenz_wrapper.cpp), placed in every IO7zInStream.
SRes IO7zDecodeDeflate(ILookInStream* in, uint64_t packedSize, uint8_t* out, uint64_t outSize);
SRes IO7zOpenDecryptStream(ILookInStream* in, const CSzCoderInfo* coder, uint64_t packedSize,
                           IO7zDecryptStream** out, uint64_t outSize, ISzAlloc* alloc);

// Asks the callback for the password: 0 (the buffer holds it), 25 without a
// callback, 13 without memory, or the callback's answer.
uint32_t IO7zAskPassword(IO7zArchive* a);

// Extracts the member's bytes into its temporary stream.
[[nodiscard]] IOERR IO7zExtractNode(uint16_t* status, uint64_t need, IO7zMember* m, IO7zArchive* a);

// Makes a member stream (nothing extracted yet): 0 or -3.
[[nodiscard]] IOERR IO7zMakeNode(IOHandle** out, IO7zArchive* a, uint16_t fileIndex);

}  // namespace zqk::io

extern "C" {

// Kind 43: *handle holds the source; on success it holds the archive.
[[nodiscard]] IOERR IO7zOpenArchive(IOHandle** handle, IO7zArchiveSpec* spec, uint32_t flags);

// The folder decoder, in place of the SDK's (sevenz_folder.cpp).
SRes SzFolder_Decode(const CSzFolder* folder, const UInt64* packSizes, ILookInStream* stream, UInt64 startPos,
                     Byte* outBuffer, size_t outSize, ISzAlloc* allocMain);

}  // extern "C"

#endif
