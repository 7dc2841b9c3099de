// Font-alias tables: edits and queries through requests, comma lists,
// defaults from a string loader and from the string resources, deep copy,
// freeing, and the file form including damaged input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/guard.h"
#include "options/fontalias.h"
#include "support/test_env.h"
#include "zqkut.h"

using namespace zqk::options;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Units outside ASCII become '?', so different texts can look equal after this conversion. Checks
// on such text compare the 16-bit strings directly.
std::string ascii(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Each char is widened on its own with no decoding, so this is meant for ASCII input.
std::u16string wide(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Reads the entries through the view pointers and stops at the count. Slots past the count may
// still own blocks, but they are not entries. The views below the count must be non-null and end
// in a NUL.
Entries entriesOf(const UTFontAliasTable& t) {
  Entries out;
  for (uint32_t i = 0; i < t.count; ++i) out.emplace_back(ascii(t.nameViews[i]), ascii(t.aliasViews[i]));
  return out;
}

// A zero-filled option set whose alias blocks are freed with it.
struct SetFree {
  // The alias blocks hang off the set, so they are released first. std::free matches the calloc in
  // newSet.
  void operator()(UTOptionSet* s) const {
    UTFreeFontAliases(s);
    std::free(s);
  }
};
using SetPtr = std::unique_ptr<UTOptionSet, SetFree>;
// Zero-filled memory gives two empty tables: counts of 0 and null block pointers. That is the
// state the edit and free functions start from in these tests.
SetPtr newSet() { return SetPtr(static_cast<UTOptionSet*>(std::calloc(1, sizeof(UTOptionSet)))); }

// Builds a request from plain text. The struct starts zeroed, so a text shorter than its field
// ends in a NUL without one being written.
struct Request {
  UTFontAliasRequest r{};
  Request(uint32_t flags, std::string_view name = {}, std::string_view aliases = {}, uint32_t index = 0) {
    r.flags = flags;
    r.index = index;
    std::u16string n = wide(name), a = wide(aliases);
    // A name as long as the field or longer fills it completely and leaves no terminator. Tests
    // use this on purpose to pass unterminated names. The factor 2 turns units into bytes.
    std::memcpy(r.name, n.data(), std::min(n.size(), std::size(r.name)) * 2);
    std::memcpy(r.aliases, a.data(), std::min(a.size(), std::size(r.aliases)) * 2);
  }
};

// The last argument is fixed at 1, for print tables too. It selects the group of default strings
// on a reset, so tests that reset call the functions directly with the group they want.
void edit(UTFontAliasTable& t, uint32_t flags, std::string_view name = {}, std::string_view aliases = {},
          uint32_t index = 0) {
  Request q(flags, name, aliases, index);
  UTEditFontAlias(&q.r, &t, 1);
}

// The query writes its answer into the request, so the whole request is returned and the caller
// reads index, name or aliases from it according to the flag.
Request query(UTFontAliasTable& t, uint32_t flags, std::string_view name = {}, uint32_t index = 0) {
  Request q(flags, name, {}, index);
  UTQueryFontAlias(&q.r, &t);
  return q;
}

// Test string loader: a table of id -> text, recording the ids asked for.
std::map<uint32_t, std::u16string> gStrings;
// Ids are logged in the order of the calls, including those with no text, so a test can check
// exactly what the loader was asked for.
std::vector<uint32_t> gAsked;
// Stands in for the string resources. The buffer is emptied before the lookup, so a missing id
// leaves an empty string along with the error. Long text is cut to size - 1 units to leave room
// for the NUL, which means size must be at least 1.
uint32_t testStrings(uint32_t id, char16_t* buffer, uint32_t size) {
  gAsked.push_back(id);
  buffer[0] = 0;
  auto it = gStrings.find(id);
  if (it == gStrings.end()) return UTERR_STRINGMISSING;
  size_t n = std::min<size_t>(it->second.size(), size - 1);
  std::memcpy(buffer, it->second.data(), n * 2);
  buffer[n] = 0;
  return 0;
}

TEST(FontAlias, AddAppendsOnlyNewItems) {
  auto set = newSet();
  UTFontAliasTable& t = set->data.displayAliases;
  edit(t, UTFA_EDIT_ADD, "Arial", "Helvetica");
  edit(t, UTFA_EDIT_ADD, "arial", "Liberation Sans");  // same name, other case
  edit(t, UTFA_EDIT_ADD, "ARIAL", "helvetica");        // already an item, other case
  edit(t, UTFA_EDIT_ADD, "Times", "Times New Roman");
  // Names and items match without regard to case, and the first spelling stays: the second and
  // third edits find "Arial", one adds an item and the other finds "helvetica" already there.
  EXPECT_EQ(entriesOf(t), (Entries{{"Arial", "Helvetica,Liberation Sans"}, {"Times", "Times New Roman"}}));
  for (uint32_t i = 0; i < t.count; ++i) {
    // A view points at the very block the table owns, so the pointers are compared and not the
    // text.
    EXPECT_EQ(t.names[i], t.nameViews[i]);
    EXPECT_EQ(t.aliases[i], t.aliasViews[i]);
  }
}

TEST(FontAlias, AddKeepsTextWithinTheBlocks) {
  auto set = newSet();
  UTFontAliasTable& t = set->data.printAliases;
  std::string a100(100, 'a'), b26(26, 'b');
  edit(t, UTFA_EDIT_ADD, "F", a100);
  edit(t, UTFA_EDIT_ADD, "F", b26);  // 100 + comma + 26 + NUL = 128 units: fits
  // The combined text is 100 + 1 + 26 = 127 units, which with its NUL fills the block exactly.
  EXPECT_EQ(entriesOf(t)[0].second, a100 + "," + b26);
  edit(t, UTFA_EDIT_ADD, "F", "c");  // would need 130 units
  // An item that does not fit is dropped whole. The list is neither cut nor partly extended.
  EXPECT_EQ(entriesOf(t)[0].second, a100 + "," + b26);

  // Names and aliases longer than 127 units are cut to 127; an unterminated
  // 128-unit request name too.
  edit(t, UTFA_EDIT_ADD, std::string(200, 'n'), std::string(300, 'x'));
  EXPECT_EQ(entriesOf(t)[1], std::make_pair(std::string(127, 'n'), std::string(127, 'x')));
  // The 128 characters fill the request's name field with no NUL. The lookup has to stop at 127
  // units by itself, and that shortened name equals the one stored at index 1.
  Request full(UTFA_QUERY_FIND, std::string(128, 'n'));
  UTQueryFontAlias(&full.r, &t);
  EXPECT_EQ(full.r.index, 1u);

  // A 101st name is refused silently; aliases of existing names still go in.
  for (int i = 2; i < 100; ++i) edit(t, UTFA_EDIT_ADD, "Font" + std::to_string(i), "x");
  ASSERT_EQ(t.count, 100u);
  edit(t, UTFA_EDIT_ADD, "One too many", "x");
  EXPECT_EQ(t.count, 100u);
  edit(t, UTFA_EDIT_ADD, "Font99", "y");
  EXPECT_EQ(entriesOf(t)[99].second, "x,y");
  // The internal function reports a full table, where the edit request has no way to tell its
  // caller.
  EXPECT_EQ(appendFontAlias(t, u"Reg", u"z"), Append::Full);
}

TEST(FontAlias, QueriesByFlag) {
  auto set = newSet();
  UTFontAliasTable& t = set->data.displayAliases;
  edit(t, UTFA_EDIT_ADD, "Arial", "Helvetica");
  edit(t, UTFA_EDIT_ADD, "Times", "Times New Roman,Serif");

  EXPECT_EQ(query(t, UTFA_QUERY_COUNT).r.index, 2u);
  EXPECT_EQ(ascii(query(t, UTFA_QUERY_LIST, "TIMES").r.aliases), "Times New Roman,Serif");
  EXPECT_EQ(ascii(query(t, UTFA_QUERY_LIST, "Absent").r.aliases), "");  // nothing written
  Request e = query(t, UTFA_QUERY_ENTRY, "", 1);
  // An entry query goes by index and fills in both the name and the list.
  EXPECT_EQ(ascii(e.r.name), "Times");
  EXPECT_EQ(ascii(e.r.aliases), "Times New Roman,Serif");
  // Index 2 equals the count, so it is the first invalid one. The request is left untouched and
  // the name passed in survives.
  Request past = query(t, UTFA_QUERY_ENTRY, "keep", 2);
  EXPECT_EQ(ascii(past.r.name), "keep");
  EXPECT_EQ(query(t, UTFA_QUERY_FIND, "arial").r.index, 0u);
  // A name that is not found gives the all-ones index, which cannot be mistaken for a valid slot.
  EXPECT_EQ(query(t, UTFA_QUERY_FIND, "Absent").r.index, 0xFFFFFFFFu);
  // Only the first flag set acts.
  EXPECT_EQ(query(t, UTFA_QUERY_FIND | UTFA_QUERY_COUNT, "Times").r.index, 2u);

  uint32_t index = 7;
  EXPECT_EQ(UTFindFontAlias(&t, u"TIMES", &index), 1);
  EXPECT_EQ(index, 1u);
  // Names must match as a whole, so a prefix of "Times" finds nothing.
  EXPECT_EQ(UTFindFontAlias(&t, u"Tim", &index), 0);
}

TEST(FontAlias, RemoveAliasesAndEntries) {
  auto set = newSet();
  UTFontAliasTable& t = set->data.printAliases;
  edit(t, UTFA_EDIT_ADD, "A", "x");
  edit(t, UTFA_EDIT_ADD, "B", "y");
  edit(t, UTFA_EDIT_ADD, "B", "z");
  edit(t, UTFA_EDIT_ADD, "C", "w");
  edit(t, UTFA_EDIT_ADD, "D", "v");

  edit(t, UTFA_EDIT_REMOVE, "b", "Y");  // one item of two
  EXPECT_EQ(entriesOf(t), (Entries{{"A", "x"}, {"B", "z"}, {"C", "w"}, {"D", "v"}}));
  edit(t, UTFA_EDIT_REMOVE, "B", "q");       // not an item: nothing
  edit(t, UTFA_EDIT_REMOVE, "Absent", "x");  // no such entry: nothing
  EXPECT_EQ(t.count, 4u);
  edit(t, UTFA_EDIT_REMOVE, "B", "z");  // the only item: the entry goes, later ones move up
  EXPECT_EQ(entriesOf(t), (Entries{{"A", "x"}, {"C", "w"}, {"D", "v"}}));
  edit(t, UTFA_EDIT_REMOVE, "A");  // no alias: the whole entry
  EXPECT_EQ(entriesOf(t), (Entries{{"C", "w"}, {"D", "v"}}));
  // Two entries are left, so index 2 is one past the last and the next edit still finds both in
  // place.
  edit(t, UTFA_EDIT_REMOVEINDEX, {}, {}, 2);  // past the end: nothing
  edit(t, UTFA_EDIT_REMOVEINDEX, {}, {}, 0);
  EXPECT_EQ(entriesOf(t), (Entries{{"D", "v"}}));

  // Replacing an alias: remove the old item, add the new one.
  edit(t, UTFA_EDIT_ADD, "D", "u");
  edit(t, UTFA_EDIT_REMOVE, "D", "v");
  edit(t, UTFA_EDIT_ADD, "D", "t");
  EXPECT_EQ(entriesOf(t), (Entries{{"D", "u,t"}}));

  // Removal through the exported helper: every occurrence of the item.
  ASSERT_EQ(UTAliasListRemove(t.aliasViews[0], u"U"), 1);
  EXPECT_EQ(entriesOf(t), (Entries{{"D", "t"}}));
  // "t" is the last item of entry 0, so removing it takes the entry with it and the count drops to
  // 0, as with a remove request.
  UTRemoveFontAliasEntry(&t, u"t", 0);
  EXPECT_EQ(t.count, 0u);
}

TEST(FontAlias, OnlyTheFirstEditFlagActs) {
  auto set = newSet();
  UTFontAliasTable& t = set->data.displayAliases;
  edit(t, UTFA_EDIT_ADD, "A", "x");
  edit(t, UTFA_EDIT_ADD, "B", "y");
  // Entry 0 is A. Had the remove by name acted, B would be gone and A left, so the surviving entry
  // tells which flag was used.
  edit(t, UTFA_EDIT_REMOVEINDEX | UTFA_EDIT_REMOVE, "B", {}, 0);  // remove at index wins
  EXPECT_EQ(entriesOf(t), (Entries{{"B", "y"}}));
  edit(t, UTFA_EDIT_CLEAR | UTFA_EDIT_ADD, "C", "z");  // clear wins
  // A count of 0 also shows that the add did not run after the clear.
  EXPECT_EQ(t.count, 0u);
  EXPECT_EQ(t.nameViews[0][0], 0);  // text zeroed, block kept
  EXPECT_NE(t.names[0], nullptr);
}

// Runs the membership test and the removal over the same lists. Both split at commas, compare
// whole items without case and must agree on whether the item is there.
TEST(FontAlias, CommaLists) {
  struct Case {
    const char16_t* list;
    const char16_t* item;
    bool contains;
    const char16_t* afterRemove;
  };
  const Case cases[] = {
      {u"a,b,c", u"b", true, u"a,c"},
      {u"a,B,c,b", u"b", true, u"a,c"},       // every occurrence, any case
      {u",a,,b,", u"a", true, u"b"},          // empty items vanish from the rebuilt list
      {u",a,,b,", u"c", false, u",a,,b,"},    // no match: left as it was
      {u"a,,b", u"", false, u"a,,b"},         // an empty item is never one
      {u"Times New Roman", u"times new roman", true, u""},
      {u"a b,c", u"a", false, u"a b,c"},      // no trimming
      {u"x,y", u"x,y", false, u"x,y"},        // a list is not one item
      {u"", u"a", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ascii(c.list) + " / " + ascii(c.item));
    EXPECT_EQ(UTAliasListContains(c.list, c.item), c.contains ? 1 : 0);
    // Removal writes into the buffer, so it works on a copy of the literal. The string object does
    // not learn of the shorter text, which is why the result is read through c_str() up to the new
    // NUL.
    std::u16string buf(c.list);
    EXPECT_EQ(UTAliasListRemove(buf.data(), c.item), c.contains ? 1 : 0);
    EXPECT_EQ(ascii(buf.c_str()), ascii(c.afterRemove));
  }
}

// The loader's strings and its log are globals, so they are emptied before each test to keep one
// test's ids out of the next.
class FontAliasDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    gStrings.clear();
    gAsked.clear();
  }
  void TearDown() override { gStrings.clear(); }
};

