// Native files: open flags, positions, the '?' retry, GetInfo, the read
// cache (observed through the file service's reads), delete and file times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "io/native.h"
#include "platform/file.h"
#include "io/stream.h"
#include "io_support.h"

using zqk::test::ScopedEnv;
using zqk::test::io::bytes;
using zqk::test::io::exists;
using zqk::test::io::Handle;
using zqk::test::io::ReadCounter;
using zqk::test::io::ScopedReadCache;

namespace {

class NativeFileTest : public zqk::test::io::ScratchTest {
 protected:
  // Creates through IOCreateNP with the flags given.
  IOERR create(Handle* h, const std::string& path, uint32_t flags) {
    IOSpec* rec = nullptr;
    IOERR rc = IOAllocSpec(2, path.c_str(), &rec);
    if (rc != 0) return rc;
    rc = IOCreateNP(h->out(), rec, flags);
    if (rc != 0) std::free(rec);
    return rc;
  }
};

TEST_F(NativeFileTest, OpenFlagMatrix) {
  const std::string data = "0123456789";
  struct Row {
    uint32_t flags;
    IOERR open, read, write;
  };
  const Row rows[] = {{0, -4, 0, 0}, {1, 0, 0, -1}, {2, 0, -1, 0}, {3, 0, 0, 0}, {0x40 | 1, 0, 0, -1},
                      {IOOPEN_READCACHE | 1, 0, 0, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flags);
    std::string p = file("m.bin", data);
    Handle h;
    ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), r.flags), r.open);
    if (r.open != 0) {
      EXPECT_EQ(h.h, nullptr);
      continue;
    }
    char buf[4];
    uint32_t n = 0;
    EXPECT_EQ(h->Read(h.h, buf, 4, &n), r.read);
    EXPECT_EQ(h->Write(h.h, "ab", 2, &n), r.write);
    h.reset();
    if (r.write == 0) {
      EXPECT_EQ(zqk::test::readFile(p).substr(0, 6), r.read == 0 ? "0123ab" : "ab2345");
    }
  }
  Handle missing;
  EXPECT_EQ(IOOpen(missing.out(), 2, const_cast<char*>((dir + "/none").c_str()), 1), -5);
  // Directories are no files.
  EXPECT_EQ(IOOpen(missing.out(), 2, const_cast<char*>(dir.c_str()), 1), -5);
}

TEST_F(NativeFileTest, CreateDispositions) {
  std::string p = file("c.bin", "keep me");
  {
    Handle h;  // 256 alone: write-only, contents kept
    ASSERT_EQ(create(&h, p, IOOPEN_OPENALWAYS), 0);
    char b[2];
    uint32_t n;
    EXPECT_EQ(h->Read(h.h, b, 1, &n), -1);
    EXPECT_EQ(h->Write(h.h, "K", 1, &n), 0);
  }
  EXPECT_EQ(zqk::test::readFile(p), "Keep me");
  {
    Handle h;  // read and write: truncated
    ASSERT_EQ(create(&h, p, 3), 0);
    EXPECT_EQ(h.kind(), 2u);
  }
  EXPECT_EQ(zqk::test::readFile(p), "");
  {
    Handle h;  // missing file with 256: created
    ASSERT_EQ(create(&h, dir + "/new.bin", IOOPEN_OPENALWAYS), 0);
  }
  EXPECT_TRUE(exists(dir + "/new.bin"));
  Handle h;
  EXPECT_EQ(create(&h, p, 0), -4);
  EXPECT_EQ(create(&h, dir + "/no/such/dir/x", 3), -6);
  IOSpec* r7 = nullptr;
  ASSERT_EQ(IOAllocSpec(7, "IOC", &r7), 0);
  EXPECT_EQ(IOCreateNP(h.out(), r7, 3), -2);
  std::free(r7);
}

