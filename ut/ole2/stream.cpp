// Streams of an open compound file: the nine operations over a 32-bit
// position, and the stream methods. Format: [MS-CFB] section 2.6.3 (stream
// objects: size, first sector, mini stream below the cutoff).
//
// Deliberate differences: Seek64 refuses a target beyond 4 GiB - 1 (-8)
// instead of using its low 32 bits; SetClass writes the class id at once;
// a stream of a closed document answers -1.
#include "ole2/stream.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "foundation/guard.h"

namespace zqk::ole2 {

// Gives a stream entry of an open compound file the face of a stream handle with a 32-bit position
// of its own. Opening or creating builds the object from a naming record and its parent storage,
// then ties it to a directory entry; reads and writes go through that entry at the current
// position. The operations in the handle mostly wrap the methods, which answer with finer codes,
// and turn those into stream codes. Every stream shares the document's liveness record, so its
// handle can still be closed after the document is gone. Handle and object are cast into each
// other, which needs the handle at offset 0.
static_assert(std::is_standard_layout_v<O2Stream> && offsetof(O2Stream, handle) == 0 &&
              offsetof(O2Stream, methods) == offsetof(O2StreamHandle, methods));

namespace {

constexpr uint32_t kCopyPiece = 4096;

// The stream behind h when it is ours and its document open; else the code
// to answer.
IOERR liveStream(IOHandle* h, O2Stream** out) {
  *out = O2StreamFromHandle(h);
  // *out is null when the answer is -4, but set when it is -1, so callers may use it only after a
  // 0.
  return O2LiveCheck(*out);
}

// The object owns its naming record and one hold on the liveness record; document, parent,
// directory and entry are borrowed and stay untouched. That makes this usable for a half-built
// stream and after the document closed.
void freeStream(O2Stream* s) {
  heapFree(s->spec);
  O2LifeRelease(s->life);
  // Has to come last: the allocation is the object itself, and the two lines above read its
  // fields.
  heapFree(s->allocation);
}

// ---- the methods on internal codes ----

int32_t O2StreamReadInternal(IOHandle* h, void* buffer, uint32_t length, uint32_t* got) {
  O2Stream* s = O2StreamFromHandle(h);
  if (!s || !got) return kO2BadParameter;
  *got = 0;
  if (!s->life->alive) return kO2InvalidState;
  O2Result rc = O2PropertyReadAt(s->entry, s->dwOffset, buffer, length, got);
  // The end of the file is no failure here: the bytes that arrived before it still count and move
  // the position, and the caller gets the code along with them.
  if (rc != kO2Ok && rc != kO2EndOfFile) return static_cast<int32_t>(rc);
  s->dwOffset += *got;
  return static_cast<int32_t>(rc);
}

int32_t O2StreamWriteInternal(IOHandle* h, const void* buffer, uint32_t length, uint32_t* put) {
  O2Stream* s = O2StreamFromHandle(h);
  uint32_t local = 0;
  // Callers may pass no count, yet the position below advances by it, so a local one stands in.
  if (!put) put = &local;
  *put = 0;
  if (!s) return kO2BadParameter;
  if (!s->life->alive) return kO2InvalidState;
  // Done before any byte is written, so a failure here leaves the count at 0 and the position and
  // entry as they were.
  if (O2Result rc = O2DocumentEnsureMiniFat(s->document)) return static_cast<int32_t>(rc);
  O2Property* e = s->entry;
  // Taken before the write, so that the test further down can tell a stream that was empty until
  // now.
  const uint32_t before = e->entry.size;
  if (O2Result rc = O2PropertyWriteAt(e, s->dwOffset, buffer, length, put)) return static_cast<int32_t>(rc);
  s->dwOffset += *put;
  // Only a write that ends past the recorded size changes it: with size 100, 20 bytes at position
  // 90 end at 110 and the size becomes 110, while 20 bytes at 10 leave it at 100.
  const bool grew = s->dwOffset > e->entry.size;
  if (grew) O2PropertySetSize(e, s->dwOffset);
  const uint32_t start = e->entry.start;
  // A stream without data has no valid first sector in its entry. Once it holds bytes, the first
  // sector of its chain has to be recorded, or the entry would not lead to the data. The flush
  // then writes the new size as well.
  if ((before == 0 || start == kFreeSector || start == kEndOfChain) && e->entry.size != 0) {
    O2PropertySetStartSector(e, O2ChainGetAt(e->chain, 0));
    return static_cast<int32_t>(O2PropertyFlush(e));
  }
  // An overwrite inside the old size changed neither size nor start here, so the entry needs no
  // flush.
  return grew ? static_cast<int32_t>(O2PropertyFlush(e)) : 0;
}

// The seek rules on a target already computed: before the start, at the
// size, beyond the size.
int32_t seekTo(O2Stream* s, int64_t target) {
  // With size 100, target 100 sets the position to 100 and answers -9, 101 also stops at 100 but
  // answers -1, and -1 goes to 0 and answers -1. A refused target thus still moves the position,
  // which never passes the size.
  const uint32_t size = s->entry->entry.size;
  if (target < 0) {
    s->dwOffset = 0;
    return -1;
  }
  if (target == size) {
    s->dwOffset = size;
    return -9;
  }
  if (target > size) {
    s->dwOffset = size;
    return -1;
  }
  s->dwOffset = static_cast<uint32_t>(target);
  return 0;
}

// Base of a seek from origin, or false for an origin that is none.
bool seekBase(const O2Stream* s, uint16_t origin, uint32_t* base) {
  switch (origin) {
    case 0: *base = 0; return true;
    case 1: *base = s->dwOffset; return true;
    case 2: *base = s->entry->entry.size; return true;
    default: return false;
  }
}

// Answers -9 for a seek that lands exactly on the size; callers through the methods table see that
// code, while the Seek operation turns it into 0.
int32_t O2StreamSeekInternal(IOHandle* h, int64_t offset, uint16_t origin, void*) {
  O2Stream* s;
  if (IOERR rc = liveStream(h, &s)) return rc;
  uint32_t base;
  if (!seekBase(s, origin, &base)) return -4;
  // Offset and base add as signed 32-bit numbers.
  const int32_t target = static_cast<int32_t>(base + static_cast<uint32_t>(offset));
  return seekTo(s, target);
}

int32_t O2StreamGetInfoInternal(IOHandle* h, uint32_t id, void* out) {
  O2Stream* s;
  if (IOERR rc = liveStream(h, &s)) return rc;
  // Three groups follow: ids that answer 0 and leave out alone, ids that answer -10, and ids that
  // deliver a value. Only the last group needs out, hence the null check after the first switch.
  if (id < 2 || id > 26) return -4;
  switch (id) {
    case 3: case 6: case 9: case 12: case 13: case 14: case 15: case 16: case 17: case 19:
      return 0;
    case IOINFO_ISSTORAGE: case IOINFO_ISROOT: case IOINFO_ISCHILD: case IOINFO_SEEK64:
      return -10;
    case IOINFO_SPEC:
    case IOINFO_SOURCE:
    case IOINFO_SIZE:
    case IOINFO_FULLNAMEW:
    case IOINFO_SIZE64:
    case IOINFO_KIND:
      break;
    default:
      return -4;
  }
  if (!out) return -4;
  switch (id) {
    // Hands out the stream's own record, not a copy; it is freed when the stream closes.
    case IOINFO_SPEC: *static_cast<void**>(out) = s->spec; break;
    case IOINFO_SOURCE: *static_cast<void**>(out) = s->parent; break;
    case IOINFO_SIZE: *static_cast<uint32_t*>(out) = s->entry->entry.size; break;
    case IOINFO_FULLNAMEW: O2PropertyGetName(s->entry, static_cast<char16_t*>(out)); break;
    case IOINFO_SIZE64: *static_cast<uint64_t*>(out) = s->entry->entry.size; break;
    // Only IOINFO_KIND gets here, since the first switch lets no other unlisted id through.
    default: *static_cast<uint32_t*>(out) = IOSPEC_CREATESTREAM; break;
  }
  return 0;
}

// Copies from the source's current position to the destination's and advances both. Both handles
// must be streams of this layer, as the copy uses their internal calls. A source that ends before
// n bytes still gives 0, so the caller has to compare the counts.
int32_t O2StreamCopyTo(IOHandle* h, IOHandle* destination, uint32_t n, uint64_t* read, uint64_t* written) {
  uint64_t readLocal = 0, writtenLocal = 0;
  if (!read) read = &readLocal;
  if (!written) written = &writtenLocal;
  *read = *written = 0;
  return guardExport<int32_t>(-1, [&](int32_t&) -> int32_t {
    O2Stream* s;
    O2Stream* d;
    if (IOERR rc = liveStream(h, &s)) return rc;
    if (IOERR rc = liveStream(destination, &d)) return rc;
    uint8_t buffer[kCopyPiece];
    while (*written < n) {
      // For n = 10000 the pieces are 4096, 4096 and 1808. The loop condition keeps n above
      // *written, so the subtraction cannot wrap.
      uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(n - *written, kCopyPiece)), got = 0, put = 0;
      int32_t rc = O2StreamReadInternal(h, buffer, piece, &got);
      if (rc != kO2Ok && rc != static_cast<int32_t>(kO2EndOfFile)) return rc;
      *read += got;
      if (got) {
        if (int32_t wrc = O2StreamWriteInternal(destination, buffer, got, &put)) return wrc;
        *written += put;
        if (put < got) return -1;
      }
      // The last piece can arrive together with the end-of-file code, so this test has to follow
      // the write. The check for 0 bytes keeps a read that makes no progress from looping forever.
      if (rc == static_cast<int32_t>(kO2EndOfFile) || got == 0) return 0;
    }
    return 0;
  });
}

int32_t O2StreamSetClass(IOHandle* h, const uint8_t* classId) {
  return guardExport<int32_t>(-1, [&](int32_t&) -> int32_t {
    O2Stream* s;
    if (IOERR rc = liveStream(h, &s)) return rc;
    if (!classId) return -4;
    return O2PropertyStoreClassId(s->entry, classId) == kO2Ok ? 0 : -1;
  });
}

int32_t O2StreamStat(IOHandle* h, O2StatRecord* record) {
  O2Stream* s;
  if (IOERR rc = liveStream(h, &s)) return rc;
  if (!record) return -4;
  O2PropertyStat(s->entry, record);
  return 0;
}

int32_t O2StreamDump(IOHandle* h, FILE* out, const char* caption) {
  O2Stream* s = O2StreamFromHandle(h);
  if (!s || !out) return kO2BadParameter;
  if (!s->life->alive) return kO2InvalidState;
  return guardExport<int32_t>(static_cast<int32_t>(kO2Unknown), [&](int32_t&) -> int32_t {
    if (caption) std::fprintf(out, "%s\n", caption);
    O2DirectoryDump(s->directory, out, "Directory Manager");
    O2PropertyDump(s->entry, out, "Property Manager");
    std::fprintf(out, "dwOffset: %d\n", static_cast<int>(s->dwOffset));
    std::fprintf(out, "dwFlags:  %d\n", static_cast<int>(s->dwFlags));
    std::fprintf(out, "Raw stream data\n");
    // Each read asks for one block into a buffer of kMaxSectorSize bytes, so the block size must
    // not exceed that.
    const uint32_t piece = s->document->blocks.blockSize;
    uint8_t buffer[kMaxSectorSize];
    for (uint32_t at = 0; at < s->entry->entry.size; at += piece) {
      uint32_t got = 0;
      // Reads at its own offset instead of through the position, so a dump does not disturb a
      // reader of the stream.
      O2Result rc = O2PropertyReadAt(s->entry, at, buffer, piece, &got);
      O2HexDump(out, buffer, got);
      if (rc != kO2Ok || got == 0) break;
    }
    std::fflush(out);
    return 0;
  });
}

int32_t nothing(IOHandle*) { return 0; }

// ---- operations ----

IOERR O2StreamClose(IOHandle* h) {
  O2Stream* s = O2StreamFromHandle(h);
  if (!s) return -4;
  freeStream(s);
  return 0;
}

IOERR O2StreamRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  // Cleared ahead of all checks, so every failure, a bad handle included, leaves a count of 0.
  if (got) *got = 0;
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Stream* s;
    if (IOERR rc = liveStream(h, &s)) return rc;
    if (!got || (!buffer && count)) return -4;
    int32_t rc = O2StreamReadInternal(h, buffer, count, got);
    // The end of the file answers 0 as well; the caller recognises it by a count below the one
    // asked for.
    return rc == kO2Ok || rc == static_cast<int32_t>(kO2EndOfFile) ? 0 : -1;
  });
}

