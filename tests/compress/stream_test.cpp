// The decoder stream itself: Read, Seek, Tell and GetInfo rules, the open's
// failures, the spill (memory first; a named 0600 file with option 0x52A32
// bit 0x200, gone after Close), the 4 GiB limit, the decoder-type contract
// paths (unit steps, a read-more that reports the end with its last bytes)
// and two decoder streams taking turns with a plain reader on one source.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cerrno>

#include "platform/file_calls.h"
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "compress/decoder.h"
#include "compress/spill.h"
#include "compress/support.h"
#include "io/stream.h"
#include "support/test_env.h"
#include "zqkut/iostreams.h"

namespace zqk::test {
namespace {

using compress::DecoderType;
using compress::UnitStep;

// A stored-block DEFLATE stream of n pattern bytes.
Bytes pattern(size_t n) {
  Bytes p(n);
  // The product alone repeats after 256 bytes; i / 251 adds a slow drift, so bytes 128 KiB apart,
  // the distance of one spill, differ by 10 or 11. Data served from the wrong side of a spill
  // therefore shows in the comparisons.
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return p;
}

// Cuts the data into blocks of at most 65,535 bytes, the most a 16-bit length can state, each
// behind a five-byte header: last-block flag, length, complement of the length. Ten bytes give 01
// 0A 00 F5 FF and then the data. Empty data still passes once through the loop and gives one final
// block of length 0, since a DEFLATE stream needs a last block.
Bytes storedStream(const Bytes& data) {
  Bytes s;
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(65535, data.size() - at);
    bool final = at + n == data.size();
    s.push_back(final ? 1 : 0);
    s.push_back(static_cast<uint8_t>(n));
    s.push_back(static_cast<uint8_t>(n >> 8));
    s.push_back(static_cast<uint8_t>(~n));
    s.push_back(static_cast<uint8_t>(~n >> 8));
    s.insert(s.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < data.size());
  return s;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(CompressStream, ReadRules) {
  const Bytes data = pattern(1000000);
  MemSource src(storedStream(data));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  IOHandle* h = d.h();
  Bytes buf(400000);
  uint32_t got = 0;

  // 300 KiB from a fresh stream: one spill of 128 KiB; the first 128 KiB
  // come back from the spill, the rest from the window.
  ASSERT_EQ(h->Read(h, buf.data(), 300 * 1024, &got), 0);
  ASSERT_EQ(got, 300u * 1024);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, data.begin()));
  EXPECT_EQ(d.s()->windowBase, 0x20000u);
  EXPECT_EQ(d.s()->spillWritten, 0x20000);

  // What is decoded is served without the decoder or the source.
  int reads = src.calls(MemSource::read);
  ASSERT_EQ(h->Seek(h, 0, 1000), 0);
  // These bytes run from offset 1,000 up to 201,000, across windowBase at 131,072, so a single
  // Read has to join a part from the spill with a part from the window.
  ASSERT_EQ(h->Read(h, buf.data(), 200000, &got), 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, data.begin() + 1000));
  EXPECT_EQ(src.calls(MemSource::read), reads);

