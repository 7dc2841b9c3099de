// GetACP / GetOEMCP stand-ins: the code pages come from the environment.
#include "platform/codepage.h"

#include <cstdlib>

namespace zqk::platform {
namespace {

uint32_t codePageFromEnv(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  unsigned long n = std::strtoul(v, &end, 10);
  if (*end != '\0' || n == 0 || n > 65535) return fallback;
  return static_cast<uint32_t>(n);
}

}  // namespace

uint32_t ansiCodePage() { return codePageFromEnv("ZQK_ACP", 1252); }
uint32_t oemCodePage() { return codePageFromEnv("ZQK_OEMCP", 437); }

}  // namespace zqk::platform
