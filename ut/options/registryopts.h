// Registry-backed options (internal view): the options key of the current
// user, one subkey per section, and the rules by which a value is read into
// its option field.
//
// The options key is "Software\ZQK\Korvane\OEM99\Options" (built from the
// toolkit strings) and is kept in a key-path buffer that stores take
// "Data.Options" for. Section subkeys are opened, never created. The
// registry is self-completing: a value that is missing (or cannot be used
// as it stands) when it is read is written back with the value the field
// holds, so the key ends up listing every registry-backed option.
//
// Values are outside data. A value is used only when it has the kind its
// option expects: a REG_DWORD of 4 bytes, a REG_SZ that fits the field (its
// text always terminated inside the field), a REG_BINARY font of exactly 46
// bytes (its face terminated within its 40 bytes). Any other value counts
// as missing. The language suffix must be at most 6 letters, digits, '_' or
// '-', and directories must exist; a value that fails these checks leaves
// the field's own value and is not overwritten in the registry.
#ifndef ZQK_OPTIONS_REGISTRYOPTS_H
#define ZQK_OPTIONS_REGISTRYOPTS_H

#include <cstdint>
#include <string>

#include "options/optiontable.h"
#include "platform/registry.h"
#include "zqkut/options.h"

namespace zqk::options {

// Room of the key-path buffer, terminator included.
constexpr uint32_t kKeyPathSize = 260;

// The key path the options are read from (empty until one is set).
std::string optionsKeyPath();

// Name of a section subkey ("Documents" ... "Clipboard"), or null.
const char* sectionName(Section section);

// Value name, section name and value kind (1 REG_DWORD, 2 text, 3 font,
// 4 margins, 5 font-alias list) of a registry-backed id. False for other
// ids; *kind is 1 then.
bool optionNameFromId(uint32_t id, const char** valueName, const char** section, uint32_t* kind);

// Flags of one read: with kUseDefault a value that cannot be read gives the
// field the default, and with kWriteBack as well the default is written
// back. Without kUseDefault the field is left and the read reports false.
enum : uint32_t { kUseDefault = 0x1, kWriteBack = 0x2 };

// The readers of one value, by kind. Fields are bytes of the option block,
// possibly unaligned. Each answers whether the value was read and used.
bool UTRegReadDword(platform::HKEY key, const char* name, uint8_t* field, uint32_t def, uint32_t flags);
// Text of at most `limit` bytes (limit <= width) into a field of width bytes;
// accept, when given, decides whether a text read may be used.
using TextCheck = bool (*)(const char* text);
bool UTRegReadText(platform::HKEY key, const char* name, uint8_t* field, uint32_t width, uint32_t limit,
                 const char* def, uint32_t flags, TextCheck accept = nullptr);
bool UTRegReadFont(platform::HKEY key, const char* name, uint8_t* field, const UTOptionFont& def, uint32_t flags);
// The four margins "Top <name>", "Bottom <name>", "Left <name>" and
// "Right <name>" into four u32; true when all four were read.
bool UTRegReadMargins(platform::HKEY key, const char* name, uint8_t* field, const uint32_t (&def)[4],
                    uint32_t flags);
// Appends the values of an alias subkey (value name: the font; REG_SZ data:
// its comma-separated aliases) to the table, at most 100 entries of at most
// 127 units each. False when the enumeration failed or memory ran out.
bool UTRegReadFontAliases(platform::HKEY key, UTFontAliasTable& table);

// Clears the language suffix and reads "Resource File ID" of the "System"
// section into it, writing the suffix back when the value is missing. 0, or
// 18 when the options key or the section cannot be opened.
[[nodiscard]] uint32_t UTReadResourceFileId(UTOptionData& d);

// Reads every registry-backed option into the block, section by section,
// writing back what is missing. 0, or 18 when the options key or any
// section cannot be opened (the others are still read).
[[nodiscard]] uint32_t UTLoadRegistryOptions(UTOptionData& d);

// The registry start-up of the global set: sets the key path, reads the
// language suffix, stores the defaults, reads the registry options and hands
// the unmappable character on. 0 or the first failure (13 without a global
// set).
[[nodiscard]] uint32_t UTLoadRegistryDefaults();

// Where the unmappable character of the options goes once the registry has
// been read: the character maps' global unmappable character, unless a test
// installs another sink (null restores the character maps).
using UnmappableCharSink = void (*)(uint16_t character);
void setUnmappableCharSink(UnmappableCharSink sink);
// Hands the block's unmappable character to the sink, when one is installed.
void handOnUnmappableChar(const UTOptionData& d);

}  // namespace zqk::options

#endif
