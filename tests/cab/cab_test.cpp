// Cabinet archives (kinds 41 and 42): every fixture cabinet gives the md5s
// and refusals its MANIFEST records for cabextract; gcab cabinets (stored
// and MSZIP, many files, files across data blocks) and the LZX test
// writer's cabinets read equal to cabextract whole, in odd pieces, after
// seeks and alternately; byte-patched variants show names, times, status
// bits and the checks on counts, blocks and file ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compress/decoder.h"
#include "io/archive/cab.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

using Bytes = std::string;

// Ends in a slash, so the manifest's relative paths can be appended directly.
const std::string kFixtures = ZQK_SHARED_FIXTURES "/cab/";

// Each snprintf writes two digits and a 0 that the next one overwrites; the last starts at 30 and
// puts its 0 at 32, hence 33 chars. The digits are lower case because the result is compared as
// text.
std::string md5Hex(const std::string& s) {
  UTMD5Context c;
  UTMD5Init(&c);
  UTMD5Update(&c, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
  uint8_t d[16];
  UTMD5Final(d, &c);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

// Cabinet fields are little-endian, so the low byte goes first. The bytes are overwritten in
// place, so the string must already reach at + 2.
void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
// The low half goes first: 0x7FFFFFFF is stored as FF FF FF 7F.
void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A cabinet over a memory stream of its bytes, and its files.
class Cab {
 public:
  // The memory stream is given a pointer into bytes_, so the object keeps the bytes for as long as
  // the stream is open.
  explicit Cab(std::string bytes) : bytes_(std::move(bytes)) {
    IOMemSpec spec{sizeof(IOMemSpec), bytes_.data(), static_cast<uint32_t>(bytes_.size()), nullptr, 0};
    EXPECT_EQ(IOOpen(&source_, IOSPEC_MEMORY, &spec, IOOPEN_READ), 0);
    // IOOpen takes the stream to build on and returns the new one through the same pointer, so h_
    // starts as the source and source_ keeps its own copy for closing.
    h_ = source_;
    open_ = IOOpen(&h_, IOSPEC_CAB, nullptr, 0);
    if (open_ != 0) {
      EXPECT_EQ(h_, source_) << "a failed open leaves the source in the out pointer";
      // With h_ null the destructor closes the source once and not a second time as the archive.
      // Callers must check openResult() before they use h(), archive() or files().
      h_ = nullptr;
    }
  }
  ~Cab() {
    // The archive reads through the source, so it is closed first. The source has its own close,
    // which is needed after a failed open too.
    if (h_ != nullptr) {
      EXPECT_EQ(h_->Close(h_), 0);
    }
    source_->Close(source_);
  }
  IOERR openResult() const { return open_; }
  IOHandle* h() const { return h_; }
  io::IOCabArchive* archive() const { return io::cabArchiveOf(h_); }
  uint32_t files() const { return archive()->fileCount; }
  std::u16string name(uint32_t i) const {
    const io::IOCabFileEntry& e = archive()->files[i];
    // nameLength counts the ending 0 unit, so "empty" is stored with length 6 and gives 5 units
    // here.
    return std::u16string(archive()->names + e.nameOffset, e.nameLength - 1);
  }

  // Opens file i (or, with byName, the file of that name); 0 and *out, or
  // the code; *status gets the spec's status.
  IOERR open(uint32_t i, IOHandle** out, uint16_t flags = IOCABFILE_NOW, uint16_t* status = nullptr,
             const std::u16string* byName = nullptr, uint32_t openFlags = IOOPEN_READ | IOOPEN_NOSNIFF) {
    // The zeroed spec also ends the name: the units copied below are followed by 0 as long as
    // byName is shorter than spec.name.
    IOCabFileSpec spec{};
    spec.archive = h_;
    spec.flags = flags;
    spec.index = static_cast<uint16_t>(i);
    if (byName != nullptr) {
      spec.flags |= IOCABFILE_BYNAME;
      std::memcpy(spec.name, byName->data(), byName->size() * 2);
    }
    // A start value that no test expects, so a status that Open did not write is noticed.
    spec.status = 0xEEEE;
    IOERR r = h_->Open(out, IOSPEC_CABFILE, &spec, openFlags);
    if (status != nullptr) *status = spec.status;
    return r;
  }

 private:
  std::string bytes_;
  IOHandle* source_ = nullptr;
  IOHandle* h_ = nullptr;
  IOERR open_ = 0;
};

// Reads h to its end in pieces; the first code other than 0 and -9, else 0.
IOERR drain(IOHandle* h, std::string* out, uint32_t piece = 1u << 20) {
  // Bytes are appended before the code is looked at, because a read may deliver data together with
  // the end or an error. A read that returns 0 and no bytes counts as a failure, since it would
  // otherwise repeat until the guard runs out.
  std::string buf(piece, '\0');
  for (int guard = 0; guard < 100000000; ++guard) {
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), piece, &got);
    out->append(buf.data(), got);
    if (r == IOERR_EOF) return 0;
    if (r != 0) return r;
    if (got == 0) return IOERR_FAIL;
  }
  return IOERR_FAIL;
}

