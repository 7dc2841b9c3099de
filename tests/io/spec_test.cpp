// Open records: builder sizes, absolute paths, the result-code map
// and the name answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "io/stream.h"
#include "io_support.h"

namespace {

// Builds open records and reads them back, first as raw bytes through specData and then through
// the name functions. IOAllocSpec stores relative paths of kinds 2 and 4 joined to the working
// directory, while IOBuildSpec with a first argument of 0 stores the path as given, which is how
// the name tests get relative names into a record. Rec owns the malloc-style block and frees it at
// scope end, so it must hold a real record or null by then and must not be copied. Most buffers
// are larger than the answers, so the capacity tests use guard units and tight sizes.
struct Rec {
  IOSpec* p = nullptr;
  ~Rec() { std::free(p); }
};

// Gives an empty string when getcwd fails, for instance when the path does not fit the buffer;
// callers that build expectations from it check for that first.
std::string cwd() {
  char b[4096];
  return getcwd(b, sizeof b) ? std::string(b) : std::string();
}

TEST(IOSpecBuilder, KindTableAndDataSizes) {
  unsigned char blob[600];
  // Counting from 1 keeps copied bytes distinct from the zero fill. Only index 255 wraps to 0
  // within the first 256 bytes, and 600 bytes cover the largest row, 528.
  for (size_t i = 0; i < sizeof blob; ++i) blob[i] = static_cast<unsigned char>(i + 1);
  struct Row {
    uint32_t kind;
    const void* data;
    IOERR rc;
    uint32_t dataSize;
  };
  // Sizes include the terminator and count bytes: "/abc" gives 5, and u"/ab" gives 4 units or 8
  // bytes. Kind 13 reports 0 although a pointer is stored.
  const Row rows[] = {
      {1, "/a", 0, 3},     {2, "/abc", 0, 5},       {3, "/x:y", 0, 5},     {15, "/u/x.y", 0, 7},
      {25, "/in", 0, 4},   {4, u"/ab", 0, 8},       {6, blob, 0, 264},     {7, "IOC", 0, 4},
      {38, "IOC", 0, 4},   {8, blob, 0, 24},        {9, blob, 0, 264},     {11, blob, 0, 264},
      {12, blob, 0, 264},  {33, blob, 0, 264},      {34, blob, 0, 264},    {35, blob, 0, 528},
      {13, blob, 0, 0},    {5, blob, -2, 0},        {10, blob, -2, 0},     {14, blob, -2, 0},
      {16, blob, -2, 0},   {19, blob, -2, 0},       {20, blob, -2, 0},     {21, blob, -2, 0},
      {22, blob, -2, 0},   {23, blob, -2, 0},       {24, blob, -2, 0},     {36, blob, -2, 0},
      {37, blob, -2, 0},   {0, blob, -2, 0},        {39, blob, -2, 0},     {44, blob, -2, 0},
      {2, nullptr, -4, 0}, {8, nullptr, -4, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    IOSpec* sentinel = reinterpret_cast<IOSpec*>(0x1234);
    Rec rec;
    rec.p = sentinel;
    IOERR rc = IOAllocSpec(r.kind, r.data, &rec.p);
    ASSERT_EQ(rc, r.rc);
    if (rc != 0) {
      EXPECT_EQ(rec.p, sentinel) << "out written on failure";
      // The marker was never allocated, so it must be cleared before the Rec destructor passes it
      // to free.
      rec.p = nullptr;
      continue;
    }
    EXPECT_EQ(rec.p->magic, IOSPEC_MAGIC);
    EXPECT_EQ(rec.p->kind, r.kind);
    // The total is the data size plus a constant 544, so "/abc" gives 5 + 544 = 549.
    EXPECT_EQ(rec.p->totalSize, r.dataSize + 544);
    const auto* d = static_cast<const unsigned char*>(zqk::io::specData(rec.p));
    // Kind 13 keeps the pointer value itself, not the bytes it points to. Those 8 bytes are not
    // counted in the data size, which is why the fill check below starts at 8 for this kind.
    if (r.kind == 13) {
      const void* kept;
      std::memcpy(&kept, d, sizeof kept);
      EXPECT_EQ(kept, r.data);
    } else {
      EXPECT_EQ(std::memcmp(d, r.data, r.dataSize), 0);
    }
    // Zero fill behind the data, through the whole record.
    for (uint32_t i = r.kind == 13 ? 8 : r.dataSize; i < rec.p->totalSize - IOSPEC_DATAOFFSET; ++i)
      ASSERT_EQ(d[i], 0) << i;
  }
}

TEST(IOSpecBuilder, AbsolutePaths) {
  const std::string dir = cwd();
  ASSERT_FALSE(dir.empty());
  struct Row {
    const char* path;
    std::string stored;
  };
  // Only a leading '/' makes a path absolute. A drive-letter path is therefore joined like any
  // relative name, and a double slash at the front is kept as it is.
  const Row rows[] = {{"a.txt", dir + "/a.txt"},
                      {"sub/b", dir + "/sub/b"},
                      {"/abs/c", "/abs/c"},
                      {"//two", "//two"},
                      {"C:\\w", dir + "/C:\\w"}};
  for (const Row& r : rows) {
    Rec rec;
    ASSERT_EQ(IOAllocSpec(2, r.path, &rec.p), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(zqk::io::specData(rec.p))), r.stored);
    Rec raw;
    ASSERT_EQ(IOBuildSpec(0, 2, r.path, &raw.p), 0);
    EXPECT_STREQ(static_cast<const char*>(zqk::io::specData(raw.p)), r.path);
  }
  // UTF-16 paths join the directory converted from UTF-8.
  Rec rec;
  ASSERT_EQ(IOAllocSpec(4, u"\u00e9.txt", &rec.p), 0);
  std::u16string expect;
  // The cast through unsigned char stops sign extension. The result matches the converted
  // directory only when that directory is ASCII.
  for (char c : dir) expect.push_back(static_cast<unsigned char>(c));
  expect += u"/\u00e9.txt";
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(zqk::io::specData(rec.p))), expect);
  // Units are doubled after adding the terminator. In a directory "/w" the path has 8 units, so
  // the total is 9 * 2 + 544 = 562.
  EXPECT_EQ(rec.p->totalSize, (expect.size() + 1) * 2 + 544);
  // The root directory takes no second '/'.
  std::string old = cwd();
  ASSERT_EQ(chdir("/"), 0);
  Rec root;
  // The result waits until the old directory is back, because the working directory belongs to the
  // process and a failed assertion here would move the later tests too.
  IOERR rc = IOAllocSpec(2, "x", &root.p);
  ASSERT_EQ(chdir(old.c_str()), 0);
  ASSERT_EQ(rc, 0);
  EXPECT_STREQ(static_cast<const char*>(zqk::io::specData(root.p)), "/x");
}

