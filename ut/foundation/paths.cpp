// Path helpers: the file-name part of an 8-bit path and the last-character
// test of archive names. Paths are native, so '/' separates their parts.
#include <cstring>

#include "zqkut/resources.h"

namespace {

char* afterLastSlash(char* path) {
  if (!path) return nullptr;
  char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

extern "C" {

ZQKAPI char* UTStripFileNameFromPath(char* path) { return afterLastSlash(path); }

ZQKAPI char* UTGetFileNameFromPath(char* path) { return afterLastSlash(path); }

ZQKAPI int32_t UTArcIsContainer(const char16_t* name, uint32_t length, char16_t c) {
  if (!name || length == 0) return 0;
  return name[length - 1] == c ? 1 : 0;
}

}  // extern "C"
