// The per-id rules of reading and storing: value mappings and bounds, the
// compare-then-mark rule, the pushes into the global set, the host calls,
// bounded text and length fields, owned blocks and chains, a full list, and
// the readers other modules use.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/zqkbase.h"
#include "io/createconfig.h"
#include "io/ioconfig.h"
#include "options/fontalias.h"
#include "support.h"
#include "support/test_env.h"
#include "zqkut/charmap.h"
#include "zqkut/charset.h"
#include "zqkut/resources.h"

using namespace optest;
using namespace zqk::options;

namespace {

// Writes the field directly, past the store rules: nothing is mapped, bounded, marked or pushed.
// Tests use it to plant values that a store would have changed or refused.
void pokeU32(UTOptionSet* s, uint32_t id, uint32_t v) { std::memcpy(fieldOf(s, id), &v, 4); }

// Draining the pending list leaves the set-here list alone, so the ids stay held and a later equal
// store can be compared instead of counting as a first store.
void clearPending(UTOptionSet* s) { UTBroadcastChanges(s); }

// Keeps every byte of the answer, so a terminating NUL that an option counts in its size shows up
// in comparisons and has to be part of the expected string.
std::string getText(UTOptionSet* s, uint32_t id, uint32_t* rc = nullptr) {
  std::vector<uint8_t> b = getBytes(s, id, rc);
  return std::string(b.begin(), b.end());
}

// The ids stored without comparison: always marked, even with an equal value.
bool storedAlways(const OptionInfo& o) {
  static const uint32_t kIds[] = {17, 28, 34, 41, 45, 47, 51, 53, 55, 56, 57, 58, 97, 106, 107, 130, 131,
                                  0x528A6, 0x5284C, 0x52A95, 0x52A9E, 0x528A4, 0x5284A, 3, 43, 7, 44, 8, 35,
                                  78, 0x5277B, 0x52A99, 0x155F4, 0x52A37, 0x52784, 0x52785, 0x52787};
  // Bit options share words with each other, so they are matched by kind here instead of being
  // listed by id.
  if (o.kind == Kind::Bit) return true;
  for (uint32_t id : kIds)
    if (id == o.id) return true;
  return false;
}

// The ids a store into a delta also stores into the global set.
bool pushed(const OptionInfo& o) {
  static const uint32_t kIds[] = {0x527E3, 0x527E4, 0x52A32, 0x52A36, 0x52A37, 0x52A39, 0x52A3A, 0x52A45,
                                  0x52B03, 0x52B63, 0x53BC4, 2,       0x52779, 67,      112,     132, 133};
  // Bit options are pushed by the word they live in: a new bit in either of these two words is
  // expected to reach the global set without an entry in kIds.
  if (o.kind == Kind::Bit && (o.offset == kFilterWord || o.offset == kMiscFlagsWord)) return true;
  for (uint32_t id : kIds)
    if (id == o.id) return true;
  return false;
}

// The first store makes the id held, the drain empties the pending list, and the second store of
// an equal value then shows which rule applies: a compared id stays unmarked, an id from
// storedAlways is pending again. A new option with unconditional storage must be added to that
// list or this test fails.
TEST_F(OptionsTest, EveryIdFollowsItsStoreRule) {
  const std::string dir = usableDir();
  for (const OptionInfo& o : kOptions) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << o.id);
    Delta d = makeDelta(nullptr);
    ASSERT_EQ(storeValid(d.get(), o, dir), UTERR_OK);
    clearPending(d.get());
    ASSERT_EQ(storeValid(d.get(), o, dir), UTERR_OK);  // the same value again
    std::vector<uint32_t> pending = pendingOf(d.get());
    EXPECT_EQ(!pending.empty() && pending.back() == o.id, storedAlways(o));
  }
}

// Compares the global set's whole pending list, so a missing push, an extra one and a push under
// the wrong id all fail. The global set is rebuilt for each option; otherwise ids pushed by
// earlier rounds would still be pending.
TEST(OptionsPush, EveryPushIdReachesTheGlobalSet) {
  const std::string dir = usableDir();
  for (const OptionInfo& o : kOptions) {
    SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << o.id);
    GlobalSet global(false);
    Delta d = makeDelta(global.get());
    ASSERT_EQ(storeValid(d.get(), o, dir), UTERR_OK);
    uint32_t globalId = o.id == UTOPT_FALLBACKFORMAT ? uint32_t{UTOPT_FILEID} : o.id;  // pushed as id 2
    std::vector<uint32_t> want;
    if (pushed(o)) want.push_back(globalId);
    EXPECT_EQ(pendingOf(global.get()), want);
  }
}

// An equal value suppresses the mark only if the delta already holds the id. The first store of 0
// is therefore marked although the parent answers 0 too: from then on the delta has its own value
// and no longer follows the parent.
TEST_F(OptionsTest, CompareRuleMarksOnlyChangesOfHeldValues) {
  Delta d = makeDelta(global());
  EXPECT_EQ(getU32(d.get(), 4), 0u);  // from the parent
  EXPECT_EQ(setU32(d.get(), 4, 0), UTERR_OK);  // equal to the field, but not held yet: marked
  EXPECT_EQ(pendingOf(d.get()), std::vector<uint32_t>{4});
  clearPending(d.get());
  EXPECT_EQ(setU32(d.get(), 4, 0), UTERR_OK);
  EXPECT_TRUE(pendingOf(d.get()).empty());
  EXPECT_EQ(setU32(d.get(), 4, 9), UTERR_OK);
  EXPECT_EQ(pendingOf(d.get()), std::vector<uint32_t>{4});
  EXPECT_EQ(setHereOf(d.get()), std::vector<uint32_t>{4});
  EXPECT_EQ(getU32(global(), 4), 0u);  // not a push id
}

