// A host lock table that records what the library does with its named locks:
// "create NAME", "destroy NAME", and (when recordLocking) "lock NAME" and
// "unlock NAME". Handles are heap strings holding the name.
#ifndef ZQK_TESTS_SUPPORT_LOCK_RECORDER_H
#define ZQK_TESTS_SUPPORT_LOCK_RECORDER_H

#include <string>
#include <vector>

#include "zqkut/globals.h"

namespace zqk::test {

struct LockRecorder {
  static inline std::vector<std::string> log;
  static inline bool recordLocking = true;

  static void* create(const char* n) {
    log.push_back(std::string("create ") + n);
    return new std::string(n);
  }
  static void destroy(void* h) {
    auto* s = static_cast<std::string*>(h);
    log.push_back("destroy " + *s);
    delete s;
  }
  static void lock(void* h) {
    if (recordLocking) log.push_back("lock " + *static_cast<std::string*>(h));
  }
  static void unlock(void* h) {
    if (recordLocking) log.push_back("unlock " + *static_cast<std::string*>(h));
  }
  static SYSLockTable table() { return SYSLockTable{create, destroy, lock, unlock}; }
};

}  // namespace zqk::test

#endif
