// Option sets as deltas: creation over a parent or the global set, reads
// through the chain, destruction, broadcasts, the copy of one set's changes
// into another, the fold of a delta chain into the global set and the apply
// functions of the three groups.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/zqkbase.h"
#include "options/fontalias.h"
#include "support.h"

using namespace optest;
using namespace zqk::options;

namespace {

// Exercises option sets through the UT calls and checks results both by reading options and by
// looking straight into a set's data block. The fixture publishes a new global set with table
// defaults for each test, so the 100 expected for option 18 comes from there. Two id lists run
// through the tests: the ids a set holds and the ids still pending for a broadcast, which empties
// only the second. Deltas are owning handles freed in reverse order of declaration, so a delta
// built over another is declared after it and goes first.
void addAlias(UTOptionSet* s, uint32_t id, const char16_t* name, const char16_t* list) {
  UTFontAliasRequest r{};
  r.flags = UTFA_EDIT_ADD;
  std::char_traits<char16_t>::copy(r.name, name, std::char_traits<char16_t>::length(name));
  std::char_traits<char16_t>::copy(r.aliases, list, std::char_traits<char16_t>::length(list));
  ASSERT_EQ(UTSetOption(s, id, &r, sizeof r), UTERR_OK);
}

// The request is zeroed first, so the copied name stays terminated. A failed query is only
// recorded as a test failure, and the caller still gets whatever text the request holds.
std::u16string aliasOf(UTOptionSet* s, uint32_t id, const char16_t* name) {
  UTFontAliasRequest q{};
  q.flags = UTFA_QUERY_LIST;
  std::char_traits<char16_t>::copy(q.name, name, std::char_traits<char16_t>::length(name));
  uint32_t n = sizeof q;
  EXPECT_EQ(UTGetOption(s, id, &q, &n), UTERR_OK);
  return q.aliases;
}

TEST_F(OptionsTest, DeltasOverAParentIgnoreTheFlagsAndCopyTheAliases) {
  addAlias(global(), UTOPT_DISPLAYFONTALIAS, u"Arial", u"Helvetica");
  // Both flags are passed together with an explicit parent, and neither survives in the new set:
  // its flags hold just the mark that aliases were copied.
  Delta d = makeDelta(global(), UTOPTSET_CHAINED | UTOPTSET_GLOBAL);
  EXPECT_EQ(d->flags, UTOPTSET_ALIASESCOPIED);
  EXPECT_EQ(d->parent, global());
  EXPECT_EQ(d->data.size, UT_OPTIONDATA_SIZE);
  EXPECT_EQ(d->data.displayAliases.count, 1u);
  // Compares addresses, not text. The delta must own its copy of the name, or freeing one set
  // would pull it from under the other.
  EXPECT_NE(d->data.displayAliases.names[0], global()->data.displayAliases.names[0]);
  // Inherited aliases do not count as an option held by the delta, so a later copy or fold has no
  // id to carry over.
  EXPECT_TRUE(setHereOf(d.get()).empty());

  // With a null parent the chained flag picks the global set. The context 42 is not the address of
  // a Calls object, so this delta must not be broadcast while recordCall is its callback.
  Delta chained = makeDelta(nullptr, UTOPTSET_CHAINED, &recordCall, 42);
  EXPECT_EQ(chained->parent, global());
  EXPECT_EQ(chained->context, 42u);
  EXPECT_EQ(getU32(chained.get(), 18), 100u);  // the global set's default

  // Neither parent nor flag: the read of option 18 ends at this set and fails, although the global
  // set holds a value.
  Delta alone = makeDelta(nullptr, 0);
  uint32_t v = 0, n = 4;
  EXPECT_EQ(UTGetOption(alone.get(), 18, &v, &n), UTERR_GENERAL);
  EXPECT_EQ(alone->flags, 0u);
}

TEST_F(OptionsTest, AFailedAliasCopyLeavesNoDelta) {
  addAlias(global(), UTOPT_PRINTFONTALIAS, u"Times", u"Serif");
  // The allocator hook outlives this statement, so it is put back right after the call under test;
  // later alias edits need a working allocator.
  setAliasBlockAllocator([](size_t, size_t) -> void* { return nullptr; });
  // Starts as a non-null junk value so that the null check below proves the failing call wrote the
  // output itself.
  UTOptionSet* out = reinterpret_cast<UTOptionSet*>(0x1);
  EXPECT_EQ(UTCreateOptionDelta(global(), 0, nullptr, 0, &out), UTERR_NOMEMORY);
  setAliasBlockAllocator(nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(UTCreateOptionDelta(global(), 0, nullptr, 0, nullptr), UTERR_BADARG);
}

TEST_F(OptionsTest, DeltasOverDeltasReadThroughToTheGlobalSet) {
  Delta outer = makeDelta(global());
  Delta inner = makeDelta(outer.get());
  ASSERT_EQ(setU32(outer.get(), 4, 5), UTERR_OK);
  EXPECT_EQ(getU32(inner.get(), 4), 5u);
  EXPECT_EQ(getU32(inner.get(), 18), 100u);
  // The inner value hides the outer one without changing it: option 4 then reads 6 in inner, 5 in
  // outer and still 0 in the global set.
  ASSERT_EQ(setU32(inner.get(), 4, 6), UTERR_OK);
  EXPECT_EQ(getU32(inner.get(), 4), 6u);
  EXPECT_EQ(getU32(outer.get(), 4), 5u);
  EXPECT_EQ(globalU32(4), 0u);
  uint32_t v, n = 4;
  EXPECT_EQ(UTGetOption(inner.get(), 1, &v, &n), UTERR_GENERAL);  // held by no set
}

TEST_F(OptionsTest, DestroyFreesADeltaButNeverTheGlobalSet) {
  EXPECT_EQ(UTDestroyOptionDelta(nullptr), UTERR_NOMEMORY);
  EXPECT_EQ(UTDestroyOptionDelta(global()), UTERR_BADARG);
  EXPECT_EQ(globalU32(18), 100u);

  // A raw pointer rather than a Delta, because the test destroys the set itself and the handle
  // would destroy it a second time.
  UTOptionSet* d = nullptr;
  ASSERT_EQ(UTCreateOptionDelta(global(), 0, nullptr, 0, &d), UTERR_OK);
  ASSERT_EQ(UTSetOption(d, 3, "abc", 3), UTERR_OK);
  ASSERT_EQ(UTSetOption(d, 78, "defg", 4), UTERR_OK);
  // The tail node is declared first because the head stores its address. Both live on the stack,
  // so the set must not end up owning these nodes.
  ChainNode second = chainNode('b'), first = chainNode('a', &second);
  ChainValue chain{2, &first};
  ASSERT_EQ(UTSetOption(d, 0x52787, &chain, 0), UTERR_OK);
  addAlias(d, UTOPT_PRINTFONTALIAS, u"Times", u"Serif");
  EXPECT_EQ(UTDestroyOptionDelta(d), UTERR_OK);  // the leak checker sees what stays behind
}

TEST_F(OptionsTest, BroadcastReportsLastMarkedFirst) {
  Calls calls;
  Delta d = makeDelta(global(), 0, &recordCall, reinterpret_cast<uintptr_t>(&calls));
  // Marks ids without storing values, which is enough to test the order. Marked as 5, 9, 7, they
  // are reported as 7, 9, 5 between the opening call of kind 0 and the closing call of kind 1.
  for (uint32_t id : {5u, 9u, 7u}) ASSERT_EQ(UTAddDelta(&d->data, id), UTERR_OK);
  UTBroadcastChanges(d.get());
  EXPECT_EQ(calls, (Calls{{0, 0}, {2, 7}, {2, 9}, {2, 5}, {1, 0}}));
  EXPECT_TRUE(pendingOf(d.get()).empty());
  EXPECT_EQ(setHereOf(d.get()), (std::vector<uint32_t>{5, 9, 7}));
  calls.clear();
  UTBroadcastChanges(d.get());
  // The opening and closing calls are made even when nothing is pending.
  EXPECT_EQ(calls, (Calls{{0, 0}, {1, 0}}));

  // Without a callback the list is just emptied.
  Delta quiet = makeDelta(nullptr);
  ASSERT_EQ(setU32(quiet.get(), 4, 1), UTERR_OK);
  UTBroadcastChanges(quiet.get());
  EXPECT_TRUE(pendingOf(quiet.get()).empty());
  UTBroadcastChanges(nullptr);
}

TEST_F(OptionsTest, CopyOfAnEmptyDeltaChangesNothing) {
  Delta src = makeDelta(global());
  Delta dst = makeDelta(nullptr);
  ASSERT_EQ(setU32(dst.get(), 4, 3), UTERR_OK);
  std::vector<uint8_t> before(sizeof(UTOptionData));
  // A snapshot of the whole block, so the comparison after the copy also covers the id lists, the
  // counts and the pointers, not just the value of option 4.
  std::memcpy(before.data(), &dst->data, before.size());
  EXPECT_EQ(UTCopyOptionChanges(dst.get(), src.get()), UTERR_OK);
  EXPECT_EQ(std::memcmp(before.data(), &dst->data, before.size()), 0);
  EXPECT_EQ(UTCopyOptionChanges(nullptr, src.get()), UTERR_NOMEMORY);
  EXPECT_EQ(UTCopyOptionChanges(dst.get(), nullptr), UTERR_NOMEMORY);
}

// Gives dst values that clash with those of src, then copies once and checks each rule: replace,
// OR together, keep dst's word, duplicate a block, rebase an inner pointer, reuse nodes.
TEST_F(OptionsTest, CopyRules) {
  const std::string dir = usableDir();
  Delta src = makeDelta(nullptr);
  Delta dst = makeDelta(nullptr);
  // dst's own values first.
  ASSERT_EQ(setU32(dst.get(), 0x42B5E, 1), UTERR_OK);  // filter word 0x2
  ASSERT_EQ(setU32(dst.get(), 0x5290B, 1), UTERR_OK);  // spreadsheet word 0x10
  ASSERT_EQ(setU32(dst.get(), 0x527E4, 1), UTERR_OK);  // document word 0x2
  TempDirRecord own = tempDirRecord(1, dir);
  ASSERT_EQ(UTSetOption(dst.get(), UTOPT_TEMPDIR, &own, sizeof own), UTERR_OK);
  // Written straight into the field, because tempDirRecord puts 0x77 into this word of both
  // records and could not show whose word remains after the copy.
  std::memcpy(fieldOf(dst.get(), UTOPT_TEMPDIR), "\x55\0\0\0", 4);
  addAlias(dst.get(), UTOPT_DISPLAYFONTALIAS, u"Old", u"Gone");
  ChainNode keep = chainNode('k');
  ChainValue one{1, &keep};
  ASSERT_EQ(UTSetOption(dst.get(), 0x52787, &one, 0), UTERR_OK);
  ChainNode* dstNode;
  // Saves the address of dst's only node; the head pointer lies 8 bytes into the field, after the
  // count and its padding.
  std::memcpy(&dstNode, fieldOf(dst.get(), 0x52787) + 8, 8);
  // Empties dst's pending list, so that the list compared at the end contains just what the copy
  // marked.
  UTBroadcastChanges(dst.get());

  ASSERT_EQ(setU32(src.get(), 0x52B5D, 1), UTERR_OK);  // filter word 0x1
  ASSERT_EQ(setU32(src.get(), 0x52905, 1), UTERR_OK);  // spreadsheet word 0x1 (and 0 elsewhere)
  ASSERT_EQ(setU32(src.get(), 0x527E3, 1), UTERR_OK);  // document word 0x1
  ASSERT_EQ(UTSetOption(src.get(), 74, "seventy-four", 12), UTERR_OK);
  ASSERT_EQ(UTSetOption(src.get(), UTOPT_JOBNAME, "Job", 0), UTERR_OK);
  ASSERT_EQ(UTSetOption(src.get(), 0x155F4, "bounded", 260), UTERR_OK);
  ASSERT_EQ(UTSetOption(src.get(), 62, "sized", 5), UTERR_OK);
  const std::string dir2 = usableDir();
  TempDirRecord other = tempDirRecord(3, dir2);
  ASSERT_EQ(UTSetOption(src.get(), UTOPT_TEMPDIR, &other, sizeof other), UTERR_OK);
  ASSERT_EQ(UTSetOption(src.get(), 3, "block", 5), UTERR_OK);
  uint8_t area[78];
  std::memset(area, 'c', sizeof area);
  CopyAreaValue cv{area, 1};
  ASSERT_EQ(UTSetOption(src.get(), 35, &cv, 0), UTERR_OK);
  addAlias(src.get(), UTOPT_PRINTFONTALIAS, u"Times", u"Serif");
  ChainNode b = chainNode('y'), a = chainNode('x', &b);
  ChainValue two{2, &a};
  ASSERT_EQ(UTSetOption(src.get(), 0x52787, &two, 0), UTERR_OK);
  // Stored with no value at all; it shows up only in the comparison of id lists at the end.
  ASSERT_EQ(UTSetOption(src.get(), 28, nullptr, 0), UTERR_OK);

  ASSERT_EQ(UTCopyOptionChanges(dst.get(), src.get()), UTERR_OK);

  // This word is replaced, not merged: dst had 0x2 and src has 0x1, so a merge would give 0x3.
  EXPECT_EQ(rawU32(dst.get(), 0x52B5D), 0x1u);   // the whole filter word
  // dst's 0x10 and src's 0x1 give 0x11. The document word below follows the same rule: 0x2 and 0x1
  // give 0x3.
  EXPECT_EQ(rawU32(dst.get(), 0x52905), 0x11u);  // ORed: bits are never cleared
  EXPECT_EQ(rawU32(dst.get(), 0x527E3), 0x3u);
  std::vector<uint8_t> t = getBytes(dst.get(), 74);
  EXPECT_EQ(std::string(t.begin(), t.end()), "seventy-four");
  t = getBytes(dst.get(), 0x155F4, nullptr, 8);
  // The explicit length of 8 takes in the terminating zero after the seven letters, matching the 8
  // bytes returned.
  EXPECT_EQ(std::string(t.begin(), t.end()), std::string("bounded", 8));  // 8 bytes asked
  t = getBytes(dst.get(), 62);
  EXPECT_EQ(std::string(t.begin(), t.end()), "sized");
  uint8_t* rec = fieldOf(dst.get(), UTOPT_TEMPDIR);
  EXPECT_EQ(rec[0], 0x55);  // the first word stays dst's
  EXPECT_EQ(rec[4], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 8)), dir2);
  t = getBytes(dst.get(), 3);
  EXPECT_EQ(std::string(t.begin(), t.end()), "block");
  void *ps, *pd;
  std::memcpy(&ps, fieldOf(src.get(), 3) + 4, 8);
  std::memcpy(&pd, fieldOf(dst.get(), 3) + 4, 8);
  EXPECT_NE(ps, pd);  // a block of dst's own
  uint8_t* area35;
  std::memcpy(&area35, fieldOf(dst.get(), 35), 8);
  // The field starts with a pointer to its own bytes 16 further on. A plain byte copy would leave
  // it pointing into src, so the copy has to set it anew.
  EXPECT_EQ(area35, fieldOf(dst.get(), 35) + 16);
  EXPECT_EQ(area35[77], 'c');
  EXPECT_EQ(dst->data.displayAliases.count, 0u);  // both tables replaced by src's
  EXPECT_EQ(aliasOf(dst.get(), UTOPT_PRINTFONTALIAS, u"Times"), u"Serif");
  ChainNode* head;
  std::memcpy(&head, fieldOf(dst.get(), 0x52787) + 8, 8);
  EXPECT_EQ(head, dstNode);  // dst's node reused
  // The chain grows from one node to two: the existing node is overwritten with 'x' and another is
  // linked behind it for 'y'.
  EXPECT_EQ(head->data[0], 'x');
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(head->next->data[0], 'y');
  EXPECT_EQ(rawU32(dst.get(), 0x52787), 2u);

