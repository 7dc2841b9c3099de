// Built-in defaults of every option, the regional settings from the registry
// and win.ini, the localised day and month names and the time zone.
#include <algorithm>
#include <set>

#include "options/defaults.h"
#include "optionsreg/optreg_support.h"
#include "platform/tempfile.h"

namespace zqk::test {
namespace {

// The tests fill a set's option fields with this byte, run one of the initialisers over it, and
// compare the fields, so a value that was written, even a zero, can be told from one that was left
// alone. Built-in defaults are checked against the option table itself, while the regional ones
// come from tables of cases, each giving the registry or win.ini text and the fields expected from
// it. Besides the values, the tests check the list of set-here ids, which tells which options an
// initialiser has marked. The win.ini result is kept between calls and must be forgotten before a
// new case; names and time zone are read through the published global set.
constexpr uint8_t kJunk = 0x5A;

// A set whose option fields hold junk, so that every default must be
// written to show; the id lists and alias tables stay empty.
SetPtr junkSet() {
  SetPtr s = newSet();
  std::memset(s->data.fields808, kJunk, sizeof s->data.fields808);
  std::memset(s->data.fields4280, kJunk, sizeof s->data.fields4280);
  std::memset(s->data.fields7576, kJunk, sizeof s->data.fields7576);
  std::memset(s->data.fields10252, kJunk, sizeof s->data.fields10252);
  return s;
}

// MarkOnly falls to the default branch: such an option is marked as set, but its field is not
// compared.
bool storesValue(const OptionInfo& o) {
  switch (o.def.kind) {
    case DefaultKind::Values: case DefaultKind::Text: case DefaultKind::Font:
    case DefaultKind::TempDir: case DefaultKind::Zero:
      return true;
    default:
      return false;
  }
}

std::string systemTemp(size_t capacity) {
  std::string buf(capacity, '\0');
  // The call returns the length of the path, which trims the buffer to the text.
  buf.resize(platform::systemTempDirectory(buf.data(), capacity));
  return buf;
}

// The bytes a default leaves in its field.
std::string expectedDefault(const OptionInfo& o) {
  // Starts as zeros, so bytes that a default's values do not cover are expected to be zero; for
  // DefaultKind::Zero that is the whole answer.
  std::string bytes(o.width, '\0');
  const Default& d = o.def;
  switch (d.kind) {
    case DefaultKind::Values:
      if (o.width == 2) {
        // The table keeps its values as 4-byte words, so a 2-byte field takes the first one
        // narrowed.
        auto v = static_cast<uint16_t>(d.values[0]);
        std::memcpy(bytes.data(), &v, 2);
      } else {
        std::memcpy(bytes.data(), d.values, 4u * d.count);
      }
      break;
    case DefaultKind::Text:
      // Bytes before d.at must keep their junk, and the field is cleared from there on. In a
      // 12-byte field with the text "%F" at 4, that means four junk bytes, the two characters and
      // six zeros.
      bytes.assign(o.width, static_cast<char>(kJunk));
      std::fill(bytes.begin() + d.at, bytes.end(), '\0');
      std::memcpy(bytes.data() + d.at, d.text, std::strlen(d.text));
      break;
    case DefaultKind::Font:
      std::memcpy(bytes.data(), "Arial", 5);
      bytes[40] = 20;
      break;
    case DefaultKind::TempDir:
      if (o.kind == Kind::TempDir) {
        // In this kind the first four bytes are left alone, a word 1 follows at 4 and the path
        // starts at 8. Other options with this default hold the path from byte 0.
        bytes.assign(o.width, static_cast<char>(kJunk));
        std::fill(bytes.begin() + 4, bytes.end(), '\0');
        bytes[4] = 1;
        std::string t = systemTemp(256);
        std::memcpy(bytes.data() + 8, t.data(), t.size());
      } else {
        std::string t = systemTemp(o.width);
        std::memcpy(bytes.data(), t.data(), t.size());
      }
      break;
    default:
      break;
  }
  return bytes;
}

using Defaults = RegistryRootTest;

TEST_F(Defaults, EveryTableDefaultIsStoredAndMarked) {
  ScopedEnv tmp("TMPDIR", makeTempDir("tmpdir"));
  SetPtr s = junkSet();
  // Ids held before: kept once each, in their places.
  const uint32_t before[] = {1, 4, 0x52A33, 0x52B03, 9};
  // The ids go straight into the list, ahead of the initialiser, which must neither move them nor
  // add them a second time.
  for (uint32_t id : before) s->data.setHereIds[s->data.setHereCount++] = id;
  // A pending entry is planted so that the empty list checked below is the initialiser's doing.
  s->data.pendingIds[0] = 1;
  s->data.pendingCount = 1;

  UTInitDefaultOptions(s.get());

  EXPECT_EQ(s->data.size, UT_OPTIONDATA_SIZE);
  EXPECT_EQ(s->data.pendingCount, 0u);
  size_t stored = 0;
  std::set<uint32_t> marked;
  for (const OptionInfo& o : kOptions) {
    if (storesValue(o)) {
      ++stored;
      std::string expected = expectedDefault(o);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(field(*s, o.id)), o.width), expected) << std::hex << o.id;
    }
    if (storesValue(o) || o.def.kind == DefaultKind::MarkOnly) {
      marked.insert(o.id);
      EXPECT_TRUE(isSetHere(s->data, o.id)) << std::hex << o.id;
    }
  }
  EXPECT_EQ(stored, 108u);
  // 117 marked ids less the 108 stored ones leave 9 that are marked without a value.
  EXPECT_EQ(marked.size(), 117u) << "stored and marked-only ids";
  // Inserting into a set drops ids that also have a default, so its size equals the list's count
  // just when no id is listed twice.
  for (uint32_t id : before) marked.insert(id);
  EXPECT_EQ(s->data.setHereCount, marked.size()) << "each id once";
  for (size_t i = 0; i < std::size(before); ++i) EXPECT_EQ(s->data.setHereIds[i], before[i]);