TEST(IOSpecBuilder, SizeThatDoesNotFitIsRefused) {
  std::string big(70000, 'a');
  IOSpec* out = nullptr;
  EXPECT_EQ(IOBuildSpec(0, 2, ("/" + big).c_str(), &out), -17);
  EXPECT_EQ(out, nullptr);
  // One slash, 65,533 letters and a terminator make 65,535 bytes, the largest data size accepted.
  std::string edge = "/" + std::string(IOSPEC_MAXDATA - 2, 'b');  // data size exactly 0xFFFF
  ASSERT_EQ(IOBuildSpec(0, 2, edge.c_str(), &out), 0);
  EXPECT_EQ(out->totalSize, IOSPEC_MAXDATA + 544);
  std::free(out);
  out = nullptr;
  // Joined to the directory, the same path no longer fits.
  EXPECT_EQ(IOBuildSpec(1, 2, edge.c_str() + 1, &out), -17);
  // The limit applies to bytes: 40,001 units with the terminator are 80,002 bytes, although the
  // unit count alone would be under 65,535.
  std::u16string wide(40000, u'x');
  EXPECT_EQ(IOBuildSpec(0, 4, wide.c_str(), &out), -17);
  EXPECT_EQ(out, nullptr);
}

TEST(IOMapIOERR, EveryRow) {
  // Codes without a row of their own fall to 18, and positive codes are not passed through: 5
  // gives 18. The two extremes matter because negating INT32_MIN overflows, which a lookup by
  // negated code would have to avoid.
  const std::pair<int32_t, uint32_t> rows[] = {
      {0, 0},    {-1, 18},  {-2, 326}, {-3, 13},  {-4, 15},  {-5, 16},  {-6, 34},   {-7, 327},  {-8, 328},
      {-9, 31},  {-10, 18}, {-11, 18}, {-12, 18}, {-13, 18}, {-14, 18}, {-15, 18},  {-16, 18},  {-17, 329},
      {-18, 18}, {5, 18},   {1, 18},   {18, 18},  {INT32_MIN, 18},      {INT32_MAX, 18}};
  for (auto [code, ut] : rows) EXPECT_EQ(IOMapIOERR(code), ut) << code;
}

// ---- names ----