// Opens and reads file i whole: the code of the first failure, else 0.
IOERR readCabFile(Cab& cab, uint32_t i, std::string* out, uint32_t piece = 1u << 20) {
  // open() uses IOCABFILE_NOW by default, so a folder that cannot be set up fails here and not at
  // the first read. Data is appended to *out, so callers pass an empty string.
  IOHandle* f = nullptr;
  IOERR r = cab.open(i, &f);
  if (r != 0) return r;
  r = drain(f, out, piece);
  EXPECT_EQ(f->Close(f), 0);
  return r;
}

// Gives names the form cabextract prints: dir\sub\nested.txt becomes dir/sub/nested.txt. Each unit
// from 0x80 up becomes one '?', so such names may not match the manifest's by text.
std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c == '\\' ? '/' : c);
    } else {
      out += '?';
    }
  }
  return out;
}

// ---- fixtures ----

struct ManifestCab {
  std::string path;
  bool signature;  // "MSCF" at offset 0
  bool rejected;   // cabextract tested no file
  bool noEntries;  // the header claims no folders or no files
  std::vector<std::pair<std::string, std::string>> results;  // name, md5 or "failed"
};

std::vector<ManifestCab> manifest() {
  std::vector<ManifestCab> out;
  std::istringstream in(readFile(kFixtures + "MANIFEST.txt"));
  std::string line;
  while (std::getline(in, line)) {
    const size_t bar = line.find(" | ");
    // Only lines whose first column ends in .cab describe a cabinet; headings and notes are passed
    // over.
    if (bar == std::string::npos || line.compare(bar - 4, 4, ".cab") != 0) continue;
    ManifestCab c;
    c.path = line.substr(0, bar);
    c.signature = line.find("no MSCF signature") == std::string::npos;
    c.noEntries = line.find("folders=0 ") != std::string::npos || line.find("files=0 ") != std::string::npos;
    const size_t at = line.find("(this machine): ");
    if (at == std::string::npos) continue;
    // 16 is the length of the marker just found, so rest starts at the first result.
    std::string rest = line.substr(at + 16);
    c.rejected = rest.rfind("no files tested", 0) == 0;
    std::istringstream items(rest);
    std::string item;
    while (std::getline(items, item, ';')) {
      while (!item.empty() && item[0] == ' ') item.erase(0, 1);
      // The last match is taken, so a file name may itself contain the word. In "a.txt OK " plus a
      // digest, the name ends at 5 and the 32 digits start at 5 + 4. Items with neither word are
      // dropped, which can leave results empty.
      const size_t ok = item.rfind(" OK ");
      const size_t failed = item.rfind(" failed");
      if (ok != std::string::npos) {
        c.results.push_back({item.substr(0, ok), item.substr(ok + 4, 32)});
      } else if (failed != std::string::npos) {
        c.results.push_back({item.substr(0, failed), "failed"});
      }
    }
    out.push_back(c);
  }
  return out;
}