IOERR O2StreamWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  if (put) *put = 0;
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Stream* s;
    if (IOERR rc = liveStream(h, &s)) return rc;
    if (!buffer && count) return -4;
    int32_t rc = O2StreamWriteInternal(h, buffer, count, put);
    // An end-of-file code from the write becomes -9, apart from the -1 for other failures.
    return rc == kO2Ok ? 0 : rc == static_cast<int32_t>(kO2EndOfFile) ? -9 : -1;
  });
}

IOERR O2StreamSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    int32_t rc = O2StreamSeekInternal(h, offset, origin, nullptr);
    return rc == -9 ? 0 : rc;
  });
}

IOERR O2StreamSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Stream* s;
    if (IOERR rc = liveStream(h, &s)) return rc;
    uint32_t base;
    if (!seekBase(s, origin, &base)) return -4;
    // Positions are 32-bit: a target they cannot hold is refused, never cut
    // to its low 32 bits.
    int64_t target;
    // From base 10, an offset of 4294967290 gives 4294967300, above 4294967295, so the answer is
    // -8 and the position stays. Negative targets pass on to seekTo, which goes to 0 and answers
    // -1.
    if (__builtin_add_overflow(int64_t{base}, offset, &target) || target > int64_t{0xFFFFFFFF}) return -8;
    int32_t rc = seekTo(s, target);
    return rc == -9 ? 0 : rc;
  });
}

