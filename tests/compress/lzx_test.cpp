// The LZX decoder (type 25): the LZX folders of real makecab and cabarc
// cabinets decode to their files' known md5s, the streams of our own test
// writer (checked by cabextract first) decode to their payloads in every
// piece size and after seeks, the regression cabinets fail with a code, and
// hand-made streams show the header, E8 and corruption rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "compress/lzx.h"
#include "compress/support.h"
#include "support/test_env.h"
#include "zqkut/md5.h"

namespace zqk::test {
namespace {

using namespace zqk::compress;

Bytes fileBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

std::string md5Hex(const uint8_t* data, size_t size) {
  UTMD5Context c;
  UTMD5Init(&c);
  UTMD5Update(&c, data, static_cast<uint32_t>(size));
  uint8_t d[16];
  UTMD5Final(d, &c);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// Just enough of a cabinet reader to pull one folder's LZX stream (the
// concatenated data-block payloads) and its files' places out of a fixture.
struct CabFolder {
  uint32_t windowBits = 0;
  Bytes stream;
};
struct CabFile {
  std::string name;
  uint32_t size, offset;
  uint16_t folder;
};
struct Cab {
  std::vector<CabFolder> folders;
  std::vector<CabFile> files;
  std::vector<uint16_t> types;
};

uint32_t le(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

Cab parseCab(const Bytes& b) {
  Cab cab;
  uint16_t nFolders = le(b, 26, 2), nFiles = le(b, 28, 2), flags = le(b, 30, 2);
  size_t at = 36;
  uint32_t folderReserve = 0, dataReserve = 0;
  if (flags & 4) {
    uint32_t cabReserve = le(b, 36, 2);
    folderReserve = b.at(38);
    dataReserve = b.at(39);
    at = 40 + cabReserve;
  }
  for (int k = 0; k < ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0); ++k) {
    while (b.at(at) != 0) ++at;
    ++at;
  }
  for (int f = 0; f < nFolders; ++f) {
    uint32_t first = le(b, at, 4), blocks = le(b, at + 4, 2), type = le(b, at + 6, 2);
    at += 8 + folderReserve;
    cab.types.push_back(static_cast<uint16_t>(type));
    CabFolder folder;
    folder.windowBits = (type >> 8) & 31;
    size_t p = first;
    for (uint32_t k = 0; k < blocks && p + 8 <= b.size(); ++k) {
      uint32_t packed = le(b, p + 4, 2);
      p += 8 + dataReserve;
      size_t end = std::min(b.size(), p + packed);
      folder.stream.insert(folder.stream.end(), b.begin() + p, b.begin() + end);
      p += packed;
    }
    cab.folders.push_back(std::move(folder));
  }
  // The file entries follow the folder entries.
  for (int f = 0; f < nFiles && at + 16 <= b.size(); ++f) {
    CabFile file{"", le(b, at, 4), le(b, at + 4, 4), static_cast<uint16_t>(le(b, at + 8, 2))};
    at += 16;
    while (at < b.size() && b[at] != 0) file.name += static_cast<char>(b[at++]);
    ++at;
    cab.files.push_back(file);
  }
  return cab;
}

const std::string kFixtures = ZQK_SHARED_FIXTURES "/cab/";

// Decodes a whole stream; the result code of the reading (-9 at a clean end).
IOERR decodeAll(const Bytes& stream, uint32_t bits, Bytes* out, uint32_t piece = 65536) {
  MemSource src(stream);
  Decoder d;
  IOERR r = d.open(src.handle(), IOCOMPRESS_LZX, bits);
  if (r != 0) return r;
  return readToEnd(d.h(), piece, out);
}

// ---- real cabinets ----

struct FixtureCase {
  const char* cab;
  std::map<std::string, std::string> md5;  // file name -> md5
};

TEST(LzxFixtures, EveryLzxFolderDecodesToItsFilesMd5) {
  const FixtureCase cases[] = {
      {"libmspack-cabd/mszip_lzx_qtm.cab", {{"lzx.txt", "703474293b614e7110b3eb8ac2762b53"}}},
      {"libmspack-cabd/normal_2files_2folders.cab",
       {{"lzx1.txt", "67c5cd73e661fa667b8de3d8a5f6f3bf"}, {"lzx2.txt", "5182c12627058cf1afd4e6ce8f10d635"}}},
      {"libarchive/test_fuzz.cab",
       {{"file", "492a74f7fa51e19acc0bd25248c89fc6"},
        {"INSTALL", "47e9b560110a7206cd689e8b0b0d2c43"},
        {"random", "b55511830c3990dc44a4e3179b059a2e"},
        {"zero", "0f343b0931126a20f133d67c2b018a3b"}}},
      {"libarchive/test_read_format_cab_3.cab",
       {{"empty", "d41d8cd98f00b204e9800998ecf8427e"},
        {"zero", "d7ea97d313b83e91efbb901cc558bea4"},
        {"dir1\\file1", "9f348626c6a84b91537327656c98e113"},
        {"dir2\\file2", "cc38402d8b50f75cdb7279e90ee33b39"}}},
      {"libarchive/test_read_format_cab_filename_cp932.cab", {}},  // names are Shift-JIS: md5s checked below
      {"libarchive/test_read_format_cab_lzx_16bit.cab", {{"lzx16.bin", "f22d032a73f5500e7a2b44127a1d0fb9"}}},
      {"libarchive/test_read_format_cab_lzx_e8.cab", {{"e8.bin", "a4c27ca1bc8bd5abdcba4ebeb3d18674"}}},
      {"libarchive/test_read_format_cab_lzx_literal_control.cab", {{"x", "c4103f122d27677c9db144cae1394a66"}}},
      {"node-cabarc/lzx-15.cab",
       {{"README.md", "2e0a298aa2da71fa28732e8b7da4be64"}, {"foldername\\somefile.txt", "5894cd6bd18e4b5c0b22ec447b8eba08"}}},
      {"node-cabarc/lzx-21.cab",
       {{"README.md", "2e0a298aa2da71fa28732e8b7da4be64"}, {"foldername\\somefile.txt", "5894cd6bd18e4b5c0b22ec447b8eba08"}}},
      {"cabextract-test/large-files-cab.cab", {{"large-files.cab", "ac923e14971324651015ba44ceb59b36"}}},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.cab);
    Cab cab = parseCab(fileBytes(kFixtures + c.cab));
    std::map<uint16_t, Bytes> decoded;
    for (uint16_t f = 0; f < cab.folders.size(); ++f) {
      if ((cab.types[f] & 15) != 3) continue;
      Bytes out;
      ASSERT_EQ(decodeAll(cab.folders[f].stream, cab.folders[f].windowBits, &out), IOERR_EOF);
      decoded[f] = std::move(out);
    }
    ASSERT_FALSE(decoded.empty());
    size_t checked = 0;
    for (const CabFile& file : cab.files) {
      if (!decoded.count(file.folder)) continue;
      const Bytes& data = decoded[file.folder];
      ASSERT_LE(uint64_t{file.offset} + file.size, data.size()) << file.name;
      std::string sum = md5Hex(data.data() + file.offset, file.size);
      if (c.md5.empty()) {
        EXPECT_TRUE(sum == "7a48b3323b0b04bd61a7c10fdcb10120" || sum == "8b1a9953c4611296a827abf8c47804d7") << sum;
        ++checked;
      } else if (c.md5.count(file.name)) {
        EXPECT_EQ(sum, c.md5.at(file.name)) << file.name;
        ++checked;
      }
    }
    EXPECT_EQ(checked, c.md5.empty() ? 2 : c.md5.size());
  }
}

TEST(LzxFixtures, RegressionCabinetsFailWithACode) {
  // Each must stop with -1, or end before the data its files need.
  for (const char* name : {"libmspack-cabd/lzx-main-tree-no-lengths.cab", "libmspack-cabd/lzx-premature-matches.cab",
                           "libarchive/test_read_format_cab_lzx_invalid_history.cab",
                           "libarchive/test_read_format_cab_lzx_oob.cab",
                           "libmspack-cabd/cve-2015-4471-lzx-under-read.cab"}) {
    SCOPED_TRACE(name);
    Cab cab = parseCab(fileBytes(kFixtures + name));
    ASSERT_EQ(cab.folders.size(), 1u);
    uint64_t needed = 0;
    for (const CabFile& f : cab.files) needed = std::max<uint64_t>(needed, uint64_t{f.offset} + f.size);
    Bytes out;
    IOERR r = decodeAll(cab.folders[0].stream, cab.folders[0].windowBits, &out);
    EXPECT_TRUE(r == IOERR_FAIL || (r == IOERR_EOF && out.size() < needed)) << r << " " << out.size();
  }
}

// ---- the test writer's streams ----

struct WriterCase {
  std::string name;
  uint32_t bits;
};

std::string writerDir() {
  static const std::string dir = [] {
    std::string d = makeTempDir("lzx");
    std::string log;
    if (runCommand("/usr/bin/python3 '" ZQK_TEST_DATA "/lzx/make_lzx.py' '" + d + "' 2>&1", &log) != 0)
      throw std::runtime_error("make_lzx.py failed: " + log);
    return d;
  }();
  return dir;
}

std::vector<WriterCase> writerCases() {
  std::vector<WriterCase> cases;
  std::istringstream in(readFile(writerDir() + "/MANIFEST"));
  WriterCase c;
  while (in >> c.name >> c.bits) cases.push_back(c);
  return cases;
}

TEST(LzxWriter, CabextractReadsEveryWriterCabinet) {
  auto cases = writerCases();
  ASSERT_GE(cases.size(), 15u);
  for (const WriterCase& c : cases) {
    std::string out;
    ASSERT_EQ(runCommand("cabextract -q -p '" + writerDir() + "/" + c.name + ".cab' 2>&1", &out), 0) << c.name;
    EXPECT_TRUE(out == readFile(writerDir() + "/" + c.name + ".bin")) << c.name;
  }
}

TEST(LzxWriter, StreamsDecodeToTheirPayloadInEveryPieceSize) {
  for (const WriterCase& c : writerCases()) {
    SCOPED_TRACE(c.name);
    Bytes stream = fileBytes(writerDir() + "/" + c.name + ".lzx");
    Bytes payload = fileBytes(writerDir() + "/" + c.name + ".bin");
    for (uint32_t piece : {65536u, 4093u, 0u, 1u}) {
      if (piece == 1 && payload.size() > 120000) continue;
      Bytes out;
      EXPECT_EQ(decodeAll(stream, c.bits, &out, piece), IOERR_EOF) << piece;
      EXPECT_TRUE(out == payload) << piece << ": " << out.size() << " of " << payload.size();
    }
    // By the decode tables alone, without the lookups in front.
    MemSource src(stream);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_LZX, c.bits), 0);
    lzxSetTableOnly(d.s(), true);
    Bytes out;
    EXPECT_EQ(readToEnd(d.h(), 65536, &out), IOERR_EOF);
    EXPECT_TRUE(out == payload) << "table only";
  }
}

