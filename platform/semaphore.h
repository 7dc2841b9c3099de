// The cross-process half of a named semaphore of count 1: an exclusive
// advisory lock (flock) on a lock file that every process of the user opens
// by the same path. The kernel frees the lock of a process that dies, so a
// crashed holder never leaves it stuck. flock does not serialise the threads
// of one process (they share the open file); callers add their own mutex.
#ifndef ZQK_PLATFORM_SEMAPHORE_H
#define ZQK_PLATFORM_SEMAPHORE_H

#include <chrono>
#include <string>

namespace zqk::platform {

class ProcessLock {
 public:
  enum class Result { Taken, TimedOut, Failed };

  ProcessLock() = default;
  ~ProcessLock() { close(); }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // Opens (creating when missing, mode 0600) the lock file. False on failure.
  bool open(const std::string& path);
  // Closes the file; a lock this process holds is released.
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // A child process inherits the parent's open file, and with it a lock the
  // parent holds. Returns true when the calling process is not the one that
  // opened the file; the file is then opened anew for this process (as not
  // locked), and isOpen() tells whether that worked.
  bool reopenAfterFork();

  // Takes the lock, waiting until deadline at the latest.
  Result lockUntil(std::chrono::steady_clock::time_point deadline);
  void unlock();

 private:
  int fd_ = -1;
  int pid_ = 0;
  std::string path_;
};

}  // namespace zqk::platform

#endif