  // Shared words and the reserved word the defaults set.
  EXPECT_EQ(u32At(*s, kSpreadsheetWord), 7u);
  EXPECT_EQ(u32At(*s, kDocumentWord), 2u);
  EXPECT_EQ(u32At(*s, kFilterWord), 0u);
  EXPECT_EQ(u32At(*s, kReservedDefaultOne), 1u);
  EXPECT_EQ(u32At(*s, kMiscFlagsWord), 0x5A5A5A5Au) << "no default";
  const uint32_t cache[4] = {2, 8192, 2048, 7};
  EXPECT_EQ(std::memcmp(field(*s, UTOPT_CACHESIZES), cache, 16), 0);
  EXPECT_EQ(textAt(field(*s, UTOPT_JOBNAME), 128), "%F");
  // Without the regional key the regional fields stay as they were.
  EXPECT_EQ(u32Of(*s, UTOPT_REGIONALFLAGS), 0x5A5A5A5Au);
  EXPECT_EQ(formatsOf(*s).shortDateStyle, 0x5A5Au);
  EXPECT_FALSE(isSetHere(s->data, UTOPT_FORMATS));
  const uint32_t inches[4] = {1440, 1440, 1440, 1440};
  EXPECT_EQ(std::memcmp(field(*s, UTOPT_MARGINS), inches, 16), 0);

  UTInitDefaultOptions(nullptr);  // ignored
}

TEST_F(Defaults, TemporaryDirectoryThatDoesNotFitLeavesEmptyPaths) {
  // The path has 301 characters, more than the 260 and 256 bytes of the two fields. The texts must
  // be cleared, not cut off or left as junk, and the word in front of the path is still written.
  ScopedEnv tmp("TMPDIR", "/" + std::string(300, 'd'));
  SetPtr s = junkSet();
  UTInitDefaultOptions(s.get());
  EXPECT_EQ(textAt(field(*s, UTOPT_ARCHIVEOUTPUT), 260), "");
  EXPECT_EQ(textAt(field(*s, UTOPT_TEMPDIR) + 8, 256), "");
  EXPECT_EQ(u32At(*s, findOption(UTOPT_TEMPDIR)->offset + 4), 1u);
}

