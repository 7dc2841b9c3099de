// Option sets and deltas: creation and destruction, the copy of one set's
// options into another, the change lists as tracking, the broadcast of
// pending changes, the apply functions of the print, display and clipboard
// groups, and the fold of a delta chain into the global set.
//
// Every change to the global set made here holds "Data.Options" (a
// GlobalStore); copies and broadcasts that read or empty the global set's
// lists hold the lock too, so a broadcast callback of the global set that
// stores into it takes the lock again (the host's named locks are
// re-entrant). The global set is never destroyed as a delta.
#include <cstring>

#include "foundation/guard.h"
#include "options/fontalias.h"
#include "options/optiondata.h"
#include "options/optionstore.h"

namespace zqk::options {
namespace {

// The widest value of an option of the apply groups (text 0x5277B).
constexpr uint32_t kGroupValueMax = 128;

constexpr bool groupValuesFit() {
  for (const OptionInfo& o : kOptions)
    if (o.group != Group::None && o.width > kGroupValueMax) return false;
  return true;
}
static_assert(groupValuesFit());

uint32_t copyOne(UTOptionSet& dst, const UTOptionSet& src, uint32_t id) {
  const OptionInfo* row = findOption(id);
  if (!row) return UTERR_GENERAL;
  const uint32_t w = row->width;
  uint8_t* to = blockBytes(dst.data) + row->offset;
  const uint8_t* from = blockBytes(src.data) + row->offset;
  switch (row->copy) {
    case Copy::None:
      return UTERR_OK;
    case Copy::Plain:
    case Copy::WholeWord:
      std::memcpy(to, from, w);
      return UTERR_OK;
    case Copy::OrWord:
      store<uint32_t>(dst.data, row->offset, load<uint32_t>(dst.data, row->offset) | load<uint32_t>(src.data, row->offset));
      return UTERR_OK;
    case Copy::OrBit:
      store<uint32_t>(dst.data, row->offset,
                      load<uint32_t>(dst.data, row->offset) | (load<uint32_t>(src.data, row->offset) & row->mask));
      return UTERR_OK;
    case Copy::TextNul:
    case Copy::Bounded256:
      // Within the field's whole width and always terminated.
      if (id == UTOPT_ARCHIVEOUTPUT && !directoryUsable8(from, w)) return UTERR_BADTEMPDIR;
      putText(to, w, reinterpret_cast<const char*>(from), w);
      return UTERR_OK;
    case Copy::TempDir: {
      uint32_t type;
      std::memcpy(&type, from + layout::kTempDirType, 4);
      if (!tempDirUsable(type, from + layout::kTempDirPath)) return UTERR_BADTEMPDIR;
      std::memcpy(to + layout::kTempDirType, from + layout::kTempDirType, 4 + layout::kTempDirPathSize);
      return UTERR_OK;
    }
    case Copy::OwnedBlock: {
      uint32_t n = 0;
      const uint8_t* block = ownedBlock(src.data, *row, &n);
      if (!block) {
        if (id == 78) return UTERR_GENERAL;
        dropOwnedBlock(dst.data, *row);
        return UTERR_OK;
      }
      return replaceOwnedBlock(dst.data, *row, block, n) ? UTERR_OK : UTERR_NOMEMORY;
    }
    case Copy::CopyArea: {
      std::memcpy(to + layout::kCopySelector, from + layout::kCopySelector, 8 + layout::kCopyAreaSize);
      uint8_t* area = to + layout::kCopyArea;
      std::memcpy(to + layout::kCopyPtr, &area, 8);
      return UTERR_OK;
    }
    case Copy::AliasTables:
      freeFontAliasTable(dst.data.displayAliases);
      freeFontAliasTable(dst.data.printAliases);
      return copyFontAliasTables(dst, src);
    case Copy::NodeChain:
      std::memcpy(to + layout::kChainCount, from + layout::kChainCount, 4);
      return copyNodeChain(dst.data, chainHead(src.data)) ? UTERR_OK : UTERR_NOMEMORY;
  }
  return UTERR_GENERAL;
}

// Runs body holding what sharing the global set needs: a GlobalStore when
// either set is the global set.
template <typename Body>
auto withGlobal(bool global, Body&& body) {
  if (!global) return body();
  GlobalStore store;
  return body();
}

void broadcast(UTOptionSet& set) {
  const UTOptionChangeCallback callback = set.callback;
  const uintptr_t context = set.context;
  auto run = [&] {
    if (callback) callback(0, 0, context);
    drainPending(set.data, [&](uint32_t id) {
      if (callback) callback(2, id, context);
    });
    if (callback) callback(1, 0, context);
  };
  if (!isGlobalSet(&set)) return run();
  // The pending list of the global set changes with every store into it.
  foundation::NamedLockGuard lock(UTGD_OPTIONSLOCK);
  run();
}

// The pending ids of a set (every set-here id when its list overflowed), in
// the order they were marked.
uint32_t pendingIds(const UTOptionSet& set, uint32_t (&ids)[kListSlots]) {
  auto collect = [&] {
    const UTOptionData& d = set.data;
    const bool all = pendingOverflowed(d);
    const uint32_t n = all ? setHereEntries(d) : pendingEntries(d);
    std::memcpy(ids, all ? d.setHereIds : d.pendingIds, n * sizeof(uint32_t));
    return n;
  };
  if (!isGlobalSet(&set)) return collect();
  foundation::NamedLockGuard lock(UTGD_OPTIONSLOCK);
  return collect();
}

void applyGroup(UTOptionSet* src, UTOptionSet* dst, Group group) {
  if (!src || !dst) return;
  uint32_t ids[kListSlots];
  const uint32_t n = pendingIds(*src, ids);
  for (uint32_t i = n; i > 0; --i) {
    const OptionInfo* row = findOption(ids[i - 1]);
    if (!row || row->group != group) continue;
    alignas(8) uint8_t value[kGroupValueMax];
    readFieldBytes(*src, row->offset, row->width, value);
    if (row->kind == Kind::Bit) {
      uint32_t bit;
      std::memcpy(&bit, value, 4);
      bit &= row->mask;
      std::memcpy(value, &bit, 4);
    }
    (void)UTSetOption(dst, row->id, value, 0);
  }
  broadcast(*dst);
}

}  // namespace

uint32_t copyOptionChanges(UTOptionSet& dst, const UTOptionSet& src) {
  if (&dst == &src) return UTERR_OK;
  uint32_t result = UTERR_OK;
  for (uint32_t i = setHereEntries(src.data); i > 0; --i) {
    const uint32_t id = src.data.setHereIds[i - 1];
    uint32_t rc = copyOne(dst, src, id);
    // Marked even when the copy failed: dst then answers with its old value.
    if (markChanged(dst.data, id) == Mark::Full) rc = UTERR_NOMEMORY;
    if (rc != UTERR_OK) result = rc;
  }
  return result;
}

}  // namespace zqk::options

