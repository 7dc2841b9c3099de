// Persistent lists in memory and in their storage files: growth, element
// access, byte-exact files checked against the independent image writer
// listfile.py, reloads, damaged files and failed writes.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/lslist.h"
#include "list_support.h"

namespace fs = std::filesystem;
using lstest::element;
using lstest::ListTest;

namespace {

// The tests drive a list through its whole life: create, add, read back, write, close and reopen,
// each in a data directory of its own. patternList builds lists whose bytes follow from the
// element index and expectPattern recomputes them, so a lost or misplaced element shows. Written
// files are compared byte for byte with images from the script, and ListFiles goes the other way,
// handing script-made files to LSOpenList. Opening and writing storage files need the option
// semaphore that the fixture sets up; work in memory does not.
TEST_F(ListTest, GrowsByTenAndKeepsElements) {
  LSList* l = patternList(LSID_FILTERLIST, 10, 8);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->capacity, 10u);
  EXPECT_EQ(LSAddElement(&l, element(10, 8).data()), LSERR_OK);  // the 11th
  EXPECT_EQ(l->capacity, 20u);
  EXPECT_EQ(l->dirty, 1u);
  expectPattern(l, 11, 8);

  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(LSLockElementByIndex(l, 3, &p), LSERR_OK);
  EXPECT_EQ(std::memcmp(p, element(3, 8).data(), 8), 0);
  EXPECT_EQ(LSUnlockElementByIndex(l, 3), LSERR_OK);

  std::vector<uint8_t> out(8, 0xEE);
  // Index 11 is one past the last element yet inside the capacity of 20, so the bound tested here
  // is the count, not the allocated slots.
  EXPECT_EQ(LSGetElementByIndex(l, 11, out.data()), LSERR_BADINDEX);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
  // p still holds the address of element 3 from the lock above, so a null afterwards shows that
  // the refused call itself reset it.
  EXPECT_EQ(LSLockElementByIndex(l, 11, &p), LSERR_BADINDEX);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(LSUnlockElementByIndex(l, 11), LSERR_BADINDEX);

  // Clearing drops the elements but keeps the 20 slots; index 0 is then refused like any other
  // index past the count.
  EXPECT_EQ(LSClearList(l), LSERR_OK);
  EXPECT_EQ(l->count, 0u);
  EXPECT_EQ(l->capacity, 20u);
  EXPECT_EQ(LSGetElementByIndex(l, 0, out.data()), LSERR_BADINDEX);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
  EXPECT_FALSE(fs::exists(storagePath(LSID_FILTERLIST)));  // closed without writing
}

// Ten slots are reserved before the first add. The second argument, 1234, appears in none of the
// header words checked here. Both LSWriteList and a close with write 1 succeed without creating a
// file, because the dirty word is still 0.
TEST_F(ListTest, NewListWords) {
  LSList* l = nullptr;
  ASSERT_EQ(LSCreateList(LSID_ENGINELIST, 1234, 6, &l), LSERR_OK);
  EXPECT_EQ(l->listId, LSID_ENGINELIST);
  EXPECT_EQ(l->count, 0u);
  EXPECT_EQ(l->capacity, 10u);
  EXPECT_EQ(l->dirty, 0u);
  EXPECT_EQ(l->elementSize, 6u);
  EXPECT_EQ(l->reserved, 0u);
  EXPECT_EQ(LSWriteList(l), LSERR_OK);  // not dirty: nothing written
  EXPECT_FALSE(fs::exists(storagePath(LSID_ENGINELIST)));
  EXPECT_EQ(LSCloseList(l, 1), LSERR_OK);
  EXPECT_FALSE(fs::exists(storagePath(LSID_ENGINELIST)));
}

