// Treats the input as an option block read from a file: after the block is
// made safe, the id lists must stay within their slots whatever the counts
// said, and the ids named by the rest of the input mark and drain cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "options/optiondata.h"
#include "zqkut.h"

using namespace zqk::options;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = std::make_unique<UTOptionData>();
  size_t n = size < kBlockSize ? size : kBlockSize;
  std::memset(d.get(), 0, sizeof(UTOptionData));
  std::memcpy(d.get(), data, n);
  resetLoadedBlock(*d);
  if (d->setHereCount > kListSlots || (d->pendingCount > kListSlots && d->pendingCount != kPendingOverflow))
    std::abort();
  for (const ByteRange& r : kAddressSlots)
    for (uint32_t i = 0; i < r.width; ++i)
      if (blockBytes(*d)[r.offset + i] != 0) std::abort();

  for (size_t i = n; i + 4 <= size; i += 4) {
    uint32_t id;
    std::memcpy(&id, data + i, 4);
    Mark m = markChanged(*d, id % 512);
    if (m != Mark::Full && !isSetHere(*d, id % 512)) std::abort();
    if (d->setHereCount > kListSlots) std::abort();
  }
  size_t reported = 0;
  drainPending(*d, [&](uint32_t) { ++reported; });
  if (d->pendingCount != 0 || reported > kListSlots) std::abort();

  std::vector<uint8_t> image(kBlockSize);
  storedImage(*d, image.data());
  return 0;
}
