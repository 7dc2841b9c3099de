// Truncated, corrupted and hostile archives fail with a code, never with a
// crash, an overrun or bytes that were never in the archive.
#include <gtest/gtest.h>

#include <cstring>

#include "support/test_env.h"
#include "zip/zip_support.h"

namespace zqk::test {
namespace {

std::string payload(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>("zip members "[i % 12] ^ (i >> 8));
  return s;
}

ZipWriter smallWriter() {
  ZipWriter w;
  w.add("a.txt", payload(700), 8);
  w.add("b.bin", payload(90), 0);
  w.add("c/", "", 0);
  return w;
}

// Opens the archive and every listed member and reads it to its end; the
// archive's own result.
IOERR openAndReadAll(const std::string& image, const std::vector<std::string>& names, bool wide = true) {
  BytesSource src(image, wide);
  IOHandle* a = nullptr;
  IOERR rc = openArchive(src.h(), &a);
  if (rc != 0) {
    EXPECT_EQ(a, nullptr);
    return rc;
  }
  for (const std::string& name : names) {
    IOHandle* m = nullptr;
    if (openMember(a, name, &m) != 0) continue;
    std::string got;
    (void)drain(m, &got, {100, 512, 3});
    EXPECT_LE(got.size(), 700u * 258);  // no more than DEFLATE can make of the bytes there
    (void)m->Seek(m, 2, -5);
    (void)drain(m, &got);
    m->Close(m);
  }
  a->Close(a);
  return 0;
}

const std::vector<std::string> kNames = {"a.txt", "b.bin", "c/"};

TEST(ZipHostile, EveryTruncationFailsWithACode) {
  const std::string whole = smallWriter().build("comment");
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    IOERR rc = openAndReadAll(whole.substr(0, n), kNames);
    // Cutting into the comment keeps the end record whole, and the archive
    // opens; anything shorter loses it.
    if (n < whole.size() - 7) {
      EXPECT_NE(rc, 0);
    }
  }
}

TEST(ZipHostile, EveryCorruptedByteIsSurvived) {
  const std::string whole = smallWriter().build();
  int opened = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    for (uint8_t v : {0x00, 0xFF}) {
      std::string bad = whole;
      bad[at] = static_cast<char>(v);
      if (openAndReadAll(bad, kNames) == 0) ++opened;
    }
  }
  EXPECT_GT(opened, 0);
}

