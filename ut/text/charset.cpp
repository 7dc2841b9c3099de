// Character-set ids: pseudo ids, the file-format id tables, double-byte lead
// and trail bytes, and the per-character font-class and script tests.
//
// The two directions of the file-id translation come from one table whose
// rows list, for each character set, every file id that gives it and the one
// file id it gives back; the directions are not inverses of each other.
#include <algorithm>
#include <array>

#include "foundation/globals.h"
#include "zqkut/charset.h"

namespace zqk::text {
namespace {

// The upper half of each id is 0x1000 plus the number in the constant's name: 0x1000 + 932 =
// 0x13A4. The tests below compare whole ids, so the low half has to match too.
constexpr UTCharSetId k932 = 0x13A40000, k936 = 0x13A80000, k949 = 0x13B50000, k950 = 0x13B60000;
constexpr UTCharSetId k1255 = 0x14E70100, k1256 = 0x14E80100;

struct FileIdRow {
  UTCharSetId id;
  // A row with five ids, such as the one for 0x14E40100, fills the array and has no closing 0.
  // Code that walks the list must therefore stop at the array's end as well.
  std::array<int16_t, 5> from;  // file ids that give the set; 0 ends the list
  int16_t to;                   // the file id the set gives
};

// The order of the rows doesn't matter: one direction scans them all and the other sorts its own
// copy. For example, 1117, 1119, 4072 and 4110 all give 0x000A0101, which gives back only 1119.
constexpr FileIdRow kFileIds[] = {
    {0x00010100, {4004}, 4004},
    {0x00020100, {4007, 4008}, 4008},
    {0x00080101, {4091, 4130}, 4091},
    {0x00080102, {4065, 4102}, 4065},
    {0x00080104, {4062, 4099}, 4062},
    {0x00080105, {4071, 4109}, 4071},
    {0x00080106, {4060, 4096}, 4060},
    {0x00080107, {4075, 4113}, 4075},
    {0x00080108, {4079, 4117}, 4079},
    {0x00080109, {4087, 4126}, 4087},
    {0x000A0101, {1117, 1119, 4072, 4110}, 1119},
    {0x000B000B, {4025}, 4025},
    {0x000C0101, {4015}, 4015},
    {0x000C0102, {4016}, 4016},
    {0x000C0103, {4017}, 4017},
    {0x0F0C0000, {1153, 4023}, 4023},
    {0x0F0D0000, {1111, 4014}, 4014},
    {0x10000100, {1170, 4000, 4002}, 4002},
    {0x12C40100, {4058, 4094}, 4058},
    {0x12C60100, {4019}, 4019},
    {0x12D00100, {4020, 4059, 4095}, 4059},
    {0x13540100, {4013, 4064, 4101}, 4013},
    {0x13570100, {4070, 4108}, 4070},
    {0x13590100, {4086, 4125}, 4086},
    {0x135E0100, {4078, 4116}, 4078},
    {0x13620100, {4084, 4123}, 4084},
    {0x136A0100, {4085, 4124}, 4085},
    {0x13A40000, {1110, 4009, 4120}, 4009},
    {0x13A80000, {1114, 4010, 4068, 4106}, 4010},
    {0x13B50000, {1115, 4011, 4083, 4122}, 4011},
    {0x13B60000, {1112, 4012, 4069}, 4012},
    {0x14B00000, {1113, 1181, 4003, 4105}, 4003},
    {0x14E20100, {1109, 4024, 4067, 4104}, 4024},
    {0x14E30100, {1116, 1118, 4074, 4112}, 1118},
    {0x14E40100, {1101, 1132, 1182, 4093, 4132}, 4093},
    {0x14E50100, {4077, 4115}, 4077},
    {0x14E60100, {4089, 4128}, 4089},
    {0x14E70100, {4018, 4118}, 4018},
    {0x14E80100, {4021, 4098}, 4021},
    {0x14E90100, {4063, 4100}, 4063},
    {0x14EA0100, {4090, 4129}, 4090},
    {0x15510000, {4082, 4121}, 4082},
    {0x40250100, {4026, 4038}, 4026},
    {0x41110100, {4027, 4039}, 4027},
    {0x41150100, {4028, 4040}, 4028},
    {0x41160100, {4029, 4041}, 4029},
    {0x41180100, {4030, 4042}, 4030},
    {0x411C0100, {4031, 4043}, 4031},
    {0x411D0100, {4032, 4044}, 4032},
    {0x41290100, {4033, 4045}, 4033},
    {0x41F40100, {1184, 4034}, 1184},
    {0x43660100, {4035, 4047}, 4035},
    {0x43670100, {4036, 4048}, 4036},
    {0x44020100, {4037, 4049}, 4037},
    {0x80000100, {4092, 4131}, 4092},
    {0x80030100, {4088, 4127}, 4088},
    {0x80050100, {4073, 4111}, 4073},
    {0x80060100, {4076, 4114}, 4076},
    {0x80070100, {4066, 4103}, 4066},
    {0x800A0100, {4061, 4097}, 4061},
    {0x800B0000, {4080, 4119}, 4080},
};

// Rows that exist only from character set to file id.
constexpr FileIdRow kToFileOnly[] = {
    {UTCS_ANSI, {}, 1170},
    {UTCS_ANSI2, {}, 4005},
};

struct FromFile {
  int16_t fileId;
  UTCharSetId id;
};

// Counts the used slots at compile time so that kFromFile has exactly that many entries. A larger
// array would keep entries with file id 0, which would sort to the front.
constexpr size_t countFromIds() {
  size_t n = 0;
  for (const FileIdRow& r : kFileIds)
    for (int16_t f : r.from) n += f != 0;
  return n;
}

// File id -> set, sorted by file id for binary search.
constexpr auto kFromFile = [] {
  std::array<FromFile, countFromIds()> a{};
  size_t n = 0;
  for (const FileIdRow& r : kFileIds)
    for (int16_t f : r.from)
      if (f) a[n++] = {f, r.id};
  std::sort(a.begin(), a.end(), [](const FromFile& x, const FromFile& y) { return x.fileId < y.fileId; });
  return a;
}();

// Runs at compile time, so a bad edit of kFileIds stops the build instead of giving wrong lookups.
constexpr bool tableIsConsistent() {
  // Sorting has put equal file ids next to each other, so comparing neighbours finds every repeat.
  for (size_t i = 1; i < kFromFile.size(); ++i)
    if (kFromFile[i].fileId == kFromFile[i - 1].fileId) return false;  // one set per file id
  for (size_t i = 0; i < std::size(kFileIds); ++i) {
    bool own = false;  // the file id a set gives back gives that set
    for (int16_t f : kFileIds[i].from) own = own || f == kFileIds[i].to;
    if (!own) return false;
    // UTFileIDFromCharSet stops at the first row with the id, so a second row for the same set
    // would never be reached.
    for (size_t j = 0; j < i; ++j)
      if (kFileIds[j].id == kFileIds[i].id) return false;
  }
  return true;
}
static_assert(tableIsConsistent(), "file-id table: repeated ids or a set whose file id gives another set");

// Both ends belong to the range.
bool inRange(uint32_t c, uint32_t lo, uint32_t hi) { return c >= lo && c <= hi; }

// Characters that East Asian fonts carry too, in U+00A0-U+017F.
bool sharedLatin1(uint32_t c) {
  switch (c) {
    case 0xA1: case 0xA4: case 0xA7: case 0xA8: case 0xAA: case 0xAD:
    case 0xD7: case 0xF7:
    case 0x100: case 0x101: case 0x113: case 0x11B: case 0x12B: case 0x144: case 0x148: case 0x14D: case 0x16B:
      return true;
    default:
      return inRange(c, 0xAF, 0xB4) || inRange(c, 0xB6, 0xBA) || inRange(c, 0xBC, 0xBF);
  }
}

// The first matching range decides, so the order counts. 0xF000-0xF0FF also lies inside the shared
// range 0xE000-0xF8FF and has to be tested before it. 0xA7 is shared and gives 1 or 3 depending on
// preferAsian, 0xA9 gives 3 either way, and 0x41 matches nothing and gives 6.
int16_t unicodeFontType(uint32_t c, bool preferAsian) {
  if (inRange(c, 0xF000, 0xF0FF)) return 5;
  if (inRange(c, 0x3000, 0x319F) || inRange(c, 0x3200, 0x32FF) || inRange(c, 0x4E00, 0x9FFF) ||
      inRange(c, 0xAC00, 0xD7A3) || inRange(c, 0xF900, 0xFAFF) || inRange(c, 0xFE20, 0xFE6F) ||
      inRange(c, 0xFF00, 0xFFEF))
    return 1;
  if (inRange(c, 0x03D0, 0x03FF) || inRange(c, 0x0500, 0x06FF) || inRange(c, 0x0900, 0x0D7F) ||
      inRange(c, 0x0E00, 0x0EFF) || inRange(c, 0x10A0, 0x11FF) || inRange(c, 0x1F00, 0x1FFF) ||
      inRange(c, 0xFFF0, 0xFFFD))
    return 3;
  bool shared = inRange(c, 0x02B0, 0x03CF) || inRange(c, 0x0400, 0x04FF) || inRange(c, 0x1E00, 0x1EFF) ||
                inRange(c, 0x2000, 0x27BF) || inRange(c, 0xE000, 0xF8FF) || inRange(c, 0xFB00, 0xFDFF) ||
                inRange(c, 0xFE70, 0xFEFE) || sharedLatin1(c) || c == 0x192 || inRange(c, 0x1FA, 0x1FF) ||
                c == 0x251 || c == 0x261;
  if (shared) return preferAsian ? 1 : 3;
  // Only characters that sharedLatin1 and the other shared tests turned down get here.
  if (inRange(c, 0x00A0, 0x02AF)) return 3;
  return 6;
}

}  // namespace
}  // namespace zqk::text

