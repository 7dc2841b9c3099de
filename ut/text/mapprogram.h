// The map-program interpreter: turns the byte code of one character map into
// its table of 256 16-bit codes. The library's loader and the map-file
// generator share it, so a generated program is checked by the same code
// that later reads it.
//
// A program writes a table that starts all zero, with a write index that
// starts at 1; every operand is big-endian. Opcodes:
//   0, 12-255  skipped                1  end of program
//   2          entry i = i for all    3  u16 v: every entry = v
//   4  u32 id: copy the whole table of map id (nothing when it does not exist)
//   5  u8 i: index = i                6  u16 v: entry[index++] = v
//   7  u8 n, n x u16: n entries from the list
//   8  u8 n, u16 v: n entries v, v + 1, v + 2, ...
//   9  u8 n, u8 hi, n x u8 lo: n entries (hi << 8) | lo
//   10 u8 n, u16 v: n entries v
//   11 u32 id, u8 first, u8 last, u8 from: entries first..last = entries
//      from.. of map id's table (nothing when that map does not exist)
// The code 0xFFFF in a table marks a byte that has no character.
//
// The program's bytes are outside data: it stops at the end of its own bytes
// (an operand that runs past the end ends it), and every write and read stays
// inside the 256 entries (writes past entry 255 are dropped, a copy range
// that runs past either table is cut at its end, last below first copies
// nothing).
#ifndef ZQK_TEXT_MAPPROGRAM_H
#define ZQK_TEXT_MAPPROGRAM_H

#include <cstddef>
#include <cstdint>

namespace zqk::text {

constexpr size_t kMapEntries = 256;
constexpr uint16_t kUnmappable = 0xFFFF;

enum class MapOp : uint8_t {
  end = 1,
  identity = 2,
  fill = 3,
  copyMap = 4,
  setIndex = 5,
  put = 6,
  list = 7,
  ascending = 8,
  sameHigh = 9,
  repeat = 10,
  copyRange = 11,
};

// Gives the table of another map for opcodes 4 and 11, or null when that map
// does not exist. Setting *stop ends the program as failed: the map being
// built cannot exist (its copies form a cycle).
using MapResolver = const uint16_t* (*)(void* context, uint32_t id, bool* stop);

// Runs the program into table (zeroed first). Returns false only when the
// resolver stopped it; a program that ends early still yields its table.
[[nodiscard]] bool CMRunMapProgram(const uint8_t* program, size_t size, uint16_t table[kMapEntries],
                                 MapResolver resolve, void* context);

}  // namespace zqk::text

#endif