// One field of a good archive changed, and the code it must give: at the
// archive's open, or at the open of member a.txt.
TEST(ZipHostile, HostileFieldsGiveTheirCodes) {
  ZipWriter w = smallWriter();
  const std::string good = w.build();
  const size_t end = w.endOffset, dir = w.directoryOffsets[0], local = w.localOffsets[0];
  struct Case {
    const char* what;
    size_t at;
    int width;
    uint32_t value;
    IOERR archive;
    IOERR member;
    size_t at2 = 0;  // a second field (u32), when not 0
    uint32_t value2 = 0;
  };
  const Case cases[] = {
      {"end record: disk number", end + 4, 2, 1, IOERR_FAIL, 0},
      {"end record: entries on this disk", end + 8, 2, 2, IOERR_FAIL, 0},
      {"end record: no entries", end + 8, 4, 0, IOERR_FAIL, 0},
      {"end record: more entries than the directory holds", end + 8, 4, 0xFFFFFFFF, IOERR_FAIL, 0},
      {"end record: 4 entries where 3 are", end + 8, 4, 0x00040004, IOERR_FAIL, 0},
      {"end record: directory past the end", end + 16, 4, 0xFFFFFFF0, IOERR_FAIL, 0},
      {"end record: directory after the end record", end + 16, 4, static_cast<uint32_t>(end + 1), IOERR_FAIL, 0},
      {"end record: directory too close to it", end + 16, 4, static_cast<uint32_t>(end - 100), IOERR_FAIL, 0},
      {"directory: signature", dir, 4, 0x02014B51, IOERR_FAIL, 0},
      {"directory: name longer than the directory", dir + 28, 2, 0xFFFF, IOERR_SHORTRECORD, 0},
      {"directory: extra field longer than the directory", dir + 30, 2, 0xFFFF, IOERR_SHORTRECORD, 0},
      {"directory: comment longer than the directory", dir + 32, 2, 0x8000, IOERR_SHORTRECORD, 0},
      {"directory: local header past the end", dir + 42, 4, 0xFFFFFFFF, 0, IOERR_SHORTRECORD},
      {"directory: local header too close to the end", dir + 42, 4, static_cast<uint32_t>(good.size() - 29), 0,
       IOERR_SHORTRECORD},
      {"directory: local header elsewhere", dir + 42, 4, 1, 0, IOERR_FAIL},
      {"local header: signature", local, 4, 0x04034B55, 0, IOERR_FAIL},
      {"local header: method", local + 8, 2, 12, 0, IOERR_FAIL},
      {"local header: size past the end", local + 18, 4, 0xFFFFFFFF, 0, IOERR_FAIL},
      {"local header: size one past the end", local + 18, 4, static_cast<uint32_t>(good.size() - 35 + 1), 0,
       IOERR_FAIL},
      {"local header: no packed bytes for DEFLATE", local + 18, 4, 0, 0, IOERR_FAIL},
      {"local header: name past the end", local + 26, 2, 0xFFFF, 0, IOERR_FAIL},
      {"local header: descriptor flag, directory size past the end", local + 6, 2, 8, 0, IOERR_FAIL, dir + 20,
       0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    if (c.width == 2) put16(&bad, c.at, static_cast<uint16_t>(c.value));
    else put32(&bad, c.at, c.value);
    if (c.at2 != 0) put32(&bad, c.at2, c.value2);
    BytesSource src(bad);
    IOHandle* a = nullptr;
    ASSERT_EQ(openArchive(src.h(), &a), c.archive);
    if (c.archive != 0) {
      EXPECT_EQ(a, nullptr);
      continue;
    }
    IOHandle* m = nullptr;
    EXPECT_EQ(openMember(a, "a.txt", &m), c.member);
    if (m) m->Close(m);
    a->Close(a);
  }
}

TEST(ZipHostile, ACorruptDeflateStreamFailsOnRead) {
  ZipWriter w;
  ZipWriter::Member m;
  m.name = "bad";
  m.method = 8;
  m.data = payload(4000);
  w.add(m);
  std::string img = w.build();
  // Block type 3 in the first header byte: reserved, an error.
  img[w.localOffsets[0] + 30 + 3] = 0x07;
  BytesSource src(img);
  IOHandle* a = nullptr;
  ASSERT_EQ(openArchive(src.h(), &a), 0);
  IOHandle* h = nullptr;
  IOERR rc = openMember(a, "bad", &h);
  if (rc == 0) {
    std::string got;
    EXPECT_NE(drain(h, &got), 0);
    h->Close(h);
  } else {
    EXPECT_EQ(h, nullptr);
  }
  a->Close(a);
}

// The end record is searched backward in 1 KiB chunks: trailing bytes that
// put its signature across a chunk boundary, and an end record cut off by
// the end of the stream.
TEST(ZipHostile, EndRecordSearch) {
  const std::string good = smallWriter().build();
  for (size_t junk = 990; junk <= 1010; ++junk) {
    SCOPED_TRACE(junk);
    EXPECT_EQ(openAndReadAll(good + std::string(junk, 'j'), kNames), 0);
  }
  // A signature too close to the end to hold a record.
  EXPECT_EQ(openAndReadAll(good + std::string("PK\x05\x06", 4) + "1234567", kNames), IOERR_SHORTRECORD);
  EXPECT_EQ(openAndReadAll(std::string(5000, 'x'), kNames), IOERR_FAIL);
  EXPECT_EQ(openAndReadAll("", kNames), IOERR_FAIL);
  EXPECT_EQ(openAndReadAll("PK\x05\x06", kNames), IOERR_SHORTRECORD);
}

// Sources that deliver a few bytes at a time serve the same directory and
// stored data (the decoder stream's input layer takes a short read for the
// end of its source, so deflated data is left out here); a source whose Nth
// read fails makes the open or the read fail with that code, and nothing
// leaks.
TEST(ZipHostile, ShortAndFailingSourceReads) {
  const std::string img = smallWriter().build();
  for (uint32_t maxRead : {1u, 7u, 100u}) {
    BytesSource src(img);
    src.maxRead = maxRead;
    IOHandle* a = nullptr;
    ASSERT_EQ(openArchive(src.h(), &a), 0);
    IOHandle* m = nullptr;
    ASSERT_EQ(openMember(a, "b.bin", &m), 0);
    std::string got;
    EXPECT_EQ(drain(m, &got, {64}), 0);
    EXPECT_EQ(got, payload(90));
    m->Close(m);
    a->Close(a);
  }
  bool completed = false;
  for (int n = 1; !completed; ++n) {
    SCOPED_TRACE(n);
    ASSERT_LT(n, 200);
    BytesSource src(img);
    src.failRead = n;
    src.failCode = -12345;
    IOHandle* a = nullptr;
    IOERR rc = openArchive(src.h(), &a);
    if (rc != 0) {
      EXPECT_EQ(rc, -12345);
      continue;
    }
    IOHandle* m = nullptr;
    rc = openMember(a, "a.txt", &m);
    if (rc == 0) {
      std::string got;
      rc = drain(m, &got, {50});
      if (rc == 0) {
        EXPECT_EQ(got, payload(700));
        completed = src.reads < n;
      }
      m->Close(m);
    }
    if (rc != 0) {
      EXPECT_EQ(rc, -12345);
    }
    a->Close(a);
  }
}

TEST(ZipHostile, MembersOfAnotherHandleAreRefused) {
  BytesSource src(smallWriter().build());
  std::vector<unsigned char> spec(IOZIPMEMBERSPEC_SIZE(5));
  auto* ms = reinterpret_cast<IOZipMemberSpec*>(spec.data());
  ms->archive = src.h();  // not an archive
  std::memcpy(ms->name, "a.txt", 6);
  IOHandle* m = nullptr;
  EXPECT_EQ(IOZipOpen(&m, IOSPEC_ZIPMEMBER, ms, IOOPEN_READ), IOERR_BADARG);
  ms->archive = nullptr;
  EXPECT_EQ(IOZipOpen(&m, IOSPEC_ZIPMEMBER, ms, IOOPEN_READ), IOERR_BADARG);
  EXPECT_EQ(IOZipOpen(&m, IOSPEC_ZIPMEMBER, nullptr, IOOPEN_READ), IOERR_BADARG);
  EXPECT_EQ(m, nullptr);
}

}  // namespace
}  // namespace zqk::test
