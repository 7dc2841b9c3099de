// Font-alias tables: queries, edits, comma lists, defaults, deep copy and
// the file form. Name and item comparisons fold A-Z only, as the runtime's
// case-insensitive 16-bit comparison does in the C locale.
#include "options/fontalias.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/guard.h"
#include "zqkut/resources.h"

namespace zqk::options {
namespace {

// Keeps font names and their comma-separated alias lists in parallel slots, each text in a fixed
// block that ends in a NUL. count says how many slots are live; removing or clearing entries
// leaves the blocks with their slots, and ensureBlocks uses them again. Queries and edits arrive
// as requests whose flags choose the action, and lookups run through findFontAlias.
// serialiseFontAliases and parseFontAliases convert both tables to and from bytes, display first.
// The exported functions check for null and pass on to the internal ones.
constexpr char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// "Arial" equals "ARIAL", but letters outside A-Z must match exactly, so an accented capital
// differs from its small form.
bool sameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The text at p up to its NUL, at most max units; empty for null.
std::u16string_view bounded(const char16_t* p, size_t max) {
  if (!p) return {};
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  return {p, n};
}

// Caps count, so that a table with a larger number in it does not lead the loops past the last
// slot.
uint32_t entries(const UTFontAliasTable& t) { return std::min(t.count, kAliasMaxEntries); }
// The result points into the slot's block and changes when the block is rewritten.
std::u16string_view nameOf(const UTFontAliasTable& t, uint32_t i) { return bounded(t.nameViews[i], kAliasTextMax); }
std::u16string_view listOf(const UTFontAliasTable& t, uint32_t i) { return bounded(t.aliasViews[i], kAliasTextMax); }

// Writes text cut to 127 units, its NUL and zeros to the end of the block.
void writeBlock(char16_t* block, std::u16string_view text) {
  if (!block) return;
  size_t n = std::min<size_t>(text.size(), kAliasTextMax);
  // memmove, because text may be a view of this very block.
  if (n) std::memmove(block, text.data(), n * sizeof(char16_t));
  std::fill(block + n, block + kAliasBlockUnits, u'\0');
}

// Copies text with its NUL into a request buffer of cap units.
void writeRequest(char16_t* out, size_t cap, std::u16string_view text) {
  // cap must be at least 1, or cap - 1 would wrap round.
  size_t n = std::min(text.size(), cap - 1);
  if (n) std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}

// Shared by the whole process. Blocks are released with std::free, so a replacement must return
// memory that std::free accepts.
BlockAllocator gAllocate = &std::calloc;

char16_t* newBlock() { return static_cast<char16_t*>(gAllocate(kAliasBlockUnits, sizeof(char16_t))); }

// names and aliases are the pointers that get freed; the views are what the rest of the code reads
// and writes through. Both are set together so that they name the same block.
void setSlot(UTFontAliasTable& t, uint32_t i, char16_t* name, char16_t* list) {
  t.names[i] = t.nameViews[i] = name;
  t.aliases[i] = t.aliasViews[i] = list;
}

// Gives slot i both blocks; on failure the slot is as it was.
bool ensureBlocks(UTFontAliasTable& t, uint32_t i) {
  char16_t* name = t.names[i] ? t.names[i] : newBlock();
  char16_t* list = t.aliases[i] ? t.aliases[i] : newBlock();
  if (!name || !list) {
    // Frees only what this call allocated. If the name block was there and the list block fails,
    // name equals t.names[i] and is kept.
    if (name != t.names[i]) std::free(name);
    if (list != t.aliases[i]) std::free(list);
    return false;
  }
  setSlot(t, i, name, list);
  return true;
}

// Calls f for each non-empty comma-separated item; stops when f answers true.
template <typename F>
bool anyItem(std::u16string_view list, F&& f) {
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(u',', pos);
    if (end == std::u16string_view::npos) end = list.size();
    // Skips empty items: "Arial,,Helv" yields the items at 0 and 7, and the empty one at 6 is
    // passed over.
    if (end > pos && f(list.substr(pos, end - pos))) return true;
    pos = end + 1;
  }
  return false;
}

// Moves the text of every entry after index one place down and drops the
// last one; its blocks stay with the slot.
void removeAt(UTFontAliasTable& t, uint32_t index) {
  uint32_t n = entries(t);
  if (index >= n) return;
  // Copies text between blocks rather than moving pointers, so each slot keeps its own blocks.
  // Removing index 0 of 3 copies slot 1 to 0 and slot 2 to 1, then sets count to 2.
  for (uint32_t j = index; j + 1 < n; ++j) {
    writeBlock(t.nameViews[j], nameOf(t, j + 1));
    writeBlock(t.aliasViews[j], listOf(t, j + 1));
  }
  t.count = n - 1;
}

// A known name gets the alias added to the end of its list unless it is there already; an unknown
// name goes to appendFontAlias as a new entry.
void addAlias(UTFontAliasTable& t, std::u16string_view name, std::u16string_view alias) {
  alias = alias.substr(0, kAliasTextMax);
  uint32_t index;
  if (findFontAlias(t, name, &index)) {
    // With blocks of 128 units, a list of 100 takes an alias of 26, as 100 + 1 + 26 + 1 = 128. One
    // of 27 is refused and the list stays as it was, not cut.
    std::u16string_view list = listOf(t, index);
    // list, comma, new text and NUL must fit the block.
    if (aliasListContains(list, alias) || list.size() + 1 + alias.size() + 1 > kAliasBlockUnits) return;
    if (!t.aliasViews[index]) return;
    char16_t* end = t.aliasViews[index] + list.size();
    *end++ = u',';
    if (!alias.empty()) std::memcpy(end, alias.data(), alias.size() * sizeof(char16_t));
    end[alias.size()] = 0;
    return;
  }
  (void)appendFontAlias(t, name, alias);
}

// Writes low byte first whatever the machine's byte order, and pads with zeros so that each text
// takes the same space.
void putLE16(std::vector<uint8_t>& out, std::u16string_view text) {
  for (uint32_t i = 0; i < kAliasBlockUnits; ++i) {
    char16_t c = i < text.size() ? text[i] : 0;
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

// Decodes one 256-byte block of little-endian text, keeping 127 units and a NUL.
void getLE16(char16_t* block, const uint8_t* in) {
  for (uint32_t i = 0; i < kAliasTextMax; ++i)
    block[i] = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
  // The last unit in the file is not read; the NUL goes in its place, so the text ends even if the
  // input has none.
  block[kAliasTextMax] = 0;
}

// Loader used when a caller passes none: every string is missing.
uint32_t missingStrings(uint32_t, char16_t* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
  return UTERR_STRINGMISSING;
}

}  // namespace

WordStringLoader resourceStrings() { return &UTGetWordString; }

void setAliasBlockAllocator(BlockAllocator allocator) { gAllocate = allocator ? allocator : &std::calloc; }

// The first match wins. index may be null, and it is left alone when nothing matches.
bool findFontAlias(const UTFontAliasTable& t, std::u16string_view name, uint32_t* index) {
  uint32_t n = entries(t);
  for (uint32_t i = 0; i < n; ++i) {
    if (sameText(nameOf(t, i), name)) {
      if (index) *index = i;
      return true;
    }
  }
  return false;
}

// The item is compared whole. An empty one, or one with a comma in it, is not found, because
// anyItem yields neither.
bool aliasListContains(std::u16string_view list, std::u16string_view item) {
  return anyItem(list, [&](std::u16string_view it) { return sameText(it, item); });
}

bool aliasListRemove(char16_t* list, std::u16string_view item) {
  std::u16string_view whole(list);
  // Without a match the list keeps its exact text, empty items included.
  if (!aliasListContains(whole, item)) return false;
  // The rebuilt text is never longer than the original, and each kept item
  // moves to an earlier or equal position, so it is built in place.
  char16_t* out = list;
  bool first = true;
  // Answers false for each item so that the walk reaches the end and drops repeats too: removing
  // "ARIAL" from "Arial,Helv,arial" leaves "Helv". Writing while walking works because out stays
  // at or before the current item and anyItem looks only ahead.
  anyItem(whole, [&](std::u16string_view it) {
    if (sameText(it, item)) return false;
    if (!first) *out++ = u',';
    std::memmove(out, it.data(), it.size() * sizeof(char16_t));
    out += it.size();
    first = false;
    return false;
  });
  *out = 0;
  return true;
}

// An empty alias removes the entry at once. Otherwise only that alias goes, and the entry follows
// when its list becomes empty: "Helv,Swiss" without "Helv" stays as "Swiss", and taking "Swiss"
// out then removes the entry.
void removeFontAliasEntry(UTFontAliasTable& t, std::u16string_view alias, uint32_t index) {
  if (index >= entries(t)) return;
  if (!alias.empty()) {
    char16_t* list = t.aliasViews[index];
    if (!list || !aliasListRemove(list, alias) || list[0] != 0) return;
  }
  removeAt(t, index);
}

// Blanks every slot, not just the live ones, and keeps the blocks for later use;
// freeFontAliasTable is the one that gives them back.
void clearFontAliases(UTFontAliasTable& t) {
  for (uint32_t i = 0; i < kAliasMaxEntries; ++i) {
    writeBlock(t.nameViews[i], {});
    writeBlock(t.aliasViews[i], {});
  }
  t.count = 0;
}

void freeFontAliasTable(UTFontAliasTable& t) {
  for (uint32_t i = 0; i < kAliasMaxEntries; ++i) {
    std::free(t.names[i]);
    std::free(t.aliases[i]);
    // Clearing the pointers makes a second call harmless and lets ensureBlocks allocate afresh.
    setSlot(t, i, nullptr, nullptr);
  }
  t.count = 0;
}

// Does not look for an existing entry of the same name; addAlias does that before calling.
Append appendFontAlias(UTFontAliasTable& t, std::u16string_view name, std::u16string_view list) {
  uint32_t n = entries(t);
  if (n >= kAliasMaxEntries) return Append::Full;
  if (!ensureBlocks(t, n)) return Append::NoMemory;
  writeBlock(t.nameViews[n], name);
  writeBlock(t.aliasViews[n], list);
  // Raised last, so an append that fails leaves the number of entries as it was.
  t.count = n + 1;
  return Append::Added;
}

// The flags are tested in this order and the first one set decides. When a list or entry is not
// there, the request's buffers keep what the caller put in them, while a failed find sets index to
// 0xFFFFFFFF.
void queryFontAlias(UTFontAliasRequest& r, const UTFontAliasTable& t) {
  std::u16string_view name = bounded(r.name, kAliasTextMax);
  uint32_t index = 0;
  if (r.flags & UTFA_QUERY_COUNT) {
    r.index = entries(t);
  } else if (r.flags & UTFA_QUERY_LIST) {
    if (findFontAlias(t, name, &index)) writeRequest(r.aliases, std::size(r.aliases), listOf(t, index));
  } else if (r.flags & UTFA_QUERY_ENTRY) {
    if (r.index < entries(t)) {
      writeRequest(r.aliases, std::size(r.aliases), listOf(t, r.index));
      writeRequest(r.name, std::size(r.name), nameOf(t, r.index));
    }
  } else if (r.flags & UTFA_QUERY_FIND) {
    r.index = findFontAlias(t, name, &index) ? index : 0xFFFFFFFFu;
  }
}

// As in the query, the first flag set in this order decides. For a removal, empty alias text means
// the whole entry, and other text is taken as one item.
void editFontAlias(UTFontAliasRequest& r, UTFontAliasTable& t, uint32_t displayGroup,
                   WordStringLoader strings) {
  std::u16string_view name = bounded(r.name, kAliasTextMax);
  std::u16string_view aliases = bounded(r.aliases, std::size(r.aliases));
  uint32_t index = 0;
  if (r.flags & UTFA_EDIT_CLEAR) {
    clearFontAliases(t);
  } else if (r.flags & UTFA_EDIT_REMOVEINDEX) {
    removeAt(t, r.index);
  } else if (r.flags & UTFA_EDIT_REMOVE) {
    if (!findFontAlias(t, name, &index)) return;
    if (aliases.empty())
      removeFontAliasEntry(t, {}, index);
    else if (aliasListContains(listOf(t, index), aliases))
      removeFontAliasEntry(t, aliases, index);
  } else if (r.flags & UTFA_EDIT_ADD) {
    addAlias(t, name, aliases);
  } else if (r.flags & UTFA_EDIT_RESET) {
    // Loading rewrites only the slots it fills, so the others are blanked first.
    clearFontAliases(t);
    loadDefaultFontAliases(t, displayGroup, strings);
  }
}

void loadDefaultFontAliases(UTFontAliasTable& t, uint32_t displayGroup, WordStringLoader strings) {
  const AliasDefaultIds& ids = displayGroup ? kDisplayAliasDefaults : kPrintAliasDefaults;
  if (!strings) strings = &missingStrings;
  char16_t countText[5] = {};
  // The count is itself a string resource. A missing or non-numeric one becomes 0 and the table
  // ends up empty.
  strings(ids.count, countText, 5);
  countText[4] = 0;
  uint32_t n = std::min(decimalToNumber(std::u16string_view(countText)), kAliasMaxEntries);
  t.count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!ensureBlocks(t, i)) bailOut(UTERR_OUTOFMEMORY);
    // Blanks the blocks first, so a loader that writes nothing leaves empty text and not the
    // slot's old text.
    writeBlock(t.nameViews[i], {});
    writeBlock(t.aliasViews[i], {});
    // The string ids run in step with the slots: entry i takes ids.names + i and ids.lists + i.
    strings(ids.names + i, t.nameViews[i], kAliasBlockUnits);
    strings(ids.lists + i, t.aliasViews[i], kAliasBlockUnits);
    // Ends both texts even if the loader filled the whole block.
    t.nameViews[i][kAliasTextMax] = 0;
    t.aliasViews[i][kAliasTextMax] = 0;
    // Grows with each finished entry, so when ensureBlocks fails count covers only complete ones.
    t.count = i + 1;
  }
}