TEST_F(FontAliasDefaults, LoadsTheGroupsStrings) {
  // Each group has three id ranges: a count, the names and the alias lists. Entry i adds i to the
  // two bases, so in group 1 entry 1 is 0x15A3D with 0x15AA1. The bases lie 100 ids apart, enough
  // for a full table.
  gStrings = {{0x159D8, u"2"},      {0x15A3C, u"Arial"},       {0x15A3D, u"Courier"}, {0x15AA0, u"Helvetica"},
              {0x15AA1, u"Courier New"}, {0x15B04, u"1"},      {0x15B68, u"Times"},   {0x15BCC, u"Serif"}};
  auto set = newSet();
  edit(set->data.displayAliases, UTFA_EDIT_ADD, "Old", "x");
  edit(set->data.displayAliases, UTFA_EDIT_ADD, "Older", "y");
  // Three old entries against two new ones: the load has to replace the table and lower the count,
  // or "Oldest" would remain at index 2.
  edit(set->data.displayAliases, UTFA_EDIT_ADD, "Oldest", "z");
  loadDefaultFontAliases(set->data.displayAliases, 1, &testStrings);
  EXPECT_EQ(entriesOf(set->data.displayAliases), (Entries{{"Arial", "Helvetica"}, {"Courier", "Courier New"}}));
  // The count is asked for first and then name and list in pairs. The load stops at the count and
  // does not probe for further ids.
  EXPECT_EQ(gAsked, (std::vector<uint32_t>{0x159D8, 0x15A3C, 0x15AA0, 0x15A3D, 0x15AA1}));

  Request reset(UTFA_EDIT_RESET);
  edit(set->data.printAliases, UTFA_EDIT_ADD, "Old", "x");
  // The internal edit takes the loader as an argument, so the reset can run on the test strings.
  // Group 0 reads the other three id ranges.
  editFontAlias(reset.r, set->data.printAliases, 0, &testStrings);
  EXPECT_EQ(entriesOf(set->data.printAliases), (Entries{{"Times", "Serif"}}));
}

