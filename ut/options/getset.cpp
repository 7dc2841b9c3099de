// Reading and storing one option: where each id lives in the block (the
// option table), the per-id value rules, the marks of the change lists and
// the options that a store into a delta also stores into the global set.
//
// Deliberate differences from the plain field rules, all for safety: text
// fields are read and written within their width and always terminated
// (74 and the 8-bit texts keep at most width - 1 bytes); the length of 62
// and 92 is clamped to 1,024 on read; 0x155F4 never copies past its 260
// bytes; the fallback answer of ids 2 and 0x52779 needs a 4-byte buffer; the
// time zone is compared as a signed value; the archive output directory is
// checked like the temporary directory; null value, out or size pointers
// give 15; a set whose set-here list is full refuses ids it does not hold
// yet (13, nothing stored); a store into the global set through UTSetOption
// holds the lock as UTSetGlobalOption does.
#include <cstddef>
#include <cstring>
#include <optional>

#include "foundation/guard.h"
#include "options/fontalias.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "platform/timezone.h"
#include "text/charmap.h"
#include "host/zqkbase.h"
#include "zqkut/charset.h"

namespace zqk::options {
namespace {

constexpr uint32_t kCharSetField = fieldOffset(UTOPT_CHARSET);
constexpr uint32_t kFileIdFallback = 1170;
constexpr int32_t kSystemZone = 61440;
constexpr int32_t kSystemZoneFloor = kSystemZone - 96;
constexpr uint32_t kSizedMax = 1024;
// The widest field whose new value is built in a scratch image before the
// comparison (62 and 92).
constexpr uint32_t kImageMax = 1028;

constexpr bool imagesFit() {
  for (const OptionInfo& o : kOptions) {
    bool action = o.kind == Kind::OwnedSizePtr || o.kind == Kind::OwnedPtrSize || o.kind == Kind::CopyArea ||
                  o.kind == Kind::AliasTable || o.kind == Kind::NodeChain;
    if (!action && o.width > kImageMax) return false;
  }
  return true;
}
static_assert(imagesFit());

bool knownFileId(uint32_t v) { return v == 1998 || v == 4006 || v == 1170 || v == 4001; }

// Bit options that answer 0 or 1 instead of their masked bits.
bool answersBoolean(uint32_t id) {
  switch (id) {
    case 0x42B65: case 0x52906: case 0x52907: case 0x5290B: case 0x52911: case 0x52913: case 0x527E4:
      return true;
    default:
      return false;
  }
}

// Character sets option 0x53BC4 takes without asking the character maps.
bool plainCharSet(uint32_t id) {
  switch (id) {
    case 0: case 0x14B00000: case 0x000B000B: case 0x14B00002: case 0x14B00001: case 0x000B000C:
    case 0x00010100: case 0x00020100: case 0x00030100:
      return true;
    default:
      return false;
  }
}

// The codes that values 1 to 17 of options 7 and 44 are stored as (0: the
// value itself).
constexpr uint32_t kCodeOf[18] = {0, 36, 23, 22, 0, 26, 27, 28, 25, 32, 33, 20, 31, 34, 35, 29, 30, 21};

uint32_t mapCode(uint32_t v) { return v < 18 && kCodeOf[v] ? kCodeOf[v] : v; }

bool followsPointer(const OptionInfo& row) {
  return row.kind == Kind::OwnedSizePtr || row.kind == Kind::OwnedPtrSize || row.kind == Kind::AliasTable;
}

uint32_t u32At(const void* p, uint32_t offset = 0) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, 4);
  return v;
}

// The general answer: width bytes from src, or 46 with the width needed.
uint32_t deliver(const void* src, uint32_t width, void* out, uint32_t* size) {
  if (*size < width) {
    *size = width;
    return UTERR_BUFFERTOOSMALL;
  }
  if (width && !out) return UTERR_BADARG;
  if (width) std::memcpy(out, src, width);
  *size = width;
  return UTERR_OK;
}

uint32_t deliverU32(uint32_t v, void* out, uint32_t* size) { return deliver(&v, 4, out, size); }

