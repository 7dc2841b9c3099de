// The option semaphore "OptionSemaphore": count 1, shared by every process of
// the user that uses the same data directory.
//
// Across processes it is an advisory lock on "OptionSemaphore.lock" in the
// data directory; within the process, where the threads share that lock, a
// mutex and a holder count serialise them. A caller waits 5,000 ms at most in
// all: a holder that keeps it longer does not keep a waiter out, which then
// enters anyway (the writers of the guarded files replace them atomically, so
// a break-in never shows a half-written file). A holder that dies loses its
// lock to the kernel at once.
//
// The handle is the address of the one semaphore object of the process; it
// stays valid after Close, which only marks it closed.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/storage.h"
#include "platform/semaphore.h"
#include "zqkut/uterr.h"

namespace zqk::foundation {
namespace {

constexpr auto kBreakInAfter = std::chrono::milliseconds(5000);
constexpr const char* kLockFileName = "OptionSemaphore.lock";

struct OptionSemaphore {
  std::mutex m;
  std::condition_variable released;
  bool created = false;  // between Init and Close
  uint32_t holders = 0;  // callers of this process inside (more than 1 after a break-in)
  bool fileLocked = false;  // this process holds the lock file
  platform::ProcessLock file;

  // A forked child starts with nothing held (its copy of the parent's state
  // and lock belongs to the parent).
  void adoptProcess() {
    if (file.reopenAfterFork()) {
      holders = 0;
      fileLocked = false;
    }
  }
};

OptionSemaphore& semaphore() {
  static OptionSemaphore* s = new OptionSemaphore;  // never destroyed: handles may outlive exit
  return *s;
}

}  // namespace
}  // namespace zqk::foundation

extern "C" ZQKAPI void* UTInitOptionSemaphore(void) {
  using namespace zqk::foundation;
  OptionSemaphore& s = semaphore();
  std::lock_guard<std::mutex> lock(s.m);
  s.adoptProcess();
  if (s.created && s.file.isOpen()) return &s;
  std::string dir;
  if (storageDirectory(&dir) != UTERR_OK || !s.file.open(dir + kLockFileName)) {
    s.created = false;
    return nullptr;
  }
  s.created = true;
  s.holders = 0;
  s.fileLocked = false;
  return &s;
}

extern "C" ZQKAPI void UTCloseOptionSemaphore(void) {
  using namespace zqk::foundation;
  OptionSemaphore& s = semaphore();
  std::lock_guard<std::mutex> lock(s.m);
  s.file.close();
  s.created = false;
  s.holders = 0;
  s.fileLocked = false;
  s.released.notify_all();
}

extern "C" ZQKAPI uint32_t UTGrabOptionSemaphore(void) {
  using namespace zqk::foundation;
  OptionSemaphore& s = semaphore();
  const auto deadline = std::chrono::steady_clock::now() + kBreakInAfter;
  std::unique_lock<std::mutex> lock(s.m);
  s.adoptProcess();
  if (!s.created || !s.file.isOpen()) return UTERR_GENERAL;

  // First the other threads of this process.
  while (s.holders > 0) {
    if (s.released.wait_until(lock, deadline) == std::cv_status::timeout && s.holders > 0) {
      ++s.holders;  // break-in
      return UTERR_OK;
    }
    if (!s.created) return UTERR_GENERAL;
  }
  s.holders = 1;  // keeps this process's other threads waiting meanwhile

  // Then the other processes, with the mutex free.
  lock.unlock();
  auto r = s.file.lockUntil(deadline);
  lock.lock();
  if (r == zqk::platform::ProcessLock::Result::Failed) {
    if (s.holders > 0) --s.holders;
    s.released.notify_one();
    return UTERR_GENERAL;
  }
  // Taken, or past the time-out: enter anyway.
  if (r == zqk::platform::ProcessLock::Result::Taken) s.fileLocked = true;
  return UTERR_OK;
}

extern "C" ZQKAPI int32_t UTReleaseOptionSemaphore(void) {
  using namespace zqk::foundation;
  OptionSemaphore& s = semaphore();
  std::lock_guard<std::mutex> lock(s.m);
  s.adoptProcess();
  if (!s.created || s.holders == 0) return 0;
  if (--s.holders == 0 && s.fileLocked) {
    s.file.unlock();
    s.fileLocked = false;
  }
  s.released.notify_one();
  return 1;
}
