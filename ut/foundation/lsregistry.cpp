// The read-only registry source of a persistent list, used when its storage
// file cannot be opened: HKEY_LOCAL_MACHINE
// "Software\<string 0x10064>\<0x10065>\<0x10066>\<string of id + 10>", that
// is "Software\ZQK\Korvane\OEM99\Filter List" for the filter list. The value
// "ElementSize" (4 bytes) gives the element size; "Element0", "Element1", ...
// give the elements, up to the first one that cannot be read. A value of
// another size than the element size is skipped.
//
// Departures, for safety: "ElementSize" must be exactly 4 bytes and at most
// 1 MiB (the most a registry value holds), so a damaged value cannot make the
// list allocate gigabytes; a path part whose string cannot be had refuses the
// key (-2) instead of opening a key further up.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/lslist.h"
#include "platform/registry.h"
#include "zqkut/resources.h"
#include "zqkut/uterr.h"

namespace zqk::foundation {
namespace {

constexpr uint32_t kRegistryPathIds[] = {0x10064, 0x10065, 0x10066};
constexpr uint32_t kKeyNameOffset = 10;  // the key's string id is the list id + 10
constexpr uint32_t kPartChars = 40;
constexpr uint32_t kElementSizeMax = 1u << 20;  // the largest registry value

// "Software\a\b\c\d" from the strings of the path ids; false when one of
// them cannot be had.
[[nodiscard]] bool keyPath(uint32_t listId, std::string* path) {
  *path = "Software";
  const uint32_t ids[] = {kRegistryPathIds[0], kRegistryPathIds[1], kRegistryPathIds[2], listId + kKeyNameOffset};
  for (uint32_t id : ids) {
    char part[kPartChars] = {};
    if (UTGetString(id, part, kPartChars) != UTERR_OK || !part[0]) return false;
    *path += '\\';
    *path += part;
  }
  return true;
}

// Closes a key at the end of its scope.
class KeyCloser {
 public:
  explicit KeyCloser(platform::HKEY key) : key_(key) {}
  ~KeyCloser() { (void)platform::regCloseKey(key_); }
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;

 private:
  platform::HKEY key_;
};

}  // namespace

int32_t LSReadListRegistry(uint32_t listId, LSList** out) {
  using namespace platform;
  if (!(listId & LSID_FLAG)) return LSERR_BADID;
  std::string path;
  if (!keyPath(listId, &path)) return LSERR_REGISTRY;
  HKEY key = nullptr;
  if (regOpenKeyEx(hkeyLocalMachine(), path.c_str(), kKeyRead, &key) != kRegSuccess) return LSERR_REGISTRY;
  KeyCloser closer(key);

  uint8_t word[4] = {};
  uint32_t size = sizeof word;
  if (regQueryValueEx(key, "ElementSize", nullptr, word, &size) != kRegSuccess || size != sizeof word)
    return LSERR_REGISTRY;
  const uint32_t elementSize = loadLe32(word);
  if (elementSize > kElementSizeMax) return LSERR_REGISTRY;

  LSList* list = nullptr;
  if (int32_t r = newList(listId, elementSize, &list)) return r;
  auto* element = static_cast<uint8_t*>(std::malloc(elementSize ? elementSize : 1));
  if (!element) {
    std::free(list);
    return LSERR_NOMEMORY;
  }
  for (uint64_t i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Element%" PRIu64, i);
    uint32_t got = elementSize;
    if (regQueryValueEx(key, name, nullptr, element, &got) != kRegSuccess) break;
    if (got != elementSize) continue;
    if (appendElement(&list, element) != LSERR_OK) {
      std::free(element);
      std::free(list);
      return LSERR_NOMEMORY;
    }
  }
  std::free(element);
  list->dirty = 0;
  *out = list;
  return LSERR_OK;
}

}  // namespace zqk::foundation
