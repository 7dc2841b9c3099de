// Builds open records from the input and asks every name answer of
// them, with capacities and sub-file offsets from the input.
//
// Input: kind (1 byte), control (1 byte: bit 0 absolutise, bit 1 cut the
// stored name at its last '?' as the native class does), capacity (1 byte),
// sub-file offset (1 byte), then the record data (a path, UTF-16 for
// kind 4, or the bytes of a fixed-size record), zero-padded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/stream.h"

namespace {

void cutAtMark(IOSpec* spec, uint32_t* offset) {
  size_t size = zqk::io::specDataSize(spec);
  auto* d = static_cast<unsigned char*>(zqk::io::specData(spec));
  if (spec->kind == 4) {
    auto* w = reinterpret_cast<char16_t*>(d);
    size_t n = 0;
    while (n < size / 2 && w[n]) ++n;
    for (size_t i = n; i > 0; --i)
      if (w[i - 1] == u'?') {
        w[i - 1] = 0;
        *offset = static_cast<uint32_t>(i);
        return;
      }
  } else {
    size_t n = strnlen(reinterpret_cast<char*>(d), size);
    for (size_t i = n; i > 0; --i)
      if (d[i - 1] == '?') {
        d[i - 1] = 0;
        *offset = static_cast<uint32_t>(i);
        return;
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 70000) return 0;
  uint32_t kind = data[0] % 40;
  uint8_t control = data[1];
  size_t capacity = data[2] * 4u;
  uint32_t offset = data[3];
  // Room for the largest fixed record (528 bytes) and a terminator.
  std::vector<unsigned char> spec(size - 4 + 600, 0);
  std::memcpy(spec.data(), data + 4, size - 4);
  const void* specData = spec.data();
  if (kind == 13) specData = data;  // the pointer itself is kept

  IOSpec* rec = nullptr;
  IOERR rc = IOBuildSpec(control & 1, kind, specData, &rec);
  if (rc != IOERR_OK) {
    if (rec) __builtin_trap();  // *out is written only on success
    return 0;
  }
  if (rec->magic != IOSPEC_MAGIC || rec->totalSize < IOSPEC_OVERHEAD || rec->kind != kind) __builtin_trap();
  if (control & 2) cutAtMark(rec, &offset);

  // The documented capacities: the record's path size, 260 UTF-16 units.
  std::vector<unsigned char> own(zqk::io::specDataSize(rec) + 256);
  char16_t wide[IONAMEW_UNITS];
  uint32_t type = 0;
  (void)IOSpecBaseName(rec, own.data());
  (void)IOSpecFullName(rec, own.data());
  (void)IOSpecBaseNameW(rec, wide);
  (void)IOSpecFullNameW(rec, wide);
  (void)IOSpecNameType(rec, &type);
  (void)IOSpecSubFileName(rec, own.data(), offset);

  // Explicit capacities from the input: the answers must stay inside them.
  std::vector<unsigned char> small(capacity + 1);
  std::vector<char16_t> smallW(capacity / 2 + 1);
  (void)zqk::io::specBaseName(rec, small.data(), capacity);
  (void)zqk::io::specFullName(rec, small.data(), capacity);
  (void)zqk::io::specBaseNameW(rec, smallW.data(), capacity / 2);
  (void)zqk::io::specFullNameW(rec, smallW.data(), capacity / 2);
  (void)zqk::io::specSubFileName(rec, small.data(), capacity, offset);
  (void)IOMapIOERR(static_cast<int32_t>(rec->totalSize));
  std::free(rec);
  return 0;
}
