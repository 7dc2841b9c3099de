// The options profile file: load at start-up (the file, else the registry,
// else the defaults), conversion of the older layouts, the checks of what a
// file gives, save, and the clean-up at shut-down.
#include "options/profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/guard.h"
#include "foundation/modules.h"
#include "foundation/storage.h"
#include "foundation/storagescope.h"
#include "options/defaults.h"
#include "options/fontalias.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "options/optiontable.h"
#include "options/profileconvert.h"
#include "options/registryopts.h"
#include "platform/timezone.h"
#include "zqkut/resources.h"

namespace zqk::options {
namespace {

using foundation::SemaphoreHold;
using foundation::StreamCloser;

constexpr uint32_t kTimeZone = fieldOffset(UTOPT_TIMEZONE);
constexpr uint32_t kSuffixText = fieldOffset(UTOPT_LANGSUFFIX) + layout::kSuffixText;
// Time zones above this many quarter hours are no zone of their own.
constexpr int32_t kTimeZoneMax = 96;

// ---- stream helpers ----

bool seekTo(IOHandle* f, uint32_t position) {
  return f->Seek(f, 0, static_cast<int32_t>(position)) == IOERR_OK;
}

// Reads up to n bytes at the position: the count read, less at the end of
// the file or on an error.
uint32_t readUpTo(IOHandle* f, uint8_t* out, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    uint32_t got = 0;
    const IOERR r = f->Read(f, out + done, n - done, &got);
    done += std::min(got, n - done);
    if (r != IOERR_OK || got == 0) break;
  }
  return done;
}

bool readExact(IOHandle* f, void* out, uint32_t n) { return readUpTo(f, static_cast<uint8_t*>(out), n) == n; }

bool writeExact(IOHandle* f, const uint8_t* data, size_t n) {
  uint32_t put = 0;
  return n <= UINT32_MAX && f->Write(f, data, static_cast<uint32_t>(n), &put) == IOERR_OK && put == n;
}

// A scratch block for the bytes of an older layout. No memory raises the
// bail-out 30.
struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
std::unique_ptr<uint8_t, FreeBytes> scratch(uint32_t n) {
  auto* p = static_cast<uint8_t*>(std::malloc(n));
  if (!p) bailOut(UTERR_OUTOFMEMORY);
  return std::unique_ptr<uint8_t, FreeBytes>(p);
}

// ---- defaults for the checks ----

struct FreeSet {
  void operator()(UTOptionSet* s) const { freeOptionSet(s); }
};

// The defaults the checks fall back to: given by the caller (the set held
// them before an older layout was converted over them), or made on first
// use in a set of their own.
class Defaults {
 public:
  Defaults() = default;
  explicit Defaults(const UTOptionData& ready) : ready_(&ready) {}
  const UTOptionData& get() {
    if (!ready_) {
      own_.reset(newOptionSet());
      if (!own_) bailOut(UTERR_NOMEMORY);
      UTInitDefaultOptions(own_.get());
      ready_ = &own_->data;
    }
    return *ready_;
  }

 private:
  const UTOptionData* ready_ = nullptr;
  std::unique_ptr<UTOptionSet, FreeSet> own_;
};

// ---- checks of a block read from a file ----

bool terminated(const uint8_t* text, uint32_t width) { return std::memchr(text, 0, width) != nullptr; }

// Every 16-unit name of a names block holds its NUL.
bool namesTerminated(const uint8_t* block, uint32_t width) {
  for (uint32_t at = 0; at + 2 * layout::kNameUnits <= width; at += 2 * layout::kNameUnits) {
    bool nul = false;
    for (uint32_t u = 0; u < layout::kNameUnits && !nul; ++u) nul = block[at + 2 * u] == 0 && block[at + 2 * u + 1] == 0;
    if (!nul) return false;
  }
  return true;
}

bool fieldSound(const UTOptionData& d, const OptionInfo& o) {
  const uint8_t* f = blockBytes(d) + o.offset;
  switch (o.kind) {
    case Kind::Text:
      if (!terminated(f, o.width)) return false;
      return o.id != UTOPT_ARCHIVEOUTPUT || directoryUsable8(f, o.width);
    case Kind::Font:
      return terminated(f, sizeof(UTOptionFont::face));
    case Kind::LangSuffix: {
      char suffix[layout::kSuffixSize + 1] = {};
      std::memcpy(suffix, f + layout::kSuffixText, layout::kSuffixSize);
      return terminated(f + layout::kSuffixText, layout::kSuffixSize) && foundation::validLanguageSuffix(suffix);
    }
    case Kind::TempDir:
      return tempDirUsable(load<uint32_t>(d, o.offset + layout::kTempDirType), f + layout::kTempDirPath);
    case Kind::Sized:
      return load<uint32_t>(d, o.offset + layout::kSizedLength) <= o.width - layout::kSizedData;
    case Kind::Bytes:
      return (o.id != UTOPT_DAYNAMES && o.id != UTOPT_MONTHNAMES) || namesTerminated(f, o.width);
    default:
      return true;
  }
}

bool defaultMarks(const OptionInfo& o) {
  return o.def.kind != DefaultKind::None && o.def.kind != DefaultKind::Regional;
}

// Keeps the first of each id the library knows, in order: the new count.
uint32_t keepKnownIds(uint32_t* ids, uint32_t n) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t id = ids[i];
    if (findOption(id) && std::find(ids, ids + kept, id) == ids + kept) ids[kept++] = id;
  }
  std::fill(ids + kept, ids + n, 0u);
  return kept;
}

