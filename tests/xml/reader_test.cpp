// The XML reader: encodings, tags, empty elements, text, attributes,
// entities, markup declarations, namespaces and tag maps, skipping, state,
// malformed documents and stream failures.
#include <gtest/gtest.h>

#include "xml/xml_support.h"

namespace {

using zqk::test::XmlDoc;

// Both tables are sorted by name, as the binary search over them needs. The name "a" has id 1 here
// and 7 in the other table, so a test can tell from the id which map answered.
const UTXMLTagName kTags[] = {{1, "a"}, {2, "b"}, {3, "item"}, {4, "root"}};
const UTXMLTagName kOther[] = {{7, "a"}, {8, "x"}};

// The first bytes decide the unit size: 1 for UTF-8, 2 for UTF-16 of either byte order. A
// byte-order mark is passed over, so reading starts at position 3 or 2. Without a mark, the side
// on which the NUL stands next to '<' tells the byte order. Anything that starts otherwise, even
// with a space, is refused.
TEST(XmlInit, EncodingDetection) {
  struct Row {
    // A std::string with an explicit length, since the UTF-16 rows contain NUL bytes that would
    // cut a C string short.
    std::string bytes;
    int16_t want;
    uint32_t unitSize;
    uint64_t position;
  };
  const Row rows[] = {
      {"<a/>", 0, 1, 0},
      {"\xEF\xBB\xBF<a/>", 0, 1, 3},
      {std::string("\xFF\xFE<\0a\0/\0>\0", 10), 0, 2, 2},
      {std::string("\xFE\xFF\0<\0a\0/\0>", 10), 0, 2, 2},
      {std::string("<\0a\0/\0>\0", 8), 0, 2, 0},
      {std::string("\0<\0a\0/\0>", 8), 0, 2, 0},
      {" <a/>", UTXML_EENCODING, 0, 0},
      {"\xEF\xBB<a/>", UTXML_EENCODING, 0, 0},
      {"<", UTXML_EENCODING, 0, 0},
      {"", UTXML_EENCODING, 0, 0},
      {"a<b/>", UTXML_EENCODING, 0, 0},
  };
  for (const Row& r : rows) {
    XmlDoc doc(r.bytes);
    EXPECT_EQ(doc.initResult(), r.want) << r.bytes;
    // A refused document has no usable reader state, so the checks of unit size, position and
    // first tag apply to accepted rows.
    if (r.want) continue;
    EXPECT_EQ(doc.r()->unitSize, r.unitSize);
    EXPECT_EQ(doc.r()->position, r.position);
    UTXMLTag tag;
    int16_t rc;
    EXPECT_EQ(doc.next(&tag, &rc), "a");
    EXPECT_EQ(tag.flags, UTXML_EMPTY);
  }
  EXPECT_EQ(UTXMLInit(nullptr, nullptr), UTXML_ENULL);
  UTXMLReader r;
  EXPECT_EQ(UTXMLInit(&r, nullptr), UTXML_ENULL);
  EXPECT_EQ(UTXMLReadNextTag(nullptr, nullptr, nullptr), UTXML_ENULL);
  // A reader that failed to start, or was released, refuses every read.
  XmlDoc bad(std::string(" <a/>"));
  UTXMLTag tag;
  EXPECT_EQ(UTXMLReadNextTag(bad.r(), &tag, nullptr), UTXML_ENULL);
  EXPECT_EQ(UTXMLReadContent(bad.r(), 1, nullptr, 0, nullptr), UTXML_ENULL);
  EXPECT_EQ(UTXMLSkipContent(bad.r()), UTXML_ENULL);
  XmlDoc done(std::string("<a/>"));
  // The destructor of XmlDoc releases this reader once more, so a second UTXMLDeInit has to be
  // harmless.
  EXPECT_EQ(UTXMLDeInit(done.r()), 0);
  EXPECT_EQ(UTXMLReadNextTag(done.r(), &tag, nullptr), UTXML_ENULL);
  // With no current tag the attribute call answers "not found", where the tag call above answers
  // with the null error.
  EXPECT_EQ(UTXMLGetNextAttribute(done.r(), nullptr, nullptr, nullptr, nullptr, nullptr), UTXML_ENOTFOUND);
}

// Reads every event of s as "S name", "E name", "T text" or the final code.
std::string events(const std::string& s, uint32_t cap = 0, uint32_t options = 0) {
  // The cap limits how many bytes one stream read delivers; 0 sets no limit.
  XmlDoc doc(s, cap);
  if (doc.initResult()) return "init " + std::to_string(doc.initResult());
  UTXMLSetOption(doc.r(), options, 1);
  std::string out;
  // The bound turns a reader that never reports an end into the result "loop" instead of a test
  // that hangs.
  for (int guard = 0; guard < 1000; ++guard) {
    UTXMLTag tag;
    int16_t rc;
    std::string name = doc.next(&tag, &rc);
    // Text is announced through a nonzero return code, so it must be handled before the check
    // below, which takes any other nonzero code as the end of the document.
    if (rc == UTXML_TEXT) {
      out += "T " + zqk::test::utf8(doc.content()) + "|";
      continue;
    }
    if (rc) return out + std::to_string(rc);
    // An empty element gives two events, such as "S b/|E b|": the slash comes from the empty flag,
    // which the start event carries and the end event does not.
    out += std::string(tag.flags & UTXML_ENDTAG ? "E " : "S ") + name + (tag.flags & UTXML_EMPTY ? "/" : "") + "|";
  }
  return out + "loop";
}

// The expected strings fix several rules. Tabs and line breaks directly after a tag are no text,
// but a space is. Comments, CDATA sections, DOCTYPE and conditional markers give no event, while
// the XML declaration appears as an empty element whose name starts with '?'. A prefix is left out
// of the local name. A stream that ends inside a tag gives -101, the ordinary end code, whereas
// one that ends inside a comment, CDATA section or DOCTYPE gives -103.
TEST(XmlTags, DocumentsAndTheirEvents) {
  struct Row {
    const char* doc;
    const char* want;
  };
  const Row rows[] = {
      {"<a><b/></a>", "S a|S b/|E b|E a|-101"},
      {"<a> <b>x</b>\n\t</a>", "S a|T  |S b|T x|E b|E a|-101"},
      {"<a>\n\t\r<b/></a>", "S a|S b/|E b|E a|-101"},
      {"<?xml version=\"1.0\"?><a/>", "S ?xml/|E ?xml|S a/|E a|-101"},
      {"<!-- c -- d --><a/><!---->", "S a/|E a|-101"},
      {"<!DOCTYPE a [ <!ENTITY x \"<>\"> ]><a/>", "S a/|E a|-101"},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "S a/|E a|-101"},
      {"<a><![CDATA[<b>]]></a>", "S a|E a|-101"},
      {"<a><![if !x]><b/><![endif]></a>", "S a|S b/|E b|E a|-101"},
      {"<a >text &amp; &lt;more&gt;</a >", "S a|T text & <more>|E a|-101"},
      {"<a\n/>", "S a/|E a|-101"},
      {"<a:b xmlns:a='u'/>", "S b/|E b|-101"},
      // Bad markup.
      {"<!X><a/>", "-103"},
      {"<a><!-- open", "S a|-103"},
      {"<a><![CDATA[ open", "S a|-103"},
      {"<!DOCTYPE a [ <!ENTITY", "-103"},
      {"<!DOCTYPE", "-103"},
      {"<a\"b/>", "-103"},
      {"<a<b/>", "-103"},
      {"< />", "-103"},
      {"<:a/>", "-103"},
      {"<a:b:c/>", "-103"},
      {"<a b/>", "-103"},
      {"<a b=c/>", "-103"},
      {"<a b='<'/>", "-103"},
      {"<a b='x' / >", "-103"},
      {"<a b:c:d='1'/>", "-103"},
      {"<a =\"1\"/>", "-103"},
      // The stream ending inside a tag.
      {"<a b='1", "-101"},
      {"<a", "-101"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(events(r.doc), r.want) << r.doc;
    // With one byte per read, each multi-byte token is split over several reads, and the events
    // must not change.
    EXPECT_EQ(events(r.doc, 1), r.want) << r.doc << " byte by byte";
  }
}

TEST(XmlTags, EmptyElementAnswersItsEndTagWithoutReading) {
  XmlDoc doc(std::string("<a><b k='1'/></a>"));
  UTXMLTag tag;
  int16_t rc;
  doc.next(&tag, &rc);
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  EXPECT_EQ(tag.flags, UTXML_EMPTY);
  // The counts are taken after the start event of b. If they are equal after the next call, the
  // end event came from what the reader already held, with no access to the stream.
  const int reads = doc.source().calls(zqk::test::MemSource::read);
  const int seeks = doc.source().calls(zqk::test::MemSource::seek);
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  EXPECT_EQ(tag.flags, UTXML_ENDTAG);
  EXPECT_EQ(doc.source().calls(zqk::test::MemSource::read), reads);
  EXPECT_EQ(doc.source().calls(zqk::test::MemSource::seek), seeks);
}

TEST(XmlContent, ReadOnlyAfterTextUnlessForced) {
  XmlDoc doc(std::string("<a>one<b/> two</a>"));
  UTXMLTag tag;
  int16_t rc;
  doc.next(&tag, &rc);
  char16_t buf[16];
  // A start value that no read here can produce, so the check for 0 proves that the count is
  // written even when nothing is delivered.
  uint32_t n = 99;
  // No text announced yet: nothing unless forced.
  EXPECT_EQ(UTXMLReadContent(doc.r(), 0, buf, 16, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(UTXMLReadContent(doc.r(), 1, buf, 2, &n), 0);
  // Both units of the buffer hold text, so the count includes no terminator and the caller must
  // use n rather than look for a zero. The "e" that did not fit stays in the stream, and the next
  // tag read announces it as text.
  EXPECT_EQ(std::u16string(buf, n), u"on");
  EXPECT_EQ(doc.next(&tag, &rc), "");
  EXPECT_EQ(rc, UTXML_TEXT);
  EXPECT_EQ(doc.content(), u"e");
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  // Takes the end event of the empty element b, so that the following call meets the text " two".
  doc.next(&tag, &rc);
  // Text met and then skipped by the next read.
  EXPECT_EQ(doc.next(&tag, &rc), "");
  EXPECT_EQ(rc, UTXML_TEXT);
  // The announced text was not fetched, so this call passes over it and goes on to the end tag.
  EXPECT_EQ(doc.next(&tag, &rc), "a");
  EXPECT_EQ(tag.flags, UTXML_ENDTAG);
  EXPECT_EQ(UTXMLSkipContent(doc.r()), 0);
}

// A reference to an invalid code point becomes one U+FFFD, so the six in the second row give six.
// One above U+FFFF becomes a surrogate pair. An unknown entity stays in the text as written, and a
// numeric reference counts even without its semicolon. Malformed UTF-8 gives U+FFFF instead: 0xE9
// before 't' fails alone and 't' is read again, while 0xFE takes the six continuation bytes after
// it into a single U+FFFF.
TEST(XmlContent, EntitiesAndCharacterReferences) {
  struct Row {
    const char* text;
    std::u16string want;
  };
  const Row rows[] = {
      {"&#65;&#x41;&lt;&gt;&amp;&quot;&apos;", u"AA<>&\"'"},
      {"&#0;&#xD800;&#xFFFE;&#1;&#x110000;&#99999999999;", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#x1F600;&#65536;", u"\U0001F600\U00010000"},
      {"&unknown; &ampx; &lol9; &am", u"&unknown; &ampx; &lol9; &am"},
      {"&#65", u"A"},
      {"&#65 x", u"A x"},
      {"a&b", u"a&b"},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"\u00E9\u4E2D\U0001F600"},
      {"\xE9t\xE9", u"\uFFFFt\uFFFF"},  // Latin-1 bytes: no continuation, read again
      {"\x80\xFE\x80\x80\x80\x80\x80\x80x", u"\uFFFF\uFFFFx"},
  };
  for (const Row& r : rows) {
    XmlDoc doc(std::string("<a>") + r.text + "</a>");
    UTXMLTag tag;
    int16_t rc;
    doc.next(&tag, &rc);
    EXPECT_EQ(doc.next(&tag, &rc), "");
    EXPECT_EQ(rc, UTXML_TEXT) << r.text;
    EXPECT_EQ(doc.content(), r.want) << r.text;
    // Finding the end tag shows that the text stopped at the right place. In the row ending in
    // 0xE9, the failed sequence must give back the '<' that follows it, or the end tag would be
    // lost.
    EXPECT_EQ(doc.next(&tag, &rc), "a") << r.text;
  }
  // A surrogate pair is never split over two reads.
  XmlDoc doc(std::string("<a>x\xF0\x9F\x98\x80</a>"));
  UTXMLTag tag;
  int16_t rc;
  doc.next(&tag, &rc);
  doc.next(&tag, &rc);
  char16_t buf[2];
  uint32_t n;
  EXPECT_EQ(UTXMLReadContent(doc.r(), 0, buf, 2, &n), 0);
  // "x" fills one of the two units and the pair needs two, so the call stops at 1 although more
  // text is pending. A count below the buffer size therefore does not mean that the text has
  // ended.
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(UTXMLReadContent(doc.r(), 0, buf, 2, &n), 0);
  EXPECT_EQ(std::u16string(buf, n), u"\U0001F600");
}

TEST(XmlAttributes, NamesValuesAndLengths) {
  XmlDoc doc(std::string("<a k=\"1\" long = 'x&#65;&lt;y' empty=\"\" q='\"' p:n='v' xmlns:p='ns'/>"));
  // Registers the namespace "ns" with map id 5 and map value 55; attributes report the value, not
  // the id. The prefix p is used in p:n before xmlns:p declares it in the same tag, so prefixes
  // can be resolved only once the whole tag has been read.
  ASSERT_EQ(UTXMLAddTagMap(doc.r(), "ns", 5, 55, kOther, 2), 0);
  UTXMLTag tag;
  int16_t rc;
  doc.next(&tag, &rc);
  struct Want {
    std::u16string name, value;
  };
  // The attributes are expected in document order, with references already decoded. The
  // declaration xmlns:p is listed like any other attribute, under the local name "p".
  const Want want[] = {{u"k", u"1"}, {u"long", u"xA<y"}, {u"empty", u""}, {u"q", u"\""}, {u"n", u"v"}, {u"p", u"ns"}};
  for (const Want& w : want) {
    uint32_t mv, nl, vl;
    const char16_t *n, *v;
    ASSERT_EQ(UTXMLGetNextAttribute(doc.r(), &mv, &n, &v, &nl, &vl), 0);
    EXPECT_EQ(std::u16string(n), w.name);
    EXPECT_EQ(std::u16string(v), w.value);
    // Both lengths count the terminating zero: "xA<y" has 4 units and reports 5, and an empty
    // value reports 1.
    EXPECT_EQ(nl, w.name.size() + 1);
    EXPECT_EQ(vl, w.value.size() + 1);
  }
  EXPECT_EQ(UTXMLGetNextAttribute(doc.r(), nullptr, nullptr, nullptr, nullptr, nullptr), UTXML_ENOTFOUND);
  // Start values that differ from null and 0, so the failed lookup further down shows that it
  // clears both outputs.
  const char16_t* v = u"unset";
  uint32_t vl = 9;
  // Unprefixed attributes carry the tag's map value (the tag is unresolved here).
  EXPECT_EQ(UTXMLGetAttribute(doc.r(), UTXML_NOTAG, "k", &v, &vl), 0);
  EXPECT_EQ(std::u16string(v), u"1");
  EXPECT_EQ(vl, 2u);
  EXPECT_EQ(UTXMLGetAttribute(doc.r(), 55, "n", &v, &vl), 0);
  EXPECT_EQ(std::u16string(v), u"v");
  EXPECT_EQ(UTXMLGetAttribute(doc.r(), 56, "n", &v, &vl), UTXML_ENOTFOUND);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(vl, 0u);
  EXPECT_EQ(UTXMLGetAttribute(doc.r(), 55, "missing", &v, &vl), UTXML_ENOTFOUND);
  UTXMLSetOption(doc.r(), UTXML_OPT_FALLBACK, 1);
  // The lookup for map value 56 that failed above now succeeds: with the option set, an attribute
  // of that name under another map value is accepted.
  EXPECT_EQ(UTXMLGetAttribute(doc.r(), 56, "n", &v, &vl), 0);
}

// The expected rows separate three outcomes. A known name in a mapped namespace gets all three
// numbers, so o:x gives map 2, tag 8 and value 20. An unknown name there, o:missing, keeps the map
// and its value but has no tag id. A namespace without a map (z) and an undeclared prefix (q) give
// nothing at all.
TEST(XmlNamespaces, ResolutionThroughTagMaps) {
  const std::string d =
      "<root xmlns='urn:main' xmlns:o='urn:other' xmlns:z='urn:none'>"
      "<item/><o:x/><o:a/><z:a/><q:a/><o:missing/></root>";
  struct Want {
    uint32_t mapId, tagId, mapValue;
  };
  // Each run builds a new document, because namespaces and options are part of the reader's state
  // and would carry over.
  auto run = [&](uint32_t options) {
    XmlDoc doc(d);
    EXPECT_EQ(UTXMLAddTagMap(doc.r(), "urn:main", 1, 10, kTags, 4), 0);
    EXPECT_EQ(UTXMLAddTagMap(doc.r(), "urn:other", 2, 20, kOther, 2), 0);
    UTXMLSetOption(doc.r(), options, 1);
    std::vector<Want> got;
    for (;;) {
      UTXMLTag tag;
      int16_t rc = UTXMLReadNextTag(doc.r(), &tag, nullptr);
      // Text would also end this loop through its nonzero code; the document has none between its
      // tags, so all elements are reached.
      if (rc) break;
      // End events repeat the element, so they are left out and each element counts once, which
      // gives the 7 entries checked below.
      if (!(tag.flags & UTXML_ENDTAG)) got.push_back({tag.mapId, tag.tagId, tag.mapValue});
    }
    return got;
  };
  const uint32_t N = UTXML_NOTAG;
  std::vector<Want> plain = run(0);
  const Want want[] = {{1, 4, 10}, {1, 3, 10}, {2, 8, 20}, {2, 7, 20}, {N, N, N}, {N, N, N}, {2, N, 20}};
  // An assertion rather than an expectation, because the loop below indexes all 7 entries.
  ASSERT_EQ(plain.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(plain[i].mapId, want[i].mapId) << i;
    EXPECT_EQ(plain[i].tagId, want[i].tagId) << i;
    EXPECT_EQ(plain[i].mapValue, want[i].mapValue) << i;
  }
  // Option bit 1: an undeclared prefix takes tag map 0; a declared namespace
  // without a map still resolves to nothing.
  std::vector<Want> fallback = run(UTXML_OPT_FALLBACK);
  EXPECT_EQ(fallback[4].mapId, N);
  EXPECT_EQ(fallback[5].mapId, 1u);
  EXPECT_EQ(fallback[5].tagId, 1u);
}

TEST(XmlNamespaces, DefaultFallbackAndDeclarationsReadTwice) {
  XmlDoc doc(std::string("<root><a/></root>"));
  UTXMLTag tag;
  ASSERT_EQ(UTXMLReadNextTag(doc.r(), &tag, nullptr), 0);
  EXPECT_EQ(tag.tagId, UTXML_NOTAG);  // no default, no option
  // The option and the map are set between two reads and take effect with the next tag: a, which
  // has no namespace, is now looked up in the first map and gets id 1.
  UTXMLSetOption(doc.r(), UTXML_OPT_FALLBACK, 1);
  ASSERT_EQ(UTXMLAddTagMap(doc.r(), "urn:main", 1, 10, kTags, 4), 0);
  ASSERT_EQ(UTXMLReadNextTag(doc.r(), &tag, nullptr), 0);
  EXPECT_EQ(tag.tagId, 1u);
  // A restored position does not declare the root's namespaces again.
  XmlDoc twice(std::string("<r xmlns:p='urn:main'><p:a/></r>"));
  ASSERT_EQ(UTXMLAddTagMap(twice.r(), "urn:main", 1, 10, kTags, 4), 0);
  // Saved before the first tag, so restoring it makes the reader go through the root and its
  // xmlns:p a second time.
  UTXMLStateInfo start;
  ASSERT_EQ(UTXMLGetStateInfo(twice.r(), &start), 0);
  ASSERT_EQ(UTXMLReadNextTag(twice.r(), &tag, nullptr), 0);
  ASSERT_EQ(UTXMLRestoreStateInfo(twice.r(), &start), 0);
  ASSERT_EQ(UTXMLReadNextTag(twice.r(), &tag, nullptr), 0);
  ASSERT_EQ(UTXMLReadNextTag(twice.r(), &tag, nullptr), 0);
  EXPECT_EQ(tag.tagId, 1u);
  // If the second pass added the declaration again this would be 2, and the table would grow with
  // each restore.
  EXPECT_EQ(twice.r()->namespaces.used, 1u);
}

TEST(XmlTagMaps, BinarySearch) {
  uint32_t id = 0;
  EXPECT_EQ(UTXMLFindStringInMap(u"item", kTags, 4, &id), 0);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(UTXMLFindStringInMap(u"a", kTags, 4, nullptr), 0);
  EXPECT_EQ(UTXMLFindStringInMap(u"root", kTags, 4, &id), 0);
  EXPECT_EQ(id, 4u);
  // The misses cover both ends and the gaps: "" and "A" sort before "a", "c" falls between "b" and
  // "item", "rooty" extends the last name, and "z" sorts after it.
  for (const char16_t* n : {u"", u"A", u"c", u"rooty", u"z"}) EXPECT_EQ(UTXMLFindStringInMap(n, kTags, 4, &id), -1);
  EXPECT_EQ(UTXMLFindStringInMap(u"a", kTags, 0, &id), -1);
  EXPECT_EQ(UTXMLFindStringInMap(u"a", nullptr, 4, &id), -1);
  // The entry without a name stands where "b" would sort, so the search has to cope with a null
  // name and report a miss.
  const UTXMLTagName holes[] = {{1, "a"}, {2, nullptr}, {3, "c"}};
  EXPECT_EQ(UTXMLFindStringInMap(u"b", holes, 3, &id), -1);
}

// The skipped item holds what could upset a search for its end: a '>' inside an attribute value,
// nested elements of the same name, an empty one among them, and a comment that contains a tag.
// Stopping at the first end tag named item would leave the reader inside the outer element, and
// the next tag would not be b.
TEST(XmlSkip, SkipTagToTheMatchingEnd) {
  const std::string d =
      "<root><item a='>'><item><b/>text<item/></item><x><!-- <item> --></x></item><b/>"
      "<long-element-name-" + std::string(300, 'n') + "><long-element-name-" + std::string(300, 'n') +
      "/></long-element-name-" + std::string(300, 'n') + "><b/></root>";
  for (uint32_t cap : {0u, 1u, 5u}) {
    XmlDoc doc(d, cap);
    // The elements have no namespace, so together with the option below this first map gives them
    // their ids. The long names are not in it and have to be matched by their text.
    ASSERT_EQ(UTXMLAddTagMap(doc.r(), "", 1, 10, kTags, 4), 0);
    UTXMLSetOption(doc.r(), UTXML_OPT_FALLBACK, 1);
    UTXMLTag tag;
    int16_t rc;
    doc.next(&tag, &rc);
    EXPECT_EQ(doc.next(&tag, &rc), "item");
    EXPECT_EQ(UTXMLSkipTag(doc.r(), &tag), 0);
    EXPECT_EQ(doc.next(&tag, &rc), "b");
    EXPECT_EQ(UTXMLSkipTag(doc.r(), &tag), 0);  // an empty element: its end tag
    // An element without a table entry, whose name is longer than 128 units.
    EXPECT_EQ(doc.next(&tag, &rc).size(), 318u);
    EXPECT_EQ(tag.tagId, UTXML_NOTAG);
    EXPECT_EQ(UTXMLSkipTag(doc.r(), &tag), 0);
    EXPECT_EQ(doc.next(&tag, &rc), "b");
    EXPECT_EQ(tag.flags, UTXML_EMPTY);
    // Skipping must leave the options as the caller set them.
    EXPECT_EQ(doc.r()->options, UTXML_OPT_FALLBACK);
  }
  XmlDoc cut(std::string("<a><a><b/>"));
  UTXMLTag tag;
  int16_t rc;
  cut.next(&tag, &rc);
  // The inner a is never closed and neither is the outer one, so the search runs into the end of
  // the stream and reports that.
  EXPECT_EQ(UTXMLSkipTag(cut.r(), &tag), UTXML_EEND);
}

TEST(XmlState, SaveAndRestore) {
  XmlDoc doc(std::string("<a><b/>x<c/></a>"));
  UTXMLTag tag;
  int16_t rc;
  doc.next(&tag, &rc);
  UTXMLStateInfo s;
  // Saved after the start tag of a, so a restore leads back to the place just before b, however
  // many events were read since.
  ASSERT_EQ(UTXMLGetStateInfo(doc.r(), &s), 0);
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  ASSERT_EQ(UTXMLRestoreStateInfo(doc.r(), &s), 0);
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  EXPECT_EQ(tag.flags, UTXML_EMPTY);
  // Ex makes the saved place of the last read current: b is read again.
  UTXMLStateInfo afterB;
  // At this point the start of b has been delivered and its end event is still due. The Ex call
  // returns to the start tag rather than to that end event.
  ASSERT_EQ(UTXMLGetStateInfo(doc.r(), &afterB), 0);
  ASSERT_EQ(UTXMLRestoreStateInfoEx(doc.r(), &afterB), 0);
  EXPECT_EQ(doc.next(&tag, &rc), "b");
  EXPECT_EQ(tag.flags, UTXML_EMPTY);
  doc.next(&tag, &rc);
  EXPECT_EQ(doc.next(&tag, &rc), "");
  EXPECT_EQ(rc, UTXML_TEXT);
  ASSERT_EQ(UTXMLGetStateInfo(doc.r(), &s), 0);
  // The announcement of text belongs to the saved state. Without it, the unforced content read
  // after the restore below would deliver nothing.
  EXPECT_EQ(s.contentPending, 1u);
  EXPECT_EQ(doc.content(), u"x");
  ASSERT_EQ(UTXMLRestoreStateInfo(doc.r(), &s), 0);
  EXPECT_EQ(doc.content(), u"x");
  // A seek the stream refuses.
  doc.source().failOn(zqk::test::MemSource::seek, 1, IOERR_FAIL);
  EXPECT_EQ(UTXMLRestoreStateInfo(doc.r(), &s), UTXML_ESTREAM);
}

TEST(XmlStream, FailuresGiveStreamErrors) {
  // The text runs past the first block: skipping it reads the stream again.
  const std::string big = "<a>" + std::string(200000, 'x') + "<b/></a>";
  // Passing over the text needs both a seek and a read, so each of them is made to fail in turn,
  // with a new document for each.
  for (auto op : {zqk::test::MemSource::read, zqk::test::MemSource::seek}) {
    XmlDoc doc(big);
    UTXMLTag tag;
    int16_t rc;
    EXPECT_EQ(doc.next(&tag, &rc), "a");
    doc.next(&tag, &rc);
    EXPECT_EQ(rc, UTXML_TEXT);
    // The failure is set after the text has been announced, so it strikes in the next call, which
    // has to skip that text.
    doc.source().failOn(op, 1, IOERR_FAIL);
    doc.next(&tag, &rc);
    EXPECT_EQ(rc, UTXML_ESTREAM);
    // The stream works again: the reader carries on from its position.
    EXPECT_EQ(doc.next(&tag, &rc), "b");
  }
}

// Each of the nine levels refers ten times to the one below, so a full expansion of lol9 would
// give 1,000,000,000 copies of "lol". The reader passes over the declarations and leaves the
// reference as five characters of plain text, in the attribute as well as in the content.
TEST(XmlLimits, BillionLaughsReadsInBoundedMemory) {
  std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    d += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) d += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
    d += "\">\n";
  }
  d += "]>\n<lolz a=\"&lol9;\">&lol9;</lolz>";
  XmlDoc doc(d);
  UTXMLTag tag;
  int16_t rc;
  // The first two calls take the start and end events of the XML declaration; the DOCTYPE gives
  // none, so the third reaches lolz.
  doc.next(&tag, &rc);
  doc.next(&tag, &rc);
  EXPECT_EQ(doc.next(&tag, &rc), "lolz");
  const char16_t* v;
  uint32_t vl;
  ASSERT_EQ(UTXMLGetAttribute(doc.r(), UTXML_NOTAG, "a", &v, &vl), 0);
  EXPECT_EQ(std::u16string(v), u"&lol9;");
  doc.next(&tag, &rc);
  EXPECT_EQ(doc.content(), u"&lol9;");
  // The buffer for names and values stays small because nothing was expanded into it.
  EXPECT_LE(doc.r()->names.room, 4096u);
}

TEST(XmlLimits, NamesPast16MBFail) {
  // 9 << 20 is 9,437,184 characters. Stored as UTF-16 they take 18,874,368 bytes, more than 16 MB
  // (16,777,216), though the document itself is smaller than that.
  std::string d = "<a v='" + std::string(9u << 20, 'x') + "'/>";
  XmlDoc doc(d);
  UTXMLTag tag;
  int16_t rc;
  doc.next(&tag, &rc);
  EXPECT_EQ(rc, UTXML_ENOMEMORY);
}

}  // namespace