TEST_F(NativeFileTest, DeleteOnClose) {
  std::string p = file("d.bin", "x");
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_DELETEONCLOSE), 0);
  EXPECT_EQ(h->GetInfo(h.h, IOINFO_DELETEONCLOSE, nullptr), 0);
  EXPECT_TRUE(exists(p));
  h.reset();
  EXPECT_FALSE(exists(p));

  // Created delete-on-close, UTF-16 name.
  std::u16string wp(dir.begin(), dir.end());
  wp += u"/\u00e9.tmp";
  IOSpec* rec = nullptr;
  ASSERT_EQ(IOAllocSpec(4, wp.c_str(), &rec), 0);
  ASSERT_EQ(IOCreateNP(h.out(), rec, 3 | IOOPEN_DELETEONCLOSE), 0);
  EXPECT_TRUE(exists(dir + "/\xc3\xa9.tmp"));
  h.reset();
  EXPECT_FALSE(exists(dir + "/\xc3\xa9.tmp"));

  // A file put in the name's place meanwhile is left alone.
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 0), -4);
  file("d.bin", "x");
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_DELETEONCLOSE), 0);
  ASSERT_EQ(unlink(p.c_str()), 0);
  file("d.bin", "other");
  h.reset();
  EXPECT_EQ(zqk::test::readFile(p), "other");

  Handle plain;
  ASSERT_EQ(IOOpen(plain.out(), 2, const_cast<char*>(p.c_str()), 1), 0);
  EXPECT_EQ(plain->GetInfo(plain.h, IOINFO_DELETEONCLOSE, nullptr), -10);
}

TEST_F(NativeFileTest, PositionsAndSeeksPastTheEnd) {
  std::string p = file("s.bin", bytes(100));
  for (uint32_t cacheFlag : {0u, static_cast<uint32_t>(IOOPEN_READCACHE)}) {
    SCOPED_TRACE(cacheFlag);
    Handle h;
    ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | cacheFlag), 0);
    // A short read advances by what was read.
    ASSERT_EQ(h->Seek(h.h, 0, 90), 0);
    IOERR rc;
    EXPECT_EQ(h.read(20, &rc).size(), 10u);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(h.tell(), 100u);
    EXPECT_EQ(h.read(1, &rc), "");
    EXPECT_EQ(rc, -9);
    // Origins, negative targets, unknown origins.
    EXPECT_EQ(h->Seek(h.h, 2, -10), 0);
    EXPECT_EQ(h.tell(), 90u);
    EXPECT_EQ(h->Seek(h.h, 1, -5), 0);
    EXPECT_EQ(h.tell(), 85u);
    EXPECT_EQ(h->Seek(h.h, 1, -86), -1);
    EXPECT_EQ(h.tell(), 85u);
    EXPECT_EQ(h->Seek(h.h, 3, 0), -1);
    EXPECT_EQ(h->Seek64(h.h, 0, -1), -1);
    EXPECT_EQ(h->Seek64(h.h, 1, INT64_MAX), -1);
    // Past the end: the cache stops at the end, the file does not.
    ASSERT_EQ(h->Seek(h.h, 0, 110), 0);
    uint32_t pos = 0;
    ASSERT_EQ(h->Tell(h.h, &pos), 0);
    EXPECT_EQ(pos, cacheFlag ? 100u : 110u);
    ASSERT_EQ(h->Seek64(h.h, 2, 10), 0);
    EXPECT_EQ(h.tell(), cacheFlag ? 100u : 110u);
    std::string got = h.read(4, &rc);
    EXPECT_EQ(rc, -9);
    EXPECT_EQ(got, "");
    EXPECT_EQ(h->GetInfo(h.h, IOINFO_SEEK64, nullptr), 0);
  }
  // Writing past the end leaves a zero gap.
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 3), 0);
  ASSERT_EQ(h->Seek64(h.h, 0, 104), 0);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h.h, "end", 3, &put), 0);
  EXPECT_EQ(put, 3u);
  EXPECT_EQ(h.tell(), 107u);
  uint64_t size = 0;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SIZE64, &size), 0);
  EXPECT_EQ(size, 107u);
  h.reset();
  std::string all = zqk::test::readFile(p);
  EXPECT_EQ(all.substr(100), std::string(4, '\0') + "end");
}

TEST_F(NativeFileTest, SubFileRetry) {
  std::string cab = file("b.cab", "CAB");
  Handle h;
  std::string asked = cab + "?member.xml";
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(asked.c_str()), 1), 0);
  char name[512];
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SUBFILENAME, name), 0);
  EXPECT_STREQ(name, "member.xml");
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_FULLNAME, name), 0);
  EXPECT_EQ(std::string(name), cab);
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_BASENAME, name), 0);
  EXPECT_STREQ(name, "b.cab");
  EXPECT_EQ(h.read(3), "CAB");
  h.reset();

  // The last '?' is the mark; UTF-16 names retry the same way.
  std::u16string wide(cab.begin(), cab.end());
  wide += u"?dir/\u00e9.txt";
  ASSERT_EQ(IOOpen(h.out(), 4, const_cast<char16_t*>(wide.c_str()), 1), 0);
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SUBFILENAME, name), 0);
  EXPECT_STREQ(name, "dir/\xc3\xa9.txt");
  h.reset();

  // A file opened by its plain name has no sub-file name.
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(cab.c_str()), 1), 0);
  EXPECT_EQ(h->GetInfo(h.h, IOINFO_SUBFILENAME, name), -2);
  h.reset();
  // Nothing to cut, or nothing left after the cut: -5.
  EXPECT_EQ(IOOpen(h.out(), 2, const_cast<char*>((dir + "/x?y?z").c_str()), 1), -5);
  EXPECT_EQ(IOOpen(h.out(), 2, const_cast<char*>((dir + "/nothing").c_str()), 1), -5);
}