struct NameRow {
  uint32_t kind;
  const char* path;
  const char* base;
};

TEST(IOSpecNames, BaseAndFullNames) {
  // The kind decides what separates names. Kinds 1 and 2 split at '/' only, kind 3 at ':' only,
  // and kind 15 at either. A trailing separator gives an empty base name and still succeeds.
  const NameRow rows[] = {
      {2, "/dir/file.txt", "file.txt"}, {2, "file.txt", "file.txt"},    {2, "/dir/", ""},
      {2, "/top", "top"},               {2, "/a\\b:c", "a\\b:c"},       {1, "/o/p.q", "p.q"},
      {3, "Disk:Folder:File", "File"},  {3, "Disk/x", "Disk/x"},        {15, "/usr/x.y", "x.y"},
      {15, "vol:dir/f", "f"},           {15, "a:b", "b"},
  };
  for (const NameRow& r : rows) {
    SCOPED_TRACE(r.path);
    Rec rec;
    ASSERT_EQ(IOBuildSpec(0, r.kind, r.path, &rec.p), 0);
    char buf[64];
    ASSERT_EQ(IOSpecBaseName(rec.p, buf), 0);
    EXPECT_STREQ(buf, r.base);
    ASSERT_EQ(IOSpecFullName(rec.p, buf), 0);
    EXPECT_STREQ(buf, r.path);
    uint32_t type = 0;
    ASSERT_EQ(IOSpecNameType(rec.p, &type), 0);
    EXPECT_EQ(type, r.kind);
    char16_t wbuf[64];
    IOERR rc = IOSpecBaseNameW(rec.p, wbuf);
    // Kind 15 has 8-bit answers only; its UTF-16 request is refused while the calls above succeed.
    if (r.kind == 15) {
      EXPECT_EQ(rc, -2);
    } else {
      ASSERT_EQ(rc, 0);
      std::u16string expect(r.base, r.base + std::strlen(r.base));
      EXPECT_EQ(std::u16string(wbuf), expect);
    }
  }
}

TEST(IOSpecNames, WideAndEightBitForms) {
  // 8-bit names are UTF-8 here; their UTF-16 answers decode it.
  Rec narrow;
  ASSERT_EQ(IOBuildSpec(0, 2, "/d/\xc3\xa9t\xc3\xa9.txt", &narrow.p), 0);
  char16_t wbuf[IONAMEW_UNITS];
  // The 9 bytes of the base name decode to 7 units, since each accented letter takes two bytes in
  // UTF-8 and one unit in UTF-16.
  ASSERT_EQ(IOSpecBaseNameW(narrow.p, wbuf), 0);
  EXPECT_EQ(std::u16string(wbuf), u"\u00e9t\u00e9.txt");
  ASSERT_EQ(IOSpecFullNameW(narrow.p, wbuf), 0);
  EXPECT_EQ(std::u16string(wbuf), u"/d/\u00e9t\u00e9.txt");

  Rec wide;
  ASSERT_EQ(IOBuildSpec(0, 4, u"/d/\u65e5\u672c.doc", &wide.p), 0);
  char16_t own[32];
  // The untyped call writes in the record's own width, so a caller must pick its buffer by
  // IOSpecNameType: 4 means char16_t here.
  ASSERT_EQ(IOSpecBaseName(wide.p, own), 0);  // own type: UTF-16
  EXPECT_EQ(std::u16string(own), u"\u65e5\u672c.doc");
  ASSERT_EQ(IOSpecFullName(wide.p, own), 0);
  EXPECT_EQ(std::u16string(own), u"/d/\u65e5\u672c.doc");
  ASSERT_EQ(IOSpecFullNameW(wide.p, wbuf), 0);
  EXPECT_EQ(std::u16string(wbuf), u"/d/\u65e5\u672c.doc");
  uint32_t type = 0;
  ASSERT_EQ(IOSpecNameType(wide.p, &type), 0);
  EXPECT_EQ(type, 4u);

  // Kind 6: the name after the reference, whole; name type 3.
  unsigned char ref[264] = {};
  // The name follows 8 reference bytes, and the zeroed remainder of the array terminates it.
  std::memcpy(ref + 8, "a:b/c", 5);
  Rec r6;
  ASSERT_EQ(IOAllocSpec(6, ref, &r6.p), 0);
  char buf[300];
  ASSERT_EQ(IOSpecBaseName(r6.p, buf), 0);
  EXPECT_STREQ(buf, "a:b/c");
  ASSERT_EQ(IOSpecNameType(r6.p, &type), 0);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(IOSpecFullName(r6.p, buf), -2);

  // Kinds without names, and no record.
  Rec r7;
  // The data of kind 7 is a prefix for a temporary name, not a name, so it is refused the same way
  // as a null record.
  ASSERT_EQ(IOAllocSpec(7, "IOC", &r7.p), 0);
  EXPECT_EQ(IOSpecBaseName(r7.p, buf), -2);
  EXPECT_EQ(IOSpecFullNameW(r7.p, wbuf), -2);
  EXPECT_EQ(IOSpecNameType(r7.p, &type), -2);
  EXPECT_EQ(IOSpecBaseName(nullptr, buf), -2);
  EXPECT_EQ(IOSpecNameType(nullptr, &type), -2);
}

