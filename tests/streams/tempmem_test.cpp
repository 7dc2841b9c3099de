// Temporary memory files (IOCreate kind 7 with delete-on-close): the memory
// part, the spill file (watched in a private TMPDIR), gaps, seeks, GetInfo,
// failures of the spill file, and a random workload checked against a model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/createconfig.h"
#include "io/ioconfig.h"
#include "io/tempname.h"
#include "platform/file_calls.h"
#include "support/test_env.h"
#include "zqkut/iostreams.h"

namespace {

namespace fs = std::filesystem;
using zqk::test::ScopedEnv;

// Size of the memory part in KB, handed out as the option's third value. 2,048 KB puts the limit
// at 2,097,152 bytes. Tests that change it do so before they create the stream.
uint32_t gTempKB = 2048;
// When false, the reader still fills the record but reports failure, so its return value alone
// decides whether the option counts.
bool gOptionReadable = true;
bool readOption112(zqk::io::Option112* out) {
  *out = {2, 8192, gTempKB, 7};
  return gOptionReadable;
}

// Each test gets its own TMPDIR and option 112's third value.
class TempMem : public ::testing::Test {
 protected:
  // The globals are reset because tests change them, and TMPDIR is redirected before a stream
  // exists so that its spill file lands in the watched directory.
  void SetUp() override {
    dir_ = zqk::test::makeTempDir("tempmem");
    env_ = std::make_unique<ScopedEnv>("TMPDIR", dir_);
    gTempKB = 2048;
    gOptionReadable = true;
    zqk::io::setOption112Reader(readOption112);
  }
  // The check for leftovers requires each test to close its streams before it ends.
  void TearDown() override {
    zqk::io::setOption112Reader(nullptr);
    EXPECT_TRUE(files().empty()) << "left behind in " << dir_;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().string());
    return v;
  }
  // The text becomes the start of the spill file's name, which the spill test checks. The cast is
  // needed because IOCreate takes a non-const pointer.
  IOHandle* create(uint32_t flags = 7) {
    IOHandle* h = nullptr;
    EXPECT_EQ(IOCreate(&h, IOSPEC_TEMP, const_cast<char*>("IOC"), flags), 0);
    return h;
  }
  // The same length and seed give the same bytes, so a failing run can be repeated.
  static std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 g(seed);
    for (auto& b : v) b = static_cast<uint8_t>(g());
    return v;
  }
  // Rewinds first and so moves the caller's position. An error or a count of 0 ends the loop, and
  // the result is cut to what arrived, so a short stream shows up as a wrong size.
  static std::vector<uint8_t> readAll(IOHandle* h, size_t n) {
    std::vector<uint8_t> v(n);
    EXPECT_EQ(h->Seek64(h, 0, 0), 0);
    size_t done = 0;
    while (done < n) {
      uint32_t got = 0;
      uint32_t ask = static_cast<uint32_t>(std::min<size_t>(n - done, 100000));
      if (h->Read(h, v.data() + done, ask, &got) != 0 || got == 0) break;
      done += got;
    }
    v.resize(done);
    return v;
  }

  std::string dir_;
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(TempMem, AnswersKindSevenAndLeavesNothing) {
  IOHandle* h = create();
  uint32_t v = 0;
  EXPECT_EQ(h->GetInfo(h, IOINFO_KIND, &v), 0);
  EXPECT_EQ(v, 7u);
  // Questions of the yes or no sort are answered by the return value alone, so the output pointer
  // may be null.
  EXPECT_EQ(h->GetInfo(h, IOINFO_DELETEONCLOSE, nullptr), 0);
  EXPECT_EQ(h->GetInfo(h, IOINFO_SEEK64, nullptr), 0);
  IOSpec* spec = nullptr;
  EXPECT_EQ(h->GetInfo(h, IOINFO_SPEC, &spec), 0);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->kind, 7u);
  EXPECT_STREQ(static_cast<const char*>(IOSPEC_DATA(spec)), "IOC");
  for (uint32_t id : {3u, 6u, 14u}) EXPECT_EQ(h->GetInfo(h, id, &v), IOERR_FAIL) << id;
  EXPECT_EQ(h->GetInfo(h, IOINFO_ISSTORAGE, nullptr), IOERR_UNSUPPORTED);
  EXPECT_EQ(h->GetInfo(h, IOINFO_SIBLINGPATH, nullptr), IOERR_BADSPEC);
  for (uint32_t id : {1u, 13u, 23u, 27u}) EXPECT_EQ(h->GetInfo(h, id, &v), IOERR_BADINFOID) << id;
  auto data = pattern(5000, 1);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, data.data(), 5000, &put), 0);
  EXPECT_EQ(put, 5000u);
  EXPECT_EQ(h->GetInfo(h, IOINFO_SIZE, &v), 0);
  EXPECT_EQ(v, 5000u);
  // 5,000 bytes are far below the 2 MB limit, so no file may exist yet.
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(readAll(h, 5000), data);
  EXPECT_EQ(h->Close(h), 0);
}