void tidyIdLists(UTOptionData& d) {
  d.setHereCount = keepKnownIds(d.setHereIds, setHereEntries(d));
  if (!pendingOverflowed(d)) d.pendingCount = keepKnownIds(d.pendingIds, pendingEntries(d));
}

// Gives each field that fails its check its default value, marked set here
// when the defaults mark it.
void checkFields(UTOptionData& d, Defaults& defaults) {
  for (const OptionInfo& o : kOptions) {
    if (o.kind == Kind::NoField || fieldSound(d, o)) continue;
    std::memcpy(blockBytes(d) + o.offset, blockBytes(defaults.get()) + o.offset, o.width);
    if (defaultMarks(o)) (void)markSetHere(d, o.id);
  }
}

// ---- the load ----

void storeDefaults(UTOptionSet& set) {
  UTInitDefaultOptions(&set);
  handOnUnmappableChar(set.data);
}

// The block of the current layout, read whole, replaces the set's.
void loadCurrentBlock(UTOptionSet& set, IOHandle* file) {
  auto image = scratch(kBlockSize);
  if (!readExact(file, image.get(), kBlockSize)) {
    UTInitDefaultOptions(&set);  // a file shorter than its block
    return;
  }
  std::memcpy(&set.data, image.get(), kBlockSize);
  resetLoadedBlock(set.data);
  tidyIdLists(set.data);
  Defaults defaults;
  checkFields(set.data, defaults);
}

// The defaults, and an older layout converted over them.
void loadOlderBlock(UTOptionSet& set, IOHandle* file, uint32_t sizeWord) {
  UTInitDefaultOptions(&set);
  const OldLayout* layout = findOldLayout(sizeWord);
  if (!layout) return;
  auto image = scratch(layout->size);
  if (!readExact(file, image.get(), layout->size)) return;
  const auto defaults = std::make_unique<UTOptionData>(set.data);
  UTOptionData& d = set.data;
  convertOldLayout(*layout, image.get(), d);
  resetLoadedBlock(d);
  // Only the slots the older block held are its list; the defaults' marks
  // are merged back in.
  if (const uint32_t slots = setHereSlotsCopied(*layout)) d.setHereCount = std::min(d.setHereCount, slots);
  tidyIdLists(d);
  for (uint32_t i = 0; i < setHereEntries(*defaults); ++i) (void)markSetHere(d, defaults->setHereIds[i]);
  Defaults ready(*defaults);
  checkFields(d, ready);
}

void applySystemZone(UTOptionData& d) {
  if (load<int32_t>(d, kTimeZone) != kTimeZoneSystemBase) return;
  const platform::TimeZoneBias tz = platform::timeZoneBias();
  store<int32_t>(d, kTimeZone, kTimeZoneSystemBase - (tz.bias + tz.standardBias) / 15);
}

void loadDefaultOptions() {
  UTOptionSet* set = newOptionSet();
  if (!set) bailOut(UTERR_NOMEMORY);
  set->flags = UTOPTSET_GLOBAL;
  publishGlobalSet(set);

  IOHandle* file = nullptr;
  if (UTOpenStorage(&file, foundation::kOptionsFileId) != UTERR_OK) {
    if (UTLoadRegistryDefaults() != UTERR_OK) storeDefaults(*set);
  } else {
    StreamCloser closer(file);
    bool read = false;
    if (UTGrabOptionSemaphore() == UTERR_OK) {
      SemaphoreHold hold;
      read = readProfile(*set, file);
    }
    // Nothing could be read: the set still gets its defaults.
    if (!read) storeDefaults(*set);
    (void)closer.close();
  }
  UTInitDynamicOptions(set);
}

// ---- the save ----