// A block must stay below 4 GiB: 24 + 10 x size, and each growth, in 64 bits.
TEST_F(ListTest, BlockSizesThatDoNotFitAreRefused) {
  // The value 8 is a marker that is compared and not dereferenced: a refused create must leave the
  // caller's pointer as it was.
  LSList* l = reinterpret_cast<LSList*>(8);
  for (uint32_t size : {0xFFFFFFFFu, 0x80000000u, 429496728u /* 10 x size + 24 = 2^32 + 4 */}) {
    EXPECT_EQ(LSCreateList(LSID_FILTERLIST, 0, size, &l), LSERR_NOMEMORY) << size;
    EXPECT_EQ(l, reinterpret_cast<LSList*>(8));
  }
  // 10 x 429496727 + 24 = 4294967294, so this is the largest element size that still fits with ten
  // slots. A result of 0 means that the block is refused.
  EXPECT_EQ(zqk::foundation::listBlockBytes(10, 429496727), 4294967294u);
  EXPECT_EQ(zqk::foundation::listBlockBytes(0x100000000u, 0), 0u);  // a capacity past u32
  // The product of two 32-bit maxima still fits in 64 bits, so the sum cannot wrap round to a
  // small size that looks valid.
  EXPECT_EQ(zqk::foundation::listBlockBytes(UINT32_MAX, UINT32_MAX), 0u);

  // A count at the top of its range cannot grow (capacity would wrap).
  ASSERT_EQ(LSCreateList(LSID_FILTERLIST, 0, 0, &l), LSERR_OK);
  // With element size 0 no element memory stands behind the count, so it can be forged without
  // reading or writing past the block. Count equal to capacity makes the next add grow: UINT32_MAX
  // - 5 + 10 would wrap to 4 in 32 bits.
  l->count = l->capacity = UINT32_MAX - 5;
  LSList* before = l;
  EXPECT_EQ(LSAddElement(&l, nullptr), LSERR_NOMEMORY);
  EXPECT_EQ(l, before);
  EXPECT_EQ(l->count, UINT32_MAX - 5);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
}

// The 76 bytes are 52 bytes of headers and 3 x 8 bytes of elements. The script's arguments are id,
// count, capacity, dirty, element size and reserved, so the file records capacity 10 and dirty 1
// although the list in memory is clean after the write.
TEST_F(ListTest, ThreeEightByteElementsMakeTheSeventySixByteFile) {
  LSList* l = patternList(LSID_FILTERLIST, 3, 8);
  ASSERT_EQ(LSWriteList(l), LSERR_OK);
  EXPECT_EQ(l->dirty, 0u);
  const std::string file = zqk::test::readFile(storagePath(LSID_FILTERLIST));
  EXPECT_EQ(file.size(), 76u);
  EXPECT_EQ(file, lstest::runScript("--image 0x32710 3 10 1 8 0"));  // the dirty word is written as 1
  EXPECT_EQ(LSWriteList(l), LSERR_OK);                               // clean now: not written again
  EXPECT_EQ(LSCloseList(l, 1), LSERR_OK);

  ASSERT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_OK);
  EXPECT_EQ(l->listId, LSID_FILTERLIST);
  // The file says 10, but a loaded list gets just as many slots as it has elements, so the next
  // add has to grow it.
  EXPECT_EQ(l->capacity, 3u);
  // The dirty word is taken from the file, so a list just loaded already counts as changed, and
  // closing it with write 1 would write the file again.
  EXPECT_EQ(l->dirty, 1u);
  EXPECT_EQ(l->reserved, 0u);
  expectPattern(l, 3, 8);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);

  expectOnlyStorage(LSID_FILTERLIST);  // no temporary file left
}

TEST_F(ListTest, LargerListsGrowAndReload) {
  LSList* l = patternList(LSID_ENGINELIST, 1000, 12);
  ASSERT_EQ(LSCloseList(l, 1), LSERR_OK);
  EXPECT_EQ(zqk::test::readFile(storagePath(LSID_ENGINELIST)), lstest::runScript("--image 0x32711 1000 1000 1 12 0"));

  ASSERT_EQ(LSOpenList(LSID_ENGINELIST, 0, &l), LSERR_OK);
  EXPECT_EQ(l->capacity, 1000u);
  // Pattern bytes wrap at 256, so element 16 equals element 0. The comparison cannot see a shift
  // by a multiple of 16 elements; the count check in expectPattern has to catch missing ones.
  expectPattern(l, 1000, 12);
  ASSERT_EQ(LSAddElement(&l, element(1000, 12).data()), LSERR_OK);
  EXPECT_EQ(l->capacity, 1010u);
  ASSERT_EQ(LSWriteList(l), LSERR_OK);
  ASSERT_EQ(LSCloseList(l, 1), LSERR_OK);

  ASSERT_EQ(LSOpenList(LSID_ENGINELIST, 0, &l), LSERR_OK);
  expectPattern(l, 1001, 12);
  EXPECT_EQ(fs::file_size(storagePath(LSID_ENGINELIST)), 52u + 1001u * 12u);

  // A shorter list replaces the whole file.
  ASSERT_EQ(LSClearList(l), LSERR_OK);
  // The reopened list is dirty from its stored word, so this close does write. The 52 bytes left
  // are the headers alone, and they still carry element size 12, which the next open checks.
  ASSERT_EQ(LSCloseList(l, 1), LSERR_OK);
  EXPECT_EQ(fs::file_size(storagePath(LSID_ENGINELIST)), 52u);
  ASSERT_EQ(LSOpenList(LSID_ENGINELIST, 0, &l), LSERR_OK);
  expectPattern(l, 0, 12);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
}

