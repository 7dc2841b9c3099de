// Registry stand-in: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, each kept in
// one file under registryRoot() ("HKCU.reg", "HKLM.reg"), with the calls the
// library makes: open, query, set and enumerate values (8-bit and UTF-16
// forms), close. Keys are never created by the library; a test helper does
// that.
//
// - Key and value names compare without regard to case (Latin, Greek and
//   Cyrillic letters).
// - Values keep their type and the exact bytes and length written; REG_SZ
//   text is stored as written, without a terminator unless one was written.
//   String values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are held in UTF-16,
//   as on Windows; the 8-bit forms convert from and to the ANSI code page.
// - Values enumerate in the order they were first written.
// - Writes are batched: they are seen at once inside the process and reach
//   the file when a key handle of the hive is closed (or flushRegistry runs),
//   all in one atomic replacement, merged under a lock file with whatever
//   other processes wrote meanwhile. A crash never leaves a half-written hive.
// - Reads see the hive file as it was at the latest open of a key of that
//   hive in this process, plus the process's own writes.
#ifndef ZQK_PLATFORM_REGISTRY_H
#define ZQK_PLATFORM_REGISTRY_H

#include <cstdint>
#include <string>
#include <vector>

namespace zqk::platform {

struct FileId;
namespace regfile {
struct Key;
}

// A write waiting for the hive: make the key of path, and set value in it.
struct RegistryOp;

// Where the hives are kept: by default files under registryRoot(). The
// batching and merging above it stay the same whatever the store; a fuzz
// target swaps in one in memory for speed. Paths are dir + "/" + the hive's
// file name.
struct RegistryStore {
  // Fills *root (empty) from the hive and its identity: true when it was
  // read or does not exist (*present false); *corrupt when it is not a hive
  // (root stays empty). False when it cannot be read.
  bool (*read)(const std::string& path, regfile::Key* root, FileId* id, bool* present, bool* corrupt);
  bool (*identity)(const std::string& path, FileId* id, bool* missing);
  // Replaces the hive atomically with root; its new identity in *id. When
  // ops is not null, root is the hive as this store last gave or took it
  // with ops replayed, so a store may replay them instead.
  bool (*write)(const std::string& path, const regfile::Key& root, const std::vector<RegistryOp>* ops, FileId* id);
  // Takes the hive's lock (waiting), a handle for unlock; -1 on failure.
  int (*lock)(const std::string& dir, const char* lockName, const char* fileName);
  void (*unlock)(int handle);
};
RegistryStore& registryStore();
const RegistryStore& defaultRegistryStore();

struct RegKeyHandle;
using HKEY = RegKeyHandle*;

// The two predefined keys.
HKEY hkeyCurrentUser();
HKEY hkeyLocalMachine();

// Windows result codes of the registry calls.
enum : int32_t {
  kRegSuccess = 0,           // ERROR_SUCCESS
  kRegNotFound = 2,          // ERROR_FILE_NOT_FOUND: no such key or value
  kRegAccessDenied = 5,      // ERROR_ACCESS_DENIED: the handle lacks the access
  kRegInvalidHandle = 6,     // ERROR_INVALID_HANDLE
  kRegWriteFault = 29,       // ERROR_WRITE_FAULT: the hive file could not be written
  kRegInvalidParameter = 87, // ERROR_INVALID_PARAMETER
  kRegMoreData = 234,        // ERROR_MORE_DATA: buffer too small (size = size needed)
  kRegNoMoreItems = 259,     // ERROR_NO_MORE_ITEMS: enumeration index past the end
  kRegCorrupt = 1015         // ERROR_REGISTRY_CORRUPT: the hive file is not ours
};

// Value types.
enum : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11
};

// Access rights (the bits that are checked) and the usual masks.
enum : uint32_t {
  kKeyQueryValue = 0x1,
  kKeySetValue = 0x2,
  kKeyRead = 0x20019,
  kKeyWrite = 0x20006,
  kKeyAllAccess = 0xF003F
};

// RegOpenKeyExA/W: subKey is a path below parent with '\' between the names;
// null or empty opens parent again. *out is set only on success.
int32_t regOpenKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* out);
int32_t regOpenKeyExW(HKEY parent, const char16_t* subKey, uint32_t access, HKEY* out);

// RegQueryValueExA/W: name null or empty is the key's default value. With
// data null, *size receives the size needed. When *size is too small:
// kRegMoreData, *size = the size needed, data untouched. type may be null.
int32_t regQueryValueEx(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size);
int32_t regQueryValueExW(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size);

// RegSetValueExA/W: stores size bytes of data under name (replacing a value
// of that name in its place).
int32_t regSetValueEx(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size);
int32_t regSetValueExW(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data, uint32_t size);

// RegEnumValueA/W: value number index. *nameSize: in, the name buffer's size
// in characters (terminator included); out, the name's length. A name that
// does not fit gives kRegMoreData with *nameSize unchanged; data as for
// query. type, data and size may be null.
int32_t regEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                     uint32_t* size);
int32_t regEnumValueW(HKEY key, uint32_t index, char16_t* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                      uint32_t* size);

// RegCloseKey: writes the hive's pending changes and frees the handle. The
// predefined keys are not freed. A failed write keeps the changes pending
// and gives kRegWriteFault.
int32_t regCloseKey(HKEY key);

// Writes every pending change of both hives now.
int32_t flushRegistry();

// For tests and set-up tools: creates the key path below root (and every
// missing key on the way), written at once.
int32_t regCreateKeyForTest(HKEY root, const char* path);
// The same, then stores one value in that key (8-bit form), written at once.
int32_t regSetValueForTest(HKEY root, const char* path, const char* name, uint32_t type, const uint8_t* data,
                           uint32_t size);

}  // namespace zqk::platform

#endif
