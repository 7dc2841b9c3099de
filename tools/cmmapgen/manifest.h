// The manifest of the map-file generator (tools/cmmap_manifest.txt): which
// character sets get a map, where each map's table comes from, and the
// entries that differ from that source.
#ifndef ZQK_TOOLS_CMMAPGEN_MANIFEST_H
#define ZQK_TOOLS_CMMAPGEN_MANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

namespace cmmapgen {

enum class SourceKind { glibc, icu, identity, privateUse };

struct Override {
  uint32_t lo, hi;  // bytes lo..hi
  bool same;        // the byte itself, else code
  uint16_t code;
};

struct ManifestEntry {
  bool builtin = false;  // a built-in program rather than a map in the file
  uint32_t id = 0;
  SourceKind kind = SourceKind::identity;
  std::string name;  // converter name for glibc and icu
  bool dbcs = false;  // one map per lead byte plus the lead-0 map
  std::vector<std::pair<uint32_t, uint32_t>> leads;  // lead-byte ranges; empty: every lead the source has
  uint32_t base = 0;  // map whose table the program copies first, or 0
  std::vector<Override> overrides;
  int line = 0;
};

// Parses the manifest; false with a message in *error on a bad line.
bool readManifest(const std::string& path, std::vector<ManifestEntry>& out, std::string* error);

}  // namespace cmmapgen

#endif
