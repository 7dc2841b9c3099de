// Temporary directories, names and files (see tempname.h).
//
// The directory: with a caller's temporary-file creator (option 67) the
// system temporary directory; otherwise the directory of option 0x52A37 when
// a file can be created there, else the system temporary directory.
//
// Names of kinds 7 and 38 carry 32 random bits, so that names made with a
// creator set (for which the system's name call would neither test nor create
// the file, and would hand out the same name each time) stay apart too; a
// taken name is replaced by another, at most 100 times. Names of kind 25 keep
// the document's own file name, made safe and unique with a counter.
#include "io/tempname.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/storage.h"
#include "io/createconfig.h"
#include "io/native.h"
#include "io/pathconv.h"
#include "io/stream.h"
#include "platform/tempfile.h"

namespace zqk::io {
namespace {

// Random names tried in one directory before it counts as unusable.
constexpr int kNameAttempts = 100;
// Counters a kind-25 name may get ("_0" to "_99").
constexpr int kNameCounters = 100;
// Characters of a kind-25 name that are kept.
constexpr size_t kMaxNamedUnits = 220;
// Bytes of an 8-bit name that can make kMaxNamedUnits units: a unit takes at
// most 3 bytes, and a sequence begun before the cut ends within 3 more.
constexpr size_t kMaxNamedBytes = kMaxNamedUnits * 3 + 4;

// A bounded native path under construction; ok_ turns false when it overflows.
class PathBuf {
 public:
  PathBuf() { s_[0] = '\0'; }
  void add(const char* p, size_t k) {
    if (!ok_ || k >= sizeof s_ - n_) {
      ok_ = false;
      return;
    }
    std::memcpy(s_ + n_, p, k);
    n_ += k;
    s_[n_] = '\0';
  }
  void add(const char* p) { add(p, std::strlen(p)); }
  void addUnits(const char16_t* u, size_t units) {
    const size_t bytes = utf8Length(u, units);
    if (!ok_ || bytes == kBadUtf16 || bytes >= sizeof s_ - n_) {
      ok_ = false;
      return;
    }
    toUtf8(u, units, s_ + n_);
    n_ += bytes;
    s_[n_] = '\0';
  }
  void truncate(size_t n) {
    if (n < n_) {
      n_ = n;
      s_[n_] = '\0';
    }
  }
  bool ok() const { return ok_; }
  size_t size() const { return n_; }
  const char* c_str() const { return s_; }
  size_t units() const { return utf16Length(s_, n_); }