// The push does not depend on the delta's own comparison. Both sets hold 5, the global one is
// moved to 7, and storing the unchanged 5 in the delta brings the global value back to 5.
TEST_F(OptionsTest, PushesHappenEvenWhenTheDeltaIsUnchanged) {
  Delta d = makeDelta(global());
  ASSERT_EQ(setU32(d.get(), 0x52A36, 5), UTERR_OK);
  EXPECT_EQ(globalU32(0x52A36), 5u);
  ASSERT_EQ(UTSetGlobalOption(0x52A36, "\x07\0\0\0", 4), UTERR_OK);
  ASSERT_EQ(setU32(d.get(), 0x52A36, 5), UTERR_OK);
  EXPECT_EQ(globalU32(0x52A36), 5u);
}

// The delta keeps the full word, while the global word is replaced by bit 0x200 alone. With 5 in
// the global set, storing 0x201 leaves 0x200 there, not 0x205; going from 0x201 to 0x203 does not
// touch that bit, so the 5 survives; going to 3 clears the bit and leaves 0.
TEST_F(OptionsTest, DecoderFlagsPushOnlyBit200WhenItChanged) {
  Delta d = makeDelta(global());
  ASSERT_EQ(UTSetGlobalOption(0x52A32, "\x05\0\0\0", 4), UTERR_OK);
  ASSERT_EQ(setU32(d.get(), 0x52A32, 0x201), UTERR_OK);
  EXPECT_EQ(globalU32(0x52A32), 0x200u);
  ASSERT_EQ(UTSetGlobalOption(0x52A32, "\x05\0\0\0", 4), UTERR_OK);
  ASSERT_EQ(setU32(d.get(), 0x52A32, 0x203), UTERR_OK);  // bit 0x200 as it was
  EXPECT_EQ(globalU32(0x52A32), 5u);
  ASSERT_EQ(setU32(d.get(), 0x52A32, 0x3), UTERR_OK);
  EXPECT_EQ(globalU32(0x52A32), 0u);
  EXPECT_EQ(getU32(d.get(), 0x52A32), 3u);
}

TEST_F(OptionsTest, CodesOfOptions7And44) {
  // Indexed by the value stored: 1 reads back as 36, 2 as 23, 18 as 18. The last entry belongs to
  // 99, a value with no mapping, which comes back unchanged.
  const uint32_t want[] = {0, 36, 23, 22, 4, 26, 27, 28, 25, 32, 33, 20, 31, 34, 35, 29, 30, 21, 18, 99};
  Delta d = makeDelta(nullptr);
  // A read under a name that neither the delta nor a parent holds fails, so both names are stored
  // once before the loop writes through one and reads through the other.
  ASSERT_EQ(setU32(d.get(), 7, 0), UTERR_OK);  // both names held
  ASSERT_EQ(setU32(d.get(), 44, 0), UTERR_OK);
  for (uint32_t v = 0; v < 20; ++v) {
    uint32_t given = v == 19 ? 99 : v;
    ASSERT_EQ(setU32(d.get(), v % 2 ? 7 : 44, given), UTERR_OK);
    EXPECT_EQ(getU32(d.get(), v % 2 ? 44 : 7), want[v]) << given;  // one field, two names
  }
}

