// Directory write probes: a directory is usable when a new file can be
// created in it. The probe creates a uniquely named "ZQK" file exclusively
// and removes it at once, so it never leaves a file behind.
//
// A path of 260 units or more is refused rather than cut to a prefix, which
// would probe another directory; an empty path is refused too.
#include <cstring>
#include <string>

#include "foundation/storage.h"
#include "platform/ansitext.h"
#include "platform/userfiles.h"

namespace zqk::foundation {
namespace {

constexpr size_t kDirMax = 259;  // longest directory path, in units

int32_t probe(const std::string& dir) {
  if (dir.empty() || dir.size() > kDirMax) return 0;
  return platform::probeDir(dir, "ZQK") ? 1 : 0;
}

}  // namespace
}  // namespace zqk::foundation

extern "C" int32_t UTProbeDirectory(const char* dir) {
  if (!dir) return 0;
  size_t n = strnlen(dir, zqk::foundation::kDirMax + 1);
  if (n > zqk::foundation::kDirMax) return 0;
  return zqk::foundation::probe(std::string(dir, n));
}

extern "C" int32_t UTProbeDirectoryW(const char16_t* dir) {
  if (!dir) return 0;
  size_t n = 0;
  while (n <= zqk::foundation::kDirMax && dir[n]) ++n;
  if (n > zqk::foundation::kDirMax) return 0;
  return zqk::foundation::probe(zqk::platform::utf16ToUtf8(std::u16string_view(dir, n)));
}

extern "C" ZQKAPI int32_t UTDirExists(const char* dir) { return UTProbeDirectory(dir); }

extern "C" ZQKAPI int32_t UTDirExistsW(const ZQKWCHAR* dir) { return UTProbeDirectoryW(dir); }