TEST(LzxWriter, SeeksIntoTheLastPartialFrameAndBack) {
  for (const char* name : {"mix18", "e8aligned", "far"}) {
    SCOPED_TRACE(name);
    WriterCase c{name, 0};
    for (const WriterCase& w : writerCases())
      if (w.name == name) c = w;
    Bytes stream = fileBytes(writerDir() + "/" + c.name + ".lzx");
    Bytes payload = fileBytes(writerDir() + "/" + c.name + ".bin");
    ASSERT_NE(payload.size() % kLzxFrame, 0u);
    MemSource src(stream);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_LZX, c.bits), 0);
    // A file that starts inside the last, partial frame.
    const uint32_t start = static_cast<uint32_t>(payload.size() - payload.size() % kLzxFrame + 3);
    ASSERT_EQ(d.h()->Seek(d.h(), 0, static_cast<int32_t>(start)), 0);
    Bytes tail(payload.size() - start);
    uint32_t got = 0;
    ASSERT_EQ(d.h()->Read(d.h(), tail.data(), static_cast<uint32_t>(tail.size()), &got), 0);
    ASSERT_EQ(got, tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), payload.begin() + start));
    EXPECT_EQ(d.h()->Read(d.h(), tail.data(), 1, &got), IOERR_EOF);
    // Back to the start, served again without decoding.
    ASSERT_EQ(d.h()->Seek(d.h(), 0, 1000), 0);
    Bytes head(5000);
    ASSERT_EQ(d.h()->Read(d.h(), head.data(), 5000, &got), 0);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), payload.begin() + 1000));
  }
}

