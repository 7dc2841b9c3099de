// Fuzz target for the character-map file: the input is a whole map file
// image. It is written as the toolkit directory's CMMAP000.BIN; the loader
// merges its directory and loads up to 1,500 of its maps (forward and
// reverse, so that more than the 1,000 tables and reverse tables that stay
// loaded are asked for and eviction runs), and map sets between Unicode, 1252
// and the first of those maps convert a few characters through pages built
// from them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/source.h"
#include "foundation/guard.h"
#include "text/charmap.h"
#include "zqkut.h"

namespace {

std::string gPath;

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dirPath = zqk::fuzz::tempRoot() + "/zqkfuzzmapXXXXXX";
  char* dir = dirPath.data();
  if (!mkdtemp(dir)) std::abort();
  setenv("ZQK_TECH_DIR", dir, 1);
  gPath = std::string(dir) + "/CMMAP000.BIN";
  static std::string made = dir;
  std::atexit([] {
    unlink(gPath.c_str());
    rmdir(made.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  FILE* f = std::fopen(gPath.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  UTMapInit();
  CMSetGlobalUnMappableChar('?');
  uint32_t firstId = 0;
  // Ids from the directory as the file gives them (the loader checks it).
  for (size_t i = 0; i < 1500 && 16 + 8 * i + 8 <= size; ++i) {
    uint32_t id = be32(data + 16 + 8 * i);
    if (!firstId) firstId = id;
    uint16_t copy[512];
    (void)zqk::text::CMGetMapTableLocked(id, 0, copy);
    (void)zqk::text::CMGetMapTableLocked(id, 1, copy);
  }
  if (firstId) {
    const uint32_t pairs[][2] = {{0x14B00000, firstId}, {firstId, 0x14B00000}, {0x14E40100, firstId},
                                 {firstId, 0x14E40100 | 0x400}};
    for (const auto& p : pairs) {
      uint16_t text[] = {0x0041, 0x00E9, 0x20AC, 0x3042, uint16_t((firstId & 0xFF) << 8 | 0x41), 0xF041, 0xFFFF};
      try {
        UTMapDBText(text, sizeof text / sizeof text[0], p[0], p[1]);
      } catch (const zqk::BailOutException&) {
        // The map set's substitution needed a map the file cannot give.
      }
    }
  }
  UTMapDeInit();
  return 0;
}
