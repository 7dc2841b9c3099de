// Registry values of any type and size under the options key, read into a
// set that holds the defaults: every text must end inside its field, fonts
// must have a terminated face, the language suffix must be a plain one and
// the alias tables must hold at most 100 entries.
//
// The input is a list of records: byte 0 picks the section, byte 1 the value
// name (or, past the names, an entry of the section's alias subkey), byte 2
// the type, byte 3 the data length, then the data (stored as given, so
// string types carry whatever units the bytes make). Path values are made
// to name folders inside the fuzzer's own registry root.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/modules.h"
#include "fuzz/memregistry.h"
#include "fuzz/source.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "options/registryopts.h"
#include "platform/registry_file.h"
#include "platform/userfiles_sys.h"

using namespace zqk::options;
namespace reg = zqk::platform;
namespace regfile = zqk::platform::regfile;

namespace {

const char* const kSections[] = {"Documents", "Spreadsheets", "Databases", "Bitmaps", "Drawings", "Archives",
                                 "Charts",    "System",       "Display",   "Printing", "Clipboard"};
const char kOptionsKey[] = "Software\\ZQK\\Korvane\\OEM99\\Options";
std::string gRoot;

std::vector<std::string> valueNames() {
  std::vector<std::string> names;
  for (const OptionInfo& o : kOptions) {
    if (!o.registryBacked()) continue;
    if (o.regKind == RegKind::Margins)
      for (const char* side : {"Top ", "Bottom ", "Left ", "Right "}) names.push_back(side + std::string(o.regName));
    else
      names.push_back(o.regName);
  }
  return names;
}

std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

bool textEnds(const uint8_t* field, size_t width) { return std::memchr(field, 0, width) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = zqk::fuzz::tempRoot() + "/zqkfuzz.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  gRoot = tmpl;
  std::atexit([] { std::filesystem::remove_all(gRoot); });
  setenv("ZQK_ACP", "1252", 1);
  zqk::fuzz::useMemoryRegistry();  // the hives stay in memory
  UTSetOptionsKeyPath(kOptionsKey);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::vector<std::string> names = valueNames();
  // One registry root for every run: the hive built from the input replaces
  // the previous one, as another process writing the file would.
  const std::string& dir = gRoot;
  setenv("ZQK_REGISTRY_ROOT", dir.c_str(), 1);

  regfile::Key root;
  regfile::Key* options = &root;
  for (const char* part : {"Software", "ZQK", "Korvane", "OEM99", "Options"}) options = options->makeChild(ascii(part));
  for (const char* s : kSections) {
    regfile::Key* section = options->makeChild(ascii(s));
    section->makeChild(u"PrintFontAlias");
    section->makeChild(u"DisplayFontAlias");
  }
  for (size_t i = 0; i + 4 <= size;) {
    regfile::Key* section = options->child(ascii(kSections[data[i] % 11]));
    size_t pick = data[i + 1];
    regfile::Value v;
    v.type = data[i + 2] % 12;
    size_t length = data[i + 3];
    i += 4;
    if (length > size - i) length = size - i;
    v.data.assign(reinterpret_cast<const char*>(data + i), length);
    i += length;
    if (pick < names.size()) {
      v.name = ascii(names[pick]);
      if (names[pick].find("Path") != std::string::npos) {
        // A folder name inside the run's root, never a path elsewhere.
        std::string safe;
        for (char c : v.data)
          if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) safe += c;
        v.data.clear();
        for (char c : dir + "/" + safe) v.data += {c, '\0'};  // UTF-16 as stored
      }
      section->setValue(std::move(v));
    } else {
      v.name = u"F" + std::u16string(pick, u'n');
      section->child(pick & 1 ? u"PrintFontAlias" : u"DisplayFontAlias")->setValue(std::move(v));
    }
  }
  zqk::fuzz::putMemHive(dir + "/HKCU.reg", std::move(root));

  UTOptionSet* set = newOptionSet();
  if (!set) return 0;
  fillTableDefaults(set->data);
  (void)UTReadResourceFileId(set->data);
  (void)UTLoadRegistryOptions(set->data);
  const uint8_t* b = blockBytes(set->data);
  for (const OptionInfo& o : kOptions) {
    if (o.kind == Kind::Text && !textEnds(b + o.offset, o.width)) std::abort();
    if (o.kind == Kind::Font && !textEnds(b + o.offset, 40)) std::abort();
  }
  const uint8_t* suffix = b + fieldOffset(UTOPT_LANGSUFFIX) + layout::kSuffixText;
  if (!textEnds(suffix, layout::kSuffixSize) ||
      !zqk::foundation::validLanguageSuffix(reinterpret_cast<const char*>(suffix)))
    std::abort();
  if (!textEnds(b + fieldOffset(UTOPT_TEMPDIR) + layout::kTempDirPath, layout::kTempDirPathSize)) std::abort();
  if (set->data.printAliases.count > 100 || set->data.displayAliases.count > 100) std::abort();
  freeOptionSet(set);
  // Leave nothing of this run behind (the hive and the registry's cache of
  // it), so libFuzzer sees every allocation freed and has no leak to chase.
  zqk::fuzz::memHives().clear();
  setenv("ZQK_REGISTRY_ROOT", (gRoot + "/idle").c_str(), 1);
  reg::HKEY none = nullptr;
  (void)reg::regOpenKeyEx(reg::hkeyCurrentUser(), "Idle", reg::kKeyRead, &none);
  return 0;
}
