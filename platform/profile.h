// win.ini stand-in (GetProfileStringA/W, GetProfileIntA): an INI file
// "win.ini" under the registry root.
#ifndef ZQK_PLATFORM_PROFILE_H
#define ZQK_PLATFORM_PROFILE_H

#include <cstdint>
#include <string>

namespace zqk::platform {

// Root folder of the registry stand-in and win.ini: ZQK_REGISTRY_ROOT, else
// $XDG_CONFIG_HOME/zqk/registry, else $HOME/.config/zqk/registry.
std::string registryRoot();

// GetProfileStringA: the value of key in section (both case-insensitive),
// else def; copies at most size - 1 bytes and terminates; returns the bytes
// copied. Surrounding whitespace and one pair of enclosing quotes are removed.
uint32_t getProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size);
uint32_t getProfileStringW(const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                           uint32_t size);

// GetProfileIntA: the leading decimal digits of the value, else def.
uint32_t getProfileInt(const char* section, const char* key, int32_t def);

}  // namespace zqk::platform

#endif
