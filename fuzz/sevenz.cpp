// Opens a 7z archive image from the input, lists every member (name, size,
// time) and extracts each: whole in pieces, then on a second handle opened
// with immediate extraction and read with seeks of every origin, which must
// read the same bytes, and, for a source that behaves, once more through a
// fresh archive over the same image, read in other pieces, which must give
// the same bytes again (the folder cache against a fresh decode).
//
// Input: the archive image, then one control byte at the very end: bits 0-1
// the read piece size (1, 100, 511 or 4096); bit 2 a password callback that
// answers "secret" (bit 3: it declines instead); bit 4 the image starts with
// four source control bytes (fuzz/source.h: short reads, failing operations,
// no 64-bit slots, a native file). Every block the reader allocates is capped
// at 4 MiB, AES key derivations at 2^10 rounds, and the output per member
// and per input, so bombs stay cheap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "io/archive/sevenz_limits.h"
#include "zqkut.h"

namespace {

constexpr uint64_t kMemberCap = 1 << 20;
constexpr uint64_t kInputCap = 4 << 20;
constexpr uint16_t kMaxMembers = 64;

uint32_t answer(uint32_t, void*, void* buffer, uint32_t size, void* context) {
  std::memset(buffer, 0, size);
  const char16_t pw[] = u"secret";
  std::memcpy(buffer, pw, sizeof pw);
  return *static_cast<uint32_t*>(context);
}

IOHandle* openMember(IOHandle* archive, uint16_t index, uint16_t flags) {
  IO7zMemberSpec spec{};
  spec.archive = archive;
  spec.flags = flags;
  spec.fileIndex = index;
  IOHandle* m = reinterpret_cast<IOHandle*>(1);
  IOERR e = archive->Open(&m, IOSPEC_7ZMEMBER, &spec, IOOPEN_READ);
  if (e != 0) {
    if (e != IOERR_CANTOPEN && m != nullptr) zqk::fuzz::fail("sevenz", "a failed member open hands back a handle");
    return nullptr;
  }
  return m;
}

IOHandle* openArchive(IOHandle* src, IO7zArchiveSpec* spec) {
  IOHandle* archive = src;
  if (IOOpen(&archive, IOSPEC_7Z, spec, IOOPEN_READ) != 0) {
    if (archive != src) zqk::fuzz::fail("sevenz", "a failed open does not leave the source");
    return nullptr;
  }
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An archive has at least its 32-byte start header.
  if (size < 33 || size > (1u << 20)) return 0;
  (void)zqk::io::setSevenZipAllocLimit(4u << 20);
  (void)zqk::io::setSevenZipCyclesLimit(10);
  const uint8_t control = data[size - 1];
  static const uint32_t kPieces[] = {1, 100, 511, 4096};
  const uint32_t piece = kPieces[control & 3];

  std::vector<uint8_t> image(data, data + size - 1);
  const bool adapted = (control & 0x10) != 0;
  zqk::fuzz::Source source = adapted ? zqk::fuzz::Source(image.data(), image.size())
                                     : zqk::fuzz::Source(zqk::fuzz::Source::Plain{}, image.data(), image.size());
  IOHandle* src = source.handle();
  if (src == nullptr) return 0;
  const bool faulty = source.faulty();

  uint32_t answerCode = (control & 8) ? 20 : 0;
  UTFileAccessCallback callback{0, answer, &answerCode};
  IO7zArchiveSpec spec{1, (control & 4) ? &callback : nullptr, 0};
  IOHandle* archive = openArchive(src, &spec);
  if (archive == nullptr) return 0;
  uint32_t kind = 0;
  if (archive->GetInfo(archive, IOINFO_KIND, &kind) != 0 || kind != IOSPEC_7Z) zqk::fuzz::fail("sevenz", "kind");

  uint64_t budget = kInputCap;
  std::vector<std::vector<uint8_t>> firstReads;
  for (uint16_t i = 0; i < kMaxMembers && budget > 0; ++i) {
    IOHandle* m = openMember(archive, i, 0);
    if (m == nullptr) break;
    char16_t name[512];
    (void)m->GetInfo(m, IOINFO_FULLNAME, name);
    uint32_t value = 0;
    (void)m->GetInfo(m, IOINFO_SIZE, &value);
    (void)m->GetInfo(m, IOINFO_TIME, &value);
    const uint64_t cap = budget < kMemberCap ? budget : kMemberCap;
    zqk::fuzz::Decoded ref;
    zqk::fuzz::readAll(m, piece, cap, &ref, false);
    budget -= ref.out.size() < budget ? ref.out.size() : budget;
    m->Close(m);
    firstReads.push_back(ref.failure == 0 && ref.ended ? ref.out : std::vector<uint8_t>{});
    if (faulty || ref.failure != 0) continue;
    IOHandle* again = openMember(archive, i, IO7Z_OPEN_EXTRACT);
    if (again == nullptr) {
      if (!ref.out.empty()) zqk::fuzz::fail("sevenz", "a member that read fails to extract again");
      continue;
    }
    uint8_t schedule[3 * 12];
    for (size_t k = 0; k < sizeof schedule; ++k)
      schedule[k] = static_cast<uint8_t>((control * 31 + k * 97 + i * 13) ^ (k * k));
    zqk::fuzz::runSeeks(again, ref, schedule, 12, kMemberCap);
    again->Close(again);
  }
  archive->Close(archive);

  // A fresh archive decodes every folder anew: the same bytes.
  if (!faulty && !firstReads.empty()) {
    zqk::fuzz::Source second = adapted ? zqk::fuzz::Source(image.data(), image.size())
                                       : zqk::fuzz::Source(zqk::fuzz::Source::Plain{}, image.data(), image.size());
    IO7zArchiveSpec spec2{1, (control & 4) ? &callback : nullptr, 0};
    IOHandle* fresh = second.handle() ? openArchive(second.handle(), &spec2) : nullptr;
    if (fresh == nullptr) zqk::fuzz::fail("sevenz", "the archive does not open again");
    for (size_t i = firstReads.size(); i-- > 0;) {
      if (firstReads[i].empty()) continue;
      IOHandle* m = openMember(fresh, static_cast<uint16_t>(i), 0);
      if (m == nullptr) zqk::fuzz::fail("sevenz", "a member does not open again");
      zqk::fuzz::Decoded d;
      zqk::fuzz::readAll(m, piece == 4096 ? 777 : 4096, kMemberCap, &d, false);
      if (d.failure != 0 || d.out != firstReads[i]) zqk::fuzz::fail("sevenz", "a fresh decode differs");
      m->Close(m);
    }
    fresh->Close(fresh);
  }
  return 0;
}
