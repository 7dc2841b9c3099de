// Profile files of the current layout and of the thirteen older ones, made
// by makeprofiles.py from the file format, load to the values it expects;
// truncated, oversized and corrupt files load safely.
#include <sstream>
#include <vector>

#include "optionsprofile/profile_support.h"

namespace zqk::test {
namespace {

// Each size names a pair of files, such as 15016.opt and 15016.expect, so a size added here needs
// the script to write both.
const std::vector<uint32_t> kSizes = {15896, 15256, 15016, 14968, 14368, 14304, 12176,
                                      10808, 10784, 10440, 10424, 10624, 10608, 8768};

class Layouts : public ProfileTest {
 protected:
  // Both directories are made with the test object, before SetUp runs, and are handed to the
  // script, which therefore writes a new set of files for each test.
  std::string fixtures = makeTempDir("fixtures");
  std::string usable = makeTempDir("usable");

  void SetUp() override {
    ProfileTest::SetUp();
    const std::string cmd = "/usr/bin/python3 " + std::string(ZQK_TEST_DATA) + "/optionsprofile/makeprofiles.py " +
                            fixtures + " " + usable;
    // A failed script ends SetUp with a fatal failure, and the test body is then not run on
    // missing files.
    ASSERT_EQ(runCommand(cmd), 0) << cmd;
  }
  std::string fixture(uint32_t size) { return readFile(fixtures + "/" + std::to_string(size) + ".opt"); }
  std::string expectations(uint32_t size) { return readFile(fixtures + "/" + std::to_string(size) + ".expect"); }

