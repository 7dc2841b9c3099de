// The document's own file stream: a POSIX file descriptor behind the nine
// stream operations, with 64-bit positions. It serves the compound-file
// layer only (opening by UTF-16 path and its temporary files); every other
// caller uses the stream layer's native files.
#include "ole2_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "foundation/o2mem.h"

namespace zqk::ole2 {

namespace {

// Wraps a POSIX descriptor in a heap-allocated stream whose first member is the IOHandle that
// callers hold; the callbacks cast it back to reach the descriptor. A path goes through openPath,
// which turns it into UTF-8 and opens it, and then makeStream, which fills in the function table;
// a temporary file picks its own name and joins at makeStream. makeStream takes over the
// descriptor and the removal path even when it fails, so its callers must not release them again.
// Reads, writes and seeks share the descriptor's one file position.
struct FileStream {
  IOHandle ops;
  int fd;
  char* removePath;  // removed at close, or null
};
// self() casts an IOHandle pointer straight to FileStream, which works only while ops sits at
// offset 0.
static_assert(std::is_standard_layout_v<FileStream> && offsetof(FileStream, ops) == 0);

FileStream* self(IOHandle* h) { return reinterpret_cast<FileStream*>(h); }

IOERR fileClose(IOHandle* h) {
  FileStream* f = self(h);
  if (!f) return -4;
  if (f->fd >= 0) ::close(f->fd);
  if (f->removePath) {
    ::unlink(f->removePath);
    foundation::heapFree(f->removePath);
  }
  // Goes last, because the descriptor and the path are both read from f.
  foundation::heapFree(f);
  return 0;
}

// Loops because read may deliver less than asked. End of file is a success with *got below count:
// asking for 100 bytes with 30 left answers 0 and sets *got to 30. On -1, *got still counts the
// bytes that arrived before the error.
IOERR fileRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  if (got) *got = 0;
  if (!h || !got || (!buffer && count)) return -4;
  while (*got < count) {
    ssize_t n = ::read(self(h)->fd, static_cast<char*>(buffer) + *got, count - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    *got += static_cast<uint32_t>(n);
  }
  return 0;
}

IOERR fileWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put) {
  if (put) *put = 0;
  if (!h || !put || (!buffer && count)) return -4;
  while (*put < count) {
    ssize_t n = ::write(self(h)->fd, static_cast<const char*>(buffer) + *put, count - *put);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 is a failure too, since trying again on it could loop without end.
    if (n <= 0) return -1;
    *put += static_cast<uint32_t>(n);
  }
  return 0;
}

IOERR fileSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  if (!h || origin > 2) return -4;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  return ::lseek(self(h)->fd, offset, whence) < 0 ? -8 : 0;
}

IOERR fileSeek(IOHandle* h, uint16_t origin, int32_t offset) { return fileSeek64(h, origin, offset); }

IOERR fileTell64(IOHandle* h, uint64_t* position) {
  if (!h || !position) return -4;
  off_t at = ::lseek(self(h)->fd, 0, SEEK_CUR);
  if (at < 0) return -1;
  *position = static_cast<uint64_t>(at);
  return 0;
}

IOERR fileTell(IOHandle* h, uint32_t* position) {
  uint64_t at = 0;
  if (!position) return -4;
  if (IOERR rc = fileTell64(h, &at)) return rc;
  *position = static_cast<uint32_t>(at);
  return 0;
}

// Yes-or-no ids answer through the return code, 0 for yes and -10 for no, and leave out alone. The
// size ids write 4 or 8 bytes, so out must fit the id asked for.
IOERR fileGetInfo(IOHandle* h, uint32_t id, void* out) {
  if (!h) return -4;
  if (id == IOINFO_SEEK64) return 0;
  if (id == IOINFO_DELETEONCLOSE) return self(h)->removePath ? 0 : -10;
  if (id == IOINFO_SIZE || id == IOINFO_SIZE64) {
    struct stat st;
    if (!out || ::fstat(self(h)->fd, &st) != 0) return -1;
    if (id == IOINFO_SIZE)
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(st.st_size);
    else
      *static_cast<uint64_t*>(out) = static_cast<uint64_t>(st.st_size);
    return 0;
  }
  return -7;
}

