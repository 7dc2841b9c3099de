// UTGetSystemError (Windows error numbers to toolkit codes) and
// UTErrorStringId (toolkit codes to the string ids of their messages).
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/lasterror.h"
#include "zqkut/foundation.h"
#include "zqkut/uterr.h"

namespace zqk::foundation {
namespace {

// Codes first..last map in order onto firstId... Sorted by first, disjoint.
struct IdRange {
  uint32_t first;
  uint32_t last;
  uint32_t firstId;
};

constexpr IdRange kStringIds[] = {
    {0, 0, 0x14394},       {1, 1, 0x143C4},       {2, 3, 0x143C7},       {4, 4, 0x143C6},
    {5, 6, 0x143D0},       {7, 7, 0x143B2},       {9, 11, 0x143B4},      {12, 12, 0x143B3},
    {13, 13, 0x143A8},     {14, 14, 0x143C5},     {15, 15, 0x14396},     {16, 16, 0x143B1},
    {17, 17, 0x143D8},     {19, 19, 0x143CF},     {20, 21, 0x14398},     {22, 23, 0x143D5},
    {24, 24, 0x1439B},     {25, 25, 0x1439D},     {26, 26, 0x143D9},     {27, 27, 0x143C9},
    {28, 28, 0x1439A},     {29, 29, 0x143D7},     {30, 30, 0x143A9},     {31, 31, 0x143BA},
    {32, 32, 0x14397},     {33, 33, 0x143D4},     {34, 34, 0x143B7},     {35, 35, 0x1439E},
    {36, 36, 0x143D3},     {37, 37, 0x1439C},     {38, 38, 0x143B8},     {39, 43, 0x143CA},
    {44, 44, 0x143DA},     {45, 45, 0x143D2},     {46, 46, 0x143AA},     {47, 47, 0x143B9},
    {48, 48, 0x143AB},     {49, 49, 0x1446F},     {50, 50, 0x1439F},     {51, 51, 0x1445E},
    {100, 100, 0x143DC},   {101, 101, 0x143E2},   {102, 102, 0x143DB},   {128, 135, 0x143A0},
    {146, 146, 0x14483},   {256, 260, 0x143AC},   {261, 261, 0x1449B},   {270, 270, 0x14459},
    {320, 328, 0x143BB},   {329, 329, 0x14465},   {336, 336, 0x14472},   {337, 337, 0x14482},
    {338, 338, 0x1447C},   {339, 341, 0x1447E},   {453, 454, 0x1446B},   {455, 455, 0x14474},
    {461, 463, 0x14486},   {480, 480, 0x14489},   {577, 577, 0x14473},   {640, 640, 0x1448A},
    {768, 774, 0x1448B},   {832, 832, 0x144A5},   {960, 977, 0x143DB},   {978, 978, 0x1446D},
    {1024, 1042, 0x143ED}, {1056, 1057, 0x14400}, {1280, 1288, 0x14402}, {1536, 1556, 0x1440B},
    {1558, 1573, 0x14420}, {1575, 1593, 0x14430}, {1594, 1597, 0x1444A}, {1598, 1598, 0x1444F},
    {1599, 1599, 0x1444E}, {1601, 1607, 0x14443}, {1608, 1614, 0x14450}, {1616, 1620, 0x1445F},
    {1621, 1621, 0x14467}, {1792, 1792, 0x14458}, {1793, 1793, 0x1445A}, {1794, 1795, 0x14470},
    {2048, 2056, 0x1449C}, {2304, 2304, 0x1445B}, {2560, 2561, 0x1445C}, {2816, 2816, 0x14464},
    {2817, 2817, 0x1446E}, {2818, 2818, 0x14466}, {3072, 3078, 0x14475}, {3328, 3328, 0x14481},
    {3584, 3585, 0x14484}, {3840, 3848, 0x14492},
};

// The message of every code without one of its own ("general failure").
constexpr uint32_t kGeneralStringId = 0x14395;

constexpr bool rangesSorted() {
  for (size_t i = 0; i < std::size(kStringIds); ++i) {
    if (kStringIds[i].last < kStringIds[i].first) return false;
    if (i > 0 && kStringIds[i].first <= kStringIds[i - 1].last) return false;
  }
  return true;
}
static_assert(rangesSorted(), "string id ranges must be sorted and disjoint");

uint32_t errorFromWindows(uint32_t winError) {
  using namespace platform::winerr;
  switch (winError) {
    case kSuccess: return UTERR_OK;
    case kInvalidFunction:
    case kInvalidParameter:
    case kInvalidName:
    case 124:  // ERROR_INVALID_LEVEL
    case 159:  // ERROR_BAD_THREADID_ADDR
    case 160:  // ERROR_BAD_ARGUMENTS
    case 161:  // ERROR_BAD_PATHNAME
      return UTERR_BADARG;
    case kFileNotFound:
    case kPathNotFound:
    case kTooManyOpenFiles: return UTERR_FILENOTFOUND;
    case kInvalidHandle: return UTERR_BADHANDLE;
    case kNotEnoughMemory:
    case kOutOfMemory: return UTERR_OUTOFMEMORY;
    case kHandleEof: return UTERR_EOF;
    case kUnexpectedNetError: return UTERR_NETWORK;
    case kOpenFailed: return UTERR_OPENFAILED;
    case kBufferOverflow:
    case kInsufficientBuffer: return UTERR_BUFFERTOOSMALL;
    case kModNotFound:
    case kProcNotFound: return UTERR_NOTFOUND;
    case kNotLocked: return UTERR_NOTLOCKED;
    default: return UTERR_GENERAL;
  }
}

}  // namespace
}  // namespace zqk::foundation

extern "C" {

uint32_t UTGetSystemError(void) { return zqk::foundation::errorFromWindows(zqk::platform::lastError()); }

uint32_t UTErrorStringId(uint32_t code) {
  using zqk::foundation::IdRange;
  const IdRange* end = std::end(zqk::foundation::kStringIds);
  // The first range whose last code is not below code.
  const IdRange* r = std::lower_bound(std::begin(zqk::foundation::kStringIds), end, code,
                                      [](const IdRange& range, uint32_t c) { return range.last < c; });
  if (r != end && r->first <= code) return r->firstId + (code - r->first);
  return zqk::foundation::kGeneralStringId;
}

}  // extern "C"
