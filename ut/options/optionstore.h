// The option store's internal interface: option sets on the heap, the global
// set and the rules that let threads share it, the field operations that the
// setter and the copy of changes both use, and the built-in defaults of the
// option table.
//
// Sharing the global set. Every store into the global set runs inside a
// GlobalStore scope: it holds the "Data.Options" lock and keeps a sequence
// count odd while fields or the set-here list change. Readers take no lock:
// readGlobal runs a read again until no store overlapped it, so a reader
// sees each field whole, either before or after a store. Reads that follow a
// pointer into memory a store may free (owned blocks, font-alias entries)
// hold the lock instead.
#ifndef ZQK_OPTIONS_OPTIONSTORE_H
#define ZQK_OPTIONS_OPTIONSTORE_H

#include <cstdint>

#include "foundation/globals.h"
#include "options/optiontable.h"
#include "zqkut/options.h"

namespace zqk::options {

// ---- option sets ----

// A zero-filled set with its size word, or null when there is no memory.
UTOptionSet* newOptionSet();
// Frees the set's owned blocks, node chain and font-alias entries, then the
// set. Null is ignored.
void freeOptionSet(UTOptionSet* set);

// Stores the default of every option of the table that has one into the
// block and appends each defaulted id to the set-here list (when absent);
// ids the defaults only mark are marked. The size word becomes 15,896 and
// the pending count 0. The regional fields are left to the regional
// settings. The temporary directories are the system temporary directory.
void fillTableDefaults(UTOptionData& d);

// ---- the global set ----

// The global set (global data 6), or null.
UTOptionSet* globalSet();
// Makes set the global set (null: none) and connects the modules that read
// global options (language suffix, stream-layer options) to it. The caller
// owns the set and frees it after unpublishing it.
void publishGlobalSet(UTOptionSet* set);

inline bool isGlobalSet(const UTOptionSet* set) { return set && (set->flags & UTOPTSET_GLOBAL); }

// Holds "Data.Options" and marks a store into the global set in progress.
// Scopes nest on one thread (the lock is re-entrant).
class GlobalStore {
 public:
  GlobalStore();
  ~GlobalStore();
  GlobalStore(const GlobalStore&) = delete;
  GlobalStore& operator=(const GlobalStore&) = delete;

 private:
  foundation::NamedLockGuard lock_;
};

// Whether the calling thread is inside a GlobalStore scope (and so may read
// the global set directly).
bool inGlobalStore();

// Sequence count of the stores into the global set (see readGlobal).
uint32_t beginGlobalRead();
bool globalReadValid(uint32_t ticket);

// Runs read() until no store into the global set overlapped it and returns
// its last result. read must be repeatable: it may run several times.
template <typename Read>
auto readGlobal(Read&& read) {
  if (inGlobalStore()) return read();
  for (;;) {
    uint32_t ticket = beginGlobalRead();
    auto result = read();
    if (globalReadValid(ticket)) return result;
  }
}

// Copies width bytes at offset of set's block into out, whole even while
// other threads store into the global set.
void readFieldBytes(const UTOptionSet& set, uint32_t offset, uint32_t width, void* out);

// ---- field operations ----

// Whether a set's block has room in its set-here list for every id given
// that it does not hold yet (ids may repeat).
bool setHereRoomFor(const UTOptionData& d, uint32_t a, uint32_t b);

// Text into a fixed-width field: at most width - 1 bytes of src (up to its
// first NUL within limit bytes), then zeros to the end of the field, so the
// field is always terminated.
void putText(uint8_t* field, uint32_t width, const char* src, uint32_t limit);
// Length of the text of a field (at most width - 1; a field read from a
// file may lack its NUL).
uint32_t textLength(const uint8_t* field, uint32_t width);

// Whether an 8-bit or 16-bit directory path can be written to. The path is
// at most `bytes` bytes and must end within them.
bool directoryUsable8(const uint8_t* path, uint32_t bytes);
bool directoryUsable16(const uint8_t* path, uint32_t bytes);
// The temporary-directory record's test: name types 1, 2, 3 and 15 carry an
// 8-bit path, 4 a 16-bit one; any other type is refused.
bool tempDirUsable(uint32_t nameType, const uint8_t* path);

// Replaces the owned block of option 3/43 or 78 (row gives the layout) with
// a new block holding bytes [0, size) of src. The old block is freed first;
// false when no memory (the field then holds no block).
[[nodiscard]] bool replaceOwnedBlock(UTOptionData& d, const OptionInfo& row, const void* src, uint32_t size);
// Frees the owned block of a row; the field then holds none (size 0).
void dropOwnedBlock(UTOptionData& d, const OptionInfo& row);
// The owned block of a row and its size; null when none is held.
const uint8_t* ownedBlock(const UTOptionData& d, const OptionInfo& row, uint32_t* size);

// Copies the 256 data bytes of every node of the chain that starts at
// first (null: none) into the chain of option 0x52787, in order, reusing
// its nodes and appending new ones. False when a node cannot be allocated
// (the nodes copied so far stay).
[[nodiscard]] bool copyNodeChain(UTOptionData& d, const uint8_t* first);
// The first node of a block's chain.
const uint8_t* chainHead(const UTOptionData& d);

// Frees the owned blocks of 3/43 and 78 and the chain of 0x52787, and sets
// their pointers to null.
void freeAllocatedOptions(UTOptionData& d);

// ---- the option functions without the lock of the global set ----

[[nodiscard]] uint32_t getOption(const UTOptionSet* set, uint32_t id, void* out, uint32_t* size);
[[nodiscard]] uint32_t setOption(UTOptionSet* set, uint32_t id, const void* value, uint32_t size);
[[nodiscard]] uint32_t copyOptionChanges(UTOptionSet& dst, const UTOptionSet& src);

}  // namespace zqk::options

#endif
