// Common pieces of the stream classes (internal).
//
// A stream class is one standard-layout struct whose first member is the
// published IOHandle (named `handle`), followed by the class's own fields;
// ZQK_STREAM_CLASS asserts that shape. One constant IOHandle per class fills
// every slot at creation; no slot is null: a slot the class cannot serve
// points to the matching function of zqk::io::unsupported. Each class keeps
// one 64-bit position.
//
// IOOpen finds a class through ut/io/kinds.inc: one IO_KIND line per kind
// names the class's opener, declared here from that same line, so adding a
// class is one line there plus the opener's definition in the class's file.
#ifndef ZQK_IO_STREAM_H
#define ZQK_IO_STREAM_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "zqkut/io.h"

// C-named helpers shared by the classes; not exported.
extern "C" {

// The builder behind IOAllocSpec, IOOpen and IOCreate: absolutise non-zero
// makes paths absolute (a path not starting with '/' is joined to the current
// directory). *out is written only on success. -2 for a kind without a
// builder size, -3 without memory or current directory, -17 when the data
// does not fit a record (more than IOSPEC_MAXDATA bytes).
[[nodiscard]] IOERR IOBuildSpec(int absolutise, uint32_t kind, const void* data, IOSpec** out);

// Name answers from a record (GetInfo 3, 17, 6, 18, 14, 20). The buffers have
// their documented capacities: 8-bit and own-type answers the record's path
// size (its data size), UTF-16 answers IONAMEW_UNITS units; a longer answer
// gives -17 and writes nothing. A null record or a kind without names gives -2.
[[nodiscard]] IOERR IOSpecBaseName(const IOSpec* spec, void* out);
[[nodiscard]] IOERR IOSpecBaseNameW(const IOSpec* spec, char16_t* out);
[[nodiscard]] IOERR IOSpecFullName(const IOSpec* spec, void* out);
[[nodiscard]] IOERR IOSpecFullNameW(const IOSpec* spec, char16_t* out);
[[nodiscard]] IOERR IOSpecNameType(const IOSpec* spec, uint32_t* out);
// offset: the character index where the sub-file name starts (0 gives -2).
[[nodiscard]] IOERR IOSpecSubFileName(const IOSpec* spec, void* out, uint32_t offset);

// 0 when the stream's first eight bytes are the compound-file signature, else
// -10. Seeks the stream to 0 before and after reading.
[[nodiscard]] IOERR IOCheckOLE2Signature(IOHandle* h);

}  // extern "C"

namespace zqk::io {

// ---- records ----

inline void* specData(IOSpec* spec) { return IOSPEC_DATA(spec); }
inline const void* specData(const IOSpec* spec) {
  return reinterpret_cast<const unsigned char*>(spec) + IOSPEC_DATAOFFSET;
}
// Bytes of data the builder copied (total size - IOSPEC_OVERHEAD).
inline uint32_t specDataSize(const IOSpec* spec) {
  return spec->totalSize >= IOSPEC_OVERHEAD ? spec->totalSize - IOSPEC_OVERHEAD : 0;
}

// The name answers with explicit capacities: capacity counts bytes for 8-bit
// and own-type answers and units for the UTF-16 ones, terminator included.
[[nodiscard]] IOERR specBaseName(const IOSpec* spec, void* out, size_t capacity);
[[nodiscard]] IOERR specBaseNameW(const IOSpec* spec, char16_t* out, size_t capacity);
[[nodiscard]] IOERR specFullName(const IOSpec* spec, void* out, size_t capacity);
[[nodiscard]] IOERR specFullNameW(const IOSpec* spec, char16_t* out, size_t capacity);
[[nodiscard]] IOERR specSubFileName(const IOSpec* spec, void* out, size_t capacity, uint32_t offset);

// ---- class shape ----

#define ZQK_STREAM_CLASS(T)                                                       \
  static_assert(std::is_standard_layout_v<T> && offsetof(T, handle) == 0 &&        \
                    std::is_same_v<decltype(T::handle), IOHandle>,               \
                "a stream class starts with its IOHandle")

// The class object behind a handle of that class.
template <class T>
inline T* streamOf(IOHandle* h) {
  return reinterpret_cast<T*>(h);
}

// Shared answers for the slots a class cannot serve: -10, nothing written.
namespace unsupported {
IOERR close(IOHandle* h);
IOERR read(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
IOERR write(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
IOERR seek(IOHandle* h, uint16_t origin, int32_t offset);
IOERR tell(IOHandle* h, uint32_t* position);
IOERR getInfo(IOHandle* h, uint32_t id, void* out);
IOERR open(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);
IOERR seek64(IOHandle* h, uint16_t origin, int64_t offset);
IOERR tell64(IOHandle* h, uint64_t* position);
}  // namespace unsupported

// ---- positions ----

// a + b into *sum; false (and *sum untouched) when it overflows 64 bits. The
// one helper for offsets and lengths that both come from outside data.
[[nodiscard]] inline bool checkedAdd(uint64_t a, uint64_t b, uint64_t* sum) {
  return !__builtin_add_overflow(a, b, sum);
}

// Target of a 64-bit seek: origin 0 offset, 1 current + offset, 2 end +
// offset. false for any other origin or when the sum leaves the signed 64-bit
// range; the class then applies its own rule (refuse, clamp, ...).
[[nodiscard]] inline bool seekTarget(uint16_t origin, int64_t offset, int64_t current, int64_t end,
                                     int64_t* target) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = current; break;
    case 2: base = end; break;
    default: return false;
  }
  return !__builtin_add_overflow(base, offset, target);
}

// ---- opening ----

// Opener of a stream class for IOOpen: (out, kind, spec, flags) as IOOpen got
// them. On success *out holds the new handle; on failure nothing stays
// allocated and *out is as the class's contract says (unchanged, unless the
// class documents otherwise).
using KindOpener = IOERR (*)(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

// What IOOpen does after a class opened: no signature test, the test with the
// document mode from the flags (1 with IOOPEN_WRITE, else 3), or with mode 1.
enum class Sniff : uint8_t { none, byFlags, mode1 };

// Setter of IOSetInfo for one kind: (h, id, value).
using KindSetter = IOERR (*)(IOHandle* h, uint32_t id, void* value);

// Opens a compound file over stream for the signature test: on success *out
// becomes the root storage, which then owns the stream; on failure *out and
// the stream stay as they were.
using DocumentOpener = IOERR (*)(IOHandle** out, IOHandle* stream, uint32_t mode);

#define IO_KIND(kind, opener, sniff) IOERR opener(IOHandle** out, uint32_t kindId, void* spec, uint32_t flags);
#define IO_SETINFO(kind, setter) IOERR setter(IOHandle* h, uint32_t id, void* value);
#define IO_DOCUMENT(opener) IOERR opener(IOHandle** out, IOHandle* stream, uint32_t mode);
#include "io/kinds.inc"

}  // namespace zqk::io

#endif
