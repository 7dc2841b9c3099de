// BinHex 4.0 (type 17) as a decoder type: the data fork of a BinHex text
// (RFC 1741 appendix, "BinHex 4.0": 6-bit characters between ':' marks,
// run-length coding with 0x90, then the header, data fork and resource
// fork). The open finds the data's start in the text and reads the header;
// read-more delivers exactly the data fork. The resource fork and the CRCs
// are neither delivered nor verified, and malformed data is delivered as
// it decodes (a character outside the alphabet takes the value 255).
//
// Lines of three '-' or more right after a line break (mail and news
// separators between parts) are skipped inside the data.
//
// Difference from the plain description of this decoder: the first data
// line must hold 45 to 64 characters unless it ends with ':' and so holds
// all the data (small files), which is then accepted at any length.
#include <cstring>

#include "compress/textin.h"

namespace zqk::compress {

namespace {

constexpr uint16_t kNoChar = 255;     // a byte outside the alphabet
constexpr uint16_t kDataEnd = 0xFFFF;  // ':' or the input's end
constexpr uint32_t kBinHexLine = 127;

struct BinHexAlphabet {
  uint8_t value[256];
  constexpr BinHexAlphabet() : value() {
    const char* a = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    for (int c = 0; c < 256; ++c) value[c] = kNoChar;
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(a[i])] = static_cast<uint8_t>(i);
  }
};
constexpr BinHexAlphabet kBinHex;

struct IOBinHexState {
  uint64_t delivered;   // data-fork bytes delivered (or about to be)
  uint32_t dataLength;  // from the header
  uint8_t group[3];     // the current character group's bytes
  uint16_t groupIndex;
  uint16_t groupCount;
  uint16_t last;        // last byte of the run-length layer
  uint16_t repeats;     // repeats of `last` still due
  uint8_t charsEnded;   // ':' or the input's end was met
  IOERR failure;        // the source's failure that ended the characters, if any
};

inline bool isHqxSpace(uint8_t c) { return c == ' ' || c == '\t' || isLineEnd(c); }

uint16_t IOBinHexGetChar(IOCompressStream* s) {
  auto* st = stateOf<IOBinHexState>(s);
  if (st->charsEnded) return kDataEnd;
  auto end = [&](IOERR r) -> uint16_t {
    st->charsEnded = 1;
    if (r != IOERR_EOF) st->failure = r;
    return kDataEnd;
  };
  bool afterBreak = false;
  for (;;) {
    uint8_t c;
    IOERR r = inputByte(s, &c);
    if (r != 0) return end(r);
    if (isHqxSpace(c)) {
      afterBreak |= isLineEnd(c);
      continue;
    }
    if (c == ':') return end(IOERR_EOF);
    if (c == '-' && afterBreak) {
      uint8_t next[2];
      uint32_t got = 0;
      if ((r = IOPeekBuf(s, next, 2, &got)) != 0) return end(r);
      if (got == 2 && next[0] == '-' && next[1] == '-') {
        // A separator line: skipped to its end; a ':' in it ends the data.
        while ((r = inputByte(s, &c)) == 0 && !isLineEnd(c))
          if (c == ':') return end(IOERR_EOF);
        if (r != 0) return end(r);
        continue;
      }
    }
    return kBinHex.value[c];
  }
}

uint16_t IOBinHexGetByte(IOCompressStream* s) {
  auto* st = stateOf<IOBinHexState>(s);
  if (st->groupIndex < st->groupCount) return st->group[st->groupIndex++];
  uint16_t c[4];
  unsigned k = 0;
  while (k < 4 && (c[k] = IOBinHexGetChar(s)) != kDataEnd) ++k;
  if (k < 2) return kDataEnd;
  for (unsigned i = k; i < 4; ++i) c[i] = 0;
  st->group[0] = static_cast<uint8_t>(c[0] << 2 | c[1] >> 4);
  st->group[1] = static_cast<uint8_t>(c[1] << 4 | c[2] >> 2);
  st->group[2] = static_cast<uint8_t>(c[2] << 6 | c[3]);
  st->groupCount = static_cast<uint16_t>(k - 1);
  st->groupIndex = 1;
  return st->group[0];
}

[[nodiscard]] IOERR IOBinHexGetRleByte(IOCompressStream* s, uint16_t* byte) {
  auto* st = stateOf<IOBinHexState>(s);
  if (st->repeats > 0) {
    --st->repeats;
    *byte = st->last;
    return 0;
  }
  uint16_t b = IOBinHexGetByte(s);
  if (b == kDataEnd) return IOERR_EOF;
  if (b == 0x90) {
    const uint16_t n = IOBinHexGetByte(s);
    if (n == kDataEnd) return IOERR_EOF;
    if (n >= 2) {
      // The last byte again, n times in all.
      st->repeats = static_cast<uint16_t>(n - 2);
      *byte = st->last;
      return 0;
    }
  }
  st->last = b;
  *byte = b;
  return 0;
}

[[nodiscard]] IOERR binHexNumber(IOCompressStream* s, unsigned bytes, uint32_t* out) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    uint16_t b;
    IOERR r = IOBinHexGetRleByte(s, &b);
    if (r != 0) return r;
    v = v << 8 | b;
  }
  *out = v;
  return 0;
}

