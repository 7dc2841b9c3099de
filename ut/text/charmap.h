// Character maps (internal view): the process-wide state, the map records,
// the reverse-table cache and the map sets.
//
// A map is a table of 256 codes: entry b is the Unicode code point of byte b
// of a single-byte set, or of trail byte b under one lead byte of a
// double-byte set (map id = set id | lead). Nine maps are built in
// (text/builtinmaps.h); the others come from the map file "CMMAP000.BIN" in
// the toolkit directory, whose directory is merged into the records on the
// first lookup that the built-in records cannot answer. Tables load on first
// use; a reverse table (256 pairs {code, byte}, by code, the lowest byte first
// among equal codes) is built on demand into a cache of 1,000 entries.
//
// Every function here expects the lock "Data.CharMap" held (CharMapLock),
// except CMGetMapTableLocked, which takes it. Deep failures raise bail-outs:
// 13 for no memory, 0x900 when the map file cannot be opened.
#ifndef ZQK_TEXT_CHARMAP_H
#define ZQK_TEXT_CHARMAP_H

#include <cstddef>
#include <cstdint>

#include "text/builtinmaps.h"
#include "text/mapprogram.h"
#include "zqkut/charmap.h"
#include "zqkut/io.h"

struct CMMapSet {
  uint16_t refCount;
  CMMapSetSpec spec;   // targetCount already clamped to 512
  uint16_t subIndex;   // the substitution: target index and code
  uint16_t subCode;
  CMPage* pages;
  CMMapSet* next;
};
static_assert(sizeof(CMMapSet) == 2088, "a map set is 2,088 bytes");

namespace zqk::text {

constexpr uint32_t kUnicode = 0x14B00000;
constexpr uint32_t kWantUnicode = 0x400;
constexpr size_t kCacheEntries = 1000;
constexpr uint32_t kMaxLoadedTables = 1000;
constexpr size_t kTableBytes = 1024;  // allocation of a table or reverse table

// CMState.flags
constexpr uint32_t kStateMerged = 1;
constexpr uint32_t kStateInitialised = 2;

// CMMapRecord.flags and CMCacheEntry.flags: bit 0 loaded, bit 1 pinned; the
// number of pins is kept in bits 16-31 so that nested pins of one id stack.
constexpr uint32_t kLoaded = 1;
constexpr uint32_t kPinned = 2;
constexpr uint32_t kPinShift = 16;

// Loads the table of a file map; 0 or 18.
using CMLoader = uint32_t (*)(uint32_t id, uint16_t* table);

struct CMMapRecord {
  uint32_t id;
  uint32_t useCount;  // loads since the last eviction pass
  uint32_t flags;
  uint16_t* table;    // 256 codes, inside allocation
  const BuiltinProgram* program;  // built-in maps
  CMLoader loader;                // file maps
  void* allocation;               // kTableBytes
};

struct CMReversePair {
  uint16_t code;
  uint16_t byte;
};

struct CMCacheEntry {
  uint32_t id;  // 0: free
  uint32_t useCount;
  uint32_t flags;
  void* allocation;
  CMReversePair* reverse;
};

struct CMDirEntry {
  uint32_t id;
  uint32_t offset;
};

// Global data 3. Modules may write unmappableCharSet and unmappableCode
// through UTGetGlobalData, so the leading fields keep their places.
struct CMState {
  uint32_t flags;
  uint16_t unmappableChar;     // the global unmappable character (Unicode)
  uint32_t unmappableCharSet;  // a set that has its own code for it ...
  uint16_t unmappableCode;     // ... and that code
  IOHandle* mapFile;
  uint8_t header[24];          // the first 24 bytes of the map file
  CMMapSet* sets;
  CMDirEntry* directory;       // programCount + 1 entries
  CMMapRecord* records;        // global data 4, or the merged array
  CMMapRecord* merged;
  uint16_t loadedCount;
  uint16_t recordCount;
  uint16_t programCount;
  uint16_t largestProgram;     // bytes
  void* lock;                  // "Data.CharMap"
};
static_assert(offsetof(CMState, unmappableChar) == 4 && offsetof(CMState, unmappableCharSet) == 8 &&
                  offsetof(CMState, unmappableCode) == 12 && offsetof(CMState, mapFile) == 16,
              "CMState leading fields");

CMState& mapState();
CMCacheEntry* mapCache();  // kCacheEntries

// Holds "Data.CharMap" for its scope (nothing before UTMapInit created it).
class CharMapLock {
 public:
  CharMapLock();
  ~CharMapLock();
  CharMapLock(const CharMapLock&) = delete;
  CharMapLock& operator=(const CharMapLock&) = delete;

 private:
  void* lock_;
  void (*unlock_)(void*);
};

// The table of map id (mode bit 0: its reverse table, as CMReversePair
// pairs). Bit 0x400 of the id is ignored. 0, or 18 for id 0, an id no record
// holds, or a map that cannot be loaded. The pointer stays valid until the
// next call that may load or build a table.
[[nodiscard]] uint32_t CMGetMapTable(uint32_t id, const uint16_t** table, uint16_t mode);
// The same for callers outside the character maps: takes the lock, turns a
// bail-out into its code, and copies the table into copy when copy is not
// null (256 codes, or 512 units for a reverse table).
[[nodiscard]] uint32_t CMGetMapTableLocked(uint32_t id, uint16_t mode, uint16_t* copy);

// Forward and reverse table, or null.
const uint16_t* forwardTable(uint32_t id);
const CMReversePair* reverseTable(uint32_t id);

// Merges the map file's directory into the records (once).
void CMLoadMapDirectory();
// The record of id, or null.
CMMapRecord* CMFindRecord(uint32_t id);
// Index range [first, last) of the records whose ids have the upper 16 bits
// of id (after the merge).
void recordRange(uint32_t id, size_t* first, size_t* last);
void CMPinMap(uint32_t id);
void CMUnpinMap(uint32_t id);

// Pins an id for its scope.
class MapPin {
 public:
  explicit MapPin(uint32_t id) : id_(id) { CMPinMap(id_); }
  ~MapPin() { CMUnpinMap(id_); }
  MapPin(const MapPin&) = delete;
  MapPin& operator=(const MapPin&) = delete;

 private:
  uint32_t id_;
};

// Whether b's codes are a's bytes plus an offset *offset (key: the page).
bool CMIdsCompatible(uint32_t a, uint32_t b, uint16_t key, uint16_t* offset);
bool CMIsSymbolCharset(uint32_t id);
// Sets the set's substitution for the Unicode character c.
void CMChooseSubstitute(CMMapSet* set, uint16_t c);
// Frees every set with its pages.
void freeMapSets();

// Translates ch through handle under the lock, catching every failure:
// returns the page that holds it (null on failure) and sets *out.
CMPage* mapCharPage(CMMapHandle* handle, uint16_t ch, uint32_t* out) noexcept;

}  // namespace zqk::text

#endif
