// The decoder stream's spill: the temporary stream that receives the bytes a
// full window gives up, so that earlier positions can be read again without
// decoding again.
//
// The spill is a temporary memory stream (IOCreate kind 7, prefix "IOC",
// delete-on-close): its memory part is option 112's third value, the rest a
// temporary file created exclusively with mode 0600. With bit 0x200 of option 0x52A32 it is a plain temporary
// file from the start, which spillClose deletes by name, so decoded (and
// decrypted) data never stays on disk after the decoder stream closes.
// The stream is reached through its IOHandle slots only, with every seek,
// write and read checked and positioned in 64 bits where the stream offers
// Seek64.
#ifndef ZQK_COMPRESS_SPILL_H
#define ZQK_COMPRESS_SPILL_H

#include <cstdint>

#include "zqkut/io.h"

namespace zqk::compress {

// Reads a u32 option of the global option set: true with *value set, false
// when there is no global set or the option cannot be read.
using OptionWordReader = bool (*)(uint32_t id, uint32_t* value);

// Installs the option reader (null: no option set, every bit clear). The
// option store installs it; tests use it to set bits.
void setOptionWordReader(OptionWordReader reader);

inline constexpr uint32_t kSpillOptionId = 0x52A32;
inline constexpr uint32_t kSpillPlainFileBit = 0x200;

// Creates a spill stream, open for reading and writing. 0 with *out set, or
// the failure (nothing left behind). A secret spill (decrypted data) is
// delete-on-close whatever option 0x52A32 says.
[[nodiscard]] IOERR spillCreate(IOHandle** out, bool secret = false);

// Writes n bytes at offset: 0, -1 when the stream took fewer, or its code.
[[nodiscard]] IOERR spillWrite(IOHandle* spill, uint64_t offset, const uint8_t* data, uint32_t n);

// Reads exactly n bytes at offset: 0, -1 when fewer came, or its code.
[[nodiscard]] IOERR spillRead(IOHandle* spill, uint64_t offset, uint8_t* dst, uint32_t n);

// Closes the spill stream; a plain temporary file is then deleted by name.
void spillClose(IOHandle* spill);

}  // namespace zqk::compress

#endif
