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
#include <new>
#include <optional>

#include "foundation/guard.h"
#include "io/stream.h"

#include "platform/env.h"
#include "platform/sysinfo.h"
#include "platform/userfiles.h"
#include "zqkut/io.h"
#include "zqkut/md5.h"
#include "zqkut/resources.h"
#include "zqkut/uterr.h"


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

// The stream UTCreateStorage hands out: a native stream over a new file
// beside the storage file, which replaces the storage file when the stream
// closes. Every operation goes to the native stream; a write that fails or
// comes back short, or a failed seek, spoils the new file, and Close then
// removes it and leaves the old storage file as it was.
struct StorageWriter {
  IOHandle handle;
  IOHandle* file;                     // the native stream, owned
  platform::ReplacementFile* output;  // the new file, owned
  bool spoiled;
};
ZQK_STREAM_CLASS(StorageWriter);

StorageWriter* writerOf(IOHandle* h) { return io::streamOf<StorageWriter>(h); }

// A failed operation that moves or fills the new file spoils it.
IOERR spoilOnError(StorageWriter* w, IOERR r) {
  if (r != IOERR_OK) w->spoiled = true;
  return r;
}

IOERR writerClose(IOHandle* h) {
  StorageWriter* w = writerOf(h);
  IOERR r = w->file->Close(w->file);
  bool kept = r == IOERR_OK && !w->spoiled && w->output->commit();
  if (!kept) w->output->discard();
  delete w->output;
  delete w;
  return kept ? IOERR_OK : IOERR_FAIL;
}

IOERR writerRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IOHandle* f = writerOf(h)->file;
  return f->Read(f, buffer, count, got);
}

IOERR writerWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  StorageWriter* w = writerOf(h);
  uint32_t done = 0;
  IOERR r = spoilOnError(w, w->file->Write(w->file, buffer, count, &done));
  if (done != count) w->spoiled = true;
  if (put) *put = done;
  return r;
}

IOERR writerSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  StorageWriter* w = writerOf(h);
  return spoilOnError(w, w->file->Seek(w->file, origin, offset));
}

IOERR writerTell(IOHandle* h, uint32_t* position) {
  IOHandle* f = writerOf(h)->file;
  return f->Tell(f, position);
}

IOERR writerGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOHandle* f = writerOf(h)->file;
  return f->GetInfo(f, id, out);
}

IOERR writerSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  StorageWriter* w = writerOf(h);
  return spoilOnError(w, w->file->Seek64(w->file, origin, offset));
}

IOERR writerTell64(IOHandle* h, uint64_t* position) {
  IOHandle* f = writerOf(h)->file;
  return f->Tell64(f, position);
}

constexpr IOHandle kWriterOps = {writerClose, writerRead,    writerWrite, writerSeek,   writerTell,
                                 writerGetInfo, IOOpen,      writerSeek64, writerTell64};

// Creates the new file for a storage path and opens it as a write stream.
// The one place that makes a storage file; IOERR code on failure.
IOERR createStorageStream(const char* path, IOHandle** out) {
  auto* output = new (std::nothrow) platform::ReplacementFile;
  if (!output) return IOERR_NOMEMORY;
  if (!output->create(path)) {
    delete output;
    return IOERR_CANTCREATE;
  }
  IOHandle* file = nullptr;
  IOERR r = IOOpen(&file, IOSPEC_ANSIPATH, const_cast<char*>(output->path().c_str()), IOOPEN_WRITE | IOOPEN_NOSNIFF);
  auto* w = r == IOERR_OK ? new (std::nothrow) StorageWriter{kWriterOps, file, output, false} : nullptr;
  if (!w) {
    if (file) file->Close(file);
    output->discard();
    delete output;
    return r == IOERR_OK ? IOERR_NOMEMORY : r;
  }
  *out = &w->handle;
  return IOERR_OK;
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
  return zqk::guardExport<uint32_t>(UTERR_GENERAL, [&](uint32_t&) -> uint32_t {
  char name[kNameBuffer] = {};
  if (!dataFileName(id, name, sizeof name)) {
    if (UTGetString(id, name, sizeof name) != UTERR_OK) return UTERR_BADARG;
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
  });
}

extern "C" ZQKAPI uint32_t UTCreateStorage(IOHandle** out, uint32_t id) {
  return zqk::guardExport<uint32_t>(UTERR_GENERAL, [&](uint32_t&) -> uint32_t {
    char path[UT_STORAGEPATH_MAX];
    IOHandle* h = nullptr;
    if (!out || UTGetStoragePath(path, id) != UTERR_OK || zqk::foundation::createStorageStream(path, &h) != IOERR_OK)
      return UTERR_GENERAL;
    *out = h;
    return UTERR_OK;
  });
}

extern "C" ZQKAPI uint32_t UTOpenStorage(IOHandle** out, uint32_t id) {
  return zqk::guardExport<uint32_t>(UTERR_CANTOPEN, [&](uint32_t&) -> uint32_t {
    char path[UT_STORAGEPATH_MAX];
    // Only a regular file is opened: a link in its place is not followed.
    if (!out || UTGetStoragePath(path, id) != UTERR_OK || !zqk::platform::isRegularFile(path)) return UTERR_CANTOPEN;
    IOHandle* h = nullptr;
    if (IOOpen(&h, IOSPEC_ANSIPATH, path, IOOPEN_READ | IOOPEN_WRITE) != IOERR_OK &&
        IOOpen(&h, IOSPEC_ANSIPATH, path, IOOPEN_READ) != IOERR_OK)
      return UTERR_CANTOPEN;
    *out = h;
    return UTERR_OK;
  });
}

extern "C" ZQKAPI void UTCopyDWORD(void* dst, const void* src) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  for (int i = 0; i < 4; ++i) d[i] = s[i];
}
