// Fuzz target of the decoder stream's input layer (IOReadBuf, IOPeekBuf,
// IOSeekBuf, IOTellBuf, IOCompressGetBits) and of the stream around a type.
// A stand-in decoder type runs a script of input operations over the fuzz
// source and checks every answer against a model of the content; the bytes
// each operation brings become the type's output, which the decoder stream
// then serves through its window, spill and seeks like any other type's.
//
// Input: 4 source control bytes (fuzz/source.h), 1 byte of setup (bits 0-1
// how the stream drives the type: readMore, an 8-bit or 16-bit unit step, or
// a pass), 1 byte of script length L (in 2-byte operations), 2L bytes of
// script, then the content. Operation: byte a (bits 0-2 the operation, bits
// 3-7 a size), byte b (more size, or an offset).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/decoder.h"
#include "fuzz/decoder.h"
#include "fuzz/source.h"
#include "zqkut.h"

namespace {

using zqk::compress::DecoderType;
using zqk::compress::IOReadBuf;
using zqk::compress::UnitStep;

constexpr uint32_t kType = IOCOMPRESS_LZSS;  // the number the stand-in replaces

[[noreturn]] void mismatch(const char* what) { zqk::fuzz::fail("compress_input", what); }

struct Script {
  const uint8_t* ops;
  size_t count;            // operations
  const uint8_t* content;  // what the source holds
  uint32_t size;
  bool exact;              // the source behaves: every answer is checked
};

// The model of the input position and the bit reservoir, next to the
// stream's own.
struct State {
  const Script* script;
  size_t next;        // next operation
  uint32_t pos;       // content offset of the next unread byte
  uint32_t bits;      // reservoir bits, least significant first
  uint32_t bitCount;
  bool stopped;       // the model no longer knows the stream's state
  std::vector<uint8_t> pending;
  size_t pendingAt;
};

State* stateOf(IOCompressStream* s) { return static_cast<State*>(s->state); }

void expect(bool ok, const char* what) {
  if (!ok) mismatch(what);
}

// Runs one operation and appends what it brought to pending. False once the
// script is over.
bool step(IOCompressStream* s, State* st) {
  const Script& sc = *st->script;
  if (st->next >= sc.count) return false;
  const uint8_t a = sc.ops[2 * st->next], b = sc.ops[2 * st->next + 1];
  ++st->next;
  const bool check = sc.exact && !st->stopped;
  const uint32_t left = sc.size - std::min(st->pos, sc.size);
  switch (a & 7) {
    case 0:
    case 1: {  // IOReadBuf of 1 to 65,535 bytes, or IOPeekBuf
      const bool peek = (a & 7) == 1;
      uint32_t n = ((static_cast<uint32_t>(a >> 3) << 11) | (uint32_t{b} << 3)) + 1;
      if ((a & 0x80) == 0) n = (b & 0x7F) + 1u;  // mostly small reads
      std::vector<uint8_t> buf(n);
      uint32_t got = 0;
      IOERR r = peek ? IOPeekBuf(s, buf.data(), n, &got) : IOReadBuf(s, buf.data(), n, &got);
      expect(got <= n, "more bytes than asked");
      if (check) {
        const uint32_t want = std::min(n, left);
        expect(got == want, "byte count");
        expect(std::memcmp(buf.data(), sc.content + st->pos, got) == 0, "bytes");
        expect(r == (got == n || peek ? 0 : IOERR_EOF), "read answer");
        if (!peek) st->pos += got;
      } else if (r != 0) {
        st->stopped = true;
      }
      st->pending.insert(st->pending.end(), buf.begin(), buf.begin() + got);
      return true;
    }
    case 2: {  // IOSeekBuf from the start, the current byte or the end
      const uint16_t origin = (a >> 3) % 3;
      const uint32_t span = sc.size + 1;
      const uint32_t raw = uint32_t{b} << 5 | a >> 3;
      int64_t target;
      int32_t offset;
      if (origin == 0) {
        target = raw % span;
        offset = static_cast<int32_t>(target);
      } else if (origin == 2) {
        target = sc.size - int64_t{raw % span};
        offset = static_cast<int32_t>(target - sc.size);
      } else {
        // A move within the content, or now and then one before its start.
        offset = (b & 1) ? -static_cast<int32_t>(st->pos + 1 + (raw & 15)) : static_cast<int32_t>(raw % span) - static_cast<int32_t>(st->pos);
        target = int64_t{st->pos} + offset;
        if (target > sc.size) target = sc.size, offset = static_cast<int32_t>(sc.size - st->pos);
      }
      IOERR r = IOSeekBuf(s, origin, offset);
      if (check) {
        if (target < 0) {
          expect(r != 0, "a seek before the start succeeded");
        } else {
          expect(r == 0, "seek");
          st->pos = static_cast<uint32_t>(target);
        }
      } else if (r != 0) {
        st->stopped = true;
      }
      return true;
    }
    case 3: {  // IOTellBuf
      uint32_t at = 0;
      expect(IOTellBuf(s, &at) == 0, "tell");
      if (check) expect(at == st->pos, "tell position");
      return true;
    }
    default: {  // IOCompressGetBits of 1 to 32 bits
      const uint8_t n = static_cast<uint8_t>((b & 31) + 1);
      uint8_t out[4];
      std::memset(out, 0xA5, sizeof out);
      IOERR r = IOCompressGetBits(s, n, out);
      if (!check) {
        if (r != 0) st->stopped = true;
        return true;
      }
      // The model: reservoir bits first, then whole bytes, least significant
      // bit first; what is left of the last byte becomes the reservoir.
      const uint32_t fromReservoir = std::min<uint32_t>(n, st->bitCount);
      const uint32_t bytes = (n - fromReservoir + 7) / 8;
      if (bytes > left) {
        expect(r != 0, "bits past the end");
        st->stopped = true;  // a part may have been taken
        return true;
      }
      expect(r == 0, "get bits");
      uint64_t stream = st->bits & ((1u << st->bitCount) - 1u);  // at most 8 + 32 bits
      for (uint32_t i = 0; i < bytes; ++i) stream |= uint64_t{sc.content[st->pos + i]} << (st->bitCount + 8 * i);
      const uint64_t taken = stream & ((uint64_t{1} << n) - 1u);
      uint8_t want[4] = {};
      for (unsigned i = 0; i < (n + 7u) / 8u; ++i) want[i] = static_cast<uint8_t>(taken >> (8 * i));
      expect(std::memcmp(out, want, (n + 7u) / 8u) == 0, "bits");
      if (bytes == 0) {
        st->bits >>= n;
        st->bitCount -= n;
      } else {
        const uint8_t last = sc.content[st->pos + bytes - 1];
        const uint32_t used = (n - fromReservoir) - 8 * (bytes - 1);  // bits taken of the last byte
        st->bits = last >> used;
        st->bitCount = 8 - used;
      }
      st->pos += bytes;
      st->pending.insert(st->pending.end(), out, out + (n + 7u) / 8u);
      return true;
    }
  }
}

// The next output byte, running operations as needed; false at the end.
bool nextByte(IOCompressStream* s, uint8_t* byte) {
  State* st = stateOf(s);
  while (st->pendingAt == st->pending.size()) {
    st->pending.clear();
    st->pendingAt = 0;
    if (!step(s, st)) return false;
  }
  *byte = st->pending[st->pendingAt++];
  return true;
}

IOERR scriptOpen(IOCompressStream* s) {
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = new State{static_cast<const Script*>(s->data), 0, 0, 0, 0, false, {}, 0};
  s->stateAlloc = s->state = st;
  return 0;
}

IOERR scriptReadMore(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  *produced = 0;
  while (static_cast<int32_t>(*produced) < wanted) {
    uint8_t byte;
    if (!nextByte(s, &byte)) return IOERR_EOF;
    IOERR r = zqk::compress::windowPut(s, byte);
    if (r != 0) return r;
    ++*produced;
  }
  return 0;
}

// The state is a C++ object; the layer frees only a malloc'ed record, so it
// is deleted here and the pointers cleared.
void scriptClose(IOCompressStream* s) {
  delete stateOf(s);
  s->stateAlloc = nullptr;
  s->state = nullptr;
}

IOERR scriptGetByte(IOCompressStream* s, uint8_t* out) { return nextByte(s, out) ? 0 : IOERR_EOF; }

IOERR scriptGetUnit(IOCompressStream* s, uint16_t* out) {
  uint8_t byte;
  if (!nextByte(s, &byte)) return IOERR_EOF;
  *out = static_cast<uint16_t>(0x5A00 | byte);  // only the low 8 bits are the byte
  return 0;
}

IOERR scriptPass(IOCompressStream* s) {
  uint32_t produced = 0;
  IOERR r = scriptReadMore(s, static_cast<int32_t>(IOCOMPRESS_INPUTSIZE), &produced, nullptr);
  return r == IOERR_EOF && produced > 0 ? 0 : r;
}

const DecoderType kTypes[4] = {
    {scriptOpen, scriptReadMore, scriptClose, UnitStep::none, nullptr, nullptr, nullptr},
    {scriptOpen, scriptReadMore, scriptClose, UnitStep::byte8, scriptGetByte, nullptr, nullptr},
    {scriptOpen, scriptReadMore, scriptClose, UnitStep::unit16, nullptr, scriptGetUnit, nullptr},
    {scriptOpen, scriptReadMore, scriptClose, UnitStep::pass, nullptr, nullptr, scriptPass},
};

// The stream's own answers around the type: info ids, the write refusal,
// 64-bit seeks of every origin against the 32-bit ones.
void exerciseHandle(IOHandle* h, IOHandle* source, bool exact) {
  IOHandle* src = nullptr;
  expect(h->GetInfo(h, IOINFO_SOURCE, &src) == 0 && src == source, "source answer");
  uint32_t word = 0;
  expect(h->GetInfo(h, IOINFO_DECODERTYPE, &word) == 0 && word == kType, "type answer");
  expect(h->GetInfo(h, IOINFO_KIND, &word) == 0 && word == IOSPEC_COMPRESS, "kind answer");
  (void)h->GetInfo(h, IOINFO_INPUTOFFSET, &word);
  uint8_t classId[16];
  expect(h->GetInfo(h, IOINFO_CLASSID, classId) == 0, "class answer");
  for (uint32_t id : {uint32_t{IOINFO_ISSTORAGE}, uint32_t{IOINFO_ISCHILD}, uint32_t{9}, uint32_t{IOINFO_SEEK64}})
    expect(h->GetInfo(h, id, nullptr) == IOERR_UNSUPPORTED, "unsupported answer");
  uint64_t size64 = 0;
  (void)h->GetInfo(h, IOINFO_SIZE64, &size64);  // passed to the source
  uint32_t put = 7;
  expect(h->Write(h, "x", 1, &put) == IOERR_UNSUPPORTED && put == 0, "write refusal");

  uint64_t end = 0, at = 0;
  IOERR r = h->Seek64(h, 2, 0);
  if (r != 0) {
    expect(!exact, "seek to the end");
    return;
  }
  expect(h->Tell64(h, &end) == 0, "tell64");
  uint32_t end32 = 0;
  expect(h->Seek(h, 2, 0) == 0 && h->Tell(h, &end32) == 0 && end32 == static_cast<uint32_t>(end), "end positions");
  expect(h->Seek64(h, 0, static_cast<int64_t>(end / 2)) == 0 && h->Tell64(h, &at) == 0 && at == end / 2, "seek64 start");
  expect(h->Seek64(h, 1, -static_cast<int64_t>(end / 4)) == 0 && h->Tell64(h, &at) == 0 && at == end / 2 - end / 4,
         "seek64 current");
  expect(h->Seek64(h, 1, INT64_MAX) != 0 || end / 2 - end / 4 == 0, "seek64 overflow");
  expect(h->Seek64(h, 0, -1) != 0, "seek64 before the start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const size_t kControl = zqk::fuzz::kControlBytes;
  if (size < kControl + 2) return 0;
  const uint8_t setup = data[kControl];
  const size_t ops = std::min<size_t>(data[kControl + 1], (size - kControl - 2) / 2);
  const uint8_t* script = data + kControl + 2;
  // The source: the control bytes, then the content after the script.
  std::vector<uint8_t> image(data, data + kControl);
  image.insert(image.end(), script + 2 * ops, data + size);
  zqk::fuzz::Source source(image.data(), image.size());
  if (source.handle() == nullptr) return 0;
  const Script sc{script, ops, source.content(), static_cast<uint32_t>(source.contentSize()), !source.faulty()};
  zqk::compress::setDecoderTypeForTest(kType, &kTypes[setup & 3]);

  IOCompressParams params{source.handle(), 0, kType, 0, 0, 0, const_cast<Script*>(&sc)};
  IOERR code = 0;
  IOHandle* h = zqk::fuzz::openDecoder(params, 0, &code);
  if (h != nullptr) {
    // Read the output in two halves with a backward seek between, then the
    // handle's other answers.
    zqk::fuzz::Decoded first;
    zqk::fuzz::readAll(h, 4093, 1u << 22, &first);
    if (first.failure == 0 && h->Seek(h, 0, 0) == 0) {
      zqk::fuzz::Decoded again;
      zqk::fuzz::readAll(h, 65536, 1u << 22, &again);
      expect(again.out == first.out || again.failure != 0, "output read twice differs");
    }
    exerciseHandle(h, source.handle(), sc.exact && first.failure == 0);
    h->Close(h);
  }
  // Records the open refuses (no source, a type out of range): nothing is
  // handed back, and the caller's handle word stays as it was.
  IOCompressParams bad = params;
  bad.type = IOCOMPRESS_LASTTYPE + 1;
  IOHandle* untouched = nullptr;
  expect(IOOpen(&untouched, IOSPEC_COMPRESS, &bad, 0) != 0 && untouched == nullptr, "unknown type opened");
  bad = params;
  bad.source = nullptr;
  expect(IOOpen(&untouched, IOSPEC_COMPRESS, &bad, 0) != 0 && untouched == nullptr, "null source opened");
  zqk::compress::setDecoderTypeForTest(kType, nullptr);
  return 0;
}