  // Every id of src is marked in dst, in the order of src's list from the end.
  std::vector<uint32_t> want = setHereOf(src.get());
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(pendingOf(dst.get()), want);
}

TEST_F(OptionsTest, CopyFailuresGoOnAndMarkTheId) {
  const std::string gone = usableDir();
  Delta src = makeDelta(nullptr);
  Delta dst = makeDelta(nullptr);
  ASSERT_EQ(UTSetOption(src.get(), UTOPT_ARCHIVEOUTPUT, gone.c_str(), 0), UTERR_OK);
  ASSERT_EQ(setU32(src.get(), 4, 8), UTERR_OK);
  ASSERT_EQ(UTSetOption(src.get(), 78, "x", 1), UTERR_OK);
  // Drops the block but leaves 78 in the list of held ids, so the copy meets an id with nothing
  // behind it.
  UTFreeAllocatedOptions(&src->data);  // 78 held with no block
  ASSERT_EQ(UTAddDelta(&src->data, 0x99999), UTERR_OK);  // an id without a copy rule
  std::filesystem::remove(gone);  // the directory went away

  // The held ids are walked from the end: 0x99999, 78, 4, then the archive directory. That
  // directory fails last, so its code is the one returned rather than the one for the unknown id.
  EXPECT_EQ(UTCopyOptionChanges(dst.get(), src.get()), UTERR_BADTEMPDIR);  // the last failure met
  // Option 4 comes after the unknown id in the walk, so its arrival shows that a failure does not
  // stop the copy.
  EXPECT_EQ(getU32(dst.get(), 4), 8u);
  EXPECT_EQ(fieldOf(dst.get(), UTOPT_ARCHIVEOUTPUT)[0], 0);  // dst's old value
  EXPECT_EQ(pendingOf(dst.get()), (std::vector<uint32_t>{0x99999, 78, 4, UTOPT_ARCHIVEOUTPUT}));

  Delta src2 = makeDelta(nullptr);
  ASSERT_EQ(UTAddDelta(&src2->data, 0x99999), UTERR_OK);
  ASSERT_EQ(setU32(src2.get(), 5, 1), UTERR_OK);
  // Option 5 was marked second and is therefore copied first; the unknown id follows, and its
  // failure is the result.
  EXPECT_EQ(UTCopyOptionChanges(dst.get(), src2.get()), UTERR_GENERAL);
}