 private:
  char s_[kTempPathBytes];
  size_t n_ = 0;
  bool ok_ = true;
};

[[nodiscard]] bool accessOf(uint32_t flags, platform::FileAccess* access) {
  if (flags == IOOPEN_OPENALWAYS) {
    *access = platform::FileAccess::write;
    return true;
  }
  const bool r = flags & IOOPEN_READ, w = flags & IOOPEN_WRITE;
  if (!r && !w) return false;
  *access = r && w ? platform::FileAccess::readWrite : r ? platform::FileAccess::read : platform::FileAccess::write;
  return true;
}

size_t units16(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

// Decodes at most maxUnits units of the native bytes s into out.
size_t widen(const char* s, size_t bytes, char16_t* out, size_t maxUnits) {
  char16_t tmp[kMaxNamedBytes];
  if (bytes > kMaxNamedBytes) bytes = kMaxNamedBytes;
  size_t n = utf16Length(s, bytes);
  if (n > kMaxNamedBytes) n = kMaxNamedBytes;  // never: a byte makes at most one unit
  toUtf16(s, bytes, tmp);
  if (n > maxUnits) {
    n = maxUnits;
    // Never keep half of a surrogate pair.
    if (n > 0 && tmp[n - 1] >= 0xD800 && tmp[n - 1] <= 0xDBFF) --n;
  }
  std::memcpy(out, tmp, n * sizeof(char16_t));
  return n;
}

// dir made absolute and ended with '/'. -3 when a relative dir meets an
// unknown current directory, -1 when dir is empty or too long.
[[nodiscard]] IOERR absoluteDirectory(const char* dir, PathBuf* out) {
  if (dir[0] == '\0') return IOERR_FAIL;
  if (dir[0] != '/') {
    char cwd[kTempPathBytes];
    const size_t n = platform::currentDirectory(cwd, sizeof cwd);
    if (n == 0) return IOERR_NOMEMORY;
    out->add(cwd, n);
    if (cwd[n - 1] != '/') out->add("/");
  }
  out->add(dir);
  if (out->size() != 0 && out->c_str()[out->size() - 1] != '/') out->add("/");
  return out->ok() && out->units() < kTempPathUnits ? IOERR_OK : IOERR_FAIL;
}

// The temporary directory as configured (not yet absolute) into dir.
void chooseDirectory(char* dir, size_t capacity) {
  dir[0] = '\0';
  if (optionTempFileCreator() == nullptr) {
    TempDirOption opt;
    if (optionTempDirectory(&opt)) {
      const auto* p = opt.path;
      switch (opt.nameType) {
        case 1: case 2: case 3: case 15: {
          const size_t n = strnlen(reinterpret_cast<const char*>(p), sizeof opt.path);
          if (n < sizeof opt.path && n < capacity && UTProbeDirectory(reinterpret_cast<const char*>(p))) {
            std::memcpy(dir, p, n + 1);
            return;
          }
          break;
        }
        case 4: {
          char16_t w[sizeof opt.path / 2];
          std::memcpy(w, p, sizeof w);
          const size_t units = units16(w, sizeof opt.path / 2);
          const size_t bytes = units < sizeof opt.path / 2 ? utf8Length(w, units) : kBadUtf16;
          if (bytes != kBadUtf16 && bytes < capacity && UTProbeDirectoryW(w)) {
            toUtf8(w, units, dir);
            dir[bytes] = '\0';
            return;
          }
          break;
        }
        default: break;
      }
    }
  }
  (void)platform::systemTempDirectory(dir, capacity);
}

// "<dir><prefix><8 hex digits>.TMP", created when asked. -1 when the
// directory serves no file.
[[nodiscard]] IOERR tryTempDirectory(const char* rawDir, const char* prefix, bool create,
                                     platform::FileAccess access, TempFile* out) {
  PathBuf dir;
  IOERR e = absoluteDirectory(rawDir, &dir);
  if (e != IOERR_OK) return e;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char tail[24];
    std::snprintf(tail, sizeof tail, "%08X.TMP", platform::randomBits());
    PathBuf name = dir;
    name.add(prefix);
    name.add(tail);
    if (!name.ok() || name.units() >= kTempPathUnits) return IOERR_FAIL;
    if (!create) {
      std::memcpy(out->path, name.c_str(), name.size() + 1);
      out->fd = -1;
      return IOERR_OK;
    }
    bool taken = false;
    if (platform::createNewFile(name.c_str(), access, &out->fd, &out->identity, &taken) == IOERR_OK) {
      std::memcpy(out->path, name.c_str(), name.size() + 1);
      return IOERR_OK;
    }
    if (!taken) return IOERR_FAIL;
  }
  return IOERR_FAIL;
}

bool unsafeNameUnit(char16_t c) {
  return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\"#$&'*/:<>?\\|", static_cast<char>(c)) != nullptr);
}

// A kind-25 name: the sanitised file-name part of the document's path.
struct NamedFile {
  char16_t name[kMaxNamedUnits];
  size_t nameUnits = 0;
};

// Creates the first free candidate of file in rawDir: the name, then the name
// with "_0" to "_99" before its extension. -1 when the directory serves no
// file at all (the caller tries the fall-back directory).
[[nodiscard]] IOERR tryNamedIn(const char* rawDir, const NamedFile& file, platform::FileAccess access,
                               TempFile* out) {
  PathBuf dir;
  IOERR e = absoluteDirectory(rawDir, &dir);
  if (e != IOERR_OK) return e;
  const size_t dirUnits = dir.units();
  size_t nameUnits = file.nameUnits;
  if (dirUnits + nameUnits >= kTempPathUnits) return IOERR_NAMETOOLONG;

  // The extension runs from the last '.'; a name without one gets "tmp".
  static const char16_t kTmp[] = u"tmp";
  const char16_t* ext = kTmp;
  size_t extUnits = 3;
  for (size_t i = nameUnits; i > 0; --i)
    if (file.name[i - 1] == u'.') {
      ext = file.name + i - 1;
      extUnits = nameUnits - (i - 1);
      nameUnits = i - 1;
      break;
    }

  for (int counter = -1; counter < kNameCounters; ++counter) {
    char16_t suffix[8];
    size_t suffixUnits = 0;
    if (counter >= 0) {
      char digits[8];
      const int n = std::snprintf(digits, sizeof digits, "_%d", counter);
      for (int i = 0; i < n; ++i) suffix[suffixUnits++] = static_cast<char16_t>(digits[i]);
    }
    // Shorten the name part so that the whole path stays below 260 units
    // with its counter and extension.
    size_t keep = nameUnits;
    const size_t fixed = dirUnits + suffixUnits + extUnits;
    if (fixed >= kTempPathUnits) return IOERR_NAMETOOLONG;
    if (fixed + keep >= kTempPathUnits) {
      keep = kTempPathUnits - 1 - fixed;
      if (keep > 0 && file.name[keep - 1] >= 0xD800 && file.name[keep - 1] <= 0xDBFF) --keep;
    }
    PathBuf candidate = dir;
    candidate.addUnits(file.name, keep);
    candidate.addUnits(suffix, suffixUnits);
    candidate.addUnits(ext, extUnits);
    if (!candidate.ok()) return IOERR_NAMETOOLONG;
    bool taken = false;
    e = platform::createNewFile(candidate.c_str(), access, &out->fd, &out->identity, &taken);
    if (e == IOERR_OK) {
      std::memcpy(out->path, candidate.c_str(), candidate.size() + 1);
      return IOERR_OK;
    }
    if (!taken) return e == IOERR_CANTCREATE ? IOERR_FAIL : e;
  }
  return IOERR_CANTCREATE;
}

}  // namespace