// The answer of a set that holds the option itself.
uint32_t readHeld(const UTOptionSet& set, const OptionInfo& row, void* out, uint32_t* size) {
  const UTOptionData& d = set.data;
  const uint8_t* f = blockBytes(d) + row.offset;
  switch (row.id) {
    case 28:
      return UTERR_OK;
    case UTOPT_FILEID:
    case UTOPT_FALLBACKFORMAT: {
      uint32_t v = load<uint32_t>(d, row.offset);
      if (knownFileId(v)) return deliverU32(v, out, size);
      // Any other stored value answers 1170; the size word is left as it is.
      if (*size < 4) {
        *size = 4;
        return UTERR_BUFFERTOOSMALL;
      }
      if (!out) return UTERR_BADARG;
      std::memcpy(out, &kFileIdFallback, 4);
      return UTERR_OK;
    }
    case 8: {
      // Stored 1st, 3rd, 2nd, 4th: answered in the order given.
      uint32_t s[4], v[4];
      std::memcpy(s, f, sizeof s);
      v[0] = s[0], v[1] = s[2], v[2] = s[1], v[3] = s[3];
      return deliver(v, sizeof v, out, size);
    }
    case UTOPT_TIMEZONE: {
      int32_t v = load<int32_t>(d, row.offset);
      if (v >= kSystemZoneFloor) v = kSystemZone;  // derived from the system's zone
      return deliver(&v, 4, out, size);
    }
    case UTOPT_CHARSET: {
      uint32_t v = load<uint32_t>(d, row.offset);
      if (v != 0) return deliverU32(v, out, size);
      uint32_t rc = deliverU32(UTGetUnknownCharSet(0x00030100), out, size);
      return rc == UTERR_OK ? uint32_t{UTERR_NOTFOUND} : rc;
    }
    case 0x155F4: {
      // A bounded copy of the size word's count of bytes, padded with NULs,
      // never past the field; the size word is left as it is.
      uint32_t n = *size < row.width ? *size : row.width;
      if (n == 0) return UTERR_OK;
      if (!out) return UTERR_BADARG;
      uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(f), n));
      std::memcpy(out, f, len);
      std::memset(static_cast<uint8_t*>(out) + len, 0, n - len);
      return UTERR_OK;
    }
    case UTOPT_DISPLAYFONTALIAS:
    case UTOPT_PRINTFONTALIAS: {
      if (*size < sizeof(UTFontAliasRequest)) {
        *size = sizeof(UTFontAliasRequest);
        return UTERR_BUFFERTOOSMALL;
      }
      if (!out) return UTERR_BADARG;
      auto* request = static_cast<UTFontAliasRequest*>(out);
      queryFontAlias(*request, row.id == UTOPT_DISPLAYFONTALIAS ? d.displayAliases : d.printAliases);
      *size = sizeof(UTFontAliasRequest);
      return UTERR_OK;
    }
    default:
      break;
  }
  switch (row.kind) {
    case Kind::Bit: {
      uint32_t bits = load<uint32_t>(d, row.offset) & row.mask;
      return deliverU32(answersBoolean(row.id) ? (bits != 0) : bits, out, size);
    }
    case Kind::Text: {
      if (row.id == 74) {  // the text without its NUL
        uint32_t len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(f), row.width));
        return deliver(f, len, out, size);
      }
      uint32_t len = textLength(f, row.width);
      if (*size < len + 1) {
        *size = len + 1;
        return UTERR_BUFFERTOOSMALL;
      }
      if (!out) return UTERR_BADARG;
      std::memcpy(out, f, len);
      static_cast<uint8_t*>(out)[len] = 0;
      *size = len + 1;
      return UTERR_OK;
    }
    case Kind::Sized: {
      uint32_t len = load<uint32_t>(d, row.offset + layout::kSizedLength);
      if (len > kSizedMax) len = kSizedMax;
      return deliver(f + layout::kSizedData, len, out, size);
    }
    case Kind::OwnedSizePtr:
    case Kind::OwnedPtrSize: {
      uint32_t n = 0;
      const uint8_t* block = ownedBlock(d, row, &n);
      if (!block) return UTERR_GENERAL;
      return deliver(block, n, out, size);
    }
    default:
      return deliver(f, row.width, out, size);
  }
}