// ---- the regional key of the registry ----

struct RegionalCase {
  // nullopt leaves the value out of the registry, while an empty string writes an empty value. The
  // two differ: an empty measure clears the low flag bit, a missing one sets the whole word to 1.
  std::optional<std::string> measure;    // "iMeasure"
  std::optional<std::string> shortDate;  // "sShortDate"
  uint32_t flagsBefore;
  uint32_t flagsAfter;
  uint32_t margin;          // each of the four
  // True in the rows where the low bit changes: 0x3 to 0x2 marks the option, whereas 0x3 to 0x1
  // does not, although the word is different.
  bool flagsMarked;
  uint16_t year, month, day, style;
  bool formatsMarked;
};

// In the first row, measure "0" clears the low bit of 0x3 and keeps the other, giving 0x2, and the
// change moves the margins to 1418. "dd/MM/yy" then gives two year digits, two letters each for
// month and day, and style 5; a four-digit year gives style 6. Where the bit was already 0, as in
// the fourth row, the margins stay at 1440.
const RegionalCase kRegionalCases[] = {
    {"0", "dd/MM/yy", 0x3, 0x2, 1418, true, 2, 2, 2, 5, true},
    {"1", "M/d/yyyy", 0x0, 0x1, 1440, true, 4, 1, 1, 6, true},
    {"1", "yyyy-MM-dd", 0x3, 0x3, 1440, false, 4, 2, 2, 6, true},
    {"0", "d.M.yyy", 0x0, 0x0, 1440, false, 4, 1, 1, 6, true},  // three year letters: four digits
    {"2", "YY MM DD", 0x1, 0x0, 1418, true, 2, 2, 2, 5, true},     // only the low bit counts
    {"", "", 0x1, 0x0, 1418, true, 4, 0, 0, 6, true},              // empty texts
    {std::nullopt, std::nullopt, 0x6, 0x1, 1440, true, 4, 1, 1, 0, false},  // both missing
    {std::nullopt, "dd/MM/yy", 0x3, 0x1, 1440, false, 2, 2, 2, 5, true},
    {"10000", "dd MMMM yyyy gg", 0x2, 0x1, 1440, true, 4, 1, 1, 0, false},  // too long for their buffers
};

TEST_F(Defaults, RegionalKeyDecidesMeasureAndShortDate) {
  for (const RegionalCase& c : kRegionalCases) {
    // Replaces the fixture's root for this round, so no value of an earlier case remains.
    ScopedEnv own("ZQK_REGISTRY_ROOT", makeTempDir("intl"));
    const std::string key = "Control Panel\\International";
    // The key is made even if both values are missing: with an empty key the fields get fallbacks,
    // with no key at all they stay untouched.
    makeKey(key);
    if (c.measure) putValue(key, "iMeasure", textValue(*c.measure));
    if (c.shortDate) putValue(key, "sShortDate", textValue(*c.shortDate));
    SetPtr s = junkSet();
    setU32(*s, UTOPT_REGIONALFLAGS, c.flagsBefore);
    UTInitDefaultOptions(s.get());
    std::string label = c.measure.value_or("-") + " " + c.shortDate.value_or("-");
    EXPECT_EQ(u32Of(*s, UTOPT_REGIONALFLAGS), c.flagsAfter) << label;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u32At(*s, findOption(UTOPT_MARGINS)->offset + 4 * i), c.margin) << label;
    EXPECT_EQ(isSetHere(s->data, UTOPT_REGIONALFLAGS), c.flagsMarked) << label;
    layout::RegionalFormats f = formatsOf(*s);
    EXPECT_EQ(f.yearDigits, c.year) << label;
    EXPECT_EQ(f.monthLetters, c.month) << label;
    EXPECT_EQ(f.dayLetters, c.day) << label;
    EXPECT_EQ(f.shortDateStyle, c.style) << label;
    EXPECT_EQ(f.decimalSeparator, static_cast<char>(kJunk)) << "the rest of the block is left";
    EXPECT_EQ(isSetHere(s->data, UTOPT_FORMATS), c.formatsMarked) << label;
  }
}

