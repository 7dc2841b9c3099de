// Character maps: start and stop, the map records, the map file's directory
// and programs, table loading with its eviction pass, and the reverse-table
// cache.
//
// The map file is outside data. Its directory is checked before it is
// trusted (first offset at least 32 so that it holds two entries, offsets
// non-decreasing and inside the file, no program longer than 65,535 bytes,
// a record count that fits 16 bits); a file that fails the check, like one
// whose header does not match, holds no maps. Program bytes are run by the
// bounded interpreter of text/mapprogram.h. Maps whose programs copy each
// other in a cycle do not exist, and a copy nested deeper than kMaxLoadDepth
// finds nothing.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/globals.h"
#include "foundation/guard.h"
#include "text/charmap.h"
#include "text/mapprogram.h"
#include "zqkut/resources.h"

namespace zqk::text {
namespace {

CMState gState{};
CMMapRecord gRecords[kBuiltinMapCount]{};  // global data 4
CMCacheEntry gCache[kCacheEntries]{};      // global data 5

constexpr uint8_t kMagic[5] = {0xFF, 'Z', 'Q', 'K', 0xFF};
constexpr uint32_t kOpenProbe = IOOPEN_READ;
constexpr uint32_t kOpenDirectory = IOOPEN_READ | IOOPEN_RANDOMACCESS | IOOPEN_READCACHE;
constexpr uint32_t kMapFileStringId = 0x10075;  // "CMMAP000.BIN"
constexpr size_t kPathUnits = 4096;
constexpr int kMaxLoadDepth = 16;

// Publishes the three globals at load, so that UTGetGlobalData hands them
// out before UTMapInit too.
struct Publish {
  Publish() {
    foundation::publishGlobal(UTGD_CHARMAPSTATE, &gState);
    foundation::publishGlobal(UTGD_CHARMAPRECORDS, gRecords);
    foundation::publishGlobal(UTGD_CHARMAPCACHE, gCache);
  }
} gPublish;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;

template <class T>
HeapPtr<T> allocate(size_t count) {
  HeapPtr<T> p(static_cast<T*>(std::malloc(std::max<size_t>(count, 1) * sizeof(T))));
  if (!p) bailOut(UTERR_NOMEMORY);
  return p;
}

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

uint32_t pinCount(uint32_t flags) { return flags >> kPinShift; }
bool pinned(uint32_t flags) { return pinCount(flags) != 0; }
void pin(uint32_t& flags) { flags = ((pinCount(flags) + 1) << kPinShift) | (flags & 0xFFFF) | kPinned; }
void unpin(uint32_t& flags) {
  uint32_t n = pinCount(flags);
  if (n == 0) return;
  --n;
  flags = (n << kPinShift) | (flags & 0xFFFF & ~(n ? 0 : kPinned));
}

// ---- the map file ----

// The map file's path: the toolkit directory and string 117. False when the
// toolkit directory is unknown (a bare name would open in the working
// directory).
bool CMGetMapFilePath(char16_t* path, size_t units) {
  uint32_t n = UTGetKLPXPath(path, uint32_t(units));
  if (n == 0 || n + 16 >= units) return false;
  char16_t name[16] = {};
  if (UTGetWordString(kMapFileStringId, name, 16) != UTERR_OK || name[0] == 0) return false;
  std::memcpy(path + n, name, sizeof name);
  path[n + 15] = 0;
  return true;
}

IOHandle* openMapFile(uint32_t flags) {
  char16_t path[kPathUnits];
  if (!CMGetMapFilePath(path, kPathUnits)) return nullptr;
  IOHandle* h = nullptr;
  if (IOOpen(&h, IOSPEC_UNICODEPATH, path, flags) != IOERR_OK) return nullptr;
  return h;
}

void closeMapFile() {
  if (gState.mapFile) gState.mapFile->Close(gState.mapFile);
  gState.mapFile = nullptr;
}

void ensureMapFile(uint32_t flags) {
  if (!gState.mapFile) gState.mapFile = openMapFile(flags);
  if (!gState.mapFile) bailOut(UTERR_NOCHARMAPFILE);
}

bool seekMapFile(uint64_t offset) {
  IOHandle* h = gState.mapFile;
  if (h->GetInfo(h, IOINFO_SEEK64, nullptr) == IOERR_OK) return h->Seek64(h, 0, int64_t(offset)) == IOERR_OK;
  return offset <= INT32_MAX && h->Seek(h, 0, int32_t(offset)) == IOERR_OK;
}

// Reads exactly n bytes at the position.
bool readMapFile(void* buffer, uint32_t n) {
  IOHandle* h = gState.mapFile;
  auto* p = static_cast<uint8_t*>(buffer);
  while (n) {
    uint32_t got = 0;
    if (h->Read(h, p, n, &got) != IOERR_OK || got == 0 || got > n) return false;
    p += got;
    n -= got;
  }
  return true;
}

bool mapFileSize(uint64_t* size) {
  IOHandle* h = gState.mapFile;
  if (h->GetInfo(h, IOINFO_SIZE64, size) == IOERR_OK) return true;
  uint32_t s32 = 0;
  if (h->GetInfo(h, IOINFO_SIZE, &s32) != IOERR_OK) return false;
  *size = s32;
  return true;
}

// The checked directory: entries and the largest program, or false.
bool readDirectory(CMDirEntry** out, uint32_t* count, uint32_t* largest) {
  uint64_t fileSize = 0;
  if (!seekMapFile(0) || !readMapFile(gState.header, sizeof gState.header)) return false;
  if (std::memcmp(gState.header, kMagic, sizeof kMagic) != 0) return false;
  if (!mapFileSize(&fileSize)) return false;
  uint32_t first = be32(gState.header + 20);
  // Two entries at least (one map and the closing entry); the directory ends
  // where the first program begins, inside the file.
  if (first < 32 || first > fileSize) return false;
  uint32_t n = (first - 16) / 8;
  if (n - 1 > 0xFFFFu - kBuiltinMapCount) return false;  // the record count is 16-bit
  HeapPtr<uint8_t> raw = allocate<uint8_t>(size_t(n) * 8);
  if (!seekMapFile(16) || !readMapFile(raw.get(), n * 8)) return false;
  HeapPtr<CMDirEntry> dir = allocate<CMDirEntry>(n);
  uint32_t big = 0;
  for (uint32_t i = 0; i < n; ++i) {
    CMDirEntry& e = dir.get()[i];
    e = {be32(raw.get() + 8 * i), be32(raw.get() + 8 * i + 4)};
    bool ok = i == 0 ? e.offset == first : e.offset >= dir.get()[i - 1].offset;
    if (!ok || e.offset > fileSize) return false;
    if (i) big = std::max(big, e.offset - dir.get()[i - 1].offset);
  }
  if (big > 0xFFFF) return false;
  *out = dir.release();
  *count = n;
  *largest = big;
  return true;
}

// ---- records ----

uint32_t CMLoadFileMap(uint32_t id, uint16_t* table);

// The built-in records, as UTMapInit copies them into global data 4.
void resetBuiltinRecords() {
  for (size_t i = 0; i < kBuiltinMapCount; ++i)
    gRecords[i] = {kBuiltinMaps[i].id, 0, 0, nullptr, &kBuiltinMaps[i].program, nullptr, nullptr};
}

void freeRecordTable(CMMapRecord& r) {
  if (r.allocation) {
    std::free(r.allocation);
    if (gState.loadedCount) --gState.loadedCount;
  }
  r.allocation = nullptr;
  r.table = nullptr;
  r.flags = 0;
  r.useCount = 0;
}

// Frees what the maps hold, apart from the lock, and returns to the
// built-in records.
void releaseState() {
  freeMapSets();
  closeMapFile();
  for (uint16_t i = 0; i < gState.recordCount && gState.records; ++i) freeRecordTable(gState.records[i]);
  std::free(gState.merged);
  gState.merged = nullptr;
  for (CMCacheEntry& e : gCache) std::free(e.allocation);
  std::memset(gCache, 0, sizeof gCache);
  std::free(gState.directory);
  gState.directory = nullptr;
  std::memset(gState.header, 0, sizeof gState.header);
  resetBuiltinRecords();
  gState.records = gRecords;
  gState.recordCount = kBuiltinMapCount;
  gState.loadedCount = 0;
  gState.programCount = 0;
  gState.largestProgram = 0;
  gState.flags = 0;
}

// Frees the least used loaded tables that no lookup holds.
void evictTables() {
  uint32_t m = UINT32_MAX;
  for (uint16_t i = 0; i < gState.recordCount; ++i) {
    const CMMapRecord& r = gState.records[i];
    if ((r.flags & kLoaded) && !pinned(r.flags)) m = std::min(m, r.useCount);
  }
  if (m == UINT32_MAX) return;
  for (uint16_t i = 0; i < gState.recordCount; ++i) {
    CMMapRecord& r = gState.records[i];
    if (!(r.flags & kLoaded) || pinned(r.flags)) continue;
    if (r.useCount == m) freeRecordTable(r);
    else r.useCount -= m;
  }
}

// The maps whose programs are running, innermost last. A program that asks
// for a map already on the stack closes a cycle: every map from that one up
// cannot exist.
struct LoadFrame {
  uint32_t id;
  bool failed;
};
LoadFrame gLoadStack[kMaxLoadDepth];
int gLoadDepth = 0;

const uint16_t* resolveForProgram(void*, uint32_t id, bool* stop) {
  id &= ~kWantUnicode;
  for (int i = 0; i < gLoadDepth; ++i) {
    if (gLoadStack[i].id != id) continue;
    for (int j = i; j < gLoadDepth; ++j) gLoadStack[j].failed = true;
    *stop = true;
    return nullptr;
  }
  return forwardTable(id);
}

// Loads the table of the record of id; false when it cannot be loaded.
bool loadRecord(uint32_t id) {
  CMMapRecord* r = CMFindRecord(id);
  ++r->useCount;
  if (gLoadDepth >= kMaxLoadDepth) return false;
  MapPin pinned(id);
  if (!r->allocation) {
    r->allocation = std::calloc(1, kTableBytes);
    if (!r->allocation) bailOut(UTERR_NOMEMORY);
    r->table = static_cast<uint16_t*>(r->allocation);
    ++gState.loadedCount;
  }
  if (gState.loadedCount - 1u > kMaxLoadedTables) evictTables();
  uint16_t* table = r->table;
  const BuiltinProgram* program = r->program;
  CMLoader loader = r->loader;
  struct Frame {
    explicit Frame(uint32_t id) { gLoadStack[gLoadDepth++] = {id, false}; }
    ~Frame() { --gLoadDepth; }
    bool failed() const { return gLoadStack[gLoadDepth - 1].failed; }
  } frame(id);
  bool ok = loader ? loader(id, table) == UTERR_OK
                   : CMRunMapProgram(program->bytes, program->size, table, resolveForProgram, nullptr);
  ok = ok && !frame.failed();
  // A nested lookup may have merged the directory, which moves the records.
  r = CMFindRecord(id);
  if (ok && r) r->flags |= kLoaded;
  return ok;
}

uint32_t CMLoadFileMap(uint32_t id, uint16_t* table) {
  ensureMapFile(kOpenProbe);
  uint32_t i = 0;
  while (i < gState.programCount && gState.directory[i].id != id) ++i;
  if (i == gState.programCount) return UTERR_GENERAL;
  uint32_t offset = gState.directory[i].offset;
  uint32_t size = gState.directory[i + 1].offset - offset;
  HeapPtr<uint8_t> buffer(static_cast<uint8_t*>(std::malloc(std::max<size_t>(gState.largestProgram, 1))));
  if (!buffer) {
    closeMapFile();
    bailOut(UTERR_NOMEMORY);
  }
  if (size > gState.largestProgram || !seekMapFile(offset) || !readMapFile(buffer.get(), size)) return UTERR_GENERAL;
  return CMRunMapProgram(buffer.get(), size, table, resolveForProgram, nullptr) ? UTERR_OK : UTERR_GENERAL;
}

// ---- reverse tables ----

CMCacheEntry* findCacheEntry(uint32_t id) {
  for (CMCacheEntry& e : gCache)
    if (e.id == id) return &e;
  return nullptr;
}

// A free cache entry, or the least used unpinned one moved to the end.
CMCacheEntry* takeCacheEntry() {
  for (CMCacheEntry& e : gCache)
    if (e.id == 0) return &e;
  uint32_t m = UINT32_MAX;
  for (const CMCacheEntry& e : gCache)
    if (!pinned(e.flags)) m = std::min(m, e.useCount);
  if (m == UINT32_MAX) bailOut(UTERR_GENERAL);  // every entry pinned: not reachable with 1,000 entries
  size_t victim = 0;
  for (size_t i = kCacheEntries - 1; i >= 1; --i) {
    if (!pinned(gCache[i].flags) && gCache[i].useCount == m) {
      victim = i;
      break;
    }
  }
  CMCacheEntry saved = gCache[victim];
  std::memmove(gCache + victim, gCache + victim + 1, (kCacheEntries - 1 - victim) * sizeof(CMCacheEntry));
  gCache[kCacheEntries - 1] = saved;
  for (CMCacheEntry& e : gCache) {
    if (pinned(e.flags) || e.useCount <= 1) continue;
    e.useCount = e.useCount <= m + 1 ? 1 : e.useCount - m;
  }
  return &gCache[kCacheEntries - 1];
}

void CMBuildReverseTable(const uint16_t* forward, CMReversePair* out) {
  for (uint32_t b = 0; b < kMapEntries; ++b) out[b] = {forward[b], uint16_t(b)};
  std::stable_sort(out, out + kMapEntries, [](const CMReversePair& a, const CMReversePair& b) { return a.code < b.code; });
}

}  // namespace

CMState& mapState() { return gState; }
CMCacheEntry* mapCache() { return gCache; }

CharMapLock::CharMapLock() : lock_(gState.lock), unlock_(nullptr) {
  const SYSLockTable* t = foundation::lockTable();
  if (!lock_ || !t || !t->Lock || !t->Unlock) {
    lock_ = nullptr;
    return;
  }
  unlock_ = t->Unlock;
  t->Lock(lock_);
}

CharMapLock::~CharMapLock() {
  if (lock_) unlock_(lock_);
}

CMMapRecord* CMFindRecord(uint32_t id) {
  CMMapRecord* first = gState.records;
  CMMapRecord* last = first + (first ? gState.recordCount : 0);
  CMMapRecord* r = std::lower_bound(first, last, id, [](const CMMapRecord& a, uint32_t v) { return a.id < v; });
  return r != last && r->id == id ? r : nullptr;
}

void recordRange(uint32_t id, size_t* first, size_t* last) {
  CMMapRecord* b = gState.records;
  CMMapRecord* e = b + (b ? gState.recordCount : 0);
  uint32_t lo = id & 0xFFFF0000u;
  auto less = [](const CMMapRecord& a, uint32_t v) { return a.id < v; };
  *first = size_t(std::lower_bound(b, e, lo, less) - b);
  *last = lo == 0xFFFF0000u ? size_t(e - b) : size_t(std::lower_bound(b, e, lo + 0x10000u, less) - b);
}

void CMPinMap(uint32_t id) {
  for (CMCacheEntry& e : gCache)
    if (e.id == id) pin(e.flags);
  for (uint16_t i = 0; i < gState.recordCount && gState.records; ++i)
    if (gState.records[i].id == id) pin(gState.records[i].flags);
}

void CMUnpinMap(uint32_t id) {
  for (CMCacheEntry& e : gCache)
    if (e.id == id) unpin(e.flags);
  for (uint16_t i = 0; i < gState.recordCount && gState.records; ++i)
    if (gState.records[i].id == id) unpin(gState.records[i].flags);
}

void CMLoadMapDirectory() {
  if (gState.flags & kStateMerged) return;
  ensureMapFile(kOpenDirectory);
  CMDirEntry* dir = nullptr;
  uint32_t n = 0, largest = 0;
  // A file that fails the checks stays open and holds no maps.
  if (!readDirectory(&dir, &n, &largest)) {
    gState.flags |= kStateMerged;
    return;
  }
  size_t files = n - 1;
  auto* merged = static_cast<CMMapRecord*>(std::calloc(kBuiltinMapCount + files, sizeof(CMMapRecord)));
  if (!merged) {
    std::free(dir);
    bailOut(UTERR_NOMEMORY);
  }
  // Built-in records keep their tables; file entries with a built-in id are
  // dropped; the rest are inserted in id order, equal ids after each other.
  size_t count = 0;
  for (size_t i = 0; i < gState.recordCount; ++i) merged[count++] = gState.records[i];
  for (size_t i = 0; i < files; ++i) {
    bool builtin = false;
    for (size_t b = 0; b < kBuiltinMapCount && !builtin; ++b) builtin = kBuiltinMaps[b].id == dir[i].id;
    if (!builtin) merged[count++] = {dir[i].id, 0, 0, nullptr, nullptr, CMLoadFileMap, nullptr};
  }
  std::stable_sort(merged, merged + count, [](const CMMapRecord& a, const CMMapRecord& b) { return a.id < b.id; });
  for (CMMapRecord& r : gRecords) r.table = nullptr, r.allocation = nullptr, r.flags = 0;
  gState.directory = dir;
  gState.programCount = uint16_t(files);
  gState.largestProgram = uint16_t(largest);
  gState.merged = merged;
  gState.records = merged;
  gState.recordCount = uint16_t(count);
  gState.flags |= kStateMerged;
}

uint32_t CMGetMapTable(uint32_t id, const uint16_t** table, uint16_t mode) {
  id &= ~kWantUnicode;
  *table = nullptr;
  if (id == 0 || !(gState.flags & kStateInitialised)) return UTERR_GENERAL;
  bool reverse = mode & 1;
  if (reverse) {
    if (CMCacheEntry* e = findCacheEntry(id)) {
      ++e->useCount;
      *table = reinterpret_cast<const uint16_t*>(e->reverse);
      return UTERR_OK;
    }
  }
  CMMapRecord* r = CMFindRecord(id);
  if (!r && !(gState.flags & kStateMerged)) {
    CMLoadMapDirectory();
    r = CMFindRecord(id);
  }
  if (!r) return UTERR_GENERAL;
  if (!(r->flags & kLoaded)) {
    if (!loadRecord(id)) return UTERR_GENERAL;
    r = CMFindRecord(id);
  }
  if (!reverse) {
    *table = r->table;
    return UTERR_OK;
  }
  const uint16_t* forward = r->table;
  CMCacheEntry* e = takeCacheEntry();
  e->id = id;
  e->useCount = 1;
  e->flags = 0;
  if (!e->allocation) {
    e->allocation = std::malloc(kTableBytes);
    if (!e->allocation) {
      e->id = 0;
      bailOut(UTERR_NOMEMORY);
    }
  }
  e->reverse = static_cast<CMReversePair*>(e->allocation);
  CMBuildReverseTable(forward, e->reverse);
  *table = reinterpret_cast<const uint16_t*>(e->reverse);
  return UTERR_OK;
}

const uint16_t* forwardTable(uint32_t id) {
  const uint16_t* t = nullptr;
  return CMGetMapTable(id, &t, 0) == UTERR_OK ? t : nullptr;
}

const CMReversePair* reverseTable(uint32_t id) {
  const uint16_t* t = nullptr;
  return CMGetMapTable(id, &t, 1) == UTERR_OK ? reinterpret_cast<const CMReversePair*>(t) : nullptr;
}

uint32_t CMGetMapTableLocked(uint32_t id, uint16_t mode, uint16_t* copy) {
  uint32_t result = UTERR_GENERAL;
  CharMapLock lock;
  try {
    const uint16_t* t = nullptr;
    result = CMGetMapTable(id, &t, mode);
    if (result == UTERR_OK && copy) std::memcpy(copy, t, (mode & 1) ? kTableBytes : kMapEntries * 2);
  } catch (const BailOutException& e) {
    result = e.code() & 0x0FFFFFFF;
  } catch (const std::bad_alloc&) {
    result = UTERR_NOMEMORY;
  }
  return result;
}

}  // namespace zqk::text