TEST_F(FontAliasDefaults, CountTextRules) {
  struct Case {
    const char16_t* count;
    uint32_t entries;
  };
  // The whole text must be digits: a sign, a leading space or a trailing letter makes the count 0,
  // not a partial number. A count of 250 is cut to the table's limit of 100.
  const Case cases[] = {{u"", 0}, {u"1x", 0}, {u"-1", 0}, {u" 3", 0}, {u"0", 0}, {u"3", 3}, {u"250", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ascii(c.count));
    gStrings = {{0x159D8, c.count}};
    auto set = newSet();
    loadDefaultFontAliases(set->data.displayAliases, 1, &testStrings);
    EXPECT_EQ(set->data.displayAliases.count, c.entries);
    // Only the count string exists here, so the name lookups fail. The entries are created all the
    // same and own their blocks.
    for (uint32_t i = 0; i < c.entries; ++i) EXPECT_NE(set->data.displayAliases.names[i], nullptr);
  }
  // No loader: no strings, no entries.
  auto set = newSet();
  loadDefaultFontAliases(set->data.printAliases, 0, nullptr);
  EXPECT_EQ(set->data.printAliases.count, 0u);
}

TEST_F(FontAliasDefaults, NoMemoryRaisesTheBailOut) {
  gStrings = {{0x15B04, u"3"}};
  auto set = newSet();
  // The counter is static because a lambda that captures nothing is needed to pass as a plain
  // function pointer. It is set to 0 separately so that a repeated run starts afresh.
  static int calls;
  calls = 0;
  // An entry takes two blocks, name and aliases. Calls 1 and 2 serve the first entry and call 3,
  // for the second, fails, so exactly one complete entry exists when the exception is raised.
  setAliasBlockAllocator([](size_t n, size_t s) -> void* { return ++calls > 2 ? nullptr : std::calloc(n, s); });
  bool raised = false;
  try {
    loadDefaultFontAliases(set->data.printAliases, 0, &testStrings);
  } catch (const zqk::BailOutException& e) {
    raised = e.code() == UT_BAILOUT_EXCEPTION(UTERR_OUTOFMEMORY);
  }
  // The normal allocator is put back before anything is checked, so a failing check cannot leave
  // the limited one in place for later tests.
  setAliasBlockAllocator(nullptr);
  EXPECT_TRUE(raised);
  EXPECT_EQ(set->data.printAliases.count, 1u);  // the entry loaded before the failure stays
}

