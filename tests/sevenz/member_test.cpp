// The member and archive streams of the 7z reader: passwords (asked once,
// wrong, missing), immediate extraction, seeks and reads at the bounds, the
// GetInfo answers, truncated and damaged archives.
#include <gtest/gtest.h>

#include "sevenz/sevenz_support.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

std::string peer(const std::string& name) { return readFile(sevenzPeerPath(name)); }

// Index of the member called name, or -1.
int indexOf(IOHandle* archive, const std::string& name) {
  for (uint16_t i = 0;; ++i) {
    IOHandle* m = nullptr;
    if (openMember7z(archive, i, &m) != 0) return -1;
    const bool match = memberName(m) == name;
    m->Close(m);
    if (match) return i;
  }
}

TEST(SevenZipPassword, EncryptedHeadersWithAWrongOrMissingPassword) {
  {
    PasswordCallback cb("wrong");
    Archive7z a(peer("aes-headers.7z"), &cb.record);
    EXPECT_EQ(a.rc(), IOERR_FAIL);
    EXPECT_EQ(a.status(), IO7Z_STATUS_ASKED | IO7Z_STATUS_BADPASS);
    EXPECT_EQ(cb.calls, 1);
  }
  {
    Archive7z a(peer("aes-headers.7z"), nullptr);
    EXPECT_EQ(a.rc(), IOERR_FAIL);
    EXPECT_EQ(a.status(), IO7Z_STATUS_ASKED);
  }
  {
    // A callback that declines.
    PasswordCallback cb("secret");
    cb.answer = 20;
    Archive7z a(peer("aes-headers.7z"), &cb.record);
    EXPECT_EQ(a.rc(), IOERR_FAIL);
    EXPECT_EQ(a.status(), IO7Z_STATUS_ASKED);
    EXPECT_EQ(cb.calls, 1);
  }
}

TEST(SevenZipPassword, EncryptedDataWithAWrongPasswordIsAskedAgain) {
  PasswordCallback cb("wrong");
  Archive7z a(peer("aes-nonsolid.7z"), &cb.record);
  ASSERT_EQ(a.rc(), 0);
  EXPECT_EQ(cb.calls, 0);
  const int text = indexOf(a.h(), "text.txt");
  ASSERT_GE(text, 0);
  IOHandle* m = nullptr;
  uint16_t status = 0;
  EXPECT_EQ(openMember7z(a.h(), text, &m, IO7Z_OPEN_EXTRACT, &status), IOERR_FAIL);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(status, IO7Z_STATUS_ASKED | IO7Z_STATUS_BADPASS);
  EXPECT_EQ(cb.calls, 1);
  // The failed password is not kept: the next member asks again.
  cb.password = "pa\u00dfwort";
  ASSERT_EQ(openMember7z(a.h(), text, &m, IO7Z_OPEN_EXTRACT, &status), 0);
  EXPECT_EQ(status, IO7Z_STATUS_ASKED);
  EXPECT_EQ(cb.calls, 2);
  std::string data;
  EXPECT_EQ(drain7z(m, &data), 0);
  EXPECT_GT(data.size(), 1000u);
  m->Close(m);
  // Another folder reuses the stored password.
  const int big = indexOf(a.h(), "big.txt");
  ASSERT_EQ(openMember7z(a.h(), big, &m, IO7Z_OPEN_EXTRACT, &status), 0);
  EXPECT_EQ(cb.calls, 2);
  m->Close(m);
}

