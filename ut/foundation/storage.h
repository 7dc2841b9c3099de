// Internal view of the data directory and its files.
#ifndef ZQK_FOUNDATION_STORAGE_H
#define ZQK_FOUNDATION_STORAGE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "zqkut/storage.h"

namespace zqk::foundation {

// String ids that name data files: the options profile file and the filter
// and engine list storage files.
constexpr uint32_t kOptionsFileId = 0x10073;
constexpr uint32_t kFilterListId = 0x32710;
constexpr uint32_t kEngineListId = 0x32711;

// The 11-character name of a module path: MD5 of its bytes, folded to 8
// bytes, written 6 bits at a time below a marker bit.
std::string md5FileName(std::string_view modulePath);

// The strings of the three data-file ids: the module's MD5 name followed by
// ".opt", ".f" or ".d" (just the extension when the module path is unknown),
// copied into out (at most size - 1 bytes, terminated; nothing when size is
// 0). False, with out untouched, for every other id. The string table answers
// these ids with it.
bool dataFileName(uint32_t id, char* out, uint32_t size);

// The data directory, ending in '/': 0, or 18 when no directory of this user
// can be used (*dir empty).
uint32_t storageDirectory(std::string* dir);

}  // namespace zqk::foundation

// The write probes the temporary-file code uses (same as UTDirExists).
extern "C" int32_t UTProbeDirectory(const char* dir);
extern "C" int32_t UTProbeDirectoryW(const char16_t* dir);

#endif
