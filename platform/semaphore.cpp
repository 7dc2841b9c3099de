// flock has no time-out, so a waiter polls with a non-blocking attempt,
// sleeping 1 ms at first and at most 20 ms between attempts.
#include "platform/semaphore.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/userfiles.h"

namespace zqk::platform {

bool ProcessLock::open(const std::string& path) {
  close();
  path_ = path;
  pid_ = static_cast<int>(getpid());
  fd_ = openLockFile(path);
  return fd_ >= 0;
}

void ProcessLock::close() {
  closeLockFile(fd_);
  fd_ = -1;
}

bool ProcessLock::reopenAfterFork() {
  if (pid_ == static_cast<int>(getpid())) return false;
  // Closing the inherited descriptor leaves the parent's lock alone: the lock
  // belongs to the open file, which the parent still holds open.
  closeLockFile(fd_);
  fd_ = openLockFile(path_);
  pid_ = static_cast<int>(getpid());
  return true;
}

ProcessLock::Result ProcessLock::lockUntil(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return Result::Failed;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int r = lockFile(fd_, false);
    if (r > 0) return Result::Taken;
    if (r < 0) return Result::Failed;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Result::TimedOut;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min(pause, left + std::chrono::milliseconds(1)));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void ProcessLock::unlock() {
  if (fd_ >= 0) unlockFile(fd_);
}

}  // namespace zqk::platform
