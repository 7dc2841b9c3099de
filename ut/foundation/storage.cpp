// The per-user data directory, the MD5-derived names of its files, and the
// storage files themselves.
//
// The data directory is the first of "ZMR_DATA_PATH", "APPDATA" and
// "LOCALAPPDATA" that is set, or else $XDG_DATA_HOME (else ~/.local/share),
// with the subfolder ".zmr" made inside it (mode 0700). When a folder on the
// way is missing, or the folder cannot be used, it falls back to
// $XDG_DATA_HOME and then to ~/.local/share as they are.
//
// Departures, for safety: an environment value too long for the 260-byte
// path buffer is skipped (the next source is tried) instead of being cut to a
// prefix that names another directory; a directory is used only when it
// belongs to the user and others cannot write to it (".zmr" must not be a
// link either), so the files never land in a shared world-writable folder; a
// storage path that would not fit 260 bytes, or a file name holding a '/',
// is refused instead of being cut.
#include "foundation/storage.h"

#include <cstring>
#include <optional>

#include "platform/env.h"
#include "platform/sysinfo.h"
#include "platform/userfiles.h"
#include "zqkut/md5.h"
#include "zqkut/uterr.h"

// The string table answers every other id. Until it is linked in, only the
// data-file ids resolve.
extern "C" uint32_t UTGetString(uint32_t id, char* buffer, uint32_t size) __attribute__((weak));

namespace zqk::foundation {
namespace {

constexpr size_t kEnvMax = 259;        // longest usable environment value
constexpr size_t kSubfolderBelow = 253;  // shorter bases get the ".zmr" subfolder
constexpr uint32_t kNameBuffer = 40;   // the id's string, terminator included
constexpr const char* kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::optional<std::string> usableEnv(const char* name) {
  auto v = platform::getEnv(name);
  if (!v || v->empty() || v->size() > kEnvMax) return std::nullopt;
  return v;
}

// ~/.local/share, created (0700) when missing.
std::optional<std::string> homeShare() {
  auto home = platform::homeDir();
  if (!home) return std::nullopt;
  std::string p = withSlash(*home) + ".local/share";
  if (p.size() > kEnvMax || !platform::makeDirs(p)) return std::nullopt;
  return p;
}

// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as
// the XDG rules say), else ~/.local/share; created (0700) when missing.
std::optional<std::string> xdgDataHome() {
  auto x = usableEnv("XDG_DATA_HOME");
  if (x && (*x)[0] == '/') {
    if (!platform::makeDirs(*x)) return std::nullopt;
    return x;
  }
  return homeShare();
}

// A candidate directory (ending in '/') is used when it is the user's own and
// a file can be created in it. ownSubfolder: ".zmr", which must not be a link.
bool usable(const std::string& dir, bool ownSubfolder) {
  return !dir.empty() && platform::isPrivateDir(dir, !ownSubfolder) && platform::probeDir(dir, "ZQK");
}

}  // namespace

std::string md5FileName(std::string_view modulePath) {
  uint8_t d[16];
  UTMD5Context c;
  UTMD5Init(&c);
  UTMD5Update(&c, reinterpret_cast<const uint8_t*>(modulePath.data()), static_cast<uint32_t>(modulePath.size()));
  UTMD5Final(d, &c);
  uint64_t folded = 0;
  for (int i = 0; i < 8; ++i) folded |= static_cast<uint64_t>(d[i] ^ d[i + 8]) << (8 * i);
  // 65 bits: the marker 1 at bit 0, the folded bytes above it.
  unsigned __int128 n = (static_cast<unsigned __int128>(folded) << 1) | 1;
  std::string name(11, '\0');
  for (int k = 0; k < 11; ++k) name[k] = kAlphabet[static_cast<unsigned>(n >> (6 * k)) & 63];
  return name;
}

bool dataFileName(uint32_t id, char* out, uint32_t size) {
  const char* ext;
  switch (id) {
    case kOptionsFileId: ext = ".opt"; break;
    case kFilterListId: ext = ".f"; break;
    case kEngineListId: ext = ".d"; break;
    default: return false;
  }
  if (!out || size == 0) return true;
  char name[12];
  UTGetMD5FileName(name);
  std::string s = std::string(name) + ext;
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return true;
}

uint32_t storageDirectory(std::string* dir) {
  dir->clear();
  std::optional<std::string> base;
  for (const char* name : {"ZMR_DATA_PATH", "APPDATA", "LOCALAPPDATA"})
    if ((base = usableEnv(name))) break;
  if (!base) base = xdgDataHome();

  std::string candidate;
  bool ownSubfolder = false;
  if (base) {
    candidate = *base;
    if (base->size() < kSubfolderBelow) {
      std::string sub = withSlash(*base) + ".zmr";
      if (platform::makePrivateDir(sub) == platform::DirState::ParentMissing) {
        candidate = xdgDataHome().value_or("");
      } else {
        candidate = sub;
        ownSubfolder = true;
      }
    }
  }
  if (!candidate.empty()) candidate = withSlash(candidate);

  if (!usable(candidate, ownSubfolder)) {
    candidate = withSlash(xdgDataHome().value_or(""));
    if (!usable(candidate, false)) {
      // The last resort is taken without a probe, but still only when it is
      // the user's own.
      auto last = homeShare();
      if (!last || !platform::isPrivateDir(*last, true)) return UTERR_GENERAL;
      candidate = withSlash(*last);
    }
  }
  *dir = candidate;
  return UTERR_OK;
}

}  // namespace zqk::foundation

extern "C" ZQKAPI uint32_t UTGetMD5FileName(char* out) {
  std::string path = zqk::platform::modulePath();
  if (path.empty()) {
    out[0] = '\0';
    return 0;
  }
  std::string name = zqk::foundation::md5FileName(path);
  std::memcpy(out, name.c_str(), name.size() + 1);
  return static_cast<uint32_t>(name.size());
}

extern "C" ZQKAPI uint32_t UTGetStoragePath(char* out, uint32_t id) {
  using namespace zqk::foundation;
  if (!out) return UTERR_BADARG;
  out[0] = '\0';
  char name[kNameBuffer] = {};
  if (!dataFileName(id, name, sizeof name)) {
    if (!UTGetString || UTGetString(id, name, sizeof name) != UTERR_OK) return UTERR_BADARG;
    name[sizeof name - 1] = '\0';
  }
  if (!name[0] || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
    return UTERR_BADARG;
  std::string dir;
  if (uint32_t r = storageDirectory(&dir)) return r;
  std::string path = dir + name;
  if (path.size() >= UT_STORAGEPATH_MAX) return UTERR_NAMETOOLONG;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return UTERR_OK;
}

extern "C" ZQKAPI void UTCopyDWORD(void* dst, const void* src) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  for (int i = 0; i < 4; ++i) d[i] = s[i];
}
