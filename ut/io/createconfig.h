// Options that temporary streams and IOCreate read, behind small hooks.
//
// Option 67 is the caller's temporary-file creator; option 0x52A37 the
// temporary directory record. Until an option store installs its readers the
// answers are the options' defaults: no creator, and the system temporary
// directory as an 8-bit path (name type 1). Option 112 (the memory part of
// temporary memory files) is read through io/ioconfig.h.
#ifndef ZQK_IO_CREATECONFIG_H
#define ZQK_IO_CREATECONFIG_H

#include <cstdint>

#include "zqkut/io.h"

namespace zqk::io {

// Option 67: (out, the caller's own open record, flags) -> IOERR.
using TempFileCreator = IOERR (*)(IOHandle** out, void* spec, uint32_t flags);

// Option 0x52A37, 264 bytes: a word the setter does not store, the name type
// (1-3 and 15: 8-bit path, 4: UTF-16 path) and the zero-padded path.
struct TempDirOption {
  uint32_t unused;
  uint32_t nameType;
  unsigned char path[256];
};
static_assert(sizeof(TempDirOption) == 264, "option 0x52A37 is 264 bytes");

struct CreateOptionReaders {
  // The creator held by the global option set, or null.
  TempFileCreator (*tempFileCreator)();
  // Fills *out from the global option set; false when it cannot be read.
  bool (*tempDirectory)(TempDirOption* out);
};

// The current values through the installed readers, or the defaults.
TempFileCreator optionTempFileCreator();
[[nodiscard]] bool optionTempDirectory(TempDirOption* out);

// Installs the readers (null restores the defaults; a null entry answers its
// default). The option store calls this at start-up; tests steer with it.
void setCreateOptionReaders(const CreateOptionReaders* readers);

}  // namespace zqk::io

#endif
