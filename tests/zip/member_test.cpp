// The archive and member classes on hand-made archives: GetInfo answers,
// the read-ahead, seeks, name matching in both modes, methods, ownership.
#include <gtest/gtest.h>

#include "io/archive/zip.h"
#include "support/test_env.h"
#include "zip/zip_support.h"

namespace zqk::test {
namespace {

// Byte i is (i * 7 + seed * 13 + (i >> 9)) mod 256. With seed 1, byte 0 is 13, byte 1 is 20 and
// byte 512 is 14. The i >> 9 term makes neighbouring 512-byte blocks differ; without it the data
// would repeat every 256 bytes, and a read from the wrong block would still compare equal.
std::string pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 9)) & 0xFF);
  return s;
}

// The four kinds of entry the tests need: stored (3000 bytes), deflated (7000 bytes, 5000 of them
// the letter a), a directory and an empty file. The archive comment puts bytes after the end
// record, so opening has to search back for it. Repeated calls must give identical bytes, because
// the write test compares the source with a fresh copy.
std::string sampleArchive() {
  ZipWriter w;
  w.add("stored.bin", pattern(3000), 0);
  w.add("deflated.txt", std::string(5000, 'a') + pattern(2000, 2), 8);
  w.add("dir/", "", 0);
  w.add("empty.txt", "", 0);
  return w.build("archive comment");
}

// An archive over a BytesSource with the members it opens.
struct Fixture {
  BytesSource source;
  IOHandle* archive = nullptr;
  // A failed open is recorded but does not stop construction, so archive can be null afterwards.
  // The destructor allows for that, and tests may check it before going on.
  explicit Fixture(std::string image, bool wide = true) : source(std::move(image), wide) {
    EXPECT_EQ(openArchive(source.h(), &archive), 0);
  }
  ~Fixture() {
    if (archive) archive->Close(archive);
  }
  // The caller owns the returned handle and closes it before the fixture goes, since the
  // destructor closes the archive the member reads through. The result is null if the open failed.
  IOHandle* member(const std::string& name) {
    IOHandle* m = nullptr;
    EXPECT_EQ(openMember(archive, name, &m), 0) << name;
    return m;
  }
};

