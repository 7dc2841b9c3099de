// Registry-backed options: every value written back when missing, read when
// present, replaced when of the wrong kind or too long, and seen by another
// process; the special values, the checks of paths and the language suffix,
// the font-alias subkeys, the key path and the registry start-up.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "host/zqkbase.h"
#include "options/fontalias.h"
#include "options/registryopts.h"
#include "optionsreg/optreg_support.h"

namespace zqk::test {
namespace {

// Start-up must arrive at exactly this path: StartUpBuildsTheKeyPathAndFillsTheGlobalSet sets
// another one first and then compares optionsKeyPath() with this text. The other tests hand it to
// UTSetOptionsKeyPath themselves.
const std::string kOptionsKey = "Software\\ZQK\\Korvane\\OEM99\\Options";
// The load reads and writes values but does not create sections, so a test has to make these
// subkeys before it can expect UTERR_OK. Leaving out a single one, as MissingSectionsAndKey does
// with Archives, turns the result into UTERR_GENERAL.
const char* const kSections[] = {"Documents", "Spreadsheets", "Databases", "Bitmaps", "Drawings", "Archives",
                                 "Charts",    "System",       "Display",   "Printing", "Clipboard"};

std::string sectionKey(const OptionInfo& o) { return kOptionsKey + "\\" + sectionName(o.section); }

// The registry-backed options that the load reads: all but the alias lists
// (subkeys) and the two filter-word options, which are only named.
std::vector<const OptionInfo*> readOptions() {
  // The result points into kOptions rather than copying it, and keeps the table's order. valuesSet
  // numbers its values by that order, so the same seed gives the same value for an option on each
  // call.
  std::vector<const OptionInfo*> out;
  for (const OptionInfo& o : kOptions)
    if (o.registryBacked() && o.regKind != RegKind::AliasList && o.id != 0x52B5D && o.id != 0x52B63)
      out.push_back(&o);
  return out;
}

// How an option's field maps to its registry entries. SheetBit is one bit of the word that the
// spreadsheet options share, MiscWord is a flag word stored whole, and Scratch is a value that is
// read and written back but never changes the set. Margins is the one shape with several entries.
enum class Shape { Dword, SheetBit, MiscWord, Char16, Scratch, Text, Suffix, TempPath, Font, Margins };

Shape shapeOf(const OptionInfo& o) {
  // The registry kind decides first and the in-memory kind refines it. Bit options are split by
  // offset: one that lives in kSpreadsheetWord exchanges just its masked bit with the registry,
  // while a bit option anywhere else exchanges its full word.
  switch (o.regKind) {
    case RegKind::Font: return Shape::Font;
    case RegKind::Margins: return Shape::Margins;
    case RegKind::Text:
      if (o.kind == Kind::LangSuffix) return Shape::Suffix;
      if (o.kind == Kind::TempDir) return Shape::TempPath;
      if (o.kind == Kind::Text) return Shape::Text;
      return Shape::Scratch;  // "Use ZMR Internal Rendering"
    default:
      if (o.kind == Kind::U16) return Shape::Char16;
      if (o.kind == Kind::Bit) return o.offset == kSpreadsheetWord ? Shape::SheetBit : Shape::MiscWord;
      return Shape::Dword;
  }
}

// Where the text of a text shape lives, and how many bytes the registry may give.
struct TextPlace {
  // `at` is a byte offset into the data block and `width` the size of the field there. `limit` is
  // the largest number of registry bytes still accepted, which can be smaller than the field: the
  // suffix has 8 bytes of room but takes at most 6.
  uint32_t at, width, limit;
};
TextPlace textPlace(const OptionInfo& o) {
  switch (shapeOf(o)) {
    // The text does not start at the option's own offset. The suffix lies 4 bytes in, and the
    // temporary path 8 bytes in, behind a path-type word at offset + 4 that valuesSet and
    // afterReading handle separately.
    case Shape::Suffix: return {o.offset + 4u, 8, 6};
    case Shape::TempPath: return {o.offset + 8u, 256, 256};
    default: return {o.offset, o.width, o.width};
  }
}

void putText(UTOptionSet& s, uint32_t at, uint32_t width, const std::string& text) {
  // The whole field is cleared first because the tests compare complete data blocks byte by byte,
  // so stale bytes behind the terminator would count as differences. At most width - 1 bytes are
  // copied, which leaves a closing NUL: a 10-character text in an 8-byte field keeps 7.
  uint8_t* p = blockBytes(s.data) + at;
  std::memset(p, 0, width);
  std::memcpy(p, text.data(), std::min<size_t>(text.size(), width - 1));
}

const char* const kSides[] = {"Top", "Bottom", "Left", "Right"};

// The values an option's registry entries hold for a set.
std::vector<std::pair<std::string, RegValue>> registryImage(const OptionInfo& o, const UTOptionSet& s) {
  const uint8_t* f = blockBytes(s.data) + o.offset;
  uint32_t word = u32At(s, o.offset);
  switch (shapeOf(o)) {
    case Shape::Dword: case Shape::MiscWord: case Shape::Scratch:
      return {{o.regName, dwordValue(word)}};
    case Shape::SheetBit:
      // Only the option's own bit goes to the registry, not its neighbours in the shared word.
      // With the word at 7, an option whose mask is 2 is stored as 2, and one whose mask is 8 as
      // 0.
      return {{o.regName, dwordValue(word & o.mask)}};
    case Shape::Char16:
      return {{o.regName, dwordValue(load<uint16_t>(s.data, o.offset))}};
    case Shape::Text: case Shape::Suffix: case Shape::TempPath: {
      TextPlace t = textPlace(o);
      return {{o.regName, textValue(textAt(blockBytes(s.data) + t.at, t.width))}};
    }
    case Shape::Font:
      // The font is stored as its raw 46 bytes: a 40-byte face, a 4-byte size and 2 bytes of
      // flags. The length is given explicitly, so zero bytes inside the face do not end the string
      // early.
      return {{o.regName, RegValue{reg::kRegBinary, std::string(reinterpret_cast<const char*>(f), 46)}}};
    case Shape::Margins: {
      std::vector<std::pair<std::string, RegValue>> out;
      // One option becomes four values named "Top Margin", "Bottom Margin" and so on, taken from
      // four consecutive 32-bit words. This is why the count of values in
      // MissingValuesAreWrittenBackFromTheSet is three higher than the count of options.
      for (int i = 0; i < 4; ++i)
        out.push_back({std::string(kSides[i]) + " " + o.regName, dwordValue(u32At(s, o.offset + 4 * i))});
      return out;
    }
  }
  return {};
}

void writeImage(const UTOptionSet& s) {
  // This goes straight to the registry without calling the load, so a test can prepare stored
  // values that are independent of the code it then checks.
  for (const OptionInfo* o : readOptions())
    for (auto& [name, v] : registryImage(*o, s)) putValue(sectionKey(*o), name, v);
}

void expectImage(const UTOptionSet& s, const char* what) {
  for (const OptionInfo* o : readOptions())
    for (auto& [name, v] : registryImage(*o, s)) {
      // Type and bytes are both compared, since a value with the right bytes under the wrong type
      // would be treated as missing by the next load. A failed ASSERT here leaves this helper
      // only; the calling test carries on, and `what` tells which call it was.
      auto got = getValue(sectionKey(*o), name);
      ASSERT_TRUE(got.has_value()) << what << ": " << name;
      EXPECT_EQ(got->type, v.type) << what << ": " << name;
      EXPECT_EQ(got->bytes, v.bytes) << what << ": " << name;
    }
}

class RegistryOptions : public RegistryRootTest {
 protected:
  void SetUp() override {
    // The key path is process-wide and some tests change it, so it is set again for each one. The
    // sections are made empty, which means that a load without further preparation finds every
    // value missing.
    UTSetOptionsKeyPath(kOptionsKey.c_str());
    for (const char* s : kSections) makeKey(kOptionsKey + "\\" + s);
  }