using namespace zqk::text;
using zqk::foundation::charSet;

extern "C" {

ZQKAPI UTCharSetId UTGetOSCharSet(void) { return charSet(UTGD_OSCHARSET); }

// Replaces a pseudo id with the set held in the globals. The result is not looked up again, and
// any other id comes back unchanged.
ZQKAPI UTCharSetId UTGetUnknownCharSet(UTCharSetId id) {
  switch (id) {
    case UTCS_ANSI:
    case UTCS_ANSI2: return charSet(UTGD_ANSICHARSET);
    case UTCS_OEM: return charSet(UTGD_OEMCHARSET);
    case UTCS_MAC: return charSet(UTGD_MACCHARSET);
    default: return id;
  }
}

// An id without an entry, 0 and negative values included, gives the pseudo id UTCS_ANSI2. A caller
// that needs a concrete set has to pass the result through UTGetUnknownCharSet.
ZQKAPI UTCharSetId UTCharSetFromFileID(int16_t fileId) {
  auto it = std::lower_bound(kFromFile.begin(), kFromFile.end(), fileId,
                             [](const FromFile& r, int16_t f) { return r.fileId < f; });
  return (it != kFromFile.end() && it->fileId == fileId) ? it->id : UTCS_ANSI2;
}

// A round trip can change the file id: 1170 gives 0x10000100, which gives back 4002.
ZQKAPI int16_t UTFileIDFromCharSet(UTCharSetId id) {
  for (const FileIdRow& r : kFileIds)
    if (r.id == id) return r.to;
  for (const FileIdRow& r : kToFileOnly)
    if (r.id == id) return r.to;
  return UTCS_FILEID_UNKNOWN;
}

// Sets other than these four have no lead bytes, so each of their bytes is a character of its own.
ZQKAPI int32_t UTIsLeadByte(UTCharSetId id, uint8_t b) {
  switch (id) {
    case k932: return inRange(b, 0x81, 0x9F) || inRange(b, 0xE0, 0xFC);
    case k936:
    case k949: return inRange(b, 0x81, 0xFE);
    case k950: return inRange(b, 0xA1, 0xC6) || inRange(b, 0xC9, 0xF9);
    default: return 0;
  }
}

// Lead and trail ranges overlap, and in k932 even 0x41 can be a trail byte. A byte's role
// therefore depends on the bytes before it, and text has to be walked from a known character
// start.
ZQKAPI int32_t UTIsTrailByte(UTCharSetId id, uint8_t b) {
  switch (id) {
    case k932: return inRange(b, 0x40, 0xFC) && b != 0x7F;
    case k936:
    case k949: return inRange(b, 0xA1, 0xFE);
    case k950: return inRange(b, 0x40, 0xFE) && b != 0x7F;
    default: return 0;
  }
}

// Writes one unit per character and a closing 0, so out never needs more units than in has bytes,
// terminator included. In k932 the bytes 41 82 A0 00 become 0x0041, 0x82A0, 0. A null in gives an
// empty string.
ZQKAPI void UTMultiToDoubleByte(uint16_t* out, const uint8_t* in, UTCharSetId id) {
  if (!out) return;
  while (in && *in) {
    uint8_t b = *in++;
    if (!UTIsLeadByte(id, b)) {
      *out++ = b;
      continue;
    }
    uint8_t trail = *in;  // taken as it stands, without the trail test
    *out++ = static_cast<uint16_t>((b << 8) | trail);
    // Stepping over this 0 would carry the loop past the end of the input.
    if (!trail) break;  // a lead before the terminator: its unit ends the string
    ++in;
  }
  *out = 0;
}

// The set alone decides, except for UTCS_UNICODE, where the character is looked at.
ZQKAPI int16_t UTDetermineAltFontType(uint16_t ch, UTCharSetId id, uint32_t preferAsian) {
  switch (id) {
    case k932: case k936: case k949: case k950: return 1;
    case k1255: case k1256: return 3;
    // UTCharSetFromName gives these sets for symbol, webdings and the three wingdings names.
    case 0x20000100: case 0x201C0100: case 0x201D0100: case 0x201E0100: case 0x201F0100: return 5;
    // Only the exact value 1 asks for the Asian type; other nonzero values count as no.
    case UTCS_UNICODE: return unicodeFontType(ch, preferAsian == 1);
    default: return 6;
  }
}

ZQKAPI int32_t UTIsAsian(uint16_t ch, UTCharSetId id, int32_t includePunctuation) {
  // Outside Unicode, ch is a unit as UTMultiToDoubleByte builds it, so 256 and above means a lead
  // byte was present. In k932 single bytes count as well.
  if (id != UTCS_UNICODE) return ch >= 256 || id == k932;
  if (ch >= 0x3000) return 1;
  // 0x2018-0x201F stay out even with the flag: 0x2014 counts, 0x2019 does not.
  return includePunctuation && (inRange(ch, 0x2001, 0x2017) || inRange(ch, 0x2020, 0x2FFF));
}

// For k1255 and k1256 every character counts, 0x41 included. In Unicode, 0xFE70-0xFEFF passes both
// this test and UTIsAsian, so the order in which a caller asks can matter.
ZQKAPI int32_t UTIsMidEast(uint16_t ch, UTCharSetId id) {
  if (id == k1255 || id == k1256) return 1;
  if (id != UTCS_UNICODE) return 0;
  return inRange(ch, 0x0500, 0x1FFF) || inRange(ch, 0xFE70, 0xFEFF);
}

}  // extern "C"