// Every case of listfile.py as the filter list's storage file. The registry
// holds a usable filter list meanwhile: a damaged file must not fall back to
// it.
struct FileCase {
  const char* name;
  int32_t code;
  // Used for loadable files alone. The count is also the expected capacity after the load.
  uint32_t count, size, dirty, reserved;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FileCase; it puts the case name into messages instead of the raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ListFiles : public ListTest, public ::testing::WithParamInterface<FileCase> {
 public:
  // Runs once before the first case, so a single script run makes the images for all of them.
  static void SetUpTestSuite() { lstest::runScript("'" + images() + "'"); }
  // The static local keeps one directory for the whole run; a new one per call would leave the
  // cases looking for images in an empty place.
  static std::string images() {
    static const std::string dir = zqk::test::makeTempDir("images");
    return dir;
  }
};

TEST_P(ListFiles, OpenGivesTheCode) {
  const FileCase& c = GetParam();
  lstest::putRegistryList("Filter List", 4, {{"Element0", "abcd"}});
  const std::string image = zqk::test::readFile(images() + "/" + c.name + ".bin");
  // An empty image is accepted for one case alone. Otherwise an image the script did not make
  // could pass as a file that is too short.
  ASSERT_TRUE(!image.empty() || std::string(c.name) == "empty_file");
  zqk::test::writeFile(storagePath(LSID_FILTERLIST), image);

  LSList* l = reinterpret_cast<LSList*>(8);
  ASSERT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), c.code);
  if (c.code != LSERR_OK) {
    EXPECT_EQ(l, reinterpret_cast<LSList*>(8));
    return;
  }
  EXPECT_EQ(l->listId, LSID_FILTERLIST);
  EXPECT_EQ(l->capacity, c.count);
  EXPECT_EQ(l->dirty, c.dirty);
  EXPECT_EQ(l->reserved, c.reserved);
  expectPattern(l, c.count, c.size);
  // The loaded list is full, so this add must grow it, for example from 3 to 13 slots, or from 5
  // to 15 when the elements have size 0.
  ASSERT_EQ(LSAddElement(&l, element(c.count, c.size).data()), LSERR_OK);
  EXPECT_EQ(l->capacity, c.count + 10);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
}

// Each name must match an image of the script and, as the lambda makes it the test's name, be
// unique and use letters, digits and underscores. The zeros in failing rows are not compared,
// since the test returns after checking the code and the pointer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFiles,
    ::testing::Values(
        // name, code, then for loads: count, size, dirty, reserved
        FileCase{"good", LSERR_OK, 3, 8, 1, 0},
        FileCase{"loose_header", LSERR_OK, 3, 8, 1, 0},
        FileCase{"stored_words", LSERR_OK, 3, 8, 0, 0xDEADBEEF},
        FileCase{"trailing", LSERR_OK, 3, 8, 1, 0},
        FileCase{"empty_list", LSERR_OK, 0, 8, 1, 0},
        FileCase{"zero_size", LSERR_OK, 5, 0, 1, 0},
        FileCase{"bad_ff", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"bad_letters", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"bad_version", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"version_0", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"count_past_end", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"size_past_end", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"count_times_size_32", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"count_times_size_64", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"block_just_past_4g", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"size_no_list_can_have", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"wrong_id", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"options_id", LSERR_BADFILE, 0, 0, 0, 0},
        FileCase{"short_file_header", LSERR_READ, 0, 0, 0, 0},
        FileCase{"short_list_header", LSERR_READ, 0, 0, 0, 0},
        FileCase{"empty_file", LSERR_READ, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST_F(ListTest, EngineFileUnderItsOwnName) {
  zqk::test::writeFile(storagePath(LSID_ENGINELIST), lstest::runScript("--image 0x32711 2 2 0 4 0"));
  LSList* l = nullptr;
  ASSERT_EQ(LSOpenList(LSID_ENGINELIST, 0, &l), LSERR_OK);
  expectPattern(l, 2, 4);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
  // The filter list has no file of its own and no registry key.
  EXPECT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_NOLIST);
}

// 0x12710 is the filter list's id 0x32710 without the bit 0x20000. Both the open and the direct
// registry read refuse it, with a code distinct from that of a list that is merely absent.
TEST_F(ListTest, IdWithoutTheListFlag) {
  LSList* l = nullptr;
  EXPECT_EQ(LSOpenList(0x12710, 0, &l), LSERR_BADID);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(zqk::foundation::LSReadListRegistry(0x12710, &l), LSERR_BADID);
}

TEST_F(ListTest, NothingToReadGivesMinusSix) {
  LSList* l = nullptr;
  EXPECT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_NOLIST);
  EXPECT_EQ(LSOpenList(0x20001, 0, &l), LSERR_NOLIST);  // an id with no strings at all
  EXPECT_EQ(l, nullptr);
}