TEST_F(NativeFileTest, GetInfoAnswers) {
  std::string p = file("info.dat", bytes(1234));
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1), 0);
  void* os = nullptr;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_OSOBJECT, &os), 0);
  struct stat st;
  EXPECT_EQ(fstat(static_cast<int>(reinterpret_cast<intptr_t>(os)), &st), 0);
  IOSpec* spec = nullptr;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SPEC, &spec), 0);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->kind, 2u);
  uint32_t u = 0;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SIZE, &u), 0);
  EXPECT_EQ(u, 1234u);
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_NAMETYPE, &u), 0);
  EXPECT_EQ(u, 2u);
  EXPECT_EQ(h->GetInfo(h.h, IOINFO_ISSTORAGE, nullptr), -10);
  char16_t w[IONAMEW_UNITS];
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_BASENAMEW, w), 0);
  EXPECT_EQ(std::u16string(w), u"info.dat");
  for (uint32_t id : {0u, 5u, 7u, 8u, 9u, 10u, 12u, 21u, 22u, 25u, 27u, 1000u})
    EXPECT_EQ(h->GetInfo(h.h, id, &u), -7) << id;

  // A handle without a record: no names, no kind, sibling queries answer 0.
  Handle bare;
  ASSERT_EQ(IOOpenNP(bare.out(), nullptr, 1, p.c_str()), 0);
  ASSERT_EQ(bare->GetInfo(bare.h, IOINFO_SPEC, &spec), 0);
  EXPECT_EQ(spec, nullptr);
  char result[IOSIBLING_RESULTBYTES] = "untouched";
  IOSiblingQuery q = {sizeof q, "x", 77, result, 1};
  EXPECT_EQ(bare->GetInfo(bare.h, IOINFO_SIBLINGPATH, &q), 0);
  EXPECT_STREQ(result, "untouched");
  EXPECT_EQ(q.nameType, 77u);
  EXPECT_EQ(bare->GetInfo(bare.h, IOINFO_COPYNAME, &q), -2);
  char name[64];
  EXPECT_EQ(bare->GetInfo(bare.h, IOINFO_BASENAME, name), -2);
  EXPECT_EQ(bare->GetInfo(bare.h, IOINFO_KIND, &u), -7);
  EXPECT_EQ(bare->GetInfo(bare.h, IOINFO_SEEK64, nullptr), 0);
  EXPECT_EQ(bare.read(4), bytes(1234).substr(0, 4));
}