TEST_F(TempMem, SpillFileAppearsOnlyAfterTheLimit) {
  IOHandle* h = create();
  auto data = pattern(3 << 20, 2);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, data.data(), 1 << 20, &put), 0);
  EXPECT_TRUE(files().empty()) << "1 MB stays in memory";
  // Back to the start, so that the next write covers bytes 0 to 3 MB and crosses the limit within
  // a single call.
  ASSERT_EQ(h->Seek(h, 0, 0), 0);
  ASSERT_EQ(h->Write(h, data.data(), 3 << 20, &put), 0);
  EXPECT_EQ(put, 3u << 20);
  auto f = files();
  ASSERT_EQ(f.size(), 1u);
  // rfind with position 0 matches only at the start, which makes it a prefix test.
  EXPECT_EQ(fs::path(f[0]).filename().string().rfind("IOC", 0), 0u) << f[0];
  struct stat st;
  ASSERT_EQ(lstat(f[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The spill file holds the bytes from 2,097,152 on, from its offset 0 (the
  // last block may still wait in the cache, so compare what is on disk).
  std::string disk = zqk::test::readFile(f[0]);
  // 3,145,728 - 2,097,152 leaves 1,048,576 bytes for the file.
  const size_t tail = (3u << 20) - 2097152;
  ASSERT_GE(disk.size(), tail - 16384);
  EXPECT_EQ(0, std::memcmp(disk.data(), data.data() + 2097152, std::min(disk.size(), tail)));
  EXPECT_EQ(readAll(h, 3 << 20), data);
  h->Close(h);
  EXPECT_TRUE(files().empty());
}

TEST_F(TempMem, ALimitOfOneBlockSpillsAtItsEnd) {
  gTempKB = 8;  // one block of 8,192 bytes
  IOHandle* h = create();
  auto data = pattern(8192, 3);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, data.data(), 8191, &put), 0);
  EXPECT_TRUE(files().empty());
  ASSERT_EQ(h->Seek(h, 0, 0), 0);
  // One byte more than before fills the memory part exactly. Reaching the limit is enough to
  // create the file, even though no byte belongs in it yet, hence the size of 0 below.
  ASSERT_EQ(h->Write(h, data.data(), 8192, &put), 0);
  auto f = files();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(fs::file_size(f[0]), 0u);
  h->Close(h);
}

TEST_F(TempMem, NoOptionMeansADiskTemporaryFile) {
  // Variant 0 reads a limit of 0 KB, variant 1 fails to read the option at all. In both cases the
  // file exists straight after the create, before any write.
  for (int variant = 0; variant < 2; ++variant) {
    gTempKB = variant == 0 ? 0 : 2048;
    gOptionReadable = variant == 1 ? false : true;
    IOHandle* h = create();
    uint32_t kind = 0;
    ASSERT_EQ(h->GetInfo(h, IOINFO_KIND, &kind), 0);
    EXPECT_NE(kind, 7u);
    EXPECT_EQ(files().size(), 1u);
    h->Close(h);
    EXPECT_TRUE(files().empty()) << "deleted on close";
  }
}

TEST_F(TempMem, ReadsAtAndAcrossTheEnd) {
  IOHandle* h = create();
  uint8_t b[64] = {};
  uint32_t got = 7;
  EXPECT_EQ(h->Read(h, b, 10, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);
  uint32_t put;
  ASSERT_EQ(h->Write(h, "0123456789", 10, &put), 0);
  ASSERT_EQ(h->Seek(h, 0, 6), 0);
  // A read that meets the end after some bytes succeeds with the short count, here 10 - 6 = 4.
  // Only a read that starts at or behind the end gives IOERR_EOF.
  EXPECT_EQ(h->Read(h, b, 64, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::memcmp(b, "6789", 4), 0);
  EXPECT_EQ(h->Read(h, b, 64, &got), IOERR_EOF);
  // Seeking behind the end is allowed and does not change the size by itself; only a write does.
  ASSERT_EQ(h->Seek(h, 0, 20), 0);
  EXPECT_EQ(h->Read(h, b, 1, &got), IOERR_EOF);
  h->Close(h);
}

TEST_F(TempMem, GapsReadAsZeros) {
  IOHandle* h = create();
  ASSERT_EQ(h->Seek(h, 0, 40000), 0);
  uint32_t put = 0, v = 0;
  ASSERT_EQ(h->Write(h, "x", 1, &put), 0);
  EXPECT_EQ(h->GetInfo(h, IOINFO_SIZE, &v), 0);
  EXPECT_EQ(v, 40001u);
  auto all = readAll(h, 40001);
  ASSERT_EQ(all.size(), 40001u);
  for (size_t i = 0; i < 40000; ++i) ASSERT_EQ(all[i], 0) << i;
  EXPECT_EQ(all[40000], 'x');
  h->Close(h);

  // A zero-byte write extends the size to the position.
  h = create();
  ASSERT_EQ(h->Seek(h, 0, 50), 0);
  ASSERT_EQ(h->Write(h, "", 0, &put), 0);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(h->GetInfo(h, IOINFO_SIZE, &v), 0);
  EXPECT_EQ(v, 50u);
  EXPECT_EQ(readAll(h, 50), std::vector<uint8_t>(50, 0));
  h->Close(h);

  // Gaps in the spilled part, before and inside the cached block, too.
  gTempKB = 4;
  h = create();
  // Offset 20,580 with a 4,096-byte memory part: the write goes to the spilled part and leaves a
  // gap that starts in memory and runs on into the spill.
  ASSERT_EQ(h->Seek64(h, 0, 4096 * 5 + 100), 0);
  ASSERT_EQ(h->Write(h, "ab", 2, &put), 0);
  // The second gap runs from 20,582 to 36,863 and lies wholly in the spilled part.
  ASSERT_EQ(h->Seek64(h, 0, 4096 * 9), 0);
  ASSERT_EQ(h->Write(h, "cd", 2, &put), 0);
  auto spilled = readAll(h, 4096 * 9 + 2);
  ASSERT_EQ(spilled.size(), 4096u * 9 + 2);
  for (size_t i = 0; i < spilled.size(); ++i) {
    uint8_t want = 0;
    if (i == 4096 * 5 + 100) want = 'a';
    if (i == 4096 * 5 + 101) want = 'b';
    if (i == 4096 * 9) want = 'c';
    if (i == 4096 * 9 + 1) want = 'd';
    ASSERT_EQ(spilled[i], want) << i;
  }
  h->Close(h);
}

TEST_F(TempMem, SeekRules) {
  IOHandle* h = create();
  uint32_t p = 0;
  uint64_t p64 = 0;
  ASSERT_EQ(h->Seek(h, 0, 30), 0);
  // A failed seek sends the position to 0, unlike a memory stream, which keeps it. The seek to 30
  // before it makes that visible. Callers must seek again after a failure.
  EXPECT_EQ(h->Seek(h, 0, -1), IOERR_FAIL);
  EXPECT_EQ(h->Tell(h, &p), 0);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(h->Seek(h, 1, -1), IOERR_FAIL);
  ASSERT_EQ(h->Seek(h, 0, 30), 0);
  // An unknown origin succeeds but also moves to 0, whatever the offset.
  EXPECT_EQ(h->Seek(h, 3, 5), 0);
  EXPECT_EQ(h->Tell(h, &p), 0);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(h->Seek(h, 0, INT32_MIN), IOERR_FAIL);  // 0x80000000: the top bit counts as negative
  EXPECT_EQ(h->Tell64(h, &p64), 0);
  EXPECT_EQ(p64, 0u);
  // The same value that Seek refuses as negative is an ordinary offset in 64 bits.
  EXPECT_EQ(h->Seek64(h, 0, 2147483648LL), 0);
  EXPECT_EQ(h->Tell64(h, &p64), 0);
  EXPECT_EQ(p64, 2147483648ull);
  // The position is 2,147,483,648 here, so adding INT64_MAX would overflow. The sum has to be
  // refused rather than wrapped.
  EXPECT_EQ(h->Seek64(h, 1, INT64_MAX), IOERR_FAIL);  // past the signed range
  EXPECT_EQ(h->Tell64(h, &p64), 0);
  EXPECT_EQ(p64, 0u);
  // 8 GiB has only zeros in its low 32 bits, so Tell reports 0 and still succeeds. Code that may
  // pass 4 GiB needs Tell64.
  EXPECT_EQ(h->Seek64(h, 0, 1ll << 33), 0);
  EXPECT_EQ(h->Tell(h, &p), 0);
  EXPECT_EQ(p, 0u);  // the low 32 bits
  EXPECT_EQ(h->Seek64(h, 7, 5), 0);
  EXPECT_EQ(h->Tell64(h, &p64), 0);
  EXPECT_EQ(p64, 0u);
  h->Close(h);
}

TEST_F(TempMem, MemoryPartNearFourGiBDoesNotWrap) {
  // 0x3FFFFF KB rounds up to 262,144 blocks of 16 KB: a memory part of
  // exactly 4 GiB, which a 32-bit count would turn into 0, spilling at once.
  gTempKB = 0x3FFFFF;
  IOHandle* h = create();
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, "abc", 3, &put), 0);
  EXPECT_TRUE(files().empty());
  // Far out but below 4 GiB still lies in memory (one block is allocated).
  ASSERT_EQ(h->Seek64(h, 0, (4ll << 30) - 16384 - 3), 0);
  // The three bytes end exactly where the last 16 KB block begins, so the limit is not reached and
  // no file may appear.
  ASSERT_EQ(h->Write(h, "abc", 3, &put), 0);
  EXPECT_TRUE(files().empty());
  h->Close(h);
}

TEST_F(TempMem, WritesBeyondFourGiBKeepTheirOffsets) {
  gTempKB = 4;
  IOHandle* h = create();
  // With a 4 KB memory part the data belongs at spill offset far - 4,096. Cut to 32 bits that
  // would land just under 1 GiB, which the file size check below would catch. The file stays small
  // on disk only where the file system supports sparse files.
  const int64_t far = (5ll << 30) + 123;
  ASSERT_EQ(h->Seek64(h, 0, far), 0);
  auto data = pattern(10000, 9);
  uint32_t put = 0;
  ASSERT_EQ(h->Write(h, data.data(), 10000, &put), 0);
  ASSERT_EQ(h->Seek64(h, 0, far), 0);
  std::vector<uint8_t> back(10000);
  uint32_t got = 0;
  ASSERT_EQ(h->Read(h, back.data(), 10000, &got), 0);
  EXPECT_EQ(got, 10000u);
  EXPECT_EQ(back, data);
  auto f = files();
  ASSERT_EQ(f.size(), 1u);
  // The spill file is sparse: its size is the spill offset, not its low bits.
  EXPECT_GE(fs::file_size(f[0]), static_cast<uintmax_t>(far - 4096));
  h->Close(h);
}

// Fails every exclusive create (a temporary directory that refuses files).
int gCreatesRefused = 0;
// Refuses only exclusive creates, setting errno as a real failed open would. Other opens go
// through to the default call.
int refusingOpen(const char* path, int flags, mode_t mode) {
  if (flags & O_EXCL) {
    ++gCreatesRefused;
    errno = EACCES;
    return -1;
  }
  return zqk::platform::defaultFileCalls().open(path, flags, mode);
}

TEST_F(TempMem, FailedSpillFillsMemoryAndRetriesLater) {
  gTempKB = 8;
  IOHandle* h = create();
  auto data = pattern(20000, 4);
  uint32_t put = 0;
  ASSERT_EQ(h->Seek(h, 0, 100), 0);
  // The hook is in place for this one write and removed before the result is checked. An ASSERT in
  // between could leave the test early with the refusing call still installed for later tests.
  zqk::platform::fileCalls().open = refusingOpen;
  IOERR e = h->Write(h, data.data(), 20000, &put);
  zqk::platform::fileCalls() = zqk::platform::defaultFileCalls();
  EXPECT_EQ(e, IOERR_FAIL);
  EXPECT_GT(gCreatesRefused, 0);
  // The memory part takes what fits before the error is returned: 8,192 - 100 = 8,092 bytes. The
  // count is therefore valid on failure, and the retry below continues from it.
  EXPECT_EQ(put, 8192u - 100);
  uint32_t size = 0;
  EXPECT_EQ(h->GetInfo(h, IOINFO_SIZE, &size), 0);
  EXPECT_EQ(size, 8192u);
  EXPECT_TRUE(files().empty());
  // The next write that reaches the limit creates the spill file.
  ASSERT_EQ(h->Write(h, data.data() + put, 20000 - put, &put), 0);
  EXPECT_EQ(files().size(), 1u);
  // 100 bytes of gap plus 20,000 bytes of data, put together from both writes.
  auto all = readAll(h, 20100);
  ASSERT_EQ(all.size(), 20100u);
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 100, all.end()), data);
  h->Close(h);
}