  // Across the end: the rest with 0, then -9 and nothing; 0 bytes at the end: 0.
  ASSERT_EQ(h->Seek(h, 0, 999990), 0);
  ASSERT_EQ(h->Read(h, buf.data(), 100, &got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(h->Read(h, buf.data(), 100, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(h->Read(h, buf.data(), 0, &got), 0);

  // A count beyond 2 GiB still reads what there is.
  ASSERT_EQ(h->Seek(h, 0, 999000), 0);
  ASSERT_EQ(h->Read(h, buf.data(), 0x90000000u, &got), 0);
  EXPECT_EQ(got, 1000u);
}

TEST(CompressStream, SeekRules) {
  const Bytes data = pattern(700000);
  MemSource src(storedStream(data));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  IOHandle* h = d.h();
  uint32_t at = 0;
  uint64_t at64 = 0;
  EXPECT_EQ(h->Seek(h, 1, -1), IOERR_FAIL);  // before the start
  EXPECT_EQ(h->Seek64(h, 0, -5), IOERR_FAIL);
  ASSERT_EQ(h->Tell(h, &at), 0);
  EXPECT_EQ(at, 0u);
  ASSERT_EQ(h->Seek(h, 2, 0), 0);  // decodes everything
  ASSERT_EQ(h->Tell(h, &at), 0);
  EXPECT_EQ(at, data.size());
  ASSERT_EQ(h->Seek(h, 2, -10), 0);
  ASSERT_EQ(h->Tell64(h, &at64), 0);
  EXPECT_EQ(at64, data.size() - 10);
  // The end itself is a valid position, as the seek to it above shows; one byte further answers
  // IOERR_EOF. The next call reaches the same 700,001 by adding 11 to 699,990.
  EXPECT_EQ(h->Seek(h, 0, static_cast<int32_t>(data.size()) + 1), IOERR_EOF);
  EXPECT_EQ(h->Seek64(h, 1, 11), IOERR_EOF);
  ASSERT_EQ(h->Tell(h, &at), 0);
  EXPECT_EQ(at, data.size() - 10);  // unchanged by the failures
  ASSERT_EQ(h->Seek64(h, 1, -100), 0);
  uint8_t b[4];
  uint32_t got;
  ASSERT_EQ(h->Read(h, b, 4, &got), 0);
  EXPECT_TRUE(std::equal(b, b + 4, data.begin() + static_cast<long>(data.size()) - 110));

  Decoder fresh;  // a seek beyond the end of a fresh stream decodes it all the same
  ASSERT_EQ(fresh.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  EXPECT_EQ(fresh.h()->Seek(fresh.h(), 0, 800000), IOERR_EOF);
  EXPECT_EQ(compress::decodedTotal(fresh.s()), data.size());
}

TEST(CompressStream, OpenFailuresLeaveNothing) {
  MemSource src(storedStream(pattern(10)));
  for (uint32_t type : {0u, 30u, 1000u}) {
    IOCompressParams p{src.handle(), 0, type, 0, 0, 0, nullptr};
    // A non-null value that is not dereferenced, so that a handle left alone can be told from one
    // set to null. An unknown type leaves it as it is; the failed zlib open further down sets it
    // to null.
    IOHandle* h = reinterpret_cast<IOHandle*>(8);
    EXPECT_EQ(io::openCompress(&h, IOSPEC_COMPRESS, &p, 0), IOERR_BADSPEC) << type;
    EXPECT_EQ(h, reinterpret_cast<IOHandle*>(8)) << "not written";
  }
  // A zlib header read as a big-endian number must divide by 31: 0x789C is 30,876, or 31 times
  // 996, while 0x789D leaves 1. The open has to check this itself, as the test makes no Read.
  Bytes bad = {0x78, 0x9D, 0x03, 0x00};
  MemSource badSrc(bad);
  IOCompressParams p{badSrc.handle(), 0, IOCOMPRESS_ZLIB, 0, 0, 0, nullptr};
  IOHandle* h = reinterpret_cast<IOHandle*>(8);
  EXPECT_EQ(io::openCompress(&h, IOSPEC_COMPRESS, &p, 0), IOERR_FAIL);
  EXPECT_EQ(h, nullptr);
  IOCompressParams noSource{nullptr, 0, IOCOMPRESS_ZLIB, 0, 0, 0, nullptr};
  EXPECT_EQ(io::openCompress(&h, IOSPEC_COMPRESS, &noSource, 0), IOERR_BADARG);
}

TEST(CompressStream, InfoWriteAndClose) {
  MemSource src(storedStream(pattern(5000)));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  IOHandle* h = d.h();
  uint32_t v = 0;
  ASSERT_EQ(h->GetInfo(h, IOINFO_KIND, &v), 0);
  EXPECT_EQ(v, 19u);
  ASSERT_EQ(h->GetInfo(h, IOINFO_DECODERTYPE, &v), 0);
  EXPECT_EQ(v, 14u);
  ASSERT_EQ(h->GetInfo(h, IOINFO_SIZE, &v), 0);  // the source's answer
  // The source holds 5,005 bytes, the 5,000 of the payload and one five-byte block header, so this
  // is not the decoded size.
  EXPECT_EQ(v, src.data().size());
  ASSERT_EQ(h->GetInfo(h, IOINFO_INPUTOFFSET, &v), 0);
  EXPECT_EQ(v, 4u);  // the block header's bytes 0-4 are consumed
  IOHandle* source = nullptr;
  ASSERT_EQ(h->GetInfo(h, IOINFO_SOURCE, &source), 0);
  EXPECT_EQ(source, src.handle());
  for (uint32_t id : {4u, 8u, 9u, 24u}) EXPECT_EQ(h->GetInfo(h, id, nullptr), IOERR_UNSUPPORTED) << id;
  EXPECT_EQ(h->GetInfo(h, IOINFO_CLASSID, nullptr), 0);
  EXPECT_EQ(h->GetInfo(h, IOINFO_TIME, &v), IOERR_BADINFOID);  // forwarded
  uint32_t put = 7;
  EXPECT_EQ(h->Write(h, "x", 1, &put), IOERR_UNSUPPORTED);
  EXPECT_EQ(put, 0u);
  uint8_t buf[100];
  ASSERT_EQ(h->Read(h, buf, 100, &put), 0);
  d.close();
  EXPECT_EQ(src.position(), 0u);  // Close leaves the source at its start
}

// ---- spill ----

bool plainFileOption(uint32_t id, uint32_t* value) {
  *value = id == compress::kSpillOptionId ? compress::kSpillPlainFileBit : 0;
  return true;
}

class SpillTest : public ::testing::Test {
 protected:
  // The option reader outlives a single test, so it is reset here, which gtest also runs after a
  // failed ASSERT. Otherwise later streams would keep the plain-file option.
  void TearDown() override { compress::setOptionWordReader(nullptr); }
};

TEST_F(SpillTest, MemoryFirstLeavesNothingBehind) {
  std::string dir = makeTempDir("spill");
  ScopedEnv tmp("TMPDIR", dir);
  const Bytes data = pattern(3500000);  // past the 2 MiB memory part
  MemSource src(storedStream(data));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  ASSERT_EQ(d.h()->Seek(d.h(), 2, 0), 0);
  uint32_t kind = 0;
  ASSERT_EQ(d.s()->spill->GetInfo(d.s()->spill, IOINFO_KIND, &kind), 0);
  EXPECT_EQ(kind, static_cast<uint32_t>(IOSPEC_TEMP));
  EXPECT_EQ(d.s()->spill->GetInfo(d.s()->spill, IOINFO_DELETEONCLOSE, nullptr), 0);
  ASSERT_EQ(d.h()->Seek(d.h(), 0, 3000000), 0);  // from the file part of the spill
  Bytes buf(300000);
  uint32_t got;
  ASSERT_EQ(d.h()->Read(d.h(), buf.data(), 300000, &got), 0);
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 3000000));
  d.close();
  EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(SpillTest, PlainFileIsPrivateAndDeletedAtClose) {
  std::string dir = makeTempDir("spill");
  ScopedEnv tmp("TMPDIR", dir);
  compress::setOptionWordReader(plainFileOption);
  const Bytes data = pattern(600000);
  MemSource src(storedStream(data));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  EXPECT_TRUE(namesIn(dir).empty()) << "nothing before the first spill";
  Bytes buf(data.size());
  uint32_t got;
  ASSERT_EQ(d.h()->Read(d.h(), buf.data(), static_cast<uint32_t>(data.size()), &got), 0);
  EXPECT_EQ(buf, data);
  std::vector<std::string> names = namesIn(dir);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].substr(0, 3), "IOC");
  struct stat st;
  ASSERT_EQ(stat((dir + "/" + names[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A decoded byte is either still in the window or already in the file, so the file's length is
  // the total less the window's fill. This has to be checked before the close, which removes the
  // file.
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), compress::decodedTotal(d.s()) - d.s()->windowFill);
  d.close();
  EXPECT_TRUE(namesIn(dir).empty());
}

TEST_F(SpillTest, SpillThatCannotBeCreatedIsReported) {
  compress::setOptionWordReader(plainFileOption);
  // Every exclusive create fails, as on a full or read-only disk.
  platform::FileCalls failing = platform::defaultFileCalls();
  failing.open = [](const char*, int flags, mode_t) -> int {
    errno = (flags & O_CREAT) ? EROFS : ENOENT;
    return -1;
  };
  // The call table is global, so it must be put back even when an ASSERT leaves the test early.
  // restore is declared before the Decoder and so is destroyed after it: the decoder is still torn
  // down with the failing calls in place.
  struct Restore {
    ~Restore() { platform::fileCalls() = platform::defaultFileCalls(); }
  } restore;
  platform::fileCalls() = failing;
  const Bytes data = pattern(400000);
  MemSource src(storedStream(data));
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  Bytes buf(data.size());
  uint32_t got = 5;
  // The read answers the create's own code.
  IOHandle* probe = nullptr;
  char prefix[] = "IOC";
  // Takes the expected code from a create that fails through the same table, so the test does not
  // depend on which code that is. The check below makes sure it is a failure; otherwise a Read
  // that answered 0 could match it.
  const IOERR createCode = IOCreate(&probe, IOSPEC_TEMP, prefix, IOOPEN_READ | IOOPEN_WRITE);
  ASSERT_LT(createCode, 0);
  EXPECT_EQ(d.h()->Read(d.h(), buf.data(), 300000, &got), createCode);
  EXPECT_EQ(got, 0u);
  // What fit in the window is still served, then the end.
  ASSERT_EQ(d.h()->Read(d.h(), buf.data(), 300000, &got), 0);
  EXPECT_EQ(got, compress::kWindowSize);
  // The failed Read left the position at 0, so these are the first bytes of the data.
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, data.begin()));
  EXPECT_EQ(d.h()->Read(d.h(), buf.data(), 1, &got), IOERR_EOF);
}

// ---- the decoder-type contract, through fake types ----

struct FakeState {
  uint64_t produced;  // bytes made so far
  uint64_t size;      // bytes the data holds (UINT64_MAX: endless)
};

FakeState* fakeOf(IOCompressStream* s) { return static_cast<FakeState*>(s->state); }
// The value depends on the offset alone, so a test can check any position without keeping the
// output. Offset 500 gives 6,500 mod 256, which is 100. The shifted term makes offset 512 give 1
// where offset 0 gives 0, so output displaced by 512 bytes is noticed.
uint8_t fakeByte(uint64_t offset) { return static_cast<uint8_t>(offset * 13 + (offset >> 9)); }

// Rewinds the source first and hands on a failure before anything is allocated. calloc starts
// produced at 0. None of the fake functions frees the record; the stream holds it through
// stateAlloc from here on.
IOERR fakeOpen(IOCompressStream* s, uint64_t size) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = static_cast<FakeState*>(std::calloc(1, sizeof(FakeState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  st->size = size;
  s->stateAlloc = s->state = st;
  return 0;
}

// Produces at least wanted bytes; reports the end with the call that
// brings the last bytes, flushing all of them (as block decoders do).
IOERR flusherRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  FakeState* st = fakeOf(s);
  *produced = 0;
  if (wanted < 1) return 0;
  uint64_t left = st->size - st->produced;
  // Takes all that is left when that is less than twice the wanted count, so the end comes along
  // with real bytes. With 1,000 left, wanted 600 brings all 1,000 and the end; wanted 400 brings
  // 400, and a second 400 brings the remaining 600 and the end.
  uint64_t n = left < 2u * static_cast<uint64_t>(wanted) ? left : static_cast<uint64_t>(wanted);
  for (uint64_t i = 0; i < n; ++i) {
    // The byte is chosen by the stream's total, not by st->produced: OutputStopsBelowFourGiB moves
    // windowBase by hand, after which the total starts near 4 GiB while produced is still 0.
    IOERR r = compress::windowPut(s, fakeByte(compress::decodedTotal(s)));
    if (r != 0) return r;
    // Counted once the byte is in the window, so both counts stay right when windowPut fails part
    // of the way through, as it does at the 4 GiB limit.
    ++st->produced;
    ++*produced;
  }
  return st->produced == st->size ? IOERR_EOF : 0;
}

// Unlike flusherRead, this brings the last byte with 0 and answers the end on the call after it.
// It needs a state record, which kStateless does not have, so a stream of that type must reach its
// end without calling it.
IOERR fakeGetByte(IOCompressStream* s, uint8_t* out) {
  FakeState* st = fakeOf(s);
  if (st->produced == st->size) return IOERR_EOF;
  *out = fakeByte(st->produced++);
  return 0;
}

// The data is in the low byte, and 0xAB above it is a marker. The byte at offset 500 arrives as
// 0xAB64 and the test expects 0x64 in the output, so a high byte that got into the window would
// fail it.
IOERR fakeGetUnit(IOCompressStream* s, uint16_t* out) {
  EXPECT_EQ(*out, 0) << "cleared before each call";
  uint8_t b;
  IOERR r = fakeGetByte(s, &b);
  *out = static_cast<uint16_t>(0xAB00 | b);
  return r;
}

IOERR flusherOpen(IOCompressStream* s) { return fakeOpen(s, 1000); }
IOERR endlessOpen(IOCompressStream* s) { return fakeOpen(s, UINT64_MAX); }
// More than the window holds, so the unit-step test also decodes across a spill and reads back
// from it.
IOERR byteOpen(IOCompressStream* s) { return fakeOpen(s, 300000); }
IOERR statelessOpen(IOCompressStream* s) { return IOSeekBuf(s, 0, 0); }

const DecoderType kFlusher = {flusherOpen, flusherRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kEndless = {endlessOpen, flusherRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kBytes = {byteOpen, flusherRead, nullptr, UnitStep::byte8, fakeGetByte, nullptr, nullptr};
const DecoderType kUnits = {byteOpen, flusherRead, nullptr, UnitStep::unit16, nullptr, fakeGetUnit, nullptr};
const DecoderType kStateless = {statelessOpen, flusherRead, nullptr, UnitStep::byte8, fakeGetByte, nullptr, nullptr};

class ContractTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kType = 3;  // its own decoder is replaced for the test
  void use(const DecoderType* t) { compress::setDecoderTypeForTest(kType, t); }
  void TearDown() override { compress::setDecoderTypeForTest(kType, nullptr); }
  MemSource src_{Bytes(100)};
};

TEST_F(ContractTest, SeekSucceedsWhenTheEndBringsTheTarget) {
  use(&kFlusher);
  Decoder d;
  ASSERT_EQ(d.open(src_.handle(), kType), 0);
  ASSERT_EQ(d.h()->Seek(d.h(), 0, 500), 0);  // the read-more brought 1,000 bytes and -9
  uint8_t b[600];
  uint32_t got;
  ASSERT_EQ(d.h()->Read(d.h(), b, 600, &got), 0);
  ASSERT_EQ(got, 500u);
  EXPECT_EQ(b[0], fakeByte(500));
  EXPECT_EQ(d.h()->Seek(d.h(), 0, 1001), IOERR_EOF);
  EXPECT_EQ(d.h()->Seek(d.h(), 0, 1000), 0);
}

TEST_F(ContractTest, UnitStepsDecodeToTheEnd) {
  for (const DecoderType* t : {&kBytes, &kUnits}) {
    use(t);
    Decoder d;
    ASSERT_EQ(d.open(src_.handle(), kType), 0);
    ASSERT_EQ(d.h()->Seek(d.h(), 2, -1), 0);
    uint32_t at;
    ASSERT_EQ(d.h()->Tell(d.h(), &at), 0);
    EXPECT_EQ(at, 299999u);
    ASSERT_EQ(d.h()->Seek(d.h(), 0, 0), 0);
    Bytes all;
    EXPECT_EQ(readToEnd(d.h(), 65536, &all), IOERR_EOF);
    ASSERT_EQ(all.size(), 300000u);
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], fakeByte(i)) << i;
  }
  use(&kStateless);  // no state record: the unit step answers the end at once
  Decoder d;
  ASSERT_EQ(d.open(src_.handle(), kType), 0);
  EXPECT_EQ(d.h()->Seek(d.h(), 2, 0), 0);
  EXPECT_EQ(compress::decodedTotal(d.s()), 0u);
}

TEST_F(ContractTest, OutputStopsBelowFourGiB) {
  use(&kEndless);
  Decoder d;
  ASSERT_EQ(d.open(src_.handle(), kType), 0);
  // As if 4 GiB - 64 KiB had been decoded and spilled already.
  d.s()->windowBase = 0xFFFF0000u;
  // Nothing has really been spilled, so the test has to stay at or above windowBase; a read below
  // it would look for bytes that do not exist.
  d.s()->spillWritten = 0xFFFF0000;
  // 0xFFFF0000 plus 0xFFFF is 0xFFFFFFFF, the highest total a 32-bit position can state, so the
  // window may be filled to 65,535 bytes here and no further.
  EXPECT_EQ(compress::windowEnd(d.s()), 0xFFFFu);
  ASSERT_EQ(d.h()->Seek64(d.h(), 0, 0xFFFF0000), 0);
  // One byte more than the room left, so the first Read fails at its last byte. It hands out
  // nothing and keeps its position, and the 65,535 bytes already decoded are there for the next
  // Read.
  Bytes buf(0x10000);
  uint32_t got = 3;
  EXPECT_EQ(d.h()->Read(d.h(), buf.data(), 0x10000, &got), IOERR_FAIL);  // would pass 4 GiB - 1
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(compress::decodedTotal(d.s()), 0xFFFFFFFFu);
  ASSERT_EQ(d.h()->Read(d.h(), buf.data(), 0xFFFF, &got), 0);  // up to 4 GiB - 1 is there
  EXPECT_EQ(got, 0xFFFFu);
  EXPECT_EQ(buf[0], fakeByte(0xFFFF0000u));
  EXPECT_EQ(d.h()->GetInfo(d.h(), IOINFO_SEEK64, nullptr), IOERR_UNSUPPORTED);
}

// ---- a shared source ----

TEST(CompressStream, TwoDecodersAndAPlainReaderShareASource) {
  const CorpusStream* c = nullptr;
  for (const CorpusStream& s : corpus())
    if (s.name == "binary.zlib6") c = &s;
  ASSERT_NE(c, nullptr);
  MemSource src(c->stream);
  Decoder a, b;
  ASSERT_EQ(a.open(src.handle(), IOCOMPRESS_ZLIB), 0);
  ASSERT_EQ(b.open(src.handle(), IOCOMPRESS_ZLIB), 0);
  Bytes outA, outB, buf(70000);
  std::mt19937 rnd(3);
  IOERR ra = 0, rb = 0;
  IOHandle* s = src.handle();
  while (ra == 0 || rb == 0) {
    uint32_t got = 0;
    if (ra == 0) {
      ra = a.h()->Read(a.h(), buf.data(), 1 + rnd() % 20000, &got);
      outA.insert(outA.end(), buf.begin(), buf.begin() + got);
    }
    // The offset is at most the size less 101, so 100 bytes fit behind it and the plain Read is
    // not short. The seek moves the source's one position between the turns of a and b, so each
    // decoder has to find its own place in the input again.
    uint32_t at = rnd() % static_cast<uint32_t>(c->stream.size() - 100);
    ASSERT_EQ(s->Seek(s, 0, static_cast<int32_t>(at)), 0);
    ASSERT_EQ(s->Read(s, buf.data(), 100, &got), 0);
    ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + 100, c->stream.begin() + at));
    if (rb == 0) {
      rb = b.h()->Read(b.h(), buf.data(), 1 + rnd() % 50000, &got);
      outB.insert(outB.end(), buf.begin(), buf.begin() + got);
    }
  }
  EXPECT_EQ(ra, IOERR_EOF);
  EXPECT_EQ(rb, IOERR_EOF);
  EXPECT_TRUE(outA == *c->payload);
  EXPECT_TRUE(outB == *c->payload);
}

