// Limits of the 7z reader. The largest block the 7z reader allocates (a decoded folder, a coder's
// temporary buffer, the database's tables). Without the SDK's headers, so
// tests and fuzz targets can lower it.
#ifndef ZQK_IO_ARCHIVE_SEVENZ_LIMITS_H
#define ZQK_IO_ARCHIVE_SEVENZ_LIMITS_H

#include <cstddef>

namespace zqk::io {

inline constexpr size_t kSevenZipDefaultAllocLimit = size_t{1} << 30;

// Sets the limit (0 restores the default); returns the previous one.
size_t setSevenZipAllocLimit(size_t limit);

// The largest 7z AES cycles power accepted: 2^cycles SHA-256 rounds make
// the key.
inline constexpr unsigned kSevenZipMaxCyclesPower = 24;

// Lowers the cycles power accepted (0 restores kSevenZipMaxCyclesPower);
// returns the previous one. Fuzzing keeps key derivations short with it.
unsigned setSevenZipCyclesLimit(unsigned limit);

}  // namespace zqk::io

#endif