uint32_t copyFontAliasTables(UTOptionSet& dst, const UTOptionSet& src) {
  // Must come before the memset, which would wipe the source as well.
  if (&dst == &src) return UTERR_OK;
  // The old pointers are dropped, not freed, so that appending allocates new blocks instead of
  // writing into ones that dst may share with src. Blocks owned by dst alone must be freed before
  // the call.
  std::memset(&dst.data.displayAliases, 0, sizeof(UTFontAliasTable));
  std::memset(&dst.data.printAliases, 0, sizeof(UTFontAliasTable));
  const UTFontAliasTable* from[] = {&src.data.displayAliases, &src.data.printAliases};
  UTFontAliasTable* to[] = {&dst.data.displayAliases, &dst.data.printAliases};
  for (int k = 0; k < 2; ++k) {
    uint32_t n = entries(*from[k]);
    for (uint32_t i = 0; i < n; ++i) {
      if (appendFontAlias(*to[k], nameOf(*from[k], i), listOf(*from[k], i)) != Append::Added) {
        // A failure in either table empties both, so dst is not left with half a copy.
        freeFontAliasTable(dst.data.displayAliases);
        freeFontAliasTable(dst.data.printAliases);
        return UTERR_NOMEMORY;
      }
    }
  }
  return UTERR_OK;
}

