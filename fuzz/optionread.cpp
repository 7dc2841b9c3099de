// Treats the input as an option block read from a file, made safe as a load
// makes it, in a delta: every option is read with a buffer size taken from
// the input's tail, the block's changes are copied into another set, and
// values from the tail are stored by id. Reads must stay within the buffer
// and report only the option codes; nothing may read past a field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "options/optiondata.h"
#include "options/optionstore.h"
#include "options/optiontable.h"
#include "zqkut.h"

using namespace zqk::options;

namespace {

constexpr uint32_t kBuffer = 8192;

// Options whose stored values name caller memory (pointers) or a directory
// to probe: not stored from fuzz bytes.
bool storable(const OptionInfo& o) {
  return o.kind != Kind::CopyArea && o.kind != Kind::NodeChain && o.kind != Kind::TempDir &&
         o.id != UTOPT_ARCHIVEOUTPUT;
}

struct Tail {
  const uint8_t* p;
  size_t n;
  uint32_t take() {
    uint32_t v = 0;
    size_t k = n < 2 ? n : 2;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UTOptionSet* src = newOptionSet();
  UTOptionSet* dst = newOptionSet();
  if (!src || !dst) std::abort();
  size_t n = size < kBlockSize ? size : kBlockSize;
  std::memcpy(&src->data, data, n);
  resetLoadedBlock(src->data);
  // No directory named by the input is probed.
  blockBytes(src->data)[fieldOffset(UTOPT_TEMPDIR) + layout::kTempDirPath] = 0;
  blockBytes(src->data)[fieldOffset(UTOPT_ARCHIVEOUTPUT)] = 0;
  Tail tail{data + n, size - n};

  for (const OptionInfo& o : kOptions) {
    uint32_t room = tail.take() % (kBuffer + 1);
    // Exactly the room given, so the sanitizer sees any write past it.
    std::vector<uint8_t> out(room);
    if (o.kind == Kind::AliasTable && room >= sizeof(UTFontAliasRequest)) std::memset(out.data(), 0, room);
    uint32_t got = room;
    uint32_t rc = UTGetOption(src, o.id, out.data(), &got);
    if (rc != UTERR_OK && rc != UTERR_GENERAL && rc != UTERR_NOTFOUND && rc != UTERR_BUFFERTOOSMALL &&
        rc != UTERR_BADARG)
      std::abort();
    if ((rc == UTERR_OK || rc == UTERR_NOTFOUND) && got > room) std::abort();
  }

  (void)UTCopyOptionChanges(dst, src);

  std::vector<uint8_t> value(kBuffer, 0);
  for (const OptionInfo& o : kOptions) {
    if (!storable(o) || tail.n == 0) continue;
    size_t k = tail.n < 64 ? tail.n : 64;
    std::memcpy(value.data(), tail.p, k);
    tail.p += k;
    tail.n -= k;
    uint32_t len = (value[0] | (value[1] << 8)) % (kBuffer + 1);  // within the value buffer
    (void)UTSetOption(dst, o.id, value.data(), len);
  }
  std::vector<uint8_t> out(kBuffer);
  uint32_t got = kBuffer;
  (void)UTGetOption(dst, 62, out.data(), &got);

  freeOptionSet(src);
  freeOptionSet(dst);
  return 0;
}