TEST(IOSpecNames, CapacitiesAreHonoured) {
  // UTF-16 answers hold 260 units, terminator included.
  std::string path = "/" + std::string(258, 'p');  // 259 characters: fits
  Rec fits;
  ASSERT_EQ(IOBuildSpec(0, 2, path.c_str(), &fits.p), 0);
  // Eight spare units behind the official capacity act as a guard: the terminator must land at
  // index 259 and index 260 must keep its '#'.
  char16_t wbuf[IONAMEW_UNITS + 8];
  std::fill(std::begin(wbuf), std::end(wbuf), u'#');
  ASSERT_EQ(IOSpecFullNameW(fits.p, wbuf), 0);
  EXPECT_EQ(wbuf[259], 0);
  EXPECT_EQ(wbuf[260], u'#');
  Rec longer;  // 260 characters, no directory: too long as base and full name
  ASSERT_EQ(IOBuildSpec(0, 2, std::string(260, 'q').c_str(), &longer.p), 0);
  std::fill(std::begin(wbuf), std::end(wbuf), u'#');
  EXPECT_EQ(IOSpecFullNameW(longer.p, wbuf), -17);
  EXPECT_EQ(wbuf[0], u'#') << "nothing written";
  ASSERT_EQ(IOSpecBaseNameW(longer.p, wbuf), -17);  // the base is the whole name too
  // The explicit-capacity forms refuse rather than cut.
  char small[4];
  EXPECT_EQ(zqk::io::specBaseName(longer.p, small, sizeof small), -17);
  Rec shortName;
  ASSERT_EQ(IOBuildSpec(0, 2, "/dir/abc", &shortName.p), 0);
  // "abc" and its terminator fill the 4 bytes exactly, while the full name "/dir/abc" needs 9.
  EXPECT_EQ(zqk::io::specBaseName(shortName.p, small, sizeof small), 0);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(zqk::io::specFullName(shortName.p, small, sizeof small), -17);
}

TEST(IOSpecNames, SubFileName) {
  // The native class cuts the stored name at the '?' and records the index
  // after it; build such a record by hand.
  Rec rec;
  ASSERT_EQ(IOBuildSpec(0, 2, "/a/b.cab?member.xml", &rec.p), 0);
  char* d = static_cast<char*>(zqk::io::specData(rec.p));
  // "/a/b.cab" is 8 characters, so the '?' sits at index 8 and the member name starts at 9, the
  // index passed below.
  d[8] = 0;
  char buf[64];
  ASSERT_EQ(IOSpecSubFileName(rec.p, buf, 9), 0);
  EXPECT_STREQ(buf, "member.xml");
  ASSERT_EQ(IOSpecFullName(rec.p, buf), 0);
  EXPECT_STREQ(buf, "/a/b.cab");
  // Index 0 means no sub-file was recorded, and 5000 points past the stored data; both answer -2.
  EXPECT_EQ(IOSpecSubFileName(rec.p, buf, 0), -2);
  EXPECT_EQ(IOSpecSubFileName(rec.p, buf, 5000), -2);

  // UTF-16 sub-file names come out as UTF-8.
  Rec wide;
  ASSERT_EQ(IOBuildSpec(0, 4, u"/z.zip?d\u00e9j\u00e0/\u65e5.txt", &wide.p), 0);
  // For a UTF-16 record the index counts units: '?' is unit 6, so the member starts at 7.
  static_cast<char16_t*>(zqk::io::specData(wide.p))[6] = 0;
  ASSERT_EQ(IOSpecSubFileName(wide.p, buf, 7), 0);
  EXPECT_STREQ(buf, "d\xc3\xa9j\xc3\xa0/\xe6\x97\xa5.txt");
  // The answer's capacity is the record's path size.
  EXPECT_EQ(zqk::io::specSubFileName(wide.p, buf, 5, 7), -17);
}

}  // namespace