[[nodiscard]] IOERR IOBinHexGetWord(IOCompressStream* s, uint32_t* out) { return binHexNumber(s, 2, out); }
[[nodiscard]] IOERR IOBinHexGetDword(IOCompressStream* s, uint32_t* out) { return binHexNumber(s, 4, out); }

// Finds the first data line: 0 with its source offset in *start, -9 when
// the text ends first, -1 when that line cannot be BinHex data, or the
// source's failure.
[[nodiscard]] IOERR binHexFindData(IOCompressStream* s, uint32_t* start) {
  static const char kBanner[] = "This file must be converted with BinHex";
  bool found = false;
  for (;;) {
    uint8_t c;
    IOERR r;
    while ((r = inputByte(s, &c)) == 0 && isHqxSpace(c)) {
    }
    if (r != 0) return r;
    uint32_t lineStart = 0;
    (void)IOTellBuf(s, &lineStart);
    --lineStart;  // c was consumed
    uint8_t line[kBinHexLine + 1];
    uint32_t n = 0;
    for (;;) {
      if (n < kBinHexLine) line[n] = c;
      if (n <= kBinHexLine) ++n;  // stops at 128: a line too long to be data
      if ((r = inputPeek(s, &c)) != 0 || isLineEnd(c)) break;
      ++s->inputIndex;
    }
    if (r != 0 && r != IOERR_EOF) return r;
    const uint32_t kept = n < kBinHexLine ? n : kBinHexLine;
    line[kept] = 0;
    if (memmem(line, kept, kBanner, sizeof kBanner - 1) != nullptr) {
      // The data starts after the next ':', across lines.
      while ((r = inputByte(s, &c)) == 0 && c != ':') {
      }
      if (r != 0) return r;
      found = true;
      continue;
    }
    if (line[0] == ':') {
      if ((r = IOSeekBuf(s, 0, static_cast<int32_t>(lineStart + 1))) != 0) return r;
      found = true;
      continue;
    }
    if (!found) continue;  // text before the data
    // A line that holds all the data (it ends with ':') may be shorter.
    const bool last = n <= kBinHexLine && line[n - 1] == ':';
    if ((n - 1 < 45 && !last) || n - 1 > 64) return IOERR_FAIL;
    for (uint32_t i = 0; i + 1 < n; ++i)
      if (kBinHex.value[line[i]] == kNoChar) return IOERR_FAIL;
    *start = lineStart;
    return 0;
  }
}

IOERR IOBinHexOpen(IOCompressStream* s) {
  if (s == nullptr || s->input == nullptr) return IOERR_FAIL;
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  uint32_t start = 0;
  if ((r = binHexFindData(s, &start)) != 0) return r;
  if ((r = IOSeekBuf(s, 0, static_cast<int32_t>(start))) != 0) return r;
  auto* st = static_cast<IOBinHexState*>(std::calloc(1, sizeof(IOBinHexState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  s->stateAlloc = s->state = st;
  // Header: name length, name, version, type, creator, flags, data-fork
  // length, resource-fork length, header CRC.
  uint32_t nameLength = 0, skip = 0, value = 0;
  r = binHexNumber(s, 1, &nameLength);
  for (uint32_t i = 0; r == 0 && i < nameLength + 9; ++i) r = binHexNumber(s, 1, &skip);
  if (r == 0) r = IOBinHexGetWord(s, &value);
  if (r == 0) r = IOBinHexGetDword(s, &st->dataLength);
  if (r == 0) r = IOBinHexGetDword(s, &value);
  if (r == 0) r = IOBinHexGetWord(s, &value);
  if (r != 0) {
    if (st->failure != 0) r = st->failure;
    std::free(st);
    s->stateAlloc = s->state = nullptr;
  }
  return r;
}

IOERR binHexStep(IOCompressStream* s, uint8_t* out) {
  auto* st = stateOf<IOBinHexState>(s);
  if (st->delivered >= st->dataLength) return IOERR_EOF;
  uint16_t b;
  IOERR r = IOBinHexGetRleByte(s, &b);
  if (r != 0) {
    // A source failure is reported once; the end of the data after it.
    const IOERR failure = st->failure;
    st->failure = 0;
    return failure != 0 ? failure : r;
  }
  ++st->delivered;
  *out = static_cast<uint8_t>(b);
  return 0;
}

IOERR IOBinHexRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return readMoreBytes(s, wanted, produced, binHexStep);
}

}  // namespace

const DecoderType kBinHexType = {IOBinHexOpen, IOBinHexRead, nullptr, UnitStep::none, nullptr, nullptr, nullptr};

}  // namespace zqk::compress
