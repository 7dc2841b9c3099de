// The decoder stream (IOCompressStream), IOOpen kind 19.
//
// Contract: the caller's source is never closed here (Close leaves it at
// offset 0); a failed open leaves nothing allocated but the blocks a
// thread keeps for its next stream. The stream owns its window, input
// buffer, decoder state and spill stream, and Close releases them all,
// wiping the window and spill memory (decoded data may be decrypted data);
// the thread keeps one wiped window and one input block for its next open.
//
// Totals and positions are 64-bit inside; the stream stops at 4 GiB - 1
// decoded bytes (decoder.h: windowEnd, IOCompressSpill), and GetInfo 24
// answers that Seek64 and Tell64 are not for callers. Differences from the
// plain description of this stream: a Seek whose forward decode reached the
// end still succeeds when the data decoded by then covers the target;
// requests for more than 2 GiB at once are decoded in several read-mores;
// spill seeks and reads are checked (a short spill read is -1); Write sets
// *put to 0 and answers -10; and Seek compares its target with the decoded
// total as the unsigned offset it is, so a backward seek never decodes.
#include <cstdlib>
#include <cstring>

#include "compress/decoder.h"
#include "compress/spill.h"
#include "io/stream.h"

using namespace zqk::compress;

namespace {

IOCompressStream* compressOf(IOHandle* h) { return zqk::io::streamOf<IOCompressStream>(h); }

// One window and one input block kept per thread from a close to the next
// open, so a run of short streams (small zip members) allocates neither
// again. A kept window has been wiped as far as it was ever written, so the
// next stream's close still wipes all it holds by wiping what it wrote.
struct BlockCache {
  uint8_t* window = nullptr;
  uint8_t* input = nullptr;
  ~BlockCache() {
    std::free(window);
    std::free(input);
  }
};
thread_local BlockCache tBlocks;

uint8_t* takeBlock(uint8_t** kept, size_t size) {
  uint8_t* b = *kept;
  *kept = nullptr;
  return b != nullptr ? b : static_cast<uint8_t*>(std::malloc(size));
}

void keepBlock(uint8_t** kept, uint8_t* b) {
  if (*kept == nullptr) {
    *kept = b;
  } else {
    std::free(b);
  }
}

// The window bytes that were ever written, the high-water mark that Close
// wipes. The fill only falls at a spill, which comes when the window is
// (nearly) full, so a stream that never spilled has written its fill plus
// the scratch a type may leave past it (decoder.h), and one that spilled may
// have written the whole window.
uint32_t windowWritten(const IOCompressStream* s) {
  if (s->spill != nullptr || s->windowBase != 0) return kWindowSize;
  const uint32_t high = s->windowFill + kWindowScratch;
  return high < kWindowSize ? high : kWindowSize;
}

// Runs read-mores until the decoded total reaches target. 0 then; otherwise
// the first non-zero result (-9: the data ended first).
[[nodiscard]] IOERR compressDecodeTo(IOCompressStream* s, const DecoderType* t, uint64_t target, uint32_t* extra) {
  while (decodedTotal(s) < target) {
    const uint64_t before = decodedTotal(s);
    const uint64_t due = target - before;
    const auto wanted = static_cast<int32_t>(due > INT32_MAX ? INT32_MAX : due);
    uint32_t produced = 0;
    IOERR r = t->readMore(s, wanted, &produced, extra);
    if (decodedTotal(s) > kMaxDecoded) return IOERR_FAIL;
    if (r != 0) return r;
    if (decodedTotal(s) == before) return IOERR_EOF;  // a type that has nothing more
  }
  return 0;
}

// One pass of decoding toward the end: 0, -9 at the end, or a failure.
[[nodiscard]] IOERR compressPass(IOCompressStream* s, const DecoderType* t) {
  switch (t->unitStep) {
    case UnitStep::none: {
      const uint64_t before = decodedTotal(s);
      uint32_t produced = 0;
      IOERR r = t->readMore(s, static_cast<int32_t>(kInputSize), &produced, nullptr);
      if (decodedTotal(s) > kMaxDecoded) return IOERR_FAIL;
      if (r == 0 && decodedTotal(s) == before) return IOERR_EOF;
      return r;
    }
    case UnitStep::byte8:
    case UnitStep::unit16:
      if (s->state == nullptr) return IOERR_EOF;
      for (uint32_t i = 0; i < kInputSize; ++i) {
        uint8_t byte = 0;
        IOERR r;
        if (t->unitStep == UnitStep::byte8) {
          r = t->getByte(s, &byte);
        } else {
          uint16_t unit = 0;
          r = t->getUnit(s, &unit);
          byte = static_cast<uint8_t>(unit);
        }
        if (r == 0) r = windowPut(s, byte);
        if (r != 0) return r;
      }
      return 0;
    case UnitStep::pass:
      if (s->state == nullptr) return IOERR_EOF;
      return t->pass(s);
  }
  return IOERR_FAIL;
}

[[nodiscard]] IOERR compressDecodeToEnd(IOCompressStream* s, const DecoderType* t) {
  for (;;) {
    IOERR r = compressPass(s, t);
    if (r == IOERR_EOF) return 0;
    if (r != 0) return r;
  }
}

[[nodiscard]] IOERR compressSeekTo(IOCompressStream* s, const DecoderType* t, int64_t target) {
  if (target < 0) return IOERR_FAIL;
  const auto where = static_cast<uint64_t>(target);
  if (where > decodedTotal(s)) {
    IOERR r = compressDecodeTo(s, t, where, nullptr);
    // A decoder may report the end with the read-more that brought its
    // last bytes: what is decoded then still counts.
    if (r != 0 && !(r == IOERR_EOF && where <= decodedTotal(s))) return r;
  }
  s->position = target;
  return 0;
}

}  // namespace