TEST(LzxWriter, SourceFailuresAreReturned) {
  Bytes stream = fileBytes(writerDir() + "/e8raw.lzx");
  ASSERT_GT(stream.size(), kLzxStageSize);
  MemSource src(stream);
  Decoder d;
  src.failOn(MemSource::read, 1, -14);
  EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_LZX, 15), -14);
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_LZX, 15), 0);
  src.failOn(MemSource::read, 1, -14);
  Bytes out(200000);
  uint32_t got = 0;
  EXPECT_EQ(d.h()->Read(d.h(), out.data(), static_cast<uint32_t>(out.size()), &got), -14);
  EXPECT_EQ(got, 0u);
}

// ---- hand-made streams ----

// LZX's bit order: 16-bit little-endian words, most significant bit first.
class LzxBits {
 public:
  void put(uint32_t value, unsigned n) {
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
      acc_ = static_cast<uint16_t>(acc_ << 1 | ((value >> i) & 1));
      if (++n_ == 16) flush();
    }
  }
  void align() {
    if (n_ != 0) put(0, 16 - n_);
  }
  void byte(uint8_t b) { out_.push_back(b); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  unsigned pending() const { return n_; }
  Bytes finish() {
    align();
    return out_;
  }

 private:
  void flush() {
    out_.push_back(static_cast<uint8_t>(acc_));
    out_.push_back(static_cast<uint8_t>(acc_ >> 8));
    acc_ = 0;
    n_ = 0;
  }
  Bytes out_;
  uint16_t acc_ = 0;
  unsigned n_ = 0;
};

