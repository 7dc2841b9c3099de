// Kind 36 over file data. The input's first byte chooses the road:
//   bit 0 clear: the rest is the native-data stream (or CONTENTS) of a COM
//     storage double (tests/com/com_doubles.h) of the class in bits 1-2
//     (package, the two CONTENTS classes, another), wrapped as kind 14; byte
//     1 picks an answer injected into the n-th read of the stream (byte 2):
//     S_OK with fewer bytes, S_FALSE, E_PENDING or E_FAIL with a partial
//     count. The data read through kind 36 must equal a plain parse of the
//     same bytes whenever the reads answer S_OK; every reference taken must
//     be given back.
//   bit 0 set: the rest is a compound-file image behind the fuzz source
//     (fuzz/source.h: short reads, failing calls, native files); kind 36 runs
//     on the root and on its child storages, and without source faults its
//     data must equal the plain parse of the child stream read directly,
//     wherever that stream reads whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz/source.h"
#include "tests/com/com_doubles.h"
#include "zqkut.h"

namespace {

using zqk::test::com::Bytes;
using zqk::test::com::MemIStorage;

constexpr GUID kClasses[4] = {
    {0x0003000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {0xB801CA65, 0xA1FC, 0x11D0, {0x85, 0xAD, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
    {0x62B1F4A0, 0xA0C5, 0x4122, {0x8E, 0xCE, 0x57, 0xDF, 0x88, 0xC9, 0x7C, 0x33}},
    {0x00020810, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
};
constexpr size_t kMaxRead = 4u << 20;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The packaged file's bytes, parsed plainly from the whole stream: the header
// within the first 1,024 bytes, the data within the stream.
std::optional<Bytes> plainPayload(const Bytes& s) {
  const size_t n = std::min<size_t>(s.size(), 1024);
  if (n <= 6) return std::nullopt;
  size_t m = 6;
  if ((s[4] | s[5] << 8) == 2) {
    auto end = s.begin() + static_cast<ptrdiff_t>(n);
    auto label = std::find(s.begin() + 6, end, 0);
    if (label == end) return std::nullopt;
    auto path = std::find(label + 1, end, 0);
    if (path == end) return std::nullopt;
    m = static_cast<size_t>(path - s.begin()) + 3;
  }
  if (m + 6 >= n || (s[m] | s[m + 1] << 8) != 3) return std::nullopt;
  const uint64_t at = m + 6 + uint64_t{le32(s, m + 2)};
  if (at + 4 > n) return std::nullopt;
  const uint32_t size = le32(s, at);
  if (size == 0 || at + 4 + size > s.size()) return std::nullopt;
  return Bytes(s.begin() + static_cast<ptrdiff_t>(at + 4), s.begin() + static_cast<ptrdiff_t>(at + 4 + size));
}

Bytes readAll(IOHandle* h, bool* failed) {
  Bytes out;
  uint8_t buf[4096];
  *failed = false;
  while (out.size() < kMaxRead) {
    uint32_t got = 0;
    IOERR rc = h->Read(h, buf, sizeof buf, &got);
    out.insert(out.end(), buf, buf + got);
    if (rc != 0 && rc != IOERR_EOF) *failed = true;  // a range ends with -9
    if (rc != 0 || got == 0) break;
  }
  return out;
}

void overCom(const uint8_t* data, size_t size) {
  const uint8_t road = size > 0 ? data[0] : 0;
  const uint8_t pick = size > 1 ? data[1] : 0;
  const uint8_t call = size > 2 ? data[2] : 0;
  const size_t skip = std::min<size_t>(size, 3);
  Bytes content(data + skip, data + size);
  const unsigned cls = (road >> 1) & 3;
  MemIStorage st;
  st.clsid = kClasses[cls];
  st.addStream(cls == 0 ? u"\x01Ole10Native" : u"CONTENTS", content);
  static const HRESULT kResults[4] = {S_OK, S_FALSE, E_PENDING, E_FAIL};
  const HRESULT injected = kResults[pick & 3];
  if (call != 0) st.openedReads[call] = {injected, static_cast<uint32_t>(pick >> 2)};
  // A read that answers S_OK with no bytes ends the stream early.
  const bool clean = call == 0 || (injected == S_OK && (pick >> 2) != 0);

  IOHandle* wrapper = nullptr;
  check(IOOpen(&wrapper, IOSPEC_COMSTORAGE, st.com(), IOOPEN_READ) == 0);
  IOHandle* io = wrapper;
  IOERR rc = IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ | IOOPEN_NOSNIFF);
  std::optional<Bytes> want = cls == 0 ? plainPayload(content) : cls < 3 ? std::optional<Bytes>(content) : std::nullopt;
  if (rc == 0) {
    bool failed = false;
    Bytes got = readAll(io, &failed);
    check(io->Close(io) == 0);
    if (clean) check(want && got == *want && !failed);
  } else {
    check(io == wrapper);
    if (clean) check(!want);
  }
  wrapper->Close(wrapper);
  check(st.balanced());
}

// Kind 36 on one storage of the image, against its child stream read plainly.
void onStorage(IOHandle* storage, bool faulty) {
  IOHandle* io = storage;
  IOERR rc = storage->Open(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ | IOOPEN_NOSNIFF);
  uint8_t id[16] = {};
  if (storage->GetInfo(storage, IOINFO_CLASSID, id) != 0) return;
  int cls = -1;
  for (int i = 0; i < 3; ++i)
    if (std::memcmp(&kClasses[i], id, 16) == 0) cls = i;
  // The child stream read plainly; without it (no such child, or a damaged
  // chain that fails the read) there is nothing to compare with.
  std::optional<Bytes> want;
  bool plain = false;
  if (cls >= 0) {
    O2ChildSpec cs{};
    cs.parent = storage;
    std::strcpy(reinterpret_cast<char*>(cs.name), cls == 0 ? "\x01Ole10Native" : "CONTENTS");
    IOHandle* child = nullptr;
    if (storage->Open(&child, IOSPEC_CHILDSTREAM, &cs, IOOPEN_READ) == 0 && child) {
      bool failed = false;
      Bytes all = readAll(child, &failed);
      child->Close(child);
      plain = !failed && all.size() < kMaxRead;
      if (plain) want = cls == 0 ? plainPayload(all) : std::optional<Bytes>(all);
    }
  }
  if (rc == 0) {
    check(io != storage);
    bool failed = false;
    Bytes got = readAll(io, &failed);
    io->Close(io);
    if (!faulty && plain && got.size() < kMaxRead) check(want && got == *want && !failed);
  } else {
    check(io == storage);
    if (!faulty && plain) check(!want);
  }
  // Without the flag a packaged compound file comes back as a storage.
  io = storage;
  if (IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ) == 0) io->Close(io);
}

void overCompound(const uint8_t* data, size_t size) {
  zqk::fuzz::Source src(data, size);
  if (!src.handle()) return;
  O2DocumentSpec spec{};
  spec.handle = src.handle();
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  IOHandle* root = nullptr;
  if (IOOpen(&root, IOSPEC_DOCUMENT, &spec, IOOPEN_READ) != 0 || !root) return;
  onStorage(root, src.faulty());
  auto* sh = reinterpret_cast<O2StorageHandle*>(root);
  O2StorageEnum* e = nullptr;
  if (sh->methods->EnumElements(root, 0, nullptr, 0, &e) == 0 && e) {
    for (int i = 0; i < 16; ++i) {
      O2StatRecord r{};
      uint32_t fetched = 0;
      if (e->methods->Next(e, 1, &r, &fetched) != 0 || fetched == 0) break;
      if (r.type != O2TYPE_STORAGE) continue;
      IOHandle* child = nullptr;
      if (sh->methods->OpenStorage(root, r.name, nullptr, 0, nullptr, 0, &child) == 0 && child) {
        onStorage(child, src.faulty());
        child->Close(child);
      }
    }
    e->methods->Release(e);
  }
  root->Close(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (size > 0 && (data[0] & 1))
    overCompound(data + 1, size - 1);
  else
    overCom(data, size);
  return 0;
}
