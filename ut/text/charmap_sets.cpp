// Character maps: map sets, their substitution, the pages that translate one
// high byte through the set's targets, the map handles and UTMapDBText.
//
// A page is built whole before it joins its set and never changes after, so
// the pages a handle holds are read without the lock; a build that fails
// leaves no page behind. Differences from the classic behaviour, each for a
// plain fault: the joins and the Unicode-source walks skip the code 0xFFFF,
// so an unmappable byte gets the substitution rather than an arbitrary byte;
// UTMapCharRtn writes the substitution before any work and always answers
// from the page, so a character gets the same answer on every call; an unset
// substitution character (0) asks for a space, not for code 0; an unset
// unmappable character set (0) matches no target.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/guard.h"
#include "text/charmap.h"

namespace zqk::text {
namespace {

constexpr uint16_t kEmptySlot = 0xFFFF;
constexpr uint16_t kSpace = 0x0020;
constexpr uint32_t kPseudoAnsi = 0x00030100, kPseudoOem = 0x00010100, kPseudoMac = 0x00020100;
constexpr uint32_t kToolkitSets = 0x0F000000;

uint32_t family(uint32_t id) { return id >> 28; }
bool singleByte(uint32_t id) { return id & 0x100; }

uint16_t clampedCount(uint16_t n) { return std::min<uint16_t>(n, CMMAPSET_MAXTARGETS); }

bool sameSpec(const CMMapSetSpec& a, const CMMapSetSpec& b, uint16_t count) {
  return a.targetCount == count && a.source == b.source && a.callerValue == b.callerValue &&
         a.substitution == b.substitution && std::equal(a.targets, a.targets + count, b.targets);
}

// The first pair whose code is at least code (pairs sorted by code).
const CMReversePair* lowerBound(const CMReversePair* pairs, uint16_t code) {
  return std::lower_bound(pairs, pairs + kMapEntries, code,
                          [](const CMReversePair& a, uint16_t c) { return a.code < c; });
}

// The first pair with code, or null.
const CMReversePair* findCode(const CMReversePair* pairs, uint16_t code) {
  const CMReversePair* p = lowerBound(pairs, code);
  return p != pairs + kMapEntries && p->code == code ? p : nullptr;
}

struct PageFree {
  void operator()(CMPage* p) const { std::free(p); }
};
using PagePtr = std::unique_ptr<CMPage, PageFree>;

// Fills a new page, entry by entry; an entry keeps the first code given.
class PageBuilder {
 public:
  explicit PageBuilder(CMPage* p) : p_(p) {}
  void fill(uint32_t b, uint32_t k, uint16_t code) {
    CMPageEntry& e = p_->entries[b & 0xFF];
    if (e.code != kUnmappable || code == kUnmappable) return;
    e = {uint16_t(k), code};
    ++filled_;
  }
  bool full() const { return filled_ >= kMapEntries; }