TEST(CompressStream, TwoDecodersAndARangeShareASource) {
  const CorpusStream* c = nullptr;
  for (const CorpusStream& s : corpus())
    if (s.name == "binary.zlib6") c = &s;
  ASSERT_NE(c, nullptr);
  MemSource src(c->stream);
  Decoder a, b;
  ASSERT_EQ(a.open(src.handle(), IOCOMPRESS_ZLIB), 0);
  ASSERT_EQ(b.open(src.handle(), IOCOMPRESS_ZLIB), 0);
  // A range over the middle of the same source, read in turns with both.
  const uint64_t first = 1000, last = c->stream.size() - 1001;
  IORangeSpec spec{src.handle(), first, last};
  IOHandle* r = nullptr;
  ASSERT_EQ(IOOpen(&r, IOSPEC_RANGE, &spec, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  Bytes outA, outB, outR, buf(70000);
  std::mt19937 rnd(5);
  IOERR ra = 0, rb = 0, rr = 0;
  while (ra == 0 || rb == 0 || rr == 0) {
    uint32_t got = 0;
    if (ra == 0) {
      ra = a.h()->Read(a.h(), buf.data(), 1 + rnd() % 20000, &got);
      outA.insert(outA.end(), buf.begin(), buf.begin() + got);
    }
    if (rr == 0) {
      rr = r->Read(r, buf.data(), 1 + rnd() % 3000, &got);
      outR.insert(outR.end(), buf.begin(), buf.begin() + got);
    }
    if (rb == 0) {
      rb = b.h()->Read(b.h(), buf.data(), 1 + rnd() % 50000, &got);
      outB.insert(outB.end(), buf.begin(), buf.begin() + got);
    }
  }
  EXPECT_EQ(r->Close(r), 0);
  EXPECT_EQ(ra, IOERR_EOF);
  EXPECT_EQ(rb, IOERR_EOF);
  EXPECT_EQ(rr, IOERR_EOF);
  EXPECT_TRUE(outA == *c->payload);
  EXPECT_TRUE(outB == *c->payload);
  EXPECT_TRUE(std::equal(outR.begin(), outR.end(), c->stream.begin() + first));
  EXPECT_EQ(outR.size(), last - first + 1);
}

}  // namespace
}  // namespace zqk::test