// The exported reset reads the string resources: the test localisation
// library in its own toolkit directory holds the defaults.
TEST(FontAliasResources, ResetLoadsTheLocalisationStrings) {
  // The directory is set before the release, so the strings that the resets need are then looked
  // up in the test's own directory.
  zqk::test::ScopedEnv tech("ZQK_TECH_DIR", std::string(ZQK_OPT_TECH_DIR));
  UTReleaseLO();
  auto set = newSet();
  Request reset(UTFA_EDIT_RESET);
  UTEditFontAlias(&reset.r, &set->data.displayAliases, 1);
  UTEditFontAlias(&reset.r, &set->data.printAliases, 0);
  EXPECT_EQ(entriesOf(set->data.displayAliases),
            (Entries{{"Arial", "Helvetica,Liberation Sans"}, {"Courier", "Courier New"}}));
  EXPECT_EQ(entriesOf(set->data.printAliases), (Entries{{"Times", "Times New Roman,Liberation Serif"}}));
  // Releasing again keeps the test library from serving later tests. It happens while the
  // directory setting is still in force, as tech is destroyed at the end of the scope.
  UTReleaseLO();
}

TEST(FontAliasCopy, DeepCopiesBothTables) {
  auto src = newSet(), dst = newSet();
  edit(src->data.displayAliases, UTFA_EDIT_ADD, "Arial", "Helvetica");
  edit(src->data.displayAliases, UTFA_EDIT_ADD, "Times", "Serif");
  edit(src->data.printAliases, UTFA_EDIT_ADD, "Courier", "Mono");
  ASSERT_EQ(UTCopyFontAliases(dst.get(), src.get()), UTERR_OK);
  EXPECT_EQ(entriesOf(dst->data.displayAliases), entriesOf(src->data.displayAliases));
  EXPECT_EQ(entriesOf(dst->data.printAliases), entriesOf(src->data.printAliases));
  // Equal text alone would also hold for shared pointers. Different block addresses prove the copy
  // owns its memory, and the next check proves its views point into its own blocks and not the
  // source's.
  EXPECT_NE(dst->data.displayAliases.names[0], src->data.displayAliases.names[0]);
  EXPECT_EQ(dst->data.printAliases.aliases[0], dst->data.printAliases.aliasViews[0]);
  edit(src->data.displayAliases, UTFA_EDIT_ADD, "Arial", "Sans");
  // A later edit of the source must not show through in the copy.
  EXPECT_EQ(entriesOf(dst->data.displayAliases)[0].second, "Helvetica");

  EXPECT_EQ(UTCopyFontAliases(dst.get(), dst.get()), UTERR_OK);  // onto itself: unchanged
  EXPECT_EQ(dst->data.displayAliases.count, 2u);
  // A null destination gives the same code as a failed allocation, so the caller cannot tell the
  // two apart.
  EXPECT_EQ(UTCopyFontAliases(nullptr, src.get()), UTERR_NOMEMORY);
}

