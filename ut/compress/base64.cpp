// Base64 and UTF-7 as decoder types, and base64 of a string in memory:
//  - type 2 presents base64 lines (RFC 4648 alphabet; mail bodies and
//    "begin-base64 " blocks) as the bytes they encode;
//  - type 21 presents UTF-7 text (RFC 2152) as 16-bit units, big-endian
//    until a U+FFFE unit switches to little-endian (and U+FEFF back);
//  - UTBase64Decode decodes a base64 string with the same group rule.
// Neither type has a unit step: Seek to the end drives the read-more.
//
// Type 2 assembles a line of whole groups: white space inside a group is
// dropped and the group goes on across it. A line that begins with '='
// ends the data. Differences from the plain description of these
// decoders: a stored line ends after 124 characters, a multiple of 4, so a
// long unbroken line keeps its group alignment; a UTF-7 run is decoded as
// it is read, so runs of any length decode whole; a '+' followed by a byte
// that neither starts a run nor is '-' (ill-formed UTF-7) gives the unit
// '+' and that byte is read again as a direct character.
#include "zqkut/base64.h"

#include <cstring>

#include "compress/textin.h"
#include "zqkut/uterr.h"

namespace zqk::compress {

namespace {

// Values of the base64 alphabet, -1 for every other byte.
struct Base64Table {
  int8_t value[256];
  constexpr Base64Table() : value() {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = 0; c < 26; ++c) {
      value['A' + c] = static_cast<int8_t>(c);
      value['a' + c] = static_cast<int8_t>(26 + c);
    }
    for (int c = 0; c < 10; ++c) value['0' + c] = static_cast<int8_t>(52 + c);
    value[int{'+'}] = 62;
    value[int{'/'}] = 63;
  }
};
constexpr Base64Table kBase64;

inline int base64Value(uint8_t c) { return kBase64.value[c]; }

// Decodes groups of four characters of chars[0, n) into out; a character
// outside the alphabet (or a NUL, when stopAtNul) ends decoding after the
// group it cuts short. Calls emit(byte) per byte; returns the bytes made.
template <typename Emit>
uint32_t base64Groups(const uint8_t* chars, size_t n, bool stopAtNul, Emit emit) {
  uint32_t made = 0;
  size_t i = 0;
  while (i < n) {
    int v[4];
    unsigned k = 0;
    bool stop = false;
    while (k < 4 && i < n) {
      const uint8_t c = chars[i];
      if ((stopAtNul && c == 0) || base64Value(c) < 0) {
        stop = true;
        break;
      }
      v[k++] = base64Value(c);
      ++i;
    }
    if (k >= 2) emit(static_cast<uint8_t>(v[0] << 2 | v[1] >> 4)), ++made;
    if (k >= 3) emit(static_cast<uint8_t>(v[1] << 4 | v[2] >> 2)), ++made;
    if (k >= 4) emit(static_cast<uint8_t>(v[2] << 6 | v[3])), ++made;
    if (stop || k < 4) break;
  }
  return made;
}

// ---- type 2: base64 lines ----

constexpr uint32_t kBase64LineChars = 124;  // a multiple of 4: groups never straddle two stored lines

struct IOBase64State {
  uint8_t chars[kBase64LineChars];
  uint8_t bytes[kBase64LineChars / 4 * 3];  // the current line's decoded bytes
  uint16_t readIndex;
  uint16_t count;
  uint8_t ended;  // '=' at a line start, the input's end or a failure: -9 from then on
};

inline bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

IOERR IOBase64Open(IOCompressStream* s) {
  IOBase64State* st;
  return openState(s, &st);
}

// Assembles and decodes the next line into st->bytes: 0 (possibly with no
// byte), -9 at the end of the data, or the source's failure.
[[nodiscard]] IOERR base64Line(IOCompressStream* s, IOBase64State* st) {
  st->readIndex = st->count = 0;
  uint8_t c;
  for (;;) {
    IOERR r = inputPeek(s, &c);
    if (r != 0) return r;
    if (isBlank(c)) {
      ++s->inputIndex;
      continue;
    }
    if (c == 'b') {
      static const char kHeader[] = "begin-base64 ";
      uint8_t head[sizeof kHeader - 1];
      uint32_t got = 0;
      if ((r = IOPeekBuf(s, head, sizeof head, &got)) != 0) return r;
      if (got == sizeof head && std::memcmp(head, kHeader, sizeof head) == 0) {
        // The header runs to its line end.
        while ((r = inputByte(s, &c)) == 0 && !isLineEnd(c)) {
        }
        if (r != 0) return r;
        continue;
      }
    }
    break;
  }
  if (c == '=') return IOERR_EOF;
  uint32_t n = 0;
  bool cutGroup = false;  // white space fell inside a group: end at the next whole group
  for (;;) {
    IOERR r = inputByte(s, &c);
    if (r == IOERR_EOF) break;
    if (r != 0) return r;
    if (isBlank(c)) {
      if (n % 4 == 0) break;
      cutGroup = true;
      continue;
    }
    st->chars[n++] = c;
    if (n == kBase64LineChars || (cutGroup && n % 4 == 0)) break;
  }
  uint16_t made = 0;
  base64Groups(st->chars, n, false, [&](uint8_t b) { st->bytes[made++] = b; });
  st->count = made;
  return 0;
}

IOERR IOBase64Read(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, [](IOCompressStream* s, uint8_t* out) {
    auto* st = stateOf<IOBase64State>(s);
    return lineByte(s, st, st->bytes, out, base64Line);
  });
}