// ---- win.ini "Intl" ----

class Dynamic : public RegistryRootTest {
 protected:
  // The first result is kept for the whole process, so it is dropped on both sides of a test;
  // otherwise the outcome would depend on which test ran before.
  void SetUp() override { forgetDynamicOptions(); }
  void TearDown() override { forgetDynamicOptions(); }
};

struct DynamicCase {
  const char* winIni;
  uint32_t flags;
  // Read by index and not as a C string, because an empty sDecimal is expected as a NUL in first
  // place.
  const char* separators;  // decimal, thousands, date, time
  const char* currency;
  std::u16string am, pm;
  uint16_t currencyPosition, dateOrder;  // 0x5A5A: left as it was
};

// The low flag bit goes with iMeasure and 0x2 with iTime: iTime=1 clears 0x2, and the day-half
// texts then have no AM and PM fallback. Texts are cut to their fields, "vorm" to three units and
// "Gulden and more" to seven characters, each leaving room for the NUL. The euro sign arrives as
// UTF-8 and is stored as the single byte 0x80 of code page 1252. Numbers out of range, such as
// iDate=3, leave the field as it was.
const DynamicCase kDynamicCases[] = {
    {nullptr, 0x3, ".,/:", "$", u"AM", u"PM", 1, 0},
    {"[intl]\n", 0x3, ".,/:", "$", u"AM", u"PM", 1, 0},
    {"[Intl]\niMeasure=0\niTime=1\n", 0x0, ".,/:", "$", u"", u"", 1, 0},
    {"[Intl]\niTime=1\ns1159=vorm\ns2359=nachm\n", 0x1, ".,/:", "$", u"vor", u"nac", 1, 0},
    {"[Intl]\nsDecimal=,\nsThousand=.\nsDate=-\nsTime=.\nsCurrency=\xE2\x82\xAC\niCurrency=3\niDate=1\n", 0x3,
     ",.-.", "\x80", u"AM", u"PM", 2, 1},
    {"[Intl]\nsDecimal=\nsCurrency=Gulden and more\ns1159=a\xC3\xA4\niCurrency=2\niDate=2\n", 0x3,
     "\0,/:", "Gulden ", u"a\u00E4", u"PM", 3, 2},
    {"[Intl]\niMeasure=2\niCurrency=1\niDate=3\n", 0x2, ".,/:", "$", u"AM", u"PM", 0, 0x5A5A},
    {"[Intl]\niCurrency=4\niDate=-1\n", 0x3, ".,/:", "$", u"AM", u"PM", 0x5A5A, 0x5A5A},
};

TEST_F(Dynamic, FormatsFollowWinIniWithItsFallbacks) {
  for (const DynamicCase& c : kDynamicCases) {
    // Without this, each case after the first would get the first one's result.
    forgetDynamicOptions();
    if (c.winIni) writeWinIni(c.winIni);
    else std::remove((root + "/win.ini").c_str());
    SetPtr s = junkSet();
    UTInitDynamicOptions(s.get());
    std::string label = c.winIni ? c.winIni : "(no win.ini)";
    EXPECT_EQ(u32Of(*s, UTOPT_REGIONALFLAGS), c.flags) << label;
    layout::RegionalFormats f = formatsOf(*s);
    EXPECT_EQ(f.decimalSeparator, c.separators[0]) << label;
    EXPECT_EQ(f.thousandsSeparator, c.separators[1]) << label;
    EXPECT_EQ(f.dateSeparator, c.separators[2]) << label;
    EXPECT_EQ(f.timeSeparator, c.separators[3]) << label;
    EXPECT_EQ(textAt(reinterpret_cast<uint8_t*>(f.currency), 8), c.currency) << label;
    EXPECT_EQ(std::u16string(f.am, std::u16string_view(f.am, 4).find(u'\0')), c.am) << label;
    EXPECT_EQ(std::u16string(f.pm, std::u16string_view(f.pm, 4).find(u'\0')), c.pm) << label;
    // The byte counts leave out the NUL: "vor" gives 6.
    EXPECT_EQ(f.amBytes, 2 * c.am.size()) << label;
    EXPECT_EQ(f.pmBytes, 2 * c.pm.size()) << label;
    EXPECT_EQ(f.currencyPosition, c.currencyPosition) << label;
    EXPECT_EQ(f.dateOrder, c.dateOrder) << label;
    EXPECT_EQ(f.yearDigits, 0x5A5Au) << "the short-date fields are the registry's";
    EXPECT_TRUE(isSetHere(s->data, UTOPT_REGIONALFLAGS) && isSetHere(s->data, UTOPT_FORMATS)) << label;
    EXPECT_EQ(s->data.pendingCount, 0u);
  }
  UTInitDynamicOptions(nullptr);  // ignored
}

