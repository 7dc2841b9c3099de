// The decoder stream's input buffer: every decoder type reads its source
// through these 16 KiB, and the DEFLATE and implode decoders take their bits
// from the least-significant-bit-first reservoir beside it.
//
// The source may be shared (an archive read by several members, a range):
// every fill first asks the source where it is and seeks it back to where
// this buffer left off, so interleaved users stay correct. Source reads are
// always IOCOMPRESS_INPUTSIZE bytes. Source offsets are 32-bit; a buffer
// that would pass 4 GiB of source is refused (-1) rather than wrapped.
//
// Differences from the plain description of this layer: a source read that
// brings fewer bytes than asked is followed by reads of the rest until one
// brings nothing, so a source that reads short is not taken to have ended;
// failures of the source's Tell, Seek and Read during a fill, and of the Seek
// behind IOSeekBuf with origin 1, are returned instead of being taken for the
// end of the source, so a broken source never looks like a clean end.
#include <cstring>

#include "compress/decoder.h"

namespace zqk::compress {

namespace {

// Reads a whole buffer from the source, which stands at source offset base.
// A source may deliver fewer bytes than asked before its end (a caller's COM
// stream, a pipe): the read goes on until the buffer is full or a read brings
// nothing, so only a real end makes the buffer short.
[[nodiscard]] IOERR inputRead(IOCompressStream* s, uint32_t base) {
  IOHandle* src = s->source;
  uint32_t got = 0;
  IOERR r = 0;
  while (got < kInputSize) {
    uint32_t n = 0;
    r = src->Read(src, s->input + got, kInputSize - got, &n);
    if (n > kInputSize - got) {
      r = IOERR_FAIL;  // a source that claims more than it was given
      break;
    }
    got += n;
    if (r != 0 || n == 0) break;
  }
  s->inputBase = base;
  s->inputIndex = 0;
  if (r != 0 && r != IOERR_EOF) {
    s->inputHeld = 0;
    s->inputShort = 1;
    return r;
  }
  s->inputHeld = got;
  s->inputShort = got < kInputSize;
  return 0;
}

// Fills the buffer from wherever the source now stands (after a seek).
[[nodiscard]] IOERR inputFillHere(IOCompressStream* s) {
  uint32_t where = 0;
  IOERR r = s->source->Tell(s->source, &where);
  if (r != 0) return r;
  return inputRead(s, where);
}

}  // namespace

IOERR inputRefill(IOCompressStream* s) {
  IOHandle* src = s->source;
  uint64_t next = uint64_t{s->inputBase} + s->inputHeld;
  if (next > 0xFFFFFFFFu) return IOERR_FAIL;
  uint32_t where = 0;
  IOERR r = src->Tell(src, &where);
  if (r != 0) return r;
  if (where != next) {
    r = src->Seek(src, 0, static_cast<int32_t>(static_cast<uint32_t>(next)));
    if (r != 0) return r;
  }
  return inputRead(s, static_cast<uint32_t>(next));
}

IOERR IOReadBuf(IOCompressStream* s, void* dst, uint32_t n, uint32_t* got) {
  if (s == nullptr || s->input == nullptr) return IOERR_FAIL;
  auto* out = static_cast<uint8_t*>(dst);
  *got = 0;
  if (n == 1) {
    IOERR r = inputNeed(s);
    if (r != 0) return r;
    out[0] = s->input[s->inputIndex++];
    *got = 1;
    return 0;
  }
  while (n > 0) {
    uint32_t left = s->inputHeld - s->inputIndex;
    if (left >= n) {
      std::memcpy(out, s->input + s->inputIndex, n);
      s->inputIndex += n;
      *got += n;
      return 0;
    }
    std::memcpy(out, s->input + s->inputIndex, left);
    out += left;
    n -= left;
    *got += left;
    s->inputIndex = s->inputHeld;
    if (s->inputShort) return IOERR_EOF;
    IOERR r = inputRefill(s);
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace zqk::compress

using namespace zqk::compress;

extern "C" {

ZQKAPI IOERR IOSeekBuf(IOCompressStream* s, uint16_t origin, int32_t offset) {
  if (s == nullptr || s->input == nullptr) return IOERR_FAIL;
  IOHandle* src = s->source;
  if (origin == 1) {
    int64_t left = int64_t{s->inputHeld} - s->inputIndex;
    if (offset < left && int64_t{s->inputIndex} + offset >= 0) {
      s->inputIndex += static_cast<uint32_t>(offset);  // modulo 2^32: a negative offset moves back
      return 0;
    }
    int64_t target = int64_t{s->inputBase} + s->inputIndex + offset;
    if (target < 0 || target > 0xFFFFFFFFll) return IOERR_FAIL;
    IOERR r = src->Seek(src, 0, static_cast<int32_t>(static_cast<uint32_t>(target)));
    if (r != 0) return r;
  } else {
    IOERR r = src->Seek(src, origin, offset);
    if (r != 0) return r;
  }
  return inputFillHere(s);
}

ZQKAPI IOERR IOTellBuf(IOCompressStream* s, uint32_t* position) {
  *position = s->inputBase + s->inputIndex;
  return 0;
}

ZQKAPI IOERR IOPeekBuf(IOCompressStream* s, uint8_t* dst, uint32_t n, uint32_t* got) {
  if (s == nullptr || s->input == nullptr) return IOERR_FAIL;
  *got = 0;
  if (n == 0) return 0;
  const uint64_t start = uint64_t{s->inputBase} + s->inputIndex;
  uint32_t index = s->inputIndex;
  bool refilled = false;
  IOERR failure = 0;
  while (n > 0) {
    uint32_t left = s->inputHeld - index;
    uint32_t take = left < n ? left : n;
    std::memcpy(dst, s->input + index, take);
    dst += take;
    n -= take;
    *got += take;
    index += take;
    if (n == 0 || s->inputShort) break;
    s->inputIndex = s->inputHeld;
    refilled = true;
    failure = inputRefill(s);
    if (failure != 0) break;
    index = 0;
  }
  if (!refilled) return 0;
  // Put the source back so that the next consumed byte is again the first
  // one peeked.
  if (start > 0xFFFFFFFFu) return IOERR_FAIL;
  IOHandle* src = s->source;
  IOERR r = src->Seek(src, 0, static_cast<int32_t>(static_cast<uint32_t>(start)));
  if (r == 0) r = inputFillHere(s);
  return failure != 0 ? failure : r;
}

ZQKAPI IOERR IOCompressGetBits(IOCompressStream* s, uint8_t n, uint8_t* out) {
  if (s == nullptr || s->input == nullptr) return IOERR_FAIL;
  std::memset(out, 0, (n + 7u) / 8u);
  unsigned taken = 0;
  // Merges the low `count` bits of value at bit position `taken` of out.
  auto merge = [&](unsigned value, unsigned count) {
    unsigned at = taken % 8u;
    out[taken / 8u] |= static_cast<uint8_t>(value << at);
    if (at + count > 8u) out[taken / 8u + 1] |= static_cast<uint8_t>(value >> (8u - at));
    taken += count;
  };
  // The reservoir first.
  unsigned first = s->bitCount < n ? s->bitCount : n;
  if (first > 0) {
    merge(s->bitBuffer & ((1u << first) - 1u), first);
    s->bitBuffer = static_cast<uint8_t>(s->bitBuffer >> first);
    s->bitCount = static_cast<uint8_t>(s->bitCount - first);
  }
  while (n - taken >= 8u) {
    uint32_t got = 0;
    if (taken % 8u == 0) {
      uint32_t bytes = (n - taken) / 8u;
      IOERR r = IOReadBuf(s, out + taken / 8u, bytes, &got);
      if (r != 0) return r;
      taken += 8u * bytes;
    } else {
      uint8_t byte = 0;
      IOERR r = IOReadBuf(s, &byte, 1, &got);
      if (r != 0) return r;
      merge(byte, 8);
    }
  }
  if (n > taken) {
    unsigned due = n - taken;
    uint8_t byte = 0;
    uint32_t got = 0;
    IOERR r = IOReadBuf(s, &byte, 1, &got);
    if (r != 0) return r;
    merge(byte & ((1u << due) - 1u), due);
    s->bitBuffer = static_cast<uint8_t>(byte >> due);
    s->bitCount = static_cast<uint8_t>(8u - due);
  }
  return 0;
}

}  // extern "C"
