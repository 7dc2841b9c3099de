// Registry-backed options: the options key path, the value readers with
// their write-back rule, the section-by-section load and the registry
// start-up of the global set.
#include "options/registryopts.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/globals.h"
#include "foundation/modules.h"
#include "host/zqkbase.h"
#include "options/fontalias.h"
#include "zqkut/charmap.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "platform/registry_file.h"
#include "zqkut/resources.h"

namespace zqk::options {
namespace {

namespace reg = platform;
using reg::HKEY;

// Option keys are opened for reading and writing back (KEY_READ | KEY_WRITE).
constexpr uint32_t kKeyAccess = reg::kKeyRead | reg::kKeyWrite;
// Longest text a reader takes (the archive output path).
constexpr uint32_t kMaxText = 260;
// Bytes of the language suffix a registry value may give.
constexpr uint32_t kSuffixFromRegistry = 6;
constexpr uint32_t kTempPathType = 1;  // 8-bit path

char gKeyPath[kKeyPathSize];
std::atomic<UnmappableCharSink> gUnmappableSink{CMSetGlobalUnMappableChar};

// Closes a key when it goes out of scope.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    if (k_) (void)reg::regCloseKey(k_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  bool open(HKEY parent, const char* path) {
    return path && *path && reg::regOpenKeyEx(parent, path, kKeyAccess, &k_) == reg::kRegSuccess;
  }
  HKEY get() const { return k_; }

 private:
  HKEY k_ = nullptr;
};

bool openOptionsKey(OpenKey& key) { return key.open(reg::hkeyCurrentUser(), optionsKeyPath().c_str()); }

bool suffixAccepted(const char* text) { return foundation::validLanguageSuffix(text); }
bool outputPathAccepted(const char* text) {
  return directoryUsable8(reinterpret_cast<const uint8_t*>(text), kMaxText);
}
bool tempPathAccepted(const char* text) { return tempDirUsable(kTempPathType, reinterpret_cast<const uint8_t*>(text)); }

// ---- the section plans ----

// Options of each section in the order they are read.
struct SectionPlan {
  Section section;
  std::initializer_list<uint32_t> ids;
  const char* aliasSubkey;            // font-alias subkey read after the values, or null
  UTFontAliasTable UTOptionData::*aliases;
};

const SectionPlan kPlans[] = {
    {Section::Printing,
     {0x5277F, 0x52775, UTOPT_MARGINS, UTOPT_JOBNAME, UTOPT_PRINTFONT, UTOPT_HEADERFONT, 0x52782},
     "PrintFontAlias", &UTOptionData::printAliases},
    {Section::Display, {UTOPT_DISPLAYFONT, UTOPT_FALLBACKFORMAT, 0x52B2B, UTOPT_FONTSCALING}, "DisplayFontAlias",
     &UTOptionData::displayAliases},
    {Section::Documents, {0x527D9, 0x527DE, 0x527DF, 0x527E2}, nullptr, nullptr},
    {Section::Spreadsheets,
     {0x52908, 0x52905, 0x52906, 0x52907, 0x52911, 0x5290C, 0x5290D, 0x5290E, 0x5290F, 0x52910, 0x5290B}, nullptr,
     nullptr},
    {Section::Databases, {0x52969, 0x5296A, 0x5296B, 0x5296D, 0x5296C, 0x5296F, 0x5296E}, nullptr, nullptr},
    {Section::Bitmaps, {0x52848, 0x52849, 0x52846, 0x52847}, nullptr, nullptr},
    {Section::Drawings, {0x528A3, 0x528A1, 0x528A2}, nullptr, nullptr},
    {Section::Archives, {0x52A96, 0x52A9A, UTOPT_ARCHIVEOUTPUT, 0x52A9D}, nullptr, nullptr},
    {Section::Clipboard, {0x529CD, UTOPT_CLIPBOARDFONT}, nullptr, nullptr},
    {Section::System,
     {0x52A31, 0x52A34, 0x52A35, 0x52A36, UTOPT_LANGSUFFIX, 0x42B66, UTOPT_UNMAPPABLECHAR, UTOPT_TEMPDIR, 0x52A45},
     nullptr, nullptr},
};

