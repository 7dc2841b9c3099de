// Shared helpers of the option-store tests: a global set made for each test,
// deltas that free themselves, a counting lock table behind the named locks,
// and small read and write wrappers.
#ifndef ZQK_TESTS_OPTIONSGET_SUPPORT_H
#define ZQK_TESTS_OPTIONSGET_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "options/optiondata.h"
#include "options/optionstore.h"
#include "options/optiontable.h"
#include "zqkut/options.h"

namespace optest {

using zqk::options::OptionInfo;

// Counters of the "Data.Options" lock (the first lock the library creates).
struct LockCounters {
  std::atomic<int> locks{0};
  std::atomic<int> depth{0};  // holders now (re-entries counted)
};
LockCounters& optionsLock();

struct DeltaFree {
  void operator()(UTOptionSet* s) const { UTDestroyOptionDelta(s); }
};
using Delta = std::unique_ptr<UTOptionSet, DeltaFree>;

// A delta over parent (or, without one, with the flags given).
Delta makeDelta(UTOptionSet* parent, uint32_t flags = 0, UTOptionChangeCallback cb = nullptr,
                uintptr_t context = 0);

// Publishes a new global set, filled with the table's defaults or empty.
class GlobalSet {
 public:
  explicit GlobalSet(bool defaults = true);
  ~GlobalSet();
  UTOptionSet* get() const { return set_; }

 private:
  UTOptionSet* set_;
};

// A fixture with a global set holding the defaults.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { global_ = std::make_unique<GlobalSet>(); }
  void TearDown() override { global_.reset(); }
  UTOptionSet* global() const { return global_->get(); }

 private:
  std::unique_ptr<GlobalSet> global_;
};

// An option's field in a set's block, and its first word as it stands.
inline uint8_t* fieldOf(UTOptionSet* s, uint32_t id) {
  return reinterpret_cast<uint8_t*>(&s->data) + zqk::options::findOption(id)->offset;
}
inline uint32_t rawU32(UTOptionSet* s, uint32_t id) {
  uint32_t v;
  std::memcpy(&v, fieldOf(s, id), 4);
  return v;
}

inline uint32_t setU32(UTOptionSet* s, uint32_t id, uint32_t v) { return UTSetOption(s, id, &v, 4); }

// The u32 answer of an option; fails the test on a result other than 0.
uint32_t getU32(UTOptionSet* s, uint32_t id);
uint32_t globalU32(uint32_t id);

// An option's answer as bytes (result in *rc); empty on failure.
std::vector<uint8_t> getBytes(UTOptionSet* s, uint32_t id, uint32_t* rc = nullptr, uint32_t room = 8192);

std::vector<uint32_t> pendingOf(const UTOptionSet* s);
std::vector<uint32_t> setHereOf(const UTOptionSet* s);

// A fresh directory that exists and can be written to.
std::string usableDir();

// A temporary-directory record (0x52A37).
struct TempDirRecord {
  uint32_t unused;
  uint32_t nameType;
  uint8_t path[256];
};
TempDirRecord tempDirRecord(uint32_t type, const std::string& path);
TempDirRecord tempDirRecordW(const std::u16string& path);

// The values of options 0x52787 (a node chain) and 35 (a copy area).
struct ChainNode {
  uint8_t data[256];
  ChainNode* next;
};
struct ChainValue {
  uint32_t count;
  ChainNode* head;
};
inline ChainNode chainNode(char fill, ChainNode* next = nullptr) {
  ChainNode n{};
  std::memset(n.data, fill, sizeof n.data);
  n.next = next;
  return n;
}
struct CopyAreaValue {
  const uint8_t* from;
  uint16_t selector;
};

// Stores some valid value of any option (dir where a directory is needed).
uint32_t storeValid(UTOptionSet* s, const OptionInfo& o, const std::string& dir);

// Callback calls of a broadcast, in order.
struct Call {
  uint32_t kind;
  uint32_t id;
  bool operator==(const Call&) const = default;
};
using Calls = std::vector<Call>;
uint32_t recordCall(uint32_t kind, uint32_t id, uintptr_t context);  // context: a Calls*

}  // namespace optest

#endif