// The storage path taken by a directory: the new file cannot replace it.
TEST_F(ListTest, FailedWriteKeepsDirtyAndReportsIt) {
  fs::create_directory(storagePath(LSID_FILTERLIST));
  LSList* l = patternList(LSID_FILTERLIST, 3, 8);
  EXPECT_EQ(LSWriteList(l), LSERR_WRITE);
  // Staying dirty lets a later write try again; a cleared word would make LSWriteList skip the
  // unsaved elements.
  EXPECT_EQ(l->dirty, 1u);
  expectPattern(l, 3, 8);
  EXPECT_TRUE(fs::is_directory(storagePath(LSID_FILTERLIST)));
  expectOnlyStorage(LSID_FILTERLIST);  // the new file was removed
  EXPECT_EQ(LSCloseList(l, 1), LSERR_WRITE);  // still freed (the leak checker would say)

  // With write 0 nothing is tried.
  l = patternList(LSID_FILTERLIST, 1, 8);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
}

// Creating and adding still work without the semaphore, while opening reports LSERR_READ and
// writing LSERR_WRITE. The file holds one element and the list in memory two, so the last open
// also shows that the failed writes left the file alone.
TEST_F(ListTest, WithoutTheSemaphore) {
  zqk::test::writeFile(storagePath(LSID_FILTERLIST), lstest::runScript("--image 0x32710 1 1 1 8 0"));
  UTCloseOptionSemaphore();
  LSList* l = nullptr;
  EXPECT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_READ);
  l = patternList(LSID_FILTERLIST, 2, 8);
  EXPECT_EQ(LSWriteList(l), LSERR_WRITE);
  EXPECT_EQ(l->dirty, 1u);
  EXPECT_EQ(LSCloseList(l, 1), LSERR_WRITE);
  ASSERT_NE(UTInitOptionSemaphore(), nullptr);
  ASSERT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_OK);  // the file as it was
  expectPattern(l, 1, 8);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
}

TEST_F(ListTest, NullArguments) {
  LSList* l = nullptr;
  uint32_t n = 0;
  void* p = nullptr;
  EXPECT_EQ(LSCreateList(LSID_FILTERLIST, 0, 4, nullptr), LSERR_READ);
  EXPECT_EQ(LSOpenList(LSID_FILTERLIST, 0, nullptr), LSERR_READ);
  EXPECT_EQ(LSAddElement(nullptr, &n), LSERR_READ);
  // Here the address is valid but the list pointer stored there is null, which is refused just
  // like a null address.
  EXPECT_EQ(LSAddElement(&l, &n), LSERR_READ);
  EXPECT_EQ(LSGetListCount(nullptr, &n), LSERR_READ);
  EXPECT_EQ(LSLockElementByIndex(nullptr, 0, &p), LSERR_READ);
  EXPECT_EQ(LSWriteList(nullptr), LSERR_READ);
  // Closing null succeeds even when a write is asked for, so clean-up code may close a list that
  // was never opened.
  EXPECT_EQ(LSCloseList(nullptr, 1), LSERR_OK);
}

}  // namespace