  // The directories must exist because a path that does not is refused and the field keeps its old
  // value. There are two so that a path taken from the registry can be told from the one already
  // in the set.
  std::string dirA = makeTempDir("dirA"), dirB = makeTempDir("dirB");

  // A set whose every read option holds a value of its own, distinct per
  // seed: texts and paths zero-padded, directories that exist.
  SetPtr valuesSet(uint32_t seed, const std::string& dir) {
    SetPtr s = newSet();
    uint32_t n = 0;
    for (const OptionInfo* o : readOptions()) {
      ++n;
      // Seeds lie 1000 apart, further than the number of options, so the numbers of two seeds
      // never meet. The tenth option gets 1010 for seed 1 and 2010 for seed 2.
      uint32_t v = seed * 1000 + n;
      switch (shapeOf(*o)) {
        case Shape::Dword: case Shape::Scratch: store<uint32_t>(s->data, o->offset, v); break;
        case Shape::Char16: store<uint16_t>(s->data, o->offset, static_cast<uint16_t>(v)); break;
        // Nothing is stored here because the sheet bits share one word; it is written once, after
        // the loop.
        case Shape::SheetBit: break;
        // The two values differ in bit 0x2, which is the one that shows up in
        // Win32VGetUseNewSBOHandler after a load: 0x6 has it and 0x1 does not.
        case Shape::MiscWord: store<uint32_t>(s->data, o->offset, seed == 1 ? 0x1 : 0x6); break;
        case Shape::Text:
          // The archive output is a text option whose value is checked as a directory, so an
          // ordinary "job 1021" style text would be refused there. It gets the existing directory
          // instead.
          putText(*s, o->offset, o->width, o->id == UTOPT_ARCHIVEOUTPUT ? dir : "job " + std::to_string(v));
          break;
        case Shape::Suffix: putText(*s, o->offset + 4, 8, "s" + std::to_string(seed)); break;
        case Shape::TempPath:
          // A load leaves 1 in the path-type word. Storing 1 beforehand lets tests demand that the
          // block is unchanged after a load that only writes values back.
          store<uint32_t>(s->data, o->offset + 4, 1);
          putText(*s, o->offset + 8, 256, dir);
          break;
        case Shape::Font: {
          // The braces zero the struct, so the bytes behind the short face name are defined and
          // the 46 stored bytes can be compared exactly.
          UTOptionFont font{};
          std::snprintf(font.face, sizeof font.face, "Face %u", v);
          font.size = v;
          font.flags = static_cast<uint16_t>(seed);
          std::memcpy(field(*s, o->id), &font, sizeof font);
          break;
        }
        case Shape::Margins:
          for (uint32_t i = 0; i < 4; ++i) store<uint32_t>(s->data, o->offset + 4 * i, v + i);
          break;
      }
    }
    // The two words have no bit in common. Reading seed 2 into seed 1 therefore gives 0x20 | 0x1F
    // = 0x3F, which shows that bits were added; a plain overwrite would give 0x1F.
    store<uint32_t>(s->data, kSpreadsheetWord, seed == 1 ? 0x20 : 0x1F);
    return s;
  }

