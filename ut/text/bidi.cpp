// Bidirectional reordering and Arabic shaping of one line of 16-bit text.
//
// The structure is that of the Unicode Bidirectional Algorithm (UAX #9:
// explicit embeddings, weak types, neutrals, implicit levels, reversal of
// runs from the highest level down), with the toolkit's long-standing
// simplified resolution: weak types look only at their direct neighbours,
// neutrals between opposite strong types take class E, which the implicit
// step raises to an odd level, and embedded text keeps its neutrals' classes.
// Shaping then runs over the visual order: contextual forms from the shaping
// rows, lam-alef and haraka ligatures from a small table. Presentation forms
// in the input (U+FE70 and above) mark text that was shaped already, and such
// text, like text without any right-to-left character, comes back unchanged.
//
// Differences from the classic behaviour, each for a plain fault: Windows-1256
// input is classified as the Unicode text it was converted to (classifying it
// again as 1256 would map Arabic letters twice); one map handle serves a whole
// call; the ligature partner search stops at the end of the text; a length of
// 0 or below does nothing; the work arrays are freed on every path, a map
// bail-out included; a caller's base level above 15 is reduced to 14 or 15 of
// the same parity, which gives the same result without levels past 17;
// embedding codes past the 16-entry stack are counted and their PDFs ignored.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text/bidi_tables.h"
#include "text/charmap.h"
#include "zqkut/bidi.h"
#include "zqkut/uterr.h"

namespace zqk::text {
namespace {

constexpr uint32_t k1256 = 0x14E80100;

constexpr uint8_t kOther = 0, kL = 1, kR = 2, kEN = 3, kES = 4, kET = 5, kAN = 6, kCS = 7, kON = 11, kE = 12;
constexpr char16_t kLRE = 0x202A, kRLE = 0x202B, kPDF = 0x202C, kLRO = 0x202D, kRLO = 0x202E;
constexpr char16_t kZeroWidthNoBreak = 0xFEFF, kFirstPresentation = 0xFE70;
constexpr int kStackDepth = 16;
constexpr uint16_t kBaseLevelAuto = 0xFFFF;

// Joining types of the shaping rows.
constexpr uint16_t kRightJoining = 2, kDualJoining = 3, kNonJoining = 5, kTransparent = 6;

struct Ligature {
  uint16_t first, second, zero, result;
};
constexpr Ligature kLigatures[] = {
    {0xFE82, 0xFEDF, 0, 0xFEF5}, {0xFE84, 0xFEDF, 0, 0xFEF7}, {0xFE88, 0xFEDF, 0, 0xFEF9},
    {0xFE8E, 0xFEDF, 0, 0xFEFB}, {0xFE82, 0xFEE0, 0, 0xFEF6}, {0xFE84, 0xFEE0, 0, 0xFEF8},
    {0xFE88, 0xFEE0, 0, 0xFEFA}, {0xFE8E, 0xFEE0, 0, 0xFEFC}, {0x0020, 0x064B, 0, 0xFE70},
    {0x0640, 0x064B, 0, 0xFE71}, {0x0020, 0x064C, 0, 0xFE72}, {0x0020, 0x064D, 0, 0xFE74},
    {0x0020, 0x064E, 0, 0xFE76}, {0x0640, 0x064E, 0, 0xFE77}, {0x0020, 0x064F, 0, 0xFE78},
    {0x0640, 0x064F, 0, 0xFE79}, {0x0640, 0x0650, 0, 0xFE7B}, {0x0020, 0x0651, 0, 0xFE7C},
    {0x0640, 0x0651, 0, 0xFE7D}, {0x0020, 0x0652, 0, 0xFE7E}, {0x0640, 0x0652, 0, 0xFE7F},
    {0, 0, 0, 0},
};

char16_t mirrored(char16_t c) {
  switch (c) {
    case u'(': return u')';
    case u')': return u'(';
    case u'<': return u'>';
    case u'>': return u'<';
    case u'[': return u']';
    case u']': return u'[';
    case u'{': return u'}';
    case u'}': return u'{';
    case 0x00AB: return 0x00BB;
    case 0x00BB: return 0x00AB;
    default: return c;
  }
}

uint16_t shapingRow(uint16_t letter) {
  if (letter >= 0x621 && letter <= 0x652) return uint16_t(letter - 0x620);
  if (letter < 0x671 || letter > 0x6D2) return 0;  // outside every further row
  for (size_t r = kFirstFurtherRow; kShapingRows[r].letter; ++r)
    if (kShapingRows[r].letter == letter) return uint16_t(r);
  return 0;
}

uint16_t joiningType(uint16_t c) { return kShapingRows[shapingRow(c)].type; }

// The letter of the shaping row (from row 1) that holds form in one of its
// form columns, or fallback.
uint16_t letterOfForm(uint16_t form, uint16_t fallback) {
  for (size_t r = 1; kShapingRows[r].letter; ++r) {
    const ShapingRow& row = kShapingRows[r];
    if (row.isolated == form || row.final == form || row.medial == form || row.initial == form) return row.letter;
  }
  return fallback;
}

const Ligature* ligatureOf(uint16_t first, uint16_t second) {
  for (const Ligature* l = kLigatures; l->first; ++l)
    if (l->first == first && l->second == second) return l;
  return nullptr;
}

// Unicode codes of the characters of one set, through one map handle that
// lives as long as the object. Construction raises UTCreateMap's bail-out.
class ToUnicode {
 public:
  explicit ToUnicode(uint32_t id) {
    CMMapSetSpec spec;
    std::memset(&spec, 0, offsetof(CMMapSetSpec, targets) + sizeof(UTCharSetId));
    spec.size = CMMAPSET_SPECSIZE;
    spec.substitution = 0x0020;
    spec.targetCount = 1;
    spec.source = UTGetUnknownCharSet(id);
    spec.targets[0] = kUnicode;
    UTCreateMap(&handle_, &spec);
  }
  ~ToUnicode() { UTReleaseMap(&handle_); }
  ToUnicode(const ToUnicode&) = delete;
  ToUnicode& operator=(const ToUnicode&) = delete;