// ---- storing ----

// A store of a field whose new value is built in a scratch image, compared
// with the field and then written.
class ImageStore {
 public:
  ImageStore(UTOptionSet& set, const OptionInfo& row, const void* value, uint32_t size)
      : set_(set), d_(set.data), row_(row), value_(value), size_(size),
        field_(blockBytes(set.data) + row.offset), global_(isGlobalSet(&set)) {
    std::memcpy(image_, field_, row.width);
    compareLength_ = row.width;
  }

  uint32_t run() {
    uint32_t rc = build();
    if (rc != UTERR_OK) return rc;  // refused: nothing stored, nothing pushed
    const uint32_t id = row_.id;
    if (!setHereRoomFor(d_, id, fileIdCharSet_ ? uint32_t{UTOPT_CHARSET} : id)) return UTERR_NOMEMORY;
    bool equal = std::memcmp(image_ + compareFrom_, field_ + compareFrom_, compareLength_) == 0;
    bool unchanged = row_.store == Store::Compare && equal && isSetHere(d_, id);
    uint32_t oldWord = row_.width >= 4 ? load<uint32_t>(d_, row_.offset) : 0;
    // The whole image: when the compared bytes are equal this still updates
    // the length word of 62 and 92.
    std::memcpy(field_, image_, row_.width);
    if (!unchanged) {
      (void)markChanged(d_, id);  // room was checked above
      afterChange();
    }
    if (fileIdCharSet_) storeCharSet(*fileIdCharSet_);
    push(oldWord);
    return UTERR_OK;
  }

 private:
  uint32_t given() const { return u32At(value_); }
  void putU32(uint32_t v) { std::memcpy(image_, &v, 4); }

  uint32_t build() {
    switch (row_.id) {
      case 7:
      case 44:
        putU32(mapCode(given()));
        return UTERR_OK;
      case 8: {
        uint32_t v[4];
        std::memcpy(v, value_, sizeof v);
        uint32_t s[4] = {v[0], v[2], v[1], v[3]};
        std::memcpy(image_, s, sizeof s);
        return UTERR_OK;
      }
      case 84:  // a caller-given length within the 24 bytes
        compareLength_ = size_ < row_.width ? size_ : row_.width;
        std::memcpy(image_, value_, compareLength_);
        return UTERR_OK;
      case UTOPT_CACHESIZES:
        buildCacheSizes();
        return UTERR_OK;
      case UTOPT_FILEID:
      case UTOPT_FALLBACKFORMAT: {
        uint32_t v = given();
        putU32(v == 1998 || v == 4006 || v == 4001 ? v : kFileIdFallback);
        // Any other value is a file id whose character set is stored too.
        if (!knownFileId(v)) fileIdCharSet_ = UTCharSetFromFileID(static_cast<int16_t>(v));
        return UTERR_OK;
      }
      case UTOPT_CHARSET: {
        uint32_t v = given();
        // Other sets need a map (its reverse table, as conversions to it use).
        if (!plainCharSet(v) && text::CMGetMapTableLocked(v, 1, nullptr) != UTERR_OK) return UTERR_BADARG;
        putU32(v);
        return UTERR_OK;
      }
      case UTOPT_TIMEZONE:
        return buildTimeZone();
      case UTOPT_FONTSCALING: {
        uint32_t v = given();
        putU32(v < 40 ? 40 : v > 300 ? 300 : v);
        return UTERR_OK;
      }
      case 0x528A3: {
        uint32_t v = given();
        putU32(v == 7 ? 1 : v);
        return UTERR_OK;
      }
      case UTOPT_DISPLAYFONT:
        buildDisplayFont();
        return UTERR_OK;
      case 0x52A45:
        if (global_) chooseOutputSolution(given() != 0);
        putU32(given());
        return UTERR_OK;
      default:
        break;
    }
    switch (row_.kind) {
      case Kind::Bit:
        buildBit();
        return UTERR_OK;
      case Kind::Text: {
        // 74 and 0x155F4 take a caller-given length, the others their text.
        uint32_t limit = row_.id == 74 || row_.id == 0x155F4 ? size_ : row_.width;
        putText(image_, row_.width, static_cast<const char*>(value_), limit);
        if (row_.id == UTOPT_ARCHIVEOUTPUT && !directoryUsable8(image_, row_.width)) return UTERR_BADTEMPDIR;
        return UTERR_OK;
      }
      case Kind::Sized: {
        uint32_t n = size_ < kSizedMax ? size_ : kSizedMax;
        std::memcpy(image_ + layout::kSizedData, value_, n);
        std::memcpy(image_ + layout::kSizedLength, &n, 4);
        compareFrom_ = layout::kSizedData;
        compareLength_ = n;
        return UTERR_OK;
      }
      case Kind::TempDir: {
        const uint8_t* v = static_cast<const uint8_t*>(value_);
        uint32_t type = u32At(v, layout::kTempDirType);
        if (!tempDirUsable(type, v + layout::kTempDirPath)) return UTERR_BADTEMPDIR;
        // The first word is not the caller's to set.
        std::memcpy(image_ + layout::kTempDirType, v + layout::kTempDirType, 4 + layout::kTempDirPathSize);
        return UTERR_OK;
      }
      default:
        std::memcpy(image_, value_, row_.width);
        return UTERR_OK;
    }
  }