  // What a set holds after reading the registry image of `from`.
  static std::vector<uint8_t> afterReading(const UTOptionSet& into, const UTOptionSet& from) {
    // The prediction starts as a copy of `into`, and each option's field is then laid over it from
    // `from`. Bytes that belong to no read option stay as they were, so a load that writes outside
    // its fields fails the comparison.
    std::vector<uint8_t> out(blockBytes(into.data), blockBytes(into.data) + sizeof(UTOptionData));
    const uint8_t* src = blockBytes(from.data);
    for (const OptionInfo* o : readOptions()) {
      switch (shapeOf(*o)) {
        case Shape::SheetBit: {
          uint32_t w;
          std::memcpy(&w, out.data() + o->offset, 4);
          // A stored sheet bit can only set its bit. A zero in `from` leaves a one in `into`
          // standing, unlike the other shapes, whose fields are copied over completely.
          w |= u32At(from, o->offset) & o->mask;
          std::memcpy(out.data() + o->offset, &w, 4);
          break;
        }
        case Shape::Scratch: break;  // read, never applied
        default: {
          TextPlace t = textPlace(*o);
          std::memcpy(out.data() + t.at, src + t.at, t.width);
        }
      }
    }
    // The path-type word is not a registry value. After a load it is 1 whatever it held before,
    // which PresentValuesAreReadAndKept exercises by starting it at 4.
    uint32_t one = 1;
    std::memcpy(out.data() + findOption(UTOPT_TEMPDIR)->offset + 4, &one, 4);
    return out;
  }