TEST(CabFixtures, EveryCabinetGivesItsManifestResults) {
  const bool mszip = compress::decoderType(IOCOMPRESS_MSZIP) != nullptr;
  auto cabs = manifest();
  // A lower bound, so a manifest whose lines no longer parse does not pass as an empty loop.
  ASSERT_GE(cabs.size(), 75u);
  size_t matched = 0;
  for (const ManifestCab& m : cabs) {
    SCOPED_TRACE(m.path);
    Cab cab(readFile(kFixtures + m.path));
    if (cab.openResult() != 0) {
      // Refused cabinets: no signature at 0 (we do not search), a bad
      // header, or what cabextract refused too.
      EXPECT_TRUE(!m.signature || m.noEntries || m.rejected || m.results.empty()) << cab.openResult();
      EXPECT_LT(cab.openResult(), 0);
      continue;
    }
    // Of several results with one name the map keeps the first.
    std::map<std::string, std::string> byName(m.results.begin(), m.results.end());
    const bool byIndex = m.results.size() == cab.files();  // names with '?' are matched by place
    for (uint32_t i = 0; i < cab.files(); ++i) {
      std::string name = utf8(cab.name(i));
      std::string want;
      // The name decides first, then the place. If neither fits and cabextract rejected the
      // cabinet, a file that is continued or points past the folder table must still fail; others
      // are read without a check of the result.
      if (byName.count(name)) want = byName[name];
      else if (byIndex) want = m.results[i].second;
      else if (m.rejected && io::cabContinued(cab.archive()->files[i].folder)) want = "failed";
      else if (m.rejected && cab.archive()->files[i].folder >= cab.archive()->folderCount) want = "failed";
      else continue;  // cabextract refused the whole cabinet: this file just reads, bounded
      const io::IOCabFileEntry& e = cab.archive()->files[i];
      // The folder number comes from the file and can lie past the table, so it is checked before
      // it is used as an index. The low four bits of the type are the method, 1 for MSZIP and 2
      // for Quantum; an LZX type such as 0x1503 carries its window size in the upper bits.
      const uint16_t type = e.folder < cab.archive()->folderCount ? cab.archive()->folders[e.folder].stream.compression : 0;
      std::string data;
      IOERR r = readCabFile(cab, i, &data);
      if (want == "failed") {
        // A damaged file may fail at open or while reading, or end before its stated size; each of
        // these counts as failed.
        EXPECT_TRUE(r != 0 || data.size() < e.size) << name;
      } else if ((type & 15) == 2) {  // Quantum: refused
        EXPECT_EQ(r, IOERR_FAIL) << name;
      } else if ((type & 15) == 1 && !mszip) {
        EXPECT_NE(r, 0) << name;
      } else {
        EXPECT_EQ(r, 0) << name;
        EXPECT_EQ(md5Hex(data), want) << name;
        ++matched;
      }
    }
  }
  // Most branches above compare no digest, so this bound makes sure that enough files were really
  // compared.
  EXPECT_GE(matched, 40u);
}

// A header that ends too early has its own code; a wrong signature and a count of zero files or
// folders share IOERR_FAIL.
TEST(CabFixtures, ShortAndWrongHeaders) {
  Cab shortHeader(readFile(kFixtures + "libmspack-cabd/partial_shortheader.cab"));
  EXPECT_EQ(shortHeader.openResult(), IOERR_SHORTRECORD);
  Cab badSignature(readFile(kFixtures + "libmspack-cabd/bad_signature.cab"));
  EXPECT_EQ(badSignature.openResult(), IOERR_FAIL);
  for (const char* name : {"bad_nofiles.cab", "bad_nofolders.cab"}) {
    Cab c(readFile(kFixtures + "libmspack-cabd/" + name));
    EXPECT_EQ(c.openResult(), IOERR_FAIL) << name;
  }
}

TEST(CabFixtures, ContinuedFilesAndQuantumFoldersReportTheirStatus) {
  Cab set(readFile(kFixtures + "libmspack-cabd/multi_basic_pt2.cab"));  // previous and next names
  ASSERT_EQ(set.openResult(), 0);
  size_t continued = 0;
  for (uint32_t i = 0; i < set.files(); ++i) {
    // Files that lie wholly in this cabinet are skipped; the count after the loop shows that at
    // least one continued file was checked.
    if (!io::cabContinued(set.archive()->files[i].folder)) continue;
    ++continued;
    IOHandle* f = nullptr;
    uint16_t status = 0;
    EXPECT_EQ(set.open(i, &f, IOCABFILE_NOW, &status), IOERR_FAIL);
    EXPECT_EQ(status, IOCABSTATUS_CONTINUED);
    EXPECT_EQ(f, nullptr);
  }
  EXPECT_GT(continued, 0u);

  Cab mixed(readFile(kFixtures + "libmspack-cabd/mszip_lzx_qtm.cab"));
  ASSERT_EQ(mixed.openResult(), 0);
  const std::u16string qtm = u"qtm.txt";
  IOHandle* f = nullptr;
  uint16_t status = 0;
  // With IOCABFILE_NOW the folder is set up during the open, so the unsupported method shows as
  // its result and status. With flags 0 the same file opens with status 0 and the failure moves to
  // the first Read.
  EXPECT_EQ(mixed.open(0, &f, IOCABFILE_NOW, &status, &qtm), IOERR_FAIL);
  EXPECT_EQ(status, IOCABSTATUS_UNSUPPORTED);
  ASSERT_EQ(mixed.open(0, &f, 0, &status, &qtm), 0);  // set up on first use
  EXPECT_EQ(status, 0);
  char buf[8];
  uint32_t got = 0;
  EXPECT_EQ(f->Read(f, buf, 8, &got), IOERR_FAIL);
  EXPECT_EQ(f->Close(f), 0);
  const std::u16string none = u"nothing";
  // A name that no entry has and an index without an entry give IOERR_CANTOPEN, unlike a file that
  // exists but cannot be read.
  EXPECT_EQ(mixed.open(0, &f, 0, &status, &none), IOERR_CANTOPEN);
  EXPECT_EQ(mixed.open(3, &f, 0, &status), IOERR_CANTOPEN);
}

