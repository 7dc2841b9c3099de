// The text and run-length filters of page-description formats, as decoder
// types: ASCII85 (type 4), ASCIIHex (type 5) and run-length (type 6), in
// the forms of the PDF Reference (ISO 32000-1, 7.4.2 ASCIIHexDecode, 7.4.3
// ASCII85Decode, 7.4.5 RunLengthDecode).
//
// ASCII85 and ASCIIHex decode through a get-byte step, which is also what
// Seek to the end drives. ASCII85 checks no character: bytes outside '!' to
// 'u' decode to meaningless values, as the data's own content. A group that
// the input's end cuts short (no "~") is dropped.
//
// Differences from the plain description of these filters: both text
// filters skip all six PDF white-space bytes (NUL, TAB, LF, FF, CR, space);
// run-length keeps a small state, so that after its end byte 128 every read
// answers -9 and a run that a failed spill interrupts goes on at the next
// read-more.
#include "compress/textin.h"

namespace zqk::compress {

namespace {

// ---- type 4: ASCII85 ----

struct IOAscii85State {
  uint8_t chars[5];  // the current group's characters
  uint8_t bytes[4];  // its decoded bytes, most significant first
  uint32_t ended;    // "~" or the input's end was met
  uint8_t avail;     // bytes of the group (0 to 4)
  uint8_t next;      // the next one to hand out
};

IOERR IOAscii85Open(IOCompressStream* s) {
  IOAscii85State* st;
  return openState(s, &st);
}

// The next byte that is not white space: 0, -9 at the end, or a failure.
[[nodiscard]] IOERR nextNonSpace(IOCompressStream* s, uint8_t* c) {
  for (;;) {
    IOERR r = inputByte(s, c);
    if (r != 0 || !isPdfSpace(*c)) return r;
  }
}

IOERR IOAscii85GetByte(IOCompressStream* s, uint8_t* out) {
  auto* st = stateOf<IOAscii85State>(s);
  if (st == nullptr) return IOERR_EOF;
  if (st->next < st->avail) {
    *out = st->bytes[st->next++];
    return 0;
  }
  if (st->ended) return IOERR_EOF;
  auto end = [&](IOERR r) {
    st->ended = 1;
    st->avail = st->next = 0;
    return r;
  };
  uint8_t c;
  IOERR r = nextNonSpace(s, &c);
  if (r != 0) return end(r);
  if (c == '<') {
    uint8_t n;
    if (inputPeek(s, &n) == 0 && n == '~') {  // the start marker "<~"
      ++s->inputIndex;
      if ((r = nextNonSpace(s, &c)) != 0) return end(r);
    }
  }
  if (c == '~') return end(IOERR_EOF);  // the end marker; its '>' is not read
  if (c == 'z') {
    st->bytes[0] = st->bytes[1] = st->bytes[2] = st->bytes[3] = 0;
  } else {
    st->chars[0] = c;
    unsigned k = 1;
    while (k < 5) {
      if ((r = nextNonSpace(s, &c)) != 0) return end(r);
      if (c == '~') {
        st->ended = 1;
        break;
      }
      st->chars[k++] = c;
    }
    // Missing places of a group cut short count as 'u'.
    uint32_t value = 0;
    for (unsigned i = 0; i < 5; ++i) value = value * 85u + static_cast<uint32_t>((i < k ? st->chars[i] : 'u') - 33);
    for (unsigned i = 0; i < 4; ++i) st->bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    if (k < 5) {
      if (k < 2) return end(IOERR_EOF);
      st->avail = static_cast<uint8_t>(k - 1);
      st->next = 1;
      *out = st->bytes[0];
      return 0;
    }
  }
  st->avail = 4;
  st->next = 1;
  *out = st->bytes[0];
  return 0;
}

IOERR IOAscii85Read(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, IOAscii85GetByte);
}

// ---- type 5: ASCIIHex ----

struct IOAsciiHexState {
  uint32_t ended;  // '>' or the input's end was met
};

IOERR IOAsciiHexOpen(IOCompressStream* s) {
  IOAsciiHexState* st;
  return openState(s, &st);
}

IOERR IOAsciiHexGetByte(IOCompressStream* s, uint8_t* out) {
  auto* st = stateOf<IOAsciiHexState>(s);
  if (st == nullptr || st->ended) return IOERR_EOF;
  uint8_t hi, lo;
  IOERR r = nextNonSpace(s, &hi);
  if (r == 0 && hi == '>') r = IOERR_EOF;
  if (r == 0) r = nextNonSpace(s, &lo);  // the input's end drops the lone first digit
  if (r != 0) {
    st->ended = 1;
    return r;
  }
  if (lo == '>') {  // an odd digit count: the last digit is followed by 0
    st->ended = 1;
    lo = '0';
  }
  const int h = hexValue(hi), l = hexValue(lo);
  if (h < 0 || l < 0) return IOERR_FAIL;  // both characters are consumed; decoding goes on after them
  *out = static_cast<uint8_t>(h << 4 | l);
  return 0;
}

IOERR IOAsciiHexRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, IOAsciiHexGetByte);
}

// ---- type 6: run-length ----

struct IORunLengthState {
  uint32_t ended;      // the end byte 128 or the input's end was met
  uint32_t literals;   // literal bytes of the current run still to copy
  uint32_t repeats;    // copies of `repeated` still to store
  uint8_t repeated;
};

IOERR IORunLengthOpen(IOCompressStream* s) {
  IORunLengthState* st;
  return openState(s, &st);
}

IOERR IORunLengthRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  auto* st = stateOf<IORunLengthState>(s);
  if (st == nullptr || st->ended) return IOERR_EOF;
  if (wanted < 1) return 0;
  if (s->input == nullptr) return IOERR_FAIL;
  const auto want = static_cast<uint32_t>(wanted);
  auto end = [&](IOERR r) {
    st->ended = 1;
    return r;
  };
  for (;;) {
    // A run is always completed, even past wanted.
    while (st->repeats > 0) {
      IOERR r = windowPut(s, st->repeated);
      if (r != 0) return r;
      --st->repeats;
      ++*produced;
    }
    while (st->literals > 0) {
      uint8_t b;
      IOERR r = inputPeek(s, &b);
      if (r != 0) return end(r);
      if ((r = windowPut(s, b)) != 0) return r;
      ++s->inputIndex;
      --st->literals;
      ++*produced;
    }
    if (*produced >= want) return 0;
    uint8_t length;
    IOERR r = inputByte(s, &length);
    if (r != 0) return end(r);
    if (length == 128) return end(IOERR_EOF);
    if (length < 128) {
      st->literals = length + 1u;
    } else {
      if ((r = inputByte(s, &st->repeated)) != 0) return end(r);
      st->repeats = 257u - length;
    }
  }
}

}  // namespace

const DecoderType kAscii85Type = {IOAscii85Open, IOAscii85Read, nullptr, UnitStep::byte8,
                                  IOAscii85GetByte, nullptr, nullptr};
const DecoderType kAsciiHexType = {IOAsciiHexOpen, IOAsciiHexRead, nullptr, UnitStep::byte8,
                                   IOAsciiHexGetByte, nullptr, nullptr};
const DecoderType kRunLengthType = {IORunLengthOpen, IORunLengthRead, nullptr, UnitStep::none,
                                    nullptr, nullptr, nullptr};

}  // namespace zqk::compress
