// Font-alias tables: a font name mapped to a comma-separated list of
// substitute names, one table for printing and one for display in every
// option set (UTFontAliasTable inside UTOptionData).
//
// Entry text is 16-bit, at most 127 units and a NUL, in 256-byte heap blocks
// that stay with their slot once allocated. Every function here keeps the
// table invariant: each entry below count has both blocks, and the views
// equal the owning pointers. Tables handed in from outside are still read
// defensively (count clamped to 100, a missing block reads as empty text).
//
// File form (behind the option block in the options profile file): for the
// display table and then the print table, a 4-byte count field (decimal
// digits NUL-terminated when shorter than 4 bytes, or "NONE" for 0), then
// for each entry 256 bytes of name and 256 bytes of alias list, both
// little-endian 16-bit text NUL-terminated within their 256 bytes.
#ifndef ZQK_OPTIONS_FONTALIAS_H
#define ZQK_OPTIONS_FONTALIAS_H

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "zqkut/options.h"

namespace zqk::options {

constexpr uint32_t kAliasMaxEntries = UT_FONTALIAS_MAX;
constexpr uint32_t kAliasBlockUnits = UT_FONTALIAS_TEXT_UNITS;   // 256 bytes
constexpr uint32_t kAliasTextMax = UT_FONTALIAS_TEXT_UNITS - 1;  // units before the NUL
constexpr uint32_t kAliasEntryFileBytes = 2 * kAliasBlockUnits * 2;
// Offset of the tables in the options profile file.
constexpr uint32_t kAliasFileOffset = UT_OPTIONDATA_SIZE;

// String ids of a group's defaults: the count, then name i and list i at
// base + i.
struct AliasDefaultIds {
  uint32_t count;
  uint32_t names;
  uint32_t lists;
};
constexpr AliasDefaultIds kDisplayAliasDefaults{0x159D8, 0x15A3C, 0x15AA0};
constexpr AliasDefaultIds kPrintAliasDefaults{0x15B04, 0x15B68, 0x15BCC};

// Reads one 16-bit string resource into buffer (size in units, counting the
// NUL); leaves an empty string when the resource is missing.
using WordStringLoader = uint32_t (*)(uint32_t id, char16_t* buffer, uint32_t size);

// The loader of the toolkit's string resources.
WordStringLoader resourceStrings();

void queryFontAlias(UTFontAliasRequest& request, const UTFontAliasTable& table);
void editFontAlias(UTFontAliasRequest& request, UTFontAliasTable& table, uint32_t displayGroup,
                   WordStringLoader strings);

// Replaces the table's entries with the defaults of the group (1 display,
// 0 print). No memory raises the bail-out 30; the entries loaded so far stay.
void loadDefaultFontAliases(UTFontAliasTable& table, uint32_t displayGroup, WordStringLoader strings);

bool findFontAlias(const UTFontAliasTable& table, std::u16string_view name, uint32_t* index);
bool aliasListContains(std::u16string_view list, std::u16string_view item);
// list holds a NUL-terminated string; rewritten in place when an item matched.
bool aliasListRemove(char16_t* list, std::u16string_view item);
void removeFontAliasEntry(UTFontAliasTable& table, std::u16string_view alias, uint32_t index);
void clearFontAliases(UTFontAliasTable& table);

// Frees every slot's blocks and empties the table.
void freeFontAliasTable(UTFontAliasTable& table);

// Appends an entry (texts cut to 127 units). Full when the table holds 100
// entries; NoMemory leaves the table unchanged.
enum class Append { Added, Full, NoMemory };
Append appendFontAlias(UTFontAliasTable& table, std::u16string_view name, std::u16string_view list);

// Deep copy of both tables of src into dst. dst's tables are emptied without
// being freed (they hold no blocks of their own); 0, or 13 with both emptied.
[[nodiscard]] uint32_t copyFontAliasTables(UTOptionSet& dst, const UTOptionSet& src);

// Whether a profile file whose block has this size word carries the tables.
bool layoutCarriesFontAliases(uint32_t sizeWord);

// The count of a 4-byte count field: its bytes up to the first NUL as a
// decimal number; "NONE", empty text or any non-digit gives 0.
uint32_t parseAliasCount(const uint8_t field[4]);

// Appends the file form of both tables to out.
void serialiseFontAliases(const UTFontAliasTable& display, const UTFontAliasTable& print,
                          std::vector<uint8_t>& out);

// Replaces both tables (their blocks are freed first) from the file form in
// bytes. At most 100 entries are taken per table; every text keeps at most
// 127 units. 0; 31 when the bytes end before a count field or an entry (the
// entries read so far stay); 13 when a block cannot be allocated.
[[nodiscard]] uint32_t parseFontAliases(std::span<const uint8_t> bytes, UTFontAliasTable& display,
                                        UTFontAliasTable& print);

// The allocator of entry blocks (calloc semantics; calloc by default), so
// that tests can make allocations fail. Null restores calloc.
using BlockAllocator = void* (*)(size_t count, size_t size);
void setAliasBlockAllocator(BlockAllocator allocator);

uint32_t decimalToNumber(std::string_view text);
uint32_t decimalToNumber(std::u16string_view text);

}  // namespace zqk::options

#endif
