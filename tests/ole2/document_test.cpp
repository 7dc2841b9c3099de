// Compound-file header and document: both byte orders, the header checks,
// new files (exact layout, read by olefile), open and create through the
// entry points, and teardown after failures.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "foundation/o2mem.h"
#include "ole2/file.h"
#include "support.h"
#include "zqkbase.h"

namespace zqk::test {
namespace {

using namespace zqk::ole2;

// Checks the header reader and the open and create entry points against images held in memory and
// files in temporary directories. Most tests take a fixture's bytes, patch a field at its file
// offset, open the result, and compare the result code, the returned root and the state of the
// caller's stream. Two kinds of codes meet here: the header functions return O2Result values, the
// entry points return zero or a negative IOERR, and O2MapError leads from the first to the second.
// The allocation tests arm a shared failure counter around one call and must disarm it before
// going on.
Bytes fixture(const char* name) { return readBytes(fixtureDir() + "/" + name); }

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The lower bytes promote to int, where a shift by 24 could reach the sign bit, so the top byte is
// widened to uint32_t first. Bytes FE FF FF FF give 0xFFFFFFFE.
uint32_t le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24; }
// Stores low byte first whatever the file's mark says, so it suits the little-endian fixtures.
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(O2Header, BothByteOrdersReadInHostOrder) {
  struct Row { const char* file; uint16_t mark; uint16_t shift; uint16_t major; } rows[] = {
      {"le512.cfb", 0xFFFE, 9, 3}, {"be512.cfb", 0xFEFF, 9, 3}, {"le4096.cfb", 0xFFFE, 12, 4}, {"be4096.cfb", 0xFEFF, 12, 4}};
  for (const auto& r : rows) {
    Bytes file = fixture(r.file);
    // A class id in the header: its first three parts follow the byte order.
    static const uint8_t cls[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::memcpy(file.data() + 8, cls, 16);
    MemStream mem(file);
    O2Header h;
    ASSERT_EQ(O2HeaderRead(&h, mem.handle()), kO2Ok) << r.file;
    EXPECT_EQ(h.byteOrder, r.mark);
    EXPECT_EQ(h.sectorShift, r.shift);
    EXPECT_EQ(h.miniSectorShift, 6);
    EXPECT_EQ(h.majorVersion, r.major);
    EXPECT_EQ(h.minorVersion, 0x3E);
    EXPECT_EQ(h.fatCount, 1u);
    EXPECT_EQ(h.miniCutoff, 4096u);
    EXPECT_EQ(h.difatStart, kEndOfChain);
    uint32_t d0 = 0;
    std::memcpy(&d0, h.classId, 4);
    // The class id's first part is held as a host-order number: bytes 01 02 03 04 mean 0x04030201
    // in a little-endian file and 0x01020304 in a big-endian one.
    EXPECT_EQ(d0, r.mark == 0xFFFE ? 0x04030201u : 0x01020304u);
    // Stored again, the image is the file's own bytes.
    uint8_t image[kHeaderSize];
    O2HeaderStore(&h, image);
    // The comparison spans the whole header, so a field that O2HeaderRead dropped, or that
    // O2HeaderStore put back in the wrong byte order, would show here.
    EXPECT_EQ(0, std::memcmp(image, file.data(), kHeaderSize)) << r.file;
  }
}

TEST(O2Header, ByteOrderMarkVariants) {
  // Only bytes FF FE make a big-endian file; every other mark is read as
  // little-endian (and a big-endian file with a little-endian mark fails the
  // shift check).
  struct Row { uint8_t b0, b1; const char* file; uint32_t rc; uint16_t mark; } rows[] = {
      {0xFE, 0xFF, "le512.cfb", kO2Ok, 0xFFFE}, {0xFF, 0xFF, "le512.cfb", kO2Ok, 0xFFFE},
      {0x12, 0x34, "le512.cfb", kO2Ok, 0xFFFE}, {0xFF, 0xFE, "be512.cfb", kO2Ok, 0xFEFF},
      {0xFE, 0xFF, "be512.cfb", kO2BadParameter, 0},
  };
  for (const auto& r : rows) {
    Bytes file = fixture(r.file);
    // Only the mark at offset 28 changes; the other fields keep the fixture's byte order. In the
    // last row be512's shift bytes 00 09 are therefore read as 0x0900, far above the largest shift
    // accepted.
    file[28] = r.b0;
    file[29] = r.b1;
    MemStream mem(file);
    O2Header h;
    EXPECT_EQ(O2HeaderRead(&h, mem.handle()), r.rc);
    // A failed read promises nothing about the header's fields, so the mark 0 in the failing row
    // is never compared.
    if (r.rc == kO2Ok) {
      EXPECT_EQ(h.byteOrder, r.mark);
    }
  }
}

TEST(O2Header, ShiftsAndSignatureChecked) {
  // Sector shifts 7, 9 and 12 pass while 6 and 13 fail. With a sector shift of 9, a mini shift of
  // 9 still passes, so a mini sector may be as large as a sector, but 10 fails.
  struct Row { uint16_t shift, mini; IOERR rc; } rows[] = {
      {9, 6, 0},   {7, 6, 0},    {12, 6, 0}, {9, 9, 0},  {5, 6, -4}, {6, 6, -4},
      {13, 6, -4}, {32, 6, -4},  {9, 5, -4}, {9, 10, -4}, {9, 0, -4}, {0xFFFF, 6, -4},
  };
  for (const auto& r : rows) {
    Bytes file = fixture("le512.cfb");
    put16(file, 30, r.shift);
    put16(file, 32, r.mini);
    MemStream mem(file);
    O2Header h;
    O2Result got = O2HeaderRead(&h, mem.handle());
    // In the table of ErrorTextsAndCodes code 1 is the one that maps to -4, so a row with -4 also
    // pins down which O2Result the reader gave.
    EXPECT_EQ(got == kO2Ok ? 0 : O2MapError(got), r.rc) << r.shift << " " << r.mini;
  }
  for (int i = 0; i < 8; ++i) {
    Bytes file = fixture("le512.cfb");
    // One flipped bit per round shows that each of the eight signature bytes takes part in the
    // check.
    file[i] ^= 0x01;
    auto d = openMem(file);
    EXPECT_EQ(d->rc, -4) << "signature byte " << i;
    EXPECT_EQ(d->root, nullptr);
  }
  // Shorter than a header: not a compound file.
  Bytes whole = fixture("le512.cfb");
  // The 300 bytes still hold an intact signature and valid shifts, so the refusal comes from the
  // missing length and not from a bad field.
  auto d = openMem(Bytes(whole.begin(), whole.begin() + 300));
  EXPECT_EQ(d->rc, -4);
}

TEST(O2Document, NewFileIsExactlyHeaderFatAndDirectory) {
  auto d = createMem();
  ASSERT_EQ(d->rc, 0);
  const Bytes& f = d->mem->bytes;
  // Sector s starts at 512 + 512 * s, so the header, the FAT in sector 0 and the directory in
  // sector 1 add up to 3 * 512 = 1536 bytes.
  ASSERT_EQ(f.size(), 1536u);
  EXPECT_EQ(0, std::memcmp(f.data(), kSignature, 8));
  EXPECT_EQ(le16(f, 24), 0x3E);
  EXPECT_EQ(le16(f, 26), 3);
  EXPECT_EQ(le16(f, 28), 0xFFFE);
  EXPECT_EQ(le16(f, 30), 9);
  EXPECT_EQ(le16(f, 32), 6);
  EXPECT_EQ(le32(f, 44), 1u);
  EXPECT_EQ(le32(f, 48), 1u);
  EXPECT_EQ(le32(f, 56), 4096u);
  EXPECT_EQ(le32(f, 60), kEndOfChain);
  EXPECT_EQ(le32(f, 64), 0u);
  EXPECT_EQ(le32(f, 68), kEndOfChain);
  EXPECT_EQ(le32(f, 72), 0u);
  EXPECT_EQ(le32(f, 76), 0u);
  // The header has room for 109 FAT locations, from offset 76 to its end at 512. Location 0 names
  // sector 0, checked just above; the others must read as free, since a zero would name sector 0
  // again.
  for (int k = 1; k < 109; ++k) EXPECT_EQ(le32(f, 76 + 4 * k), kFreeSector);
  // The FAT describes itself: entry 0 marks its own sector, and entry 1 ends the one-sector
  // directory chain. A 512-byte sector holds 128 entries of four bytes.
  EXPECT_EQ(le32(f, 512), kFatSectorMark);
  EXPECT_EQ(le32(f, 516), kEndOfChain);
  for (int i = 2; i < 128; ++i) ASSERT_EQ(le32(f, 512 + 4 * i), kFreeSector) << i;
  const size_t dir = 1024;
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(&f[dir]), 10), u"Root Entry");
  // The name length is in bytes and counts the terminator: 2 * (10 + 1) = 22 for "Root Entry".
  EXPECT_EQ(le16(f, dir + 64), 22);
  EXPECT_EQ(f[dir + 66], 5);
  EXPECT_EQ(le32(f, dir + 116), kEndOfChain);
  EXPECT_EQ(le32(f, dir + 120), 0u);
  // A directory sector holds 512 / 128 = 4 entries. The three unused ones need kFreeSector in
  // their links, because 0 is a valid entry number, that of the root.
  for (int e = 1; e < 4; ++e) {
    size_t at = dir + 128 * e;
    EXPECT_EQ(f[at + 66], 0);
    EXPECT_EQ(le32(f, at + 68), kFreeSector);
    EXPECT_EQ(le32(f, at + 72), kFreeSector);
    EXPECT_EQ(le32(f, at + 76), kFreeSector);
  }
  // Our own reader opens it again, and olefile reads it.
  auto again = openMem(f);
  EXPECT_EQ(again->rc, 0);
  std::string path = makeTempDir("new") + "/new.cfb";
  writeFile(path, std::string(f.begin(), f.end()));
  EXPECT_TRUE(olefileStreams(path).empty());
  EXPECT_EQ(runCommand("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                       "sys.exit(0 if o.root.name == 'Root Entry' and o.listdir() == [] else 1)\" '" + path + "'"),
            0);
}

