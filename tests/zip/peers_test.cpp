// Archives made by Info-ZIP zip (stored, deflated, streamed with data
// descriptors, with comments, a self-extractor), Python's zipfile and 7z:
// every member reads byte for byte as `unzip -p` gives it, whole, in small
// pieces and with seeks of every origin; members of methods other than
// stored and deflated fail with -1.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "support/test_env.h"
#include "zip/zip_support.h"

namespace zqk::test {
namespace {

// Opens a peer archive from its file.
class PeerArchive {
 public:
  explicit PeerArchive(const std::string& file, uint32_t flags = IOOPEN_READ) {
    std::string path = peerDir() + "/" + file;
    EXPECT_EQ(IOOpen(&file_, IOSPEC_ANSIPATH, const_cast<char*>(path.c_str()), flags | IOOPEN_NOSNIFF), 0);
    IOHandle* h = file_;
    rc_ = openArchive(h, &archive_);
  }
  ~PeerArchive() {
    if (archive_) {
      EXPECT_EQ(archive_->Close(archive_), 0);
    }
    if (file_) file_->Close(file_);
  }
  PeerArchive(const PeerArchive&) = delete;
  PeerArchive& operator=(const PeerArchive&) = delete;
  IOERR rc() const { return rc_; }
  IOHandle* archive() const { return archive_; }

