// The option hooks of IOCreate and the temporary streams (see createconfig.h).
#include "io/createconfig.h"

#include <atomic>
#include <cstring>

#include "platform/tempfile.h"

namespace zqk::io {
namespace {

std::atomic<const CreateOptionReaders*> gReaders{nullptr};

}  // namespace

TempFileCreator optionTempFileCreator() {
  const CreateOptionReaders* r = gReaders.load(std::memory_order_acquire);
  return r && r->tempFileCreator ? r->tempFileCreator() : nullptr;
}

bool optionTempDirectory(TempDirOption* out) {
  const CreateOptionReaders* r = gReaders.load(std::memory_order_acquire);
  if (r && r->tempDirectory) return r->tempDirectory(out);
  // The default: the system temporary directory, as the option store's
  // defaults record it (at most 255 bytes, name type 1).
  std::memset(out, 0, sizeof *out);
  out->nameType = 1;
  (void)platform::systemTempDirectory(reinterpret_cast<char*>(out->path), sizeof out->path);
  return true;
}

void setCreateOptionReaders(const CreateOptionReaders* readers) {
  gReaders.store(readers, std::memory_order_release);
}

}  // namespace zqk::io
