// Process code pages: the Linux stand-in for GetACP and GetOEMCP.
#ifndef ZQK_PLATFORM_CODEPAGE_H
#define ZQK_PLATFORM_CODEPAGE_H

#include <cstdint>

namespace zqk::platform {

// ZQK_ACP / ZQK_OEMCP when set to a decimal number, else 1252 and 437.
// Read on every call so that tests can switch them.
uint32_t ansiCodePage();
uint32_t oemCodePage();

}  // namespace zqk::platform

#endif