TEST(CabFixtures, NestedMakecabCabinetReadsThroughTheOuterOne) {
  // large-files-cab.cab holds one file, itself a makecab cabinet whose
  // MSZIP, LZX-15 and LZX-21 folders each hold 2 GiB of one repeated line:
  // the inner archive opens over the outer file stream, and the first
  // 2 MiB of each of its files (and a piece after a seek) read right.
  Cab outer(readFile(kFixtures + "cabextract-test/large-files-cab.cab"));
  ASSERT_EQ(outer.openResult(), 0);
  IOHandle* file = nullptr;
  ASSERT_EQ(outer.open(0, &file), 0);
  // The open replaces inner with the archive, while file keeps the stream below it. Both are
  // closed at the end, the archive first because it reads through file.
  IOHandle* inner = file;
  ASSERT_EQ(IOOpen(&inner, IOSPEC_CAB, nullptr, 0), 0);
  io::IOCabArchive* a = io::cabArchiveOf(inner);
  ASSERT_EQ(a->fileCount, 3);
  const std::string line = "Fabulous secret powers were revealed to me the day I held aloft\n";
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    IOCabFileSpec spec{};
    spec.archive = inner;
    spec.index = i;
    spec.flags = IOCABFILE_NOW;
    IOHandle* f = nullptr;
    ASSERT_EQ(inner->Open(&f, IOSPEC_CABFILE, &spec, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
    uint32_t size = 0;
    ASSERT_EQ(f->GetInfo(f, IOINFO_SIZE, &size), 0);
    // This is 65535 blocks of 32768 bytes, or 2^31 - 32768, so every position still fits a signed
    // 32-bit seek offset.
    EXPECT_EQ(size, 2147450880u);
    std::string buf(2u << 20, '\0');
    uint32_t got = 0;
    ASSERT_EQ(f->Read(f, buf.data(), static_cast<uint32_t>(buf.size()), &got), 0);
    ASSERT_EQ(got, buf.size());
    bool same = true;
    for (size_t k = 0; k < buf.size() && same; ++k) same = buf[k] == line[k % line.size()];
    EXPECT_TRUE(same);
    // The read above ended at 2097152, so this skips 902849 bytes forward inside the folder.
    ASSERT_EQ(f->Seek(f, 0, 3000001), 0);
    ASSERT_EQ(f->Read(f, buf.data(), 100, &got), 0);
    // The line is 64 bytes long and 3000001 % 64 is 1, so the piece starts at the second
    // character. Three copies are enough for any start: at most 63 + 100 = 163 of 192 bytes.
    EXPECT_EQ(buf.substr(0, 100), (line + line + line).substr(3000001 % line.size(), 100));
    EXPECT_EQ(f->Close(f), 0);
  }
  EXPECT_EQ(inner->Close(inner), 0);
  EXPECT_EQ(file->Close(file), 0);
}

// ---- cabinets made by gcab and by our LZX writer ----

struct Made {
  // Holds the payload files and also the cabinets gcabCabinet makes from them.
  std::string dir;
  std::vector<std::string> names;  // as given to gcab
};

// Built once per process and shared by the tests. The seed is fixed, so each run has the same
// data. The order of the put calls is the order given to gcab, and tests rely on it: index 0 is
// the empty file, 1 is small.txt and 2 is text.txt.
const Made& payloads() {
  static const Made m = [] {
    Made made;
    made.dir = makeTempDir("cab");
    std::mt19937 rnd(41);
    auto put = [&](const std::string& name, const std::string& data) {
      // Names may contain folders, which must exist before the file can be written.
      std::filesystem::create_directories(std::filesystem::path(made.dir + "/" + name).parent_path());
      writeFile(made.dir + "/" + name, data);
      made.names.push_back(name);
    };
    std::string text;
    while (text.size() < 150000) text += "line " + std::to_string(rnd() % 1000) + " of the cabinet test payload\n";
    std::string noise(70000, '\0');
    for (char& c : noise) c = static_cast<char>(rnd());
    put("empty", "");
    put("small.txt", "hello, cabinet\n");
    put("text.txt", text);           // crosses several 32 KiB blocks
    put("noise.bin", noise);         // stored in MSZIP blocks too
    put("dir/sub/nested.txt", text.substr(1000, 40000));
    for (int i = 0; i < 20; ++i) put("many/f" + std::to_string(i), text.substr(i * 333, 100 + i * 97));
    return made;
  }();
  return m;
}

std::string gcabCabinet(bool mszip) {
  const Made& m = payloads();
  std::string cab = m.dir + (mszip ? "/z.cab" : "/s.cab");
  // Each kind of cabinet is made on first use and then found by its path. The command changes into
  // the payload directory so that the cabinet stores relative names.
  if (!std::filesystem::exists(cab)) {
    std::string cmd = "cd '" + m.dir + "' && gcab -c " + (mszip ? "-z " : "") + "'" + cab + "'";
    for (const std::string& n : m.names) cmd += " '" + n + "'";
    std::string log;
    EXPECT_EQ(runCommand(cmd + " 2>&1", &log), 0) << log;
  }
  return cab;
}

// -p sends the file's contents to standard output and -q keeps other messages out of it, so the
// result is the file's bytes alone.
std::string cabextract(const std::string& cab, const std::string& name) {
  std::string out;
  EXPECT_EQ(runCommand("cabextract -q -p -F '" + name + "' '" + cab + "'", &out), 0) << name;
  return out;
}

void readsLikeCabextract(const std::string& path) {
  Cab cab(readFile(path));
  ASSERT_EQ(cab.openResult(), 0);
  std::mt19937 rnd(5);
  for (uint32_t i = 0; i < cab.files(); ++i) {
    const std::string name = utf8(cab.name(i));
    SCOPED_TRACE(name);
    const std::string want = cabextract(path, name);
    // The first size takes a small file in one read. 7 and 4093 do not divide the 32768-byte
    // block, so reads cross block edges: 8 * 4093 is 32744, and the ninth read takes 24 bytes from
    // one block and the rest from the next.
    for (uint32_t piece : {1u << 20, 7u, 4093u}) {
      std::string got;
      EXPECT_EQ(readCabFile(cab, i, &got, piece), 0) << piece;
      EXPECT_TRUE(got == want) << piece << ": " << got.size() << " of " << want.size();
    }
    // Seeks: to the end, back, and into the middle.
    IOHandle* f = nullptr;
    // Opened without IOCABFILE_NOW, so the size must be known before the file has been read.
    ASSERT_EQ(cab.open(i, &f, 0), 0);
    uint32_t size = 0;
    ASSERT_EQ(f->GetInfo(f, IOINFO_SIZE, &size), 0);
    ASSERT_EQ(size, want.size());
    // An empty file has no position to pick, and the remainder below would divide by zero.
    if (size > 0) {
      for (int k = 0; k < 5; ++k) {
        uint32_t at = rnd() % size, n = 1 + rnd() % 5000;
        ASSERT_EQ(f->Seek(f, 0, static_cast<int32_t>(at)), 0);
        std::string buf(n, '\0');
        uint32_t got = 0;
        IOERR r = f->Read(f, buf.data(), n, &got);
        EXPECT_TRUE(r == 0 || r == IOERR_EOF);
        // A read near the end may ask for more than is left; substr cuts the expected text at the
        // same place. Anywhere else a short read fails here, because the lengths differ.
        EXPECT_EQ(buf.substr(0, got), want.substr(at, n));
      }
    }
    char c;
    uint32_t got = 0;
    // Origin 2 counts from the end. The end itself is a valid position, and the next read reports
    // it.
    ASSERT_EQ(f->Seek(f, 2, 0), 0);
    EXPECT_EQ(f->Read(f, &c, 1, &got), IOERR_EOF);
    EXPECT_EQ(f->Close(f), 0);
  }
}

TEST(CabMade, GcabStoredCabinetsReadLikeCabextract) { readsLikeCabextract(gcabCabinet(false)); }

TEST(CabMade, GcabMszipCabinetsReadLikeCabextract) {
  if (compress::decoderType(IOCOMPRESS_MSZIP) == nullptr) {
    // Until the MSZIP decoder is built, its folders refuse to open.
    Cab cab(readFile(gcabCabinet(true)));
    ASSERT_EQ(cab.openResult(), 0);
    IOHandle* f = nullptr;
    // Index 1 is small.txt, the first payload that has data to decode.
    EXPECT_NE(cab.open(1, &f), 0);
    return;
  }
  readsLikeCabextract(gcabCabinet(true));
}

TEST(CabMade, LzxWriterCabinetsReadLikeCabextract) {
  std::string dir = makeTempDir("lzxcab");
  std::string log;
  ASSERT_EQ(runCommand("/usr/bin/python3 '" ZQK_TEST_DATA "/lzx/make_lzx.py' '" + dir + "' 2>&1", &log), 0) << log;
  for (const char* name : {"mix15", "mix21", "e8aligned", "oddraw", "short"}) {
    SCOPED_TRACE(name);
    readsLikeCabextract(dir + "/" + name + ".cab");
  }
}

// Both files lie in the cabinet's one folder, so the two handles take turns on the same block data
// and each has to keep its own position. A handle that went on from where the other stopped would
// return the wrong bytes.
TEST(CabMade, TwoFilesOfOneFolderReadAlternately) {
  for (bool mszip : {false, true}) {
    if (mszip && compress::decoderType(IOCOMPRESS_MSZIP) == nullptr) continue;
    const std::string path = gcabCabinet(mszip);
    Cab cab(readFile(path));
    ASSERT_EQ(cab.openResult(), 0);
    IOHandle *a = nullptr, *b = nullptr;
    // Inside the cabinet folders are separated by backslashes; cabextract is asked with slashes.
    const std::u16string text = u"text.txt", nested = u"dir\\sub\\nested.txt";
    ASSERT_EQ(cab.open(0, &a, 0, nullptr, &text), 0);
    ASSERT_EQ(cab.open(0, &b, 0, nullptr, &nested), 0);
    const std::string wantA = cabextract(path, "text.txt"), wantB = cabextract(path, "dir/sub/nested.txt");
    std::string gotA, gotB;
    char buf[3001];
    // More rounds than needed: text.txt is complete after 50 reads of 3001 bytes and the nested
    // file after 23 of 1777. The remaining reads happen at the end and must add nothing.
    for (int k = 0; k < 200; ++k) {
      uint32_t n = 0;
      IOERR r = a->Read(a, buf, sizeof buf, &n);
      gotA.append(buf, n);
      EXPECT_TRUE(r == 0 || r == IOERR_EOF);
      r = b->Read(b, buf, 1777, &n);
      gotB.append(buf, n);
      EXPECT_TRUE(r == 0 || r == IOERR_EOF);
    }
    EXPECT_TRUE(gotA == wantA) << gotA.size();
    EXPECT_TRUE(gotB == wantB) << gotB.size();
    EXPECT_EQ(a->Close(a), 0);
    EXPECT_EQ(b->Close(b), 0);
  }
}

TEST(CabMade, FileInfo) {
  // The first file's name made 300 bytes long (cabextract refuses such names).
  std::string b = readFile(gcabCabinet(false));
  // The name starts at 60: the header has 36 bytes, the folder entry 8 and the fixed part of the
  // file entry 16. The check stops the test if gcab lays the cabinet out differently.
  ASSERT_EQ(b.compare(36 + 8 + 16, 6, std::string("empty\0", 6)), 0);
  b.replace(36 + 8 + 16, 5, std::string(300, 'x'));
  // The name grew from 5 to 300 bytes, so the data blocks moved by 295. Their offset is the folder
  // entry's first field, at 36, and must follow or the blocks would not be found. Just the low 16
  // bits are read back, so the old offset has to be below 65536.
  put32(b, 36, static_cast<uint32_t>((b[36] & 0xFF) | (b[37] & 0xFF) << 8) + 295);
  Cab cab(b);
  ASSERT_EQ(cab.openResult(), 0);
  const uint32_t longOne = 0;
  ASSERT_EQ(cab.name(0).size(), 300u);
  IOHandle* f = nullptr;
  ASSERT_EQ(cab.open(longOne, &f, 0), 0);
  char16_t name[IOCAB_FULLNAMEUNITS + 8];
  // The filler shows how far GetInfo writes: a long name is cut to 259 units and a 0, and unit 260
  // stays as it was.
  std::fill(std::begin(name), std::end(name), u'#');
  ASSERT_EQ(f->GetInfo(f, IOINFO_FULLNAME, name), 0);
  EXPECT_EQ(std::u16string(name), cab.name(longOne).substr(0, 259));
  EXPECT_EQ(name[260], u'#');
  uint32_t v = 0;
  EXPECT_EQ(f->GetInfo(f, IOINFO_NAMETYPE, &v), 0);
  EXPECT_EQ(v, 4u);
  EXPECT_EQ(f->GetInfo(f, IOINFO_KIND, &v), 0);
  EXPECT_EQ(v, 42u);
  EXPECT_EQ(f->GetInfo(f, IOINFO_SEEK64, nullptr), IOERR_UNSUPPORTED);
  IOHandle* src = nullptr;
  EXPECT_EQ(f->GetInfo(f, IOINFO_SOURCE, &src), 0);
  IOHandle* archiveSource = nullptr;
  EXPECT_EQ(cab.h()->GetInfo(cab.h(), IOINFO_SOURCE, &archiveSource), 0);
  // A file names the archive's own source as its source, not the archive.
  EXPECT_EQ(src, archiveSource);
  EXPECT_EQ(cab.h()->GetInfo(cab.h(), IOINFO_KIND, &v), 0);
  EXPECT_EQ(v, 41u);
  EXPECT_EQ(f->Close(f), 0);
  // The empty file reads as the end of data.
  ASSERT_EQ(cab.open(0, &f, IOCABFILE_NOW), 0);
  char c;
  // Starts at 1 to show that a read at the end sets the count to 0.
  uint32_t got = 1;
  EXPECT_EQ(f->Read(f, &c, 1, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->Close(f), 0);
}

TEST(CabMade, FolderStreamSeeksToItsEnd) {
  Cab cab(readFile(gcabCabinet(false)));
  ASSERT_EQ(cab.openResult(), 0);
  IOHandle* f = nullptr;
  // This opens text.txt at once, which sets up the folder's block table used below. The file stays
  // open until the folder stream has been tested.
  ASSERT_EQ(cab.open(2, &f), 0);
  io::IOCabFolderStream& fs = cab.archive()->folders[0].stream;
  IOHandle* h = &fs.handle;
  ASSERT_GT(fs.blockCount, 2);
  ASSERT_EQ(h->Seek(h, 2, 0), 0);
  char buf[4];
  uint32_t got = 0;
  EXPECT_EQ(h->Read(h, buf, 4, &got), IOERR_EOF);
  uint32_t pos = 0;
  EXPECT_EQ(h->Tell(h, &pos), 0);
  // Positions in the folder stream count the blocks' data without their headers, so the end equals
  // packedTotal.
  EXPECT_EQ(pos, fs.packedTotal);
  // One byte past the end and one before the start are out of range; an unknown origin or a null
  // handle is a bad argument.
  EXPECT_EQ(h->Seek(h, 2, 1), IOERR_SEEKRANGE);
  EXPECT_EQ(h->Seek(h, 0, -1), IOERR_SEEKRANGE);
  EXPECT_EQ(h->Seek(h, 3, 0), IOERR_BADARG);
  EXPECT_EQ(h->Read(nullptr, buf, 4, &got), IOERR_BADARG);
  // Across the first block boundary without a gap: the folder is stored.
  const uint64_t edge = fs.blocks[1].start;
  // The four bytes are the last two of block 0 and the first two of block 1. In the cabinet a
  // block header lies between them, and it must not show up in the data.
  ASSERT_EQ(h->Seek(h, 0, static_cast<int32_t>(edge - 2)), 0);
  ASSERT_EQ(h->Read(h, buf, 4, &got), 0);
  ASSERT_EQ(got, 4u);
  std::string all;
  ASSERT_EQ(h->Seek(h, 0, 0), 0);
  ASSERT_EQ(drain(h, &all), 0);
  EXPECT_EQ(all.size(), fs.packedTotal);
  EXPECT_EQ(std::string(buf, 4), all.substr(edge - 2, 4));
  EXPECT_EQ(f->Close(f), 0);
}

// ---- byte-patched cabinets ----

// Offsets of the first file entry of a gcab cabinet (no reserve, no set names, one folder).
constexpr size_t kFirstFile = 36 + 8;



TEST(CabPatched, Utf8NamesAndDosTimes) {
  const std::string base = readFile(gcabCabinet(false));
  ASSERT_EQ(base.compare(kFirstFile + 16, 5, "empty"), 0);
  struct Case {
    std::string bytes;  // replaces "empty"
    std::u16string want;
  };
  // Each replacement is five bytes long, like "empty", so no offset in the cabinet changes. A
  // character outside the BMP becomes the single unit 0xFFFF, not a surrogate pair.
  const Case names[] = {
      {"\xC3\xA9mpt", u"\u00E9mpt"},
      {"\xE2\x82\xAC" "pt", u"\u20ACpt"},
      {"\xF0\x9F\x98\x80y", u"\uFFFFy"},
      {"ab\0cd", u"ab"},  // a name stops at its first 0 byte
  };
  for (const Case& c : names) {
    std::string b = base;
    b.replace(kFirstFile + 16, 5, c.bytes.data(), 5);
    // Attribute bit 0x80 marks the name as UTF-8.
    put16(b, kFirstFile + 14, 0x80);
    Cab cab(b);
    ASSERT_EQ(cab.openResult(), 0);
    EXPECT_EQ(cab.name(0), c.want);
  }
  {
    std::string b = base;
    b[kFirstFile + 16] = '\x80';  // a continuation byte in lead position
    put16(b, kFirstFile + 14, 0x80);
    // One malformed name refuses the whole cabinet, not just its file.
    EXPECT_EQ(Cab(b).openResult(), IOERR_FAIL);
  }
  struct Time {
    // The date packs the year since 1980 from bit 9, the month from bit 5 and the day below. The
    // time packs hours from bit 11, minutes from bit 5 and seconds in steps of two, so the 5 in
    // the third row adds 10 to the expected value.
    uint16_t date, time;
    uint32_t want;
  };
  const Time times[] = {
      {0x0021, 0, 315619200},                 // 1980-01-01 00:00:00
      {static_cast<uint16_t>(20 << 9 | 3 << 5 | 1), 0, 951955200},  // 2000-03-01
      {static_cast<uint16_t>(20 << 9 | 3 << 5 | 1), static_cast<uint16_t>(13 << 11 | 7 << 5 | 5), 951955200 + 13 * 3600 + 7 * 60 + 10},
      {static_cast<uint16_t>(44 << 9 | 15 << 5 | 0), 0, 0},  // month 15, day 0: no table overrun
  };
  for (const Time& t : times) {
    std::string b = base;
    put16(b, kFirstFile + 10, t.date);
    put16(b, kFirstFile + 12, t.time);
    Cab cab(b);
    ASSERT_EQ(cab.openResult(), 0);
    IOHandle* f = nullptr;
    ASSERT_EQ(cab.open(0, &f, 0), 0);
    uint32_t s = 0;
    ASSERT_EQ(f->GetInfo(f, IOINFO_TIME, &s), 0);
    // For the impossible date only the success of the call is checked, not its value.
    if (t.want != 0) {
      EXPECT_EQ(s, t.want) << t.date;
    }
    EXPECT_EQ(f->Close(f), 0);
  }
}

TEST(CabPatched, CountsBlocksAndRangesAreChecked) {
  const std::string base = readFile(gcabCabinet(false));
  {
    std::string b = base;
    put16(b, 28, 65535);  // far more files than the bytes hold
    EXPECT_EQ(Cab(b).openResult(), IOERR_SHORTRECORD);
    // The file count at 28 is made small again so that the folder count at 26 is what fails. 60000
    // folder entries of 8 bytes would need 480000 bytes, more than the cabinet has.
    put16(b, 28, 1);
    put16(b, 26, 60000);
    EXPECT_EQ(Cab(b).openResult(), IOERR_SHORTRECORD);
  }
  {
    // A file beyond its folder's data: refused at open.
    std::string b = base;
    put32(b, kFirstFile, 0x7FFFFFFF);
    Cab cab(b);
    ASSERT_EQ(cab.openResult(), 0);
    // A pointer that is not null shows that a failed Open clears it. The flags are 0, so the range
    // is checked even when the folder is not set up yet.
    IOHandle* f = reinterpret_cast<IOHandle*>(1);
    EXPECT_EQ(cab.open(0, &f, 0), IOERR_FAIL);
    EXPECT_EQ(f, nullptr);
  }
  {
    // A cabinet cut inside its data blocks: the block table fails, each time.
    std::string b = base.substr(0, base.size() / 2);
    Cab cab(b);
    // The headers and file entries lie in the first half, so the archive still opens; the missing
    // blocks are noticed when a file needs the folder.
    ASSERT_EQ(cab.openResult(), 0);
    // The second round shows that a failed setup leaves no partial block table behind for the next
    // open to use.
    for (int k = 0; k < 2; ++k) {
      IOHandle* f = nullptr;
      IOERR r = cab.open(2, &f);
      EXPECT_TRUE(r == IOERR_FAIL || r == IOERR_SHORTRECORD) << r;
      EXPECT_EQ(cab.archive()->folders[0].stream.blocks, nullptr);
    }
  }
  {
    // Names must end within 512 bytes.
    std::string b = base.substr(0, kFirstFile + 16) + std::string(600, 'x') + base.substr(kFirstFile + 16);
    // The inserted bytes make a name of 605 bytes before its 0. The data offset is left as it was,
    // since the open fails while it reads the names.
    EXPECT_EQ(Cab(b).openResult(), IOERR_FAIL);
  }
}

}  // namespace
}  // namespace zqk::test
