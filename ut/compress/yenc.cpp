// yEnc (type 18, "yEnc - Efficient encoding for Usenet and eMail", version
// 1.3) and btoa (type 19, base-85 text as written by btoa 5) as decoder
// types. Both decode through a get-byte step, which is also what Seek to
// the end drives.
//
// yEnc: text outside "=ybegin " ... "=yend " is passed over, so several
// files or parts come out one after the other; "=ypart " lines are passed
// over too. Sizes and CRCs of the control lines are not used. Lines are
// read in pieces of at most 254 characters.
//
// btoa: base-85 digits '!' to 'u' in groups of five, 'z' for four zero
// bytes, line ends skipped, control lines beginning "xbtoa5" passed over;
// the data ends at the first byte that is none of these (another control
// line included). The last group is delivered whole, filler bytes
// included; a group left incomplete is dropped.
//
// Differences from the plain description of these decoders: a yEnc control
// line longer than a line piece is passed over whole (its tail is not
// decoded as data); a btoa control line is matched on its first characters
// and read to its end however long it is.
#include <cstring>

#include "compress/textin.h"

namespace zqk::compress {

namespace {

// ---- type 18: yEnc ----

constexpr uint32_t kYencPiece = 254;

struct IOYencState {
  uint8_t line[256];  // the current line, decoded in place
  uint16_t readIndex;
  uint16_t count;
  uint32_t inside;  // between an "=ybegin " and its "=yend " line
  uint8_t ended;    // the input ended or failed: -9 from then on
};

IOERR IOYencOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  IOYencState* st;
  return openState(s, &st);
}

// Reads the next line piece into buffer (zero-terminated): 0, -9 when the
// input ends before a line begins, or the source's failure. *cut tells
// whether the line goes on after the piece.
[[nodiscard]] IOERR IOYencReadLine(IOCompressStream* s, uint8_t* buffer, uint32_t* length, bool* cut) {
  uint8_t c;
  IOERR r;
  while ((r = inputPeek(s, &c)) == 0 && isLineEnd(c)) ++s->inputIndex;
  if (r != 0) return r;
  uint32_t n = 0;
  *cut = false;
  while (n < kYencPiece) {
    if ((r = inputPeek(s, &c)) != 0) break;
    if (isLineEnd(c)) break;
    buffer[n++] = c;
    ++s->inputIndex;
  }
  if (r != 0 && r != IOERR_EOF) return r;
  if (n == kYencPiece && r == 0) *cut = inputPeek(s, &c) == 0 && !isLineEnd(c);
  buffer[n] = 0;
  *length = n;
  return 0;
}

// Decodes buffer[0, length) in place: 0 with *count bytes, or the source's
// failure (an escape at a piece's end takes the next input byte).
[[nodiscard]] IOERR IOYencDecodeLine(IOCompressStream* s, uint8_t* buffer, uint32_t length, uint16_t* count) {
  uint32_t w = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = buffer[i];
    if (c == '=') {
      if (i + 1 < length) {
        c = buffer[++i];
      } else {
        IOERR r = inputByte(s, &c);
        if (r == IOERR_EOF) break;
        if (r != 0) return r;
      }
      c = static_cast<uint8_t>(c - 64);
    }
    buffer[w++] = static_cast<uint8_t>(c - 42);
  }
  *count = static_cast<uint16_t>(w);
  return 0;
}

inline bool startsWith(const uint8_t* line, uint32_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(line, prefix, n) == 0;
}

// The rest of a control line that did not fit its piece.
[[nodiscard]] IOERR yencSkipRest(IOCompressStream* s, bool cut) {
  uint8_t c;
  IOERR r = 0;
  while (cut && (r = inputPeek(s, &c)) == 0 && !isLineEnd(c)) ++s->inputIndex;
  return r == IOERR_EOF ? 0 : r;
}