extern "C" {

ZQKAPI IOERR IOCompressRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  IOCompressStream* s = compressOf(h);
  *got = 0;
  const DecoderType* t = decoderType(s->type);
  if (t == nullptr) return IOERR_FAIL;
  const auto position = static_cast<uint64_t>(s->position);
  uint32_t extra = 0;
  if (position + count > decodedTotal(s)) {
    IOERR r = compressDecodeTo(s, t, position + count, &extra);
    if (r != 0 && r != IOERR_EOF) return r;
  }
  const uint64_t total = decodedTotal(s);
  uint32_t n = count;
  if (position + n > total) {
    if (position > total) return IOERR_EOF;
    n = static_cast<uint32_t>(total - position);
    if (n == 0) return IOERR_EOF;
  }
  auto* dst = static_cast<uint8_t*>(buffer);
  IOERR result = 0;
  if (position >= s->windowBase) {
    std::memcpy(dst, s->window + (position - s->windowBase), n);
    *got = n;
  } else {
    // Older bytes lie in the spill, the rest in the window from its start.
    const uint64_t inSpill = static_cast<uint64_t>(s->spillWritten) - position;
    const uint32_t fromSpill = inSpill < n ? static_cast<uint32_t>(inSpill) : n;
    result = spillRead(s->spill, position, dst, fromSpill);
    if (result == 0) {
      std::memcpy(dst + fromSpill, s->window, n - fromSpill);
      *got = n;
    }
  }
  s->position = static_cast<int64_t>(position + *got + extra);
  return result;
}

ZQKAPI IOERR IOCompressWrite(IOHandle*, const void*, uint32_t, uint32_t* put) {
  if (put != nullptr) *put = 0;
  return IOERR_UNSUPPORTED;
}

ZQKAPI IOERR IOCompressSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  IOCompressStream* s = compressOf(h);
  const DecoderType* t = decoderType(s->type);
  if (t == nullptr) return IOERR_FAIL;
  // The 32-bit form keeps 32-bit arithmetic: targets from 2 GiB on are negative.
  uint32_t target = static_cast<uint32_t>(offset);
  if (origin == 1) {
    target += static_cast<uint32_t>(s->position);
  } else if (origin == 2) {
    IOERR r = compressDecodeToEnd(s, t);
    if (r != 0) return r;
    target += static_cast<uint32_t>(decodedTotal(s));
  }
  return compressSeekTo(s, t, static_cast<int32_t>(target));
}

ZQKAPI IOERR IOCompressSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IOCompressStream* s = compressOf(h);
  const DecoderType* t = decoderType(s->type);
  if (t == nullptr) return IOERR_FAIL;
  int64_t base = 0;
  if (origin == 1) {
    base = s->position;
  } else if (origin == 2) {
    IOERR r = compressDecodeToEnd(s, t);
    if (r != 0) return r;
    base = static_cast<int64_t>(decodedTotal(s));
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) return IOERR_FAIL;
  return compressSeekTo(s, t, target);
}

ZQKAPI IOERR IOCompressTell(IOHandle* h, uint32_t* position) {
  *position = static_cast<uint32_t>(compressOf(h)->position);
  return 0;
}

ZQKAPI IOERR IOCompressTell64(IOHandle* h, uint64_t* position) {
  *position = static_cast<uint64_t>(compressOf(h)->position);
  return 0;
}

