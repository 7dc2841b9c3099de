// The opening dispatcher: kinds served and refused, the signature test,
// existing handles, prebuilt records and files beside or named by a stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "io/stream.h"
#include "io_support.h"

using zqk::test::io::bytes;
using zqk::test::io::Handle;

namespace {

// Drives IOOpen with numeric spec kinds and checks three things: the result code, what happens to
// the out slot, and which stream the resulting handle reads. Tests write scratch files with
// file(), open them into a Handle, then ask the stream about itself through its own GetInfo slot.
// A Handle that goes on to another successful open is reset first. Sibling opens depend on a
// source stream that is already open, because the new name is resolved through that stream.
// Failure cases look at the out pointer as well as the code.
class IOOpenTest : public zqk::test::io::ScratchTest {};

// The kind 9 / 20 open record: source handle, then a 256-byte name area.
struct SiblingSpec {
  IOHandle* source;
  unsigned char name[256];
};
// IOOpen receives this struct as raw memory through a void pointer, so its layout must match the
// named record size: 8 pointer bytes plus 256 name bytes gives 264.
static_assert(sizeof(SiblingSpec) == IOSPEC_SIZE_NAMED);

// The count is in bytes and must include the terminator, whatever the character width, and may not
// exceed 256. Value initialisation zeroes the rest of the name area.
SiblingSpec sibling(IOHandle* source, const void* name, size_t bytes) {
  SiblingSpec s{};
  s.source = source;
  std::memcpy(s.name, name, bytes);
  return s;
}

TEST_F(IOOpenTest, KindsWithoutAClassAnswerBadSpec) {
  std::string p = file("k.bin", "k");
  unsigned char blob[600] = {};
  for (uint32_t kind : {0u, 1u, 3u, 5u, 6u, 7u, 15u, 16u, 17u, 18u, 24u,
                        25u, 26u, 32u, 37u, 38u, 40u, 42u, 43u, 44u, 100u}) {
    // A non-null marker that is never dereferenced. If a refused open wrote even null to the slot,
    // the comparison would catch it.
    IOHandle* sentinel = reinterpret_cast<IOHandle*>(0x5151);
    IOHandle* out = sentinel;
    // Kinds 1, 3 and 15 describe paths, so they get a real one; the refusal then comes from the
    // kind and not from malformed data.
    void* spec = (kind == 1 || kind == 3 || kind == 15) ? static_cast<void*>(c(p)) : blob;
    EXPECT_EQ(IOOpen(&out, kind, spec, 1), -2) << kind;
    EXPECT_EQ(out, sentinel) << kind;
  }
  EXPECT_EQ(IOOpen(nullptr, 2, c(p), 1), -4);
}

TEST_F(IOOpenTest, SignatureTestKeepsThePlainStream) {
  const std::string sig("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  std::string p = file("doc.ole", sig + "not really a compound file");
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, c(p), 1), 0);
  EXPECT_EQ(h.kind(), 2u);
  EXPECT_EQ(h.tell(), 0u) << "the test puts the stream back at 0";
  EXPECT_EQ(IOCheckOLE2Signature(h.h), 0);
  // Reading the signature again shows that IOCheckOLE2Signature also leaves the position where it
  // found it.
  EXPECT_EQ(h.read(8), sig);
  h.reset();
  ASSERT_EQ(IOOpen(h.out(), 2, c(p), 1 | IOOPEN_NOSNIFF), 0);
  EXPECT_EQ(h.kind(), 2u);
  h.reset();
  // Near misses: 5 bytes, the first 7 signature bytes, an empty file, and 15 bytes whose eighth is
  // E0 where the signature has E1.
  for (const std::string& body : {std::string("short"), sig.substr(0, 7), std::string(),
                                  std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE0 almost", 15)}) {
    std::string q = file("other.bin", body);
    ASSERT_EQ(IOOpen(h.out(), 2, c(q), 1), 0);
    EXPECT_EQ(IOCheckOLE2Signature(h.h), -10);
    h.reset();
  }
  EXPECT_EQ(IOCheckOLE2Signature(nullptr), -10);
}

TEST_F(IOOpenTest, ExistingHandles) {
  std::string p = file("e.bin", "data");
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 2, c(p), 1), 0);
  // Kind 13: the handle itself; an empty Open slot becomes IOOpen.
  IOHandle* same = nullptr;
  // Emptying the slot gives the kind 13 open something to fill in. The saved pointer goes back
  // afterwards because the end of this test opens through h->Open.
  IOOpenFn saved = h->Open;
  h->Open = nullptr;
  ASSERT_EQ(IOOpen(&same, 13, h.h, 1), 0);
  EXPECT_EQ(same, h.h);
  EXPECT_EQ(h->Open, &IOOpen);
  h->Open = saved;
  EXPECT_EQ(IOOpen(&same, 13, nullptr, 1), -4);
  // Kind 23: the handle already in *out.
  IOHandle* inout = h.h;
  // Here the out slot is also the input, so the spec argument may be null; a null handle in the
  // slot is what gets refused.
  ASSERT_EQ(IOOpen(&inout, 23, nullptr, 1), 0);
  EXPECT_EQ(inout, h.h);
  IOHandle* none = nullptr;
  EXPECT_EQ(IOOpen(&none, 23, nullptr, 1), -4);
  // Any class's Open slot opens any kind.
  Handle other;
  ASSERT_EQ(h->Open(other.out(), 2, c(p), 1), 0);
  EXPECT_EQ(other.read(4), "data");
}

