// System metrics and the library's own module, from glibc.
#include "platform/sysinfo.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

namespace zqk::platform {

// Answers questions about the platform and this module: an environment variable or else the ANSI
// code page settles the double-byte flag, and dladdr finds the module's path and base.
bool dbcsEnabled() {
  const char* v = std::getenv("ZQK_DBCSENABLED");
  if (v && *v) return std::strcmp(v, "0") != 0;
  switch (ansiCodePage()) {
    case 932: case 936: case 949: case 950: case 1361: return true;
    default: return false;
  }
}

std::string modulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&modulePath), &info) && info.dli_fname) return info.dli_fname;
  return std::string();
}

void* moduleBase() {
  Dl_info info{};
  // Any address inside the module would do.
  if (dladdr(reinterpret_cast<void*>(&modulePath), &info)) return info.dli_fbase;
  return nullptr;
}

}  // namespace zqk::platform