TEST(O2Document, EntryPointsOpenAndCreateByPath) {
  std::string dir = makeTempDir("stg");
  std::string path = dir + "/doc.cfb";
  std::u16string wpath(path.begin(), path.end());
  // The made-up pointer is there to be overwritten and must not be followed; a null start could
  // not show that the call sets it.
  IOHandle* root = reinterpret_cast<IOHandle*>(1);
  ASSERT_EQ(O2StgCreateStorageEx(wpath.c_str(), 2, 0, 0, nullptr, nullptr, nullptr, &root), 0);
  ASSERT_NE(root, nullptr);
  // IOINFO_ISROOT and IOINFO_ISCHILD answer through the return code, 0 for yes and -10 for no, so
  // they need no output argument. IOINFO_KIND does.
  EXPECT_EQ(root->GetInfo(root, IOINFO_ISROOT, nullptr), 0);
  EXPECT_EQ(root->GetInfo(root, IOINFO_ISCHILD, nullptr), -10);
  uint32_t kind = 0;
  EXPECT_EQ(root->GetInfo(root, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, 34u);
  EXPECT_EQ(root->Close(root), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 1536u);

  // grfMode 0 opens read-only: a write through the chain layer is refused.
  struct Row { uint32_t grfMode; bool readOnly; } rows[] = {{0, true}, {1, false}, {2, false}};
  for (const auto& r : rows) {
    root = nullptr;
    ASSERT_EQ(O2StgOpenStorageEx(wpath.c_str(), r.grfMode, 0, 0, nullptr, nullptr, nullptr, &root), 0);
    O2Document* doc = O2StorageDocument(root);
    ASSERT_NE(doc, nullptr);
    // The block layer and the FAT manager each keep their own read-only state, and the two have to
    // agree for every grfMode.
    EXPECT_EQ(doc->blocks.readOnly != 0, r.readOnly);
    EXPECT_EQ(doc->fat.mode, r.readOnly ? kFatModeReadOnly : kFatModeWritable);
    root->Close(root);
  }
  // The failed open below must clear this pointer, so that a caller cannot take the old value for
  // a root.
  root = reinterpret_cast<IOHandle*>(1);
  std::u16string missing = wpath + u".none";
  EXPECT_EQ(O2StgOpenStorageEx(missing.c_str(), 0, 0, 0, nullptr, nullptr, nullptr, &root), -5);
  EXPECT_EQ(root, nullptr);
}

TEST(O2Document, DeleteOnReleaseCreatesAPrivateTemporary) {
  std::string tmp = makeTempDir("tmpdir");
  // Has to be set before the create call, which picks the directory for its temporary file.
  ScopedEnv env("TMPDIR", tmp);
  std::string unused = tmp + "/not-this.cfb";
  std::u16string wpath(unused.begin(), unused.end());
  IOHandle* root = nullptr;
  ASSERT_EQ(O2StgCreateStorageEx(wpath.c_str(), O2STGM_DELETEONRELEASE | 2, 0, 0, nullptr, nullptr, nullptr, &root), 0);
  EXPECT_FALSE(std::filesystem::exists(unused));
  std::vector<std::filesystem::path> made;
  for (const auto& e : std::filesystem::directory_iterator(tmp)) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  // A search from the end with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(made[0].filename().string().rfind("OLE", 0), 0u);
  struct stat st;
  // lstat does not follow links, so a symbolic link in the temporary's place would fail the
  // regular-file check below.
  ASSERT_EQ(::lstat(made[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The document is still open here, so create itself has already written the header, FAT and
  // directory.
  EXPECT_EQ(st.st_size, 1536);
  root->Close(root);
  EXPECT_FALSE(std::filesystem::exists(made[0]));
}

TEST(O2Document, SpecHandleOwnershipAndCreateWithoutHandle) {
  // Open with a handle and flag 0 clear: the document owns and closes it.
  auto made = createMem();
  bool closed = false;
  {
    MemStream mem(made->mem->bytes);
    mem.closedFlag = &closed;
    O2DocumentSpec spec{};
    spec.handle = mem.handle();
    IOHandle* root = nullptr;
    ASSERT_EQ(O2DocumentOpen(&root, IOSPEC_DOCUMENT, &spec, kO2ModeReadOnly), 0);
    EXPECT_FALSE(closed);
    root->Close(root);
    EXPECT_TRUE(closed);
  }
  // Create with a handle but flag 0 clear ignores it: a temporary that stays.
  std::string tmp = makeTempDir("keep");
  ScopedEnv env("TMPDIR", tmp);
  MemStream unused;
  O2DocumentSpec spec{};
  spec.handle = unused.handle();
  IOHandle* root = nullptr;
  ASSERT_EQ(O2DocumentCreate(&root, IOSPEC_DOCUMENT, &spec, 0), 0);
  root->Close(root);
  EXPECT_TRUE(unused.bytes.empty());
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp)) {
    ++files;
    EXPECT_EQ(std::filesystem::file_size(e.path()), 1536u);
  }
  EXPECT_EQ(files, 1u);
  // No handle and no path: refused.
  O2DocumentSpec empty{};
  // The root still holds the handle closed above, so the null check that follows proves that a
  // refused open clears it.
  EXPECT_EQ(O2DocumentOpen(&root, IOSPEC_DOCUMENT, &empty, 0), -4);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(O2DocumentOpen(&root, 15, u"x", 0), -2);
}

TEST(O2Document, FailedOpenTearsDownWhatWasSetUp) {
  // Every allocation of an open fails in turn: each attempt fails cleanly
  // (no leak under the sanitizer, out pointer null, the caller's stream
  // closed only when the document owned it), until the open succeeds.
  Bytes file = fixture("le512.cfb");
  for (uint32_t mode : {kO2ModeReadOnly, kO2ModeReadOnly | kO2ModeKeepFile, 0u}) {
    bool opened = false;
    // Each round lets one more allocation succeed. The loop ends at the first n that the open no
    // longer reaches, and the limit of 400 stops it if that never happens; the check after the
    // loop then fails.
    for (uint32_t n = 1; n < 400 && !opened; ++n) {
      auto* mem = new MemStream(file);
      bool closed = false;
      mem->closedFlag = &closed;
      O2DocumentSpec spec{};
      spec.handle = mem->handle();
      IOHandle* root = reinterpret_cast<IOHandle*>(1);
      zqk::foundation::failAllocationAfter(n);
      IOERR rc = O2DocumentOpen(&root, IOSPEC_DOCUMENT, &spec, mode);
      // Zero disarms the counter. Left armed, it could fail an allocation in the Close below or in
      // a later test.
      zqk::foundation::failAllocationAfter(0);
      if (rc == 0) {
        opened = true;
        root->Close(root);
        // This holds under kO2ModeKeepFile too: that mode leaves the stream alone when an open
        // fails, but without O2DOCSPEC_KEEPHANDLE a document that did open still closes it.
        EXPECT_TRUE(closed);
      } else {
        EXPECT_EQ(rc, -3) << n;
        EXPECT_EQ(root, nullptr);
        // The first allocation is the document itself: the stream is not
        // yet the document's.
        EXPECT_EQ(closed, n > 1 && !(mode & kO2ModeKeepFile)) << n;
      }
      delete mem;
    }
    EXPECT_TRUE(opened);
  }
}

TEST(O2Document, FailedCreateTearsDownWhatWasSetUp) {
  bool created = false;
  for (uint32_t n = 1; n < 200 && !created; ++n) {
    // A new stream for each round, so bytes written by a failed attempt cannot add to the size
    // checked on success.
    MemStream mem;
    O2DocumentSpec spec{};
    spec.handle = mem.handle();
    // Without this flag create would ignore the handle and make a temporary file instead.
    spec.flags = O2DOCSPEC_KEEPHANDLE;
    IOHandle* root = reinterpret_cast<IOHandle*>(1);
    zqk::foundation::failAllocationAfter(n);
    IOERR rc = O2DocumentCreate(&root, IOSPEC_DOCUMENT, &spec, 0);
    zqk::foundation::failAllocationAfter(0);
    if (rc == 0) {
      created = true;
      root->Close(root);
      EXPECT_EQ(mem.bytes.size(), 1536u);
    } else {
      EXPECT_EQ(rc, -3) << n;
      EXPECT_EQ(root, nullptr);
    }
    EXPECT_EQ(mem.closes, 0);  // the caller keeps its stream
  }
  EXPECT_TRUE(created);
}

TEST(O2Document, StreamsWithout64BitPositionsUseTheShortForms) {
  MemStream mem(fixture("le512.cfb"));
  mem.only32 = true;
  O2DocumentSpec spec{};
  spec.handle = mem.handle();
  spec.flags = O2DOCSPEC_KEEPHANDLE;
  IOHandle* root = nullptr;
  ASSERT_EQ(O2DocumentOpen(&root, IOSPEC_DOCUMENT, &spec, kO2ModeReadOnly), 0);
  auto streams = chainStreams(O2StorageDocument(root));
  EXPECT_EQ(streams.size(), 6u);
  root->Close(root);
}

TEST(O2Document, MiniFatMarkedAsFatSectorBailsOut) {
  Bytes file = fixture("le512.cfb");
  uint32_t miniFat = le32(file, 60);
  // Offset 60 of the header names the first mini-FAT sector, and entry 127 is the last of its 128.
  size_t at = 512 + size_t{miniFat} * 512 + 4 * 127;  // the last entry: free in the fixture
  // The free entry is FF FF FF FF, so changing its low byte is enough to give 0xFFFFFFFD, the mark
  // of a FAT sector.
  file[at] = 0xFD;  // -3
  // The last exception outlives a call, so one left by an earlier test could satisfy the check
  // below.
  ZQKBaseResetExceptions();
  auto d = openMem(file);
  EXPECT_EQ(d->rc, -1);
  EXPECT_EQ(d->root, nullptr);
  EXPECT_EQ(ZQKBaseLastException(), 0xE0000009u);
  EXPECT_EQ(d->mem->closes, 0);
}

TEST(O2Document, ErrorTextsAndCodes) {
  // The mapping is many to one: 3, 9 and 10 all become -1. Codes 12 and 0xFFFFFFFF lie past the
  // named ones and show the fallback for unknown values.
  struct Row { O2Result code; const char* text; int32_t io; } rows[] = {
      {0, "Ok", 0}, {1, "Bad Parameter", -4}, {2, "Bad file size", -12}, {3, "Invalid state", -1},
      {4, "Lock failed", -11}, {5, "Short write", -15}, {6, "Short read", -14}, {7, "Allocation failed", -3},
      {8, "Unable to expand file on disk", -16}, {9, "Unknown", -1}, {10, "Duplicate directory entry", -1},
      {11, "End of file", -9}, {12, "Unknown", -1}, {0xFFFFFFFF, "Unknown", -1}};
  for (const auto& r : rows) {
    EXPECT_STREQ(O2ErrorText(r.code), r.text);
    EXPECT_EQ(O2MapError(r.code), r.io);
  }
}

TEST(O2Document, HeaderDump) {
  auto d = openMem(fixture("be512.cfb"));
  ASSERT_EQ(d->rc, 0);
  std::string path = makeTempDir("dump") + "/h.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  O2HeaderDump(&d->doc()->header, f, "HEADER");
  // Closing flushes the buffered text, so it must come before the file is read back.
  std::fclose(f);
  std::string text = readFile(path);
  EXPECT_EQ(text.rfind("HEADER\nMagic Number: D0CF11E0A1B11AE1\n", 0), 0u) << text;
  // Sector numbers are printed as signed values, so an absent XFAT shows kEndOfChain, 0xFFFFFFFE,
  // as -2.
  for (const char* line : {"Revision:  Windows 2000\n", "Version:   Windows 2000\n", "Big Endian\n",
                           "Big Block Size: 512\n", "Mini Block Size: 64\n", "FAT Count:    1\n",
                           "Miniblock Cutoff:  4096\n", "XFAT First Block:  -2\n", "XFAT Count:        0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace zqk::test