  // Checks the global set against the lines of an expect file.
  void check(const UTOptionSet& g, const std::string& expect, const UTOptionSet& defaults) {
    // The first word of a line selects its check. For example, "field 100 4 05000000" compares the
    // four bytes at offset 100, in memory order and lower-case hex, so it expects a little-endian
    // 5. A line with another first word is passed over.
    std::istringstream in(expect);
    std::string line;
    int fields = 0;
    while (std::getline(in, line)) {
      std::istringstream w(line);
      std::string kind;
      w >> kind;
      SCOPED_TRACE(line);
      if (kind == "field") {
        uint32_t off = 0, width = 0;
        std::string want;
        w >> off >> width >> want;
        // The offset and width come from a text file, so they are held to the block before any
        // byte is read. A failure here leaves this function but not the test that called it.
        ASSERT_LE(off + width, UT_OPTIONDATA_SIZE);
        const std::string got = hexOf(bytesAt(g, off), width);
        // Two words stand in for hex digits: "default" takes the bytes of the comparison set, and
        // "systemzone" expects kZoneLoaded, which is 61440 + 120 / 15 = 61448.
        if (want == "default")
          EXPECT_EQ(got, hexOf(bytesAt(defaults, off), width));
        else if (want == "systemzone")
          EXPECT_EQ(load<int32_t>(g.data, off), kZoneLoaded);
        else
          EXPECT_EQ(got, want);
        ++fields;
      } else if (kind == "spreadsheet") {
        std::string want;
        w >> want;
        EXPECT_EQ(u32At(g, offsetOf(0x52905)), std::stoul(want, nullptr, 16));
      } else if (kind == "aliases") {
        std::string table;
        uint32_t n = 0;
        w >> table >> n;
        EXPECT_EQ((table == "display" ? g.data.displayAliases : g.data.printAliases).count, n);
      } else if (kind == "alias") {
        std::string table, rest;
        uint32_t i = 0;
        w >> table >> i;
        // Skipping the blanks first and then taking the rest of the line keeps font names with
        // spaces whole; the name and its aliases stay separated by a tab, as they are joined
        // below.
        std::getline(w >> std::ws, rest);
        const UTFontAliasTable& t = table == "display" ? g.data.displayAliases : g.data.printAliases;
        // The index comes from the file as well and must lie below the loaded count before the
        // views are used.
        ASSERT_LT(i, t.count);
        EXPECT_EQ(aliasText(t.nameViews[i]) + "\t" + aliasText(t.aliasViews[i]), rest);
      } else if (kind == "sethere" || kind == "nothere") {
        std::string id;
        w >> id;
        EXPECT_EQ(isSetHere(g.data, std::stoul(id, nullptr, 16)), kind == "sethere");
      }
    }
    // An empty expectation file would pass every check above, so a minimum number of compared
    // fields is demanded.
    EXPECT_GT(fields, 20);
  }
};

TEST_F(Layouts, EveryLayoutLoadsToTheExpectedValues) {
  SetPtr defaults = defaultsSet();
  // This set gets the defaults without the regional settings, so its set-here list names exactly
  // the options that every converted file must hold.
  SetPtr marks(newOptionSet());
  UTInitDefaultOptions(marks.get());
  for (uint32_t size : kSizes) {
    SCOPED_TRACE(size);
    putProfile(fixture(size));
    // Loading frees the set of the round before, so a reference kept from an earlier round must
    // not be used after this line.
    UTOptionSet& g = loadGlobal();
    ASSERT_EQ(g.flags, UTOPTSET_GLOBAL);
    EXPECT_EQ(g.data.size, UT_OPTIONDATA_SIZE);
    check(g, expectations(size), *defaults);
    expectTidyLists(g.data);
    // The filter word is zero after every load, whatever the file held.
    EXPECT_EQ(u32At(g, kFilterWord), 0u);
    // A converted set holds every option the defaults hold.
    if (size != UT_OPTIONDATA_SIZE) {
      for (uint32_t i = 0; i < marks->data.setHereCount; ++i)
        EXPECT_TRUE(isSetHere(g.data, marks->data.setHereIds[i])) << std::hex << marks->data.setHereIds[i];
    }
  }
}

TEST_F(Layouts, OptionReadsAfterALoad) {
  putProfile(fixture(10424));
  loadGlobal();
  // The spreadsheet booleans of an older file only add bits to the default 7.
  uint32_t v = 0, n = 4;
  ASSERT_EQ(UTGetGlobalOption(0x52905, &v, &n), UTERR_OK);
  EXPECT_EQ(v, 1u);  // its older word was 0, the default bit stays
  // The earlier call wrote its answer's width into n, so n is set back to 4 inside the argument.
  ASSERT_EQ(UTGetGlobalOption(0x5290B, &v, &(n = 4)), UTERR_OK);
  EXPECT_EQ(v, 1u);  // added by a non-zero older word
  // Option 112 lies beyond the ranges this layout converts: the defaults stay.
  uint32_t sizes[4] = {}, m = sizeof sizes;
  ASSERT_EQ(UTGetGlobalOption(112, sizes, &m), UTERR_OK);
  // The file's own values for this option are not carried over, so the second and third words are
  // the defaults 8192 and 2048.
  EXPECT_EQ(sizes[1], 8192u);
  EXPECT_EQ(sizes[2], 2048u);

  putProfile(fixture(UT_OPTIONDATA_SIZE));
  UTOptionSet& g = loadGlobal();
  // The character maps are given the file's unmappable character.
  const uint16_t unmappable = load<uint16_t>(g.data, offsetOf(UTOPT_UNMAPPABLECHAR));
  // Without this check the comparison below could hold merely because both sides were zero.
  EXPECT_NE(unmappable, 0);
  EXPECT_EQ(CMGetGlobalUnMappableChar(), unmappable);
  // Addresses from the file are gone: no owned block, no function.
  uint8_t block[64];
  uint32_t bn = sizeof block;
  EXPECT_EQ(UTGetGlobalOption(78, block, &bn), UTERR_GENERAL);
  // The pointer starts as 1, so a null afterwards proves that the call wrote it.
  void* fn = reinterpret_cast<void*>(1);
  uint32_t fnSize = sizeof fn;
  ASSERT_EQ(UTGetGlobalOption(UTOPT_TEMPFILEFUNC, &fn, &fnSize), UTERR_OK);
  EXPECT_EQ(fn, nullptr);
  UTFontAliasRequest req{};
  req.flags = UTFA_QUERY_LIST;
  // Ten bytes are the four UTF-16 characters and their terminator.
  std::memcpy(req.name, u"helv", 10);
  uint32_t rn = sizeof req;
  ASSERT_EQ(UTGetGlobalOption(UTOPT_DISPLAYFONTALIAS, &req, &rn), UTERR_OK);
  EXPECT_EQ(aliasText(req.aliases), "Arial,Helvetica");
}

// Byte patches of a file and what the load must make of them.
struct Damage {
  const char* what;
  uint32_t base;                           // fixture it starts from
  // Plain function pointers take only lambdas that capture nothing, so a patch sees just the
  // file's bytes and a check just the two sets.
  void (*patch)(std::string& file);
  void (*check)(const UTOptionSet& g, const UTOptionSet& defaults);
};

// These three overwrite bytes in place and never lengthen the file, so the caller keeps the offset
// plus the length within it.
void putU32(std::string& f, size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); }
void putText(std::string& f, size_t at, const std::string& t) { std::memcpy(f.data() + at, t.data(), t.size()); }
void fill(std::string& f, size_t at, size_t n, char c) { std::memset(f.data() + at, c, n); }

// The id has to be one the table knows, since its entry is used at once. The whole field is
// compared, including bytes behind a text's NUL.
bool sameField(const UTOptionSet& a, const UTOptionSet& b, uint32_t id) {
  const OptionInfo* o = findOption(id);
  return std::memcmp(bytesAt(a, o->offset), bytesAt(b, o->offset), o->width) == 0;
}

// The alias part of a current file: display count field and entries, then print.
std::string aliasPart(const std::string& displayCount, int displayEntries, const std::string& printCount,
                      int printEntries) {
  // An entry is 512 bytes, two UTF-16 texts of 128 characters each. Setting every second byte
  // writes the name's low bytes, and byte 256 starts the alias "A".
  auto entry = [](int i) {
    std::string e(512, '\0');
    const std::string name = "F" + std::to_string(i);
    for (size_t k = 0; k < name.size(); ++k) e[2 * k] = name[k];
    e[256] = 'A';
    return e;
  };
  // A count is text in four bytes padded with NULs, so it may have at most four characters. Count
  // and entries are separate arguments so that they can disagree; one display entry and "NONE"
  // make 4 + 512 + 4 = 520 bytes.
  std::string out = displayCount + std::string(4 - displayCount.size(), '\0');
  for (int i = 0; i < displayEntries; ++i) out += entry(i);
  out += printCount + std::string(4 - printCount.size(), '\0');
  for (int i = 0; i < printEntries; ++i) out += entry(i);
  return out;
}

std::string blockOf(const std::string& f) { return f.substr(0, UT_OPTIONDATA_SIZE); }

// Patches that use field offsets start from the 15,896-byte fixture, because offsetOf answers for
// the current layout only. In that file the pending count is at byte 4 with its ids from 8, and
// the set-here count at 9448 with its ids from 9452.
const Damage kDamage[] = {
    {"list counts beyond the slots", 15896,
     [](std::string& f) {
       putU32(f, 4, 0xFFFFFFFF);
       putU32(f, 9448, 5000);
     },
     [](const UTOptionSet& g, const UTOptionSet&) {
       EXPECT_EQ(g.data.pendingCount, UT_OPTION_LIST_SLOTS + 1);  // overflowed: every id reported
       EXPECT_LE(g.data.setHereCount, UT_OPTION_LIST_SLOTS);
     }},
    {"unknown and repeated ids", 15896,
     [](std::string& f) {
       putU32(f, 4, 4);
       const uint32_t pending[4] = {0x52775, 0, 0x52775, 0xDEAD};
       std::memcpy(f.data() + 8, pending, sizeof pending);
       putU32(f, 9448, 5);
       const uint32_t here[5] = {0x5277B, 0x12345, 0x5277B, 0, 0x52775};
       std::memcpy(f.data() + 9452, here, sizeof here);
     },
     [](const UTOptionSet& g, const UTOptionSet&) {
       // Of the four ids claimed, the repeat, the zero and 0xDEAD are dropped, which leaves one.
       EXPECT_EQ(g.data.pendingCount, 1u);
       EXPECT_EQ(g.data.pendingIds[0], 0x52775u);
       EXPECT_TRUE(isSetHere(g.data, 0x5277B));
       EXPECT_TRUE(isSetHere(g.data, 0x52775));
       EXPECT_FALSE(isSetHere(g.data, 0x12345));
     }},
    {"unterminated texts and fonts", 15896,
     [](std::string& f) {
       fill(f, offsetOf(UTOPT_JOBNAME), 128, 'J');
       fill(f, offsetOf(UTOPT_PRINTFONT), 40, 'P');
       fill(f, offsetOf(132), 256, 'T');
       // One name of 32 bytes without its NUL is enough to send the whole field back to its
       // default, not just that name.
       fill(f, offsetOf(UTOPT_MONTHNAMES) + 64, 32, 'M');
     },
     [](const UTOptionSet& g, const UTOptionSet& d) {
       EXPECT_TRUE(sameField(g, d, UTOPT_JOBNAME));
       EXPECT_STREQ(reinterpret_cast<const char*>(bytesAt(g, offsetOf(UTOPT_JOBNAME))), "%F");
       EXPECT_TRUE(sameField(g, d, UTOPT_PRINTFONT));
       EXPECT_TRUE(sameField(g, d, 132));
       EXPECT_TRUE(sameField(g, d, UTOPT_MONTHNAMES));
       // The fields beside them keep the file's values.
       EXPECT_FALSE(sameField(g, d, UTOPT_HEADERFONT));
     }},
    {"language suffix that is no plain name", 15896,
     [](std::string& f) { putText(f, offsetOf(UTOPT_LANGSUFFIX) + 4, std::string("../x\0\0\0\0", 8)); },
     [](const UTOptionSet& g, const UTOptionSet& d) { EXPECT_TRUE(sameField(g, d, UTOPT_LANGSUFFIX)); }},
    {"language suffix without its NUL", 15896,
     [](std::string& f) { putText(f, offsetOf(UTOPT_LANGSUFFIX) + 4, "abcdefgh"); },
     [](const UTOptionSet& g, const UTOptionSet& d) { EXPECT_TRUE(sameField(g, d, UTOPT_LANGSUFFIX)); }},
    {"directories that do not exist or have no end", 15896,
     [](std::string& f) {
       // The old path is cleared first, so the new one ends in a NUL and is refused because the
       // directory is missing, not because of leftover characters.
       fill(f, offsetOf(UTOPT_TEMPDIR) + 8, 256, 0);
       putText(f, offsetOf(UTOPT_TEMPDIR) + 8, "/nonexistent/zqk");
       fill(f, offsetOf(UTOPT_ARCHIVEOUTPUT), 260, '/');
     },
     [](const UTOptionSet& g, const UTOptionSet& d) {
       EXPECT_TRUE(sameField(g, d, UTOPT_TEMPDIR));
       EXPECT_TRUE(sameField(g, d, UTOPT_ARCHIVEOUTPUT));
     }},
    {"temporary directory of an unknown name type", 15896,
     [](std::string& f) { putU32(f, offsetOf(UTOPT_TEMPDIR) + 4, 9); },
     [](const UTOptionSet& g, const UTOptionSet& d) { EXPECT_TRUE(sameField(g, d, UTOPT_TEMPDIR)); }},
    {"length beyond its field", 15896, [](std::string& f) { putU32(f, offsetOf(62), 5000); },
     [](const UTOptionSet& g, const UTOptionSet& d) {
       // Only the field with the impossible length falls back; option 92 shows that the file's
       // other values survive.
       EXPECT_TRUE(sameField(g, d, 62));
       EXPECT_FALSE(sameField(g, d, 92));
     }},
    {"a display count above 100", 15896,
     [](std::string& f) { f = blockOf(f) + aliasPart("999", 100, "NONE", 0); },
     [](const UTOptionSet& g, const UTOptionSet&) {
       // The count is capped at 100 and the hundred entries are all read, so the print count
       // "NONE" behind them is found where it should be.
       EXPECT_EQ(g.data.displayAliases.count, 100u);
       EXPECT_EQ(aliasText(g.data.displayAliases.names[99]), "F99");
       EXPECT_EQ(g.data.printAliases.count, 0u);
     }},
    {"alias entries cut short", 15896,
     [](std::string& f) { f = blockOf(f) + aliasPart("12", 3, "", 0).substr(0, 4 + 3 * 512); },
     [](const UTOptionSet& g, const UTOptionSet&) {
       // The count says 12 and three whole entries follow, yet none of them is kept: a table is
       // loaded completely or not at all.
       EXPECT_EQ(g.data.displayAliases.count, 0u);
       EXPECT_EQ(g.data.printAliases.count, 0u);
     }},
    {"print table missing", 15896, [](std::string& f) { f = blockOf(f) + aliasPart("1", 1, "", 0).substr(0, 516); },
     [](const UTOptionSet& g, const UTOptionSet&) {
       // The 516 bytes hold the count and one complete display entry, but the missing print table
       // empties the display table too.
       EXPECT_EQ(g.data.displayAliases.count, 0u);
       EXPECT_EQ(g.data.printAliases.count, 0u);
     }},
    {"count fields that are not numbers", 15896,
     [](std::string& f) { f = blockOf(f) + aliasPart("1a", 1, "NONE", 0); },
     [](const UTOptionSet& g, const UTOptionSet&) { EXPECT_EQ(g.data.displayAliases.count, 0u); }},
    {"alias texts without a NUL", 15896,
     [](std::string& f) {
       std::string part = aliasPart("1", 1, "1", 1);
       // Both texts of the display entry are overwritten and its count at bytes 0 to 3 is left
       // alone.
       fill(part, 4, 512, 'x');
       f = blockOf(f) + part;
     },
     [](const UTOptionSet& g, const UTOptionSet&) {
       ASSERT_EQ(g.data.displayAliases.count, 1u);
       // Of the 128 characters 127 are kept and the last becomes the NUL. The print table still
       // loads, so reading went on at the right byte.
       EXPECT_EQ(aliasText(g.data.displayAliases.names[0]).size(), 127u);
       EXPECT_EQ(g.data.displayAliases.names[0][127], 0);
       EXPECT_EQ(g.data.printAliases.count, 1u);
     }},
    {"an older layout cut short keeps the defaults", 15016,
     [](std::string& f) { f.resize(9000); },
     [](const UTOptionSet& g, const UTOptionSet& d) {
       EXPECT_EQ(std::memcmp(&g.data, &d.data, UT_OPTIONDATA_SIZE), 0);
     }},
    {"an older 8,768-byte file with its tables cut short", 8768, [](std::string& f) { f.resize(8768 + 600); },
     [](const UTOptionSet& g, const UTOptionSet& d) {
       EXPECT_EQ(g.data.displayAliases.count, 0u);
       EXPECT_EQ(g.data.printAliases.count, 0u);
       EXPECT_NE(u32At(g, offsetOf(0x5290C)), u32At(d, offsetOf(0x5290C)));  // the block itself converted
     }},
    {"an unknown size keeps the defaults", 15016, [](std::string& f) { putU32(f, 0, 15020); },
     [](const UTOptionSet& g, const UTOptionSet& d) {
       // The file is complete apart from its first word, so the size alone decides which layout is
       // used; 15020 matches none.
       EXPECT_EQ(std::memcmp(&g.data, &d.data, UT_OPTIONDATA_SIZE), 0);
     }},
};

TEST_F(Layouts, DamagedFilesLoadSafely) {
  SetPtr defaults = defaultsSet();
  for (const Damage& c : kDamage) {
    SCOPED_TRACE(c.what);
    std::string f = fixture(c.base);
    c.patch(f);
    putProfile(f);
    UTOptionSet& g = loadGlobal();
    // The id lists must be in order after every kind of damage, so they are checked here for all
    // entries and not in each entry's own check.
    expectTidyLists(g.data);
    c.check(g, *defaults);
    // Everything loaded is freed cleanly (a save as well).
    UTCleanupGlobalOptions();
    // The clean-up must also withdraw the global pointer; otherwise the next load would start by
    // freeing a set that is already gone.
    EXPECT_EQ(UTGetGlobalOptionSet(), nullptr);
  }
}

// Every file cut at any of these lengths loads: a size word cut short, or a
// block shorter than its layout, gives the defaults.
TEST_F(Layouts, TruncatedFilesGiveTheDefaults) {
  SetPtr defaults = defaultsSet();
  for (uint32_t size : kSizes) {
    const std::string f = fixture(size);
    // The cuts are an empty file, part of the size word, the size word alone, two places inside
    // the block, and one byte short of it: for 15016 the last two are 7508 and 15015.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{4}, size_t{808}, size_t{size / 2}, size_t{size - 1}}) {
      SCOPED_TRACE(std::to_string(size) + " cut at " + std::to_string(cut));
      putProfile(f.substr(0, cut));
      UTOptionSet& g = loadGlobal();
      // The whole block is compared, with its id lists and address slots, so nothing read before
      // the file proved too short may remain.
      EXPECT_EQ(std::memcmp(&g.data, &defaults->data, UT_OPTIONDATA_SIZE), 0);
    }
    // The whole block without the tables that follow it: both tables empty.
    putProfile(f.substr(0, size));
    UTOptionSet& g = loadGlobal();
    EXPECT_EQ(g.data.displayAliases.count + g.data.printAliases.count, 0u);
  }
}