  uint16_t operator()(uint16_t c) {
    const CMPage* p = pages_[c >> 8];
    if (!p) {
      uint32_t out = 0;
      p = mapCharPage(&handle_, c, &out);
      if (!p) return uint16_t(out >> 16);
      pages_[c >> 8] = p;
    }
    return p->entries[c & 0xFF].code;
  }

 private:
  CMMapHandle handle_{};
  const CMPage* pages_[256] = {};  // pages by high byte; they live until UTMapDeInit
};

uint8_t directionOf(uint16_t unicode) {
  const uint8_t k = bidiClass(unicode);
  return k == kR && unicode >= 0x500 && unicode <= 0x5FF ? uint8_t(k | UTBIDI_HEBREW) : k;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The three work arrays of one call, in one block.
class WorkArrays {
 public:
  bool allocate(size_t n) {
    block_.reset(std::malloc(n * (sizeof(char16_t) + 2)));
    if (!block_) return false;
    text = static_cast<char16_t*>(block_.get());
    levels = reinterpret_cast<uint8_t*>(text + n);
    classes = levels + n;
    return true;
  }
  char16_t* text = nullptr;
  uint8_t* levels = nullptr;
  uint8_t* classes = nullptr;

 private:
  std::unique_ptr<void, FreeDeleter> block_;
};

// Index of the first PDF after i, or n.
size_t nextPdf(const char16_t* w, size_t i, size_t n) {
  size_t j = i + 1;
  while (j < n && w[j] != kPDF) ++j;
  return j;
}

void explicitLevels(const char16_t* w, uint8_t* cls, uint8_t* lev, size_t n, uint8_t base) {
  struct Entry {
    uint8_t level, override;
  } stack[kStackDepth];
  int depth = 0;
  size_t overflow = 0;
  uint8_t level = base, override = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = w[i];
    lev[i] = level;  // an explicit code takes the level in force before it
    if (c < kLRE || c > kRLO) {
      if (override) cls[i] = override;
      continue;
    }
    if (c == kPDF) {
      if (overflow) {
        --overflow;
      } else if (depth) {
        --depth;
        level = stack[depth].level;
        override = stack[depth].override;
      }
      continue;
    }
    if (depth == kStackDepth) {
      ++overflow;
      continue;
    }
    stack[depth++] = {level, override};
    if (c == kLRE || c == kLRO) {
      if (level < 13) level = uint8_t((level + 2) & ~1);
    } else if (level < 14) {
      level = uint8_t((level + 1) | 1);
    }
    override = c == kLRO ? kL : c == kRLO ? kR : 0;
  }
}

void weakTypes(uint8_t* cls, size_t n) {
  uint8_t strong = kE;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t prev = i ? cls[i - 1] : kOther, next = i + 1 < n ? cls[i + 1] : kOther;
    switch (cls[i]) {
      case kL:
      case kR: strong = cls[i]; break;
      case kEN:
        if (strong == kR) cls[i] = kAN;
        break;
      case kES: cls[i] = prev == kEN && next == kEN ? kEN : kON; break;
      case kET: cls[i] = prev == kEN || next == kEN ? kEN : kON; break;
      case kCS: cls[i] = prev == kEN && next == kEN ? kEN : prev == kAN && next == kAN ? kAN : kON; break;
      default: break;
    }
  }
}

void neutrals(const char16_t* w, uint8_t* cls, size_t n) {
  size_t p = SIZE_MAX;  // last boundary; SIZE_MAX + 1 wraps to 0
  uint8_t t = kE;
  auto fill = [&](size_t to, uint8_t v) {
    for (size_t k = p + 1; k < to; ++k) cls[k] = v;
  };
  // Fill values before a boundary that starts right-to-left and one that
  // starts left-to-right text.
  auto beforeRtl = [&] { return t == kL ? kE : t; };
  auto beforeLtr = [&] { return t == kR || t == kAN ? kE : t; };
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = w[i];
    if (c == kRLE || c == kRLO || c == kLRE || c == kLRO) {
      const bool rtl = c == kRLE || c == kRLO;
      fill(i, rtl ? beforeRtl() : beforeLtr());
      t = rtl ? kR : kL;
      p = nextPdf(w, i, n);
      i = p;
      continue;
    }
    switch (cls[i]) {
      case kL:
        fill(i, beforeLtr());
        t = kL;
        p = i;
        break;
      case kR:
      case kAN:
        fill(i, beforeRtl());
        t = cls[i];
        p = i;
        break;
      case kEN:
        if (t != kL) fill(i, t);
        p = i;
        break;
      default: break;
    }
  }
  fill(n, kE);
}

