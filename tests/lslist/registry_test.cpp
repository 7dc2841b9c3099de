// The read-only registry source of a list, used when there is no storage
// file: value names, skipped and missing values, unusable element sizes.
#include <string>
#include <vector>

#include "foundation/lslist.h"
#include "list_support.h"

using lstest::ListTest;
using lstest::putRegistryList;

namespace {

// Element texts of a list read from the registry, or the code.
struct Read {
  // Result of LSOpenList; unless it is LSERR_OK, elements stays empty.
  int32_t code;
  std::vector<std::string> elements;
};

// Opens the list, copies its elements out as text and closes it again, so callers compare plain
// strings and own no list. The close asks for a write on purpose: a list from the registry is
// clean, so no storage file may appear.
Read openFilterList() {
  LSList* l = nullptr;
  Read r{LSOpenList(LSID_FILTERLIST, 0, &l), {}};
  if (r.code != LSERR_OK) return r;
  EXPECT_EQ(l->dirty, 0u);
  EXPECT_EQ(l->reserved, 0u);
  // The division rounds up to the next ten: 12 elements give (12 + 9) / 10 * 10 = 20 slots. An
  // empty list still has its first 10.
  EXPECT_EQ(l->capacity, l->count <= 10 ? 10 : (l->count + 9) / 10 * 10);  // grown in steps of 10
  for (uint32_t i = 0; i < l->count; ++i) {
    void* p = nullptr;
    EXPECT_EQ(LSLockElementByIndex(l, i, &p), LSERR_OK);
    // The length is passed because elements have no terminating zero, and the copy must be made
    // before the close frees the list.
    r.elements.emplace_back(static_cast<const char*>(p), l->elementSize);
  }
  EXPECT_EQ(LSCloseList(l, 1), LSERR_OK);  // not dirty: nothing written
  return r;
}

// Element2 is missing, so reading stops there and Element3 is not picked up although it exists.
TEST_F(ListTest, RegistryEndsAtTheFirstMissingValue) {
  putRegistryList("Filter List", 4, {{"Element0", "aaaa"}, {"Element1", "bbbb"}, {"Element3", "dddd"}});
  Read r = openFilterList();
  EXPECT_EQ(r.code, LSERR_OK);
  EXPECT_EQ(r.elements, (std::vector<std::string>{"aaaa", "bbbb"}));
  EXPECT_FALSE(std::filesystem::exists(storagePath(LSID_FILTERLIST)));  // the registry list was clean
}

struct RegistryCase {
  const char* what;
  // Stored as the 4-byte "ElementSize" value of the key.
  uint32_t elementSize;
  std::vector<std::pair<std::string, std::string>> values;
  int32_t code;
  std::vector<std::string> elements;
};

// A value shorter than the element size is passed over and reading goes on with the next number,
// while a longer one ends the list but keeps what came before. An element size of exactly 1 MiB is
// accepted: its one-byte value is skipped as short, which gives an empty list and not an error.
// One byte more and the open finds no list.
TEST_F(ListTest, RegistryValueSizes) {
  const RegistryCase cases[] = {
      {"short value skipped", 4, {{"Element0", "aaaa"}, {"Element1", "bb"}, {"Element2", "cccc"}}, LSERR_OK,
       {"aaaa", "cccc"}},
      {"empty value skipped", 3, {{"Element0", ""}, {"Element1", "xyz"}}, LSERR_OK, {"xyz"}},
      {"long value ends the list", 4, {{"Element0", "aaaa"}, {"Element1", "bbbbb"}, {"Element2", "cccc"}},
       LSERR_OK, {"aaaa"}},
      {"no elements", 4, {}, LSERR_OK, {}},
      {"names are decimal", 1, {{"Element0", "0"}, {"Element1", "1"}, {"Element2", "2"}, {"Element3", "3"},
                                {"Element4", "4"}, {"Element5", "5"}, {"Element6", "6"}, {"Element7", "7"},
                                {"Element8", "8"}, {"Element9", "9"}, {"Element10", "A"}, {"Element11", "B"},
                                {"Element0A", "x"}}, LSERR_OK,
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B"}},
      {"element size too large for a block", 0xFFFFFFFF, {{"Element0", "a"}}, LSERR_NOLIST, {}},
      {"element size near 4 GiB / 10", 429496728, {{"Element0", "a"}}, LSERR_NOLIST, {}},
      {"element size above 1 MiB", (1u << 20) + 1, {{"Element0", "a"}}, LSERR_NOLIST, {}},
      {"element size of 1 MiB", 1u << 20, {{"Element0", "a"}}, LSERR_OK, {}},
  };
  for (const RegistryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case, because putRegistryList just adds values: Element2 of one case
    // would otherwise turn up in the next.
    zqk::test::ScopedEnv root("ZQK_REGISTRY_ROOT", zqk::test::makeTempDir("registry"));
    putRegistryList("Filter List", c.elementSize, c.values);
    Read r = openFilterList();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.elements, c.elements);
  }
}

TEST_F(ListTest, RegistryElementSizeMustBeFourBytes) {
  // Explicit lengths keep the zero bytes, which would end a plain C string. The sizes tried are 2,
  // 8 and 0 bytes.
  for (const std::string& size : {std::string("\x04\x00", 2), std::string("\x04\0\0\0\0\0\0\0", 8), std::string()}) {
    zqk::test::ScopedEnv root("ZQK_REGISTRY_ROOT", zqk::test::makeTempDir("registry"));
    putRegistryList("Filter List", 0, {{"Element0", "aaaa"}}, &size);
    LSList* l = nullptr;
    // LSOpenList reports an unusable key as no list at all; the direct call below shows the more
    // exact code for the same key.
    EXPECT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_NOLIST) << size.size();
    EXPECT_EQ(zqk::foundation::LSReadListRegistry(LSID_FILTERLIST, &l), LSERR_REGISTRY);
  }
  // A key without "ElementSize", and a list with no key.
  ASSERT_EQ(zqk::platform::regCreateKeyForTest(zqk::platform::hkeyLocalMachine(),
                                                "Software\\ZQK\\Korvane\\OEM99\\Engine List"),
            zqk::platform::kRegSuccess);
  LSList* l = nullptr;
  EXPECT_EQ(zqk::foundation::LSReadListRegistry(LSID_ENGINELIST, &l), LSERR_REGISTRY);
  EXPECT_EQ(zqk::foundation::LSReadListRegistry(LSID_FILTERLIST, &l), LSERR_REGISTRY);
}

