// 7z archive handle (IOOpen kind 43): reads the archive database through the
// LZMA SDK (SzArEx_Open) over a look-ahead input whose real stream reads the
// source, and serves as a stream that passes reads and seeks through to its
// source. Its Open slot opens members (kind 44). Format: 7zFormat.txt of the
// LZMA SDK.
//
// Contract: the source comes in through the out pointer and is borrowed,
// never closed; a failed open frees everything it built and leaves the
// source in the out pointer (null only when the handle itself cannot be
// allocated). Close frees the database, the cached folder and the callback
// copy, and wipes the stored password. Members close before their archive.
//
// The archive is outside data, so beyond what the SDK checks: every block it
// allocates is bounded (sevenz_limits.h); after the open the file sizes of
// each folder must fit its unpacked size, so that no member is cut from
// outside its folder's buffer; the end of the source reads as a short read
// (the SDK then reports the early end), not as a read failure. Every block
// the SDK or the folder decoder frees is wiped first: it may hold decrypted
// data.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "7zCrc.h"
#include "io/archive/sevenz.h"
#include "io/archive/sevenz_limits.h"
#include "io/archive/source_slots.h"
#include "io/archive/zip_source.h"
#include "zqkut/iostreams.h"
#include "zqkut/uterr.h"

namespace zqk::io {
namespace {

constexpr IOHandle k7zOps = {IO7zClose,   IO7zRead,  IO7zWrite,   IO7zSeek,  IO7zTell,
                             IO7zGetInfo, IO7zOpen,  IO7zSeek64,  IO7zTell64};

// Reads of the source and writes of the temporary streams go in pieces of at
// most this size.
constexpr uint32_t kPiece = 0x40000000;

size_t gAllocLimit = kSevenZipDefaultAllocLimit;

bool isSevenZipArchive(const IOHandle* h) { return h != nullptr && h->Close == IO7zClose; }

ZipSource sourceOf(IOHandle* h) {
  const bool wide = h->GetInfo(h, IOINFO_SEEK64, nullptr) == IOERR_OK && h->Seek64 != nullptr && h->Tell64 != nullptr;
  return ZipSource{h, wide};
}

SRes IO7zStreamRead(void* p, void* buffer, size_t* size) {
  IOHandle* src = static_cast<IO7zInStream*>(p)->owner->source;
  auto* dst = static_cast<uint8_t*>(buffer);
  size_t want = *size;
  size_t done = 0;
  *size = 0;
  while (done < want) {
    const size_t left = want - done;
    const uint32_t n = left < kPiece ? static_cast<uint32_t>(left) : kPiece;
    uint32_t got = 0;
    IOERR e = src->Read(src, dst + done, n, &got);
    if (got > n) return SZ_ERROR_READ;  // a source that claims more than it was given
    done += got;
    if (e == IOERR_EOF || (e == IOERR_OK && got == 0)) break;  // the end: a short read
    if (e != IOERR_OK) return SZ_ERROR_READ;
  }
  *size = done;
  return SZ_OK;
}

SRes IO7zStreamSeek(void* p, Int64* position, ESzSeek origin) {
  const ZipSource src = sourceOf(static_cast<IO7zInStream*>(p)->owner->source);
  const uint16_t o = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_END ? 2 : 1;
  IOERR e;
  if (src.wide) {
    e = src.h->Seek64(src.h, o, *position);
  } else {
    if (*position > INT32_MAX || *position < INT32_MIN) return SZ_ERROR_FAIL;
    e = src.h->Seek(src.h, o, static_cast<int32_t>(*position));
  }
  uint64_t at = 0;
  if (e == IOERR_OK) e = src.tell(&at);
  if (e != IOERR_OK || at > INT64_MAX) return SZ_ERROR_FAIL;
  *position = static_cast<Int64>(at);
  return SZ_OK;
}

// After the password was used: the status bits and the password state, as
// the open or extraction came out.
void passwordStatus(IO7zArchive* a, bool failed, uint16_t* status) {
  if (failed && (a->passwordState & kPasswordAsked) && (a->passwordState & kPasswordStored)) {
    *status |= IO7Z_STATUS_BADPASS;
    a->passwordState &= ~kPasswordStored;
    explicit_bzero(a->password, sizeof a->password);
  }
  if (a->passwordState & kPasswordAsked) {
    *status |= IO7Z_STATUS_ASKED;
    a->passwordState &= ~kPasswordAsked;
  }
}

// Every folder's files must lie inside its unpacked bytes, and every size
// must fit a buffer: the SDK cuts members from the folder buffer by these
// sizes.
bool databaseFits(const CSzArEx* db) {
  for (UInt32 f = 0; f < db->db.NumFolders; ++f) {
    const UInt64 unpacked = SzFolder_GetUnpackSize(db->db.Folders + f);
    if (unpacked > gAllocLimit) return false;
    UInt64 sum = 0;
    const UInt32 first = db->FolderStartFileIndex[f];
    for (UInt32 i = first; i < db->db.NumFiles; ++i) {
      if (db->FileIndexToFolderIndexMap[i] == static_cast<UInt32>(-1)) continue;
      if (db->FileIndexToFolderIndexMap[i] != f) break;
      if (__builtin_add_overflow(sum, db->db.Files[i].Size, &sum) || sum > unpacked) return false;
    }
  }
  return true;
}

IOERR writeAll(IOHandle* h, const uint8_t* data, size_t n, uint64_t* counted1, uint64_t* counted2) {
  size_t done = 0;
  while (done < n) {
    const size_t left = n - done;
    const uint32_t part = left < kPiece ? static_cast<uint32_t>(left) : kPiece;
    uint32_t put = 0;
    IOERR e = h->Write(h, data + done, part, &put);
    if (e != IOERR_OK) return e;
    if (put == 0 || put > part) return IOERR_SHORTWRITE;  // no progress: never loop on it
    done += put;
    *counted1 += put;
    *counted2 += put;
  }
  return IOERR_OK;
}

}  // namespace

size_t setSevenZipAllocLimit(size_t limit) {
  const size_t old = gAllocLimit;
  gAllocLimit = limit == 0 ? kSevenZipDefaultAllocLimit : limit;
  return old;
}

void* IO7zAlloc(void*, size_t size) {
  if (size == 0 || size > gAllocLimit) return nullptr;
  return std::malloc(size);
}

// Blocks may hold decrypted data (a folder buffer, a coder's temporary
// buffer or state): every block is wiped before it is freed.
void IO7zFree(void*, void* address) {
  if (address == nullptr) return;
  explicit_bzero(address, malloc_usable_size(address));
  std::free(address);
}

IOERR open7zArchive(IOHandle** out, uint32_t, void* spec, uint32_t flags) {
  return IO7zOpenArchive(out, static_cast<IO7zArchiveSpec*>(spec), flags);
}

uint32_t IO7zAskPassword(IO7zArchive* a) {
  if (a->callback == nullptr) return UTERR_NOTFOUND;
  IOHandle* src = a->source;
  IO7zPasswordQuery query{};
  query.size = sizeof query;
  query.archiveId = a->archiveId;
  uint32_t nameType = 0;
  if (src->GetInfo(src, IOINFO_NAMETYPE, &nameType) != IOERR_OK) nameType = 0;
  query.nameType = nameType;
  // A source answers its name at the size of its open record's data, which
  // can pass the 1,024 (2,048 for UTF-16) bytes the callback is promised: the
  // buffer holds the largest record's data with room for the terminator.
  const size_t nameBytes = IOSPEC_MAXDATA + 2;
  void* name = std::calloc(1, nameBytes);
  if (name == nullptr) return UTERR_NOMEMORY;
  // A source without a name, or one whose name does not fit, leaves it empty.
  if (src->GetInfo(src, IOINFO_FULLNAME, name) != IOERR_OK) std::memset(name, 0, nameBytes);
  query.name = name;
  explicit_bzero(a->password, sizeof a->password);
  const uint32_t r = UTGetFileAccess(1, &query, a->password, kPasswordBytes, a->callback);
  // The answer always ends within the buffer.
  a->password[kPasswordBytes - 2] = 0;
  a->password[kPasswordBytes - 1] = 0;
  std::free(name);
  return r;
}

IOERR IO7zMakeNode(IOHandle** out, IO7zArchive* a, uint16_t fileIndex) {
  auto* m = static_cast<IO7zMember*>(std::calloc(1, sizeof(IO7zMember)));
  if (m == nullptr) return IOERR_NOMEMORY;
  m->handle = IOHandle{IO7zNodeClose,   IO7zNodeRead, IO7zNodeWrite,  IO7zNodeSeek,  IO7zNodeTell,
                       IO7zNodeGetInfo, IOOpen,       IO7zNodeSeek64, IO7zNodeTell64};
  m->self = m;
  m->archive = a;
  m->fileIndex = fileIndex;
  *out = &m->handle;
  return IOERR_OK;
}

IOERR IO7zExtractNode(uint16_t* status, uint64_t need, IO7zMember* m, IO7zArchive* a) {
  *status = 0;
  IOERR e;
  if (m->temp == nullptr) {
    char prefix[4] = {'I', 'O', 'C', 0};
    e = IOCreate(&m->temp, IOSPEC_TEMP, prefix, IOOPEN_READ | IOOPEN_WRITE | IOOPEN_DELETEONCLOSE);
    if (e != IOERR_OK) {
      m->temp = nullptr;
      return e;
    }
  } else if ((e = m->temp->Seek(m->temp, 2, 0)) != IOERR_OK) {
    return e;
  }
  const uint64_t size = a->db->db.Files[m->fileIndex].Size;
  while (need > 0 && m->extracted < size) {
    size_t offset = 0, processed = 0;
    SRes r = SzArEx_Extract(a->db, &a->look->s, m->fileIndex, &a->blockIndex, &a->folderBuffer, &a->folderSize,
                            &offset, &processed, a->alloc, a->alloc);
    a->folderOffset = offset;
    passwordStatus(a, r != SZ_OK, status);
    if (r != SZ_OK) {
      if (r == SZ_ERROR_UNSUPPORTED) *status |= IO7Z_STATUS_UNSUPPORTED;
      IO7zFree(nullptr, a->folderBuffer);
      a->folderBuffer = nullptr;
      a->folderSize = 0;
      return IOERR_FAIL;
    }
    // The member is extracted whole; a later pass goes on where this one stopped.
    if (processed != size || m->extracted > processed) return IOERR_FAIL;
    const uint8_t* from = a->folderBuffer + offset + m->extracted;
    const size_t n = static_cast<size_t>(processed - m->extracted);
    const uint64_t before = m->extracted;
    e = writeAll(m->temp, from, n, &m->extracted, &a->folderCopied);
    if (e != IOERR_OK) return e;
    const uint64_t wrote = m->extracted - before;
    need = wrote >= need ? 0 : need - wrote;
  }
  return IOERR_OK;
}

}  // namespace zqk::io

