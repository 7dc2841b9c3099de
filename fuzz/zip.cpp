// Opens an archive image from the input, then opens every member by its
// name and by names derived from it, and reads each: whole in pieces, then
// again on a second handle with seeks of every origin that must read the
// same bytes.
//
// Input: the archive image, then one control byte at the very end: bits 0-1
// the read piece size (1, 100, 511 or 4096); bit 2 case-insensitive names;
// bit 3 seeks; bit 4 the image starts with four source control bytes
// (fuzz/source.h: short reads, failing operations, no 64-bit slots, a native
// file); bit 5 the ANSI code page is 932 instead of 1252, which changes how
// names fold; bit 6 derived names (case changed, cut, unknown). Decoded
// output is capped per member and per input, and seeks to the end (which
// decode everything) are made only on members whose packed data is small, so
// bombs stay cheap. When the source behaves, the two reads of a member must
// agree byte for byte, and so must reads after 64-bit seeks of every origin.
// A member answers its own GetInfo ids and refuses writes; the archive
// passes a write through to its source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "io/archive/zip.h"
#include "zqkut.h"

namespace {

constexpr uint64_t kMemberCap = 1 << 20;
constexpr uint64_t kInputCap = 8 << 20;
constexpr uint32_t kMaxMembers = 64;
constexpr uint64_t kSeekEndPackedCap = 4096;

IOHandle* openMember(IOHandle* archive, const std::string& name) {
  std::vector<unsigned char> spec(IOZIPMEMBERSPEC_SIZE(name.size()), 0);
  auto* ms = reinterpret_cast<IOZipMemberSpec*>(spec.data());
  ms->archive = archive;
  std::memcpy(ms->name, name.data(), name.size());
  IOHandle* m = nullptr;
  if (archive->Open(&m, IOSPEC_ZIPMEMBER, ms, IOOPEN_READ) != 0) {
    if (m != nullptr) __builtin_trap();  // a failed open writes nothing
    return nullptr;
  }
  return m;
}

// Names a lookup might confuse with name: case changed, one byte cut or
// changed, and one that no archive holds.
std::vector<std::string> derivedNames(const std::string& name) {
  std::vector<std::string> out;
  std::string flipped = name;
  for (size_t i = 0; i < flipped.size(); i += 2) {
    char c = flipped[i];
    if (c >= 'a' && c <= 'z') flipped[i] = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z') flipped[i] = static_cast<char>(c + 32);
  }
  out.push_back(flipped);
  if (!name.empty()) {
    out.push_back(name.substr(0, name.size() - 1));
    std::string changed = name;
    changed.back() = static_cast<char>(changed.back() ^ 1);
    out.push_back(changed);
  }
  out.push_back(name + "\x01missing");
  return out;
}

// The 32-bit and 64-bit Tell of h both give at, and reads from there (one
// short enough for the read-ahead, one past it) give the bytes ref holds
// from at on, as far as it holds them.
void expectAt(IOHandle* h, const zqk::fuzz::Decoded& ref, uint64_t at) {
  uint64_t t64 = 0;
  uint32_t t32 = 0;
  if (h->Tell64(h, &t64) != 0 || t64 != at || h->Tell(h, &t32) != 0 || t32 != static_cast<uint32_t>(at))
    __builtin_trap();
  const uint64_t size = ref.out.size();
  uint8_t b[600];
  for (uint32_t n : {64u, 600u}) {
    uint32_t got = 0;
    const IOERR r = h->Read(h, b, n, &got);
    const uint64_t known = at < size ? size - at : 0;
    if (got > n || (r == 0 && got == 0)) __builtin_trap();
    const uint64_t same = got < known ? got : known;
    if (same > 0 && std::memcmp(b, ref.out.data() + at, same) != 0) __builtin_trap();
    if (got > known && ref.ended && ref.failure == 0) __builtin_trap();
    if (r != 0) return;
    at += got;
  }
}

// 64-bit seeks on h, a second handle on the member that ref read
// sequentially: relative to where h stands (and one whose target overflows,
// which fails and leaves h where it was), an unknown origin in both forms,
// and, when ref reached the end and may be decoded again, from the end.
void wideSeeks(IOHandle* h, const zqk::fuzz::Decoded& ref, bool endKnown, uint8_t p, uint8_t q) {
  const uint64_t size = ref.out.size();
  uint64_t pos = 0;
  if (h->Tell64(h, &pos) != 0) __builtin_trap();
  const uint64_t target = p * size / 255;
  if (h->Seek64(h, 1, static_cast<int64_t>(target) - static_cast<int64_t>(pos)) != 0) {
    if (target < size || ref.failure == 0) __builtin_trap();  // inside what ref read
    return;
  }
  expectAt(h, ref, target);
  if (h->Tell64(h, &pos) != 0) __builtin_trap();
  if (pos > 0 && h->Seek64(h, 1, INT64_MAX) == 0) __builtin_trap();
  if (h->Seek64(h, 3, 0) != IOERR_BADARG || h->Seek(h, 3, 0) != IOERR_BADARG) __builtin_trap();
  expectAt(h, ref, pos);
  if (!endKnown) return;
  const uint64_t back = q % (size + 1);
  if (h->Seek64(h, 2, -static_cast<int64_t>(back)) != 0) __builtin_trap();
  expectAt(h, ref, size - back);
  // Past the end: refused, and h stays where the read left it.
  if (h->Tell64(h, &pos) != 0) __builtin_trap();
  if (h->Seek64(h, 2, 1) == 0) __builtin_trap();
  expectAt(h, ref, pos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t control = data[size - 1];
  static const uint32_t kPieces[] = {1, 100, 511, 4096};
  const uint32_t piece = kPieces[control & 3];
  setenv("ZQK_ACP", (control & 0x20) != 0 ? "932" : "1252", 1);

  // The source: the image alone, or behind its control bytes.
  std::vector<uint8_t> image(data, data + size - 1);
  const bool adapted = (control & 0x10) != 0;
  zqk::fuzz::Source source = adapted ? zqk::fuzz::Source(image.data(), image.size())
                                     : zqk::fuzz::Source(zqk::fuzz::Source::Plain{}, image.data(), image.size());
  IOHandle* src = source.handle();
  if (src == nullptr) return 0;
  const bool faulty = source.faulty();

  IOHandle* archive = src;
  if (IOOpen(&archive, IOSPEC_ZIP, nullptr, IOOPEN_READ) != 0) {
    if (archive != nullptr) __builtin_trap();  // a failed open leaves null
    return 0;
  }
  if (control & 4) {
    uint32_t mode = 0;
    if (IOSetInfo(archive, IOSPEC_ZIP, IOZIPINFO_MATCHMODE, &mode) != 0) __builtin_trap();
  }
  uint64_t size64 = 0;
  uint32_t kind = 0;
  IOHandle* under = nullptr;
  (void)archive->GetInfo(archive, IOINFO_SIZE64, &size64);
  if (archive->GetInfo(archive, IOINFO_KIND, &kind) != 0 || kind != IOSPEC_ZIP) __builtin_trap();
  if (archive->GetInfo(archive, IOINFO_SOURCE, &under) != 0 || under != src) __builtin_trap();
  uint64_t at = 0;
  if (archive->Tell64 != nullptr) (void)archive->Tell64(archive, &at);

  auto* a = zqk::io::zipArchiveOf(archive);
  uint64_t budget = kInputCap;
  for (uint32_t i = 0; i < a->entryCount && i < kMaxMembers && budget > 0; ++i) {
    const zqk::io::IOZipEntry& e = a->entries[i];
    const std::string name(a->names + e.nameOffset, e.nameLength);
    if (control & 0x40) {
      for (const std::string& other : derivedNames(name)) {
        IOHandle* m = openMember(archive, other);
        if (m == nullptr) continue;
        char full[IOZIP_FULLNAMEBYTES];
        (void)m->GetInfo(m, IOINFO_FULLNAME, full);
        uint8_t b[64];
        uint32_t got = 0;
        (void)m->Read(m, b, sizeof b, &got);
        m->Close(m);
      }
    }
    IOHandle* m = openMember(archive, name);
    if (m == nullptr) continue;
    char full[IOZIP_FULLNAMEBYTES];
    (void)m->GetInfo(m, IOINFO_FULLNAME, full);
    IOZipMemberBounds bounds;
    (void)m->GetInfo(m, IOINFO_ZIPMEMBER, &bounds);
    // The member's own answers; other ids go to its data stream, where a
    // deflated member's decoder names its type.
    IOHandle* via = nullptr;
    uint32_t u = 0;
    if (m->GetInfo(m, IOINFO_SOURCE, &via) != 0 || via != archive) __builtin_trap();
    if (m->GetInfo(m, IOINFO_NAMETYPE, &u) != 0 || u != IOSPEC_ANSIPATH) __builtin_trap();
    if (m->GetInfo(m, IOINFO_KIND, &u) != 0 || u != IOSPEC_ZIPMEMBER) __builtin_trap();
    if (m->GetInfo(m, IOINFO_SEEK64, nullptr) != IOERR_UNSUPPORTED) __builtin_trap();
    const IOERR typed = m->GetInfo(m, IOINFO_DECODERTYPE, &u);
    if (bounds.method == IOCOMPRESS_DEFLATE && (typed != 0 || u != IOCOMPRESS_DEFLATE)) __builtin_trap();
    const uint64_t cap = budget < kMemberCap ? budget : kMemberCap;
    zqk::fuzz::Decoded ref;
    zqk::fuzz::readAll(m, piece, cap, &ref, false);
    budget -= ref.out.size() < budget ? ref.out.size() : budget;
    if (control & 8) {
      // A second handle on the same member, read alternately with the first.
      IOHandle* again = openMember(archive, name);
      if (again != nullptr) {
        uint8_t schedule[3 * 12];
        for (size_t k = 0; k < sizeof schedule; ++k)
          schedule[k] = static_cast<uint8_t>((control * 31 + k * 97 + i * 13) ^ (k * k));
        const bool smallPack = bounds.last - bounds.first < static_cast<int64_t>(kSeekEndPackedCap);
        if (!faulty) {
          zqk::fuzz::runSeeks(again, ref, schedule, 12, smallPack ? kMemberCap : 0);
          wideSeeks(again, ref, smallPack && ref.ended && ref.failure == 0, schedule[1], schedule[2]);
        }
        int64_t p64 = 0;
        (void)again->Seek64(again, 0, static_cast<int64_t>(ref.out.size() / 3));
        (void)again->Tell64(again, reinterpret_cast<uint64_t*>(&p64));
        // A write puts nothing and leaves the member as it was.
        uint8_t b[600];
        uint32_t put = 0;
        (void)m->Write(m, "\x5A", 1, &put);
        if (put != 0) __builtin_trap();
        const uint64_t half = ref.out.size() / 2;
        uint32_t got = 0;
        if (m->Seek(m, 0, static_cast<int32_t>(half)) != 0) {
          if (!faulty && (half < ref.out.size() || ref.failure == 0)) __builtin_trap();  // inside what ref read
        } else if (!faulty) {
          expectAt(m, ref, half);
        } else {
          (void)m->Read(m, b, 7, &got);
        }
        (void)again->Read(again, b, sizeof b, &got);
        again->Close(again);
      }
    }
    m->Close(m);
  }
  // A write on the archive goes to its source: after the end of the image
  // (a memory source grows; a native file opened for reading refuses it),
  // where a read finds it.
  uint32_t end = 0;
  if (!faulty && archive->Seek(archive, 2, 0) == 0 && archive->Tell(archive, &end) == 0) {
    static const uint8_t kTail[4] = {'P', 'K', 9, 9};
    uint32_t put = 0;
    if (archive->Write(archive, kTail, sizeof kTail, &put) == 0) {
      if (put != sizeof kTail || archive->Seek(archive, 0, static_cast<int32_t>(end)) != 0) __builtin_trap();
      // In pieces: the source may cut reads short.
      uint8_t back[sizeof kTail] = {};
      uint32_t held = 0, got = 1;
      while (held < sizeof back && got != 0) {
        if (archive->Read(archive, back + held, sizeof back - held, &got) != 0) __builtin_trap();
        held += got;
      }
      if (held != sizeof back || std::memcmp(back, kTail, sizeof kTail) != 0) __builtin_trap();
    }
  }
  archive->Close(archive);
  return 0;
}