TEST(ZipMember, GetInfoAnswers) {
  Fixture f(sampleArchive());
  ASSERT_NE(f.archive, nullptr);
  uint32_t kind = 0;
  IOHandle* h = nullptr;
  EXPECT_EQ(f.archive->GetInfo(f.archive, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, 39u);
  EXPECT_EQ(f.archive->GetInfo(f.archive, IOINFO_SOURCE, &h), 0);
  EXPECT_EQ(h, f.source.h());
  EXPECT_EQ(f.archive->GetInfo(f.archive, IOINFO_TIME, &kind), IOERR_BADINFOID);  // the source's answer

  for (const char* name : {"stored.bin", "deflated.txt"}) {
    SCOPED_TRACE(name);
    IOHandle* m = f.member(name);
    ASSERT_NE(m, nullptr);
    uint32_t u = 0;
    uint64_t size64 = 0;
    EXPECT_EQ(m->GetInfo(m, IOINFO_KIND, &u), 0);
    EXPECT_EQ(u, 40u);
    EXPECT_EQ(m->GetInfo(m, IOINFO_NAMETYPE, &u), 0);
    EXPECT_EQ(u, 2u);
    // No buffer is passed, so the refusal must come without writing an answer.
    EXPECT_EQ(m->GetInfo(m, IOINFO_SEEK64, nullptr), IOERR_UNSUPPORTED);
    EXPECT_EQ(m->GetInfo(m, IOINFO_SOURCE, &h), 0);
    // The member's source is the archive handle, not the file beneath it. Queries the member does
    // not answer itself pass through the archive on their way down.
    EXPECT_EQ(h, f.archive);
    // Sizes travel to the archive's source: they are the whole archive's.
    EXPECT_EQ(m->GetInfo(m, IOINFO_SIZE, &u), 0);
    EXPECT_EQ(u, f.source.bytes.size());
    EXPECT_EQ(m->GetInfo(m, IOINFO_SIZE64, &size64), 0);
    EXPECT_EQ(size64, f.source.bytes.size());
    char full[IOZIP_FULLNAMEBYTES];
    EXPECT_EQ(m->GetInfo(m, IOINFO_FULLNAME, full), 0);
    EXPECT_STREQ(full, name);

    // The packed bounds hold the bytes the writer packed.
    IOZipMemberBounds b{};
    ASSERT_EQ(m->GetInfo(m, IOINFO_ZIPMEMBER, &b), 0);
    const bool deflated = std::string(name) == "deflated.txt";
    // 14 is the reader's own code for deflated data, not the ZIP method number, which
    // sampleArchive gave the writer as 8.
    EXPECT_EQ(b.method, deflated ? 14u : 0u);
    const std::string packed = deflated ? deflateRaw(std::string(5000, 'a') + pattern(2000, 2)) : pattern(3000);
    // last is the offset of the final packed byte, not one past it, hence the + 1: for stored.bin
    // it is first + 2999.
    ASSERT_EQ(b.last - b.first + 1, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(f.source.bytes.substr(static_cast<size_t>(b.first), packed.size()), packed);
    EXPECT_EQ(m->Close(m), 0);
  }
}

TEST(ZipMember, TheArchivePassesItsStreamOperationsToTheSource) {
  Fixture f(sampleArchive());
  IOHandle* a = f.archive;
  char buf[10];
  uint32_t got = 0, pos = 0;
  uint64_t pos64 = 0;
  // Seeking the archive handle moves the source itself: from 4, a read of 10 leaves the position
  // at 14.
  ASSERT_EQ(a->Seek(a, 0, 4), 0);
  ASSERT_EQ(a->Read(a, buf, 10, &got), 0);
  EXPECT_EQ(std::string(buf, got), f.source.bytes.substr(4, 10));
  EXPECT_EQ(a->Tell(a, &pos), 0);
  EXPECT_EQ(pos, 14u);
  ASSERT_EQ(a->Seek64(a, 2, -3), 0);
  EXPECT_EQ(a->Tell64(a, &pos64), 0);
  EXPECT_EQ(pos64, f.source.bytes.size() - 3);
  EXPECT_EQ(a->Write(a, buf, 1, &got), IOERR_UNSUPPORTED);
  // Any kind but 40 goes to IOOpen: here a range over the archive.
  IORangeSpec spec{a, 4, 13};
  IOHandle* range = nullptr;
  // Both ends of the range count, so 4 to 13 is ten bytes, the same slice as was read directly
  // above.
  ASSERT_EQ(a->Open(&range, IOSPEC_RANGE, &spec, IOOPEN_READ), 0);
  ASSERT_EQ(range->Read(range, buf, 10, &got), 0);
  EXPECT_EQ(std::string(buf, got), f.source.bytes.substr(4, 10));
  range->Close(range);
  // Members open only through the archive.
  IOHandle* m = nullptr;
  EXPECT_EQ(IOOpen(&m, IOSPEC_ZIPMEMBER, nullptr, IOOPEN_READ), IOERR_BADSPEC);
}

// Counts the source's reads to see what the read-ahead serves.
TEST(ZipMember, TheReadAheadServesSmallReadsAndSeeksBackIntoIt) {
  for (const char* name : {"stored.bin", "deflated.txt"}) {
    SCOPED_TRACE(name);
    Fixture f(sampleArchive());
    IOHandle* m = f.member(name);
    // The first 5000 bytes of deflated.txt are all the same letter, so it is stored.bin that shows
    // whether the slices below start at the right offset.
    const std::string want = std::string(name) == "stored.bin" ? pattern(3000) : std::string(5000, 'a') + pattern(2000, 2);
    char buf[4096];
    uint32_t got = 0;
    ASSERT_EQ(m->Read(m, buf, 100, &got), 0);
    ASSERT_EQ(got, 100u);
    // The first 100-byte read has already filled the read-ahead, so the count taken here must not
    // change until the held bytes run out.
    const int reads = f.source.reads;
    ASSERT_EQ(m->Seek(m, 0, 0), 0);
    ASSERT_EQ(m->Read(m, buf, 100, &got), 0);
    EXPECT_EQ(std::string(buf, got), want.substr(0, 100));
    ASSERT_EQ(m->Seek(m, 1, 400), 0);  // still inside the 512 bytes held
    // The position is 100 + 400 = 500, and 12 bytes end at 512, exactly the edge of what is held.
    // A longer read would need the source again and change the count.
    ASSERT_EQ(m->Read(m, buf, 12, &got), 0);
    EXPECT_EQ(std::string(buf, got), want.substr(500, 12));
    EXPECT_EQ(f.source.reads, reads);
    // A large read bypasses it.
    ASSERT_EQ(m->Seek(m, 0, 0), 0);
    ASSERT_EQ(m->Read(m, buf, 2048, &got), 0);
    EXPECT_EQ(std::string(buf, got), want.substr(0, 2048));
    uint32_t pos = 0;
    EXPECT_EQ(m->Tell(m, &pos), 0);
    EXPECT_EQ(pos, 2048u);
    // Back into the old read-ahead bytes after a bypassing read.
    ASSERT_EQ(m->Seek(m, 0, 200), 0);
    // From 200 to 600 the read crosses 512, where the held bytes end. The bypassing read left the
    // position at 2048, so the remaining 88 bytes come out right only if the data stream is put
    // back to 512 first.
    ASSERT_EQ(m->Read(m, buf, 400, &got), 0);
    EXPECT_EQ(std::string(buf, got), want.substr(200, 400));
    ASSERT_EQ(m->Read(m, buf, 300, &got), 0);
    EXPECT_EQ(std::string(buf, got), want.substr(600, 300));
    m->Close(m);
  }
}

TEST(ZipMember, FailedSeeksLeaveThePositionAlone) {
  Fixture f(sampleArchive());
  struct Case {
    const char* name;
    IOERR beyondEnd;  // the data stream's answer to a target past the end
  };
  // Stored data is served by a range and deflated data by a decoder, and each reports a bad target
  // with its own code. The member passes that code on unchanged.
  for (Case c : {Case{"stored.bin", IOERR_SEEKRANGE}, Case{"deflated.txt", IOERR_EOF}}) {
    SCOPED_TRACE(c.name);
    IOHandle* m = f.member(c.name);
    char buf[600];
    uint32_t got = 0, pos = 0;
    ASSERT_EQ(m->Read(m, buf, 10, &got), 0);
    EXPECT_EQ(m->Seek(m, 3, 0), IOERR_BADARG);
    EXPECT_EQ(m->Seek(m, 0, 100000), c.beyondEnd);
    // The target is 10 - 1000 = -990, before the start of the data.
    EXPECT_EQ(m->Seek64(m, 1, -1000), c.beyondEnd == IOERR_EOF ? IOERR_FAIL : IOERR_SEEKRANGE);
    EXPECT_EQ(m->Seek(m, 2, 1), c.beyondEnd == IOERR_EOF ? IOERR_EOF : IOERR_SEEKRANGE);
    EXPECT_EQ(m->Tell(m, &pos), 0);
    EXPECT_EQ(pos, 10u);
    // 600 bytes from 10 run past the 512 held ones, so the failed seeks must have left the data
    // stream usable too, not just the reported position.
    ASSERT_EQ(m->Read(m, buf, 600, &got), 0);
    EXPECT_EQ(got, 600u);
    m->Close(m);
  }
}

TEST(ZipMember, EmptyMembersAndDirectoriesReadAsTheEnd) {
  Fixture f(sampleArchive());
  for (const char* name : {"empty.txt", "dir/"}) {
    IOHandle* m = f.member(name);
    char buf[8];
    // Starts at a value other than 0 to show that a read at the end still writes its count.
    uint32_t got = 7;
    EXPECT_EQ(m->Read(m, buf, 8, &got), IOERR_EOF);
    EXPECT_EQ(got, 0u);
    // More than the 512 bytes of the read-ahead, so the path that bypasses it must report the end
    // as well.
    EXPECT_EQ(m->Read(m, buf, 1000, &got), IOERR_EOF);
    // With a length of 0 the end and the start are the same place, and seeking to it is no error.
    EXPECT_EQ(m->Seek(m, 2, 0), 0);
    EXPECT_EQ(m->Seek(m, 0, 0), 0);
    m->Close(m);
  }
}

TEST(ZipMember, WritesGoToTheDataStream) {
  Fixture f(sampleArchive());
  IOHandle* stored = f.member("stored.bin");
  IOHandle* deflated = f.member("deflated.txt");
  uint32_t put = 99;
  // Success here does not mean the byte was taken; a caller has to look at the count.
  EXPECT_EQ(stored->Write(stored, "x", 1, &put), 0);  // a range writes nothing
  EXPECT_EQ(deflated->Write(deflated, "x", 1, &put), IOERR_UNSUPPORTED);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(f.source.bytes, sampleArchive());
  stored->Close(stored);
  deflated->Close(deflated);
}

TEST(ZipMember, DataDescriptorsTakeTheDirectorySize) {
  ZipWriter w;
  ZipWriter::Member m;
  m.name = "described.txt";
  m.data = pattern(20000, 3);
  m.method = 8;
  m.flags = 8;
  // With flag 8 the sizes follow the data in a descriptor and the local header holds zeros, so the
  // reader must take the packed size from the directory.
  m.zeroLocalSizes = true;
  w.add(m);
  // The same Member goes in again with its data, flags and zeroed sizes kept. Stored data has no
  // end marker of its own, so here the directory size alone tells where it stops.
  m.name = "stored-described.bin";
  m.method = 0;
  w.add(m);
  Fixture f(w.build());
  for (const char* name : {"described.txt", "stored-described.bin"}) {
    IOHandle* h = f.member(name);
    std::string got;
    ASSERT_EQ(drain(h, &got, {333}), 0);
    EXPECT_TRUE(got == pattern(20000, 3)) << name;
    h->Close(h);
  }
}

TEST(ZipMember, OnlyStoredAndDeflatedMembersOpen) {
  // These are the numbers written into the archive. 14 is refused here even though GetInfo reports
  // 14 for a deflated member; the two numberings are separate. The archive itself still opens, and
  // the refusal comes at the member.
  for (uint16_t method : {1, 6, 9, 12, 14, 93, 98, 99}) {
    ZipWriter w;
    w.add("m", "data", method);
    BytesSource src(w.build());
    IOHandle* a = nullptr;
    ASSERT_EQ(openArchive(src.h(), &a), 0);
    IOHandle* m = nullptr;
    EXPECT_EQ(openMember(a, "m", &m), IOERR_FAIL) << method;
    EXPECT_EQ(m, nullptr);
    a->Close(a);
  }
}

TEST(ZipMember, NamesMatchExactlyUntilTheModeSaysOtherwise) {
  ZipWriter w;
  w.add("Dir/Mixed.Txt", "first", 0);
  w.add("dir/mixed.txt", "second", 0);
  w.add("UPPER.TXT", "upper", 0);
  Fixture f(w.build());
  // Returns an empty string both for a failed open and for an empty member, so rc is what tells
  // them apart.
  auto contents = [&](const std::string& name, IOERR* rc) {
    IOHandle* m = nullptr;
    *rc = openMember(f.archive, name, &m);
    std::string got;
    if (*rc == 0) {
      EXPECT_EQ(drain(m, &got), 0);
      m->Close(m);
    }
    return got;
  };
  IOERR rc;
  EXPECT_EQ(contents("dir/mixed.txt", &rc), "second");
  EXPECT_EQ(contents("upper.txt", &rc), "");
  EXPECT_EQ(rc, IOERR_CANTOPEN);

  // 0 turns case folding on; a new archive compares exactly, as the two lookups above show.
  uint32_t mode = 0;
  EXPECT_EQ(IOZipSetInfo(f.archive, IOZIPINFO_MATCHMODE, &mode), 0);
  EXPECT_EQ(contents("upper.txt", &rc), "upper");
  EXPECT_EQ(contents("DIR/MIXED.TXT", &rc), "first");  // the first of equal names wins
  // The second entry has exactly this spelling, yet the first still wins: while folding, directory
  // order decides and an exact match gets no preference.
  EXPECT_EQ(contents("dir/mixed.txt", &rc), "first");
  // One letter short: a name that is only the beginning of an entry does not match.
  EXPECT_EQ(contents("dir/mixed.tx", &rc), "");
  EXPECT_EQ(rc, IOERR_CANTOPEN);

  mode = 7;  // any value but 0 compares exactly, here through IOSetInfo
  EXPECT_EQ(IOSetInfo(f.archive, IOSPEC_ZIP, IOZIPINFO_MATCHMODE, &mode), 0);
  EXPECT_EQ(contents("dir/mixed.txt", &rc), "second");
  EXPECT_EQ(contents("upper.txt", &rc), "");
  // Other ids and other handles change nothing.
  mode = 0;
  // Both calls return 0 without changing the mode, so that result is no proof that the setting was
  // applied. The lookup after them is the real check.
  EXPECT_EQ(IOZipSetInfo(f.archive, 3, &mode), 0);
  EXPECT_EQ(IOZipSetInfo(f.source.h(), IOZIPINFO_MATCHMODE, &mode), 0);
  EXPECT_EQ(contents("upper.txt", &rc), "");
}

// Letters of the ANSI code page fold too; the two bytes of a double-byte
// character never do.
TEST(ZipMember, CaseFoldingFollowsTheAnsiCodePage) {
  struct Case {
    const char* codePage;
    std::string stored, asked;
    bool found;
  };
  // The pairs follow no fixed distance: 0xC9 and 0xE9 are 0x20 apart, 0x8A and 0x9A are 0x10, 0x9F
  // and 0xFF are 0x60, while 0xD7 and 0xF7 are 0x20 apart and no pair at all. Folding therefore
  // has to ask the code page.
  const Case cases[] = {
      {"1252", "\xC9t\xE9.txt", "\xE9T\xC9.TXT", true},          // E-acute
      {"1252", "\x8A\x9F.txt", "\x9A\xFF.txt", true},            // S-caron, Y-diaeresis
      {"1252", "\xD7.txt", "\xF7.txt", false},                   // multiply and divide signs are no pair
      {"1251", "\xC0\xC1\xC2.txt", "\xE0\xE1\xE2.txt", true},     // Cyrillic A, Be, Ve
      {"1253", "\xC1\xC2.txt", "\xE1\xE2.txt", true},             // Greek Alpha, Beta
      {"1252", "\xC0\xC1\xC2.txt", "\xE0\xE1\xE2.txt", true},     // the same bytes: A-grave...
      {"437", "\x80.txt", "\x87.txt", true},                      // C-cedilla in the OEM page
      {"932", "\x83\x41.txt", "\x83\x61.txt", false},             // Shift-JIS lead byte, then 'A' / 'a'
      {"932", "ABC\x83\x41", "abc\x83\x41", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.stored);
    // Set before the archive opens and kept until after the lookup, so one code page holds for the
    // whole case.
    ScopedEnv acp("ZQK_ACP", c.codePage);
    ZipWriter w;
    w.add(c.stored, "payload", 0);
    Fixture f(w.build());
    uint32_t mode = 0;
    IOZipSetInfo(f.archive, IOZIPINFO_MATCHMODE, &mode);
    IOHandle* m = nullptr;
    // In page 932 the byte 0x83 starts a two-byte character, so a following 0x41 is its second
    // half and not the letter A. Folding byte by byte would wrongly match it with 0x61.
    EXPECT_EQ(openMember(f.archive, c.asked, &m), c.found ? 0 : IOERR_CANTOPEN);
    if (m) m->Close(m);
  }
}

TEST(ZipMember, ARepeatedNameOpensItsFirstEntry) {
  ZipWriter w;
  // The other name comes after a thousand equal ones, so a lookup must get past them all, and
  // whatever finds names must keep the first copy and not the latest.
  for (int i = 0; i < 1000; ++i) w.add("same.txt", "copy " + std::to_string(i), 0);
  w.add("other.txt", "other", 0);
  Fixture f(w.build());
  for (uint32_t mode : {1u, 0u}) {
    IOZipSetInfo(f.archive, IOZIPINFO_MATCHMODE, &mode);
    for (const char* name : {"same.txt", "other.txt"}) {
      IOHandle* m = f.member(name);
      std::string got;
      ASSERT_EQ(drain(m, &got), 0);
      EXPECT_EQ(got, std::string(name) == "same.txt" ? "copy 0" : "other");
      m->Close(m);
    }
  }
}

TEST(ZipMember, LongNamesAreKeptButNotCopiedPastTheNameBuffer) {
  // 65535 is the longest name the 16-bit length field of a ZIP entry can state. 259 characters and
  // the terminating zero take 260 bytes, which still fit the name buffer.
  const std::string longName(300, 'n'), maxName(65535, 'm'), fits(259, 'f');
  ZipWriter w;
  w.add(longName, "long", 0);
  w.add(maxName, "max", 0);
  w.add(fits, "fits", 0);
  Fixture f(w.build());
  for (const std::string* name : {&longName, &maxName, &fits}) {
    IOHandle* m = f.member(*name);
    std::string got;
    EXPECT_EQ(drain(m, &got), 0);
    char buf[IOZIP_FULLNAMEBYTES + 1] = {};
    // A guard byte just past the size GetInfo may fill; it must survive the names that are too
    // long.
    buf[IOZIP_FULLNAMEBYTES] = '#';
    EXPECT_EQ(m->GetInfo(m, IOINFO_FULLNAME, buf), name == &fits ? 0 : IOERR_NAMETOOLONG);
    EXPECT_EQ(buf[IOZIP_FULLNAMEBYTES], '#');
    if (name == &fits) {
      EXPECT_EQ(std::string(buf), fits);
    }
    m->Close(m);
  }
  IOHandle* m = nullptr;
  // 65536 characters do not fit the 16-bit length: cut to 16 bits it would be 0, and cut to the
  // maximum it would match the entry above. It must simply not be found.
  EXPECT_EQ(openMember(f.archive, maxName + "m", &m), IOERR_CANTOPEN);
}

TEST(ZipMember, NarrowSourcesServeTheSameBytes) {
  // The false asks for a narrow source, where the other fixtures use the default wide one; the
  // contents must not differ.
  Fixture f(sampleArchive(), false);
  ASSERT_NE(f.archive, nullptr);
  IOHandle* m = f.member("deflated.txt");
  std::string got;
  ASSERT_EQ(drain(m, &got, {17}), 0);
  EXPECT_TRUE(got == std::string(5000, 'a') + pattern(2000, 2));
  m->Close(m);
}

TEST(ZipMember, OwnershipAcrossCloses) {
  BytesSource src(sampleArchive());
  IOHandle* a = nullptr;
  ASSERT_EQ(openArchive(src.h(), &a), 0);
  IOHandle* m1 = nullptr;
  IOHandle* m2 = nullptr;
  ASSERT_EQ(openMember(a, "stored.bin", &m1), 0);
  ASSERT_EQ(openMember(a, "deflated.txt", &m2), 0);
  // Closing one member leaves the other and the archive working.
  EXPECT_EQ(m1->Close(m1), 0);
  std::string got;
  ASSERT_EQ(drain(m2, &got), 0);
  EXPECT_EQ(got.size(), 7000u);
  EXPECT_EQ(m2->Close(m2), 0);
  // The two close functions treat null differently: this one reports a bad argument, while
  // IOZipClose accepts it.
  EXPECT_EQ(IOZNodeClose(nullptr), IOERR_BADARG);
  EXPECT_EQ(IOZipClose(nullptr), 0);
  EXPECT_EQ(a->Close(a), 0);
  // The source is still there to read.
  char buf[4];
  uint32_t n = 0;
  // The members and the archive shared this source and left its position anywhere, so it is
  // rewound before its first four bytes, the local header signature, are read.
  EXPECT_EQ(src.h()->Seek(src.h(), 0, 0), 0);
  EXPECT_EQ(src.h()->Read(src.h(), buf, 4, &n), 0);
  EXPECT_EQ(std::string(buf, 4), std::string("PK\x03\x04", 4));
}

TEST(ZipMember, ArchivesWithoutEntriesDoNotOpenAndKeepTheirSource) {
  ZipWriter w;
  BytesSource src(w.build());
  // IOOpen takes the source in through the same variable that receives the archive. On failure
  // that variable becomes null while the source stays open, so the caller must keep its own
  // pointer to it, as src does here.
  IOHandle* out = src.h();
  EXPECT_EQ(IOOpen(&out, IOSPEC_ZIP, nullptr, IOOPEN_READ), IOERR_FAIL);
  EXPECT_EQ(out, nullptr);
  IOHandle* none = nullptr;
  EXPECT_EQ(IOOpen(&none, IOSPEC_ZIP, nullptr, IOOPEN_READ), IOERR_BADARG);
  EXPECT_EQ(IOZipOpenArchive(nullptr), IOERR_BADARG);
}

}  // namespace
}  // namespace zqk::test
