// Older layouts of the option block in the options profile file.
//
// A profile file whose size word is not 15,896 holds the block of an older
// release, identified by that size. Thirteen such layouts are converted:
// byte ranges of the older block are copied into the current block (which
// holds the defaults by then) in a fixed order, and the older boolean words
// of the spreadsheet options each add one bit to the spreadsheet flags
// word. Every other size is not converted.
#ifndef ZQK_OPTIONS_PROFILECONVERT_H
#define ZQK_OPTIONS_PROFILECONVERT_H

#include <cstdint>
#include <span>

#include "options/optiondata.h"
#include "zqkut/options.h"

namespace zqk::options {

// Bytes [from, from + length) of the older block go to [to, to + length)
// of the current one.
struct LayoutCopy {
  uint16_t to;
  uint16_t from;
  uint16_t length;
};

// The bit is ORed into the spreadsheet flags word when the older block's
// u32 at `from` is not zero.
struct LayoutFlag {
  uint32_t bit;
  uint16_t from;
};

struct OldLayout {
  uint32_t size;                      // size word and length of the older block
  std::span<const LayoutCopy> copies; // in the order they are applied
  std::span<const LayoutFlag> flags;
  ByteRange zeroed;                   // cleared after the copies (width 0: none)
};

// The thirteen older layouts.
std::span<const OldLayout> oldLayouts();
// The layout of a size word, or null.
const OldLayout* findOldLayout(uint32_t size);

// Set-here id slots of the current block that the layout's copies overwrite
// (the count word and ids from the start of the list); 0 when they leave
// the list alone.
uint32_t setHereSlotsCopied(const OldLayout& layout);

// Applies the layout's copies and flags to d. image holds layout.size bytes.
void convertOldLayout(const OldLayout& layout, const uint8_t* image, UTOptionData& d);

}  // namespace zqk::options

#endif
