// Map-program encoder of the map-file generator: the shortest program (under
// the costs below) that builds a given table with the interpreter of
// ut/text/mapprogram.h.
#ifndef ZQK_TOOLS_CMMAPGEN_ENCODER_H
#define ZQK_TOOLS_CMMAPGEN_ENCODER_H

#include <cstdint>
#include <vector>

namespace cmmapgen {

// Encodes table. With base non-null, the program may start by copying map
// baseId, whose table is base (opcode 4); it does so when that is shorter.
std::vector<uint8_t> encodeMap(const uint16_t table[256], const uint16_t* base, uint32_t baseId);

}  // namespace cmmapgen

#endif