TEST(FontAliasCopy, NoMemoryLeavesBothTablesEmpty) {
  auto src = newSet(), dst = newSet();
  edit(src->data.displayAliases, UTFA_EDIT_ADD, "A", "x");
  edit(src->data.printAliases, UTFA_EDIT_ADD, "B", "y");
  edit(src->data.printAliases, UTFA_EDIT_ADD, "C", "z");
  // The source has three entries with two blocks each, six allocations in total. Failing at 6 hits
  // the last one, when nearly everything is already copied and has to be undone.
  for (int failAt : {1, 2, 3, 6}) {
    SCOPED_TRACE(failAt);
    // Both are static so that the lambda needs no capture, and they are set again on each pass.
    static int calls, limit;
    calls = 0;
    limit = failAt;
    setAliasBlockAllocator([](size_t n, size_t s) -> void* { return ++calls == limit ? nullptr : std::calloc(n, s); });
    EXPECT_EQ(UTCopyFontAliases(dst.get(), src.get()), UTERR_NOMEMORY);
    setAliasBlockAllocator(nullptr);
    EXPECT_EQ(dst->data.displayAliases.count, 0u);
    EXPECT_EQ(dst->data.printAliases.count, 0u);
    // A count of 0 is not enough: the blocks allocated before the failure must be gone too, so the
    // pointer is null.
    EXPECT_EQ(dst->data.displayAliases.names[0], nullptr);
  }
  // A new entry whose blocks cannot be allocated leaves the table as it was.
  setAliasBlockAllocator([](size_t, size_t) -> void* { return nullptr; });
  edit(dst->data.printAliases, UTFA_EDIT_ADD, "New", "x");
  setAliasBlockAllocator(nullptr);
  // The entry is counted only once its blocks exist, so a failed add leaves neither a count nor a
  // stray pointer.
  EXPECT_EQ(dst->data.printAliases.count, 0u);
  EXPECT_EQ(dst->data.printAliases.names[0], nullptr);
}

