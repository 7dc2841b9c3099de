// Generates ut/text/bidi_tables.cpp, the BiDi character classes and the
// Arabic shaping rows, from the Unicode character database that Debian's
// unicode-data package installs:
//   gen_bidi_tables /usr/share/unicode/UnicodeData.txt /usr/share/unicode/DerivedAge.txt > ut/text/bidi_tables.cpp
//
// Classes (see ut/text/bidi.h): the weak, separator and bracket classes have
// fixed member lists below, which override everything. The rest follows the
// database's bidirectional category for the repertoire the table has always
// covered: the code points of Unicode 2.0 or earlier (DerivedAge), less the
// controls, surrogates, private use, Tibetan, the Hebrew accents
// U+0591-U+05AF and U+FFFD, which are class 0 like every unassigned point.
// L gives 1; R and AL give 2; a nonspacing mark gives 2 in the Hebrew and
// Arabic blocks and 1 elsewhere; BN gives 0; any other category gives 11.
//
// Shaping rows: the letters, joining types and (for the further letters)
// isolated forms are fixed below; the final, medial and initial forms are
// the presentation forms whose decomposition is "<final> letter" etc., and
// the isolated forms of rows 1-50 likewise. A fixed isolated form that the
// database contradicts stops the generator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Range {
  uint32_t first, last;
};

// Fixed members of the listed classes.
const std::vector<std::pair<int, std::vector<Range>>> kFixed = {
    {3, {{0x30, 0x39}, {0xB2, 0xB3}, {0xB9, 0xB9}, {0x6F0, 0x6F9}, {0x2070, 0x2070}, {0x2074, 0x2079},
         {0x2080, 0x2089}, {0xFF10, 0xFF19}}},
    {4, {{0x2E, 0x2F}, {0x2007, 0x2007}, {0xFE52, 0xFE52}, {0xFF0E, 0xFF0F}}},
    {5, {{0x23, 0x25}, {0x2B, 0x2B}, {0x2D, 0x2D}, {0xA2, 0xA5}, {0xB0, 0xB1}, {0x66A, 0x66A},
         {0x2030, 0x2033}, {0x207A, 0x207B}, {0x208A, 0x208B}, {0x20A0, 0x20AB}, {0x2212, 0x2213},
         {0xFE62, 0xFE63}, {0xFE69, 0xFE6A}, {0xFF04, 0xFF05}, {0xFF0B, 0xFF0B}, {0xFF0D, 0xFF0D},
         {0xFFE0, 0xFFE1}, {0xFFE5, 0xFFE6}}},
    {6, {{0x660, 0x669}}},
    {7, {{0x2C, 0x2C}, {0x3A, 0x3A}, {0x66B, 0x66C}, {0xFE50, 0xFE50}, {0xFE55, 0xFE55}, {0xFF0C, 0xFF0C},
         {0xFF1A, 0xFF1A}}},
    {8, {{0x2028, 0x2029}}},
    {9, {{0x09, 0x09}}},
    {10, {{0x20, 0x20}, {0xA0, 0xA0}, {0x2000, 0x2006}, {0x2008, 0x200B}, {0x3000, 0x3000}}},
    {11, {{0x202A, 0x202E}}},
    {13, {{0x28, 0x28}}},
    {14, {{0x29, 0x29}}},
    {0, {{0xFEFF, 0xFEFF}}},
};

// Inside the covered ages but class 0.
const std::vector<Range> kUncovered = {{0xD800, 0xF8FF}, {0xF00, 0xFFF}, {0x591, 0x5AF}, {0xFFFD, 0xFFFD}};

bool rtlBlock(uint32_t c) {
  return (c >= 0x590 && c <= 0x6FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE);
}

struct Letter {
  uint16_t letter, type, isolated;  // isolated 0: take it from the database
};

