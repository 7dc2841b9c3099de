// The decoder stream's spill stream (spill.h): an IOCreate kind 7 "IOC"
// temporary stream, memory first and delete-on-close, or a plain temporary
// file when option 0x52A32 asks for one.
#include "compress/spill.h"

#include <atomic>
#include <climits>
#include <cstdint>

#include "io/stream.h"

namespace zqk::compress {

namespace {

std::atomic<OptionWordReader> gOptionReader{nullptr};

bool spillAsPlainFile() {
  OptionWordReader reader = gOptionReader.load();
  uint32_t value = 0;
  return reader != nullptr && reader(kSpillOptionId, &value) && (value & kSpillPlainFileBit) != 0;
}

// Moves the spill's position to offset.
[[nodiscard]] IOERR spillSeek(IOHandle* spill, uint64_t offset) {
  if (spill->GetInfo(spill, IOINFO_SEEK64, nullptr) == 0) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return IOERR_FAIL;
    return spill->Seek64(spill, 0, static_cast<int64_t>(offset));
  }
  if (offset > static_cast<uint64_t>(INT32_MAX)) return IOERR_FAIL;
  return spill->Seek(spill, 0, static_cast<int32_t>(offset));
}

}  // namespace

void setOptionWordReader(OptionWordReader reader) { gOptionReader.store(reader); }

IOERR spillCreate(IOHandle** out, bool secret) {
  uint32_t flags = !secret && spillAsPlainFile() ? 0 : IOOPEN_DELETEONCLOSE;
  char prefix[] = "IOC";
  return IOCreate(out, IOSPEC_TEMP, prefix, flags | IOOPEN_READ | IOOPEN_WRITE);
}

IOERR spillWrite(IOHandle* spill, uint64_t offset, const uint8_t* data, uint32_t n) {
  IOERR r = spillSeek(spill, offset);
  if (r != 0) return r;
  uint32_t put = 0;
  r = spill->Write(spill, data, n, &put);
  if (put != n) return IOERR_FAIL;
  return r;
}

IOERR spillRead(IOHandle* spill, uint64_t offset, uint8_t* dst, uint32_t n) {
  IOERR r = spillSeek(spill, offset);
  if (r != 0) return r;
  uint32_t got = 0;
  r = spill->Read(spill, dst, n, &got);
  if (r == 0 && got != n) return IOERR_FAIL;
  return r == IOERR_EOF ? IOERR_FAIL : r;
}

void spillClose(IOHandle* spill) {
  // A stream that does not delete itself on close is a plain temporary
  // file: delete it by its full name once it is closed.
  char16_t name[IONAMEW_UNITS];
  bool byName = spill->GetInfo(spill, IOINFO_DELETEONCLOSE, nullptr) != 0 &&
                spill->GetInfo(spill, IOINFO_FULLNAMEW, name) == 0;
  (void)spill->Close(spill);
  if (byName) (void)IODelete(IOSPEC_UNICODEPATH, name);
}

}  // namespace zqk::compress