// The caller's creator (option 67) makes the spill stream.
int gCreatorCalls = 0;
// Starts as a non-null marker, so that a null afterwards proves the creator was called with a null
// spec.
void* gCreatorSpec = reinterpret_cast<void*>(1);
uint32_t gCreatorFlags = 0;
IOERR spillCreator(IOHandle** out, void* spec, uint32_t flags) {
  ++gCreatorCalls;
  gCreatorSpec = spec;
  gCreatorFlags = flags;
  // IOCreate itself would ask this creator again: make the library's own
  // temporary file directly.
  return zqk::io::createTempFile("CRE", flags, out);
}
zqk::io::TempFileCreator creatorOption() { return spillCreator; }

TEST_F(TempMem, CreatorMakesTheSpillStream) {
  static const zqk::io::CreateOptionReaders readers = {creatorOption, nullptr};
  gTempKB = 4;
  IOHandle* h = create();
  // Installed only after the create, so the counted call can come from the spill alone, and
  // removed again before any check can leave the test.
  zqk::io::setCreateOptionReaders(&readers);
  auto data = pattern(50000, 5);
  uint32_t put = 0;
  IOERR e = h->Write(h, data.data(), 50000, &put);
  zqk::io::setCreateOptionReaders(nullptr);
  ASSERT_EQ(e, 0);
  // One call serves the whole 50,000-byte write: the spill stream is made once and then reused.
  EXPECT_EQ(gCreatorCalls, 1);
  EXPECT_EQ(gCreatorSpec, nullptr);
  EXPECT_EQ(gCreatorFlags, 7u);
  auto f = files();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(fs::path(f[0]).filename().string().rfind("CRE", 0), 0u);
  EXPECT_EQ(readAll(h, 50000), data);
  h->Close(h);
}