IOERR fileOpen(IOHandle**, uint32_t, void*, uint32_t) { return -2; }

// A new stream over fd; the descriptor is closed when the heap fails.
IOERR makeStream(int fd, char* removePath, IOHandle** out) {
  auto* f = static_cast<FileStream*>(foundation::heapAlloc(sizeof(FileStream)));
  if (!f) {
    ::close(fd);
    // No stream will exist to remove the file at close, so it is removed here.
    if (removePath) {
      ::unlink(removePath);
      foundation::heapFree(removePath);
    }
    return -3;
  }
  f->ops = IOHandle{fileClose, fileRead, fileWrite, fileSeek, fileTell, fileGetInfo, fileOpen, fileSeek64, fileTell64};
  f->fd = fd;
  f->removePath = removePath;
  *out = &f->ops;
  return 0;
}

// UTF-8 of a terminated UTF-16 path; false for an unpaired surrogate.
bool utf8Path(const char16_t* in, std::string* out) {
  for (size_t i = 0; in[i]; ++i) {
    uint32_t c = in[i];
    // Looking at in[i + 1] stays inside the string: in[i] is not the terminator, so the next unit
    // is at worst the terminator, which fails the range test.
    if (c >= 0xD800 && c < 0xDC00 && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
      // Joins the pair and steps over its second half. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      return false;
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | c >> 6);
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | c >> 12);
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | c >> 18);
      *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

IOERR openPath(uint32_t kind, const void* spec, int flags, mode_t mode, IOHandle** out) {
  if (kind != IOSPEC_UNICODEPATH) return -2;
  if (!spec || !out) return -4;
  std::string path;
  if (!utf8Path(static_cast<const char16_t*>(spec), &path) || path.empty()) return -4;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  // A missing file or directory is -5 even when creating; other failures are -6 with O_CREAT and
  // -5 without.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? -5 : (flags & O_CREAT) ? -6 : -5;
  return makeStream(fd, nullptr, out);
}

}  // namespace

IOERR O2OpenDocumentFile(uint32_t kind, const void* spec, bool readOnly, IOHandle** out) {
  // The mode is 0 because open ignores it without O_CREAT.
  return openPath(kind, spec, readOnly ? O_RDONLY : O_RDWR, 0, out);
}

IOERR O2CreateDocumentFile(uint32_t kind, const void* spec, IOHandle** out) {
  return openPath(kind, spec, O_RDWR | O_CREAT | O_TRUNC, 0666, out);
}

IOERR O2CreateTempFile(bool removeOnClose, IOHandle** out) {
  if (!out) return -4;
  std::string dir;
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(var);
    // A variable set to empty text counts as unset, and the search goes on to the next one.
    if (v && *v) {
      dir = v;
      break;
    }
  }
  if (dir.empty()) dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  // "OLE2RW": only the first three characters reach the name.
  std::string name = dir + "OLEXXXXXX";
  std::string buf = name;
  // mkostemp replaces the six X in buf with the characters it chose, so from here on buf, not
  // name, is the file's path. With TMPDIR set to /var/tmp the template is /var/tmp/OLEXXXXXX.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return -6;
  char* keep = nullptr;
  if (removeOnClose) {
    keep = static_cast<char*>(foundation::heapAlloc(buf.size() + 1));
    if (!keep) {
      ::close(fd);
      ::unlink(buf.c_str());
      return -3;
    }
    std::memcpy(keep, buf.c_str(), buf.size() + 1);
  }
  return makeStream(fd, keep, out);
}

}  // namespace zqk::ole2