TEST(SevenZipPassword, TheQueryNamesTheArchiveFile) {
  const std::string path = sevenzPeerPath("aes-headers.7z");
  IOHandle* file = nullptr;
  ASSERT_EQ(IOOpen(&file, IOSPEC_ANSIPATH, const_cast<char*>(path.c_str()), IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  PasswordCallback cb("secret");
  IO7zArchiveSpec spec{42, &cb.record, 0};
  IOHandle* archive = file;
  ASSERT_EQ(IOOpen(&archive, IOSPEC_7Z, &spec, IOOPEN_READ), 0);
  EXPECT_EQ(spec.status, IO7Z_STATUS_ASKED);
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(cb.last.archiveId, 42u);
  EXPECT_EQ(cb.last.nameType, uint32_t{IOSPEC_ANSIPATH});
  EXPECT_EQ(cb.lastName, path);
  EXPECT_EQ(archive->Close(archive), 0);
  EXPECT_EQ(file->Close(file), 0);
}

TEST(SevenZipPassword, AKeyOfMoreThan2To24RoundsIsRefused) {
  PasswordCallback cb("secret");
  Archive7z a(peer("aes-cycles25.7z"), &cb.record);
  ASSERT_EQ(a.rc(), 0);
  IOHandle* m = nullptr;
  uint16_t status = 0;
  EXPECT_EQ(openMember7z(a.h(), 0, &m, IO7Z_OPEN_EXTRACT, &status), IOERR_FAIL);
  EXPECT_EQ(status & IO7Z_STATUS_UNSUPPORTED, IO7Z_STATUS_UNSUPPORTED);
  EXPECT_EQ(cb.calls, 0);
}

TEST(SevenZipPassword, WithoutACallbackEncryptedMembersFail) {
  Archive7z a(peer("aes.7z"), nullptr);
  ASSERT_EQ(a.rc(), 0);
  const int text = indexOf(a.h(), "text.txt");
  IOHandle* m = nullptr;
  uint16_t status = 0;
  EXPECT_EQ(openMember7z(a.h(), text, &m, IO7Z_OPEN_EXTRACT, &status), IOERR_FAIL);
  EXPECT_EQ(status, IO7Z_STATUS_ASKED);
  // Without flag 2 the failure comes with the first read.
  ASSERT_EQ(openMember7z(a.h(), text, &m), 0);
  char b[16];
  uint32_t got = 99;
  EXPECT_EQ(m->Read(m, b, sizeof b, &got), IOERR_FAIL);
  EXPECT_EQ(got, 0u);
  m->Close(m);
}

TEST(SevenZipMember, OpensReadsAndSeeksWithinItsBounds) {
  Archive7z a(peer("lzma.7z"));
  ASSERT_EQ(a.rc(), 0);
  IOHandle* m = nullptr;
  EXPECT_EQ(openMember7z(a.h(), 0, &m, 1), IOERR_FAIL) << "flags exactly 1";
  EXPECT_EQ(openMember7z(a.h(), 60000, &m), IOERR_CANTOPEN);
  const int text = indexOf(a.h(), "text.txt");
  ASSERT_EQ(openMember7z(a.h(), text, &m, IO7Z_OPEN_EXTRACT), 0);
  uint32_t size = 0, kind = 0, nameType = 0;
  ASSERT_EQ(m->GetInfo(m, IOINFO_SIZE, &size), 0);
  EXPECT_EQ(m->GetInfo(m, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, uint32_t{IOSPEC_7ZMEMBER});
  EXPECT_EQ(m->GetInfo(m, IOINFO_NAMETYPE, &nameType), 0);
  EXPECT_EQ(nameType, uint32_t{IOSPEC_UNICODEPATH});
  EXPECT_EQ(m->GetInfo(m, IOINFO_SEEK64, nullptr), IOERR_UNSUPPORTED);
  IOHandle* source = nullptr;
  EXPECT_EQ(m->GetInfo(m, IOINFO_SOURCE, &source), 0);
  EXPECT_NE(source, nullptr);
  EXPECT_EQ(a.h()->GetInfo(a.h(), IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, uint32_t{IOSPEC_7Z});

  const std::string whole = [&] {
    std::string d;
    EXPECT_EQ(drain7z(m, &d), 0);
    return d;
  }();
  ASSERT_EQ(whole.size(), size);
  struct Seek {
    uint16_t origin;
    int64_t offset;
    IOERR rc;
    uint64_t at;  // position after a successful seek
  };
  for (const Seek& s : {Seek{0, 100, 0, 100}, Seek{1, 50, 0, 150}, Seek{1, -150, 0, 0}, Seek{2, -10, 0, size - 10},
                        Seek{0, size, 0, size}, Seek{0, int64_t{size} + 1, IOERR_SEEKRANGE, size},
                        Seek{1, -1 - int64_t{size}, IOERR_SEEKRANGE, size}, Seek{2, 1, IOERR_SEEKRANGE, size}}) {
    SCOPED_TRACE(std::to_string(s.origin) + " " + std::to_string(s.offset));
    EXPECT_EQ(m->Seek64(m, s.origin, s.offset), s.rc);
    uint64_t at = 0;
    EXPECT_EQ(m->Tell64(m, &at), 0);
    EXPECT_EQ(at, s.at);
    char b[32];
    uint32_t got = 0;
    IOERR r = m->Read(m, b, sizeof b, &got);
    if (at >= size) {
      EXPECT_EQ(r, IOERR_EOF);
      EXPECT_EQ(got, 0u);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(std::string(b, got), whole.substr(at, got));
    }
    EXPECT_EQ(m->Seek(m, 0, static_cast<int32_t>(s.at)), 0);
  }
  EXPECT_EQ(m->Seek(m, 0, static_cast<int32_t>(size) + 1), IOERR_SEEKRANGE);
  uint32_t at32 = 0;
  EXPECT_EQ(m->Tell(m, &at32), 0);
  EXPECT_EQ(m->Tell(m, nullptr), IOERR_BADARG);
  uint32_t put = 7;
  EXPECT_EQ(m->Write(m, "x", 1, &put), 0);
  EXPECT_EQ(m->Close(m), 0);
}

TEST(SevenZipMember, NamesAndTimes) {
  Archive7z a(peer("lzma2.7z"));
  ASSERT_EQ(a.rc(), 0);
  IOHandle* m = nullptr;
  // Directories come first and carry a trailing '/'.
  ASSERT_EQ(openMember7z(a.h(), 0, &m), 0);
  EXPECT_EQ(memberName(m), "dir/");
  char b[4];
  uint32_t got = 0;
  EXPECT_EQ(m->Read(m, b, sizeof b, &got), IOERR_EOF);
  m->Close(m);
  const int tiny = indexOf(a.h(), "tiny.txt");
  ASSERT_EQ(openMember7z(a.h(), tiny, &m), 0);
  uint32_t t = 0;
  EXPECT_EQ(m->GetInfo(m, IOINFO_TIME, &t), 0);
  EXPECT_EQ(t, 86400u) << "1970-01-01 00:00:00 UTC";
  m->Close(m);
  const int empty = indexOf(a.h(), "empty.txt");
  ASSERT_EQ(openMember7z(a.h(), empty, &m, IO7Z_OPEN_EXTRACT), 0);
  EXPECT_EQ(m->Read(m, b, sizeof b, &got), IOERR_EOF);
  m->Close(m);
}

TEST(SevenZipArchive, TruncatedAndDamagedArchives) {
  const std::string whole = peer("lzma2-nonsolid.7z");
  {
    Archive7z a(whole.substr(0, whole.size() / 2));
    EXPECT_EQ(a.rc(), IOERR_EOF);
    EXPECT_EQ(a.status(), IO7Z_STATUS_TRUNCATED);
  }
  {
    Archive7z a(whole.substr(0, 20));
    EXPECT_EQ(a.rc(), IOERR_FAIL);
  }
  {
    Archive7z a(std::string(4096, 'x'));
    EXPECT_EQ(a.rc(), IOERR_FAIL);
  }
  // A damaged packed byte: the member fails (CRC or data error), the
  // others of other folders still read.
  std::string damaged = whole;
  damaged[100] = static_cast<char>(damaged[100] ^ 0x55);
  Archive7z a(damaged);
  ASSERT_EQ(a.rc(), 0);
  int failed = 0, read = 0;
  for (uint16_t i = 0;; ++i) {
    IOHandle* m = nullptr;
    if (openMember7z(a.h(), i, &m) != 0) break;
    std::string data;
    (drain7z(m, &data) == 0 ? read : failed)++;
    m->Close(m);
  }
  EXPECT_EQ(failed, 1);
  EXPECT_GT(read, 5);
}

TEST(SevenZipArchive, EveryCorruptedByteIsSurvived) {
  const std::string whole = peer("small.7z");
  ASSERT_GT(whole.size(), 100u);
  ASSERT_LT(whole.size(), 4096u);
  int opened = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      Archive7z a(damaged);
      if (a.rc() != 0) continue;
      ++opened;
      for (uint16_t i = 0; i < 16; ++i) {
        IOHandle* m = nullptr;
        if (openMember7z(a.h(), i, &m) != 0) break;
        (void)memberName(m);
        std::string data;
        (void)drain7z(m, &data, 97);
        m->Close(m);
      }
    }
  }
  EXPECT_GT(opened, 0);
}

// A source that counts the bytes read through it: a stream over another.
struct CountingSource {
  IOHandle ops;
  IOHandle* inner;
  uint64_t bytes = 0;
  static IOHandle* in(IOHandle* h) { return reinterpret_cast<CountingSource*>(h)->inner; }
  static IOERR read(IOHandle* h, void* b, uint32_t n, uint32_t* got) {
    IOERR e = in(h)->Read(in(h), b, n, got);
    reinterpret_cast<CountingSource*>(h)->bytes += *got;
    return e;
  }
  explicit CountingSource(IOHandle* s) : inner(s) {
    ops = IOHandle{[](IOHandle*) -> IOERR { return IOERR_OK; },
                   read,
                   [](IOHandle* h, const void* b, uint32_t n, uint32_t* put) { return in(h)->Write(in(h), b, n, put); },
                   [](IOHandle* h, uint16_t o, int32_t off) { return in(h)->Seek(in(h), o, off); },
                   [](IOHandle* h, uint32_t* at) { return in(h)->Tell(in(h), at); },
                   [](IOHandle* h, uint32_t id, void* out) { return in(h)->GetInfo(in(h), id, out); },
                   IOOpen,
                   [](IOHandle* h, uint16_t o, int64_t off) { return in(h)->Seek64(in(h), o, off); },
                   [](IOHandle* h, uint64_t* at) { return in(h)->Tell64(in(h), at); }};
  }
};

TEST(SevenZipArchive, ExtractedMembersAndTheCachedFolderAreNotDecodedAgain) {
  // Solid: every file in one folder; non-solid: one folder per file.
  for (const char* name : {"lzma2.7z", "lzma2-nonsolid.7z"}) {
    SCOPED_TRACE(name);
    const bool solid = std::string(name) == "lzma2.7z";
    std::string bytes = peer(name);
    IOMemSpec mem{sizeof(IOMemSpec), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr,
                  static_cast<uint32_t>(bytes.size())};
    IOHandle* memory = nullptr;
    ASSERT_EQ(IOOpen(&memory, IOSPEC_MEMORY, &mem, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
    CountingSource counting(memory);
    IO7zArchiveSpec spec{7, nullptr, 0};
    IOHandle* archive = &counting.ops;
    ASSERT_EQ(IOOpen(&archive, IOSPEC_7Z, &spec, IOOPEN_READ), 0);
    const int text = indexOf(archive, "text.txt"), big = indexOf(archive, "big.txt");
    ASSERT_GE(text, 0);
    ASSERT_GE(big, 0);
    IOHandle* m = nullptr;
    counting.bytes = 0;
    ASSERT_EQ(openMember7z(archive, text, &m, IO7Z_OPEN_EXTRACT), 0);
    EXPECT_GT(counting.bytes, 0u) << "flag 2 extracts at once";
    counting.bytes = 0;
    std::string data;
    EXPECT_EQ(drain7z(m, &data, 333), 0);
    EXPECT_GT(data.size(), 1000u);
    EXPECT_EQ(counting.bytes, 0u) << "reading the extracted member";
    m->Close(m);
    ASSERT_EQ(openMember7z(archive, big, &m), 0);
    EXPECT_EQ(drain7z(m, &data), 0);
    EXPECT_EQ(counting.bytes == 0, solid) << "another member of the cached folder";
    EXPECT_NE(peer(std::string(name) + ".so").find(data), std::string::npos);
    m->Close(m);
    EXPECT_EQ(archive->Close(archive), 0);
    memory->Close(memory);
  }
}

TEST(SevenZipArchive, SolidMembersShareOneDecodedFolder) {
  Archive7z a(peer("lzma2.7z"));
  ASSERT_EQ(a.rc(), 0);
  // Reading members of one block in any order gives 7zz's bytes each time.
  const int big = indexOf(a.h(), "big.txt"), text = indexOf(a.h(), "text.txt");
  IOHandle *m1 = nullptr, *m2 = nullptr;
  ASSERT_EQ(openMember7z(a.h(), text, &m1), 0);
  ASSERT_EQ(openMember7z(a.h(), big, &m2), 0);
  std::string d1, d2;
  char b[100];
  uint32_t got = 0;
  // Alternate reads between the two members.
  for (int k = 0; k < 50; ++k) {
    ASSERT_EQ(m1->Read(m1, b, sizeof b, &got), 0);
    d1.append(b, got);
    ASSERT_EQ(m2->Read(m2, b, sizeof b, &got), 0);
    d2.append(b, got);
  }
  const std::string so = peer("lzma2.7z.so");
  EXPECT_NE(so.find(d1), std::string::npos);
  EXPECT_NE(so.find(d2), std::string::npos);
  m1->Close(m1);
  m2->Close(m2);
}

}  // namespace
}  // namespace zqk::test
