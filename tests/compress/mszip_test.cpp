// Cabinet MSZIP folders (decoder type 24) against cabextract: cabinets made
// by gcab -z at test time, and the shared makecab and cabarc fixtures. A
// folder's data blocks are concatenated (cabfolder.h), decoded through a
// decoder stream in several piece sizes, and cut into its files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "compress/cabfolder.h"
#include "compress/flate.h"
#include "compress/support.h"
#include "support/test_env.h"

namespace zqk::test {
namespace {

namespace fs = std::filesystem;

std::string scratch(const std::string& name) {
  std::string base = std::getenv("ZQK_TEST_TMP") ? std::getenv("ZQK_TEST_TMP") : ZQK_BINARY_DIR "/testtmp";
  std::string dir = base + "/" + name + "-" + std::to_string(getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

Bytes fileBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

// Decodes every MSZIP folder of the cabinet and compares each of its files
// with what cabextract wrote for it under dir. Returns the files compared.
size_t checkCabinet(const std::string& cabPath, const std::string& dir) {
  Cabinet cab;
  std::string why;
  EXPECT_TRUE(cabFolders(fileBytes(cabPath), &cab, &why)) << why;
  size_t compared = 0;
  for (size_t f = 0; f < cab.folders.size(); ++f) {
    const CabFolder& folder = cab.folders[f];
    if ((folder.compression & 15) != 1) continue;
    SCOPED_TRACE("folder " + std::to_string(f));
    Bytes first;
    for (bool careful : {false, true}) {
      for (uint32_t piece : {65536u, 0u, 1u}) {
        MemSource src(folder.packed);
        Decoder d;
        EXPECT_EQ(d.open(src.handle(), IOCOMPRESS_MSZIP), 0);
        if (d.h() == nullptr) return compared;
        compress::flateSetCareful(d.s(), careful);
        Bytes out;
        EXPECT_EQ(readToEnd(d.h(), piece, &out), IOERR_EOF);
        EXPECT_EQ(out.size(), folder.unpackedSize);
        if (first.empty()) first = out;
        EXPECT_TRUE(out == first) << (careful ? "careful" : "fast") << " piece " << piece;
      }
    }
    for (const CabFile& file : cab.files) {
      if (file.folder != f) continue;
      SCOPED_TRACE(file.name);
      std::string name = file.name;
      for (char& c : name)
        if (c == '\\') c = '/';
      Bytes expect = fileBytes(dir + "/" + name);
      EXPECT_LE(uint64_t{file.offset} + file.size, first.size());
      if (uint64_t{file.offset} + file.size > first.size()) continue;
      EXPECT_TRUE(std::equal(expect.begin(), expect.end(), first.begin() + file.offset) && expect.size() == file.size);
      ++compared;
    }
  }
  return compared;
}

void cabextract(const std::string& cab, const std::string& dir) {
  std::string log;
  ASSERT_EQ(runCommand("cabextract -q -d '" + dir + "' '" + cab + "' 2>&1", &log), 0) << log;
}

TEST(Mszip, GcabCabinetsDecodeLikeCabextract) {
  const std::string dir = scratch("mszip-gcab");
  // Text, binary from the system, zeros and noise: more than one window's
  // worth, so the stream spills, and many 32 KiB data blocks.
  std::mt19937 rnd(8);
  std::string text;
  while (text.size() < 400000) text += std::to_string(rnd() % 1000) + (rnd() % 7 ? " words " : "\n");
  Bytes noise(70000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(rnd());
  Bytes bin = fileBytes("/usr/bin/cmake");
  bin.resize(600000);
  struct Member {
    const char* name;
    Bytes data;
  } members[] = {{"text.txt", Bytes(text.begin(), text.end())},
                 {"cmake.bin", bin},
                 {"zeros.bin", Bytes(100000, 0)},
                 {"noise.bin", noise},
                 {"empty.bin", {}}};
  std::string list;
  for (const Member& m : members) {
    writeFile(dir + "/" + m.name, std::string(m.data.begin(), m.data.end()));
    list += std::string(" '") + m.name + "'";
  }
  std::string log;
  ASSERT_EQ(runCommand("cd '" + dir + "' && gcab -c -z all.cab" + list + " 2>&1", &log), 0) << log;
  fs::create_directories(dir + "/out");
  cabextract(dir + "/all.cab", dir + "/out");
  EXPECT_EQ(checkCabinet(dir + "/all.cab", dir + "/out"), 5u);
  fs::remove_all(dir);
}

// Cabinets written by Microsoft's makecab and cabarc, whose MSZIP blocks
// keep the history of the blocks before them.
TEST(Mszip, MakecabAndCabarcFixtures) {
  const std::string dir = scratch("mszip-fixtures");
  size_t compared = 0;
  for (const char* cab : {"libmspack-cabd/mszip_lzx_qtm.cab", "libmspack-cabd/normal_2files_2folders.cab",
                          "libarchive/test_read_format_cab_2.cab", "node-cabarc/mszip.cab"}) {
    SCOPED_TRACE(cab);
    const std::string out = dir + "/" + std::to_string(compared);
    fs::create_directories(out);
    const std::string path = std::string(ZQK_SHARED_FIXTURES "/cab/") + cab;
    std::string log;
    // cabextract refuses the Quantum and LZX folders of some of them only
    // when it cannot decode them; every MSZIP file is written.
    runCommand("cabextract -q -d '" + out + "' '" + path + "' 2>&1", &log);
    compared += checkCabinet(path, out);
  }
  EXPECT_GE(compared, 8u);
  fs::remove_all(dir);
}

// Broken MSZIP data from libmspack's regression cabinets ends with an error
// or short, never with the file's full size.
TEST(Mszip, BrokenFixturesFail) {
  for (const char* cab : {"cve-2010-2800-mszip-infinite-loop.cab", "cve-2015-4470-mszip-over-read.cab"}) {
    SCOPED_TRACE(cab);
    Cabinet c;
    std::string why;
    ASSERT_TRUE(cabFolders(fileBytes(std::string(ZQK_SHARED_FIXTURES "/cab/libmspack-cabd/") + cab), &c, &why))
        << why;
    ASSERT_EQ(c.folders.size(), 1u);
    ASSERT_FALSE(c.files.empty());
    MemSource src(c.folders[0].packed);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_MSZIP), 0);
    Bytes out;
    IOERR end = readToEnd(d.h(), 65536, &out);
    EXPECT_TRUE(end != IOERR_EOF || out.size() < uint64_t{c.files[0].offset} + c.files[0].size)
        << "end " << end << ", " << out.size() << " bytes";
  }
}

}  // namespace
}  // namespace zqk::test