TEST_F(NativeFileTest, ModificationTimeUnderTwoZones) {
  std::string p = file("t.dat", "x");
  // 2020-06-15 12:00:01 UTC: DOS keeps even seconds.
  const int64_t utc = 1592222401;
  struct timespec ts[2] = {{utc, 0}, {utc, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1), 0);
  struct Row {
    const char* tz;
    int64_t expect;
  };
  // The UTC calendar fields read back as local standard time (summer
  // time ignored).
  const Row rows[] = {{"UTC0", utc - 1}, {"EST5EDT,M3.2.0,M11.1.0", utc - 1 + 5 * 3600}, {"JST-9", utc - 1 - 9 * 3600}};
  for (const Row& r : rows) {
    ScopedEnv tz("TZ", r.tz);
    uint32_t t = 0;
    ASSERT_EQ(h->GetInfo(h.h, IOINFO_TIME, &t), 0);
    EXPECT_EQ(t, static_cast<uint32_t>(r.expect)) << r.tz;
  }
  // Before 1980 DOS has no date.
  struct timespec old[2] = {{100, 0}, {100, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  uint32_t t = 0;
  EXPECT_EQ(h->GetInfo(h.h, IOINFO_TIME, &t), -1);
}

TEST_F(NativeFileTest, SetFileTimeAndDelete) {
  std::string p = file("ft.dat", "x");
  ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 3), 0);
  const uint32_t winter[4] = {2021, 1, 10, (13 * 3600 + 30 * 60 + 5) * 1000 + 250};
  ASSERT_EQ(IOSetFileTime(h.h, winter), 0);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1610285405 - 3600);  // 2021-01-10 13:30:05 CET
  EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
  const uint32_t summer[4] = {2021, 7, 10, 0};
  ASSERT_EQ(IOSetFileTime(h.h, summer), 0);
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1625875200 - 7200);  // 2021-07-10 00:00 CEST
  const uint32_t bad[][4] = {{2021, 13, 1, 0}, {2021, 2, 30, 0}, {2021, 1, 1, 86400000}, {2021, 0, 1, 0}};
  for (const auto& b : bad) EXPECT_EQ(IOSetFileTime(h.h, b), -1);
  EXPECT_EQ(IOSetFileTime(nullptr, winter), -1);
  h.reset();

  EXPECT_EQ(IODelete(3, p.c_str()), 0);
  EXPECT_TRUE(exists(p));
  EXPECT_EQ(IODelete(2, p.c_str()), 0);
  EXPECT_FALSE(exists(p));
  EXPECT_EQ(IODelete(2, p.c_str()), 0);  // already gone: still 0
  file("\xc3\xa9", "x");
  std::u16string wp(dir.begin(), dir.end());
  wp += u"/\u00e9";
  EXPECT_EQ(IODelete(4, wp.c_str()), 0);
  EXPECT_FALSE(exists(dir + "/\xc3\xa9"));
}

// ---- read cache ----

TEST_F(NativeFileTest, CacheHoldsSmallFileWhole) {
  ScopedReadCache cache(32);
  std::string data = bytes(20 * 1024);
  std::string p = file("w.bin", data);
  ReadCounter reads;
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_READCACHE), 0);
  EXPECT_EQ(reads.calls(), 1u);
  EXPECT_EQ(reads.bytes(), data.size());
  std::string got;
  IOERR rc = 0;
  while (rc == 0) got += h.read(777, &rc);
  EXPECT_EQ(rc, -9);
  EXPECT_EQ(got, data);
  EXPECT_EQ(reads.calls(), 1u) << "every read served from memory";
  uint32_t size = 0;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SIZE, &size), 0);
  EXPECT_EQ(size, data.size());
}

TEST_F(NativeFileTest, NoCacheWhenPagesDoNotFit) {
  ScopedReadCache cache(32);
  std::string p = file("big.bin", bytes(1024 * 1024));
  ReadCounter reads;
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_READCACHE), 0);
  uint32_t before = reads.calls();
  for (int i = 0; i < 5; ++i) h.read(100);
  EXPECT_EQ(reads.calls() - before, 5u) << "each read goes to the file";
  // Seeks past the end are not clamped without a cache.
  ASSERT_EQ(h->Seek64(h.h, 0, 2 * 1024 * 1024), 0);
  EXPECT_EQ(h.tell(), 2u * 1024 * 1024);
}

TEST_F(NativeFileTest, PagedCacheReplacesLeastRecentlyUsed) {
  ScopedReadCache cache(1024);  // 16 pages of 64 KiB
  const uint32_t kPage = 65536;
  std::string data = bytes(3 * 1024 * 1024, 7);
  std::string p = file("paged.bin", data);
  ReadCounter reads;
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_READCACHE), 0);
  EXPECT_EQ(reads.calls(), 1u);  // page 0 (the signature test reads from it)
  auto readAt = [&](uint64_t off, uint32_t n) {
    EXPECT_EQ(h->Seek64(h.h, 0, static_cast<int64_t>(off)), 0);
    std::string s = h.read(n);
    EXPECT_EQ(s, data.substr(off, n)) << off;
  };
  for (uint32_t k = 1; k < 16; ++k) readAt(uint64_t{k} * kPage + 10, 100);
  EXPECT_EQ(reads.calls(), 16u);
  EXPECT_EQ(reads.lastCount(), kPage);
  readAt(100, 1000);  // page 0 again: a hit, and now recent
  EXPECT_EQ(reads.calls(), 16u);
  readAt(16ull * kPage, 100);  // the seventeenth region replaces page 1's region
  EXPECT_EQ(reads.calls(), 17u);
  readAt(100, 10);  // still held
  readAt(2ull * kPage + 10, 10);
  EXPECT_EQ(reads.calls(), 17u);
  readAt(1ull * kPage + 10, 10);  // gone: loaded again
  EXPECT_EQ(reads.calls(), 18u);
  // A read across the end of every held page loads a page at the position.
  readAt(20ull * kPage - 4, 8);
  EXPECT_EQ(reads.calls(), 19u);
  EXPECT_EQ(reads.lastOffset(), static_cast<off_t>(20ull * kPage - 4));
  // Near the end the page ends at the end of the file.
  readAt(data.size() - 30, 30);
  EXPECT_EQ(reads.lastOffset(), static_cast<off_t>(data.size() - kPage));
  // Reads above one page bypass the cache.
  reads.reset();
  readAt(1000, kPage + 1);
  EXPECT_EQ(reads.calls(), 1u);
  EXPECT_EQ(reads.lastCount(), kPage + 1);
  readAt(1000, kPage);  // one page exactly goes through a page
  EXPECT_EQ(reads.lastCount(), kPage);
  // The cache stops seeks at the end.
  ASSERT_EQ(h->Seek(h.h, 2, 10), 0);
  EXPECT_EQ(h.tell(), data.size());
  IOERR rc;
  EXPECT_EQ(h.read(1, &rc), "");
  EXPECT_EQ(rc, -9);
}