// The two keys differ in both count and element size, 2 of 3 bytes against 1 of 2, so reading the
// wrong key cannot go unnoticed.
TEST_F(ListTest, EachListReadsItsOwnKey) {
  putRegistryList("Filter List", 2, {{"Element0", "ff"}});
  putRegistryList("Engine List", 3, {{"Element0", "eee"}, {"Element1", "EEE"}});
  LSList* l = nullptr;
  ASSERT_EQ(LSOpenList(LSID_ENGINELIST, 0, &l), LSERR_OK);
  EXPECT_EQ(l->listId, LSID_ENGINELIST);
  EXPECT_EQ(l->count, 2u);
  EXPECT_EQ(l->elementSize, 3u);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
  ASSERT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_OK);
  EXPECT_EQ(l->count, 1u);
  EXPECT_EQ(l->elementSize, 2u);
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);
}

// Once written, the list comes from its file; the registry is never written.
TEST_F(ListTest, WrittenListIsReadFromTheFile) {
  putRegistryList("Filter List", 4, {{"Element0", "aaaa"}});
  LSList* l = nullptr;
  ASSERT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_OK);
  // The add makes the clean registry list dirty; without it the close would write no file and the
  // next open would go back to the registry.
  ASSERT_EQ(LSAddElement(&l, "bbbb"), LSERR_OK);
  ASSERT_EQ(LSCloseList(l, 1), LSERR_OK);

  // Changed after the file was written, so an open that still used the registry would give one
  // element "zzzz" instead of two from the file.
  putRegistryList("Filter List", 4, {{"Element0", "zzzz"}});
  ASSERT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_OK);
  ASSERT_EQ(l->count, 2u);
  // Elements lie directly behind the header without gaps, so l + 1 is the first byte of element 0
  // and two elements of 4 bytes make 8.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(l + 1), 8), "aaaabbbb");
  EXPECT_EQ(l->dirty, 1u);  // as stored
  EXPECT_EQ(LSCloseList(l, 0), LSERR_OK);

  zqk::platform::HKEY k = nullptr;
  ASSERT_EQ(zqk::platform::regOpenKeyEx(zqk::platform::hkeyLocalMachine(), "Software\\ZQK\\Korvane\\OEM99\\Filter List",
                                        zqk::platform::kKeyRead, &k),
            zqk::platform::kRegSuccess);
  uint32_t size = 0;
  // "bbbb" was added as the second element, so an Element1 value here would mean that the write
  // had also gone to the registry.
  EXPECT_EQ(zqk::platform::regQueryValueEx(k, "Element1", nullptr, nullptr, &size), zqk::platform::kRegNotFound);
  EXPECT_EQ(zqk::platform::regCloseKey(k), zqk::platform::kRegSuccess);
}

// A semaphore that cannot be taken gives -8 without trying the registry.
TEST_F(ListTest, NoSemaphoreNoRegistry) {
  putRegistryList("Filter List", 4, {{"Element0", "aaaa"}});
  UTCloseOptionSemaphore();
  LSList* l = nullptr;
  // The key holds a loadable element, so falling back to the registry would give LSERR_OK and a
  // list here.
  EXPECT_EQ(LSOpenList(LSID_FILTERLIST, 0, &l), LSERR_READ);
  EXPECT_EQ(l, nullptr);
}

}  // namespace