TEST_F(OptionsTest, FoldingADeltaChainAppliesTheOutermostFirst) {
  Delta outer = makeDelta(global());
  Delta inner = makeDelta(outer.get());
  ASSERT_EQ(setU32(outer.get(), 4, 1), UTERR_OK);
  ASSERT_EQ(setU32(outer.get(), 5, 1), UTERR_OK);
  ASSERT_EQ(setU32(inner.get(), 4, 2), UTERR_OK);
  // Read after the set-up and compared as a difference, since the counter runs for the whole
  // program and is not reset between tests.
  int before = optionsLock().locks.load();
  UTSetGlobalOptionSet(inner.get());
  EXPECT_EQ(optionsLock().locks.load(), before + 2);  // once per delta level
  // Outer stores 1 and inner then stores 2 over it. The other order would leave 1 here.
  EXPECT_EQ(globalU32(4), 2u);
  EXPECT_EQ(globalU32(5), 1u);
  // Outer's ids 4 and 5 are walked from the end, giving 5, 4. Inner's 4 is already marked and is
  // not added again.
  EXPECT_EQ(pendingOf(global()), (std::vector<uint32_t>{5, 4}));

  UTSetGlobalOptionSet(global());  // nothing to fold
  EXPECT_EQ(optionsLock().locks.load(), before + 2);

  // Clears the record first, so that the exception read below can only come from the call with the
  // null set.
  ZQKBaseResetExceptions();
  UTSetGlobalOptionSet(nullptr);
  EXPECT_EQ(ZQKBaseLastException(), UT_BAILOUT_EXCEPTION(258));
  // Leaving through the exception must not keep the options lock held.
  EXPECT_EQ(optionsLock().depth.load(), 0);
}