IOERR O2StreamTell(IOHandle* h, uint32_t* position) {
  O2Stream* s;
  if (!position) return -4;
  if (IOERR rc = liveStream(h, &s)) return rc;
  *position = s->dwOffset;
  return 0;
}

IOERR O2StreamTell64(IOHandle* h, uint64_t* position) {
  O2Stream* s;
  if (!position) return -4;
  if (IOERR rc = liveStream(h, &s)) return rc;
  *position = s->dwOffset;
  return 0;
}

IOERR O2StreamGetInfo(IOHandle* h, uint32_t id, void* out) { return O2StreamGetInfoInternal(h, id, out); }

// The methods table's release: the same as Close.
int32_t O2StreamRelease(IOHandle* h) { return O2StreamClose(h); }

// Filled by position, so the order must match the fields of IOHandle. Close also serves as the
// mark by which O2StreamFromHandle knows its own handles.
const IOHandle kStreamOps = {O2StreamClose,   O2StreamRead, O2StreamWrite,  O2StreamSeek,  O2StreamTell,
                             O2StreamGetInfo, IOOpen,     O2StreamSeek64, O2StreamTell64};

// Also filled by position; the null slots have no function behind them and cannot be called.
const O2StreamMethods kStreamMethods = {nullptr, O2StreamGetInfoInternal, nothing, O2StreamCopyTo,   nullptr, O2StreamReadInternal,
                                        O2StreamRelease, O2StreamSeekInternal, O2StreamSetClass, O2StreamStat, O2StreamWriteInternal, O2StreamDump};

