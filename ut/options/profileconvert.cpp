// The conversion table of the older option block layouts.
#include "options/profileconvert.h"

#include <cstring>

#include "options/optiontable.h"

namespace zqk::options {
namespace {

using C = LayoutCopy;
using F = LayoutFlag;

constexpr C k15256[] = {{808, 496, 7308},    {8120, 7808, 400},   {8728, 8416, 1212}, {10252, 9624, 2648},
                        {12904, 12272, 2684}, {15592, 14960, 28}, {15632, 15000, 256}};

constexpr C k15016[] = {{808, 496, 6824},   {7648, 7352, 4},     {7632, 7332, 4},    {7636, 7340, 12},
                        {7656, 7360, 460},  {8120, 7824, 400},   {11084, 10468, 496}, {10252, 9636, 832},
                        {15592, 14976, 28}, {15008, 14392, 580}, {15624, 15008, 8}};
constexpr F k15016Flags[] = {{0x10, 7336}, {0x1, 7320}, {0x2, 7324}, {0x4, 7356}, {0x8, 7328}};

constexpr C k14968[] = {{808, 488, 6824},   {7648, 7344, 4},     {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7352, 460},  {8120, 7816, 392},   {11084, 10440, 496}, {10252, 9608, 832},
                        {15592, 14928, 20}, {15612, 14952, 8},   {15008, 14360, 564}, {15576, 14924, 4},
                        {15580, 14948, 4},  {15624, 14960, 8}};

constexpr C k14368[] = {{808, 488, 6824},  {7648, 7344, 4},   {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7352, 460}, {8120, 7816, 400}, {11084, 10448, 496}, {10252, 9616, 832}};

constexpr C k14304[] = {{808, 488, 6824},  {7648, 7344, 4},   {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7352, 460}, {8120, 7816, 400}, {11084, 10392, 496}, {10252, 9560, 832}};

// The spreadsheet booleans of the layouts from 14,968 to 14,304 bytes.
constexpr F kFiveFlags[] = {{0x10, 7328}, {0x1, 7312}, {0x2, 7316}, {0x4, 7348}, {0x8, 7320}};

constexpr C k12176[] = {{808, 488, 6824},  {7648, 7344, 4},   {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7348, 460}, {8120, 7808, 344}, {11084, 10384, 496}, {10252, 9552, 832}};

constexpr C k10808[] = {{808, 488, 6824},  {7648, 7344, 4},   {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7348, 460}, {8120, 7808, 336}, {11084, 10312, 496}, {10252, 9480, 832}};

constexpr C k10784[] = {{808, 488, 6824},  {7648, 7344, 4},   {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7348, 460}, {8120, 7808, 312}, {11084, 10288, 496}, {10252, 9456, 832}};

constexpr C k10440[] = {{808, 488, 6824},  {7648, 7344, 4},  {7632, 7324, 4},    {7636, 7332, 12},
                        {7656, 7348, 460}, {8120, 7808, 44}, {11084, 9944, 496}, {10252, 9112, 832}};

constexpr C k10424[] = {{808, 488, 6824},  {7648, 7344, 4},  {7632, 7324, 4},    {7636, 7332, 12},
                        {7656, 7348, 460}, {8120, 7808, 44}, {11084, 9928, 496}, {10252, 9096, 832}};

constexpr C k10624[] = {{808, 488, 6824},  {7648, 7344, 4},  {7632, 7324, 4},     {7636, 7332, 12},
                        {7656, 7348, 460}, {8120, 7808, 44}, {11084, 10128, 496}, {10252, 9296, 832}};

constexpr C k10608[] = {{808, 488, 6824},  {7648, 7344, 4},  {7632, 7324, 4},   {7636, 7332, 12},
                        {7656, 7348, 400}, {8064, 7748, 52}, {8120, 7800, 400}, {11084, 10112, 496},
                        {10252, 9280, 832}};

// The spreadsheet booleans of the layouts from 12,176 to 10,608 bytes.
constexpr F kFourFlags[] = {{0x10, 7328}, {0x1, 7312}, {0x2, 7316}, {0x8, 7320}};

constexpr C k8768[] = {{808, 88, 6768},   {7584, 6856, 48}, {7648, 6936, 4},    {7632, 6916, 4},   {7636, 6924, 12},
                       {7656, 6940, 460}, {8120, 7400, 36}, {11084, 7436, 496}, {10252, 7932, 832}};
constexpr F k8768Flags[] = {{0x10, 6920}, {0x1, 6904}, {0x2, 6908}, {0x8, 6912}};

constexpr OldLayout kLayouts[] = {
    {15256, k15256, {}, {15624, 8}},
    {15016, k15016, k15016Flags, {}},
    {14968, k14968, kFiveFlags, {}},
    {14368, k14368, kFiveFlags, {}},
    {14304, k14304, kFiveFlags, {}},
    {12176, k12176, kFourFlags, {}},
    {10808, k10808, kFourFlags, {}},
    {10784, k10784, kFourFlags, {}},
    {10440, k10440, kFourFlags, {}},
    {10424, k10424, kFourFlags, {}},
    {10624, k10624, kFourFlags, {}},
    {10608, k10608, kFourFlags, {}},
    {8768, k8768, k8768Flags, {}},
};

constexpr uint32_t kSpreadsheetFlags = fieldOffset(0x52905);
constexpr uint32_t kSetHereCountOffset = offsetof(UTOptionData, setHereCount);
constexpr uint32_t kSetHereIdsOffset = offsetof(UTOptionData, setHereIds);

// Every copy and flag stays inside both blocks.
constexpr bool layoutsInBounds() {
  for (const OldLayout& l : kLayouts) {
    if (l.size >= kBlockSize) return false;
    for (const LayoutCopy& c : l.copies)
      if (c.from + c.length > l.size || c.to + c.length > kBlockSize) return false;
    for (const LayoutFlag& f : l.flags)
      if (f.from + 4u > l.size) return false;
    if (l.zeroed.offset + l.zeroed.width > kBlockSize) return false;
  }
  return true;
}
static_assert(layoutsInBounds());
static_assert(std::size(kLayouts) == 13);

}  // namespace

std::span<const OldLayout> oldLayouts() { return kLayouts; }

const OldLayout* findOldLayout(uint32_t size) {
  for (const OldLayout& l : kLayouts)
    if (l.size == size) return &l;
  return nullptr;
}

uint32_t setHereSlotsCopied(const OldLayout& layout) {
  uint32_t slots = 0;
  for (const LayoutCopy& c : layout.copies) {
    const uint32_t end = c.to + c.length;
    if (c.to > kSetHereCountOffset || end <= kSetHereCountOffset) continue;
    const uint32_t n = end > kSetHereIdsOffset ? (end - kSetHereIdsOffset + 3) / 4 : 0;
    slots = std::max(slots, std::min(n, kListSlots));
  }
  return slots;
}

void convertOldLayout(const OldLayout& layout, const uint8_t* image, UTOptionData& d) {
  uint8_t* block = blockBytes(d);
  for (const LayoutCopy& c : layout.copies) std::memcpy(block + c.to, image + c.from, c.length);
  uint32_t word = load<uint32_t>(d, kSpreadsheetFlags);
  for (const LayoutFlag& f : layout.flags) {
    uint32_t v;
    std::memcpy(&v, image + f.from, 4);
    if (v != 0) word |= f.bit;
  }
  store<uint32_t>(d, kSpreadsheetFlags, word);
  std::memset(block + layout.zeroed.offset, 0, layout.zeroed.width);
}

}  // namespace zqk::options