TEST(FontAliasFree, FreesEverySlot) {
  auto set = newSet();
  for (const char* n : {"A", "B", "C"}) edit(set->data.displayAliases, UTFA_EDIT_ADD, n, "x");
  edit(set->data.printAliases, UTFA_EDIT_ADD, "P", "x");
  // Removing keeps the blocks of the slots past the count; freeing must
  // still release them (the leak checker sees any that stay).
  edit(set->data.displayAliases, UTFA_EDIT_REMOVEINDEX, {}, {}, 0);
  edit(set->data.displayAliases, UTFA_EDIT_CLEAR);
  // The table held three entries, the removal left two and the clear left none, yet slot 2 still
  // has its block. Code that freed just the slots below the count would leak here.
  EXPECT_NE(set->data.displayAliases.names[2], nullptr);
  UTFreeFontAliases(set.get());
  for (const UTFontAliasTable* t : {&set->data.displayAliases, &set->data.printAliases}) {
    EXPECT_EQ(t->count, 0u);
    // The loop covers the full capacity, because the count is 0 and says nothing about the slots.
    for (uint32_t i = 0; i < UT_FONTALIAS_MAX; ++i) {
      ASSERT_EQ(t->names[i], nullptr);
      ASSERT_EQ(t->aliases[i], nullptr);
      ASSERT_EQ(t->nameViews[i], nullptr);
      ASSERT_EQ(t->aliasViews[i], nullptr);
    }
  }
  UTFreeFontAliases(nullptr);
}

// ---- file form ----