  static std::vector<uint8_t> bytesOf(const UTOptionSet& s) {
    return std::vector<uint8_t>(blockBytes(s.data), blockBytes(s.data) + sizeof(UTOptionData));
  }
};

TEST_F(RegistryOptions, NamesOfTheRegistryBackedIds) {
  size_t backed = 0;
  for (const OptionInfo& o : kOptions) backed += o.registryBacked();
  // The two numbers belong together: 59 backed options less the two alias lists and the two filter
  // options that are only named leaves 55. A new registry option changes both, unless readOptions
  // leaves it out.
  EXPECT_EQ(backed, 59u);
  EXPECT_EQ(readOptions().size(), 55u);
  const struct {
    uint32_t id;
    const char* name;
    const char* section;
    uint32_t kind;
  } rows[] = {
      {UTOPT_MARGINS, "Margin", "Printing", 4},
      {UTOPT_DISPLAYFONT, "Default font", "Display", 3},
      {UTOPT_LANGSUFFIX, "Resource File ID", "System", 2},
      {0x52A45, "Use ZMR Internal Rendering", "System", 2},
      {UTOPT_DISPLAYFONTALIAS, "Font Alias", "Display", 5},
      {0x52B63, "Filter Reserved", "System", 1},
      {0x5296D, "Field names to clipboard", "Databases", 1},
  };
  for (auto& r : rows) {
    const char *name = nullptr, *section = nullptr;
    uint32_t kind = 0;
    ASSERT_TRUE(optionNameFromId(r.id, &name, &section, &kind)) << std::hex << r.id;
    EXPECT_STREQ(name, r.name);
    EXPECT_STREQ(section, r.section);
    EXPECT_EQ(kind, r.kind);
  }
  for (uint32_t id : {0x52A33u, 0x52AF9u, 1u, 0x99999u}) {
    const char *name = nullptr, *section = nullptr;
    // The start value 7 is one that the call does not produce here, so finding 1 afterwards proves
    // that a failed lookup still writes the kind.
    uint32_t kind = 7;
    EXPECT_FALSE(optionNameFromId(id, &name, &section, &kind));
    EXPECT_EQ(kind, 1u);
  }
}

TEST_F(RegistryOptions, MissingValuesAreWrittenBackFromTheSet) {
  SetPtr a = valuesSet(1, dirA);
  std::vector<uint8_t> before = bytesOf(*a);
  ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
  EXPECT_EQ(bytesOf(*a), before);
  expectImage(*a, "written back");
  // Every value and nothing else: four margins, one value per other option.
  size_t values = 0;
  for (const char* s : kSections) values += valueCount(kOptionsKey + "\\" + s);
  // Margins accounts for four values and each other option for one, so 55 options make 58 values.
  // Counting them catches stray values that expectImage, which looks up known names, would not
  // see.
  EXPECT_EQ(values, readOptions().size() + 3);
  EXPECT_FALSE(getValue(kOptionsKey + "\\System", "Filter Optimization"));
  EXPECT_FALSE(getValue(kOptionsKey + "\\System", "Filter Reserved"));
}

TEST_F(RegistryOptions, PresentValuesAreReadAndKept) {
  SetPtr b = valuesSet(2, dirB);
  writeImage(*b);
  SetPtr a = valuesSet(1, dirA);
  store<uint32_t>(a->data, findOption(UTOPT_TEMPDIR)->offset + 4, 4);  // a 16-bit path type before
  // The prediction must be made before the load, because the load changes `a` in place.
  std::vector<uint8_t> expected = afterReading(*a, *b);
  ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
  EXPECT_EQ(bytesOf(*a), expected);
  EXPECT_EQ(u32At(*a, kSpreadsheetWord), 0x3Fu) << "bits are added, never cleared";
  EXPECT_EQ(Win32VGetUseNewSBOHandler(), 0x2u) << "misc flags 0x6 drive the host";
  expectImage(*b, "left as it was");
}

// Values of the wrong kind and values too long for their field count as
// missing: the field keeps its value, which replaces them in the registry.
TEST_F(RegistryOptions, WrongKindAndTooLongValuesAreReplaced) {
  enum Damage { WrongKind, TooLong, TooShort };
  for (Damage damage : {WrongKind, TooLong, TooShort}) {
    for (const char* s : kSections) makeKey(kOptionsKey + "\\" + s);
    for (const OptionInfo* o : readOptions()) {
      TextPlace t = textPlace(*o);
      // The set built here supplies just the value names and types; its contents are discarded. It
      // is a temporary, but the pairs hold their own copies of the bytes and do not depend on it
      // inside the loop.
      for (auto& [name, v] : registryImage(*o, *valuesSet(2, dirB))) {
        RegValue bad;
        switch (v.type) {
          case reg::kRegDword:
            // A number must be exactly 4 bytes of the dword type. The three cases give it a text,
            // 8 bytes and 2 bytes, and each has to be treated like a missing value.
            bad = damage == WrongKind ? textValue("12")
                  : damage == TooLong ? RegValue{reg::kRegDword, std::string(8, '\1')}
                                      : RegValue{reg::kRegDword, std::string(2, '\1')};
            break;
          case reg::kRegSz:
            // A text has no lower length bound, so the TooShort round reuses the over-long text.
            // One byte above the limit is enough: 7 bytes for the suffix, 257 for the temporary
            // path.
            bad = damage == WrongKind ? dwordValue(0x41) : textValue(std::string(t.limit + 1, 'x'));
            break;
          default:  // the font binary
            bad = damage == WrongKind ? textValue("Arial")
                                      : RegValue{reg::kRegBinary, std::string(damage == TooLong ? 47 : 45, 'F')};
        }
        putValue(sectionKey(*o), name, bad);
      }
    }
    SetPtr a = valuesSet(1, dirA);
    std::vector<uint8_t> before = bytesOf(*a);
    ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
    EXPECT_EQ(bytesOf(*a), before) << "damage " << damage;
    expectImage(*a, damage == WrongKind ? "wrong kind" : damage == TooLong ? "too long" : "too short");
  }
}

TEST_F(RegistryOptions, AnotherProcessSeesWhatTheFirstWroteBack) {
  pid_t pid = fork();
  // The child leaves through _exit so that it runs neither the fixture's destructors nor the rest
  // of the test program, both of which belong to the parent. Its result travels in the exit
  // status, as a gtest failure recorded in the child would not reach the parent.
  if (pid == 0) {
    SetPtr a = valuesSet(1, dirA);
    _exit(UTLoadRegistryOptions(a->data) == UTERR_OK ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  SetPtr a = valuesSet(1, dirA);
  SetPtr b = valuesSet(2, dirB);
  // Now the roles are swapped: the registry holds the seed 1 values left by the child, and the
  // parent reads them into a seed 2 set. Had the parent missed the child's file, its own seed 2
  // values would remain.
  std::vector<uint8_t> expected = afterReading(*b, *a);
  ASSERT_EQ(UTLoadRegistryOptions(b->data), UTERR_OK);
  EXPECT_EQ(bytesOf(*b), expected);
  expectImage(*a, "the first process's values");
}

TEST_F(RegistryOptions, TextsAndFontsAreTerminatedInsideTheirFields) {
  const std::string printing = kOptionsKey + "\\Printing", system = kOptionsKey + "\\System";
  // 128 bytes equal the field's width and are accepted, not treated as too long. The last byte
  // must still become the terminator, so 127 characters survive; the field behind it is checked
  // for an overrun.
  putValue(printing, "Job name", textValue(std::string(128, 'j')));
  putValue(system, "Resource File ID", textValue("abcdef"));
  UTOptionFont font;
  // Filling the struct with 'F' (0x46) leaves the face without a terminator. After the load it is
  // cut to 39 characters, while the size next to it keeps all four bytes and reads 0x46464646.
  std::memset(&font, 'F', sizeof font);
  putValue(printing, "Default font", RegValue{reg::kRegBinary, std::string(reinterpret_cast<char*>(&font), 46)});
  SetPtr a = valuesSet(1, dirA);
  uint32_t next = u32Of(*a, 0x52782);  // the field after the job name
  ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
  EXPECT_EQ(textAt(field(*a, UTOPT_JOBNAME), 128), std::string(127, 'j'));
  EXPECT_EQ(field(*a, UTOPT_JOBNAME)[127], 0);
  EXPECT_EQ(u32Of(*a, 0x52782), next);
  EXPECT_EQ(textAt(field(*a, UTOPT_LANGSUFFIX) + 4, 8), "abcdef");
  UTOptionFont got;
  std::memcpy(&got, field(*a, UTOPT_PRINTFONT), sizeof got);
  EXPECT_EQ(std::string(got.face, strnlen(got.face, 40)), std::string(39, 'F'));
  EXPECT_EQ(got.size, 0x46464646u);
  // The registry keeps what it held: the values were usable.
  EXPECT_EQ(getValue(printing, "Job name")->bytes, std::string(128, 'j'));
}

TEST_F(RegistryOptions, RefusedSuffixAndDirectoriesFallBackAndStay) {
  const std::string system = kOptionsKey + "\\System", archives = kOptionsKey + "\\Archives";
  const struct {
    std::string key, name, value;
  } refused[] = {
      {system, "Resource File ID", "d.e"},
      {system, "Resource File ID", "../x"},
      {system, "TempFile Path", "/nonexistent/zqk"},
      {system, "TempFile Path", ""},
      {archives, "Output Path", "/nonexistent/zqk"},
  };
  // The rows share one registry. The first load writes back all the other values from seed 1, and
  // since each later row starts from the same seed, what it reads there changes nothing. A stored
  // value of good type and length with unacceptable content is left in place, unlike a damaged
  // one.
  for (auto& r : refused) {
    putValue(r.key, r.name, textValue(r.value));
    SetPtr a = valuesSet(1, dirA);
    std::vector<uint8_t> before = bytesOf(*a);
    ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
    EXPECT_EQ(bytesOf(*a), before) << r.name << " " << r.value;
    EXPECT_EQ(getValue(r.key, r.name)->bytes, r.value) << "a refused value is not overwritten";
  }
}

TEST_F(RegistryOptions, SpecialValues) {
  const std::string sheets = kOptionsKey + "\\Spreadsheets", system = kOptionsKey + "\\System";
  putValue(sheets, "Display gridlines", dwordValue(0));
  putValue(sheets, "Print headings", dwordValue(1));  // the value holds the masked bit (8)
  putValue(sheets, "Draft mode", dwordValue(0xFFFFFFFF));
  putValue(system, "Unmappable character", dwordValue(0x12345678));
  putValue(system, "Use ZMR Internal Rendering", dwordValue(1));
  putValue(system, "Misc Flags", dwordValue(0x5));
  SetPtr a = newSet();
  store<uint32_t>(a->data, kSpreadsheetWord, 7);
  store<uint16_t>(a->data, 8158, 0xBEEF);  // the reserved bytes after the character
  setU32(*a, 0x52A45, 0);
  ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
  // The word starts at 7. Display gridlines stores 0 and clears nothing, Print headings stores 1,
  // which lacks its mask 8, and Draft mode stores all ones, of which only its mask 0x10 counts: 7
  // | 0x10 = 0x17.
  EXPECT_EQ(u32At(*a, kSpreadsheetWord), 0x17u);
  // Of the stored dword 0x12345678 the field takes the low 16 bits. The next check shows that the
  // upper half does not spill into the two bytes that follow.
  EXPECT_EQ(load<uint16_t>(a->data, findOption(UTOPT_UNMAPPABLECHAR)->offset), 0x5678u);
  EXPECT_EQ(load<uint16_t>(a->data, 8158), 0xBEEFu);
  EXPECT_EQ(u32Of(*a, 0x52A45), 0u) << "read but not applied";
  EXPECT_EQ(u32At(*a, kMiscFlagsWord), 0x5u);
  EXPECT_EQ(Win32VGetUseNewSBOHandler(), 0u);
  EXPECT_EQ(getValue(sheets, "Display gridlines")->bytes, dwordValue(0).bytes);
  EXPECT_EQ(getValue(sheets, "Print gridlines")->bytes, dwordValue(2).bytes) << "written back masked";
}

TEST_F(RegistryOptions, MissingSectionsAndKey) {
  // Deleting the hive file drops the sections that SetUp made, so that Archives is really absent
  // when the others are made again.
  ASSERT_TRUE(std::filesystem::remove(root + "/HKCU.reg"));
  for (const char* s : kSections)
    if (std::string(s) != "Archives") makeKey(kOptionsKey + "\\" + s);
  SetPtr a = valuesSet(1, dirA);
  EXPECT_EQ(UTLoadRegistryOptions(a->data), UTERR_GENERAL);
  EXPECT_TRUE(getValue(kOptionsKey + "\\System", "TempFile Path")) << "the other sections are read";
  EXPECT_TRUE(getValue(kOptionsKey + "\\Clipboard", "Default font"));
  EXPECT_FALSE(getValue(kOptionsKey + "\\Archives", "Flags")) << "sections are never created";

  UTSetOptionsKeyPath("Software\\Nobody");
  std::vector<uint8_t> before = bytesOf(*a);
  EXPECT_EQ(UTLoadRegistryOptions(a->data), UTERR_GENERAL);
  EXPECT_EQ(UTReadResourceFileId(a->data), UTERR_GENERAL);
  // The failed load leaves the set alone, but UTReadResourceFileId empties the 6 suffix bytes even
  // though it cannot open the key. The expected block is adjusted for that one effect.
  std::memset(before.data() + findOption(UTOPT_LANGSUFFIX)->offset + 4, 0, 6);  // the only change
  EXPECT_EQ(bytesOf(*a), before);
  reg::HKEY k = nullptr;
  EXPECT_EQ(reg::regOpenKeyEx(reg::hkeyCurrentUser(), "Software\\Nobody", reg::kKeyRead, &k), reg::kRegNotFound);
  UTSetOptionsKeyPath("");
  EXPECT_EQ(UTLoadRegistryOptions(a->data), UTERR_GENERAL) << "no key path, no key";
}

TEST_F(RegistryOptions, ResourceFileId) {
  const std::string system = kOptionsKey + "\\System";
  SetPtr a = newSet();
  uint8_t* suffix = field(*a, UTOPT_LANGSUFFIX) + 4;
  // All 8 bytes are filled, without a terminator. The call clears the old suffix before it looks
  // for the value, so an empty text is written back, not "oldxyz"; UTLoadRegistryOptions would
  // write back what the set holds.
  std::memcpy(suffix, "oldxyzQR", 8);
  ASSERT_EQ(UTReadResourceFileId(a->data), UTERR_OK);
  EXPECT_EQ(textAt(suffix, 8), "");
  EXPECT_EQ(getValue(system, "Resource File ID"), textValue("")) << "written back empty";
  putValue(system, "Resource File ID", textValue("fr"));
  ASSERT_EQ(UTReadResourceFileId(a->data), UTERR_OK);
  EXPECT_EQ(textAt(suffix, 8), "fr");
  std::filesystem::remove(root + "/HKCU.reg");
  makeKey(kOptionsKey);
  EXPECT_EQ(UTReadResourceFileId(a->data), UTERR_GENERAL) << "no System section";
  EXPECT_EQ(textAt(suffix, 8), "");
}

// ---- font-alias subkeys ----

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The list length is passed in bytes, two per UTF-16 unit. With `nul` false the stored data has no
// terminator, so the reader has to end the text by its length.
void putAlias(const std::string& key, const std::u16string& name, const std::u16string& list, bool nul = true) {
  reg::HKEY k = openKey(key);
  std::u16string data = list;
  if (nul) data.push_back(u'\0');
  ASSERT_EQ(reg::regSetValueExW(k, name.c_str(), reg::kRegSz, reinterpret_cast<const uint8_t*>(data.data()),
                                static_cast<uint32_t>(data.size() * 2)),
            reg::kRegSuccess);
  reg::regCloseKey(k);
}

// Each unit is narrowed by a cast, which is exact only for the plain ASCII names used here. The
// text must be terminated, so a missing NUL in the table would send this loop past the entry.
std::string ascii(const char16_t* s) {
  std::string out;
  for (; *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

TEST_F(RegistryOptions, FontAliasSubkeysFillTheTables) {
  const std::string display = kOptionsKey + "\\Display\\DisplayFontAlias", print = kOptionsKey + "\\Printing\\PrintFontAlias";
  makeKey(display);
  makeKey(print);
  // 120 entries exceed the table's 100. They are enumerated in the order they were written, so
  // Font000 to Font099 fill it and the last 20 are dropped, while the load still returns UTERR_OK.
  for (int i = 0; i < 120; ++i) {
    char name[16], list[32];
    std::snprintf(name, sizeof name, "Font%03d", i);
    std::snprintf(list, sizeof list, "A%03d,B%03d", i, i);
    putAlias(display, wide(name), wide(list), i % 2 == 0);  // odd ones without a NUL
  }
  putAlias(print, std::u16string(300, u'N'), std::u16string(400, u'L'));
  // The explicit length 7 keeps the NUL in the middle and what follows it. Reading stops at that
  // NUL, which makes the alias "one".
  putAlias(print, u"Cut", std::u16string(u"one\0two", 7));
  SetPtr a = newSet();
  ASSERT_EQ(appendFontAlias(a->data.printAliases, u"Kept", u"Before"), Append::Added);
  ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);

  const UTFontAliasTable& d = a->data.displayAliases;
  ASSERT_EQ(d.count, 100u);
  EXPECT_EQ(ascii(d.nameViews[0]), "Font000");
  EXPECT_EQ(ascii(d.aliasViews[0]), "A000,B000");
  EXPECT_EQ(ascii(d.nameViews[99]), "Font099");
  EXPECT_EQ(ascii(d.aliasViews[99]), "A099,B099");

  const UTFontAliasTable& p = a->data.printAliases;
  ASSERT_EQ(p.count, 3u);
  EXPECT_EQ(ascii(p.nameViews[0]), "Kept") << "appended, not cleared";
  EXPECT_EQ(ascii(p.nameViews[1]), std::string(127, 'N'));
  EXPECT_EQ(ascii(p.aliasViews[1]), std::string(127, 'L'));
  EXPECT_EQ(ascii(p.aliasViews[2]), "one");
  EXPECT_EQ(valueCount(display), 120u) << "alias subkeys are never written";
}

TEST_F(RegistryOptions, FullTableStopsTheAliasRead) {
  const std::string print = kOptionsKey + "\\Printing\\PrintFontAlias";
  makeKey(print);
  for (int i = 0; i < 5; ++i) putAlias(print, wide("P" + std::to_string(i)), u"x");
  SetPtr a = newSet();
  // With 98 entries in place there is room for two of the five stored ones. P0 lands at index 98
  // and P1 at 99.
  for (int i = 0; i < 98; ++i) ASSERT_EQ(appendFontAlias(a->data.printAliases, u"f", u"g"), Append::Added);
  ASSERT_EQ(UTLoadRegistryOptions(a->data), UTERR_OK);
  ASSERT_EQ(a->data.printAliases.count, 100u);
  EXPECT_EQ(ascii(a->data.printAliases.nameViews[99]), "P1");
  EXPECT_EQ(a->data.displayAliases.count, 0u) << "no subkey, no entries";
}

// ---- key path and start-up ----

TEST_F(RegistryOptions, KeyPathIsCopiedBounded) {
  std::string longPath(400, 'k');
  UTSetOptionsKeyPath(longPath.c_str());
  // The path is cut to fit its buffer with a terminator. A null pointer, tried next, leaves the
  // previous path standing, whereas an empty string does replace it, as MissingSectionsAndKey
  // relies on.
  EXPECT_EQ(optionsKeyPath(), std::string(kKeyPathSize - 1, 'k'));
  UTSetOptionsKeyPath(nullptr);
  EXPECT_EQ(optionsKeyPath(), std::string(kKeyPathSize - 1, 'k'));
  UTSetOptionsKeyPath("Software\\A");
  EXPECT_EQ(optionsKeyPath(), "Software\\A");
}

// The sink is a lambda without captures, so it records its argument and the number of calls in
// these globals. The count stays at 1 through the failing start-ups, which proves that they hand
// no character on.
uint16_t gSunk = 0;
int gSinks = 0;

TEST_F(RegistryOptions, StartUpBuildsTheKeyPathAndFillsTheGlobalSet) {
  setUnmappableCharSink([](uint16_t c) {
    gSunk = c;
    ++gSinks;
  });
  UTSetOptionsKeyPath("Software\\Elsewhere");
  putValue(kOptionsKey + "\\System", "Unmappable character", dwordValue(0x2A));
  putValue(kOptionsKey + "\\System", "Resource File ID", textValue("xx"));
  SetPtr g = newSet();
  {
    // The global set is replaced for this block only. The inner scope ends before the checks,
    // which look at `g` directly.
    ScopedGlobalSet global(g.get());
    EXPECT_EQ(UTLoadRegistryDefaults(), UTERR_OK);
  }
  EXPECT_EQ(optionsKeyPath(), kOptionsKey);
  EXPECT_EQ(gSinks, 1);
  EXPECT_EQ(gSunk, 0x2A);
  EXPECT_EQ(textAt(field(*g, UTOPT_LANGSUFFIX) + 4, 8), "xx");
  EXPECT_EQ(textAt(field(*g, UTOPT_JOBNAME), 128), "%F");
  EXPECT_EQ(getValue(kOptionsKey + "\\Printing", "Job name"), textValue("%F")) << "defaults written back";
  EXPECT_EQ(getValue(kOptionsKey + "\\System", "Scroll flags"), dwordValue(18));

  // Without the options key: 18 before any default is stored.
  std::filesystem::remove(root + "/HKCU.reg");
  SetPtr h = newSet();
  {
    ScopedGlobalSet global(h.get());
    EXPECT_EQ(UTLoadRegistryDefaults(), UTERR_GENERAL);
  }
  // A missing options key stops start-up before it touches the set. The same set `h` is used again
  // below, where the key exists and only one section is missing, and there the defaults do arrive.
  EXPECT_EQ(h->data.setHereCount, 0u);
  EXPECT_EQ(gSinks, 1);

  // A key without the Archives section: the defaults and the other
  // sections are in, the failure is reported, the character not handed on.
  for (const char* s : kSections)
    if (std::string(s) != "Archives") makeKey(kOptionsKey + "\\" + s);
  {
    ScopedGlobalSet global(h.get());
    EXPECT_EQ(UTLoadRegistryDefaults(), UTERR_GENERAL);
  }
  EXPECT_EQ(u32Of(*h, 0x52A34), 18u);
  EXPECT_TRUE(getValue(kOptionsKey + "\\System", "Scroll flags"));
  EXPECT_EQ(gSinks, 1);
  {
    ScopedGlobalSet none(nullptr);
    EXPECT_EQ(UTLoadRegistryDefaults(), UTERR_NOMEMORY);
  }
  setUnmappableCharSink(nullptr);

  // By default the character reaches the character maps.
  putValue(kOptionsKey + "\\System", "Unmappable character", dwordValue(0x23));
  for (const char* s : kSections) makeKey(kOptionsKey + "\\" + s);
  // The character maps' setting is process-wide. It is saved here and put back at the end so that
  // tests running later see the value they would have had.
  const uint16_t before = CMGetGlobalUnMappableChar();
  SetPtr k = newSet();
  {
    ScopedGlobalSet global(k.get());
    EXPECT_EQ(UTLoadRegistryDefaults(), UTERR_OK);
  }
  EXPECT_EQ(CMGetGlobalUnMappableChar(), 0x23);
  CMSetGlobalUnMappableChar(before);
}

}  // namespace
}  // namespace zqk::test