// Returns the highest and lowest level.
void implicitLevels(const uint8_t* cls, uint8_t* lev, size_t n, uint8_t* highest, uint8_t* lowest) {
  uint8_t u = kE, hi = 0, lo = 0xFF;
  for (size_t i = 0; i < n; ++i) {
    uint8_t l = lev[i];
    const bool odd = l & 1;
    switch (cls[i]) {
      case kL:
        l += odd;
        u = kL;
        break;
      case kR:
        l += !odd;
        u = kR;
        break;
      case kEN: l += odd ? 1 : u != kL ? 2 : 0; break;
      case kAN:
        l += odd ? 1 : 2;
        u = kAN;
        break;
      case kE:
        l += !odd;
        u = kE;
        break;
      default: break;
    }
    lev[i] = l;
    if (l > hi) hi = l;
    if (l < lo) lo = l;
  }
  *highest = hi;
  *lowest = lo;
}

void reverse(char16_t* w, size_t first, size_t end) {
  for (size_t a = first, b = end; a + 1 < b; ++a, --b) std::swap(w[a], w[b - 1]);
}

void reorder(char16_t* w, const uint8_t* lev, size_t n, uint8_t highest, uint8_t lowest) {
  // Passes at or below the lowest level reverse the whole line each; only
  // their parity counts.
  for (unsigned level = highest; level > lowest; --level) {
    for (size_t i = 0; i < n;) {
      if (lev[i] < level) {
        ++i;
        continue;
      }
      size_t e = i;
      while (e < n && lev[e] >= level) ++e;
      reverse(w, i, e);
      i = e;
    }
  }
  if (lowest & 1) reverse(w, 0, n);
}

void shape(char16_t* w, size_t n, uint16_t after, uint16_t before) {
  auto joinsForward = [](uint16_t t) { return t == 1 || t == kDualJoining || t == 4; };
  auto joinsBack = [](uint16_t t) { return t == kRightJoining || t == kDualJoining || t == 4; };
  uint16_t prev = before ? joiningType(before) : kNonJoining;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && joiningType(w[j]) == kTransparent) ++j;
    const uint16_t next = j < n ? joiningType(w[j]) : after ? joiningType(after) : kNonJoining;
    const ShapingRow& row = kShapingRows[shapingRow(w[i])];
    uint16_t form = 0;
    switch (row.type) {
      case kRightJoining: form = joinsForward(next) ? row.final : row.isolated; break;
      case kDualJoining:
        if (joinsForward(next)) form = joinsBack(prev) ? row.medial : row.final;
        else form = joinsBack(prev) ? row.initial : row.isolated;
        break;
      case 1: form = prev == 4 || next == 1 || next == kDualJoining ? row.initial : row.isolated; break;
      case 4: break;
      default: form = row.isolated; break;  // non-joining and transparent
    }
    if (form) w[i] = form;
    if (row.type != kTransparent) prev = row.type;
    i = j;
  }
}