TEST_F(Dynamic, SecondCallReusesTheFirstResult) {
  writeWinIni("[Intl]\niTime=1\nsDecimal=;\n");
  SetPtr first = junkSet();
  UTInitDynamicOptions(first.get());
  // Read again, this file would give flags 0x2 and the decimal separator ':'; the checks expect
  // 0x1 and ';' from the first one.
  writeWinIni("[Intl]\niTime=0\nsDecimal=:\niMeasure=0\n");
  // Zero-filled, unlike the first set, so junk found in it below can have come from the kept block
  // alone.
  SetPtr second = newSet();
  UTInitDynamicOptions(second.get());
  EXPECT_EQ(u32Of(*second, UTOPT_REGIONALFLAGS), 0x1u);
  EXPECT_EQ(std::memcmp(field(*second, UTOPT_FORMATS), field(*first, UTOPT_FORMATS), 48), 0);
  EXPECT_EQ(formatsOf(*second).decimalSeparator, ';');
  EXPECT_EQ(formatsOf(*second).yearDigits, 0x5A5Au) << "the whole block comes from the first call";
  EXPECT_FALSE(isSetHere(second->data, UTOPT_FORMATS)) << "a reused result marks nothing";
  EXPECT_FALSE(isSetHere(second->data, UTOPT_REGIONALFLAGS));
}

// ---- localised names and the time zone ----

class GlobalNames : public RegistryRootTest {
 protected:
  // Releases a library that an earlier test may have loaded, so that this one is looked up again
  // under the directory set by tech_.
  void SetUp() override { UTReleaseLO(); }
  void TearDown() override { UTReleaseLO(); }
  ScopedEnv tech_{"ZQK_TECH_DIR", std::string(ZQK_OPTREG_TECH_DIR)};
};

std::u16string slot(UTOptionSet& s, uint32_t id, uint32_t i) {
  // A slot is 32 bytes, or 16 units, so slot 13 starts at byte 416. The loop below also stops at
  // the slot's end, for a name without a NUL.
  const auto* p = reinterpret_cast<const char16_t*>(field(s, id) + 32 * i);
  std::u16string out;
  for (uint32_t k = 0; k < 16 && p[k]; ++k) out += p[k];
  return out;
}