// The source holds every group id and every other id besides (as many as
// its list takes): each apply function stores exactly the ids of its group,
// last marked first, and broadcasts them.
TEST_F(OptionsTest, ApplyGroupsTouchExactlyTheirIds) {
  const std::string dir = usableDir();
  Delta src = makeDelta(nullptr);
  size_t i = 0;
  for (const OptionInfo& o : kOptions) {
    // The counter advances only for options without a group, so grouped ones are all stored and
    // every second ungrouped one is left out.
    if (o.group == Group::None && i++ % 2 != 0) continue;
    ASSERT_EQ(storeValid(src.get(), o, dir), UTERR_OK) << o.id;
  }
  const std::vector<uint32_t> srcPending = pendingOf(src.get());
  // Guards the test itself: with few ids stored, the checks for untouched options would prove
  // little.
  ASSERT_GT(srcPending.size(), 120u);

  struct {
    void (*apply)(UTOptionSet*, UTOptionSet*);
    std::vector<uint32_t> ids;
  } groups[] = {
      {&UTApplyPrintOptionChanges,
       {0x52775, 0x52776, 0x52777, 0x52778, 0x5277B, 0x52782, 0x52846, 0x52847, 0x528A1, 0x528A2, 0x52906,
        0x52907, 0x5290C, 0x5290D, 0x5290E, 0x5290F, 0x52910, 0x5296A, 0x5296B, 0x5296F}},
      {&UTApplyDisplayOptionChanges, {2, 0x52774, 0x52779, 0x52905, 0x52969, 0x52A96}},
      {&UTApplyClipboardOptionChanges, {0x52908, 0x5296C, 0x5296D, 0x529CD, 0x529CE}},
  };
  for (auto& g : groups) {
    Calls calls;
    // A new target for each group, so ids stored by one apply function cannot show up in the check
    // of the next.
    Delta dst = makeDelta(nullptr, 0, &recordCall, reinterpret_cast<uintptr_t>(&calls));
    g.apply(src.get(), dst.get());
    std::vector<uint32_t> held = setHereOf(dst.get());
    // A file id stores its character set too; 4006 is a known id, so none.
    std::vector<uint32_t> sortedHeld = held, sortedWant = g.ids;
    // Order is left out here, because the recorded calls check it separately below.
    std::sort(sortedHeld.begin(), sortedHeld.end());
    std::sort(sortedWant.begin(), sortedWant.end());
    EXPECT_EQ(sortedHeld, sortedWant);
    // Stored from src's last mark to its first, so the broadcast reports
    // them in src's order of marking.
    Calls want{{0, 0}};
    for (uint32_t id : srcPending)
      if (std::find(g.ids.begin(), g.ids.end(), id) != g.ids.end()) want.push_back({2, id});
    want.push_back({1, 0});
    EXPECT_EQ(calls, want);
    EXPECT_TRUE(pendingOf(dst.get()).empty());
  }
  EXPECT_EQ(pendingOf(src.get()), srcPending);  // never changed
}