using namespace zqk::io;

namespace {
using Slots = SourceSlots<IO7zArchive, sevenzArchiveOf>;
}  // namespace

extern "C" {

IOERR IO7zOpenArchive(IOHandle** handle, IO7zArchiveSpec* spec, uint32_t) {
  if (handle == nullptr || *handle == nullptr) return IOERR_BADARG;
  IOHandle* source = *handle;
  auto* a = static_cast<IO7zArchive*>(std::calloc(1, sizeof(IO7zArchive)));
  if (a == nullptr) {
    *handle = nullptr;
    return IOERR_NOMEMORY;
  }
  a->handle = k7zOps;
  a->self = a;
  a->source = source;
  a->db = static_cast<CSzArEx*>(std::calloc(1, sizeof(CSzArEx)));
  a->in = static_cast<IO7zInStream*>(std::calloc(1, sizeof(IO7zInStream)));
  a->look = static_cast<CLookToRead*>(std::calloc(1, sizeof(CLookToRead)));
  a->alloc = static_cast<ISzAlloc*>(std::calloc(1, sizeof(ISzAlloc)));
  if (a->db == nullptr || a->in == nullptr || a->look == nullptr || a->alloc == nullptr) {
    (void)IO7zClose(&a->handle);
    return IOERR_NOMEMORY;
  }
  if (spec != nullptr) {
    spec->status = 0;
    if (spec->callback != nullptr) {
      a->archiveId = spec->archiveId;
      a->callback = static_cast<UTFileAccessCallback*>(std::malloc(sizeof(UTFileAccessCallback)));
      if (a->callback == nullptr) {
        (void)IO7zClose(&a->handle);
        return IOERR_NOMEMORY;
      }
      *a->callback = *spec->callback;
    }
  }
  a->in->s.Read = IO7zStreamRead;
  a->in->s.Seek = IO7zStreamSeek;
  a->in->DeflateDecode = IO7zDecodeDeflate;
  a->in->OpenDecryptStream = IO7zOpenDecryptStream;
  a->in->owner = a;
  a->alloc->Alloc = IO7zAlloc;
  a->alloc->Free = IO7zFree;
  a->blockIndex = 0xFFFFFFFF;
  LookToRead_CreateVTable(a->look, 1);
  a->look->realStream = &a->in->s;
  LookToRead_Init(a->look);
  // The SDK's CRC tables are process-wide: made once, never rewritten
  // under another thread's archive.
  static std::once_flag crcTables;
  std::call_once(crcTables, CrcGenerateTable);
  SzArEx_Init(a->db);
  SRes r = SZ_ERROR_READ;
  if (source->Seek(source, 0, 0) == IOERR_OK) r = SzArEx_Open(a->db, &a->look->s, a->alloc, a->alloc);
  a->dbOpen = r == SZ_OK;
  if (r == SZ_OK && !databaseFits(a->db)) r = SZ_ERROR_ARCHIVE;
  uint16_t status = 0;
  passwordStatus(a, r != SZ_OK, &status);
  if (r == SZ_ERROR_INPUT_EOF) status |= IO7Z_STATUS_TRUNCATED;
  if (spec != nullptr) spec->status = status;
  if (r != SZ_OK) {
    (void)IO7zClose(&a->handle);
    return r == SZ_ERROR_INPUT_EOF ? IOERR_EOF : IOERR_FAIL;
  }
  *handle = &a->handle;
  return IOERR_OK;
}

ZQKAPI IOERR IO7zClose(IOHandle* h) {
  if (h == nullptr) return IOERR_OK;
  IO7zArchive* a = sevenzArchiveOf(h);
  std::free(a->callback);
  IO7zFree(nullptr, a->folderBuffer);
  if (a->db != nullptr) {
    if (a->dbOpen) SzArEx_Free(a->db, a->alloc);
    std::free(a->db);
  }
  std::free(a->in);
  std::free(a->look);
  std::free(a->alloc);
  explicit_bzero(a->password, sizeof a->password);
  std::free(a->self);
  return IOERR_OK;
}

ZQKAPI IOERR IO7zRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  return Slots::read(h, buffer, count, got);
}