IOERR makeTempFile(const char* prefix, bool create, uint32_t flags, TempFile* out) {
  platform::FileAccess access = platform::FileAccess::readWrite;
  if (create && !accessOf(flags, &access)) return IOERR_BADARG;
  // At most three characters of the prefix reach the name; a '/' in it would
  // name another directory, so it becomes '~'.
  char16_t p16[4];
  const size_t pUnits = widen(prefix, strnlen(prefix, IOSPEC_SIZE_PREFIX), p16, 3);
  for (size_t i = 0; i < pUnits; ++i)
    if (p16[i] == u'/') p16[i] = u'~';
  PathBuf pre;
  pre.addUnits(p16, pUnits);

  char dir[kTempPathBytes];
  chooseDirectory(dir, sizeof dir);
  IOERR e = tryTempDirectory(dir, pre.c_str(), create, access, out);
  if (e != IOERR_FAIL) return e;
  (void)platform::fallbackTempDirectory(dir, sizeof dir);
  return tryTempDirectory(dir, pre.c_str(), create, access, out);
}

IOERR makeTempFileAfter(const char* path, uint32_t flags, TempFile* out) {
  platform::FileAccess access;
  if (!accessOf(flags, &access)) return IOERR_BADARG;
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;

  NamedFile file;
  file.nameUnits = widen(base, std::strlen(base), file.name, kMaxNamedUnits);
  for (size_t i = 0; i < file.nameUnits; ++i)
    if (unsafeNameUnit(file.name[i])) file.name[i] = u'~';

  char dir[kTempPathBytes];
  chooseDirectory(dir, sizeof dir);
  IOERR e = tryNamedIn(dir, file, access, out);
  if (e != IOERR_FAIL) return e;
  (void)platform::fallbackTempDirectory(dir, sizeof dir);
  e = tryNamedIn(dir, file, access, out);
  return e == IOERR_FAIL ? IOERR_CANTCREATE : e;
}

void discardTempFile(TempFile* file) {
  if (file->fd < 0) return;
  platform::closeFile(file->fd);
  platform::removeFileIf(file->path, file->identity);
  file->fd = -1;
}

IOERR openTempFile(TempFile* file, uint32_t flags, IOHandle** out) {
  char16_t wide[kTempPathUnits];
  const size_t bytes = std::strlen(file->path);
  const size_t units = utf16Length(file->path, bytes);
  IOSpec* record = nullptr;
  IOERR e = IOERR_NAMETOOLONG;
  if (units < kTempPathUnits) {
    toUtf16(file->path, bytes, wide);
    wide[units] = 0;
    e = IOBuildSpec(0, IOSPEC_UNICODEPATH, wide, &record);
  }
  if (e != IOERR_OK) {
    discardTempFile(file);
    return e;
  }
  // The handle takes the descriptor over, so a planted name can never come
  // between the exclusive create and the handle.
  e = adoptNativeFile(out, record, flags, file->fd, file->identity, file->path);
  if (e != IOERR_OK) {
    // The descriptor is closed already; only the name is left to remove.
    platform::removeFileIf(file->path, file->identity);
    std::free(record);
  }
  file->fd = -1;
  return e;
}

IOERR createTempFile(const char* prefix, uint32_t flags, IOHandle** out) {
  TempFile file;
  IOERR e = makeTempFile(prefix, true, flags, &file);
  if (e != IOERR_OK) return e;
  return openTempFile(&file, flags, out);
}

}  // namespace zqk::io
