// Manifest reader. Lines: <where> <id> <source> [options]; '#' starts a
// comment. See tools/cmmap_manifest.txt for the fields.
#include "manifest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cmmapgen {
namespace {

// Succeeds only if the whole string was used and the value fits 32 bits; the 64-bit temporary lets
// hex 100000000 be seen as too large. v is untouched on failure. With base 0 the prefix decides,
// so 0x10 is 16.
bool parseNumber(const std::string& s, uint32_t& v, int base) {
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long long x = std::strtoull(s.c_str(), &end, base);
  if (*end != 0 || x > 0xFFFFFFFFull) return false;
  v = uint32_t(x);
  return true;
}

// LO[-HI]:CODE with hex bytes and a hex code or "same".
bool parseOverride(const std::string& s, Override& o) {
  // "80-9F:same" maps bytes 80 to 9F to themselves; "A0:20AC" has no dash, so hi keeps the copy of
  // lo and only A0 gets the code.
  size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  std::string range = s.substr(0, colon), code = s.substr(colon + 1);
  size_t dash = range.find('-');
  if (!parseNumber(range.substr(0, dash), o.lo, 16)) return false;
  o.hi = o.lo;
  if (dash != std::string::npos && !parseNumber(range.substr(dash + 1), o.hi, 16)) return false;
  if (o.lo > o.hi || o.hi > 0xFF) return false;
  o.same = code == "same";
  uint32_t c = 0;
  if (!o.same && (!parseNumber(code, c, 16) || c > 0xFFFF)) return false;
  o.code = uint16_t(c);
  return true;
}

// LO-HI[,LO-HI...] with hex bytes.
bool parseLeads(const std::string& s, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  // "81-9F,E0-FC" gives two pairs; a single byte still needs a dash, as in 80-80. Pairs are
  // appended, so repeated options add up.
  std::istringstream parts(s);
  std::string part;
  while (std::getline(parts, part, ',')) {
    size_t dash = part.find('-');
    uint32_t lo = 0, hi = 0;
    if (dash == std::string::npos || !parseNumber(part.substr(0, dash), lo, 16) ||
        !parseNumber(part.substr(dash + 1), hi, 16) || lo > hi || hi > 0xFF)
      return false;
    out.push_back({lo, hi});
  }
  return !out.empty();
}

}  // namespace

// Stops at the first bad line; the entries read before it stay in out.
bool readManifest(const std::string& path, std::vector<ManifestEntry>& out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    size_t hash = line.find('#');
    // The cut is made wherever the # stands, so no field can contain one.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string where, id, source;
    if (!(words >> where)) continue;
    auto bad = [&](const std::string& why) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    ManifestEntry e;
    e.line = number;
    if (where == "builtin") e.builtin = true;
    else if (where != "file") return bad("expected 'file' or 'builtin'");
    // Ids may be decimal or 0x hex. Id 0 is refused; in the base field, 0 stands for no map.
    if (!(words >> id >> source) || !parseNumber(id, e.id, 0) || e.id == 0) return bad("expected an id and a source");
    if (source == "identity") {
      e.kind = SourceKind::identity;
    } else if (source == "private") {
      e.kind = SourceKind::privateUse;
    } else if (source.rfind("glibc:", 0) == 0) {
      e.kind = SourceKind::glibc;
      e.name = source.substr(6);
    } else if (source.rfind("icu:", 0) == 0) {
      e.kind = SourceKind::icu;
      e.name = source.substr(4);
    } else {
      return bad("unknown source " + source);
    }
    std::string option;
    // A base= or leads= value that parses goes on to the next word; one that does not falls
    // through the remaining tests to the error. Overrides keep their order, which matters where
    // ranges overlap.
    while (words >> option) {
      Override o{};
      if (option == "dbcs") e.dbcs = true;
      else if (option.rfind("base=", 0) == 0 && parseNumber(option.substr(5), e.base, 0)) continue;
      else if (option.rfind("leads=", 0) == 0 && parseLeads(option.substr(6), e.leads)) continue;
      else if (option.rfind("set=", 0) == 0 && parseOverride(option.substr(4), o)) e.overrides.push_back(o);
      else return bad("bad option " + option);
    }
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace cmmapgen