ZQKAPI IOERR IO7zWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  return Slots::write(h, buffer, count, put);
}

ZQKAPI IOERR IO7zSeek(IOHandle* h, uint16_t origin, int32_t offset) { return Slots::seek(h, origin, offset); }

ZQKAPI IOERR IO7zTell(IOHandle* h, uint32_t* position) { return Slots::tell(h, position); }

ZQKAPI IOERR IO7zSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  const ZipSource src = sourceOf(sevenzArchiveOf(h)->source);
  if (src.wide) return src.h->Seek64(src.h, origin, offset);
  return src.h->Seek(src.h, origin, static_cast<int32_t>(offset));
}

ZQKAPI IOERR IO7zTell64(IOHandle* h, uint64_t* position) {
  if (position == nullptr) return IOERR_BADARG;
  return sourceOf(sevenzArchiveOf(h)->source).tell(position);
}

ZQKAPI IOERR IO7zGetInfo(IOHandle* h, uint32_t id, void* out) {
  return Slots::info(h, IOSPEC_7Z, id, out);
}

ZQKAPI IOERR IO7zOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags) {
  if (kind != IOSPEC_7ZMEMBER) return IOOpen(out, kind, spec, flags);
  if (out == nullptr || spec == nullptr) return IOERR_BADARG;
  auto* ms = static_cast<IO7zMemberSpec*>(spec);
  if (!isSevenZipArchive(ms->archive)) return IOERR_BADARG;
  IO7zArchive* a = sevenzArchiveOf(ms->archive);
  if (ms->flags == 1) return IOERR_FAIL;
  // The full 32-bit file count: every index of the list opens.
  if (ms->fileIndex >= a->db->db.NumFiles) return IOERR_CANTOPEN;
  ms->status = 0;
  IOHandle* h = nullptr;
  IOERR e = IO7zMakeNode(&h, a, ms->fileIndex);
  if (e != IOERR_OK) {
    *out = nullptr;
    return e;
  }
  if (ms->flags & IO7Z_OPEN_EXTRACT) {
    uint16_t status = 0;
    e = IO7zExtractNode(&status, 1, sevenzMemberOf(h), a);
    ms->status = status & (IO7Z_STATUS_ASKED | IO7Z_STATUS_UNSUPPORTED);
    if (e != IOERR_OK) {
      ms->status |= status & IO7Z_STATUS_BADPASS;
      (void)IO7zNodeClose(h);
      *out = nullptr;
      return e;
    }
  }
  *out = h;
  return IOERR_OK;
}

}  // extern "C"