ZQKAPI IOERR IOCompressGetInfo(IOHandle* h, uint32_t id, void* out) {
  IOCompressStream* s = compressOf(h);
  switch (id) {
    case IOINFO_ISSTORAGE:
    case IOINFO_ISCHILD:
    case 9:
    case IOINFO_SEEK64:
      return IOERR_UNSUPPORTED;
    case IOINFO_CLASSID:
      return 0;
    case IOINFO_SOURCE:
      *static_cast<IOHandle**>(out) = s->source;
      return 0;
    case IOINFO_INPUTOFFSET:
      *static_cast<uint32_t*>(out) = s->inputBase + s->inputIndex - 1;
      return 0;
    case IOINFO_DECODERTYPE:
      *static_cast<uint32_t*>(out) = s->type;
      return 0;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_COMPRESS;
      return 0;
    default:
      return s->source->GetInfo(s->source, id, out);
  }
}

ZQKAPI IOERR IOCompressClose(IOHandle* h) {
  IOCompressStream* s = compressOf(h);
  (void)s->source->Seek(s->source, 0, 0);
  if (s->windowAlloc != nullptr) explicit_bzero(s->windowAlloc, windowWritten(s));
  keepBlock(&tBlocks.window, s->windowAlloc);
  keepBlock(&tBlocks.input, s->inputAlloc);
  s->windowAlloc = s->window = nullptr;
  s->inputAlloc = s->input = nullptr;
  if (s->state != nullptr) {
    const DecoderType* t = decoderType(s->type);
    if (t != nullptr && t->close != nullptr) t->close(s);
  }
  std::free(s->stateAlloc);
  s->stateAlloc = s->state = nullptr;
  if (s->spill != nullptr) spillClose(s->spill);
  s->spill = nullptr;
  s->spillWritten = 0;
  s->position = 0;
  std::free(s->self);
  return 0;
}

ZQKAPI IOERR IOCompressSpill(IOCompressStream* s) {
  if (s->windowFill < kWindowKeep || decodedTotal(s) >= kMaxDecoded) return IOERR_FAIL;
  IOERR r;
  if (s->spill == nullptr && (r = spillCreate(&s->spill, decoderOutputIsSecret(s->type))) != 0) {
    s->spill = nullptr;
    return r;
  }
  const uint32_t moved = s->windowFill - kWindowKeep;
  if ((r = spillWrite(s->spill, static_cast<uint64_t>(s->spillWritten), s->window, moved)) != 0) return r;
  std::memmove(s->window, s->window + moved, kWindowKeep);
  s->windowFill = kWindowKeep;
  s->windowBase += moved;
  s->spillWritten += moved;
  return 0;
}

}  // extern "C"

namespace zqk::io {

namespace {

constexpr IOHandle kCompressOps = {IOCompressClose,   IOCompressRead,  IOCompressWrite,
                                   IOCompressSeek,    IOCompressTell,  IOCompressGetInfo,
                                   IOOpen, IOCompressSeek64, IOCompressTell64};
ZQK_STREAM_CLASS(IOCompressStream);

}  // namespace

IOERR openCompress(IOHandle** out, uint32_t, void* spec, uint32_t) {
  const auto* p = static_cast<const IOCompressParams*>(spec);
  if (p == nullptr || p->source == nullptr) return IOERR_BADARG;
  auto* s = static_cast<IOCompressStream*>(std::calloc(1, sizeof(IOCompressStream)));
  if (s == nullptr) return IOERR_NOMEMORY;
  s->handle = kCompressOps;
  s->source = p->source;
  s->openWord = p->openWord;
  s->type = p->type;
  s->param4 = p->param4;
  s->param5 = p->param5;
  s->param6 = p->param6;
  s->data = p->data;
  s->self = s;
  const DecoderType* t = decoderType(p->type);
  if (t == nullptr) {  // 0, above 29, or a type this build does not decode
    std::free(s);
    return IOERR_BADSPEC;
  }
  s->windowAlloc = s->window = takeBlock(&tBlocks.window, kWindowSize);
  if (s->window == nullptr) {
    std::free(s);
    return IOERR_BADSPEC;
  }
  s->inputAlloc = s->input = takeBlock(&tBlocks.input, kInputSize);
  if (s->input == nullptr) {
    keepBlock(&tBlocks.window, s->windowAlloc);
    std::free(s);
    return IOERR_NOMEMORY;
  }
  IOERR r = t->open(s);
  if (r != 0) {
    // The type's open may have decoded into the window already.
    explicit_bzero(s->windowAlloc, windowWritten(s));
    keepBlock(&tBlocks.window, s->windowAlloc);
    keepBlock(&tBlocks.input, s->inputAlloc);
    std::free(s);
    *out = nullptr;
    return r;
  }
  *out = &s->handle;
  return 0;
}

}  // namespace zqk::io
