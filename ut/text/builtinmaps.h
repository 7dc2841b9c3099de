// The nine character maps built into the library, as map programs (the
// interpreter of text/mapprogram.h runs them). The programs are generated
// into builtinmaps.cpp by tools/cmmapgen from tools/cmmap_manifest.txt.
#ifndef ZQK_TEXT_BUILTINMAPS_H
#define ZQK_TEXT_BUILTINMAPS_H

#include <cstddef>
#include <cstdint>

namespace zqk::text {

struct BuiltinProgram {
  const uint8_t* bytes;
  size_t size;
};

struct BuiltinMap {
  uint32_t id;
  BuiltinProgram program;
};

constexpr size_t kBuiltinMapCount = 9;

// In ascending id order: 0x00080101, 0x00080109, 0x10000100, 0x11B50100,
// 0x13520100, 0x14E40100, 0x201A0100, 0x40250100, 0x80000100.
extern const BuiltinMap kBuiltinMaps[kBuiltinMapCount];

}  // namespace zqk::text

#endif