 private:
  CMPage* p_;
  uint32_t filled_ = 0;
};

// Joins two reverse tables by code: each source byte whose code the target
// has takes the target's first byte with it. Codes 0 and 0xFFFF take part on
// neither side.
template <class Fill>
void joinByCode(const CMReversePair* src, const CMReversePair* dst, Fill fill) {
  size_t i = 0, j = 0;
  auto usable = [](uint16_t c) { return c != 0 && c != kUnmappable; };
  while (i < kMapEntries && j < kMapEntries) {
    if (!usable(src[i].code)) {
      ++i;
    } else if (!usable(dst[j].code)) {
      ++j;
    } else if (src[i].code < dst[j].code) {
      ++i;
    } else if (src[i].code > dst[j].code) {
      ++j;
    } else {
      fill(src[i].byte, src[i].code, dst[j].byte);
      ++i;
    }
  }
}

// The page of key for set, built target by target.
PagePtr buildPage(const CMMapSet* set, uint16_t key) {
  PagePtr page(static_cast<CMPage*>(std::malloc(sizeof(CMPage))));
  if (!page) bailOut(UTERR_NOMEMORY);
  CMPage* p = page.get();
  p->self = p;
  p->refCount = 1;
  p->key = key;
  p->next = nullptr;
  for (CMPageEntry& e : p->entries) e = {kUnmappable, kUnmappable};
  PageBuilder out(p);

  const uint32_t s = set->spec.source;
  const uint32_t sPage = s | (key >> 8);  // the source map of this page
  const uint16_t count = set->spec.targetCount;
  for (uint32_t k = 0; k < count && !out.full(); ++k) {
    const uint32_t t = set->spec.targets[k] & ~kWantUnicode;
    const bool wantUnicode = set->spec.targets[k] & kWantUnicode;
    uint16_t offset = 0;
    if (CMIdsCompatible(s, t, key, &offset)) {
      // The target's codes are the source's bytes (plus the offset).
      if (wantUnicode) {
        const uint16_t* f = forwardTable(sPage);
        if (!f) continue;
        for (uint32_t b = 0; b < kMapEntries; ++b) out.fill(b, k, f[b]);
      } else {
        for (uint32_t b = 0; b < kMapEntries; ++b) out.fill(b, k, uint16_t(b | offset));
      }
      break;
    }
    if (t == kUnicode) {
      const uint16_t* f = forwardTable(sPage);
      if (!f) continue;
      for (uint32_t b = 0; b < kMapEntries; ++b) out.fill(b, k, f[b]);
      break;
    }
    const uint16_t* fT = s == kUnicode ? forwardTable(t) : nullptr;
    if (fT) {
      if (singleByte(t)) {
        const uint16_t* f = fT;
        for (uint32_t j = 0; j < kMapEntries; ++j) {
          uint16_t u = f[j];
          if (u != kUnmappable && (u & 0xFF00) == key) out.fill(u, k, wantUnicode ? u : uint16_t(j));
        }
      } else {
        // One map per lead byte: walk each one's reverse table over the page.
        CMLoadMapDirectory();
        size_t first = 0, last = 0;
        recordRange(t, &first, &last);
        for (size_t i = first; i < last; ++i) {
          const uint32_t id = mapState().records[i].id;
          const CMReversePair* rev = reverseTable(id);
          if (!rev) continue;
          const CMReversePair* end = rev + kMapEntries;
          for (const CMReversePair* q = lowerBound(rev, key); q != end && q->code <= (key | 0xFF); ++q) {
            if (q->code == kUnmappable) break;
            out.fill(q->code, k, wantUnicode ? q->code : uint16_t(((id & 0xFF) << 8) | q->byte));
          }
        }
      }
      continue;
    }
    const bool multiFamilyOne = !singleByte(t) && family(t) == 1;
    const bool toolkit = (t & kToolkitSets) == kToolkitSets;
    if (s != kUnicode && t != kUnicode && !multiFamilyOne && !toolkit) {
      const CMReversePair* revS = reverseTable(sPage);
      if (!revS) break;  // no source map for this page: the rest is substituted
      const CMReversePair* revT = nullptr;
      {
        MapPin keep(sPage);
        revT = reverseTable(t);
      }
      if (!revT) continue;
      joinByCode(revS, revT, [&](uint16_t b, uint16_t code, uint16_t tb) { out.fill(b, k, wantUnicode ? code : tb); });
      continue;
    }
    if (multiFamilyOne || toolkit) {
      CMLoadMapDirectory();
      const CMReversePair* revS = reverseTable(sPage);
      if (!revS) break;
      MapPin keep(sPage);
      size_t first = 0, last = 0;
      recordRange(t, &first, &last);
      for (size_t i = first; i < last; ++i) {
        const uint32_t id = mapState().records[i].id;
        const CMReversePair* revT = reverseTable(id);
        if (!revT) continue;
        joinByCode(revS, revT, [&](uint16_t b, uint16_t code, uint16_t tb) {
          out.fill(b, k, wantUnicode ? code : uint16_t(((id & 0xFF) << 8) | tb));
        });
      }
    }
  }
  for (CMPageEntry& e : p->entries)
    if (e.code == kUnmappable) e = {set->subIndex, set->subCode};
  return page;
}

uint32_t substitutionOf(const CMMapHandle* handle) {
  const CMMapSet* set = handle ? handle->set : nullptr;
  return set ? set->subIndex | (uint32_t(set->subCode) << 16) : uint32_t(kSpace) << 16;
}

// The work of UTMapCharRtn, lock held.
CMPage* mapChar(CMMapHandle* handle, uint16_t ch, uint32_t* out) {
  CMMapSet* set = handle->set;
  int slot = handle->key[0] == kEmptySlot ? 0 : handle->key[1] == kEmptySlot ? 1 : -1;
  if (slot < 0) {
    if (handle->page[1]) --handle->page[1]->refCount;
    handle->key[1] = kEmptySlot;
    handle->page[1] = nullptr;
    slot = 1;
  }
  if (ch >= 0xF000 && ch <= 0xF0FF && CMIsSymbolCharset(set->spec.source)) ch &= 0xFF;
  const uint16_t key = ch & 0xFF00;
  CMPage* page = set->pages;
  CMPage* tail = nullptr;
  for (; page && page->key != key; page = page->next) tail = page;
  if (page) {
    ++page->refCount;
  } else {
    page = buildPage(set, key).release();
    if (tail) tail->next = page;
    else set->pages = page;
  }
  handle->key[slot] = key;
  handle->page[slot] = page;
  const CMPageEntry& e = page->entries[ch & 0xFF];
  *out = e.index | (uint32_t(e.code) << 16);
  return page;
}

}  // namespace

bool CMIsSymbolCharset(uint32_t id) {
  switch (id) {
    case 0x20000100: case 0x20030100: case 0x20040100: case 0x201C0100: case 0x201D0100: case 0x201E0100:
    case 0x201F0100: case 0x20200100: case 0x20210100: case 0x20220100: case 0x20230100:
      return true;
    default:
      return false;
  }
}

bool CMIdsCompatible(uint32_t a, uint32_t b, uint16_t key, uint16_t* offset) {
  *offset = 0;
  if ((a >> 16) != (b >> 16)) {
    if (!singleByte(b)) return false;
    auto ansiOrOem = [](uint32_t x) { return x == kPseudoAnsi || x == kPseudoOem; };
    if ((ansiOrOem(a) && family(b) == 1) || (ansiOrOem(b) && family(a) == 1)) return true;
    return (a == kPseudoMac && family(b) == 8) || (b == kPseudoMac && family(a) == 8);
  }
  if (!singleByte(b)) {
    *offset = a != b ? uint16_t((a & 0xFF) << 8) : key;
    return true;
  }
  return !(singleByte(a) && a != b);
}

void CMChooseSubstitute(CMMapSet* set, uint16_t c) {
  const CMState& st = mapState();
  const uint16_t count = set->spec.targetCount;
  set->subIndex = 0;
  set->subCode = kSpace;
  if (c != 0 && c == st.unmappableChar && st.unmappableCharSet != 0) {
    for (uint16_t k = 0; k < count; ++k) {
      if ((set->spec.targets[k] & ~kWantUnicode) != st.unmappableCharSet) continue;
      set->subIndex = k;
      set->subCode = (set->spec.targets[k] & kWantUnicode) ? c : st.unmappableCode;
      return;
    }
  }
  for (uint16_t wanted : {c, kSpace}) {
    if (wanted == 0) continue;
    for (uint16_t k = 0; k < count; ++k) {
      const uint32_t t = set->spec.targets[k] & ~kWantUnicode;
      if (t == kUnicode) {
        set->subIndex = k;
        set->subCode = wanted;
        return;
      }
      const CMReversePair* rev = reverseTable(t);
      const CMReversePair* hit = rev && wanted != kUnmappable ? findCode(rev, wanted) : nullptr;
      if (hit) {
        set->subIndex = k;
        set->subCode = (set->spec.targets[k] & kWantUnicode) ? wanted : hit->byte;
        return;
      }
    }
  }
}

void freeMapSets() {
  CMState& st = mapState();
  for (CMMapSet* set = st.sets; set;) {
    for (CMPage* p = set->pages; p;) {
      CMPage* next = p->next;
      std::free(p);
      p = next;
    }
    CMMapSet* next = set->next;
    std::free(set);
    set = next;
  }
  st.sets = nullptr;
}

CMPage* mapCharPage(CMMapHandle* handle, uint16_t ch, uint32_t* out) noexcept {
  *out = substitutionOf(handle);
  if (!handle || !handle->set) return nullptr;
  CMPage* page = nullptr;
  guardExportVoid([&] {
    CharMapLock lock;
    page = mapChar(handle, ch, out);
  });
  return page;
}

}  // namespace zqk::text