using namespace zqk::text;

extern "C" {

ZQKAPI uint32_t UTMapInit(void) {
  return zqk::guardExport<uint32_t>(UTERR_GENERAL, [](uint32_t&) -> uint32_t {
    void *state = nullptr, *records = nullptr, *cache = nullptr;
    UTGetGlobalData(UTGD_CHARMAPSTATE, &state);
    UTGetGlobalData(UTGD_CHARMAPRECORDS, &records);
    UTGetGlobalData(UTGD_CHARMAPCACHE, &cache);
    if (!state || !records || !cache) return UTERR_GENERAL;
    const SYSLockTable* t = zqk::foundation::lockTable();
    if (!gState.lock && t && t->Create) gState.lock = t->Create("Data.CharMap");
    CharMapLock lock;
    // Also lets go of what an earlier start built when no stop came between.
    releaseState();
    gState.flags = kStateInitialised;
    IOHandle* h = openMapFile(kOpenProbe);
    if (!h) return UTERR_NOCHARMAPFILE;
    h->Close(h);
    return UTERR_OK;
  });
}

ZQKAPI uint32_t UTMapDeInit(void) {
  zqk::guardExportVoid([] {
    {
      CharMapLock lock;
      releaseState();
    }
    const SYSLockTable* t = zqk::foundation::lockTable();
    if (gState.lock && t && t->Destroy) t->Destroy(gState.lock);
    gState.lock = nullptr;
  });
  return UTERR_OK;
}

ZQKAPI void CMSetGlobalUnMappableChar(uint16_t character) {
  std::atomic_ref<uint16_t>(gState.unmappableChar).store(character, std::memory_order_relaxed);
}

ZQKAPI uint16_t CMGetGlobalUnMappableChar(void) {
  return std::atomic_ref<uint16_t>(gState.unmappableChar).load(std::memory_order_relaxed);
}

}  // extern "C"