// The header of an uncompressed block up to its R0-R2.
void rawBlock(LzxBits& b, uint32_t size, uint32_t r0, uint32_t r1, uint32_t r2) {
  b.put(3, 3);
  b.put(size, 24);
  if (b.pending() == 0) b.put(0, 16);
  b.align();
  b.u32(r0);
  b.u32(r1);
  b.u32(r2);
}

// A verbatim block header whose pretrees give every symbol 5 bits (symbol s
// is code s) and whose main and length lengths come from the given pretree
// symbols; then the block's symbols follow as codes of the given lengths.
void pretreeLengths(LzxBits& b, const std::vector<std::pair<uint32_t, unsigned>>& symbols) {
  for (int i = 0; i < 20; ++i) b.put(5, 4);
  for (auto [v, n] : symbols) b.put(v, n);
}

TEST(LzxStreams, WindowBitsOutside15To21AreRefused) {
  MemSource src(Bytes(64, 0));
  for (uint32_t bits : {0u, 14u, 22u, 32u}) {
    Decoder d;
    EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_LZX, bits), IOERR_BADARG) << bits;
    EXPECT_EQ(d.h(), nullptr);
  }
  Decoder d;
  MemSource empty(Bytes{});
  EXPECT_EQ(d.open(empty.handle(), IOCOMPRESS_LZX, 15), IOERR_EOF);
}

