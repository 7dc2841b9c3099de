// Source tables of the map-file generator: the 256-entry tables of one
// manifest entry, read from glibc's iconv(3) or ICU, or made by rule.
#ifndef ZQK_TOOLS_CMMAPGEN_SOURCES_H
#define ZQK_TOOLS_CMMAPGEN_SOURCES_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "manifest.h"

namespace cmmapgen {

using Table = std::array<uint16_t, 256>;

struct SourceMap {
  uint32_t id;  // the entry's id, or id | lead for a lead byte's map
  Table table;  // Unicode per byte (or trail byte); 0xFFFF where none
};

// The maps of one entry, overrides applied: one map, or for a double-byte
// entry the lead-0 map (single bytes) and one map per lead byte that has at
// least one character. False with a message when the source is missing.
bool sourceMaps(const ManifestEntry& e, std::vector<SourceMap>& out, std::string* error);

}  // namespace cmmapgen

#endif