TEST_F(GlobalNames, FinalInitCopiesTheLocalisedNames) {
  SetPtr s = junkSet();
  // The suffix text sits 4 bytes into the field; all 8 bytes are written so that no junk follows
  // "de".
  std::memcpy(field(*s, UTOPT_LANGSUFFIX) + 4, "de\0\0\0\0\0\0", 8);
  ScopedGlobalSet global(s.get());
  // The error does not stop the copying: the names before the missing one, and a placeholder for
  // it, are still expected in the set.
  EXPECT_EQ(UTFinalInit(), UTERR_STRINGMISSING) << "the last name (string 252) is missing";
  EXPECT_EQ(slot(*s, UTOPT_DAYNAMES, 0), u"Sonntag");
  EXPECT_EQ(slot(*s, UTOPT_DAYNAMES, 13), u"Sa");
  EXPECT_EQ(slot(*s, UTOPT_MONTHNAMES, 2), u"M\u00E4rz");
  EXPECT_EQ(slot(*s, UTOPT_MONTHNAMES, 12), u"Dreizehnter Mo") << "14 units of a long name";
  // Month slots 0 to 12 take strings 220 to 232 and slots 13 to 25 take 240 to 252, so slot 13 is
  // string 240.
  EXPECT_EQ(slot(*s, UTOPT_MONTHNAMES, 13), u"Jan");
  EXPECT_EQ(slot(*s, UTOPT_MONTHNAMES, 24), u"Dez");
  EXPECT_EQ(slot(*s, UTOPT_MONTHNAMES, 25), u"?") << "a missing name gets the placeholder string";
  // Units after each name's NUL keep what they held.
  const uint8_t* day0 = field(*s, UTOPT_DAYNAMES);
  // "Sonntag" and its NUL fill 16 bytes of the slot, so byte 30 must be untouched.
  EXPECT_EQ(day0[30], kJunk);
  EXPECT_FALSE(isSetHere(s->data, UTOPT_DAYNAMES));
  EXPECT_FALSE(isSetHere(s->data, UTOPT_MONTHNAMES));
}

TEST_F(GlobalNames, FinalInitWithoutGlobalSet) {
  ScopedGlobalSet none(nullptr);
  EXPECT_EQ(UTFinalInit(), UTERR_NOMEMORY);
}

TEST(TimeZone, StoredValuesAndSystemDerivedOnes) {
  SetPtr s = newSet();
  ScopedGlobalSet global(s.get());
  // From 61344 upwards, which is 61440 - 96, a stored value means 61440 plus the offset: 61436
  // gives -4. One less, 61343, is answered as it stands, like the small and negative values.
  const struct {
    int32_t stored, answer;
  } rows[] = {{61436, -4}, {8, 8}, {0, 0}, {-96, -96}, {61344, -96}, {61343, 61343}, {61440 + 40, 40}};
  for (auto r : rows) {
    // Stored directly, because the setter would turn 61440 into a derived value.
    store<int32_t>(s->data, findOption(UTOPT_TIMEZONE)->offset, r.stored);
    EXPECT_EQ(UTGetTimezone(), r.answer) << r.stored;
  }
  ScopedGlobalSet none(nullptr);
  EXPECT_EQ(UTGetTimezone(), 0);
}

// 61440 itself ("the system's zone", what a save leaves in the set) is
// answered from the system's standard-time offset, as a value derived from
// it when it was stored.
TEST(TimeZone, SystemZoneFollowsTZ) {
  SetPtr s = newSet();
  ScopedGlobalSet global(s.get());
  // Offsets count quarter hours east, while the sign in TZ counts west: "XXX-2" is two hours east,
  // so 8. "EST5EDT" uses standard time and gives -20. 3:20 west is 13.33 quarters, and the
  // fraction is dropped towards zero, giving -13.
  const struct {
    const char* tz;
    int32_t east;
  } zones[] = {{"XXX-2", 8}, {"EST5EDT", -20}, {"UTC0", 0}, {"IST-5:30", 22}, {"XXX+3:20", -13}};
  for (auto z : zones) {
    ScopedEnv tz("TZ", z.tz);
    store<int32_t>(s->data, findOption(UTOPT_TIMEZONE)->offset, kTimeZoneSystemBase);
    EXPECT_EQ(UTGetTimezone(), z.east) << z.tz;
    int32_t system = kTimeZoneSystemBase;
    ASSERT_EQ(UTSetGlobalOption(UTOPT_TIMEZONE, &system, 4), UTERR_OK);
    // The setter stores the base plus the offset, for example 61440 - 20 = 61420, and the getter
    // must give the same answer from either form.
    EXPECT_EQ(load<int32_t>(s->data, findOption(UTOPT_TIMEZONE)->offset), kTimeZoneSystemBase + z.east);
    EXPECT_EQ(UTGetTimezone(), z.east) << z.tz;
  }
}

}  // namespace
}  // namespace zqk::test