TEST_F(NativeFileTest, WriteThroughCachedHandle) {
  const uint32_t kPage = 65536;
  for (uint32_t kb : {1024u, 8192u}) {  // paged, whole file
    SCOPED_TRACE(kb);
    ScopedReadCache cache(kb);
    std::string data = bytes(2 * 1024 * 1024, 3);
    std::string p = file("wc.bin", data);
    Handle h;
    ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 3 | IOOPEN_READCACHE), 0);
    ASSERT_EQ(h->Seek64(h.h, 0, kPage + 5), 0);
    EXPECT_EQ(h.read(10), data.substr(kPage + 5, 10));  // the page is held
    // The write lands at the object's position and the reader sees it.
    ASSERT_EQ(h->Seek64(h.h, 0, kPage + 8), 0);
    uint32_t put = 0;
    ASSERT_EQ(h->Write(h.h, "WXYZ", 4, &put), 0);
    EXPECT_EQ(h.tell(), kPage + 12u);
    data.replace(kPage + 8, 4, "WXYZ");
    ASSERT_EQ(h->Seek64(h.h, 0, kPage + 5), 0);
    EXPECT_EQ(h.read(10), data.substr(kPage + 5, 10));
    // Appending grows the size the cache knows.
    ASSERT_EQ(h->Seek64(h.h, 2, 0), 0);
    ASSERT_EQ(h->Write(h.h, "tail", 4, &put), 0);
    data += "tail";
    ASSERT_EQ(h->Seek64(h.h, 2, -6), 0);
    EXPECT_EQ(h.read(6), data.substr(data.size() - 6));
    h.reset();
    EXPECT_EQ(zqk::test::readFile(p), data);
  }
}

TEST_F(NativeFileTest, FailedPageLoadResumesAtThePosition) {
  ScopedReadCache cache(1024);
  std::string data = bytes(3 * 1024 * 1024, 9);
  std::string p = file("fail.bin", data);
  ReadCounter reads;
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_READCACHE), 0);
  ASSERT_EQ(h->Seek64(h.h, 0, 1000000), 0);
  reads.failNext();
  IOERR rc;
  EXPECT_EQ(h.read(50, &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(h.tell(), 1000000u);
  // Without its cache the handle reads the file at the same position.
  reads.reset();
  EXPECT_EQ(h.read(50), data.substr(1000000, 50));
  EXPECT_EQ(h.read(50), data.substr(1000050, 50));
  EXPECT_EQ(reads.calls(), 2u);
  // Seeks are no longer clamped: the cache is gone.
  ASSERT_EQ(h->Seek64(h.h, 2, 10), 0);
  EXPECT_EQ(h.tell(), data.size() + 10);
}

TEST_F(NativeFileTest, FailedReadsWithoutCache) {
  std::string p = file("e.bin", bytes(1000));
  ReadCounter reads;
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, const_cast<char*>(p.c_str()), 1 | IOOPEN_NOSNIFF), 0);
  reads.failNext();
  IOERR rc;
  EXPECT_EQ(h.read(10, &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(h.tell(), 0u);
  EXPECT_EQ(zqk::platform::lastFileError(), EIO);
  // An interrupted read is retried.
  reads.reset();
  reads.failNext(1, EINTR);
  EXPECT_EQ(h.read(10), bytes(1000).substr(0, 10));
  EXPECT_EQ(reads.calls(), 2u);
}

}  // namespace