 private:
  IOHandle* file_ = nullptr;
  IOHandle* archive_ = nullptr;
  IOERR rc_ = IOERR_FAIL;
};

// Expected contents, one unzip run per member.
const std::string& expected(const PeerMember& m) {
  static std::map<std::pair<std::string, std::string>, std::string> cache;
  auto key = std::make_pair(m.archive, m.name);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, unzipMember(peerDir() + "/" + m.archive, m.name)).first;
  return it->second;
}

// The name the reader finds a member by: '\' becomes '/'.
std::string lookupName(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// Seeks of every origin through both seek forms, each followed by a read
// compared with the expected slice.
void seekAndCompare(IOHandle* member, const std::string& want, uint32_t seed) {
  std::mt19937 rng(seed);
  const int64_t size = static_cast<int64_t>(want.size());
  int64_t pos = 0;
  std::vector<char> buf(70000);
  for (int step = 0; step < 60; ++step) {
    int64_t target;
    const int origin = step % 3;
    const bool wide = (step / 3) % 2;
    if (origin == 0) {
      target = size ? rng() % (size + 1) : 0;
      ASSERT_EQ(wide ? member->Seek64(member, 0, target) : member->Seek(member, 0, static_cast<int32_t>(target)), 0);
    } else if (origin == 1) {
      target = size ? rng() % (size + 1) : 0;
      const int64_t delta = target - pos;
      ASSERT_EQ(wide ? member->Seek64(member, 1, delta) : member->Seek(member, 1, static_cast<int32_t>(delta)), 0);
    } else {
      const int64_t back = size ? rng() % (std::min<int64_t>(size, 5000) + 1) : 0;
      target = size - back;
      ASSERT_EQ(wide ? member->Seek64(member, 2, -back) : member->Seek(member, 2, static_cast<int32_t>(-back)), 0);
    }
    uint32_t tell = 0;
    ASSERT_EQ(member->Tell(member, &tell), 0);
    ASSERT_EQ(tell, static_cast<uint32_t>(target));
    const uint32_t n = step % 4 == 0 ? 20 : rng() % 70000;
    uint32_t got = 0;
    IOERR rc = member->Read(member, buf.data(), n, &got);
    ASSERT_TRUE(rc == 0 || rc == IOERR_EOF) << rc;
    const int64_t avail = std::min<int64_t>(n, size - target);
    ASSERT_EQ(got, static_cast<uint32_t>(avail));
    ASSERT_TRUE(std::string(buf.data(), got) == want.substr(static_cast<size_t>(target), got));
    pos = target + got;
  }
}

TEST(ZipPeers, EveryMemberReadsAsUnzipGivesIt) {
  const std::vector<std::vector<uint32_t>> ways = {
      {1u << 24},                                      // whole, in one read
      {1, 3, 511, 512, 513, 100, 4097, 65536, 7, 2},   // small and odd pieces
  };
  std::string archive;
  std::unique_ptr<PeerArchive> open;
  int checked = 0, refused = 0;
  for (const PeerMember& m : peerMembers()) {
    SCOPED_TRACE(m.archive + ": " + m.name);
    if (m.archive != archive) {
      archive = m.archive;
      open = std::make_unique<PeerArchive>(archive);
      ASSERT_EQ(open->rc(), 0);
    }
    IOHandle* member = nullptr;
    IOERR rc = openMember(open->archive(), lookupName(m.name), &member);
    if (!m.decodable) {
      EXPECT_EQ(rc, IOERR_FAIL);
      EXPECT_EQ(member, nullptr);
      ++refused;
      continue;
    }
    ASSERT_EQ(rc, 0);
    for (const auto& sizes : ways) {
      ASSERT_EQ(member->Seek(member, 0, 0), 0);
      std::string got;
      ASSERT_EQ(drain(member, &got, sizes), 0);
      ASSERT_EQ(got.size(), expected(m).size());
      ASSERT_TRUE(got == expected(m));
    }
    seekAndCompare(member, expected(m), static_cast<uint32_t>(checked));
    EXPECT_EQ(member->Close(member), 0);
    ++checked;
  }
  EXPECT_GT(checked, 80);
  EXPECT_GE(refused, 4);  // bzip2, LZMA and Deflate64 members
}

TEST(ZipPeers, SeekToTheEndMinusTenGivesTheLastTenBytesThenTheEnd) {
  for (const char* file : {"izip_deflate.zip", "izip_store.zip"}) {
    PeerArchive a(file);
    ASSERT_EQ(a.rc(), 0);
    IOHandle* member = nullptr;
    ASSERT_EQ(openMember(a.archive(), "big.txt", &member), 0);
    const std::string& want = expected({file, "big.txt", true});
    ASSERT_EQ(member->Seek(member, 2, -10), 0);
    char buf[20];
    uint32_t got = 0;
    IOERR rc = member->Read(member, buf, sizeof buf, &got);
    EXPECT_TRUE(rc == 0 || rc == IOERR_EOF);
    ASSERT_EQ(got, 10u);
    EXPECT_EQ(std::string(buf, 10), want.substr(want.size() - 10));
    EXPECT_EQ(member->Read(member, buf, sizeof buf, &got), IOERR_EOF);
    EXPECT_EQ(got, 0u);
    member->Close(member);
  }
}

TEST(ZipPeers, BackslashNamesAreFoundAndReportedWithSlashes) {
  PeerArchive a("py_names.zip");
  ASSERT_EQ(a.rc(), 0);
  IOHandle* member = nullptr;
  EXPECT_EQ(openMember(a.archive(), "dir\\sub\\back.txt", &member), IOERR_CANTOPEN);
  ASSERT_EQ(openMember(a.archive(), "dir/sub/back.txt", &member), 0);
  char name[IOZIP_FULLNAMEBYTES];
  ASSERT_EQ(member->GetInfo(member, IOINFO_FULLNAME, name), 0);
  EXPECT_STREQ(name, "dir/sub/back.txt");
  member->Close(member);
}

// An archive inside another file opens through a range over its bytes; a
// self-extractor whose offsets were adjusted opens directly; bytes after the
// end record, however many, do not hide it.
TEST(ZipPeers, EmbeddedArchivesOpen) {
  const std::string zipBytes = readFile(peerDir() + "/izip_deflate.zip");
  ASSERT_FALSE(zipBytes.empty());
  const std::string head(5000, 'h'), tail(70 * 1024, 't');
  const std::string dir = makeTempDir("embed");
  writeFile(dir + "/outer.bin", head + zipBytes + tail);

  std::string path = dir + "/outer.bin";
  IOHandle* file = nullptr;
  ASSERT_EQ(IOOpen(&file, IOSPEC_ANSIPATH, path.data(), IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  IORangeSpec spec{file, head.size(), head.size() + zipBytes.size() - 1};
  IOHandle* range = nullptr;
  ASSERT_EQ(IOOpen(&range, IOSPEC_RANGE, &spec, IOOPEN_READ), 0);
  IOHandle* archive = nullptr;
  ASSERT_EQ(openArchive(range, &archive), 0);

  // The same bytes with only the trailing data after them.
  BytesSource trailing(zipBytes + tail);
  IOHandle* archive2 = nullptr;
  ASSERT_EQ(openArchive(trailing.h(), &archive2), 0);

  PeerArchive sfx("izip_sfx.zip");
  ASSERT_EQ(sfx.rc(), 0);

  for (const PeerMember& m : peerMembers()) {
    if (m.archive != "izip_deflate.zip") continue;
    SCOPED_TRACE(m.name);
    for (IOHandle* arc : {archive, archive2, sfx.archive()}) {
      IOHandle* member = nullptr;
      ASSERT_EQ(openMember(arc, m.name, &member), 0);
      std::string got;
      ASSERT_EQ(drain(member, &got, {4000, 77}), 0);
      ASSERT_TRUE(got == expected(m));
      member->Close(member);
    }
  }
  archive2->Close(archive2);
  archive->Close(archive);
  range->Close(range);
  file->Close(file);
}

// Members of one archive read in turn share its source: each re-seeks it.
TEST(ZipPeers, MembersReadAlternately) {
  PeerArchive a("izip_deflate.zip");
  ASSERT_EQ(a.rc(), 0);
  const char* names[] = {"big.txt", "random.bin", "dir/b.dat", "text.txt"};
  IOHandle* members[4];
  std::string got[4];
  for (int i = 0; i < 4; ++i) ASSERT_EQ(openMember(a.archive(), names[i], &members[i]), 0);
  bool more = true;
  std::vector<char> buf(3001);
  while (more) {
    more = false;
    for (int i = 0; i < 4; ++i) {
      uint32_t n = 0;
      IOERR rc = members[i]->Read(members[i], buf.data(), i % 2 ? 3001 : 300, &n);
      got[i].append(buf.data(), n);
      ASSERT_TRUE(rc == 0 || rc == IOERR_EOF);
      if (rc == 0) more = true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(got[i] == expected({"izip_deflate.zip", names[i], true})) << names[i];
    members[i]->Close(members[i]);
  }
}

}  // namespace
}  // namespace zqk::test
