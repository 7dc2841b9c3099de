// The registry stand-in's key tree and its hive file.
//
// A hive file is UTF-8 text, one record a line:
//   zqkreg 1                      first line
//   key <path>                    a key: its names from the hive's root down,
//                                 '\' between them (empty for the root)
//   val <type> <hex data> <name>  a value of the key above; data "-" when empty
// Key paths and value names are escaped: '%', control characters and DEL as
// %XX. A value name is the rest of its line, so it may hold spaces.
// A reader skips lines it does not understand and caps every size.
#ifndef ZQK_PLATFORM_REGISTRY_FILE_H
#define ZQK_PLATFORM_REGISTRY_FILE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansitext.h"

namespace zqk::platform::regfile {

constexpr size_t kMaxFileSize = 64u << 20;    // a larger hive file is refused
constexpr size_t kMaxKeyName = 255;           // units in one key name
constexpr size_t kMaxValueName = 16383;       // units in a value name
constexpr size_t kMaxDepth = 512;             // keys from the root down
constexpr size_t kMaxValueData = 1u << 20;    // bytes in one value

struct Value {
  std::u16string name;
  uint32_t type = 0;
  std::string data;  // the bytes as stored (UTF-16LE for string types)
};

struct Key {
  std::u16string name;
  std::vector<Value> values;                          // in the order first written
  std::map<std::u16string, std::unique_ptr<Key>> subkeys;  // by folded name

  Value* findValue(std::u16string_view name);
  const Value* findValue(std::u16string_view name) const;
  Key* child(std::u16string_view name);
  // The child, made when missing.
  Key* makeChild(std::u16string_view name);
  // Replaces the value of that name in its place, or appends it.
  void setValue(Value v);
};

}  // namespace zqk::platform::regfile

namespace zqk::platform {

struct RegistryOp {
  std::vector<std::u16string> path;  // key names from the hive's root down
  bool hasValue = false;             // false: only make the key
  regfile::Value value;
};

// Replays ops on root in order.
void replayOps(regfile::Key* root, const std::vector<RegistryOp>& ops);

}  // namespace zqk::platform

namespace zqk::platform::regfile {

// Fills root (expected empty) from a hive file. False when the text is not a
// hive file (wrong first line); root then stays empty. Empty text is a hive
// without keys.
bool parseHive(std::string_view text, Key* root);
std::string serialiseHive(const Key& root);

}  // namespace zqk::platform::regfile

#endif