TEST_F(IOOpenTest, PrebuiltRecords) {
  std::string p = file("r.bin", "record");
  IOSpec* rec = nullptr;
  ASSERT_EQ(IOAllocSpec(2, p.c_str(), &rec), 0);
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 21, rec, 1), 0);
  EXPECT_EQ(h.read(6), "record");
  // The handle owns a record of its own: the caller's stays the caller's.
  IOSpec* held = nullptr;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_SPEC, &held), 0);
  EXPECT_NE(held, rec);
  // One flipped bit in the magic is enough for refusal. The open stream is unaffected, since it
  // holds another record.
  rec->magic ^= 1;
  Handle bad;
  EXPECT_EQ(IOOpen(bad.out(), 21, rec, 1), -4);
  EXPECT_EQ(IOOpen(bad.out(), 21, nullptr, 1), -4);
  std::free(rec);

  // A kind 13 record carries the handle pointer.
  ASSERT_EQ(IOAllocSpec(13, h.h, &rec), 0);
  IOHandle* same = nullptr;
  ASSERT_EQ(IOOpen(&same, 21, rec, 1), 0);
  EXPECT_EQ(same, h.h);
  std::free(rec);

  // A record of kind 21 inside a record: the recursion repeats.
  std::string blob(IOSPEC_DATAOFFSET * 2, '\0');
  // Writes one header field: magic at +0, size at +4, kind at +8. The second header starts at 16,
  // where the first one's data begins, and the path follows both.
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&blob[at], &v, 4); };
  put(0, IOSPEC_MAGIC), put(4, 1000), put(8, 21);
  put(16, IOSPEC_MAGIC), put(20, 1000), put(24, 2);
  blob += p;
  blob.append(8, '\0');
  Handle nested;
  ASSERT_EQ(IOOpen(nested.out(), 21, blob.data(), 1), 0);
  EXPECT_EQ(nested.read(6), "record");

  // A chain deeper than the dispatcher's nesting cap is refused.
  std::string chain;
  // Each header's data is the next header and no record in the chain names a file, so the refusal
  // has to come before the walk runs off the last one.
  for (int i = 0; i < 40; ++i) {
    std::string hdr(IOSPEC_DATAOFFSET, '\0');
    uint32_t v[3] = {IOSPEC_MAGIC, 1000, 21};
    std::memcpy(hdr.data(), v, sizeof v);
    chain += hdr;
  }
  Handle deep;
  EXPECT_EQ(IOOpen(deep.out(), 21, chain.data(), 1), -4);
  EXPECT_EQ(deep.h, nullptr);
}

