// The option block as bytes: typed little-endian access at an offset, the two
// id lists, and the handling of the slots that hold process addresses.
//
// Id lists. Both lists hold each id at most once and are searched from the
// last entry to the first. Neither ever takes a 201st id: a full set-here list
// refuses a new id (the caller reports 13 and stores nothing), and a full
// pending list turns into the overflowed state, recorded as a pending count
// above 200 (kPendingOverflow); draining an overflowed list reports every
// set-here id instead. Counts read from a file are never trusted: every
// reader clamps them to the slots.
//
// Address slots. Option fields that hold process addresses (owned blocks,
// the node chain, the copy-area pointer, the function pointer and the 400
// string pointers of each font-alias table) are 8-byte slots holding the
// address itself. A block read from a file goes through resetLoadedBlock
// before anything can follow or free them; a block written to a file is
// first copied by storedImage, which leaves zeros there.
#ifndef ZQK_OPTIONS_OPTIONDATA_H
#define ZQK_OPTIONS_OPTIONDATA_H

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "zqkut/options.h"

namespace zqk::options {

constexpr uint32_t kBlockSize = UT_OPTIONDATA_SIZE;
constexpr uint32_t kListSlots = UT_OPTION_LIST_SLOTS;
// Pending count of an overflowed pending list.
constexpr uint32_t kPendingOverflow = kListSlots + 1;

inline uint8_t* blockBytes(UTOptionData& d) { return reinterpret_cast<uint8_t*>(&d); }
inline const uint8_t* blockBytes(const UTOptionData& d) {
  return reinterpret_cast<const uint8_t*>(&d);
}

// Little-endian load and store of an integer field (the library runs on a
// little-endian machine, so these are plain copies).
template <typename T>
T load(const UTOptionData& d, uint32_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, blockBytes(d) + offset, sizeof v);
  return v;
}
template <typename T>
void store(UTOptionData& d, uint32_t offset, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(blockBytes(d) + offset, &v, sizeof v);
}

// A byte range of the block.
struct ByteRange {
  uint32_t offset;
  uint32_t width;
};

// The address slots of the block.
extern const std::span<const ByteRange> kAddressSlots;

// ---- id lists ----

// Valid entries of each list (counts clamped to the slots).
uint32_t pendingEntries(const UTOptionData& d);
uint32_t setHereEntries(const UTOptionData& d);
bool pendingOverflowed(const UTOptionData& d);

bool isPending(const UTOptionData& d, uint32_t id);
bool isSetHere(const UTOptionData& d, uint32_t id);

// Whether the set-here list takes id: it holds it already or has a free slot.
bool setHereTakes(const UTOptionData& d, uint32_t id);

enum class Mark { Added, Present, Full };

// Appends id to the set-here list when absent.
Mark markSetHere(UTOptionData& d, uint32_t id);
// Appends id to the pending list when absent; a full list becomes overflowed.
void markPending(UTOptionData& d, uint32_t id);

// Marks id pending and set here, each only when absent. Refuses an id the
// set-here list cannot take (Full, nothing marked). Added and Present tell
// whether the set-here list gained the id.
Mark markChanged(UTOptionData& d, uint32_t id);

// Empties the pending list, reporting each id from the last added to the
// first: while the count is non-zero it is decremented and the id in the
// slot at the new count reported, so ids marked by report itself are
// reported too. An overflowed list reports every set-here id, last first.
template <typename Report>
void drainPending(UTOptionData& d, Report&& report) {
  for (;;) {
    if (d.pendingCount > kListSlots) {
      d.pendingCount = 0;
      for (uint32_t i = setHereEntries(d); i > 0; --i) {
        // report may append to the list; entries below i never move.
        report(d.setHereIds[i - 1]);
      }
      continue;
    }
    if (d.pendingCount == 0) return;
    --d.pendingCount;
    report(d.pendingIds[d.pendingCount]);
  }
}

// ---- address slots ----

// Makes a block read from a file safe to use: zeroes every address slot and
// the fields that describe what they point to (both font-alias tables whole,
// the sizes of the owned blocks, the node count, option 35's selector),
// and clamps the list counts (a pending count above 200 stays overflowed).
void resetLoadedBlock(UTOptionData& d);

// Copies the block into out (kBlockSize bytes) with zeros in every address
// slot and in both font-alias tables, the form a file carries.
void storedImage(const UTOptionData& d, uint8_t* out);

}  // namespace zqk::options

#endif