  void buildBit() {
    uint32_t v = given();
    uint32_t word = load<uint32_t>(d_, row_.offset);
    const uint32_t m = row_.mask;
    if (row_.id == UTOPT_HOSTSBOHANDLER) Win32VSetUseNewSBOHandler(v);
    if (row_.id == UTOPT_FILTERRESERVED) {
      word = (word & ~m) | (v & m);
    } else if (row_.id == 0x527E4) {
      if (v == 0) word &= ~m;
      if (v == 1) word |= m;  // other values leave the bit
    } else {
      word = v ? (word | m) : (word & ~m);
    }
    putU32(word);
  }

  // Values whose mask bit is clear come from the global set; given ones are
  // bounded. The mask is stored as 7.
  void buildCacheSizes() {
    uint32_t in[4], current[4];
    std::memcpy(in, value_, sizeof in);
    const UTOptionSet* from = global_ ? &set_ : globalSet();
    readFieldBytes(from ? *from : set_, row_.offset, sizeof current, current);
    uint32_t out[4];
    for (int i = 0; i < 3; ++i) out[i] = (in[3] & (1u << i)) ? in[i] : current[i];
    if (in[3] & 1u) out[0] = out[0] < 1 ? 1 : out[0] > 0x3FFFFF ? 0x3FFFFF : out[0];
    for (int i = 1; i < 3; ++i)
      if ((in[3] & (1u << i)) && out[i] > 0x3FFFFF) out[i] = 0x3FFFFF;
    out[3] = 7;
    std::memcpy(image_, out, sizeof out);
  }

  uint32_t buildTimeZone() {
    int32_t v;
    std::memcpy(&v, value_, 4);
    pushedTimeZone_ = v;  // the global set derives the system's zone itself
    if (v == kSystemZone) {
      platform::TimeZoneBias tz = platform::timeZoneBias();
      v = kSystemZone - (tz.bias + tz.standardBias) / 15;
      std::memcpy(const_cast<void*>(value_), &v, 4);  // the caller learns the derived value
    } else if (v < -96 || v > 96) {
      return UTERR_BADARG;
    }
    std::memcpy(image_, &v, 4);
    return UTERR_OK;
  }

  // A negative height is made positive, in the caller's record too.
  void buildDisplayFont() {
    uint32_t fontSize = u32At(value_, offsetof(UTOptionFont, size));
    auto height = static_cast<int16_t>(fontSize & 0xFFFFu);
    if (height < 0) {
      fontSize = (fontSize & 0xFFFF0000u) | static_cast<uint16_t>(-height);
      std::memcpy(static_cast<uint8_t*>(const_cast<void*>(value_)) + offsetof(UTOptionFont, size), &fontSize, 4);
    }
    std::memcpy(image_, value_, row_.width);
  }