TEST_F(IOOpenTest, FileBesideAStream) {
  std::string a = file("a.doc", "A");
  file("b.dat", "B");
  Handle src;
  ASSERT_EQ(IOOpen(src.out(), 2, c(a), 1), 0);
  SiblingSpec s = sibling(src.h, "b.dat", 6);
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 9, &s, 1), 0);
  EXPECT_EQ(h.read(1), "B");
  char name[1024];
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_FULLNAME, name), 0);
  EXPECT_EQ(std::string(name), dir + "/b.dat");
  uint32_t type = 0;
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_NAMETYPE, &type), 0);
  EXPECT_EQ(type, 2u);
  h.reset();

  // The query the source answers.
  char result[IOSIBLING_RESULTBYTES];
  // nameType goes in as 0 and is filled by the call: the source was opened as kind 2, so 2 comes
  // back.
  IOSiblingQuery q = {sizeof q, "x.y", 0, result, 1};
  ASSERT_EQ(src->GetInfo(src.h, IOINFO_SIBLINGPATH, &q), 0);
  EXPECT_EQ(std::string(result), dir + "/x.y");
  EXPECT_EQ(q.nameType, 2u);
  ASSERT_EQ(src->GetInfo(src.h, IOINFO_COPYNAME, &q), 0);
  EXPECT_STREQ(result, "x.y");
  // A result that does not fit 1,024 bytes is refused, not cut.
  std::string longName(IOSIBLING_RESULTBYTES, 'n');
  q.name = longName.c_str();
  EXPECT_EQ(src->GetInfo(src.h, IOINFO_SIBLINGPATH, &q), -17);
  EXPECT_EQ(src->GetInfo(src.h, IOINFO_COPYNAME, &q), -17);
  // The name is still too long here, so getting -4 instead of -17 shows that the size field is
  // checked before the name.
  q.size = 39;
  EXPECT_EQ(src->GetInfo(src.h, IOINFO_SIBLINGPATH, &q), -4);

  // Only one path component may be named.
  for (const char* bad : {"../a.doc", "..", ".", "", "sub/b.dat", "/etc/passwd", "b.dat/"}) {
    SiblingSpec t = sibling(src.h, bad, std::strlen(bad) + 1);
    IOHandle* out = nullptr;
    EXPECT_EQ(IOOpen(&out, 9, &t, 1), -5) << bad;
    EXPECT_EQ(IOOpen(&out, 20, &t, 1), -5) << bad;
    EXPECT_EQ(out, nullptr);
  }
  SiblingSpec missing = sibling(src.h, "nope", 5);
  EXPECT_EQ(IOOpen(h.out(), 9, &missing, 1), -5);
  SiblingSpec dots = sibling(src.h, "b..dat", 7);
  EXPECT_EQ(IOOpen(h.out(), 9, &dots, 1), -5) << "an ordinary (missing) name";
}

TEST_F(IOOpenTest, FileBesideAUnicodeStream) {
  file("\xc3\xa9.doc", "A");
  file("\xe6\x97\xa5.dat", "J");
  // Widening byte by byte equals a UTF-8 decode only while the scratch directory's path is ASCII.
  std::u16string wdir(dir.begin(), dir.end());
  std::u16string a = wdir + u"/\u00e9.doc";
  Handle src;
  ASSERT_EQ(IOOpen(src.out(), 4, const_cast<char16_t*>(a.c_str()), 1), 0);
  // The source is a UTF-16 stream, so the name area is read as UTF-16: five characters and a
  // terminator make 6 units, or 12 bytes.
  SiblingSpec s = sibling(src.h, u"\u65e5.dat", 12);
  Handle h;
  ASSERT_EQ(IOOpen(h.out(), 9, &s, 1), 0);
  EXPECT_EQ(h.read(1), "J");
  EXPECT_EQ(h.kind(), 4u);
  char16_t w[IONAMEW_UNITS];
  ASSERT_EQ(h->GetInfo(h.h, IOINFO_BASENAMEW, w), 0);
  EXPECT_EQ(std::u16string(w), u"\u65e5.dat");
  SiblingSpec bad = sibling(src.h, u"../x", 10);
  EXPECT_EQ(IOOpen(h.out(), 9, &bad, 1), -5);
}

TEST_F(IOOpenTest, FileNamedByAStream) {
  std::string a = file("a.doc", "A");
  file("c.dat", "C");
  Handle src;
  ASSERT_EQ(IOOpen(src.out(), 2, c(a), 1), 0);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // Unlike the kind 9 test, this one moves the working directory to dir so that the bare name
  // c.dat resolves there.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  SiblingSpec s = sibling(src.h, "c.dat", 6);
  Handle h;
  // The code is held back until the directory is restored; asserting at once could leave the whole
  // process in the scratch directory.
  IOERR rc = IOOpen(h.out(), 20, &s, 1);
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(h.read(1), "C");
}

TEST_F(IOOpenTest, SetInfoDoesNothingForTheseKinds) {
  uint32_t v = 1;
  // The null handle shows that these kinds answer 0 without needing a stream.
  for (uint32_t kind : {2u, 4u, 34u, 35u, 39u}) EXPECT_EQ(IOSetInfo(nullptr, kind, 2, &v), 0);
}

}  // namespace