TEST(LzxStreams, E8TranslationOfAnUncompressedBlock) {
  // E8 at offset 100 followed by 00 10 00 00 (4,096) becomes 4,096 - 100.
  Bytes data(200, 0x90);
  const uint8_t call[5] = {0xE8, 0x00, 0x10, 0x00, 0x00};
  std::memcpy(data.data() + 100, call, 5);
  std::memcpy(data.data() + 192, call, 5);  // within the last 10 bytes: left alone
  for (bool on : {true, false}) {
    LzxBits b;
    b.put(on ? 1 : 0, 1);
    if (on) b.put(12000000, 32);
    rawBlock(b, static_cast<uint32_t>(data.size()), 1, 1, 1);
    for (uint8_t x : data) b.byte(x);
    Bytes out;
    ASSERT_EQ(decodeAll(b.finish(), 15, &out), IOERR_EOF);
    ASSERT_EQ(out.size(), data.size());
    Bytes want = data;
    if (on) {
      const uint8_t t[4] = {0x9C, 0x0F, 0x00, 0x00};
      std::memcpy(want.data() + 101, t, 4);
    }
    EXPECT_TRUE(out == want) << on;
  }
}

TEST(LzxStreams, E8Rules) {
  struct Case {
    int32_t value;
    uint64_t at;  // decoded offset of the E8
    int64_t size;
    int32_t want;
  };
  const Case cases[] = {
      {4096, 100, 12000000, 3996},         // absolute in [0, size): minus the position
      {-50, 100, 12000000, 11999950},      // negative, not before the start: plus the size
      {-101, 100, 12000000, -101},         // before the start of the data: unchanged
      {12000000, 100, 12000000, 12000000}, // at the size: unchanged
      {0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    uint8_t frame[40] = {};
    frame[20] = 0xE8;
    std::memcpy(frame + 21, &c.value, 4);
    lzxUntranslateE8(frame, sizeof frame, c.at - 20, c.size);
    int32_t got;
    std::memcpy(&got, frame + 21, 4);
    EXPECT_EQ(got, c.want) << c.value;
  }
  // Four bytes after each E8 are skipped as candidates; the last 10 bytes never start one.
  uint8_t frame[16] = {0xE8, 0xE8, 0, 0, 0, 0xE8, 5, 0, 0, 0, 0, 0, 0xE8, 1, 0, 0};
  lzxUntranslateE8(frame, sizeof frame, 0, 100);
  const uint8_t want[16] = {0xE8, 0xE8, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0, 0, 0xE8, 1, 0, 0};
  EXPECT_EQ(std::memcmp(frame, want, 16), 0);
}

using PretreeSymbols = std::vector<std::pair<uint32_t, unsigned>>;

// Pretree symbols (code and extra bits together) that set n lengths to 0.
void zeros(PretreeSymbols& syms, uint32_t n) {
  while (n >= 20) {
    uint32_t r = std::min(n, 51u);
    syms.push_back({18u << 5 | (r - 20), 10});
    n -= r;
  }
  while (n >= 4) {
    uint32_t r = std::min(n, 19u);
    syms.push_back({17u << 4 | (r - 4), 9});
    n -= r;
  }
  for (; n > 0; --n) syms.push_back({0, 5});
}

// An uncompressed block of `raw` with R0 = r0, then a verbatim block of
// one match of length 3 from position slot `slot` (its code is bit 0; the
// next main symbol takes bit 1, so the main code is complete).
Bytes rawThenMatch(const std::string& raw, uint32_t r0, uint32_t slot) {
  LzxBits b;
  b.put(0, 1);
  rawBlock(b, static_cast<uint32_t>(raw.size()), r0, 1, 1);
  for (char c : raw) b.byte(static_cast<uint8_t>(c));
  if (raw.size() & 1) b.byte(0);  // padding after an odd size
  b.put(1, 3);
  b.put(3, 24);
  PretreeSymbols syms;
  zeros(syms, 256);
  pretreeLengths(b, syms);
  syms.clear();
  const uint32_t sym = slot * 8 + 1;  // length header 1: length 3
  zeros(syms, sym);
  syms.push_back({16, 5});  // (0 - 16) mod 17 = 1
  syms.push_back({16, 5});
  zeros(syms, 240 - sym - 2);
  pretreeLengths(b, syms);
  syms.clear();
  zeros(syms, kLzxLengthSymbols);  // an empty length tree: never needed
  pretreeLengths(b, syms);
  b.put(0, 1);
  return b.finish();
}

TEST(LzxStreams, OddUncompressedBlockPadsAndItsOffsetsTakeEffect) {
  Bytes out;
  EXPECT_EQ(decodeAll(rawThenMatch("abc", 3, 0), 15, &out), IOERR_EOF);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabc");
}

TEST(LzxStreams, RepeatedOffsetsFromAnUncompressedBlockAreChecked) {
  Bytes out;
  EXPECT_EQ(decodeAll(rawThenMatch("ab", 2, 0), 15, &out), IOERR_EOF);  // "ab" + "aba"
  EXPECT_EQ(std::string(out.begin(), out.end()), "ababa");
  for (uint32_t r0 : {0u, 3u, 0x80000000u}) {  // 0, before the start of the data, beyond the window
    out.clear();
    EXPECT_EQ(decodeAll(rawThenMatch("ab", r0, 0), 15, &out), IOERR_FAIL) << r0;
    EXPECT_TRUE(out.empty()) << r0;  // the frame with the bad match is not delivered
  }
}

TEST(LzxStreams, CorruptDataFailsOnceAndTheFramesBeforeItStayReadable) {
  // 40,000 raw bytes, then a match of R0 = 0 inside the second frame.
  std::string raw(40000, 'x');
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>('a' + i % 23);
  const Bytes stream = rawThenMatch(raw, 0, 0);
  for (uint32_t piece : {40000u, 1000u}) {
    SCOPED_TRACE(piece);
    MemSource src(stream);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_LZX, 15), 0);
    Bytes out;
    EXPECT_EQ(readToEnd(d.h(), piece, &out), IOERR_FAIL);
    ASSERT_EQ(out.size(), kLzxFrame);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin()));
    uint32_t got = 0;
    EXPECT_EQ(d.h()->Read(d.h(), out.data(), 16, &got), IOERR_EOF);
  }
}

