// Quoted-printable (type 20, RFC 2045 section 6.7) and the toolkit's
// '&'-line escaped text (type 12) as decoder types.
//
// Quoted-printable decodes in chunks of up to 128 bytes through a get-byte
// step (also what Seek to the end drives). Line ends are data; "=" before a
// line end is a soft break that yields nothing; "=" and two characters give
// one byte, a character that is no hexadecimal digit counting 0. Trailing
// white space before a line end is kept, as it stands.
//
// '&'-line text: every data line begins with '&'; an optional first line
// "&%v..." is a header; "\x" toggles a two-digit hexadecimal mode, "\n" and
// "\r" give LF and CR, '\' and any other character give that character; a
// line beginning with '=' ends the data. A line is handed out whole, and
// only once the character after it is known: the last line of a source that
// ends without the '=' line is not handed out.
//
// Differences from the plain description of these decoders: quoted-
// printable keeps every hard line break (only a soft break's own line end
// is skipped, so a break that falls on a chunk boundary is not lost), and a
// "=" with one hexadecimal character before a line end keeps that line
// end; '&'-line text looks for its header on the first line only, so later
// data lines that begin with '%' are data; its line buffer lives in the
// state record, so the type needs no close of its own.
#include "compress/textin.h"

namespace zqk::compress {

namespace {

// ---- type 20: quoted-printable ----

constexpr uint32_t kQpChunk = 128;

struct IOQuotedPrintableState {
  uint8_t bytes[kQpChunk];  // the current chunk's decoded bytes
  uint16_t readIndex;
  uint16_t count;
  uint8_t ended;  // the input ended or failed: -9 from then on
};

IOERR IOQuotedPrintableOpen(IOCompressStream* s) {
  IOQuotedPrintableState* st;
  return openState(s, &st);
}

// Fills the next chunk: 0 with at least one byte, -9 at the end, or the
// source's failure.
[[nodiscard]] IOERR qpChunk(IOCompressStream* s, IOQuotedPrintableState* st) {
  uint32_t n = 0;
  IOERR r = 0;
  while (n < kQpChunk) {
    uint8_t c;
    if ((r = inputByte(s, &c)) != 0) break;
    if (c != '=') {
      st->bytes[n++] = c;
      continue;
    }
    uint8_t hi;
    if ((r = inputByte(s, &hi)) != 0) break;
    if (isLineEnd(hi)) {
      // A soft break: its line end (CR LF, LF or CR) yields nothing.
      uint8_t lf;
      if (hi == '\r' && inputPeek(s, &lf) == 0 && lf == '\n') ++s->inputIndex;
      if (n > 0) break;
      continue;
    }
    uint8_t lo;
    if ((r = inputPeek(s, &lo)) != 0) break;
    if (isLineEnd(lo)) continue;  // the incomplete pair is dropped; its line end stays data
    ++s->inputIndex;
    const int h = hexValue(hi), l = hexValue(lo);
    st->bytes[n++] = static_cast<uint8_t>((h < 0 ? 0 : h) << 4 | (l < 0 ? 0 : l));
  }
  st->readIndex = 0;
  st->count = static_cast<uint16_t>(n);
  if (r != 0 && r != IOERR_EOF) return r;
  return n > 0 ? 0 : IOERR_EOF;
}

IOERR IOQuotedPrintableGetByte(IOCompressStream* s, uint8_t* out) {
  auto* st = stateOf<IOQuotedPrintableState>(s);
  if (st == nullptr) return IOERR_EOF;
  return lineByte(s, st, st->bytes, out, qpChunk);
}

IOERR IOQuotedPrintableRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, IOQuotedPrintableGetByte);
}

// ---- type 12: '&'-line text ----

constexpr uint32_t kAmpLine = 128;

struct IOAmpTextState {
  uint8_t line[kAmpLine];  // the decoded line
  uint32_t hexMode;        // "\x" toggles it; it carries over from line to line
  uint32_t headerPossible; // only the first line may be the header
  uint8_t lookAhead;       // the character after the last line, or the one that failed
  uint32_t lookAheadValid;
  uint32_t length;         // bytes in line
  uint8_t headerKind;      // 1 "&%v" header read; 2 "&%" followed by another character
  uint8_t failed;          // a line broke the format: every later line answers -1
};

IOERR IOAmpTextOpen(IOCompressStream* s) {
  IOAmpTextState* st;
  IOERR r = openState(s, &st);
  if (r == 0) st->headerPossible = 1;
  return r;
}

inline bool isLineSpace(uint8_t c) { return isLineEnd(c) || c == ' ' || c == '\t'; }

// The next character: the look-ahead first, then input, skipping what skip
// accepts. 0, -9 at the end, or the source's failure.
template <typename Skip>
[[nodiscard]] IOERR ampNext(IOCompressStream* s, IOAmpTextState* st, uint8_t* c, Skip skip) {
  if (st->lookAheadValid) {
    st->lookAheadValid = 0;
    *c = st->lookAhead;
    if (!skip(*c)) return 0;
  }
  for (;;) {
    IOERR r = inputByte(s, c);
    if (r != 0 || !skip(*c)) return r;
  }
}

