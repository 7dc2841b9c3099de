// Environment reads.
#include "platform/env.h"

#include <cstdlib>

namespace zqk::platform {

std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  // A std::string must not be built from null, so an unset name returns before the copy is made.
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> homeDir() {
  auto h = getEnv("HOME");
  if (!h || h->empty()) return std::nullopt;
  return h;
}

}  // namespace zqk::platform