TEST_F(TempMem, RandomWorkloadMatchesAModel) {
  // Small blocks, so that reads and writes cross memory blocks, the memory
  // part's end, the cached block and direct spill accesses in every order.
  for (uint32_t kb : {1u, 3u, 16u}) {
    gTempKB = kb;
    IOHandle* h = create();
    std::vector<uint8_t> model;
    // Seeded with the limit, so each of the three runs repeats exactly. A new call to g() anywhere
    // in the loop changes the whole sequence after it.
    std::mt19937 g(kb);
    int64_t pos = 0;
    for (int step = 0; step < 3000; ++step) {
      const int op = g() % 10;
      if (op < 4) {
        // Operation 0 writes up to 39,999 bytes, more than twice the largest memory part; the
        // others stay below 3,000.
        const uint32_t n = g() % (op == 0 ? 40000 : 3000);
        auto data = pattern(n, g());
        uint32_t put = 0;
        ASSERT_EQ(h->Write(h, data.data(), n, &put), 0);
        ASSERT_EQ(put, n);
        // This also holds for n = 0 behind the end: the model grows to the position, as the stream
        // does on a zero-byte write. The new bytes are zeros, like the gaps.
        if (model.size() < static_cast<size_t>(pos) + n) model.resize(pos + n, 0);
        std::copy(data.begin(), data.end(), model.begin() + pos);
        pos += n;
      } else if (op < 8) {
        const uint32_t n = g() % 20000;
        std::vector<uint8_t> back(n);
        uint32_t got = 0;
        IOERR e = h->Read(h, back.data(), n, &got);
        // The position decides, not the length: at or behind the end even a read of 0 bytes gives
        // IOERR_EOF.
        if (static_cast<size_t>(pos) >= model.size()) {
          ASSERT_EQ(e, IOERR_EOF);
          ASSERT_EQ(got, 0u);
        } else {
          ASSERT_EQ(e, 0);
          const size_t want = std::min<size_t>(n, model.size() - pos);
          ASSERT_EQ(got, want);
          ASSERT_TRUE(std::equal(back.begin(), back.begin() + want, model.begin() + pos)) << step;
          pos += got;
        }
      } else {
        // Reaches up to 29,999 bytes behind the end, so that later writes leave gaps and later
        // reads meet the end.
        pos = static_cast<int64_t>(g() % (model.size() + 30000));
        ASSERT_EQ(h->Seek64(h, 0, pos), 0);
      }
    }
    EXPECT_EQ(readAll(h, model.size()), model) << kb;
    h->Close(h);
  }
}

}  // namespace