void ampKeep(IOAmpTextState* st, uint8_t c) {
  st->lookAhead = c;
  st->lookAheadValid = 1;
}

[[nodiscard]] IOERR ampLine(IOCompressStream* s, IOAmpTextState* st);

// Decodes one data line into st->line: 0, -9 at the '=' line or the end of
// the source, -1 for a line that breaks the format (and for every line
// after it), or the source's failure.
IOERR IOAmpTextDecodeLine(IOCompressStream* s) {
  auto* st = stateOf<IOAmpTextState>(s);
  if (st == nullptr) return IOERR_EOF;
  if (st->failed) return IOERR_FAIL;
  IOERR r = ampLine(s, st);
  if (r == IOERR_FAIL) st->failed = 1;
  return r;
}

IOERR ampLine(IOCompressStream* s, IOAmpTextState* st) {
  std::memset(st->line, 0, sizeof st->line);
  st->length = 0;
  uint8_t c;
  IOERR r = ampNext(s, st, &c, isLineSpace);
  if (r != 0) return r;
  if (c != '&') {
    ampKeep(st, c);  // kept, so the same answer comes again
    return c == '=' ? IOERR_EOF : IOERR_FAIL;
  }
  if ((r = ampNext(s, st, &c, isLineEnd)) != 0) return r;
  const bool first = st->headerPossible != 0;
  st->headerPossible = 0;
  if (first && c == '%') {
    if ((r = ampNext(s, st, &c, isLineEnd)) != 0) return r;
    if (c != 'v') {
      st->headerKind = 2;
      ampKeep(st, c);
      return IOERR_FAIL;
    }
    st->headerKind = 1;
    while ((r = inputByte(s, &c)) == 0 && !isLineEnd(c)) {
    }
    if (r != 0) return r;
    if ((r = ampNext(s, st, &c, isLineEnd)) != 0) return r;
    if (c != '&') {
      ampKeep(st, c);
      return IOERR_FAIL;
    }
    if ((r = ampNext(s, st, &c, isLineEnd)) != 0) return r;
  }
  // c is the line's first data character.
  auto store = [&](uint8_t b) {
    if (st->length == kAmpLine) return false;
    st->line[st->length++] = b;
    return true;
  };
  for (;;) {
    if (isLineEnd(c)) break;
    if (c == '\\') {
      uint8_t e;
      if ((r = inputByte(s, &e)) != 0) break;
      bool ok = true;
      if (e == 'x') st->hexMode ^= 1u;
      else ok = store(e == 'n' ? '\n' : e == 'r' ? '\r' : e);
      if (!ok) return IOERR_FAIL;
    } else if (st->hexMode) {
      uint8_t lo;
      if ((r = inputPeek(s, &lo)) != 0) break;
      if (!isLineEnd(lo)) {  // a line end after one digit drops the byte and ends the line
        ++s->inputIndex;
        const int h = hexValue(c), l = hexValue(lo);
        if (l >= 0 && !store(static_cast<uint8_t>((h < 0 ? 0 : h) << 4 | l))) return IOERR_FAIL;
      }
    } else if (!store(c)) {
      return IOERR_FAIL;  // more than 128 bytes
    }
    if ((r = inputByte(s, &c)) != 0) break;
  }
  if (r != 0) return r;  // the source ended inside the line, or failed
  // The line is handed out once the next line's first character is known.
  if ((r = ampNext(s, st, &c, isLineSpace)) != 0) return r;
  ampKeep(st, c);
  return 0;
}

// Appends whole lines until at least wanted bytes have come.
[[nodiscard]] IOERR ampLines(IOCompressStream* s, uint32_t wanted, uint32_t* produced) {
  auto* st = stateOf<IOAmpTextState>(s);
  while (*produced < wanted) {
    IOERR r = IOAmpTextDecodeLine(s);
    if (r != 0) return r;
    if (st->length > windowEnd(s) - s->windowFill && (r = IOCompressSpill(s)) != 0) return r;
    if (st->length > windowEnd(s) - s->windowFill) return IOERR_FAIL;
    std::memcpy(s->window + s->windowFill, st->line, st->length);
    s->windowFill += st->length;
    *produced += st->length;
  }
  return 0;
}

IOERR IOAmpTextRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  if (s->state == nullptr) return IOERR_EOF;
  if (wanted < 1) return 0;
  return ampLines(s, static_cast<uint32_t>(wanted), produced);
}

// One pass of Seek to the end: whole lines until 16 KiB have come.
IOERR ampPass(IOCompressStream* s) {
  uint32_t produced = 0;
  return ampLines(s, kInputSize, &produced);
}

}  // namespace

const DecoderType kQuotedPrintableType = {IOQuotedPrintableOpen, IOQuotedPrintableRead, nullptr, UnitStep::byte8,
                                          IOQuotedPrintableGetByte, nullptr, nullptr};
const DecoderType kAmpTextType = {IOAmpTextOpen, IOAmpTextRead, nullptr, UnitStep::pass, nullptr, nullptr, ampPass};

}  // namespace zqk::compress
