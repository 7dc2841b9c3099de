// uuencode (type 15) and xxencode (type 16) as decoder types: the data
// lines of the text (POSIX uuencode, "Historical Algorithm"; xxencode's
// alphabet "+-0-9A-Za-z") decode to the bytes they encode, and every other
// line (begin and end lines, mail headers, text between parts) is passed
// over, so several parts or files come out as one byte stream. Malformed
// input is never an error: it is text between data.
//
// A line is a data line when its count character and its length agree: the
// characters after the count form whole groups of four (uuencode also
// accepts one extra trailing character), and the count rounded up to a
// multiple of 3 is what those groups hold.
//
// Difference from the plain description of these decoders: a data line
// delivers at most as many bytes as its count character says, so the
// padding of a final group that standard encoders (sharutils, Python's
// binascii) write never shows as extra bytes.
#include "compress/textin.h"

namespace zqk::compress {

namespace {

constexpr uint32_t kUuLine = 127;  // characters of a line kept; longer lines are no data lines

struct IOUuState {
  uint8_t bytes[128];  // the current line's decoded bytes
  uint16_t readIndex;
  uint16_t count;
  uint8_t ended;  // no further data line: -9 from then on
};

// Values of the two alphabets, -1 for a byte that is no letter.
struct UuTables {
  int8_t uu[256];
  int8_t xx[256];
  constexpr UuTables() : uu(), xx() {
    for (int c = 0; c < 256; ++c) uu[c] = xx[c] = -1;
    for (int c = 0x20; c < 0x60; ++c) uu[c] = static_cast<int8_t>(c - 0x20);
    uu[0x60] = 0;  // the backquote stands for 0, as space does
    const char* alphabet = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 64; ++i) xx[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  }
};
constexpr UuTables kUu;

inline uint32_t roundUp3(uint32_t n) { return (n + 2) / 3 * 3; }

int IOUuCheckLine(const uint8_t* line, uint32_t length) {
  if (length > kUuLine || line[0] >= 0x80) return 0;
  uint32_t n = length - 1;
  if (n > 63) return 0;
  if (n % 4 == 1) --n;  // one extra character, as some encoders append
  const int count = kUu.uu[line[0]];
  if (count < 0) return 0;
  if (!(n == 60 && count == 45)) {
    const uint32_t m = 3 * n / 4;
    if (static_cast<uint32_t>(count) != m && roundUp3(static_cast<uint32_t>(count)) != m) return 0;
  }
  for (uint32_t i = 1; i <= n; ++i)
    if (kUu.uu[line[i]] < 0) return 0;
  return 1;
}

int IOXxCheckLine(const uint8_t* line, uint32_t length) {
  if (length > kUuLine || line[0] >= 0x80) return 0;
  const uint32_t n = length - 1;
  if (n > 63 || n % 4 != 0) return 0;
  const int count = kUu.xx[line[0]];
  if (count < 0) return 0;
  uint32_t tested = n;
  if (!(n == 60 && count == 45)) {
    if (roundUp3(static_cast<uint32_t>(count)) != 3 * n / 4) return 0;
    tested = n - 1;  // the last character is not tested
  }
  for (uint32_t i = 1; i <= tested; ++i)
    if (kUu.xx[line[i]] < 0) return 0;
  return 1;
}

using CheckFn = int (*)(const uint8_t* line, uint32_t length);

// Reads lines until one passes check: 0 with the line in line[0, *length),
// -9 when the input ends first, or the source's failure.
[[nodiscard]] IOERR uuReadLine(IOCompressStream* s, uint8_t* line, uint32_t* length, CheckFn check) {
  for (;;) {
    uint8_t c;
    IOERR r;
    while ((r = inputByte(s, &c)) == 0 && (c == ' ' || c == '\t' || isLineEnd(c))) {
    }
    if (r != 0) return r;
    uint32_t n = 0;
    for (;;) {
      if (n < kUuLine) line[n] = c;
      if (n <= kUuLine) ++n;  // stops at kUuLine + 1: a line too long to be data
      if ((r = inputPeek(s, &c)) != 0) break;
      if (isLineEnd(c)) break;
      ++s->inputIndex;
    }
    if (r != 0 && r != IOERR_EOF) return r;
    if (n >= 2 && check(line, n)) {
      *length = n;
      return 0;
    }
  }
}

// Decodes the next data line into st->bytes: at most as many bytes as its
// count says. 0, -9 at the end of the text, or the source's failure.
[[nodiscard]] IOERR uuDecodeLine(IOCompressStream* s, IOUuState* st, const int8_t* alphabet, CheckFn check) {
  uint8_t line[kUuLine] = {};
  uint32_t length = 0;
  IOERR r = uuReadLine(s, line, &length, check);
  if (r != 0) return r;
  const auto count = static_cast<uint32_t>(alphabet[line[0]]);
  uint32_t made = 0;
  for (uint32_t i = 1; i < length && made < count;) {
    int v[4] = {0, 0, 0, 0};
    unsigned k = 0;
    while (k < 4 && i < length && alphabet[line[i]] >= 0) v[k++] = alphabet[line[i++]];
    uint8_t b[3] = {static_cast<uint8_t>(v[0] << 2 | v[1] >> 4), static_cast<uint8_t>(v[1] << 4 | v[2] >> 2),
                    static_cast<uint8_t>(v[2] << 6 | v[3])};
    for (unsigned j = 0; j + 1 < k && made < count; ++j) st->bytes[made++] = b[j];
    if (k < 4) break;  // a character that is no letter, or the line's end
  }
  st->readIndex = 0;
  st->count = static_cast<uint16_t>(made);
  return 0;
}

[[nodiscard]] IOERR uuStep(IOCompressStream* s, uint8_t* out, const int8_t* alphabet, CheckFn check) {
  auto* st = stateOf<IOUuState>(s);
  return lineByte(s, st, st->bytes, out,
                  [&](IOCompressStream* s, IOUuState* st) { return uuDecodeLine(s, st, alphabet, check); });
}

IOERR IOUuOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  IOUuState* st;
  return openState(s, &st);
}

IOERR IOUuRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced,
                       [](IOCompressStream* s, uint8_t* out) { return uuStep(s, out, kUu.uu, IOUuCheckLine); });
}

IOERR IOXxRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced,
                       [](IOCompressStream* s, uint8_t* out) { return uuStep(s, out, kUu.xx, IOXxCheckLine); });
}

}  // namespace

const DecoderType kUuType = {IOUuOpen, IOUuRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kXxType = {IOUuOpen, IOXxRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
