// Helpers of the decoder-stream tests: an in-memory source with fault
// injection, a DEFLATE bit writer for hand-made streams, zlib as the peer,
// and the corpus of streams made by real encoders.
#ifndef ZQK_TESTS_COMPRESS_SUPPORT_H
#define ZQK_TESTS_COMPRESS_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "zqkut/compress.h"

namespace zqk::test {

using Bytes = std::vector<uint8_t>;

// A seekable source over bytes. Seeks beyond the end are refused (-1), a
// read at the end answers -9. Any operation can be made to fail on its nth
// call from now on.
class MemSource {
 public:
  explicit MemSource(Bytes data);
  MemSource(const MemSource&) = delete;
  MemSource& operator=(const MemSource&) = delete;

  IOHandle* handle() { return &h_.handle; }
  const Bytes& data() const { return data_; }
  uint64_t position() const { return pos_; }

  enum Op { read, seek, tell };
  // The nth call of op (1 = the next one) answers code; later calls work.
  void failOn(Op op, int nth, IOERR code);
  int calls(Op op) const { return calls_[op]; }
  // Reads deliver at most n bytes (0: as many as asked), as a source that
  // reads short before its end does.
  void readCap(uint32_t n) { readCap_ = n; }

 private:
  struct Handle {
    IOHandle handle;
    MemSource* self;
  };
  static MemSource* of(IOHandle* h) { return reinterpret_cast<Handle*>(h)->self; }
  bool failNow(Op op, IOERR* code);
  static IOERR closeOp(IOHandle*);
  static IOERR readOp(IOHandle*, void*, uint32_t, uint32_t*);
  static IOERR writeOp(IOHandle*, const void*, uint32_t, uint32_t*);
  static IOERR seekOp(IOHandle*, uint16_t, int32_t);
  static IOERR tellOp(IOHandle*, uint32_t*);
  static IOERR getInfoOp(IOHandle*, uint32_t, void*);
  static IOERR seek64Op(IOHandle*, uint16_t, int64_t);
  static IOERR tell64Op(IOHandle*, uint64_t*);

  Handle h_;
  Bytes data_;
  uint64_t pos_ = 0;
  int calls_[3] = {0, 0, 0};
  int failAt_[3] = {0, 0, 0};
  IOERR failCode_[3] = {0, 0, 0};
  uint32_t readCap_ = 0;
};

// A decoder stream for the scope.
class Decoder {
 public:
  Decoder() = default;
  ~Decoder() { close(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  // Opens kind 19 over src; the open's result (h() is null on failure).
  IOERR open(IOHandle* src, uint32_t type, uint32_t p4 = 0, uint32_t p5 = 0, uint32_t p6 = 0, void* data = nullptr);
  void close();
  IOHandle* h() const { return h_; }
  IOCompressStream* s() const { return reinterpret_cast<IOCompressStream*>(h_); }

 private:
  IOHandle* h_ = nullptr;
};

// Reads from the position to the end in pieces of `piece` bytes (0: random
// pieces of 1 to 70,000 bytes from a fixed seed), going on after a failure
// until the end. Returns the first failure, or -9 when there was none.
IOERR readToEnd(IOHandle* h, uint32_t piece, Bytes* out);

// Decodes src (a zlib stream, or raw DEFLATE) with zlib: out receives what
// zlib produced; true when zlib reached the end of the stream.
bool zlibInflate(const Bytes& src, bool raw, Bytes* out);

// Compresses data with zlib's deflate (windowBits as deflateInit2 takes it:
// 8-15 zlib framing, -8 to -15 raw), starting from a preset dictionary when
// one is given.
Bytes zlibDeflate(const Bytes& data, int level, int windowBits = 15, int strategy = 0, const Bytes* dictionary = nullptr);

// Writes a DEFLATE bit stream field by field.
class BitWriter {
 public:
  // count bits of value, least significant first (header fields, extra bits).
  void bits(uint32_t value, unsigned count);
  // A Huffman code of len bits, most significant bit of code first.
  void code(uint32_t code, unsigned len);
  void align();  // to the next byte boundary, with zero bits
  void byte(uint8_t b);
  Bytes finish();

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  unsigned n_ = 0;
};

// Canonical codes (RFC 1951, 3.2.2) of a list of code lengths.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lens);

// ---- writing DEFLATE blocks ----

// A symbol of the fixed code (RFC 1951, 3.2.6).
void fixedLiteral(BitWriter& w, uint32_t sym);
void fixedDistance(BitWriter& w, uint32_t sym);

// A complete code-length code: symbols 0-12 of 4 bits, 13-18 of 5 bits.
extern const std::vector<uint8_t> kClLens;

struct ClSym {
  uint8_t sym;
  uint8_t extra;  // the repeat's extra bits for 16, 17, 18
};

// A dynamic block header: the code-length code clLens, then the length
// sequence as code-length symbols.
void dynamicHeader(BitWriter& w, bool final, unsigned hlit, unsigned hdist, const std::vector<uint8_t>& clLens,
                   const std::vector<ClSym>& seq);

// Length sequence of plain lengths (symbols 0-15 only).
std::vector<ClSym> direct(const std::vector<uint8_t>& lens);

// A literal/length code: bytes 0-255 of 9 bits, end of block 2 bits,
// lengths 257-260 of 4 bits (complete), HLIT 261.
std::vector<uint8_t> smallLitLens();

// Symbol sym of the canonical code of lens.
void writeSym(BitWriter& w, const std::vector<uint8_t>& lens, uint32_t sym);

// The folder that tests/data/compress/<script> makes (its argument is the
// folder, which must end up holding a MANIFEST), made once per build tree
// under the tests' temporary root; several test processes may ask at once.
std::string generatedDir(const std::string& script, const std::string& name);

// The corpus of tests/data/compress/make_streams.py, made once per build.
struct CorpusStream {
  std::string name;
  uint32_t type;  // 1 zlib, 14 raw DEFLATE
  Bytes stream;
  const Bytes* payload;
};
const std::vector<CorpusStream>& corpus();
const Bytes& corpusPayload(const std::string& name);

}  // namespace zqk::test

#endif
