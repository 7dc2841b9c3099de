// A registry store in memory for fuzz targets: each hive is a key tree in a
// map, so a key close costs a copy of the tree, not a lock file, a re-read,
// a parse, a serialisation, a write and a rename on disk.
#ifndef ZQK_FUZZ_MEMREGISTRY_H
#define ZQK_FUZZ_MEMREGISTRY_H

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "fuzz/source.h"
#include "platform/registry.h"
#include "platform/registry_file.h"
#include "platform/userfiles.h"

namespace zqk::fuzz {

namespace regfile = platform::regfile;

inline regfile::Key copyKey(const regfile::Key& k) {
  regfile::Key c;
  c.name = k.name;
  c.values = k.values;
  for (const auto& [folded, child] : k.subkeys) c.subkeys.emplace(folded, std::make_unique<regfile::Key>(copyKey(*child)));
  return c;
}

struct MemHive {
  regfile::Key root;
  uint64_t version = 0;
};

inline std::map<std::string, MemHive>& memHives() {
  static std::map<std::string, MemHive> hives;
  return hives;
}

inline platform::FileId memHiveId(const MemHive& h) {
  platform::FileId id;
  id.inode = h.version;
  return id;
}

inline uint64_t nextMemVersion() {
  static uint64_t versions = 0;
  return ++versions;
}

// Makes the registry keep its hives in memHives() from now on.
inline void useMemoryRegistry() {
  platform::RegistryStore& s = platform::registryStore();
  s.read = [](const std::string& path, regfile::Key* root, platform::FileId* id, bool* present, bool*) {
    auto it = memHives().find(path);
    *present = it != memHives().end();
    *id = *present ? memHiveId(it->second) : platform::FileId();
    if (*present) *root = copyKey(it->second.root);
    return true;
  };
  s.identity = [](const std::string& path, platform::FileId* id, bool* missing) {
    auto it = memHives().find(path);
    *missing = it == memHives().end();
    if (*missing) return false;
    *id = memHiveId(it->second);
    return true;
  };
  s.write = [](const std::string& path, const regfile::Key& root, const std::vector<platform::RegistryOp>* ops,
               platform::FileId* id) {
    MemHive& h = memHives()[path];
    if (ops != nullptr)
      platform::replayOps(&h.root, *ops);
    else
      h.root = copyKey(root);
    h.version = nextMemVersion();
    *id = memHiveId(h);
    return true;
  };
  s.lock = [](const std::string&, const char*, const char*) { return 0; };
  s.unlock = [](int) {};
}

// Puts a hive in place, as another process writing the file would.
inline void putMemHive(const std::string& path, regfile::Key root) {
  MemHive& h = memHives()[path];
  h.root = std::move(root);
  h.version = nextMemVersion();
}

// A fresh data directory under $TMPDIR for targets that load and save through
// the real paths: the per-user data and registry roots point into it, the
// registry keeps its hives in memory, and the option semaphore (whose lock
// file lives in the data directory) is open. Removed at exit.
inline const std::string& usePrivateDataDir(const char* stem) {
  static std::string dir;
  std::string tmpl = tempRoot() + "/" + stem + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  dir = tmpl;
  std::atexit([] { std::filesystem::remove_all(dir); });
  setenv("ZMR_DATA_PATH", dir.c_str(), 1);
  setenv("ZQK_REGISTRY_ROOT", (dir + "/registry").c_str(), 1);
  useMemoryRegistry();
  if (!UTInitOptionSemaphore()) std::abort();
  return dir;
}

}  // namespace zqk::fuzz

#endif