[[nodiscard]] IOERR yencNextLine(IOCompressStream* s, IOYencState* st) {
  for (;;) {
    uint32_t length = 0;
    bool cut = false;
    IOERR r;
    while (!st->inside) {
      if ((r = IOYencReadLine(s, st->line, &length, &cut)) != 0) return r;
      if (startsWith(st->line, length, "=ybegin ")) st->inside = 1;
      if ((r = yencSkipRest(s, cut && st->inside)) != 0) return r;
    }
    if ((r = IOYencReadLine(s, st->line, &length, &cut)) != 0) return r;
    st->readIndex = st->count = 0;
    const bool end = startsWith(st->line, length, "=yend ");
    if (end || startsWith(st->line, length, "=ypart ")) {
      if (end) st->inside = 0;
      if ((r = yencSkipRest(s, cut)) != 0) return r;
      continue;
    }
    if ((r = IOYencDecodeLine(s, st->line, length, &st->count)) != 0) return r;
    if (st->count > 0) return 0;
  }
}

IOERR IOYencGetByte(IOCompressStream* s, uint16_t* byte) {
  auto* st = stateOf<IOYencState>(s);
  if (st == nullptr) return IOERR_EOF;
  uint8_t b = 0;
  IOERR r = lineByte(s, st, st->line, &b, yencNextLine);
  *byte = b;
  return r;
}

IOERR IOYencRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, byteOfUnit<IOYencGetByte>);
}

// ---- type 19: btoa ----

struct IOBtoaState {
  uint8_t buffer[32];  // the current group's bytes, and a control line's first characters
  uint16_t readIndex;
  uint16_t count;
  uint32_t value;      // the digits of the current group so far
  uint16_t digits;
  uint8_t ended;       // the data ended: -9 from then on
};

IOERR IOBtoaOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  IOBtoaState* st;
  return openState(s, &st);
}

IOERR IOBtoaGetByte(IOCompressStream* s, uint16_t* byte) {
  auto* st = stateOf<IOBtoaState>(s);
  if (st == nullptr) return IOERR_EOF;
  if (st->readIndex < st->count) {
    *byte = st->buffer[st->readIndex++];
    return 0;
  }
  if (st->ended) return IOERR_EOF;
  auto end = [&](IOERR r) {
    st->ended = 1;
    st->readIndex = st->count = 0;
    return r;
  };
  auto deliver = [&](uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) st->buffer[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    st->count = 4;
    st->readIndex = 1;
    st->value = st->digits = 0;
    *byte = st->buffer[0];
    return 0;
  };
  for (;;) {
    uint8_t c;
    IOERR r = inputByte(s, &c);
    if (r != 0) return end(r);
    if (isLineEnd(c)) continue;
    if (c == 'z') {
      if (st->digits != 0) return end(IOERR_EOF);
      return deliver(0);
    }
    if (c >= '!' && c <= 'u') {
      st->value = st->digits == 0 ? c - 33u : st->value * 85u + (c - 33u);
      if (++st->digits == 5) return deliver(st->value);
      continue;
    }
    if (c != 'x') return end(IOERR_EOF);
    // A control line: only its first six characters matter.
    uint32_t n = 0;
    st->buffer[n++] = c;
    while ((r = inputPeek(s, &c)) == 0 && !isLineEnd(c)) {
      if (n < 6) st->buffer[n++] = c;
      ++s->inputIndex;
    }
    if (r != 0 && r != IOERR_EOF) return end(r);
    if (n < 6 || std::memcmp(st->buffer, "xbtoa5", 6) != 0) return end(IOERR_EOF);
  }
}

IOERR IOBtoaRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, byteOfUnit<IOBtoaGetByte>);
}

}  // namespace

const DecoderType kYencType = {IOYencOpen, IOYencRead, nullptr, UnitStep::unit16, nullptr, IOYencGetByte, nullptr};
const DecoderType kBtoaType = {IOBtoaOpen, IOBtoaRead, nullptr, UnitStep::unit16, nullptr, IOBtoaGetByte, nullptr};

}  // namespace zqk::compress
