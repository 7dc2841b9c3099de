// Environment reads (getenv) for the code above the platform layer.
#ifndef ZQK_PLATFORM_ENV_H
#define ZQK_PLATFORM_ENV_H

#include <optional>
#include <string>

namespace zqk::platform {

// The value of name when it is set (possibly empty), else nullopt. Read on
// every call so that tests can switch it.
std::optional<std::string> getEnv(const char* name);

// The user's home folder: $HOME when set and not empty, else nullopt.
std::optional<std::string> homeDir();

}  // namespace zqk::platform

#endif
