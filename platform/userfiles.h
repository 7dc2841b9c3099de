// Files of the user's own: the private data directory, write probes, files
// replaced atomically, and advisory lock files. Used by the data-directory
// and storage code and by the registry stand-in.
//
// Every new file is created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW) with
// mode 0600, every new directory with mode 0700; a name is never tested for
// existence and then created. All system calls go through fileSysCalls(), so
// tests can inject failures.
#ifndef ZQK_PLATFORM_USERFILES_H
#define ZQK_PLATFORM_USERFILES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zqk::platform {

// What makePrivateDir found or did.
enum class DirState {
  Created,        // made now, mode 0700
  Private,        // already there and private (see isPrivateDir)
  NotPrivate,     // already there, but not a private directory of this user
  ParentMissing,  // a folder on the way does not exist
  Failed          // any other failure
};

// mkdir(path, 0700) and what came of it.
DirState makePrivateDir(const std::string& path);

// True when path is a directory owned by this user that others cannot write
// to. With followLinks false a link is refused; with true its target counts.
bool isPrivateDir(const std::string& path, bool followLinks);

// Creates every missing folder of path with mode 0700. True when path is then
// a directory.
bool makeDirs(const std::string& path);

// True when a new file can be created in dir: creates a file named prefix and
// a random part exclusively, then removes it. dir may end in '/'.
bool probeDir(const std::string& dir, const char* prefix);

// True when path names a regular file (links are not followed).
bool isRegularFile(const std::string& path);

// A new file beside a target that replaces the target atomically: created
// exclusively in the target's directory, written, then flushed to disk and
// renamed over the target by commit(). Until then the target is untouched;
// a writer that dies before the rename leaves only the temporary file.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();  // discards an uncommitted file
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file "<target>.<random>.tmp". False on failure.
  [[nodiscard]] bool create(const std::string& target);
  // Writes all of data at the end (loops over short writes). False on
  // failure; commit then refuses.
  [[nodiscard]] bool write(const void* data, size_t size);
  // fsync, close, rename over the target, fsync the directory. False (and the
  // temporary file removed, the target as it was) on any failure.
  [[nodiscard]] bool commit();
  // Closes and removes the temporary file.
  void discard();

  const std::string& path() const { return path_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::string path_;
  std::string target_;
};

// Identity of a file's current contents: a file replaced by ReplacementFile
// gets a new inode, so a changed identity means changed contents.
struct FileId {
  uint64_t device = 0, inode = 0, size = 0, mtimeNs = 0;
  bool operator==(const FileId&) const = default;
};

// The whole file, at most maxSize bytes (a larger file gives nullopt), with
// its identity; links are not followed. nullopt when it cannot be read; a
// missing file sets *missing.
std::optional<std::string> readWholeFile(const std::string& path, size_t maxSize, FileId* id, bool* missing);

// Advisory lock files (flock on a file that is never replaced).
// Opens or creates path (0600, links not followed, close-on-exec); -1 on
// failure or when path is not a regular file of this user.
int openLockFile(const std::string& path);
// Takes the exclusive lock: 1 taken, 0 held through another open file (only
// with wait false, which never blocks), -1 failure.
int lockFile(int fd, bool wait);
void unlockFile(int fd);
void closeLockFile(int fd);

// Removes the files of dir whose names begin with prefix (left by writers
// that died before their rename).
void removeFilesWithPrefix(const std::string& dir, const std::string& prefix);

}  // namespace zqk::platform

#endif
