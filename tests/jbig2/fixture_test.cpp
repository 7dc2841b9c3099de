// Whole JBIG2 files of the shared fixtures, through the page reader over
// decoder type 23, against jbig2dec. Every file is either decoded, and then
// each page equals jbig2dec's bit for bit, or refused for a segment type or
// coding the decoder does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz/jbig2_page.h"
#include "fuzz/jbig2_reference.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

fs::path fixtureRoot() { return fs::path(ZQK_SHARED_FIXTURES) / "jbig2"; }

struct Fixture {
  std::string name;
  std::vector<uint8_t> bytes;
  bool embedded;
};

// Every .jb2 and .jbig2 file; the embedded github-21 stream gets its globals in front.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  for (const auto& e : fs::recursive_directory_iterator(fixtureRoot())) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".jb2" && ext != ".jbig2")) continue;
    Fixture f{fs::relative(e.path(), fixtureRoot()).string(), readFile(e.path()), false};
    static constexpr uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    f.embedded = f.bytes.size() < 8 || !std::equal(kId, kId + 8, f.bytes.begin());
    if (f.name == "pdfbox/github-21.jb2") {
      std::vector<uint8_t> glob = readFile(fixtureRoot() / "pdfbox/github-21.glob");
      f.bytes.insert(f.bytes.begin(), glob.begin(), glob.end());
    }
    all.push_back(std::move(f));
  }
  std::sort(all.begin(), all.end(), [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
  return all;
}

std::string md5Hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[16];
  UTMD5(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// Files jbig2dec 0.19 decodes wrongly (several referred dictionaries;
// Huffman-coded refinement, whose data it reads with an arithmetic decoder
// started at the segment's start): the page's raster md5 from MANIFEST.txt,
// that of the serenity reference image, stands in for it.
constexpr const char* kSerenityPage = "cf9fa4d02110fdaead640de90c2f57aa";
const std::map<std::string, std::string> kJbig2decWrong = {
    {"serenity/bitmap-symbol-manyrefs.jbig2", kSerenityPage},
    {"gobig2-embedded/bitmap-symbol-manyrefs-obj5.jb2", kSerenityPage},
    {"serenity/bitmap-symbol-symhuffrefineone.jbig2", kSerenityPage},
    {"gobig2-embedded/bitmap-symbol-symhuffrefineone-obj5.jb2", kSerenityPage},
    {"serenity/bitmap-symbol-texthuffrefine.jbig2", kSerenityPage},
    {"gobig2-embedded/bitmap-symbol-texthuffrefine-obj5.jb2", kSerenityPage},
    {"serenity/bitmap-symbol-texthuffrefineB15.jbig2", kSerenityPage},
    {"gobig2-embedded/bitmap-symbol-texthuffrefineB15-obj5.jb2", kSerenityPage},
};

// What the refused files are refused for, with counts, so that a file that
// decodes today cannot slip into the refused group: halftone and pattern
// dictionaries (16), refinement regions (40, 42, 43), custom tables (53);
// MMR, template 3 or non-nominal adaptive pixels in a generic region;
// dictionaries that reuse an earlier one's contexts (at open) or aggregate
// several instances per symbol (at read; also the two UBC files whose
// refinement data is bad, 042_13 and 042_14).
const std::map<std::string, int> kRefusals = {
    {"generic region refused at open", 29}, {"segment type 16", 73}, {"segment type 40", 6},
    {"segment type 42", 24},                {"segment type 43", 2},  {"segment type 53", 13},
    {"symbol dictionary refused", 12},      {"symbol dictionary refused at open", 4},
};

TEST(Jbig2Fixtures, DecodedPagesEqualTheReferenceOrAreRefused) {
  const std::vector<Fixture> all = fixtures();
  ASSERT_GT(all.size(), 250u);
  std::map<std::string, int> refusals;
  int decoded = 0, refused = 0, bad = 0;
  for (const Fixture& f : all) {
    SCOPED_TRACE(f.name);
    jbig2page::Result ours = jbig2page::decodeFile(f.bytes.data(), f.bytes.size());
    if (ours.outcome == jbig2page::Outcome::refused) {
      ++refused;
      ++refusals[ours.reason];
      std::printf("refused  %s: %s\n", f.name.c_str(), ours.reason.c_str());
      continue;
    }
    bool same = ours.outcome == jbig2page::Outcome::decoded;
    EXPECT_TRUE(same) << ours.reason << " " << ours.code;
    auto wrong = kJbig2decWrong.find(f.name);
    if (same && wrong != kJbig2decWrong.end()) {
      EXPECT_EQ(ours.pages.size(), 1u);
      same = ours.pages.size() == 1 && md5Hex(ours.pages[0].rows) == wrong->second;
    } else if (same) {
      std::vector<jbig2page::Page> ref;
      EXPECT_TRUE(jbig2page::referenceDecode(f.bytes.data(), f.bytes.size(), f.embedded, &ref));
      same = ours.pages.size() == ref.size();
      for (size_t i = 0; same && i < ref.size(); ++i)
        same = ours.pages[i].width == ref[i].width && ours.pages[i].height == ref[i].height &&
               ours.pages[i].rows == ref[i].rows;
    }
    EXPECT_TRUE(same);
    ++(same ? decoded : bad);
    std::printf("%s %s: %zu page(s) %s\n", same ? "decoded " : "MISMATCH", f.name.c_str(), ours.pages.size(),
                ours.reason.c_str());
  }
  std::printf("fixtures: %zu; decoded bit-exactly: %d; refused: %d; wrong or failed: %d\n", all.size(), decoded,
              refused, bad);
  for (const auto& kv : refusals) std::printf("  refused %3d  %s\n", kv.second, kv.first.c_str());
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(refusals, kRefusals);
}

}  // namespace
}  // namespace zqk::test