// Address slots hold rubbish in the fixture of the current layout: the load
// clears them before anything can free them, and the clean-up frees only
// what the load allocated.
TEST_F(Layouts, AddressesFromTheFileAreNeverFollowed) {
  std::string f = fixture(UT_OPTIONDATA_SIZE);
  for (const ByteRange& r : kAddressSlots) fill(f, r.offset, r.width, '\x41');
  // Non-zero sizes and a node count are placed beside the false addresses, so that a load that
  // kept them would have blocks and nodes to follow.
  putU32(f, offsetOf(3), 64);        // an owned block's size
  putU32(f, offsetOf(78) + 8, 64);
  putU32(f, offsetOf(0x52787), 3);   // a node count
  putProfile(f);
  UTOptionSet& g = loadGlobal();
  for (const ByteRange& r : kAddressSlots) {
    if (r.width > 16) continue;  // the alias tables hold the entries read from the file
    EXPECT_EQ(hexOf(bytesAt(g, r.offset), r.width), std::string(2 * r.width, '0')) << r.offset;
  }
  // A size or count must go together with its address; left behind, it would describe memory that
  // does not exist.
  EXPECT_EQ(u32At(g, offsetOf(3)), 0u);
  EXPECT_EQ(u32At(g, offsetOf(0x52787)), 0u);
  // Both calls work on the same set, so the first has to leave it in a state the second can go
  // over without freeing anything twice.
  UTFreeAllocatedOptions(&g.data);
  UTCleanupGlobalOptions();
}

}  // namespace
}  // namespace zqk::test