void saveDefaultOptions() {
  UTOptionSet* set = globalSet();
  if (!set || UTGrabOptionSemaphore() != UTERR_OK) return;
  SemaphoreHold hold;
  IOHandle* file = nullptr;
  if (UTCreateStorage(&file, foundation::kOptionsFileId) != UTERR_OK) return;
  // An exception before the close leaves the old file: the closer spoils
  // the new one first.
  StreamCloser closer(file);
  std::vector<uint8_t> image;
  {
    GlobalStore store;
    clearUnkeptValues(set->data);
    image = profileImage(*set);
  }
  // A failed write spoils the new file, which the close then drops.
  (void)writeProfile(file, image);
  (void)closer.close();
}

}  // namespace

bool readProfile(UTOptionSet& set, IOHandle* file) {
  uint32_t sizeWord = 0;
  if (!seekTo(file, 0) || !readExact(file, &sizeWord, sizeof sizeWord) || !seekTo(file, 0)) return false;
  if (sizeWord == kBlockSize)
    loadCurrentBlock(set, file);
  else
    loadOlderBlock(set, file, sizeWord);
  UTOptionData& d = set.data;
  readAliasPart(set, file);
  handOnUnmappableChar(d);
  store<uint32_t>(d, kFilterWord, 0);
  applySystemZone(d);
  char suffix[layout::kSuffixSize + 1] = {};
  std::memcpy(suffix, blockBytes(d) + kSuffixText, layout::kSuffixSize);
  (void)UTGetLOHandle(suffix);
  return true;
}

void readAliasPart(UTOptionSet& set, IOHandle* file) {
  UTFontAliasTable& display = set.data.displayAliases;
  UTFontAliasTable& print = set.data.printAliases;
  freeFontAliasTable(display);
  freeFontAliasTable(print);
  uint32_t sizeWord = 0;
  if (!seekTo(file, 0) || !readExact(file, &sizeWord, sizeof sizeWord) || !layoutCarriesFontAliases(sizeWord) ||
      !seekTo(file, sizeWord))
    return;
  std::vector<uint8_t> part(kAliasPartMax);
  part.resize(readUpTo(file, part.data(), kAliasPartMax));
  if (parseFontAliases(part, display, print) != UTERR_OK) {
    freeFontAliasTable(display);
    freeFontAliasTable(print);
  }
}

void clearUnkeptValues(UTOptionData& d) {
  uint8_t* b = blockBytes(d);
  std::memset(b + fieldOffset(0x52A39), 0, findOption(0x52A39)->width);
  store<uint32_t>(d, fieldOffset(UTOPT_DECODERFLAGS), 0);
  store<uint32_t>(d, kMiscFlagsWord, load<uint32_t>(d, kMiscFlagsWord) & ~findOption(134)->mask);
  store<uint32_t>(d, fieldOffset(0x5283C), 0);
  std::memset(b + fieldOffset(UTOPT_TEMPFILEFUNC), 0, findOption(UTOPT_TEMPFILEFUNC)->width);
  b[fieldOffset(132)] = 0;
  if (load<int32_t>(d, kTimeZone) > kTimeZoneMax) store<int32_t>(d, kTimeZone, kTimeZoneSystemBase);
}

std::vector<uint8_t> profileImage(const UTOptionSet& set) {
  std::vector<uint8_t> image(kBlockSize);
  storedImage(set.data, image.data());
  serialiseFontAliases(set.data.displayAliases, set.data.printAliases, image);
  return image;
}

bool writeProfile(IOHandle* file, std::span<const uint8_t> image) {
  return seekTo(file, 0) && writeExact(file, image.data(), image.size());
}

}  // namespace zqk::options

using namespace zqk::options;

extern "C" {

ZQKAPI void UTLoadDefaultOptions(void) { zqk::guardExportVoid(loadDefaultOptions); }

ZQKAPI void UTSaveDefaultOptions(void) { zqk::guardExportVoid(saveDefaultOptions); }

ZQKAPI void UTCleanupGlobalOptions(void) {
  UTSaveDefaultOptions();
  UTOptionSet* set = globalSet();
  if (!set) return;
  // Unpublished first, so that no reader finds it while it is freed.
  publishGlobalSet(nullptr);
  freeOptionSet(set);
}

ZQKAPI void UTReadFontAliases(IOHandle* file) {
  UTOptionSet* set = globalSet();
  if (!file || !set) return;
  zqk::guardExportVoid([&] {
    GlobalStore store;
    readAliasPart(*set, file);
  });
}

ZQKAPI void UTWriteFontAliases(IOHandle* file) {
  UTOptionSet* set = globalSet();
  if (!file || !set) return;
  zqk::guardExportVoid([&] {
    std::vector<uint8_t> part;
    {
      GlobalStore store;
      serialiseFontAliases(set->data.displayAliases, set->data.printAliases, part);
    }
    if (seekTo(file, kAliasFileOffset)) (void)writeExact(file, part.data(), part.size());
  });
}

}  // extern "C"