bool layoutCarriesFontAliases(uint32_t sizeWord) { return sizeWord == UT_OPTIONDATA_SIZE || sizeWord == 8768; }

// The field has no NUL when all four bytes are used, hence the bounded scan. "NONE" is not a
// number and gives 0.
uint32_t parseAliasCount(const uint8_t field[4]) {
  size_t n = 0;
  while (n < 4 && field[n] != 0) ++n;
  return decimalToNumber(std::string_view(reinterpret_cast<const char*>(field), n));
}

void serialiseFontAliases(const UTFontAliasTable& display, const UTFontAliasTable& print,
                          std::vector<uint8_t>& out) {
  for (const UTFontAliasTable* t : {&display, &print}) {
    uint32_t n = entries(*t);
    // An empty table is written as the word NONE. With 12 entries the four bytes are '1', '2' and
    // two zeros.
    char field[5] = "NONE";
    if (n != 0) {
      std::memset(field, 0, sizeof field);
      UTNumberToDecimal(n, field);
    }
    out.insert(out.end(), field, field + 4);
    for (uint32_t i = 0; i < n; ++i) {
      putLE16(out, nameOf(*t, i));
      putLE16(out, listOf(*t, i));
    }
  }
}

uint32_t parseFontAliases(std::span<const uint8_t> bytes, UTFontAliasTable& display, UTFontAliasTable& print) {
  // The old contents go before anything is read, so they are lost even if parsing fails. Entries
  // read before an error stay in the tables.
  freeFontAliasTable(display);
  freeFontAliasTable(print);
  size_t pos = 0;
  for (UTFontAliasTable* t : {&display, &print}) {
    // The subtraction cannot wrap, since pos moves only past bytes already checked to be there.
    if (bytes.size() - pos < 4) return UTERR_EOF;
    uint32_t n = std::min(parseAliasCount(bytes.data() + pos), kAliasMaxEntries);
    pos += 4;
    for (uint32_t i = 0; i < n; ++i) {
      if (bytes.size() - pos < kAliasEntryFileBytes) return UTERR_EOF;
      if (!ensureBlocks(*t, i)) return UTERR_NOMEMORY;
      getLE16(t->nameViews[i], bytes.data() + pos);
      getLE16(t->aliasViews[i], bytes.data() + pos + kAliasEntryFileBytes / 2);
      pos += kAliasEntryFileBytes;
      t->count = i + 1;
    }
  }
  return UTERR_OK;
}

