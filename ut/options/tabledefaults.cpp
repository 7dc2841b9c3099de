// The built-in defaults of the option table, stored into a block.
#include <cstring>

#include "options/optiondata.h"
#include "options/optionstore.h"
#include "platform/tempfile.h"

namespace zqk::options {
namespace {

// Stores one entry's default at its offset; the caller does the marking. None, Regional and
// MarkOnly store nothing, so the field keeps its bytes.
void storeDefault(UTOptionData& d, const OptionInfo& o) {
  uint8_t* f = blockBytes(d) + o.offset;
  const Default& def = o.def;
  switch (def.kind) {
    case DefaultKind::Values:
      // A 2-byte field takes the low half of values[0]; copying a whole 4-byte value would spill
      // into the two bytes after it.
      if (o.width == 2)
        store<uint16_t>(d, o.offset, static_cast<uint16_t>(def.values[0]));
      else
        std::memcpy(f, def.values, 4u * def.count);  // a Bit entry: its whole word
      break;
    case DefaultKind::Text:
      // Text starts def.at bytes into the field, so the room shrinks equally: width 64 with at 4
      // leaves 60.
      putText(f + def.at, o.width - def.at, def.text, o.width);
      break;
    case DefaultKind::Font: {
      UTOptionFont font{};
      std::memcpy(font.face, kDefaultFontFace, sizeof kDefaultFontFace);
      font.size = kDefaultFontSize;
      font.flags = kDefaultFontFlags;
      std::memcpy(f, &font, sizeof font);
      break;
    }
    case DefaultKind::TempDir:
      if (o.kind == Kind::TempDir) {
        store<uint32_t>(d, o.offset + layout::kTempDirType, 1);
        // Cleared first because the call's result is ignored: if it writes nothing, the path stays
        // empty.
        std::memset(f + layout::kTempDirPath, 0, layout::kTempDirPathSize);
        (void)platform::systemTempDirectory(reinterpret_cast<char*>(f + layout::kTempDirPath),
                                            layout::kTempDirPathSize);
      } else {
        std::memset(f, 0, o.width);
        (void)platform::systemTempDirectory(reinterpret_cast<char*>(f), o.width);
      }
      break;
    case DefaultKind::Zero:
      std::memset(f, 0, o.width);
      break;
    case DefaultKind::None:
    case DefaultKind::Regional:
    case DefaultKind::MarkOnly:
      break;
  }
}

}  // namespace

void fillTableDefaults(UTOptionData& d) {
  d.size = kBlockSize;
  d.pendingCount = 0;
  for (const OptionInfo& o : kOptions) {
    // Skipped entries are neither stored nor marked, whereas a MarkOnly entry passes and is marked
    // with its bytes untouched.
    if (o.def.kind == DefaultKind::None || o.def.kind == DefaultKind::Regional) continue;
    storeDefault(d, o);
    (void)markSetHere(d, o.id);
  }
  // Follows the loop, so no table default can overwrite it.
  store<uint32_t>(d, kReservedDefaultOne, 1);
}

}  // namespace zqk::options
