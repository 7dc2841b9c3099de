// Opens an archive image from the input through a memory stream, then opens
// every member by its name and reads it: whole and in pieces, with seeks.
//
// Input: the archive image, then one control byte at the very end (bits
// 0-1 the read piece size: 1, 100, 511 or 4096; bit 2 case-insensitive
// names; bit 3 seeks before reading again). Decoded output is capped per
// member and per input, and seeks to the end (which decode everything) are
// made only on members whose packed data is small, so bombs stay cheap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/archive/zip.h"
#include "zqkut.h"

namespace {

constexpr uint64_t kMemberCap = 1 << 20;
constexpr uint64_t kInputCap = 8 << 20;
constexpr uint32_t kMaxMembers = 64;
constexpr uint64_t kSeekEndPackedCap = 4096;

uint64_t readUpTo(IOHandle* m, uint32_t piece, uint64_t cap) {
  static uint8_t buf[4096];
  uint64_t total = 0;
  while (total < cap) {
    uint32_t got = 0;
    IOERR e = m->Read(m, buf, piece, &got);
    if (got > piece) __builtin_trap();
    total += got;
    if (e != 0 || (got == 0 && piece != 0)) break;
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t control = data[size - 1];
  std::vector<uint8_t> image(data, data + size - 1);
  static const uint32_t kPieces[] = {1, 100, 511, 4096};
  const uint32_t piece = kPieces[control & 3];

  IOMemSpec spec{};
  spec.recordSize = sizeof spec;
  spec.data = image.data();
  spec.size = static_cast<uint32_t>(image.size());
  spec.capacity = spec.size;
  IOHandle* source = nullptr;
  if (IOOpen(&source, IOSPEC_MEMORY, &spec, IOOPEN_READ) != 0) return 0;
  IOHandle* archive = source;
  if (IOOpen(&archive, IOSPEC_ZIP, nullptr, IOOPEN_READ) != 0) {
    if (archive != nullptr) __builtin_trap();  // a failed open leaves null
    source->Close(source);
    return 0;
  }
  if (control & 4) {
    uint32_t mode = 0;
    IOZipSetInfo(archive, IOZIPINFO_MATCHMODE, &mode);
  }
  auto* a = zqk::io::zipArchiveOf(archive);
  uint64_t budget = kInputCap;
  std::vector<unsigned char> memberSpec;
  for (uint32_t i = 0; i < a->entryCount && i < kMaxMembers && budget > 0; ++i) {
    const zqk::io::IOZipEntry& e = a->entries[i];
    memberSpec.assign(IOZIPMEMBERSPEC_SIZE(e.nameLength), 0);
    auto* ms = reinterpret_cast<IOZipMemberSpec*>(memberSpec.data());
    ms->archive = archive;
    std::memcpy(ms->name, a->names + e.nameOffset, e.nameLength);
    IOHandle* m = nullptr;
    if (archive->Open(&m, IOSPEC_ZIPMEMBER, ms, IOOPEN_READ) != 0) {
      if (m != nullptr) __builtin_trap();
      continue;
    }
    char name[IOZIP_FULLNAMEBYTES];
    (void)m->GetInfo(m, IOINFO_FULLNAME, name);
    IOZipMemberBounds bounds;
    (void)m->GetInfo(m, IOINFO_ZIPMEMBER, &bounds);
    const uint64_t cap = budget < kMemberCap ? budget : kMemberCap;
    uint64_t n = readUpTo(m, piece, cap);
    if (control & 8) {
      (void)m->Seek(m, 0, static_cast<int32_t>(n / 2));
      n += readUpTo(m, 7, 600);
      if (bounds.last - bounds.first < static_cast<int64_t>(kSeekEndPackedCap)) {
        (void)m->Seek(m, 2, -10);
        n += readUpTo(m, piece, 20);
        (void)m->Seek(m, 1, -3);
        n += readUpTo(m, 1, 5);
      }
    }
    budget -= n < budget ? n : budget;
    m->Close(m);
  }
  archive->Close(archive);
  source->Close(source);
  return 0;
}
