// Id lists and address slots of the option block.
#include "options/optiondata.h"

#include <algorithm>

#include "options/optiontable.h"

namespace zqk::options {
namespace {

constexpr uint32_t kAliasPointers = offsetof(UTFontAliasTable, names);
constexpr uint32_t kAliasPointerBytes = sizeof(UTFontAliasTable) - kAliasPointers;

// Option 43 shares option 3's field and needs no row. That row starts at 8868 + 4 = 8872 and its
// 16 bytes reach both pointers, at field offsets 4 and 12.
constexpr ByteRange kSlots[] = {
    {fieldOffset(UTOPT_PRINTFONTALIAS) + kAliasPointers, kAliasPointerBytes},
    {fieldOffset(UTOPT_DISPLAYFONTALIAS) + kAliasPointers, kAliasPointerBytes},
    {fieldOffset(UTOPT_TEMPFILEFUNC), 8},
    {fieldOffset(35) + layout::kCopyPtr, 8},
    {fieldOffset(3) + layout::kOwnedAPtr, 16},  // both pointers
    {fieldOffset(78) + layout::kOwnedBPtr, 8},
    {fieldOffset(0x52787) + layout::kChainHead, 8},
};

bool contains(const uint32_t* ids, uint32_t n, uint32_t id) {
  // Counting down to 1 and indexing i - 1 keeps the unsigned index from wrapping; an empty list
  // skips the loop.
  for (uint32_t i = n; i > 0; --i)
    if (ids[i - 1] == id) return true;
  return false;
}

void zero(UTOptionData& d, uint32_t offset, uint32_t width) {
  std::memset(blockBytes(d) + offset, 0, width);
}

}  // namespace

const std::span<const ByteRange> kAddressSlots{kSlots};

uint32_t pendingEntries(const UTOptionData& d) { return std::min(d.pendingCount, kListSlots); }
uint32_t setHereEntries(const UTOptionData& d) { return std::min(d.setHereCount, kListSlots); }
bool pendingOverflowed(const UTOptionData& d) { return d.pendingCount > kListSlots; }

// An overflowed list answers true for every id, so markPending leaves it alone and never indexes
// past the slots.
bool isPending(const UTOptionData& d, uint32_t id) {
  return pendingOverflowed(d) || contains(d.pendingIds, pendingEntries(d), id);
}

bool isSetHere(const UTOptionData& d, uint32_t id) {
  return contains(d.setHereIds, setHereEntries(d), id);
}

bool setHereTakes(const UTOptionData& d, uint32_t id) {
  return d.setHereCount < kListSlots || isSetHere(d, id);
}

Mark markSetHere(UTOptionData& d, uint32_t id) {
  if (isSetHere(d, id)) return Mark::Present;
  if (d.setHereCount >= kListSlots) return Mark::Full;
  d.setHereIds[d.setHereCount++] = id;
  return Mark::Added;
}

void markPending(UTOptionData& d, uint32_t id) {
  if (isPending(d, id)) return;
  // Only a count of exactly 200 gets here. The new id is not stored; draining finds it through the
  // set-here list.
  if (d.pendingCount >= kListSlots) {
    d.pendingCount = kPendingOverflow;
    return;
  }
  d.pendingIds[d.pendingCount++] = id;
}

Mark markChanged(UTOptionData& d, uint32_t id) {
  // Tested before either list changes, otherwise a refused id would stay pending without being set
  // here.
  if (!setHereTakes(d, id)) return Mark::Full;
  markPending(d, id);
  return markSetHere(d, id);
}

void resetLoadedBlock(UTOptionData& d) {
  for (const ByteRange& r : kAddressSlots) zero(d, r.offset, r.width);
  d.printAliases.count = 0;
  d.displayAliases.count = 0;
  store<uint32_t>(d, fieldOffset(3) + layout::kOwnedASize, 0);
  store<uint32_t>(d, fieldOffset(78) + layout::kOwnedBSize, 0);
  store<uint32_t>(d, fieldOffset(0x52787) + layout::kChainCount, 0);
  store<uint64_t>(d, fieldOffset(35) + layout::kCopySelector, 0);
  // A loaded count of 5000 becomes 201, not 200, which would pass for a full list of valid ids.
  if (d.pendingCount > kListSlots) d.pendingCount = kPendingOverflow;
  d.setHereCount = setHereEntries(d);
}

// The block itself is unchanged. Sizes and the node count of owned memory stay in the image, so
// resetLoadedBlock must clear them on load.
void storedImage(const UTOptionData& d, uint8_t* out) {
  std::memcpy(out, &d, kBlockSize);
  for (const ByteRange& r : kAddressSlots) std::memset(out + r.offset, 0, r.width);
  // The slots above cover only the string pointers; this clears the alias counts too.
  std::memset(out + fieldOffset(UTOPT_PRINTFONTALIAS), 0, sizeof(UTFontAliasTable));
  std::memset(out + fieldOffset(UTOPT_DISPLAYFONTALIAS), 0, sizeof(UTFontAliasTable));
}

}  // namespace zqk::options
