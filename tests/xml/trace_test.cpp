// Tag, attribute and text traces against Python's expat (namespace mode) on
// a generated corpus and on XML parts of LibreOffice documents, each in
// UTF-8 with and without a byte-order mark and in UTF-16 of both byte orders
// with and without one, read whole and in short pieces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/test_env.h"
#include "xml/xml_support.h"

namespace {

using zqk::test::Bytes;

const char* const kVariants[] = {"", ".u8bom", ".u16le", ".u16lebom", ".u16be", ".u16bebom"};
const char* const kFixtures[] = {"odt_content.xml", "odt_styles.xml", "docx_document.xml", "docx_styles.xml"};
constexpr int kCorpusSize = 60;

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The namespaces and names of expat's .names file.
void readNames(const std::string& path, std::vector<std::string>* uris,
               std::map<std::string, std::vector<std::string>>* names) {
  std::istringstream in(zqk::test::readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string uri, n;
    f >> uri;
    if (uri == "-") continue;  // no namespace: never resolved
    uris->push_back(uri);
    while (f >> n) (*names)[uri].push_back(n);
  }
}

class ExpatTraces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(zqk::test::makeTempDir("xmltrace"));
    const std::string script = "/usr/bin/python3 '" ZQK_XML_SCRIPTS "/expat_trace.py' ";
    ASSERT_EQ(zqk::test::runCommand(script + "corpus '" + *dir_ + "' " + std::to_string(kCorpusSize)), 0);
    for (const char* f : kFixtures)
      std::filesystem::copy_file(std::string(ZQK_TEST_DATA) + "/xml/" + f, *dir_ + "/" + f);
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(*dir_)) all += " '" + e.path().string() + "'";
    ASSERT_EQ(zqk::test::runCommand(script + "variants" + all), 0);
    all.clear();
    for (const auto& e : std::filesystem::directory_iterator(*dir_)) all += " '" + e.path().string() + "'";
    ASSERT_EQ(zqk::test::runCommand(script + "trace" + all), 0) << "python3 with xml.parsers.expat is needed";
  }
  static void TearDownTestSuite() { delete dir_; }

  // Compares our trace of base + variant with expat's, read whole and with
  // reads cut at cap bytes.
  void compare(const std::string& base, uint32_t cap = 0) {
    for (const char* v : kVariants) {
      const std::string path = *dir_ + "/" + base + v;
      std::vector<std::string> uris;
      std::map<std::string, std::vector<std::string>> names;
      readNames(path + ".names", &uris, &names);
      zqk::test::Trace t = zqk::test::traceOf(readBytes(path), uris, names, cap);
      EXPECT_EQ(t.end, UTXML_EEND) << path;
      EXPECT_EQ(t.text, zqk::test::readFile(path + ".trace")) << path << " cap " << cap;
    }
  }

  static std::string* dir_;
};
std::string* ExpatTraces::dir_ = nullptr;

TEST_F(ExpatTraces, GeneratedCorpus) {
  for (int i = 0; i < kCorpusSize; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "doc%03d.xml", i);
    compare(name, i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 7);
  }
}

TEST_F(ExpatTraces, LibreOfficeDocuments) {
  for (const char* f : kFixtures) {
    compare(f);
    compare(f, 13);
  }
}

// A document of several blocks, whose UTF-8 characters straddle block
// boundaries: its UTF-16 forms trace as its UTF-8 form does.
TEST_F(ExpatTraces, DocumentsLongerThanTheReadAheadBlock) {
  std::string body;
  for (const char* f : kFixtures) {
    std::string s = zqk::test::readFile(std::string(ZQK_TEST_DATA) + "/xml/" + f);
    body += s.substr(s.find("?>") + 2);
  }
  std::string doc = "<r>";
  for (int i = 0; doc.size() < 300000; ++i) doc += (i % 2 ? "<x>\xC3\xA9</x>" : "<y a='\xE4\xB8\xAD'/>") + body;
  doc += "</r>";
  std::u16string wide;
  for (size_t i = 0; i < doc.size();) {
    const unsigned char b = doc[i];
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) c = c << 6 | (doc[i + k] & 0x3F);
    if (c > 0xFFFF) wide += char16_t(0xD800 + ((c - 0x10000) >> 10)), c = 0xDC00 + ((c - 0x10000) & 0x3FF);
    wide += char16_t(c);
    i += n;
  }
  Bytes le{0xFF, 0xFE}, be;
  for (char16_t c : wide) {
    le.push_back(uint8_t(c)), le.push_back(uint8_t(c >> 8));
    be.push_back(uint8_t(c >> 8)), be.push_back(uint8_t(c));
  }
  const zqk::test::Trace want = zqk::test::traceOf(Bytes(doc.begin(), doc.end()), {}, {});
  EXPECT_EQ(want.end, UTXML_EEND);
  EXPECT_GT(want.text.size(), 100000u);
  for (const Bytes& b : {le, be}) {
    const zqk::test::Trace got = zqk::test::traceOf(b, {}, {}, 4097);
    EXPECT_EQ(got.end, UTXML_EEND);
    EXPECT_TRUE(got.text == want.text);  // (too long to print)
  }
}

}  // namespace
