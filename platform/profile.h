// win.ini stand-in (GetProfileStringA/W, GetProfileIntA): an INI file
// "win.ini" under the registry root, UTF-8 text.
#ifndef ZQK_PLATFORM_PROFILE_H
#define ZQK_PLATFORM_PROFILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zqk::platform {

// Root folder of the registry stand-in and win.ini: ZQK_REGISTRY_ROOT, else
// $XDG_CONFIG_HOME/zqk/registry, else $HOME/.config/zqk/registry.
std::string registryRoot();

// GetProfileStringA/W: the value of key in section (both compared without
// regard to case; surrounding blanks and one pair of enclosing quotes
// removed), else def (null: empty) without its trailing blanks. Copies at
// most size - 1 characters and a terminator; returns the characters copied
// (size - 1 when the text was cut). size 0: nothing written, 0. The 8-bit
// form answers in the ANSI code page.
uint32_t getProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size);
uint32_t getProfileStringW(const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                           uint32_t size);

// GetProfileIntA: the number at the start of the value (after blanks: an
// optional sign, then decimal digits, or hexadecimal ones after "0x"), as a
// 32-bit value (negative values two's complement, overflow wraps); 0 when it
// does not start with a number; def when the key is missing or its value
// empty.
uint32_t getProfileInt(const char* section, const char* key, int32_t def);

// The lookup behind them, over the text of a win.ini file: the value of key
// in section, or nullopt.
std::optional<std::u16string> profileLookup(std::string_view text, std::u16string_view section,
                                            std::u16string_view key);

}  // namespace zqk::platform

#endif
