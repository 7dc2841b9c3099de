// XML tag reading: every tag and attribute of a 50 MiB UTF-8 document (half
// generated office-like paragraphs, half the XML of the committed LibreOffice
// fixtures repeated, all inside one root), read by UTXMLReadNextTag and
// UTXMLGetNextAttribute over a memory stream with four tag maps registered,
// and by expat's XML_Parse with a start-element handler that walks the
// attributes. Both count tags and attributes; the counts must agree.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "ratio_reporter.h"
#include "zqkut.h"

namespace {

constexpr size_t kDocBytes = 50u << 20;

std::string fixtureBody(const char* name) {
  std::ifstream in(std::string(ZQK_XML_FIXTURES) + "/" + name, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The generated document already carries an XML declaration, and XML allows one only at the very
  // start, so each fixture's own is cut off: the text resumes two characters after the first "?>".
  // A fixture without that mark is used whole.
  const size_t decl = s.find("?>");
  return decl == std::string::npos ? s : s.substr(decl + 2);
}

// Built once, on the first call, and shared by both benchmarks, so they parse the very same bytes.
const std::string& document() {
  static const std::string doc = [] {
    std::string d =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:body "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">";
    // The fixed seed makes the generated half identical on every run, which keeps throughput
    // comparable between runs.
    std::mt19937 rng(36);
    // The entity references and two-byte UTF-8 sequences put more than plain ASCII in front of
    // both parsers.
    const char* words[] = {"report", "value", "the", "and", "q&amp;a", "&lt;tag&gt;", "caf\xC3\xA9", "\xD7\xA9\xD7\x9C"};
    // Size is tested only between whole paragraphs, so this half ends slightly past 25 MiB and
    // never inside an element.
    while (d.size() < kDocBytes / 2) {
      d += "<text:p text:style-name=\"P" + std::to_string(rng() % 40) + "\">";
      for (int i = 0, n = 3 + rng() % 12; i < n; ++i) {
        const bool span = rng() % 4 == 0;
        if (span) d += "<text:span text:style-name=\"T" + std::to_string(rng() % 9) + "\">";
        d += words[rng() % 8];
        if (span) d += "</text:span>";
        d += ' ';
      }
      // About one paragraph in five gets empty elements, one with an attribute and one without.
      if (rng() % 5 == 0) d += "<text:s text:c=\"2\"/><text:tab/>";
      d += "</text:p>\n";
    }
    const std::string fixtures = fixtureBody("odt_content.xml") + fixtureBody("odt_styles.xml") +
                                 fixtureBody("docx_document.xml") + fixtureBody("docx_styles.xml");
    while (d.size() < kDocBytes) d += fixtures;
    d += "</office:body>";
    return d;
  }();
  return doc;
}

// In each map the names stand in ascending order with ids from 1. The entry count is passed by
// hand at registration, so adding a name here means raising that number too.
const UTXMLTagName kOffice[] = {{1, "automatic-styles"}, {2, "body"}, {3, "document-content"}, {4, "text"}};
const UTXMLTagName kText[] = {{1, "h"}, {2, "list"}, {3, "list-item"}, {4, "p"}, {5, "s"}, {6, "span"}, {7, "tab"}};
const UTXMLTagName kStyle[] = {{1, "default-style"}, {2, "paragraph-properties"}, {3, "style"}, {4, "text-properties"}};
const UTXMLTagName kWord[] = {{1, "b"}, {2, "body"}, {3, "p"}, {4, "pPr"}, {5, "r"}, {6, "rPr"}, {7, "t"}};

struct Counts {
  uint64_t tags = 0, attributes = 0;
};
// Each iteration overwrites its side's total instead of adding to it, so these hold one pass over
// the document however many iterations ran.
Counts gOurs, gExpat;

void BM_ZqkXmlTags(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    IOMemSpec spec{};
    spec.recordSize = sizeof spec;
    spec.data = const_cast<char*>(doc.data());
    spec.size = uint32_t(doc.size());
    spec.capacity = spec.size;
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) state.SkipWithError("open");
    // Reader and stream are set up anew for each pass, so their setup and teardown are timed, as
    // parser creation is on the expat side.
    UTXMLReader r;
    UTXMLInit(&r, h);
    UTXMLAddTagMap(&r, "urn:oasis:names:tc:opendocument:xmlns:office:1.0", 1, 1, kOffice, 4);
    UTXMLAddTagMap(&r, "urn:oasis:names:tc:opendocument:xmlns:text:1.0", 2, 2, kText, 7);
    UTXMLAddTagMap(&r, "urn:oasis:names:tc:opendocument:xmlns:style:1.0", 3, 3, kStyle, 4);
    UTXMLAddTagMap(&r, "http://schemas.openxmlformats.org/wordprocessingml/2006/main", 4, 4, kWord, 7);
    Counts c;
    UTXMLTag tag;
    for (;;) {
      const char16_t* local;
      const int16_t rc = UTXMLReadNextTag(&r, &tag, &local);
      // Text is passed over; any other nonzero result ends the pass, whether end of input or an
      // error. An early stop shows up as a lower count than expat's.
      if (rc == UTXML_TEXT) continue;
      if (rc) break;
      if ((tag.flags & UTXML_ENDTAG) || local[0] == '?') continue;  // expat reports no processing instruction
      ++c.tags;
      uint32_t mv, nl, vl;
      const char16_t *n, *v;
      while (UTXMLGetNextAttribute(&r, &mv, &n, &v, &nl, &vl) == 0) {
        benchmark::DoNotOptimize(v);
        ++c.attributes;
      }
    }
    // The reader was initialised on this handle, so it is released before the handle is closed.
    UTXMLDeInit(&r);
    h->Close(h);
    gOurs = c;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void XMLCALL onStart(void* user, const XML_Char*, const XML_Char** attrs) {
  Counts* c = static_cast<Counts*>(user);
  ++c->tags;
  // Expat passes names and values alternately, ended by a null: {n1, v1, n2, v2, null} takes two
  // steps and counts two attributes.
  for (; attrs[0]; attrs += 2) {
    benchmark::DoNotOptimize(attrs[1]);
    ++c->attributes;
  }
}

void BM_ExpatTags(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    Counts c;
    // A parser made this way does no namespace processing, so xmlns declarations reach the handler
    // as ordinary attributes and are counted; the root element alone gives two.
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &c);
    XML_SetStartElementHandler(p, onStart);
    // The final 1 marks this buffer as the whole document, so expat also reports an element left
    // unclosed at its end.
    if (XML_Parse(p, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) state.SkipWithError("expat");
    XML_ParserFree(p);
    gExpat = c;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

// Both registrations need the same options: these become part of the run name, and the reporter
// pairs runs only when what follows the prefix is equal.
BENCHMARK(BM_ZqkXmlTags)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ExpatTags)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Asking for the size here also builds the document before any timing starts.
  std::printf("document: %zu bytes\n", document().size());
  zqk::bench::RatioReporter reporter({{"BM_ZqkXmlTags", "BM_ExpatTags", "expat"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("tags: ours %llu, expat %llu; attributes: ours %llu, expat %llu\n",
              (unsigned long long)gOurs.tags, (unsigned long long)gExpat.tags,
              (unsigned long long)gOurs.attributes, (unsigned long long)gExpat.attributes);
  benchmark::Shutdown();
  // Differing counts make the process exit with 1, so a throughput ratio from unequal work does
  // not pass as success.
  return gOurs.tags == gExpat.tags && gOurs.attributes == gExpat.attributes ? 0 : 1;
}
