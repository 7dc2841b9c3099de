// Fuzz target of cabinet archives (kinds 41 and 42).
//
// Input: four source control bytes (fuzz/source.h), then the cabinet. The
// archive is opened, every file (the first 24) listed with its GetInfo
// answers and opened, by index and by name, set up at open or on first use;
// each file is read to its end in small pieces, then again from a seek back
// to 0 in large pieces, and the first two files once more alternately. With
// a source that behaves, the readings of one file must agree byte for byte,
// and no file may deliver more than its size. Reading stops at 1 MiB a
// file.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "io/archive/cab.h"

namespace {

constexpr uint32_t kMaxFiles = 24;
constexpr size_t kFileCap = 1u << 20;

using zqk::fuzz::fail;

IOHandle* openFile(IOHandle* archive, uint32_t index, uint16_t flags, const char16_t* name) {
  IOCabFileSpec spec{};
  spec.archive = archive;
  spec.flags = flags;
  spec.index = static_cast<uint16_t>(index);
  if (name != nullptr) {
    spec.flags |= IOCABFILE_BYNAME;
    for (uint32_t k = 0; k + 1 < IOCAB_NAMEUNITS && name[k] != 0; ++k) spec.name[k] = name[k];
  }
  IOHandle* f = reinterpret_cast<IOHandle*>(1);
  IOERR r = archive->Open(&f, IOSPEC_CABFILE, &spec, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (r != 0) {
    // Not found leaves the out pointer alone; later failures clear it.
    if (f != nullptr && f != reinterpret_cast<IOHandle*>(1)) fail("cab", "a failed file open hands back a handle");
    if ((spec.status & ~(IOCABSTATUS_UNSUPPORTED | IOCABSTATUS_CONTINUED)) != 0) fail("cab", "unknown status bits");
    return nullptr;
  }
  if (spec.status != 0) fail("cab", "an open that worked reports a status");
  return f;
}

// Reads f from its position in pieces: what came; false at a failure.
bool readAll(IOHandle* f, uint32_t piece, std::vector<uint8_t>* out) {
  std::vector<uint8_t> buf(piece);
  while (out->size() < kFileCap) {
    uint32_t got = 0;
    IOERR r = f->Read(f, buf.data(), piece, &got);
    if (got > piece) fail("cab", "a Read delivered more than asked");
    out->insert(out->end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) return true;
    if (r != 0) return false;
    if (got == 0) fail("cab", "a Read delivered nothing and gave no reason");
  }
  out->resize(kFileCap);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqk::fuzz::Source source(data, size);
  if (source.handle() == nullptr) return 0;
  IOHandle* h = source.handle();
  if (IOOpen(&h, IOSPEC_CAB, nullptr, 0) != 0) {
    if (h != source.handle()) fail("cab", "a failed open does not leave the source");
    return 0;
  }
  zqk::io::IOCabArchive* a = zqk::io::cabArchiveOf(h);
  const uint32_t files = a->fileCount < kMaxFiles ? a->fileCount : kMaxFiles;
  std::vector<std::vector<uint8_t>> first(files);
  std::vector<bool> clean(files, false);
  for (uint32_t i = 0; i < files; ++i) {
    char16_t name[IOCAB_FULLNAMEUNITS + 1];
    std::memset(name, 0xFF, sizeof name);
    IOHandle* f = openFile(h, i, (i & 1) ? IOCABFILE_NOW : 0, nullptr);
    if (f == nullptr) continue;
    if (f->GetInfo(f, IOINFO_FULLNAME, name) != 0 || name[IOCAB_FULLNAMEUNITS] != 0xFFFF)
      fail("cab", "the name answer is wrong or too long");
    uint32_t fileSize = 0, time = 0, kind = 0;
    if (f->GetInfo(f, IOINFO_SIZE, &fileSize) != 0 || f->GetInfo(f, IOINFO_TIME, &time) != 0 ||
        f->GetInfo(f, IOINFO_KIND, &kind) != 0 || kind != IOSPEC_CABFILE)
      fail("cab", "a file's own GetInfo answer failed");
    clean[i] = readAll(f, 4093, &first[i]);
    if (first[i].size() > fileSize) fail("cab", "a file delivered more than its size");
    std::vector<uint8_t> again;
    if (f->Seek(f, 0, 0) == 0) {
      bool ok = readAll(f, 65536, &again);
      if (!source.faulty() && clean[i] && (!ok || again != first[i])) fail("cab", "a second reading differs");
    }
    f->Close(f);
    // By name: the first file of that name.
    if (IOHandle* g = openFile(h, 0, 0, name)) g->Close(g);
  }
  if (files >= 2) {
    IOHandle* f0 = openFile(h, 0, 0, nullptr);
    IOHandle* f1 = openFile(h, 1, 0, nullptr);
    std::vector<uint8_t> out0, out1;
    uint8_t buf[1500];
    bool more0 = f0 != nullptr, more1 = f1 != nullptr;
    bool ok0 = true, ok1 = true;
    while ((more0 || more1) && out0.size() < kFileCap && out1.size() < kFileCap) {
      uint32_t got = 0;
      if (more0) {
        IOERR r = f0->Read(f0, buf, sizeof buf, &got);
        out0.insert(out0.end(), buf, buf + got);
        more0 = r == 0 && got > 0;
        ok0 = r == 0 || r == IOERR_EOF;
      }
      if (more1) {
        IOERR r = f1->Read(f1, buf, 977, &got);
        out1.insert(out1.end(), buf, buf + got);
        more1 = r == 0 && got > 0;
        ok1 = r == 0 || r == IOERR_EOF;
      }
    }
    if (!source.faulty()) {
      if (f0 && ok0 && clean[0] && first[0].size() < kFileCap && out0 != first[0]) fail("cab", "alternate reading differs");
      if (f1 && ok1 && clean[1] && first[1].size() < kFileCap && out1 != first[1]) fail("cab", "alternate reading differs");
    }
    if (f0) f0->Close(f0);
    if (f1) f1->Close(f1);
  }
  h->Close(h);
  return 0;
}