using namespace zqk::text;

extern "C" {

ZQKAPI uint32_t UTCreateMap(CMMapHandle* handle, const CMMapSetSpec* spec) {
  if (!handle || !spec) return UTERR_BADARG;
  uint32_t failure = zqk::guardExport<uint32_t>(UTERR_OK, [&](uint32_t& recorded) -> uint32_t {
    CharMapLock lock;
    CMState& st = mapState();
    handle->key[0] = handle->key[1] = 0xFFFF;
    handle->page[0] = handle->page[1] = nullptr;
    handle->set = nullptr;
    const uint16_t count = clampedCount(spec->targetCount);
    CMMapSet* set = st.sets;
    CMMapSet* tail = nullptr;
    for (; set && !sameSpec(set->spec, *spec, count); set = set->next) tail = set;
    if (set) {
      ++set->refCount;
    } else {
      set = static_cast<CMMapSet*>(std::calloc(1, sizeof(CMMapSet)));
      if (!set) return UTERR_NOMEMORY;
      set->refCount = 1;
      // Only the header and the targets in use are read: a caller may pass a
      // record cut after its last target.
      std::memcpy(&set->spec, spec, offsetof(CMMapSetSpec, targets));
      std::memcpy(set->spec.targets, spec->targets, count * sizeof(UTCharSetId));
      set->spec.targetCount = count;
      if (tail) tail->next = set;
      else st.sets = set;
    }
    handle->set = set;
    recorded = UTERR_NOCHARMAPFILE;
    CMChooseSubstitute(set, spec->substitution ? spec->substitution : CMGetGlobalUnMappableChar());
    return UTERR_OK;
  });
  if (failure != UTERR_OK) zqk::bailOut(failure);
  return UTERR_OK;
}

ZQKAPI uint32_t UTReleaseMap(CMMapHandle* handle) {
  zqk::guardExportVoid([&] {
    CharMapLock lock;
    if (!handle) return;
    for (int i = 0; i < 2; ++i) {
      if (handle->key[i] == 0xFFFF) continue;
      if (handle->page[i]) --handle->page[i]->refCount;
      handle->key[i] = 0xFFFF;
      handle->page[i] = nullptr;
    }
    if (handle->set) --handle->set->refCount;
    handle->set = nullptr;
  });
  return UTERR_OK;
}

ZQKAPI void UTMapCharRtn(CMMapHandle* handle, uint16_t character, uint32_t* out) {
  if (!out) return;
  (void)mapCharPage(handle, character, out);
}

ZQKAPI uint32_t UTMapDBText(uint16_t* text, uint32_t count, UTCharSetId fromId, UTCharSetId toId) {
  fromId = UTGetUnknownCharSet(fromId);
  toId = UTGetUnknownCharSet(toId);
  if (fromId == toId) return UTERR_OK;
  CMMapSetSpec spec;
  std::memset(&spec, 0, offsetof(CMMapSetSpec, targets) + sizeof(UTCharSetId));
  spec.size = CMMAPSET_SPECSIZE;
  spec.substitution = CMGetGlobalUnMappableChar();
  spec.targetCount = 1;
  spec.callerValue = 0;
  spec.source = fromId;
  spec.targets[0] = toId;
  CMMapHandle handle;
  UTCreateMap(&handle, &spec);
  // Pages by high byte, from the handle's slots and every page this call
  // met: a run of characters of known pages costs no call and no lock.
  const CMPage* pages[256] = {};
  for (int i = 0; i < 2; ++i)
    if (handle.key[i] != 0xFFFF) pages[handle.key[i] >> 8] = handle.page[i];
  for (uint32_t i = 0; text && i < count; ++i) {
    const uint16_t u = text[i];
    const CMPage* p = pages[u >> 8];
    if (!p) {
      uint32_t out = 0;
      p = mapCharPage(&handle, u, &out);
      if (!p) {
        text[i] = uint16_t(out >> 16);
        continue;
      }
      pages[u >> 8] = p;
    }
    text[i] = p->entries[u & 0xFF].code;
  }
  UTReleaseMap(&handle);
  return UTERR_OK;
}

}  // extern "C"