  static void chooseOutputSolution(bool gdImage) {
    char16_t name[32];
    SPBytesToString(name, gdImage ? "GD Memory Image" : "Win32 Memory DC");
    void* solution = Win32VGetOutputSolutionByName(name);
    if (solution) Win32VSetDefaultOutputSolutionForType(2, solution);
  }

  void afterChange() {
    // Option 127 gives way to 0x52B62 = 1 (without being marked).
    constexpr uint32_t k127 = fieldOffset(127);
    if (row_.id == 0x52B62 && given() == 1 && load<uint32_t>(d_, k127) == 1) store<uint32_t>(d_, k127, 0);
  }

  void storeCharSet(uint32_t charSet) {
    bool changed = load<uint32_t>(d_, kCharSetField) != charSet;
    if (changed) store<uint32_t>(d_, kCharSetField, charSet);
    if (changed || !isSetHere(d_, UTOPT_CHARSET)) (void)markChanged(d_, UTOPT_CHARSET);
  }

  void push(uint32_t oldWord) {
    if (global_ || row_.push == Push::None) return;
    switch (row_.push) {
      case Push::Value:
        if (row_.id == UTOPT_TIMEZONE)
          (void)UTSetGlobalOption(row_.id, &pushedTimeZone_, size_);
        else
          (void)UTSetGlobalOption(row_.id, value_, size_);
        break;
      case Push::Adjusted:
        (void)UTSetGlobalOption(row_.id, image_, row_.width);
        break;
      case Push::AsId2: {
        uint32_t v = given();
        (void)UTSetGlobalOption(UTOPT_FILEID, &v, 4);
        break;
      }
      case Push::Bit200: {
        uint32_t now = u32At(image_);
        if ((oldWord ^ now) & 0x200u) {
          uint32_t bit = now & 0x200u;
          (void)UTSetGlobalOption(row_.id, &bit, 4);
        }
        break;
      }
      case Push::None:
        break;
    }
  }

  UTOptionSet& set_;
  UTOptionData& d_;
  const OptionInfo& row_;
  const void* value_;
  uint32_t size_;
  uint8_t* field_;
  bool global_;
  uint32_t compareFrom_ = 0;
  uint32_t compareLength_ = 0;
  std::optional<uint32_t> fileIdCharSet_;
  int32_t pushedTimeZone_ = 0;
  alignas(8) uint8_t image_[kImageMax];
};

// Option 35: {pointer, u16 selector}. 78 bytes (selector 1) or 39 are
// copied into the set's own area, at which the set's pointer is aimed.
uint32_t storeCopyArea(UTOptionData& d, const OptionInfo& row, const void* value) {
  const uint8_t* v = static_cast<const uint8_t*>(value);
  const uint8_t* from;
  uint16_t selector;
  std::memcpy(&from, v, sizeof from);
  std::memcpy(&selector, v + 8, 2);
  if (!from) return UTERR_BADARG;
  uint8_t* f = blockBytes(d) + row.offset;
  uint8_t* area = f + layout::kCopyArea;
  std::memmove(area, from, selector == 1 ? layout::kCopyAreaSize : layout::kCopyAreaSize / 2);
  area[layout::kCopyAreaSize] = 0;
  area[layout::kCopyAreaSize + 1] = 0;
  uint64_t wide = selector;
  std::memcpy(f + layout::kCopySelector, &wide, 8);
  std::memcpy(f + layout::kCopyPtr, &area, 8);
  return UTERR_OK;
}

