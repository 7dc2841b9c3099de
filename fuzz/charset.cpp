// Feeds document text to the character-set services: UTF-16 to UTF-8 with
// a destination size from the input, double-byte widening for each
// double-byte set, font names and the size counters. Output is checked
// against the sizes the functions promise.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zqkut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t dstSize = data[0] | (data[1] << 8);
  data += 2;
  size -= 2;

  std::vector<char16_t> units(size / 2 + 1, 0);
  std::memcpy(units.data(), data, size / 2 * 2);
  std::vector<uint8_t> dst(dstSize ? dstSize : 1);
  uint32_t n = UTConvertUnicodeToUTF8(dst.data(), dstSize, units.data(), static_cast<uint32_t>(size / 2 * 2));
  if (dstSize && n != 0xFFFFFFFF && (n >= dstSize || dst[n] != 0)) __builtin_trap();
  if (UTUnicodeToUTF8StringSize(units.data(), static_cast<uint32_t>(units.size())) > 3 * units.size())
    __builtin_trap();
  UTCharSetFromName(units.data(), 0);

  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);
  std::vector<uint16_t> wide(bytes.size());
  for (uint32_t id : {0x13A40000u, 0x13A80000u, 0x13B50000u, 0x13B60000u, 0x14E40100u})
    UTMultiToDoubleByte(wide.data(), bytes.data(), id);
  UTAsciiToUTF8StringSize(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return 0;
}