TEST(LzxStreams, PretreeRulesAreChecked) {
  struct Case {
    const char* what;
    PretreeSymbols first;  // pretree symbols of main lengths 0-255
    IOERR want;
  };
  const Case cases[] = {
      // 19 followed by a symbol above 16.
      {"19 then 17", {{19u << 1, 6}, {17, 5}}, IOERR_FAIL},
      // A run of zeros that passes the end of the list.
      {"run past the list", {{18u << 5 | 31u, 10}, {18u << 5 | 31u, 10}, {18u << 5 | 31u, 10},
                             {18u << 5 | 31u, 10}, {18u << 5 | 31u, 10}, {17u << 4 | 0u, 9}}, IOERR_FAIL},
  };
  for (const Case& c : cases) {
    LzxBits b;
    b.put(0, 1);
    b.put(1, 3);
    b.put(10, 24);
    pretreeLengths(b, c.first);
    for (int i = 0; i < 200; ++i) b.put(0, 16);
    Bytes out;
    EXPECT_EQ(decodeAll(b.finish(), 15, &out), c.want) << c.what;
  }
  // Over-full code lengths fail the table; incomplete ones decode what they hold.
  uint8_t over[4] = {1, 1, 1, 0};
  uint16_t table[lzxTableSize(kLzxPretreeBits, 4)];
  EXPECT_EQ(IOLzxMakeTable(over, 4, kLzxPretreeBits, table), IOERR_FAIL);
  uint8_t partial[4] = {1, 0, 0, 8};
  ASSERT_EQ(IOLzxMakeTable(partial, 4, kLzxPretreeBits, table), 0);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1u << (kLzxPretreeBits - 1)], 1u << (kLzxPretreeBits - 1));  // code 1...: a node for symbol 3
}

}  // namespace
}  // namespace zqk::test