void ligatures(char16_t* w, size_t n) {
  for (size_t i = 0; i + 1 < n;) {
    size_t j = i + 1;
    if (w[i] != 0x0020 && w[i] != 0x0640)
      while (j < n && w[j] >= 0x064B && w[j] <= 0x065F) ++j;
    if (j < n)
      if (const Ligature* l = ligatureOf(w[i], w[j])) {
        w[i] = l->result;
        w[j] = kZeroWidthNoBreak;
      }
    i = j;
  }
}

}  // namespace
}  // namespace zqk::text

using namespace zqk::text;

extern "C" {

ZQKAPI void UTGetCharDirection(uint16_t character, UTCharSetId id, uint8_t* cls) {
  if (!cls) return;
  if (id != kUnicode) {
    ToUnicode map(id);
    character = map(character);
  }
  *cls = directionOf(character);
}

ZQKAPI uint16_t FindShapingIndex(uint16_t letter) { return shapingRow(letter); }

ZQKAPI uint16_t UTReverseMapBiDiPresentation(uint16_t form, uint16_t* second) {
  if (second) *second = 0;
  if (form < 0xFB00) return form;
  uint16_t first = form;
  const Ligature* lig = nullptr;
  for (const Ligature* l = kLigatures; l->first; ++l)
    if (l->result == form) {
      lig = l;
      first = l->first;
      break;
    }
  if (second && lig) *second = letterOfForm(lig->second, lig->second);
  return letterOfForm(first, first);
}

ZQKAPI uint32_t UTReorderBiDiString(ZQKWCHAR* text, ZQKWCHAR* out, int32_t length, UTCharSetId id,
                                    uint16_t baseLevel, uint16_t after, uint16_t before) {
  if (length <= 0) return UTERR_OK;
  if (!text) return UTERR_BADARG;
  const size_t n = size_t(length);
  WorkArrays a;
  if (!a.allocate(n)) return UTERR_OUTOFMEMORY;
  char16_t* w = a.text;

  const bool cp1256 = id == k1256;
  if (cp1256) {
    ToUnicode map(k1256);
    for (size_t i = 0; i < n; ++i) w[i] = map(text[i]);
    if (after) after = map(after);
    if (before) before = map(before);
  } else {
    std::memcpy(w, text, n * sizeof(char16_t));
  }

  bool anyRtl = false, shapedAlready = false;
  uint16_t base = baseLevel;
  auto note = [&](size_t i, uint8_t k) {
    a.classes[i] = k;
    anyRtl |= k == kR;
    shapedAlready |= w[i] >= kFirstPresentation;
    if (base == kBaseLevelAuto) {
      if (k == kR || w[i] == kRLE || w[i] == kRLO) base = 1;
      else if (k == kL || w[i] == kLRE || w[i] == kLRO) base = 0;
    }
  };
  if (cp1256 || id == kUnicode) {
    for (size_t i = 0; i < n; ++i) note(i, bidiClass(w[i]));
  } else {
    ToUnicode map(id);
    for (size_t i = 0; i < n; ++i) note(i, bidiClass(map(w[i])));
  }

  if (anyRtl && !shapedAlready) {
    if (base == kBaseLevelAuto) base = 0;
    if (base > 15) base = uint16_t(14 + (base & 1));
    explicitLevels(w, a.classes, a.levels, n, uint8_t(base));
    weakTypes(a.classes, n);
    neutrals(w, a.classes, n);
    uint8_t highest = 0, lowest = 0;
    implicitLevels(a.classes, a.levels, n, &highest, &lowest);
    if (id == kUnicode)
      for (size_t i = 0; i < n; ++i)
        if (a.levels[i] & 1) w[i] = mirrored(w[i]);
    reorder(w, a.levels, n, highest, lowest);
    shape(w, n, after, before);
    ligatures(w, n);
  }

  char16_t* dst = out ? out : text;
  size_t k = 0;
  for (; k < n && w[k]; ++k) dst[k] = w[k];
  for (; k < n; ++k) dst[k] = 0;
  return UTERR_OK;
}

}  // extern "C"