TEST_F(OptionsTest, ApplyPassesEachOptionsOwnValue) {
  Delta src = makeDelta(nullptr);
  ASSERT_EQ(setU32(src.get(), 0x52969, 5), UTERR_OK);
  ASSERT_EQ(setU32(src.get(), 0x52905, 0), UTERR_OK);  // spreadsheet word 0
  ASSERT_EQ(setU32(src.get(), 0x52906, 1), UTERR_OK);  // spreadsheet word 0x2
  Delta dst = makeDelta(nullptr);
  UTApplyDisplayOptionChanges(src.get(), dst.get());
  EXPECT_EQ(getU32(dst.get(), 0x52969), 5u);  // not the spreadsheet word
  // Options 0x52905 and 0x52906 share one word, which is 0x2 here. Each must be passed as its own
  // 0 or 1; handing over the whole word would turn this one on.
  EXPECT_EQ(getU32(dst.get(), 0x52905), 0u);
  UTApplyPrintOptionChanges(src.get(), dst.get());
  EXPECT_EQ(getU32(dst.get(), 0x52906), 1u);

  // To the global set, which has no callback: stored and its list emptied.
  ASSERT_EQ(setU32(global(), 4, 9), UTERR_OK);
  UTApplyDisplayOptionChanges(src.get(), global());
  EXPECT_EQ(globalU32(0x52969), 5u);
  // Id 4 was pending from the direct store above, so the broadcast clears older marks too, not
  // just those of the group.
  EXPECT_TRUE(pendingOf(global()).empty());
  // A null on either side must simply return; there is no result to check.
  UTApplyDisplayOptionChanges(nullptr, global());
  UTApplyDisplayOptionChanges(src.get(), nullptr);
}

TEST_F(OptionsTest, TrackingOfHeldIds) {
  Delta d = makeDelta(global());
  EXPECT_EQ(UTCheckOptionTrack(&d->data, 4), 0);
  EXPECT_EQ(UTCheckOptionTrack(&global()->data, 18), 1);
  EXPECT_EQ(UTAddDelta(&d->data, 4), UTERR_OK);
  // A repeated mark is answered with 1 instead of UTERR_OK, and the id stays held.
  EXPECT_EQ(UTAddDelta(&d->data, 4), 1u);
  EXPECT_EQ(UTCheckOptionTrack(&d->data, 4), 1);
  EXPECT_EQ(UTAddDelta(nullptr, 4), UTERR_NOMEMORY);
  EXPECT_EQ(UTCheckOptionTrack(nullptr, 4), 0);
}

}  // namespace