// The field holds the two middle words swapped and the read swaps them back. A round trip alone
// would not notice if both swaps were dropped, hence the look at the raw words.
TEST_F(OptionsTest, Option8KeepsTheOrderGiven) {
  Delta d = makeDelta(nullptr);
  uint32_t v[4] = {1, 2, 3, 4};
  ASSERT_EQ(UTSetOption(d.get(), 8, v, 16), UTERR_OK);
  uint32_t raw[4];
  std::memcpy(raw, fieldOf(d.get(), 8), 16);
  EXPECT_EQ(std::vector<uint32_t>(raw, raw + 4), (std::vector<uint32_t>{1, 3, 2, 4}));
  uint32_t out[4], n = 16;
  ASSERT_EQ(UTGetOption(d.get(), 8, out, &n), UTERR_OK);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(OptionsTest, FileIdsAndTheirCharacterSet) {
  Delta d = makeDelta(nullptr);
  ASSERT_EQ(setU32(d.get(), UTOPT_FALLBACKFORMAT, 77), UTERR_OK);
  // 77 is not a known file id, so the shared field gets 1170, while the character set is still
  // derived from the 77 that was given. That derived store is why two ids are pending, in this
  // order.
  EXPECT_EQ(rawU32(d.get(), UTOPT_FILEID), 1170u);
  EXPECT_EQ(getU32(d.get(), UTOPT_CHARSET), UTCharSetFromFileID(77));
  EXPECT_EQ(pendingOf(d.get()), (std::vector<uint32_t>{UTOPT_FALLBACKFORMAT, UTOPT_CHARSET}));
  clearPending(d.get());
  ASSERT_EQ(setU32(d.get(), UTOPT_FALLBACKFORMAT, 77), UTERR_OK);  // nothing changed
  EXPECT_TRUE(pendingOf(d.get()).empty());
  ASSERT_EQ(setU32(d.get(), UTOPT_FALLBACKFORMAT, 4001), UTERR_OK);  // a known id: no character set
  EXPECT_EQ(pendingOf(d.get()), std::vector<uint32_t>{UTOPT_FALLBACKFORMAT});
  EXPECT_EQ(getU32(d.get(), UTOPT_FALLBACKFORMAT), 4001u);

  // A stored value that is no known id answers 1170, the size word untouched;
  // the answer still needs 4 bytes.
  pokeU32(d.get(), UTOPT_FILEID, 77);
  // The earlier stores went in under UTOPT_FALLBACKFORMAT, so this one makes UTOPT_FILEID itself
  // held. The poke after it plants an unknown id, which a store would have replaced with 1170.
  ASSERT_EQ(setU32(d.get(), UTOPT_FILEID, 1998), UTERR_OK);
  pokeU32(d.get(), UTOPT_FILEID, 77);
  uint32_t v = 0, n = 100;
  EXPECT_EQ(UTGetOption(d.get(), UTOPT_FILEID, &v, &n), UTERR_OK);
  EXPECT_EQ(v, 1170u);
  EXPECT_EQ(n, 100u);
  n = 3;
  EXPECT_EQ(UTGetOption(d.get(), UTOPT_FILEID, &v, &n), UTERR_BUFFERTOOSMALL);
  EXPECT_EQ(n, 4u);
}

TEST_F(OptionsTest, CharacterSetsNeedAMapUnlessBuiltIn) {
  Delta d = makeDelta(nullptr);
  for (uint32_t cs : {0x14B00000u, 0x000B000Bu, 0x14B00002u, 0x14B00001u, 0x000B000Cu, 0x00010100u,
                      0x00020100u, 0x00030100u})
    EXPECT_EQ(setU32(d.get(), UTOPT_CHARSET, cs), UTERR_OK) << std::hex << cs;
  // A set with a built-in map, once the character maps are up; one no map
  // file holds (the toolkit directory has none) stays refused.
  EXPECT_EQ(setU32(d.get(), UTOPT_CHARSET, 0x14E40100), UTERR_BADARG);
  EXPECT_EQ(UTMapInit(), UTERR_NOCHARMAPFILE);  // no map file here: the built-in maps still serve
  EXPECT_EQ(setU32(d.get(), UTOPT_CHARSET, 0x14E40100), UTERR_OK);
  // This set is refused even with the built-in maps up, and the refused store leaves the field
  // alone: the read after UTMapDeInit still gives 0x14E40100, which also shows that a stored set
  // is not checked again.
  EXPECT_EQ(setU32(d.get(), UTOPT_CHARSET, 0x04E40000), UTERR_BADARG);
  UTMapDeInit();
  EXPECT_EQ(getU32(d.get(), UTOPT_CHARSET), 0x14E40100u);

  // Zero is accepted by the store, but the read reports UTERR_NOTFOUND and still fills in a
  // replacement set, so a caller has to look at both the result and the value.
  ASSERT_EQ(setU32(d.get(), UTOPT_CHARSET, 0), UTERR_OK);
  uint32_t v = 0, n = 4;
  EXPECT_EQ(UTGetOption(d.get(), UTOPT_CHARSET, &v, &n), UTERR_NOTFOUND);
  EXPECT_EQ(v, UTGetUnknownCharSet(0x00030100));
}

TEST_F(OptionsTest, TimeZoneFromTheSystem) {
  // POSIX TZ offsets count westward, so -2 lies east. The derived value is 61440 minus the bias in
  // 15-minute units: -120 / 15 = -8 gives 61448, and 330 / 15 = 22 gives 61418 for the western
  // zone below.
  zqk::test::ScopedEnv tz("TZ", "XYZ-2");  // two hours east of UTC: bias -120 minutes
  Delta d = makeDelta(global());
  int32_t v = 61440;
  ASSERT_EQ(UTSetOption(d.get(), UTOPT_TIMEZONE, &v, 4), UTERR_OK);
  EXPECT_EQ(v, 61448);  // the derived value, written back
  EXPECT_EQ(static_cast<int32_t>(rawU32(d.get(), UTOPT_TIMEZONE)), 61448);
  // The derived number stays in the field, but the read turns it back into the request value
  // 61440. A caller can thus copy the option to another set and have the zone derived there again.
  EXPECT_EQ(getU32(d.get(), UTOPT_TIMEZONE), 61440u);
  // The global set was given 61440 and derived its own value.
  EXPECT_EQ(static_cast<int32_t>(rawU32(global(), UTOPT_TIMEZONE)), 61448);
  EXPECT_EQ(globalU32(UTOPT_TIMEZONE), 61440u);

  zqk::test::ScopedEnv tz2("TZ", "XYZ+5:30");  // west: bias 330 minutes, 22 units
  // The previous store wrote 61448 into v, so the request value has to be put back before asking
  // again.
  v = 61440;
  ASSERT_EQ(UTSetOption(d.get(), UTOPT_TIMEZONE, &v, 4), UTERR_OK);
  EXPECT_EQ(v, 61418);
  EXPECT_EQ(getU32(d.get(), UTOPT_TIMEZONE), 61440u);

  // Values are signed: -5 is five units west, never the system's zone.
  for (int32_t given : {-96, -5, 0, 96}) {
    ASSERT_EQ(UTSetOption(d.get(), UTOPT_TIMEZONE, &given, 4), UTERR_OK);
    EXPECT_EQ(static_cast<int32_t>(getU32(d.get(), UTOPT_TIMEZONE)), given);
  }
  // The lower edge of the derived range is 61440 - 96 = 61344. That value reads as 61440, while
  // 61343 is outside the range and is returned as it stands.
  pokeU32(d.get(), UTOPT_TIMEZONE, 61343);
  EXPECT_EQ(getU32(d.get(), UTOPT_TIMEZONE), 61343u);
  pokeU32(d.get(), UTOPT_TIMEZONE, 61344);
  EXPECT_EQ(getU32(d.get(), UTOPT_TIMEZONE), 61440u);
}

TEST_F(OptionsTest, ClampsAndSmallMappings) {
  Delta d = makeDelta(nullptr);
  // The font scale is held within 40 to 300. 0x528A3 is not clamped to its limit: 7 falls back to
  // 1, not to 6.
  struct {
    uint32_t id, given, stored;
  } cases[] = {{UTOPT_FONTSCALING, 500, 300}, {UTOPT_FONTSCALING, 10, 40}, {UTOPT_FONTSCALING, 40, 40},
               {0x528A3, 7, 1},               {0x528A3, 6, 6}};
  for (auto& c : cases) {
    ASSERT_EQ(setU32(d.get(), c.id, c.given), UTERR_OK);
    EXPECT_EQ(getU32(d.get(), c.id), c.stored) << std::hex << c.id << " " << c.given;
  }
}

TEST_F(OptionsTest, DisplayFontHeightIsMadePositive) {
  Delta d = makeDelta(nullptr);
  UTOptionFont f{};
  std::strcpy(f.face, "Arial");
  // The height is the low half as a signed 16-bit number: 0xFFF6 is -10 and becomes 0x000A, while
  // the upper half 0x0001 is kept.
  f.size = 0x0001FFF6;  // height -10
  // Copied before the first store, because that store rewrites f in place and the print font check
  // needs the negative height.
  UTOptionFont other = f;
  ASSERT_EQ(UTSetOption(d.get(), UTOPT_DISPLAYFONT, &f, 46), UTERR_OK);
  EXPECT_EQ(f.size, 0x0001000Au);  // in the caller's record too
  UTOptionFont out{};
  uint32_t n = 46;
  ASSERT_EQ(UTGetOption(d.get(), UTOPT_DISPLAYFONT, &out, &n), UTERR_OK);
  EXPECT_EQ(out.size, 0x0001000Au);
  ASSERT_EQ(UTSetOption(d.get(), UTOPT_PRINTFONT, &other, 46), UTERR_OK);
  EXPECT_EQ(other.size, 0x0001FFF6u);  // only the display font
}

// Storing 1 in 0x52B62 clears option 127 in the same set without marking 127 pending, so a
// listener hears of 0x52B62 alone. Storing 2 leaves option 127 as it was.
TEST_F(OptionsTest, Option127GivesWayTo0x52B62) {
  Delta d = makeDelta(nullptr);
  ASSERT_EQ(setU32(d.get(), 127, 1), UTERR_OK);
  clearPending(d.get());
  ASSERT_EQ(setU32(d.get(), 0x52B62, 1), UTERR_OK);
  EXPECT_EQ(getU32(d.get(), 127), 0u);
  EXPECT_EQ(pendingOf(d.get()), std::vector<uint32_t>{0x52B62});
  ASSERT_EQ(setU32(d.get(), 127, 1), UTERR_OK);
  ASSERT_EQ(setU32(d.get(), 0x52B62, 2), UTERR_OK);
  EXPECT_EQ(getU32(d.get(), 127), 1u);
}

TEST_F(OptionsTest, CacheSizesFillGapsFromTheGlobalSet) {
  Delta d = makeDelta(global());
  // The last word says which of the first three count, one bit each. 4 selects the third alone, so
  // 77 is taken while 0 and 0x500000 are ignored and filled from the global set's 2 and 8192. The
  // stored flags become 7, since every word now has a value.
  uint32_t v[4] = {0, 0x500000, 77, 0x4};
  ASSERT_EQ(UTSetOption(d.get(), UTOPT_CACHESIZES, v, 16), UTERR_OK);
  std::vector<uint8_t> want(16);
  uint32_t w[4] = {2, 8192, 77, 7};
  std::memcpy(want.data(), w, 16);
  EXPECT_EQ(getBytes(d.get(), UTOPT_CACHESIZES), want);
  EXPECT_EQ(getBytes(global(), UTOPT_CACHESIZES), want);  // pushed as adjusted

  // With all three words selected the bounds apply: the first word is raised from 0 to 1, the
  // second may be 0, and the third is cut from 0x500000 to 0x3FFFFF.
  uint32_t given[4] = {0, 0, 0x500000, 7};
  ASSERT_EQ(UTSetOption(d.get(), UTOPT_CACHESIZES, given, 16), UTERR_OK);
  uint32_t w2[4] = {1, 0, 0x3FFFFF, 7};
  std::memcpy(want.data(), w2, 16);
  EXPECT_EQ(getBytes(d.get(), UTOPT_CACHESIZES), want);
}

// Several options share one word, so each store must change its own bits and keep the rest. Here
// 0x1, 0x200 and the upper half 0xABCD0000 combine to 0xABCD0201, and clearing 0x52B5D takes away
// just the 1.
TEST_F(OptionsTest, BitOptions) {
  Delta d = makeDelta(nullptr);
  ASSERT_EQ(setU32(d.get(), 0x52B5D, 5), UTERR_OK);  // non-zero sets
  ASSERT_EQ(setU32(d.get(), 0x42B64, 1), UTERR_OK);
  ASSERT_EQ(setU32(d.get(), 0x52B63, 0xABCD1234), UTERR_OK);  // the upper half only
  EXPECT_EQ(rawU32(d.get(), 0x52B5D), 0xABCD0201u);
  EXPECT_EQ(getU32(d.get(), 0x52B63), 0xABCD0000u);
  // Reads back as the bit's mask, not as 1. 0x52907 further down differs: its bit is 8 in the
  // word, yet it reads as 1.
  EXPECT_EQ(getU32(d.get(), 0x42B64), 0x200u);
  ASSERT_EQ(setU32(d.get(), 0x52B5D, 0), UTERR_OK);
  EXPECT_EQ(rawU32(d.get(), 0x52B5D), 0xABCD0200u);

  // Both 1 and 2 set the bit with value 2; 0 and 7 give an empty word. The final 1 shows that the
  // bit can be set again after that.
  for (auto [given, word] : {std::pair{1u, 2u}, {2u, 2u}, {0u, 0u}, {7u, 0u}, {1u, 2u}}) {
    ASSERT_EQ(setU32(d.get(), 0x527E4, given), UTERR_OK);
    EXPECT_EQ(rawU32(d.get(), 0x527E4), word) << given;
  }
  ASSERT_EQ(setU32(d.get(), 0x52907, 3), UTERR_OK);
  EXPECT_EQ(getU32(d.get(), 0x52907), 1u);
  EXPECT_EQ(rawU32(d.get(), 0x52907), 8u);
}

TEST_F(OptionsTest, HostCalls) {
  Delta d = makeDelta(nullptr);  // no parent: the host is still told
  // Stored as 1 and then as 0, so that the host has to follow a real change in at least one step,
  // whatever it held before.
  ASSERT_EQ(setU32(d.get(), UTOPT_HOSTSBOHANDLER, 1), UTERR_OK);
  EXPECT_EQ(Win32VGetUseNewSBOHandler(), 1u);
  ASSERT_EQ(setU32(d.get(), UTOPT_HOSTSBOHANDLER, 0), UTERR_OK);
  EXPECT_EQ(Win32VGetUseNewSBOHandler(), 0u);

  void* gd = Win32VGetOutputSolutionByName(u"GD Memory Image");
  void* dc = Win32VGetOutputSolutionByName(u"Win32 Memory DC");
  // The push goes to the global set even though this delta has no parent. The value 1 picks the GD
  // solution as the host's default and 0 the memory DC.
  ASSERT_EQ(setU32(d.get(), 0x52A45, 1), UTERR_OK);  // pushed: the global set tells the host
  EXPECT_EQ(ZQKBaseDefaultOutputSolution(2), gd);
  ASSERT_EQ(setU32(global(), 0x52A45, 0), UTERR_OK);
  EXPECT_EQ(ZQKBaseDefaultOutputSolution(2), dc);
  ASSERT_EQ(setU32(global(), 0x52A45, 0), UTERR_OK);  // asked on every store
  EXPECT_EQ(ZQKBaseDefaultOutputSolution(2), dc);
}

TEST_F(OptionsTest, TextsStayWithinTheirFields) {
  Delta d = makeDelta(nullptr);
  const std::string longText(300, 'q');
  struct {
    uint32_t id, size, kept;
    bool nul;
  } cases[] = {{UTOPT_JOBNAME, 0, 127, true}, {132, 0, 255, true}, {74, 300, 255, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(UTSetOption(d.get(), c.id, longText.c_str(), c.size), UTERR_OK);
    std::string want(c.kept, 'q');
    if (c.nul) want.push_back('\0');
    EXPECT_EQ(getText(d.get(), c.id), want);
  }
  // The field after the job name is untouched.
  EXPECT_EQ(rawU32(d.get(), 0x5277C), 0u);

  // Option 74 answers without its NUL; a buffer one short is told the length.
  ASSERT_EQ(UTSetOption(d.get(), 74, "abcdef", 6), UTERR_OK);
  char out[8];
  uint32_t n = 5;
  EXPECT_EQ(UTGetOption(d.get(), 74, out, &n), UTERR_BUFFERTOOSMALL);
  EXPECT_EQ(n, 6u);

  // A field without its NUL (as a file may hold) is read within its width.
  std::memset(fieldOf(d.get(), UTOPT_JOBNAME), 'x', 128);
  // The job name's answer always has to end in a NUL, so with a full field the 128th byte gives
  // way to it. Option 74 promises no terminator and returns all 256 bytes.
  EXPECT_EQ(getText(d.get(), UTOPT_JOBNAME), std::string(127, 'x') + '\0');
  std::memset(fieldOf(d.get(), 74), 'x', 256);
  EXPECT_EQ(getText(d.get(), 74), std::string(256, 'x'));
}

TEST_F(OptionsTest, Option155F4IsABoundedCopy) {
  Delta d = makeDelta(nullptr);
  const std::string longText(300, 'y');
  ASSERT_EQ(UTSetOption(d.get(), 0x155F4, longText.c_str(), 300), UTERR_OK);
  EXPECT_EQ(fieldOf(d.get(), 0x155F4)[259], 0);  // terminated within the field
  EXPECT_EQ(rawU32(d.get(), 0x155F5), 0u);

  // The 0xEE filling makes an overrun visible: after a 10-byte read the eleventh byte must still
  // be 0xEE. Unlike option 74, a short buffer is no error here; the text is simply cut.
  std::vector<char> out(300, '\xEE');
  uint32_t n = 10;
  EXPECT_EQ(UTGetOption(d.get(), 0x155F4, out.data(), &n), UTERR_OK);
  EXPECT_EQ(n, 10u);  // the size word is left alone
  EXPECT_EQ(std::string(out.data(), 11), std::string(10, 'y') + '\xEE');

  std::memset(fieldOf(d.get(), 0x155F4), 'z', 260);
  n = 300;
  EXPECT_EQ(UTGetOption(d.get(), 0x155F4, out.data(), &n), UTERR_OK);
  EXPECT_EQ(std::string(out.data(), 260), std::string(260, 'z'));
  EXPECT_EQ(out[260], '\xEE');  // nothing past the field's width

  n = 0;
  EXPECT_EQ(UTGetOption(d.get(), 0x155F4, nullptr, &n), UTERR_OK);  // nothing asked, nothing copied
  ASSERT_EQ(UTSetOption(d.get(), 0x155F4, "ab", 1), UTERR_OK);  // size bytes at most
  n = 4;
  EXPECT_EQ(UTGetOption(d.get(), 0x155F4, out.data(), &n), UTERR_OK);
  // The field was full of 'z' before this store. The zeros after the 'a' show that the old text is
  // cleared behind a shorter one and cannot leak into a read.
  EXPECT_EQ(std::string(out.data(), 4), std::string("a\0\0\0", 4));
}

TEST_F(OptionsTest, LengthFieldsKeepTheirCapacity) {
  Delta d = makeDelta(nullptr);
  std::vector<uint8_t> big(2000, 0x42);
  for (uint32_t id : {62u, 92u}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(UTSetOption(d.get(), id, big.data(), 2000), UTERR_OK);
    // The field starts with its length word, followed by room for 1024 bytes. The 2000 bytes given
    // are cut and the length records what was kept, not what was offered.
    EXPECT_EQ(rawU32(d.get(), id), 1024u);
    EXPECT_EQ(getBytes(d.get(), id), std::vector<uint8_t>(1024, 0x42));
    ASSERT_EQ(UTSetOption(d.get(), id, "abcdefghij", 10), UTERR_OK);
    clearPending(d.get());
    // Only the 5 bytes given are compared, and they match the start of "abcdefghij", so nothing is
    // marked. The length must still drop from 10 to 5, or the read would return the old tail.
    ASSERT_EQ(UTSetOption(d.get(), id, "abcde", 5), UTERR_OK);  // equal bytes: the length still follows
    EXPECT_TRUE(pendingOf(d.get()).empty());
    EXPECT_EQ(getText(d.get(), id), "abcde");
    // The read bounds the length word too, since a planted 5000 would otherwise carry it far past
    // the 1024 bytes of the field.
    pokeU32(d.get(), id, 5000);  // a length from a file
    EXPECT_EQ(getBytes(d.get(), id).size(), 1024u);
  }
  // Option 84 takes at most its 24 bytes.
  ASSERT_EQ(UTSetOption(d.get(), 84, big.data(), 2000), UTERR_OK);
  EXPECT_EQ(getBytes(d.get(), 84), std::vector<uint8_t>(24, 0x42));
  EXPECT_EQ(rawU32(d.get(), 93), 0u);
}

TEST_F(OptionsTest, OwnedBlocks) {
  Delta d = makeDelta(nullptr);
  uint32_t rc = 0;
  getBytes(d.get(), 78, &rc);
  EXPECT_EQ(rc, UTERR_GENERAL);
  ASSERT_EQ(UTSetOption(d.get(), 78, "0123456789", 10), UTERR_OK);
  ASSERT_EQ(UTSetOption(d.get(), 78, "abc", 3), UTERR_OK);  // the old block is freed
  EXPECT_EQ(getText(d.get(), 78), "abc");

  ASSERT_EQ(UTSetOption(d.get(), 3, "xyz!", 4), UTERR_OK);
  ASSERT_EQ(UTSetOption(d.get(), 43, "43", 2), UTERR_OK);  // one field, two names
  EXPECT_EQ(getText(d.get(), 3), "43");
  void* p1;
  void* p2;
  // The field holds the size, then two pointers at offsets 4 and 12, copied out with memcpy
  // because those offsets are not multiples of 8. Both name the same block, so it has to be freed
  // once, not once per pointer.
  std::memcpy(&p1, fieldOf(d.get(), 3) + 4, 8);
  std::memcpy(&p2, fieldOf(d.get(), 3) + 12, 8);
  EXPECT_EQ(p1, p2);

  // Freeing must also reset the fields: a later read then fails like one of an option never
  // stored, instead of following a pointer to freed memory.
  UTFreeAllocatedOptions(&d->data);
  getBytes(d.get(), 3, &rc);
  EXPECT_EQ(rc, UTERR_GENERAL);
  getBytes(d.get(), 78, &rc);
  EXPECT_EQ(rc, UTERR_GENERAL);
}

TEST_F(OptionsTest, CopyAreaSelectors) {
  Delta d = makeDelta(nullptr);
  uint8_t src[78];
  std::memset(src, 'a', sizeof src);
  CopyAreaValue v{src, 1};
  ASSERT_EQ(UTSetOption(d.get(), 35, &v, 0), UTERR_OK);
  std::memset(src, 'b', sizeof src);
  // Selector 1 copied both 39-byte records; selector 2 replaces the first and leaves the second,
  // so the area reads 39 'b' and then 39 'a'. In the 96-byte answer the selector is at byte 8 and
  // the records start at byte 16.
  v.selector = 2;  // one 39-byte record
  ASSERT_EQ(UTSetOption(d.get(), 35, &v, 0), UTERR_OK);
  std::vector<uint8_t> got = getBytes(d.get(), 35);
  ASSERT_EQ(got.size(), 96u);
  EXPECT_EQ(got[8], 2);
  EXPECT_EQ(std::string(got.begin() + 16, got.begin() + 94), std::string(39, 'b') + std::string(39, 'a'));
  v.from = nullptr;
  EXPECT_EQ(UTSetOption(d.get(), 35, &v, 0), UTERR_BADARG);
}

TEST_F(OptionsTest, NodeChainsReuseTheirNodes) {
  Delta d = makeDelta(nullptr);
  ChainNode c = chainNode('c'), b = chainNode('b'), a = chainNode('a', &b);
  ChainValue v{2, &a};
  ASSERT_EQ(UTSetOption(d.get(), 0x52787, &v, 0), UTERR_OK);
  ChainNode* first;
  std::memcpy(&first, fieldOf(d.get(), 0x52787) + 8, 8);
  ChainNode* second = first->next;
  // A shorter chain overwrites the first node and lowers the count to 1, but the second node stays
  // linked. Code that walks the chain must therefore stop at the count and not at a null next
  // pointer.
  v = {1, &c};
  ASSERT_EQ(UTSetOption(d.get(), 0x52787, &v, 0), UTERR_OK);
  ChainNode* again;
  std::memcpy(&again, fieldOf(d.get(), 0x52787) + 8, 8);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->data[0], 'c');
  EXPECT_EQ(first->next, second);  // kept
  EXPECT_EQ(second->data[0], 'b');
  EXPECT_EQ(rawU32(d.get(), 0x52787), 1u);
  // Three source nodes now meet two existing ones, so two are reused and one is appended. The
  // pointer second remains valid across the stores because nodes are reused, not freed.
  b.next = &c;
  v = {3, &a};
  ASSERT_EQ(UTSetOption(d.get(), 0x52787, &v, 0), UTERR_OK);
  ASSERT_NE(second->next, nullptr);  // appended
  EXPECT_EQ(second->next->data[0], 'c');
}

TEST_F(OptionsTest, SameFieldPairs) {
  Delta d = makeDelta(nullptr);
  struct {
    uint32_t a, b, v;
  } pairs[] = {{1, 42, 9}, {98, UTOPT_UNMAPPABLECHAR, 0x3F}, {UTOPT_FILEID, UTOPT_FALLBACKFORMAT, 4006}};
  for (auto& p : pairs) {
    uint32_t zero = 0;
    // Makes the second name held, since the read below goes through it and would fail if only the
    // first name had been stored.
    ASSERT_EQ(UTSetOption(d.get(), p.b, &zero, 4), UTERR_OK);
    ASSERT_EQ(UTSetOption(d.get(), p.a, &p.v, 4), UTERR_OK);
    uint32_t out = 0, n = 4;
    ASSERT_EQ(UTGetOption(d.get(), p.b, &out, &n), UTERR_OK);
    EXPECT_EQ(out, p.v) << p.a;
  }
}

TEST_F(OptionsTest, AFullSetHereListRefusesNewIds) {
  Delta d = makeDelta(nullptr);
  // The set-here list has 200 slots, so this leaves exactly one free. Room is checked before
  // anything is written: the refused file id leaves its field at 0 instead of storing half of the
  // pair.
  for (uint32_t i = 0; i < 199; ++i) ASSERT_EQ(UTAddDelta(&d->data, 0x70000 + i), UTERR_OK);
  // A file id needs two slots: its own and the character set's.
  EXPECT_EQ(setU32(d.get(), UTOPT_FILEID, 77), UTERR_NOMEMORY);
  EXPECT_EQ(rawU32(d.get(), UTOPT_FILEID), 0u);
  ASSERT_EQ(setU32(d.get(), 4, 5), UTERR_OK);  // the last slot
  EXPECT_EQ(setU32(d.get(), 5, 5), UTERR_NOMEMORY);
  EXPECT_EQ(rawU32(d.get(), 5), 0u);
  EXPECT_EQ(setU32(d.get(), 4, 6), UTERR_OK);  // held ids still change
  EXPECT_EQ(UTAddDelta(&d->data, 0x80000), UTERR_NOMEMORY);
  // An id already in the list answers 1, which differs from both success and the full-list error
  // and needs no free slot.
  EXPECT_EQ(UTAddDelta(&d->data, 4), 1u);
}

TEST_F(OptionsTest, AliasOptionsQueryAndEditTheTables) {
  zqk::test::ScopedEnv tech("ZQK_TECH_DIR", std::string(ZQK_OPTGET_TECH_DIR));
  // Drops a library that an earlier test may have loaded, so that the next lookup uses the
  // directory set above.
  UTReleaseLO();
  UTFontAliasRequest reset{};
  reset.flags = UTFA_EDIT_RESET;
  ASSERT_EQ(UTSetGlobalOption(UTOPT_DISPLAYFONTALIAS, &reset, sizeof reset), UTERR_OK);
  // The index is left at 0, so the query returns the first entry: the library's name 0x5A3C with
  // its list 0x5AA0.
  UTFontAliasRequest q{};
  q.flags = UTFA_QUERY_ENTRY;
  uint32_t n = sizeof q;
  ASSERT_EQ(UTGetGlobalOption(UTOPT_DISPLAYFONTALIAS, &q, &n), UTERR_OK);
  EXPECT_EQ(std::u16string(q.name), u"Arial");
  EXPECT_EQ(std::u16string(q.aliases), u"Helvetica");
  q.flags = UTFA_QUERY_COUNT;
  ASSERT_EQ(UTGetGlobalOption(UTOPT_PRINTFONTALIAS, &q, &n), UTERR_OK);
  // The count comes back in the index field. The reset was for the display table, so the print
  // table is still empty.
  EXPECT_EQ(q.index, 0u);
  UTReleaseLO();
}

// A bail-out inside a store into the global set leaves neither the lock nor
// the store marker behind.
TEST_F(OptionsTest, ABailOutReleasesTheLock) {
  zqk::test::ScopedEnv tech("ZQK_TECH_DIR", std::string(ZQK_OPTGET_TECH_DIR));
  UTReleaseLO();
  // Clears any exception recorded earlier, so the one checked below must come from this store.
  ZQKBaseResetExceptions();
  // The reset needs memory for the alias strings; refusing it forces the bail-out while the global
  // store is under way, with the lock taken and the marker set.
  setAliasBlockAllocator([](size_t, size_t) -> void* { return nullptr; });
  UTFontAliasRequest reset{};
  reset.flags = UTFA_EDIT_RESET;
  EXPECT_EQ(UTSetGlobalOption(UTOPT_DISPLAYFONTALIAS, &reset, sizeof reset), UTERR_GENERAL);
  // Restored straight after the store, before any check, so that later alias edits can allocate
  // again.
  setAliasBlockAllocator(nullptr);
  EXPECT_EQ(ZQKBaseLastException(), UT_BAILOUT_EXCEPTION(UTERR_OUTOFMEMORY));
  EXPECT_EQ(optionsLock().depth.load(), 0);
  EXPECT_FALSE(inGlobalStore());
  // Another thread can store and read at once.
  std::thread t([] {
    EXPECT_EQ(UTSetGlobalOption(4, "\x03\0\0\0", 4), UTERR_OK);
    EXPECT_EQ(globalU32(4), 3u);
  });
  // With the lock left behind, the store in t could not finish and the test would hang here.
  t.join();
  UTReleaseLO();
}

TEST_F(OptionsTest, GlobalStoresHoldTheLockAndReadsDoNot) {
  Delta d = makeDelta(global());  // copies the global set's alias tables under the lock
  // Sampled after makeDelta, which takes the lock itself. From here the count rises by one for
  // each global store: two direct ones give before + 2, and the push of 0x52A36 gives before + 3.
  int before = optionsLock().locks.load();
  EXPECT_EQ(globalU32(4), 0u);
  EXPECT_EQ(getBytes(global(), UTOPT_JOBNAME).size(), 3u);
  EXPECT_EQ(optionsLock().locks.load(), before);
  ASSERT_EQ(UTSetGlobalOption(4, "\x01\0\0\0", 4), UTERR_OK);
  ASSERT_EQ(setU32(global(), 5, 1), UTERR_OK);  // the plain store into the global set too
  EXPECT_EQ(optionsLock().locks.load(), before + 2);
  ASSERT_EQ(setU32(d.get(), 4, 7), UTERR_OK);  // a delta's own store takes no lock
  EXPECT_EQ(optionsLock().locks.load(), before + 2);
  ASSERT_EQ(setU32(d.get(), 0x52A36, 7), UTERR_OK);  // its push does
  EXPECT_EQ(optionsLock().locks.load(), before + 3);
  EXPECT_EQ(optionsLock().depth.load(), 0);
}

// Uses TEST without the fixture so that no global set exists. The global forms then fail with
// UTERR_NOMEMORY, a chained delta has no parent, and a push is skipped without failing the delta's
// own store.
TEST(OptionsNoGlobal, GlobalFormsWithoutTheGlobalSet) {
  uint32_t v = 1, n = 4;
  EXPECT_EQ(UTGetGlobalOptionSet(), nullptr);
  EXPECT_EQ(UTGetGlobalOption(4, &v, &n), UTERR_NOMEMORY);
  EXPECT_EQ(UTSetGlobalOption(4, &v, 4), UTERR_NOMEMORY);
  Delta d = makeDelta(nullptr, UTOPTSET_CHAINED);
  EXPECT_EQ(d->parent, nullptr);
  EXPECT_EQ(setU32(d.get(), 0x52A36, 3), UTERR_OK);  // the push finds no global set
  EXPECT_EQ(getU32(d.get(), 0x52A36), 3u);
  zqk::io::Option112 o{};
  EXPECT_TRUE(zqk::io::option112(&o));  // the stream layer's own default
  EXPECT_EQ(o.readCacheKB, 8192u);
}

// The modules that read global options see the global set's values.
TEST_F(OptionsTest, OtherModulesReadTheGlobalSet) {
  // The 7 selects all three sizes. The stream layer takes its read cache from the second word and
  // its temporary memory from the third.
  uint32_t sizes[4] = {3, 64, 32, 7};
  ASSERT_EQ(UTSetGlobalOption(UTOPT_CACHESIZES, sizes, 16), UTERR_OK);
  zqk::io::Option112 o{};
  ASSERT_TRUE(zqk::io::option112(&o));
  EXPECT_EQ(o.readCacheKB, 64u);
  EXPECT_EQ(o.tempMemoryKB, 32u);

  const std::string dir = usableDir();
  TempDirRecord r = tempDirRecord(1, dir);
  ASSERT_EQ(UTSetGlobalOption(UTOPT_TEMPDIR, &r, sizeof r), UTERR_OK);
  zqk::io::TempDirOption t{};
  ASSERT_TRUE(zqk::io::optionTempDirectory(&t));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.path)), dir);

  EXPECT_EQ(zqk::io::optionTempFileCreator(), nullptr);
  // The option's value is the function pointer itself, so the address of fn and the pointer's 8
  // bytes are passed.
  zqk::io::TempFileCreator fn = [](IOHandle**, void*, uint32_t) -> IOERR { return 0; };
  ASSERT_EQ(UTSetGlobalOption(UTOPT_TEMPFILEFUNC, &fn, 8), UTERR_OK);
  EXPECT_EQ(zqk::io::optionTempFileCreator(), fn);
  // A null pointer takes the creator out of the global set again, so no later temporary file is
  // made through the stub, which creates nothing.
  uint64_t none = 0;
  ASSERT_EQ(UTSetGlobalOption(UTOPT_TEMPFILEFUNC, &none, 8), UTERR_OK);

  // The language suffix chooses the localisation library.
  zqk::test::ScopedEnv tech("ZQK_TECH_DIR", std::string(ZQK_OPTGET_TECH_DIR) + "fr/");
  UTReleaseLO();
  EXPECT_EQ(UTGetLOHandle(nullptr), nullptr);  // suffix empty: no zqklo.dll there
  // The suffix text starts at byte 4 of the 12-byte record, and the remaining zeros terminate it.
  uint8_t suffix[12] = {0, 0, 0, 0, 'f', 'r'};
  ASSERT_EQ(UTSetGlobalOption(UTOPT_LANGSUFFIX, suffix, 12), UTERR_OK);
  // The failed lookup above used the empty suffix; releasing makes the next call search again with
  // "fr".
  UTReleaseLO();
  EXPECT_NE(UTGetLOHandle(nullptr), nullptr);
  UTReleaseLO();
}

}  // namespace