// Reads one registry-backed option into the block, with its own value as
// the default and the write-back of what is missing.
void readOption(HKEY key, const OptionInfo& o, UTOptionData& d) {
  constexpr uint32_t flags = kUseDefault | kWriteBack;
  uint8_t* f = blockBytes(d) + o.offset;
  switch (o.regKind) {
    case RegKind::Dword:
      if (o.kind == Kind::Bit && o.offset == kSpreadsheetWord) {
        // The registry can set a spreadsheet bit, never clear it.
        uint8_t scratch[4];
        uint32_t word = load<uint32_t>(d, o.offset);
        (void)UTRegReadDword(key, o.regName, scratch, word & o.mask, flags);
        uint32_t v;
        std::memcpy(&v, scratch, 4);
        store<uint32_t>(d, o.offset, word | (v & o.mask));
      } else if (o.kind == Kind::Bit) {
        // "Misc Flags": the whole word, then the host's SBO handler follows it.
        (void)UTRegReadDword(key, o.regName, f, load<uint32_t>(d, o.offset), flags);
        Win32VSetUseNewSBOHandler(load<uint32_t>(d, o.offset) & 0x2);
      } else if (o.kind == Kind::U16) {
        // The unmappable character: a DWORD whose low 16 bits are the character.
        uint8_t scratch[4];
        (void)UTRegReadDword(key, o.regName, scratch, load<uint16_t>(d, o.offset), flags);
        std::memcpy(f, scratch, 2);
      } else {
        (void)UTRegReadDword(key, o.regName, f, load<uint32_t>(d, o.offset), flags);
      }
      break;
    case RegKind::Text: {
      char current[kMaxText + 1] = {};
      switch (o.kind) {
        case Kind::Text:
          std::memcpy(current, f, o.width);
          (void)UTRegReadText(key, o.regName, f, o.width, o.width, current, flags,
                            o.id == UTOPT_ARCHIVEOUTPUT ? outputPathAccepted : nullptr);
          break;
        case Kind::LangSuffix:
          f += layout::kSuffixText;
          std::memcpy(current, f, layout::kSuffixSize);
          (void)UTRegReadText(key, o.regName, f, layout::kSuffixSize, kSuffixFromRegistry, current, flags,
                            suffixAccepted);
          break;
        case Kind::TempDir:
          f += layout::kTempDirPath;
          std::memcpy(current, f, layout::kTempDirPathSize);
          (void)UTRegReadText(key, o.regName, f, layout::kTempDirPathSize, layout::kTempDirPathSize, current, flags,
                            tempPathAccepted);
          break;
        default: {
          // "Use ZMR Internal Rendering": read as a DWORD and not applied.
          uint8_t scratch[4];
          (void)UTRegReadDword(key, o.regName, scratch, load<uint32_t>(d, o.offset), flags);
          break;
        }
      }
      break;
    }
    case RegKind::Font: {
      UTOptionFont current;
      std::memcpy(&current, f, sizeof current);
      (void)UTRegReadFont(key, o.regName, f, current, flags);
      break;
    }
    case RegKind::Margins: {
      uint32_t current[4];
      std::memcpy(current, f, sizeof current);
      (void)UTRegReadMargins(key, o.regName, f, current, flags);
      break;
    }
    case RegKind::AliasList:
    case RegKind::None:
      break;
  }
}

void readAliasSubkey(HKEY section, const char* name, UTFontAliasTable& table) {
  OpenKey sub;
  if (sub.open(section, name)) (void)UTRegReadFontAliases(sub.get(), table);
}

constexpr const char* kSectionNames[] = {nullptr,  "Documents", "Spreadsheets", "Databases",
                                         "Bitmaps", "Drawings",  "Archives",     "Charts",
                                         "System",  "Display",   "Printing",     "Clipboard"};

}  // namespace

std::string optionsKeyPath() {
  foundation::NamedLockGuard lock(UTGD_OPTIONSLOCK);
  return std::string(gKeyPath, strnlen(gKeyPath, sizeof gKeyPath));
}

const char* sectionName(Section section) {
  auto i = static_cast<size_t>(section);
  return i < std::size(kSectionNames) ? kSectionNames[i] : nullptr;
}