// Accepts digits only: "128" builds up as 1, 12, 128, while "12a", a sign or a blank makes the
// whole result 0. Empty text is 0 too.
uint32_t decimalToNumber(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

uint32_t decimalToNumber(std::u16string_view text) {
  uint32_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + static_cast<uint32_t>(c - u'0');
  }
  return v;
}

}  // namespace zqk::options

using namespace zqk::options;

extern "C" {

void UTQueryFontAlias(UTFontAliasRequest* request, UTFontAliasTable* table) {
  if (request && table) queryFontAlias(*request, *table);
}

void UTEditFontAlias(UTFontAliasRequest* request, UTFontAliasTable* table, uint32_t displayGroup) {
  if (request && table) editFontAlias(*request, *table, displayGroup, resourceStrings());
}

int32_t UTFindFontAlias(UTFontAliasTable* table, const ZQKWCHAR* name, uint32_t* index) {
  return table && name && findFontAlias(*table, name, index) ? 1 : 0;
}

int32_t UTAliasListContains(const ZQKWCHAR* list, const ZQKWCHAR* item) {
  return list && item && aliasListContains(list, item) ? 1 : 0;
}

int32_t UTAliasListRemove(ZQKWCHAR* list, const ZQKWCHAR* item) {
  return list && item && aliasListRemove(list, item) ? 1 : 0;
}

void UTRemoveFontAliasEntry(UTFontAliasTable* table, const ZQKWCHAR* alias, uint32_t index) {
  // A null alias is turned into an empty one, which removes the whole entry.
  if (table) removeFontAliasEntry(*table, alias ? std::u16string_view(alias) : std::u16string_view(), index);
}

void UTClearFontAliases(UTFontAliasTable* table) {
  if (table) clearFontAliases(*table);
}

void UTLoadDefaultFontAliases(UTFontAliasTable* table, uint32_t displayGroup) {
  if (table) loadDefaultFontAliases(*table, displayGroup, resourceStrings());
}

void UTFreeFontAliases(UTOptionSet* set) {
  if (!set) return;
  freeFontAliasTable(set->data.displayAliases);
  freeFontAliasTable(set->data.printAliases);
}

UTERR UTCopyFontAliases(UTOptionSet* dst, UTOptionSet* src) {
  if (!dst || !src) return UTERR_NOMEMORY;
  return copyFontAliasTables(*dst, *src);
}

uint32_t UTDecimalToNumber(const char* text) { return text ? decimalToNumber(std::string_view(text)) : 0; }

uint32_t UTDecimalToNumberW(const ZQKWCHAR* text) {
  return text ? decimalToNumber(std::u16string_view(text)) : 0;
}

// text must have room for 11 characters, as the largest value, 4294967295, has ten digits and a
// NUL follows.
void UTNumberToDecimal(uint32_t value, char* text) {
  char digits[10];
  int n = 0;
  // Runs at least once, so 0 becomes "0".
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The digits came out last first: 305 was stored as 5, 0, 3 and is turned round here.
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
}

}  // extern "C"
