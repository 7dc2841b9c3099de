// The character set a font name implies, and one OEM character as ANSI.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/oemtable.h"
#include "zqkut/charset.h"

namespace {

// The key views a string literal, which lives as long as the program, so rows own nothing.
struct FontRow {
  std::string_view key;  // the name in lower case without blanks
  UTCharSetId id;
};

// Only a whole key matches: "arialgreek" has a row, but plain "arial" has none and takes the
// caller's default. A new row goes in at its sorted place, and the count below changes with it.
constexpr std::array kFonts{
    FontRow{"8514oem", 0x11B50100},
    FontRow{"arialce", 0x14E20100},
    FontRow{"arialcyr", 0x14E30100},
    FontRow{"arialeuro", 0x14E40100},
    FontRow{"arialgreek", 0x14E50100},
    FontRow{"bookshelfsymbol3", 0x20190100},
    FontRow{"bookshelfsymbol7", 0x20220100},
    FontRow{"botanical", 0x20200100},
    FontRow{"couriernewce", 0x14E20100},
    FontRow{"couriernewcyr", 0x14E30100},
    FontRow{"courierneweuro", 0x14E40100},
    FontRow{"couriernewgreek", 0x14E50100},
    FontRow{"efnkk128", 0x20230100},
    FontRow{"greekhlv", 0x14E50100},
    FontRow{"greekroman", 0x14E50100},
    FontRow{"gulimche", 0x13B50000},
    FontRow{"lotuslinedraw", 0x11B50100},
    FontRow{"mingliu", 0x13B60000},
    FontRow{"modern", 0x11B50100},
    FontRow{"monotypesorts", 0x20210100},
    FontRow{"monotypesorts2", 0x20210100},
    FontRow{"msgothic", 0x13A40000},
    FontRow{"mshei", 0x13A80000},
    FontRow{"mslinedraw", 0x20030100},
    FontRow{"msmincho", 0x13A40000},
    FontRow{"mssong", 0x13A80000},
    FontRow{"mtextra", 0x20180100},
    FontRow{"roman", 0x11B50100},
    FontRow{"script", 0x11B50100},
    FontRow{"symbol", 0x20000100},
    FontRow{"terminal", 0x11B50100},
    FontRow{"timesnewromance", 0x14E20100},
    FontRow{"timesnewromancyr", 0x14E30100},
    FontRow{"timesnewromaneuro", 0x14E40100},
    FontRow{"timesnewromangreek", 0x14E50100},
    FontRow{"webdings", 0x201C0100},
    FontRow{"wingdings", 0x201D0100},
    FontRow{"wingdings2", 0x201E0100},
    FontRow{"wingdings3", 0x201F0100},
    FontRow{"wparabicscriptsihafa", 0x20060100},
    FontRow{"wparabicsihafa", 0x20050100},
    FontRow{"wpboxdrawing", 0x20070100},
    FontRow{"wpcyrillica", 0x20080100},
    FontRow{"wpcyrillicb", 0x20090100},
    FontRow{"wpgreekcentury", 0x200A0100},
    FontRow{"wpgreekcourier", 0x200A0100},
    FontRow{"wpgreekhelve", 0x200A0100},
    FontRow{"wphebrewdavid", 0x200B0100},
    FontRow{"wpiconicsymbolsa", 0x200C0100},
    FontRow{"wpiconicsymbolsb", 0x200D0100},
    FontRow{"wpjapanese", 0x200E0100},
    FontRow{"wpmatha", 0x200F0100},
    FontRow{"wpmathb", 0x20100100},
    FontRow{"wpmathextendeda", 0x20110100},
    FontRow{"wpmathextendedb", 0x20120100},
    FontRow{"wpmultinationalacourier", 0x20130100},
    FontRow{"wpmultinationalahelve", 0x20130100},
    FontRow{"wpmultinationalaroman", 0x20130100},
    FontRow{"wpmultinationalbcourier", 0x20140100},
    FontRow{"wpmultinationalbhelve", 0x20140100},
    FontRow{"wpmultinationalbroman", 0x20140100},
    FontRow{"wpphonetic", 0x20160100},
    FontRow{"wptypographicsymbols", 0x20170100},
    FontRow{"zapfdingbats", 0x20040100},
    FontRow{"zapfdingbatsbt", 0x20040100},
};
static_assert(kFonts.size() == 65);
// In byte order a key comes before its own extensions, so "wingdings" precedes "wingdings2". Equal
// neighbours pass this check, and the search would then find only the first of them.
static_assert(std::is_sorted(kFonts.begin(), kFonts.end(),
                             [](const FontRow& a, const FontRow& b) { return a.key < b.key; }),
              "font rows must be in byte order for the binary search");

// Every key in the table is far shorter than this, so a name cut off here can't match a row by
// accident.
constexpr size_t kMaxKey = 127;

}  // namespace

extern "C" {

// Reduces the name to the form of the table keys and searches for it: "Arial Greek" becomes
// "arialgreek" and gives 0x14E50100. A null, empty or all-blank name has no key and takes the
// default, as does a name without a row.
ZQKAPI UTCharSetId UTCharSetFromName(const char16_t* name, UTCharSetId defaultId) {
  char key[kMaxKey + 1];
  size_t n = 0;
  for (size_t i = 0; name && name[i] && n < kMaxKey; ++i) {
    // Blanks take no room in the key, so the limit counts kept characters only. Other separators,
    // such as a hyphen, stay in and prevent a match.
    if (name[i] == u' ') continue;
    char c = static_cast<char>(name[i] & 0xFF);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key[n++] = c;
  }
  // A unit such as U+0100 puts a 0 byte in the key. Building the view with its length keeps what
  // follows, where a C string would end early and could match a shorter name.
  std::string_view k(key, n);  // a low byte of 0 stays part of the key
  auto it = std::lower_bound(kFonts.begin(), kFonts.end(), k, [](const FontRow& r, std::string_view s) { return r.key < s; });
  // lower_bound gives the first key not below k, which may be a different key, so equality is
  // tested too.
  if (n && it != kFonts.end() && it->key == k) return it->id;
  // Resolving the default means a caller may pass a pseudo id such as UTCS_ANSI.
  return UTGetUnknownCharSet(defaultId);
}

// ch can be anything from 0 to 255, so the table needs all 256 entries.
ZQKAPI uint8_t UTOemToChar(uint8_t ch) { return zqk::platform::kOemToAnsi[ch]; }

}  // extern "C"