using namespace zqk::options;

extern "C" {

UTOptionSet* UTGetGlobalOptionSet(void) { return globalSet(); }

void UTSetGlobalOptionSet(UTOptionSet* set) {
  zqk::guardExportVoid([&] {
    if (!set) zqk::bailOut(258);
    // The outermost ancestor first, so that inner deltas win; the lock is
    // taken once per level.
    if (set->parent) UTSetGlobalOptionSet(set->parent);
    UTOptionSet* global = globalSet();
    if ((set->flags & UTOPTSET_GLOBAL) || !global) return;
    GlobalStore store;
    (void)copyOptionChanges(*global, *set);
  });
}

UTERR UTCreateOptionDelta(UTOptionSet* parent, uint32_t flags, UTOptionChangeCallback callback, uintptr_t context,
                          UTOptionSet** out) {
  if (!out) return UTERR_BADARG;
  *out = nullptr;
  UTOptionSet* set = newOptionSet();
  if (!set) return UTERR_NOMEMORY;
  set->callback = callback;
  set->context = context;
  if (parent) {
    set->parent = parent;
    set->flags = UTOPTSET_ALIASESCOPIED;
    uint32_t rc = withGlobal(isGlobalSet(parent), [&] { return copyFontAliasTables(*set, *parent); });
    if (rc != UTERR_OK) {
      freeOptionSet(set);
      return rc;
    }
  } else {
    set->flags = flags;
    if (flags & UTOPTSET_CHAINED) set->parent = globalSet();
  }
  *out = set;
  return UTERR_OK;
}

UTERR UTDestroyOptionDelta(UTOptionSet* set) {
  if (!set) return UTERR_NOMEMORY;
  if (set == globalSet()) return UTERR_BADARG;
  freeOptionSet(set);
  return UTERR_OK;
}

UTERR UTCopyOptionChanges(UTOptionSet* dst, UTOptionSet* src) {
  if (!dst || !src) return UTERR_NOMEMORY;
  return withGlobal(isGlobalSet(dst) || isGlobalSet(src), [&] { return copyOptionChanges(*dst, *src); });
}

UTERR UTAddDelta(UTOptionData* data, uint32_t id) {
  if (!data) return UTERR_NOMEMORY;
  UTOptionSet* global = globalSet();
  return withGlobal(global && data == &global->data, [&]() -> uint32_t {
    switch (markChanged(*data, id)) {
      case Mark::Added: return UTERR_OK;
      case Mark::Present: return 1;
      case Mark::Full: break;
    }
    return UTERR_NOMEMORY;
  });
}

int32_t UTCheckOptionTrack(UTOptionData* data, uint32_t id) {
  if (!data) return 0;
  UTOptionSet* global = globalSet();
  if (global && data == &global->data) return readGlobal([&] { return isSetHere(*data, id) ? 1 : 0; });
  return isSetHere(*data, id) ? 1 : 0;
}

void UTBroadcastChanges(UTOptionSet* set) {
  if (set) broadcast(*set);
}

void UTApplyPrintOptionChanges(UTOptionSet* src, UTOptionSet* dst) { applyGroup(src, dst, Group::Print); }
void UTApplyDisplayOptionChanges(UTOptionSet* src, UTOptionSet* dst) { applyGroup(src, dst, Group::Display); }
void UTApplyClipboardOptionChanges(UTOptionSet* src, UTOptionSet* dst) { applyGroup(src, dst, Group::Clipboard); }

void UTFreeAllocatedOptions(UTOptionData* data) {
  if (!data) return;
  UTOptionSet* global = globalSet();
  withGlobal(global && data == &global->data, [&] {
    freeAllocatedOptions(*data);
    return 0;
  });
}

}  // extern "C"