bool optionNameFromId(uint32_t id, const char** valueName, const char** section, uint32_t* kind) {
  *kind = static_cast<uint32_t>(RegKind::Dword);
  const OptionInfo* o = findOption(id);
  if (!o || !o->registryBacked()) return false;
  *valueName = o->regName;
  *section = sectionName(o->section);
  *kind = static_cast<uint32_t>(o->regKind);
  return true;
}

// ---- value readers ----

bool UTRegReadDword(HKEY key, const char* name, uint8_t* field, uint32_t def, uint32_t flags) {
  uint32_t type = 0, size = 4;
  uint8_t value[4];
  if (reg::regQueryValueEx(key, name, &type, value, &size) == reg::kRegSuccess && type == reg::kRegDword &&
      size == 4) {
    std::memcpy(field, value, 4);
    return true;
  }
  if (flags & kUseDefault) {
    std::memcpy(field, &def, 4);
    if (flags & kWriteBack)
      (void)reg::regSetValueEx(key, name, reg::kRegDword, reinterpret_cast<const uint8_t*>(&def), 4);
  }
  return false;
}

bool UTRegReadText(HKEY key, const char* name, uint8_t* field, uint32_t width, uint32_t limit, const char* def,
                 uint32_t flags, TextCheck accept) {
  if (width == 0 || limit > width || limit > kMaxText) return false;
  char text[kMaxText + 1] = {};
  uint32_t type = 0, size = limit;
  if (reg::regQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(text), &size) == reg::kRegSuccess &&
      type == reg::kRegSz) {
    // Terminated at the length read, and inside the field.
    text[size < width - 1 ? size : width - 1] = 0;
    if (!accept || accept(text)) {
      putText(field, width, text, width);
      return true;
    }
    // Present but refused: the field keeps the default, the registry its value.
    if (flags & kUseDefault) putText(field, width, def, width);
    return false;
  }
  if (flags & kUseDefault) {
    char copy[kMaxText + 1] = {};
    std::memcpy(copy, def, strnlen(def, width - 1));
    putText(field, width, copy, width);
    if (flags & kWriteBack)
      (void)reg::regSetValueEx(key, name, reg::kRegSz, reinterpret_cast<const uint8_t*>(copy),
                               static_cast<uint32_t>(std::strlen(copy)));
  }
  return false;
}

bool UTRegReadFont(HKEY key, const char* name, uint8_t* field, const UTOptionFont& def, uint32_t flags) {
  UTOptionFont font;
  uint32_t type = 0, size = sizeof font;
  if (reg::regQueryValueEx(key, name, &type, reinterpret_cast<uint8_t*>(&font), &size) == reg::kRegSuccess &&
      type == reg::kRegBinary && size == sizeof font) {
    font.face[sizeof font.face - 1] = 0;
    std::memcpy(field, &font, sizeof font);
    return true;
  }
  if (flags & kUseDefault) {
    font = def;
    std::memcpy(field, &font, sizeof font);
    if (flags & kWriteBack)
      (void)reg::regSetValueEx(key, name, reg::kRegBinary, reinterpret_cast<const uint8_t*>(&font), sizeof font);
  }
  return false;
}

bool UTRegReadMargins(HKEY key, const char* name, uint8_t* field, const uint32_t (&def)[4], uint32_t flags) {
  static constexpr const char* kSides[] = {"Top", "Bottom", "Left", "Right"};
  bool all = true;
  for (uint32_t i = 0; i < 4; ++i) {
    char valueName[64];
    std::snprintf(valueName, sizeof valueName, "%s %s", kSides[i], name);
    all &= UTRegReadDword(key, valueName, field + 4 * i, def[i], flags);
  }
  return all;
}