// Option 0x52787: {u32 count, pointer to the first node}.
uint32_t storeNodeChain(UTOptionData& d, const OptionInfo& row, const void* value) {
  const uint8_t* v = static_cast<const uint8_t*>(value);
  const uint8_t* first;
  std::memcpy(&first, v + layout::kChainHead, sizeof first);
  std::memcpy(blockBytes(d) + row.offset + layout::kChainCount, v + layout::kChainCount, 4);
  return !first || copyNodeChain(d, first) ? UTERR_OK : UTERR_NOMEMORY;
}

}  // namespace

uint32_t getOption(const UTOptionSet* set, uint32_t id, void* out, uint32_t* size) {
  if (!set) return UTERR_NOMEMORY;
  const OptionInfo* row = findOption(id);
  if (!row) return UTERR_GENERAL;
  uint32_t unused = 0;
  if (!size) {
    if (row->hasField()) return UTERR_BADARG;
    size = &unused;  // id 28 answers without one
  }
  const uint32_t asked = *size;
  for (const UTOptionSet* s = set; s; s = s->parent) {
    if (!isGlobalSet(s) || inGlobalStore()) {
      if (isSetHere(s->data, id)) return readHeld(*s, *row, out, size);
      continue;
    }
    if (followsPointer(*row)) {
      // A store may free what the field points to.
      foundation::NamedLockGuard lock(UTGD_OPTIONSLOCK);
      if (isSetHere(s->data, id)) return readHeld(*s, *row, out, size);
      continue;
    }
    std::optional<uint32_t> rc = readGlobal([&]() -> std::optional<uint32_t> {
      *size = asked;
      if (!isSetHere(s->data, id)) return std::nullopt;
      return readHeld(*s, *row, out, size);
    });
    if (rc) return *rc;
  }
  return UTERR_GENERAL;
}

uint32_t setOption(UTOptionSet* set, uint32_t id, const void* value, uint32_t size) {
  if (!set) return UTERR_NOMEMORY;
  const OptionInfo* row = findOption(id);
  if (!row) return UTERR_GENERAL;
  UTOptionData& d = set->data;
  if (!setHereTakes(d, id)) return UTERR_NOMEMORY;
  if (!row->hasField()) {
    (void)markChanged(d, id);
    return UTERR_OK;
  }
  if (!value) return UTERR_BADARG;
  uint32_t rc = UTERR_OK;
  switch (row->kind) {
    case Kind::OwnedSizePtr:
    case Kind::OwnedPtrSize:
      rc = replaceOwnedBlock(d, *row, value, size) ? UTERR_OK : UTERR_NOMEMORY;
      break;
    case Kind::CopyArea:
      rc = storeCopyArea(d, *row, value);
      break;
    case Kind::AliasTable: {
      UTFontAliasRequest request;
      std::memcpy(&request, value, sizeof request);
      bool display = id == UTOPT_DISPLAYFONTALIAS;
      editFontAlias(request, display ? d.displayAliases : d.printAliases, display ? 1 : 0, resourceStrings());
      break;
    }
    case Kind::NodeChain:
      rc = storeNodeChain(d, *row, value);
      break;
    default:
      return ImageStore(*set, *row, value, size).run();
  }
  if (rc == UTERR_OK) (void)markChanged(d, id);
  return rc;
}

}  // namespace zqk::options

using namespace zqk::options;

extern "C" {

UTERR UTGetOption(UTOptionSet* set, uint32_t id, void* out, uint32_t* size) {
  return getOption(set, id, out, size);
}

UTERR UTSetOption(UTOptionSet* set, uint32_t id, const void* value, uint32_t size) {
  if (isGlobalSet(set)) {
    GlobalStore store;
    return setOption(set, id, value, size);
  }
  return setOption(set, id, value, size);
}

UTERR UTGetGlobalOption(uint32_t id, void* out, uint32_t* size) { return getOption(globalSet(), id, out, size); }

UTERR UTSetGlobalOption(uint32_t id, const void* value, uint32_t size) {
  return zqk::guardExport<uint32_t>(UTERR_GENERAL, [&](uint32_t&) -> uint32_t {
    UTOptionSet* global = globalSet();
    if (!global) return UTERR_NOMEMORY;
    GlobalStore store;
    return setOption(global, id, value, size);
  });
}

}  // extern "C"
