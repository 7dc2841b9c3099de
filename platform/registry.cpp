// Registry stand-in over two hive files. One process-wide cache per hive
// holds the key tree as last read from the file plus the process's pending
// writes, which are kept as a list of operations too: a flush takes the
// hive's lock file, reads the file afresh, replays the pending operations on
// it and replaces the file atomically, so that writes of other processes made
// meanwhile are kept. Stale temporary files of writers that died are removed
// under the same lock (a writer holds the lock while its temporary exists).
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ansitext.h"
#include "platform/profile.h"
#include "platform/registry_file.h"
#include "platform/userfiles.h"

namespace zqk::platform {

using regfile::Key;
using regfile::Value;

struct RegKeyHandle {
  int hive = 0;
  std::vector<std::u16string> path;  // key names from the hive's root down
  uint32_t access = 0;
  bool predefined = false;
  // The key path found last, valid while the hive's tree is the one it was
  // found in (keys are never removed from a tree, only whole trees replaced).
  regfile::Key* resolved = nullptr;
  uint64_t epoch = 0;
};

namespace {

using PendingOp = RegistryOp;

struct Hive {
  const char* fileName;
  const char* lockName;
  std::string dir;  // the registry root the cache belongs to
  Key root;
  bool cached = false;
  bool present = false;  // the file existed when read
  bool corrupt = false;  // the file is not a hive file: it is never overwritten
  FileId id;
  std::vector<PendingOp> pending;
  uint64_t epoch = 0;  // counts the trees root has held: handles' found keys belong to one
};

struct Registry {
  std::mutex m;
  Hive hives[2] = {{"HKCU.reg", "HKCU.lock", {}, {}, false, false, false, {}, {}, 0},
                   {"HKLM.reg", "HKLM.lock", {}, {}, false, false, false, {}, {}, 0}};
  RegKeyHandle predefined[2];
  std::unordered_set<RegKeyHandle*> open;
};

int32_t flushLocked(Hive& h);

Registry& registry() {
  static Registry* r = [] {
    auto* reg = new Registry;  // never destroyed: flushed at exit instead
    for (int i = 0; i < 2; ++i) {
      reg->predefined[i].hive = i;
      reg->predefined[i].access = kKeyAllAccess;
      reg->predefined[i].predefined = true;
    }
    std::atexit([] { flushRegistry(); });
    return reg;
  }();
  return *r;
}

bool isStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

std::string utf16Bytes(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::u16string utf16Units(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return out;
}

std::u16string widen(const char* s) { return s ? ansiToUtf16(s) : std::u16string(); }
std::u16string copyW(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Reads the hive at path into *root. False when it cannot be read; *present
// and *corrupt describe what was found.
bool readHive(const std::string& path, Key* root, FileId* id, bool* present, bool* corrupt) {
  *corrupt = false;
  *present = false;
  *root = Key();
  return registryStore().read(path, root, id, present, corrupt);
}

// Makes tree (read from the file of dir, with the pending operations
// replayed) the hive's cache.
void adopt(Hive& h, Key tree, const FileId& id, bool present, bool corrupt, const std::string& dir) {
  h.root = std::move(tree);
  ++h.epoch;
  h.id = id;
  h.present = present;
  h.corrupt = corrupt;
  h.dir = dir;
  h.cached = true;
}

// Brings the cache up to date with the file (and with a changed root).
void refresh(Hive& h) {
  std::string dir = registryRoot();
  if (h.cached && dir != h.dir) {
    flushLocked(h);  // what was written under the old root goes there
    h.pending.clear();
    h.cached = false;
  }
  std::string path = dir + "/" + h.fileName;
  FileId id;
  bool missing = false;
  bool exists = registryStore().identity(path, &id, &missing);
  if (h.cached && exists == h.present && (!exists || id == h.id)) return;
  Key fresh;
  bool present = false, corrupt = false;
  FileId readId;
  if (!readHive(path, &fresh, &readId, &present, &corrupt)) return;  // keep what we have
  replayOps(&fresh, h.pending);
  adopt(h, std::move(fresh), readId, present, corrupt, dir);
}

int32_t flushLocked(Hive& h) {
  if (h.pending.empty()) return kRegSuccess;
  std::string dir = h.cached ? h.dir : registryRoot();
  const RegistryStore& store = registryStore();
  int lock = store.lock(dir, h.lockName, h.fileName);
  if (lock < 0) return kRegWriteFault;
  int32_t result = kRegWriteFault;
  {
    std::string path = dir + "/" + h.fileName;
    Key merged;
    bool present = false, corrupt = false;
    FileId id;
    bool missing = false;
    if (h.cached && !h.corrupt && h.present && store.identity(path, &id, &missing) && id == h.id) {
      // Nobody wrote the hive since it was last read or written here: the
      // cache already is the file with the pending operations replayed.
      if (store.write(path, h.root, &h.pending, &id)) {
        h.id = id;
        h.pending.clear();
        result = kRegSuccess;
      }
    } else if (!readHive(path, &merged, &id, &present, &corrupt)) {
      result = kRegWriteFault;
    } else if (corrupt) {
      result = kRegCorrupt;
    } else {
      replayOps(&merged, h.pending);
      if (store.write(path, merged, nullptr, &id)) {
        adopt(h, std::move(merged), id, true, false, dir);
        h.pending.clear();
        result = kRegSuccess;
      }
    }
  }
  store.unlock(lock);
  return result;
}

// The hive files: read and replaced atomically, under an advisory lock file
// beside them, stale temporaries of writers that died removed under it.
bool fileRead(const std::string& path, Key* root, FileId* id, bool* present, bool* corrupt) {
  bool missing = false;
  auto text = readWholeFile(path, regfile::kMaxFileSize, id, &missing);
  if (!text) {
    if (missing) {
      *id = FileId();
      return true;
    }
    return false;
  }
  *present = true;
  if (!regfile::parseHive(*text, root)) {
    *root = Key();
    *corrupt = true;
  }
  return true;
}

bool fileWrite(const std::string& path, const Key& root, const std::vector<RegistryOp>*, FileId* id) {
  const std::string text = regfile::serialiseHive(root);
  ReplacementFile out;
  bool missing = false;
  return out.create(path) && out.write(text.data(), text.size()) && out.commit() && fileIdentity(path, id, &missing);
}

int fileLock(const std::string& dir, const char* lockName, const char* fileName) {
  if (!makeDirs(dir)) return -1;
  int fd = openLockFile(dir + "/" + lockName);
  if (fd < 0) return -1;
  if (lockFile(fd, true) <= 0) {
    closeLockFile(fd);
    return -1;
  }
  removeFilesWithPrefix(dir, std::string(fileName) + ".");
  return fd;
}

void fileUnlock(int fd) {
  unlockFile(fd);
  closeLockFile(fd);
}

}  // namespace

const RegistryStore& defaultRegistryStore() {
  static const RegistryStore files = {fileRead, fileIdentity, fileWrite, fileLock, fileUnlock};
  return files;
}

RegistryStore& registryStore() {
  static RegistryStore store = defaultRegistryStore();
  return store;
}

namespace {

bool validHandle(Registry& r, HKEY k) {
  return k && (k == &r.predefined[0] || k == &r.predefined[1] || r.open.count(k));
}

Key* resolve(Hive& h, const std::vector<std::u16string>& path) {
  Key* k = &h.root;
  for (const auto& name : path) {
    k = k->child(name);
    if (!k) return nullptr;
  }
  return k;
}

// Splits a '\'-separated path, skipping empty names.
std::vector<std::u16string> splitPath(std::u16string_view p) {
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(u'\\', start);
    if (end == std::u16string_view::npos) end = p.size();
    if (end > start) names.emplace_back(p.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

int32_t openKey(HKEY parent, const std::u16string& subKey, uint32_t access, HKEY* out) {
  if (!out) return kRegInvalidParameter;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  if (!validHandle(r, parent)) return kRegInvalidHandle;
  Hive& h = r.hives[parent->hive];
  refresh(h);
  std::vector<std::u16string> path = parent->path;
  for (auto& name : splitPath(subKey)) {
    if (name.size() > regfile::kMaxKeyName) return kRegNotFound;
    path.push_back(std::move(name));
  }
  if (path.size() > regfile::kMaxDepth || !resolve(h, path)) return kRegNotFound;
  auto* k = new RegKeyHandle;
  k->hive = parent->hive;
  k->path = std::move(path);
  k->access = access;
  r.open.insert(k);
  *out = k;
  return kRegSuccess;
}

// Copies data into the caller's buffer by the query rules.
int32_t deliver(const std::string& bytes, uint32_t type, uint32_t* typeOut, uint8_t* data, uint32_t* size) {
  if (data && !size) return kRegInvalidParameter;
  if (typeOut) *typeOut = type;
  if (!size) return kRegSuccess;
  if (bytes.size() > 0xFFFFFFFFu) return kRegInvalidParameter;
  uint32_t need = static_cast<uint32_t>(bytes.size());
  if (data) {
    if (*size < need) {
      *size = need;
      return kRegMoreData;
    }
    if (need) std::memcpy(data, bytes.data(), need);
  }
  *size = need;
  return kRegSuccess;
}

// The bytes an 8-bit caller sees: string types converted to the ANSI code page.
std::string ansiView(const Value& v) {
  return isStringType(v.type) ? utf16ToAnsi(utf16Units(v.data)) : v.data;
}

template <typename Deliver>
int32_t withKey(HKEY key, uint32_t needAccess, Deliver fn) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  if (!validHandle(r, key)) return kRegInvalidHandle;
  if (!(key->access & needAccess)) return kRegAccessDenied;
  Hive& h = r.hives[key->hive];
  if (!h.cached) refresh(h);
  Key* k = key->resolved;
  if (k == nullptr || key->epoch != h.epoch) {
    k = resolve(h, key->path);
    if (!k) return kRegNotFound;
    key->resolved = k;
    key->epoch = h.epoch;
  }
  return fn(h, *k);
}

int32_t query(HKEY key, const std::u16string& name, bool ansi, uint32_t* type, uint8_t* data, uint32_t* size) {
  return withKey(key, kKeyQueryValue, [&](Hive&, Key& k) {
    const Value* v = k.findValue(name);
    if (!v) return static_cast<int32_t>(kRegNotFound);
    return deliver(ansi ? ansiView(*v) : v->data, v->type, type, data, size);
  });
}

int32_t set(HKEY key, std::u16string name, uint32_t type, std::string bytes) {
  if (name.size() > regfile::kMaxValueName || bytes.size() > regfile::kMaxValueData) return kRegInvalidParameter;
  return withKey(key, kKeySetValue, [&](Hive& h, Key& k) {
    PendingOp op;
    op.path = key->path;
    op.hasValue = true;
    op.value.name = std::move(name);
    op.value.type = type;
    op.value.data = std::move(bytes);
    k.setValue(op.value);
    h.pending.push_back(std::move(op));
    return static_cast<int32_t>(kRegSuccess);
  });
}

template <typename Char, typename Convert>
int32_t enumerate(HKEY key, uint32_t index, Char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                  uint32_t* size, bool ansi, Convert convertName) {
  if (!name || !nameSize) return kRegInvalidParameter;
  return withKey(key, kKeyQueryValue, [&](Hive&, Key& k) {
    if (index >= k.values.size()) return static_cast<int32_t>(kRegNoMoreItems);
    const Value& v = k.values[index];
    auto n = convertName(v.name);
    if (n.size() >= *nameSize) return static_cast<int32_t>(kRegMoreData);
    std::memcpy(name, n.data(), n.size() * sizeof(Char));
    name[n.size()] = 0;
    *nameSize = static_cast<uint32_t>(n.size());
    return deliver(ansi ? ansiView(v) : v.data, v.type, type, data, size);
  });
}

}  // namespace

HKEY hkeyCurrentUser() { return &registry().predefined[0]; }
HKEY hkeyLocalMachine() { return &registry().predefined[1]; }

int32_t regOpenKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* out) {
  return openKey(parent, widen(subKey), access, out);
}

int32_t regOpenKeyExW(HKEY parent, const char16_t* subKey, uint32_t access, HKEY* out) {
  return openKey(parent, copyW(subKey), access, out);
}

int32_t regQueryValueEx(HKEY key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return query(key, widen(name), true, type, data, size);
}

int32_t regQueryValueExW(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  return query(key, copyW(name), false, type, data, size);
}

int32_t regSetValueEx(HKEY key, const char* name, uint32_t type, const uint8_t* data, uint32_t size) {
  if (!data && size) return kRegInvalidParameter;
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  if (isStringType(type)) bytes = utf16Bytes(ansiToUtf16(bytes));
  return set(key, widen(name), type, std::move(bytes));
}

int32_t regSetValueExW(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data, uint32_t size) {
  if (!data && size) return kRegInvalidParameter;
  return set(key, copyW(name), type, std::string(reinterpret_cast<const char*>(data), data ? size : 0));
}

int32_t regEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                     uint32_t* size) {
  return enumerate(key, index, name, nameSize, type, data, size, true,
                   [](const std::u16string& n) { return utf16ToAnsi(n); });
}

int32_t regEnumValueW(HKEY key, uint32_t index, char16_t* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                      uint32_t* size) {
  return enumerate(key, index, name, nameSize, type, data, size, false,
                   [](const std::u16string& n) { return n; });
}

int32_t regCloseKey(HKEY key) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  if (!validHandle(r, key)) return kRegInvalidHandle;
  int32_t result = flushLocked(r.hives[key->hive]);
  if (!key->predefined) {
    r.open.erase(key);
    delete key;
  }
  return result;
}

int32_t flushRegistry() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  int32_t result = kRegSuccess;
  for (Hive& h : r.hives)
    if (int32_t e = flushLocked(h)) result = e;
  return result;
}

int32_t regCreateKeyForTest(HKEY root, const char* path) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.m);
  if (!validHandle(r, root)) return kRegInvalidHandle;
  Hive& h = r.hives[root->hive];
  refresh(h);
  PendingOp op;
  op.path = root->path;
  for (auto& name : splitPath(widen(path))) {
    if (name.size() > regfile::kMaxKeyName) return kRegInvalidParameter;
    op.path.push_back(std::move(name));
  }
  if (op.path.size() > regfile::kMaxDepth) return kRegInvalidParameter;
  std::vector<PendingOp> one{op};
  replayOps(&h.root, one);
  h.pending.push_back(std::move(op));
  return flushLocked(h);
}

}  // namespace zqk::platform

namespace zqk::platform {

int32_t regSetValueForTest(HKEY root, const char* path, const char* name, uint32_t type, const uint8_t* data,
                           uint32_t size) {
  if (int32_t r = regCreateKeyForTest(root, path)) return r;
  HKEY k = nullptr;
  if (int32_t r = regOpenKeyEx(root, path, kKeyAllAccess, &k)) return r;
  int32_t r = regSetValueEx(k, name, type, data, size);
  int32_t c = regCloseKey(k);
  return r ? r : c;
}

}  // namespace zqk::platform