// ---- type 21: UTF-7 ----

struct IOUtf7State {
  uint32_t bits;      // run bits not yet handed out, in the low `bitCount` bits
  uint8_t bitCount;   // 0 to 21
  uint8_t inRun;      // inside a base64 run
  uint8_t pending;    // `unit` is decoded but not yet written
  uint8_t little;     // units are written little-endian (after U+FFFE)
  uint8_t ended;      // the input ended or failed: -9 from then on
  uint16_t unit;
};

IOERR IOUtf7Open(IOCompressStream* s) {
  IOUtf7State* st;
  return openState(s, &st);
}

// The next unit: 0, -9 at the end, or the source's failure.
[[nodiscard]] IOERR utf7Unit(IOCompressStream* s, IOUtf7State* st, uint16_t* unit) {
  for (;;) {
    uint8_t c;
    if (st->inRun) {
      IOERR r = inputPeek(s, &c);
      if (r != 0 && r != IOERR_EOF) return r;
      const int v = r == 0 ? base64Value(c) : -1;
      if (v < 0) {
        // The run ends; leftover bits are dropped, a '-' is consumed and any
        // other byte is read again as a direct character.
        st->inRun = 0;
        st->bits = st->bitCount = 0;
        if (r == 0 && c == '-') ++s->inputIndex;
        continue;
      }
      ++s->inputIndex;
      st->bits = (st->bits << 6 | static_cast<uint32_t>(v)) & 0x3FFFFFu;
      st->bitCount += 6;
      if (st->bitCount >= 16) {
        st->bitCount -= 16;
        *unit = static_cast<uint16_t>(st->bits >> st->bitCount);
        st->bits &= (1u << st->bitCount) - 1u;
        return 0;
      }
      continue;
    }
    IOERR r = inputByte(s, &c);
    if (r != 0) return r;
    if (c != '+') {
      *unit = c;
      return 0;
    }
    uint8_t next;
    r = inputPeek(s, &next);
    if (r != 0 && r != IOERR_EOF) return r;
    if (r == 0 && next == '-') {
      ++s->inputIndex;
      *unit = '+';
      return 0;
    }
    if (r == 0 && base64Value(next) >= 0) {
      st->inRun = 1;
      st->bits = st->bitCount = 0;
      continue;
    }
    *unit = '+';
    return 0;
  }
}

IOERR IOUtf7Read(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  auto* st = stateOf<IOUtf7State>(s);
  if (st == nullptr) return IOERR_EOF;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  while (*produced < want) {
    if (!st->pending) {
      if (st->ended) return IOERR_EOF;
      IOERR r = utf7Unit(s, st, &st->unit);
      if (r != 0) {
        st->ended = 1;
        return r;
      }
      st->pending = 1;
    }
    if (s->windowFill + 2 > windowEnd(s)) {
      IOERR r = IOCompressSpill(s);
      if (r != 0) return r;
    }
    if (st->unit == 0xFFFE) st->little = 1;
    if (st->unit == 0xFEFF) st->little = 0;
    const auto hi = static_cast<uint8_t>(st->unit >> 8), lo = static_cast<uint8_t>(st->unit);
    s->window[s->windowFill++] = st->little ? lo : hi;
    s->window[s->windowFill++] = st->little ? hi : lo;
    st->pending = 0;
    *produced += 2;
  }
  return 0;
}

}  // namespace

const DecoderType kBase64Type = {IOBase64Open, IOBase64Read, nullptr, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kUtf7Type = {IOUtf7Open, IOUtf7Read, nullptr, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress

extern "C" ZQKAPI uint16_t UTBase64Decode(const uint8_t* src, uint32_t srcLength, uint8_t* dst, uint32_t dstSize,
                                          uint32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (src == nullptr || dst == nullptr || srcLength == 0 || dstSize == 0 || outLength == nullptr)
    return UTERR_GENERAL;
  uint32_t written = 0;
  zqk::compress::base64Groups(src, srcLength, true, [&](uint8_t b) {
    if (written < dstSize) dst[written++] = b;
  });
  *outLength = written;
  return 0;
}