// A count field followed by entries, each a name and a list of 16-bit text.
template <size_t N>
std::vector<uint8_t> fileBytes(const char (&count)[N], const Entries& entries) {
  static_assert(N >= 4, "a count field is 4 bytes");
  // The field is four bytes with no guaranteed terminator. "2\0\0" supplies its fourth byte
  // through the literal's own NUL, while "NONE" fills the field and its NUL is left out.
  std::vector<uint8_t> out(count, count + 4);
  for (const auto& [name, list] : entries) {
    for (const std::string* s : {&name, &list}) {
      // Each text takes 256 bytes, 128 units with the low byte first, and the zero fill supplies
      // the high bytes and the padding. An entry of name and list is therefore 512 bytes.
      std::vector<uint8_t> block(256, 0);
      for (size_t i = 0; i < s->size() && 2 * i < 256; ++i) block[2 * i] = static_cast<uint8_t>((*s)[i]);
      out.insert(out.end(), block.begin(), block.end());
    }
  }
  return out;
}

// Joins file pieces so that the expected bytes read in file order. The left side is taken by value
// and extended, so neither operand changes.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FontAliasFile, RoundTrip) {
  auto set = newSet();
  edit(set->data.displayAliases, UTFA_EDIT_ADD, "Arial", "Helvetica,Liberation Sans");
  edit(set->data.displayAliases, UTFA_EDIT_ADD, "Times", "Serif");
  std::vector<uint8_t> bytes;
  // The display table is written first and the print table after it. An empty table is written as
  // the word NONE and not as a zero.
  serialiseFontAliases(set->data.displayAliases, set->data.printAliases, bytes);
  EXPECT_EQ(bytes, fileBytes("2\0\0", {{"Arial", "Helvetica,Liberation Sans"}, {"Times", "Serif"}}) +
                       fileBytes("NONE", {}));

  auto back = newSet();
  edit(back->data.printAliases, UTFA_EDIT_ADD, "Stale", "x");  // replaced, its blocks freed
  ASSERT_EQ(parseFontAliases(bytes, back->data.displayAliases, back->data.printAliases), UTERR_OK);
  EXPECT_EQ(entriesOf(back->data.displayAliases), entriesOf(set->data.displayAliases));
  EXPECT_EQ(back->data.printAliases.count, 0u);

  // A full table writes a three-digit count.
  auto full = newSet();
  for (int i = 0; i < 100; ++i) edit(full->data.printAliases, UTFA_EDIT_ADD, "F" + std::to_string(i), "x");
  bytes.clear();
  serialiseFontAliases(full->data.displayAliases, full->data.printAliases, bytes);
  // Two count fields make 8 bytes, and 100 entries of 512 bytes follow, 51208 in all. The display
  // table is empty, so the print count starts at byte 4.
  ASSERT_EQ(bytes.size(), 8u + 100 * 512);
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), std::string("100\0", 4));
  ASSERT_EQ(parseFontAliases(bytes, back->data.displayAliases, back->data.printAliases), UTERR_OK);
  EXPECT_EQ(entriesOf(back->data.printAliases), entriesOf(full->data.printAliases));
}