// A new stream object over no entry yet.
O2Result newStream(O2ChildSpec* spec, O2Storage* parent, uint32_t mode, O2Stream** out) {
  *out = nullptr;
  // The record belongs to this function from the call on, so each failure path frees it.
  if (!spec || !parent) {
    heapFree(spec);
    return kO2BadParameter;
  }
  auto* s = static_cast<O2Stream*>(heapAlloc(sizeof(O2Stream)));
  if (!s) {
    heapFree(spec);
    return kO2AllocFailed;
  }
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->handle = kStreamOps;
  s->methods = &kStreamMethods;
  s->tag = kStreamTag;
  s->allocation = s;
  s->spec = spec;
  s->document = parent->document;
  s->parent = parent;
  s->directory = parent->directory;
  s->dwFlags = mode;
  // The hold keeps the liveness record readable after the root closes; it does not keep the
  // document itself open.
  s->life = O2LifeHold(parent->life);
  *out = s;
  return kO2Ok;
}

}  // namespace

O2Stream* O2StreamFromHandle(IOHandle* h) {
  // The tag lies beyond the plain handle, so it may be read only once the close operation shows
  // that the object is a stream of this layer.
  if (!h || h->Close != O2StreamClose) return nullptr;
  auto* s = reinterpret_cast<O2Stream*>(h);
  return s->tag == kStreamTag ? s : nullptr;
}

// Opens (find) or creates the stream entry that spec names under parent.
static O2Result O2StreamMake(O2Stream** out, O2ChildSpec* spec, O2Storage* parent, uint32_t mode, bool create) {
  if (!out) {
    heapFree(spec);
    return kO2BadParameter;
  }
  O2Stream* s;
  if (O2Result rc = newStream(spec, parent, mode, &s)) return rc;
  O2Result rc;
  if (create) {
    rc = O2DirectoryCreateEntry(s->directory, parent->entry, O2ChildTemplate(spec, kEntryStream), &s->entry);
  } else {
    const char16_t* name = reinterpret_cast<const char16_t*>(spec->name);
    rc = O2DirectoryFindChild(s->directory, parent->entry, name, kEntryStream, &s->entry, nullptr);
    // A search that succeeds without an entry counts as a failure, since the operations use the
    // entry without a null check.
    if (rc == kO2Ok && !s->entry) rc = kO2Unknown;
  }
  if (rc != kO2Ok) {
    // Frees the naming record too, so callers must not touch it after a failure.
    freeStream(s);
    return rc;
  }
  *out = s;
  return kO2Ok;
}

O2Result O2StreamOpen(O2Stream** out, O2ChildSpec* spec, O2Storage* parent, uint32_t mode) {
  return O2StreamMake(out, spec, parent, mode, false);
}

O2Result O2StreamCreate(O2Stream** out, O2ChildSpec* spec, O2Storage* parent, uint32_t mode) {
  return O2StreamMake(out, spec, parent, mode, true);
}

}  // namespace zqk::ole2
