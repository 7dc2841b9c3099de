// zlib compression wrappers over Debian's zlib (RFC 1950 around RFC 1951).
//
// Deliberate differences from the wrappers' plain description: streams are
// set up with this zlib's own record size and version (sizeof(z_stream),
// ZLIB_VERSION) rather than another build's; a failed set-up frees what it
// allocated; the one-shot compressor succeeds only when zlib reports the
// stream's end, writes straight into a result that grows geometrically
// (sizes checked against 32 bits) and needs no chunk copy of the input.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "zqkut/zlibwrap.h"

namespace zqk::codecs {

namespace {

constexpr uInt kOutChunk = 8192;

// Default level, deflate, 32 KiB window with zlib header, memory level 9,
// default strategy.
int zlibInit(z_stream* z) {
  return deflateInit2_(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                       static_cast<int>(sizeof(z_stream)));
}

// Makes room for at least one more output byte: the result doubles (at
// least kOutChunk), never past 4 GiB - 1.
[[nodiscard]] bool growOut(z_stream* z, uint8_t** result, uint64_t* cap) {
  const uint64_t used = *cap - z->avail_out;
  uint64_t next = *cap < kOutChunk ? kOutChunk : *cap * 2;
  if (next > 0xFFFFFFFFu) next = 0xFFFFFFFFu;
  if (next <= used) return false;
  auto* p = static_cast<uint8_t*>(std::realloc(*result, next));
  if (p == nullptr) return false;
  *result = p;
  *cap = next;
  z->next_out = p + used;
  z->avail_out = static_cast<uInt>(next - used);
  return true;
}

}  // namespace

}  // namespace zqk::codecs

using namespace zqk::codecs;

extern "C" {

ZQKAPI int32_t UTZlibDeflateInit2(z_stream* stream, int32_t level, int32_t method, int32_t windowBits,
                                  int32_t memLevel, int32_t strategy, const char* version, int32_t streamSize) {
  return deflateInit2_(stream, level, method, windowBits, memLevel, strategy, version, streamSize);
}

ZQKAPI int32_t UTZlibDeflate(z_stream* stream, int32_t flush) { return deflate(stream, flush); }

ZQKAPI int32_t UTZlibDeflateEnd(z_stream* stream) { return deflateEnd(stream); }

ZQKAPI z_stream* UTZlibInitCompression(z_stream** out) {
  if (out != nullptr) *out = nullptr;
  auto* z = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
  auto* buf = static_cast<Bytef*>(std::malloc(kOutChunk));
  if (z == nullptr || buf == nullptr || zlibInit(z) != Z_OK) {
    std::free(buf);
    std::free(z);
    return nullptr;
  }
  z->next_out = buf;
  z->avail_out = kOutChunk;
  if (out != nullptr) *out = z;
  return z;
}

ZQKAPI uint8_t* UTZlibCompressBuf(const uint8_t* data, uint32_t* size) {
  if (size == nullptr) return nullptr;
  if (data == nullptr || *size == 0) {
    *size = 0;
    return nullptr;
  }
  z_stream z{};
  if (zlibInit(&z) != Z_OK) return nullptr;
  uint8_t* result = nullptr;
  uint64_t cap = 0;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = *size;
  bool ok = true;
  for (;;) {
    if (z.avail_out == 0 && !growOut(&z, &result, &cap)) {
      ok = false;
      break;
    }
    const int r = deflate(&z, Z_FINISH);
    if (r == Z_STREAM_END) break;
    // Z_OK or Z_BUF_ERROR with the output full: more room, then go on.
    if ((r != Z_OK && r != Z_BUF_ERROR) || z.avail_out != 0) {
      ok = false;
      break;
    }
  }
  const uint64_t total = cap - z.avail_out;
  deflateEnd(&z);
  if (!ok) {
    std::free(result);
    return nullptr;
  }
  *size = static_cast<uint32_t>(total);
  return result;
}

}  // extern "C"