std::vector<Letter> shapingLetters() {
  std::vector<Letter> rows;
  auto type = [](uint16_t c) -> uint16_t {
    if (c == 0x621) return 5;
    if ((c >= 0x622 && c <= 0x625) || c == 0x627 || c == 0x629 || (c >= 0x62F && c <= 0x632) || c == 0x648 ||
        c == 0x649)
      return 2;
    if (c >= 0x63B && c <= 0x63F) return 5;
    if (c >= 0x64B) return 6;
    return 3;  // 0626, 0628, 062A-062E, 0633-063A, 0640-0647, 064A
  };
  for (uint16_t c = 0x621; c <= 0x652; ++c) rows.push_back({c, type(c), 0});
  const Letter further[] = {
      {0x671, 2, 0xFB50}, {0x67B, 3, 0xFB52}, {0x67E, 3, 0xFB56}, {0x680, 3, 0xFB5A}, {0x67A, 3, 0xFB5E},
      {0x67F, 3, 0xFB62}, {0x679, 3, 0xFB66}, {0x6A4, 3, 0xFB6A}, {0x6A6, 3, 0xFB6E}, {0x684, 3, 0xFB72},
      {0x683, 3, 0xFB76}, {0x686, 3, 0xFB7A}, {0x687, 3, 0xFB7E}, {0x68D, 2, 0xFB82}, {0x68C, 2, 0xFB84},
      {0x68E, 2, 0xFB86}, {0x688, 2, 0xFB88}, {0x698, 2, 0xFB8A}, {0x691, 2, 0xFB8C}, {0x6A9, 3, 0xFB8E},
      {0x6AF, 3, 0xFB92}, {0x6B3, 3, 0xFB96}, {0x6B1, 3, 0xFB9A}, {0x6BA, 2, 0xFB9E}, {0x6BB, 3, 0xFBA0},
      {0x6C0, 2, 0xFBA4}, {0x6C1, 3, 0xFBA6}, {0x6BE, 3, 0xFBAA}, {0x6D2, 3, 0xFBAE}, {0x6AD, 3, 0xFBD3},
      {0x6C7, 2, 0xFBD7}, {0x6C6, 2, 0xFBD9}, {0x6C8, 2, 0xFBDB}, {0x677, 5, 0xFBDD}, {0x6CB, 2, 0xFBDE},
      {0x6C5, 2, 0xFBE0}, {0x6C9, 2, 0xFBE2}, {0x6D0, 3, 0xFBE4},
  };
  for (const Letter& l : further) rows.push_back(l);
  return rows;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "gen_bidi_tables: %s\n", why.c_str());
  std::exit(1);
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: gen_bidi_tables UnicodeData.txt DerivedAge.txt");
  std::vector<std::string> bidi(0x10000);   // bidirectional category, empty when unassigned
  std::vector<std::string> general(0x10000);
  std::map<std::string, uint16_t> forms;  // "<final> 0628" -> code
  std::ifstream data(argv[1]);
  if (!data) fail(std::string("cannot read ") + argv[1]);
  std::string line;
  uint32_t rangeFirst = 0;
  while (std::getline(data, line)) {
    auto f = split(line, ';');
    if (f.size() < 6) continue;
    uint32_t c = std::strtoul(f[0].c_str(), nullptr, 16);
    if (c > 0xFFFF) continue;
    if (f[1].find(", First>") != std::string::npos) {
      rangeFirst = c;
      continue;
    }
    uint32_t first = f[1].find(", Last>") != std::string::npos ? rangeFirst : c;
    for (uint32_t k = first; k <= c; ++k) {
      bidi[k] = f[4];
      general[k] = f[2];
    }
    const std::string& d = f[5];
    if (c >= 0xFB50 && d.size() > 1 && d[0] == '<' && split(d, ' ').size() == 2 && !forms.count(d)) forms[d] = uint16_t(c);
  }
  std::vector<bool> covered(0x10000, false);
  std::ifstream ages(argv[2]);
  if (!ages) fail(std::string("cannot read ") + argv[2]);
  while (std::getline(ages, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split(line, ';');
    if (f.size() < 2) continue;
    std::string version = f[1].substr(f[1].find_first_not_of(' '), 3);
    if (version != "1.1" && version != "2.0") continue;
    uint32_t first = std::strtoul(f[0].c_str(), nullptr, 16), last = first;
    auto dots = f[0].find("..");
    if (dots != std::string::npos) last = std::strtoul(f[0].c_str() + dots + 2, nullptr, 16);
    for (uint32_t k = first; k <= last && k < 0x10000; ++k) covered[k] = true;
  }
  for (const Range& r : kUncovered)
    for (uint32_t k = r.first; k <= r.last; ++k) covered[k] = false;

  std::vector<int> cls(0x10000, 0);
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (!covered[c] || bidi[c].empty() || general[c] == "Cc") continue;
    const std::string& b = bidi[c];
    if (b == "L") cls[c] = 1;
    else if (b == "R" || b == "AL") cls[c] = 2;
    else if (b == "NSM") cls[c] = rtlBlock(c) ? 2 : 1;
    else if (b == "BN") cls[c] = 0;
    else cls[c] = 11;
  }
  for (const auto& [k, ranges] : kFixed)
    for (const Range& r : ranges)
      for (uint32_t c = r.first; c <= r.last; ++c) cls[c] = k;

  std::printf(
      "// Generated by tools/gen_bidi_tables.cpp from Debian's unicode-data (UnicodeData.txt,\n"
      "// DerivedAge.txt); do not edit.\n"
      "#include \"text/bidi_tables.h\"\n\n"
      "namespace zqk::text {\n"
      "namespace {\n\n"
      "// {first, last, class}, covering U+0000-U+FFFF in order.\n"
      "constexpr BidiClassRange kRanges[] = {\n");
  int perLine = 0;
  for (uint32_t c = 0; c < 0x10000;) {
    uint32_t e = c;
    while (e + 1 < 0x10000 && cls[e + 1] == cls[c]) ++e;
    std::printf("%s{0x%04X, 0x%04X, %d},", perLine == 0 ? "    " : " ", c, e, cls[c]);
    if (++perLine == 5) {
      std::printf("\n");
      perLine = 0;
    }
    c = e + 1;
  }
  if (perLine) std::printf("\n");
  std::printf(
      "};\n\n"
      "}  // namespace\n\n"
      "constinit const BidiClassTable kBidiClasses = buildBidiClasses(kRanges);\n\n"
      "// {letter, joining type, isolated, final, medial, initial}.\n"
      "const ShapingRow kShapingRows[kShapingRowCount] = {\n"
      "    {0x0000, 5, 0x0000, 0x0000, 0x0000, 0x0000},\n");
  for (const Letter& l : shapingLetters()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", l.letter);
    auto form = [&](const char* tag) -> uint16_t {
      auto it = forms.find(std::string("<") + tag + "> " + hex);
      return it == forms.end() ? 0 : it->second;
    };
    uint16_t iso = form("isolated"), fin = form("final"), med = form("medial"), ini = form("initial");
    if (l.type == 6) iso = l.letter, fin = med = ini = 0;
    if (l.letter == 0x640) iso = fin = med = ini = 0x640;
    if (l.type == 5) fin = med = ini = 0;
    if (l.isolated && iso != l.isolated) fail("the database's isolated form of U+" + std::string(hex) + " differs");
    std::printf("    {0x%04X, %u, 0x%04X, 0x%04X, 0x%04X, 0x%04X},\n", l.letter, l.type, iso, fin, med, ini);
  }
  std::printf("    {0x0000, 0, 0x0000, 0x0000, 0x0000, 0x0000},\n};\n\n}  // namespace zqk::text\n");
  return 0;
}
