// The options profile file: the global option set kept from one run to the
// next in the data directory (string id 0x10073, the module's MD5 name with
// ".opt").
//
// The file holds the option block byte for byte (15,896 bytes, its first
// word the size), then the display and the print font-alias tables. A file
// whose size word names one of the thirteen older layouts is converted; any
// other size keeps the defaults.
//
// The file is outside data: any program of the user can write it. A read
// zeroes the address slots before anything can follow them, drops ids the
// library does not know (and repeats) from both id lists, and gives every
// field that fails its check (unterminated text, a length beyond its field,
// a directory that cannot be used, a language suffix that is not a plain
// name) the default value. A block shorter than its layout is not used.
#ifndef ZQK_OPTIONS_PROFILE_H
#define ZQK_OPTIONS_PROFILE_H

#include <cstdint>
#include <span>
#include <vector>

#include "zqkut/io.h"
#include "zqkut/options.h"

namespace zqk::options {

// Bytes of the alias part of a file at most: two count fields and 100
// entries in each table.
constexpr uint32_t kAliasPartMax = 2 * (4 + 100 * 512);

// Fills set, a new set that holds no blocks yet, from an open profile file
// (the caller holds the option semaphore): the block of the current layout, or the defaults with an
// older layout converted over them, then the font-alias tables, the resets
// and checks, the filter word, the time zone and the localisation library.
// False when not even the size word could be read (set untouched).
[[nodiscard]] bool readProfile(UTOptionSet& set, IOHandle* file);

// Replaces both font-alias tables of set with those behind the block of the
// file's layout (the current one and the 8,768-byte one carry them). A
// failed or short read leaves both tables empty.
void readAliasPart(UTOptionSet& set, IOHandle* file);

// Clears in set the values a save never keeps: option 0x52A39, 0x52A32,
// bit 0x4 of the misc flags, 0x5283C, 67 and the first byte of option 132;
// a time zone above 96 becomes 61440 (the system's).
void clearUnkeptValues(UTOptionData& d);

// The bytes of a profile file for set: the stored image of the block
// (zeros in the address slots and the alias tables) and the alias part.
std::vector<uint8_t> profileImage(const UTOptionSet& set);

// Writes image (block and alias part) to file from offset 0; false when a
// seek or a write failed or came back short.
[[nodiscard]] bool writeProfile(IOHandle* file, std::span<const uint8_t> image);

}  // namespace zqk::options

#endif