bool UTRegReadFontAliases(HKEY key, UTFontAliasTable& table) {
  // Names of any length the registry holds; both texts are cut to 127 units
  // when they enter the table.
  std::u16string name(platform::regfile::kMaxValueName + 1, u'\0');
  std::vector<uint8_t> data;
  for (uint32_t index = 0; index < kAliasMaxEntries; ++index) {
    uint32_t nameSize = static_cast<uint32_t>(name.size());
    uint32_t type = 0, size = 0;
    int32_t r = reg::regEnumValueW(key, index, name.data(), &nameSize, &type, nullptr, &size);
    if (r == reg::kRegNoMoreItems) return true;
    if (r != reg::kRegSuccess) return false;
    data.assign(size, 0);
    nameSize = static_cast<uint32_t>(name.size());
    r = reg::regEnumValueW(key, index, name.data(), &nameSize, &type, data.data(), &size);
    if (r != reg::kRegSuccess) return false;
    std::u16string list(size / 2, u'\0');
    if (!list.empty()) std::memcpy(list.data(), data.data(), list.size() * 2);
    list.resize(std::u16string_view(list.c_str()).size());  // up to the first NUL
    switch (appendFontAlias(table, std::u16string_view(name.data(), nameSize), list)) {
      case Append::Added: break;
      case Append::Full: return true;
      case Append::NoMemory: return false;
    }
  }
  return true;
}

// ---- loads ----

uint32_t UTReadResourceFileId(UTOptionData& d) {
  uint8_t* suffix = blockBytes(d) + fieldOffset(UTOPT_LANGSUFFIX) + layout::kSuffixText;
  std::memset(suffix, 0, kSuffixFromRegistry);
  OpenKey options, system;
  if (!openOptionsKey(options) || !system.open(options.get(), sectionName(Section::System))) return UTERR_GENERAL;
  char current[layout::kSuffixSize + 1] = {};
  std::memcpy(current, suffix, layout::kSuffixSize);
  (void)UTRegReadText(system.get(), "Resource File ID", suffix, layout::kSuffixSize, kSuffixFromRegistry, current,
                    kUseDefault | kWriteBack, suffixAccepted);
  return UTERR_OK;
}

uint32_t UTLoadRegistryOptions(UTOptionData& d) {
  OpenKey options;
  if (!openOptionsKey(options)) return UTERR_GENERAL;
  uint32_t result = UTERR_OK;
  for (const SectionPlan& plan : kPlans) {
    OpenKey section;
    if (!section.open(options.get(), sectionName(plan.section))) {
      result = UTERR_GENERAL;
      continue;
    }
    for (uint32_t id : plan.ids) readOption(section.get(), *findOption(id), d);
    if (plan.aliasSubkey) readAliasSubkey(section.get(), plan.aliasSubkey, d.*plan.aliases);
  }
  // The temporary directory read from the registry is an 8-bit path.
  store<uint32_t>(d, fieldOffset(UTOPT_TEMPDIR) + layout::kTempDirType, kTempPathType);
  return result;
}

void setUnmappableCharSink(UnmappableCharSink sink) {
  gUnmappableSink.store(sink ? sink : CMSetGlobalUnMappableChar);
}

void handOnUnmappableChar(const UTOptionData& d) {
  if (UnmappableCharSink sink = gUnmappableSink.load()) sink(load<uint16_t>(d, fieldOffset(UTOPT_UNMAPPABLECHAR)));
}

uint32_t UTLoadRegistryDefaults() {
  char parts[4][40] = {};
  const UTStringId ids[4] = {0x10064, 0x10065, 0x10066, 0x10076};
  for (int i = 0; i < 4; ++i) (void)UTGetString(ids[i], parts[i], sizeof parts[i]);
  char path[kKeyPathSize];
  std::snprintf(path, sizeof path, "Software\\%s\\%s\\%s\\%s", parts[0], parts[1], parts[2], parts[3]);
  UTSetOptionsKeyPath(path);

  UTOptionSet* set = globalSet();
  if (!set) return UTERR_NOMEMORY;
  uint32_t result;
  {
    GlobalStore store;
    result = UTReadResourceFileId(set->data);
  }
  if (result != UTERR_OK) return result;
  UTInitDefaultOptions(set);
  {
    GlobalStore store;
    result = UTLoadRegistryOptions(set->data);
  }
  if (result != UTERR_OK) return result;
  handOnUnmappableChar(set->data);
  return UTERR_OK;
}

}  // namespace zqk::options

extern "C" ZQKAPI void UTSetOptionsKeyPath(const char* path) {
  if (!path) return;
  zqk::foundation::NamedLockGuard lock(UTGD_OPTIONSLOCK);
  size_t n = strnlen(path, zqk::options::kKeyPathSize - 1);
  std::memcpy(zqk::options::gKeyPath, path, n);
  std::memset(zqk::options::gKeyPath + n, 0, zqk::options::kKeyPathSize - n);
}