TEST(FontAliasFile, DamagedInputLoadsSafely) {
  Entries one{{"A", "x"}}, two{{"A", "x"}, {"B", "y"}};
  Entries many;
  // The file holds more entries than a table can, so the reader has real data left over after the
  // first 100.
  for (int i = 0; i < 120; ++i) many.emplace_back("F" + std::to_string(i), "x");
  Entries first100(many.begin(), many.begin() + 100);
  // Both text blocks of the entry are filled with 'A' and hold no NUL, so the reader has to end
  // the text itself.
  std::vector<uint8_t> unterminated = fileBytes("1\0\0", {}) + std::vector<uint8_t>(512, 'A');

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t code;
    size_t display;
    Entries print;
  };
  // A file that ends early gives an error but keeps the complete entries read so far: the
  // truncated case has a count of 3, two whole entries and 100 stray bytes, and loads 2. A count
  // with a letter is 0, so no entries are skipped and the print count is read from the very next
  // bytes.
  const Case cases[] = {
      {"empty", {}, UTERR_EOF, 0, {}},
      {"short count", {'2', 0}, UTERR_EOF, 0, {}},
      {"no print table", fileBytes("1\0\0", one), UTERR_EOF, 1, {}},
      {"truncated entry", fileBytes("3\0\0", two) + std::vector<uint8_t>(100, 0), UTERR_EOF, 2, {}},
      {"letters", fileBytes("12a", {}) + fileBytes("1\0\0", one), UTERR_OK, 0, one},
      {"bytes after the NUL", fileBytes("2\0zz", two) + fileBytes("NONE", {}), UTERR_OK, 2, {}},
      {"four digits", fileBytes("0002", two) + fileBytes("NONE", {}), UTERR_OK, 2, {}},
      // The display count says 9999: 100 entries are taken, and the print
      // count is read from the 101st entry's first bytes ("F" then a NUL).
      {"count above 100", fileBytes("9999", many), UTERR_OK, 100, {}},
      {"NONE twice", fileBytes("NONE", {}) + fileBytes("NONE", {}), UTERR_OK, 0, {}},
      {"unterminated text", unterminated + fileBytes("NONE", {}), UTERR_OK, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto set = newSet();
    EXPECT_EQ(parseFontAliases(c.bytes, set->data.displayAliases, set->data.printAliases), c.code);
    EXPECT_EQ(set->data.displayAliases.count, c.display);
    EXPECT_EQ(entriesOf(set->data.printAliases), c.print);
    if (std::string(c.what) == "count above 100") {
      EXPECT_EQ(entriesOf(set->data.displayAliases), first100);
    }
    if (std::string(c.what) == "unterminated text") {
      // 127 units of 0x4141 and a NUL.
      EXPECT_EQ(std::u16string(set->data.displayAliases.nameViews[0]), std::u16string(127, u'\x4141'));
      // The file's 128 units become 127 plus a NUL, the same limit that edits apply.
      EXPECT_EQ(std::u16string(set->data.displayAliases.aliasViews[0]).size(), 127u);
    }
  }
}

TEST(FontAliasFile, CountFieldsAndLayouts) {
  struct Case {
    // The field has no room for a terminator, so the failure message gives the length explicitly.
    const char field[4];
    uint32_t count;
  };
  // Digits are read up to the first NUL or the fourth byte, so a leading NUL means an empty text
  // and 0. 9999 comes back uncut: the limit of 100 is applied where the table is loaded, not here.
  const Case cases[] = {{{'N', 'O', 'N', 'E'}, 0}, {{'4', '2', 0, 0}, 42}, {{0, '1', 0, 0}, 0},
                        {{'9', '9', '9', '9'}, 9999}, {{'1', ' ', 0, 0}, 0}, {{'0', '0', '7', 0}, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(parseAliasCount(reinterpret_cast<const uint8_t*>(c.field)), c.count) << std::string(c.field, 4);
  EXPECT_TRUE(layoutCarriesFontAliases(15896));
  EXPECT_TRUE(layoutCarriesFontAliases(8768));
  EXPECT_FALSE(layoutCarriesFontAliases(15256));
  EXPECT_FALSE(layoutCarriesFontAliases(0));
}

TEST(Decimal, TextAndNumbers) {
  EXPECT_EQ(UTDecimalToNumber(""), 0u);
  EXPECT_EQ(UTDecimalToNumber("123"), 123u);
  EXPECT_EQ(UTDecimalToNumber("12a"), 0u);
  EXPECT_EQ(UTDecimalToNumber("NONE"), 0u);
  EXPECT_EQ(UTDecimalToNumber("4294967295"), 4294967295u);
  // 4294967296 is 2 to the 32nd and wraps to 0, the same answer as for text that is not a number.
  // A result of 0 therefore does not prove that the text was a valid zero.
  EXPECT_EQ(UTDecimalToNumber("4294967296"), 0u);  // wraps in 32 bits
  EXPECT_EQ(UTDecimalToNumberW(u"0815"), 815u);
  EXPECT_EQ(UTDecimalToNumberW(u"\xFF11"), 0u);  // a full-width digit is not a digit
  // The largest value has ten digits, so with the NUL it needs 11 of the 12 chars.
  char text[12];
  for (uint32_t v : {0u, 7u, 100u, 4294967295u}) {
    // The fill makes a missing terminator visible, as '#' characters would follow the digits.
    std::memset(text, '#', sizeof text);
    UTNumberToDecimal(v, text);
    EXPECT_EQ(std::string(text), std::to_string(v));
  }
}

}  // namespace
