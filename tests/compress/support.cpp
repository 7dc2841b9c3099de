/*
 * Supplies the decoder tests with sources, hand-made streams and reference results. A MemSource
 * serves bytes through a table of static operations, each of which works on the object its handle
 * points back to, and its shared position moves only when an operation succeeds. Decoder opens a
 * decoding stream over such a handle, and readToEnd drains it while noting the first failure.
 * BitWriter gathers bits that the block helpers turn into DEFLATE data, and the zlib wrappers give
 * a second opinion. The corpus is generated under a file lock, then loaded on first use and kept
 * for the process.
 */
#include "compress/support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "io/stream.h"
#include "support/test_env.h"

namespace zqk::test {

// ---- MemSource ----

MemSource::MemSource(Bytes data) : data_(std::move(data)) {
  h_.handle = {closeOp, readOp, writeOp, seekOp, tellOp, getInfoOp, io::unsupported::open, seek64Op, tell64Op};
  // of() casts an IOHandle* back to Handle, so handle has to stay the first member. A copied
  // object would carry a self that still points at the source of the copy.
  h_.self = this;
}

void MemSource::failOn(Op op, int nth, IOERR code) {
  // Stored as an absolute call number: after 3 reads, failOn(read, 2, code) stores 5, so the next
  // read works and the one after it fails. A second failOn for the same op replaces the first.
  failAt_[op] = calls_[op] + nth;
  failCode_[op] = code;
}

bool MemSource::failNow(Op op, IOERR* code) {
  // Counted before the comparison, so nth = 1 hits the very next call. Failed calls count too,
  // which moves the counter past the mark and lets later calls work.
  ++calls_[op];
  if (failAt_[op] != 0 && calls_[op] == failAt_[op]) {
    *code = failCode_[op];
    return true;
  }
  return false;
}

IOERR MemSource::closeOp(IOHandle*) { return 0; }

IOERR MemSource::readOp(IOHandle* h, void* buffer, uint32_t count, uint32_t* got) {
  MemSource* m = of(h);
  *got = 0;
  IOERR code;
  if (m->failNow(read, &code)) return code;
  if (m->readCap_ != 0 && count > m->readCap_) count = m->readCap_;
  // With 10 bytes, position 8 and count 5, left is 2: this read returns 2 bytes and 0, and only
  // the next one answers IOERR_EOF.
  uint64_t left = m->pos_ < m->data_.size() ? m->data_.size() - m->pos_ : 0;
  uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
  // An empty vector may have a null data(), which memcpy must not receive even for zero bytes.
  if (n > 0) std::memcpy(buffer, m->data_.data() + m->pos_, n);
  m->pos_ += n;
  *got = n;
  // A read of zero bytes succeeds even at the end.
  return n == 0 && count > 0 ? IOERR_EOF : 0;
}

IOERR MemSource::writeOp(IOHandle*, const void*, uint32_t, uint32_t* put) {
  *put = 0;
  return IOERR_UNSUPPORTED;
}

IOERR MemSource::seek64Op(IOHandle* h, uint16_t origin, int64_t offset) {
  MemSource* m = of(h);
  IOERR code;
  if (m->failNow(seek, &code)) return code;
  int64_t target;
  // A target equal to the size is accepted, and a refused seek leaves pos_ where it was.
  if (!io::seekTarget(origin, offset, static_cast<int64_t>(m->pos_), static_cast<int64_t>(m->data_.size()),
                      &target) ||
      target < 0 || static_cast<uint64_t>(target) > m->data_.size())
    return IOERR_FAIL;
  m->pos_ = static_cast<uint64_t>(target);
  return 0;
}

// Shares the counter and the scheduled failure of seek64Op, and one call counts once.
IOERR MemSource::seekOp(IOHandle* h, uint16_t origin, int32_t offset) { return seek64Op(h, origin, offset); }

IOERR MemSource::tellOp(IOHandle* h, uint32_t* position) {
  MemSource* m = of(h);
  IOERR code;
  if (m->failNow(tell, &code)) return code;
  *position = static_cast<uint32_t>(m->pos_);
  return 0;
}

// Neither counted nor subject to failOn; the tell counter belongs to tellOp.
IOERR MemSource::tell64Op(IOHandle* h, uint64_t* position) {
  *position = of(h)->pos_;
  return 0;
}

IOERR MemSource::getInfoOp(IOHandle* h, uint32_t id, void* out) {
  MemSource* m = of(h);
  switch (id) {
    case IOINFO_SIZE:
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(m->data_.size());
      return 0;
    case IOINFO_KIND:
      *static_cast<uint32_t*>(out) = IOSPEC_MEMORY;
      return 0;
    default:
      return IOERR_BADINFOID;
  }
}

// ---- Decoder ----

IOERR Decoder::open(IOHandle* src, uint32_t type, uint32_t p4, uint32_t p5, uint32_t p6, void* data) {
  // Lets one Decoder be opened repeatedly without leaking the previous stream.
  close();
  IOCompressParams params{src, 0, type, p4, p5, p6, data};
  IOHandle* h = reinterpret_cast<IOHandle*>(1);  // must become null on a decoder's failure
  IOERR r = io::openCompress(&h, IOSPEC_COMPRESS, &params, IOOPEN_READ | IOOPEN_NOSNIFF);
  // The starting value of h is no real handle, so it may reach h_ only after a success; otherwise
  // close() would call through it.
  h_ = r == 0 ? h : nullptr;
  return r;
}

void Decoder::close() {
  if (h_ != nullptr) h_->Close(h_);
  h_ = nullptr;
}

IOERR readToEnd(IOHandle* h, uint32_t piece, Bytes* out) {
  std::mt19937 rnd(7);
  std::vector<uint8_t> buf(piece == 0 ? 70000 : piece);
  IOERR first = 0;
  int failures = 0;
  for (;;) {
    // The remainder is 0 to 69,999, so n never exceeds the 70,000 bytes of buf.
    uint32_t n = piece == 0 ? 1 + rnd() % 70000 : piece;
    uint32_t got = 0;
    IOERR r = h->Read(h, buf.data(), n, &got);
    // Appended before the result is examined, so bytes delivered along with an error or the end
    // are kept.
    out->insert(out->end(), buf.begin(), buf.begin() + got);
    if (r == IOERR_EOF) return first != 0 ? first : r;
    if (r != 0) {
      // A decoder failure delivers nothing; what was decoded before it is
      // served by the next Reads.
      if (first == 0) first = r;
      // The third failure in total ends the loop, which keeps a stream that fails on every Read
      // from hanging the test.
      if (++failures > 2) return first;
      continue;
    }
    if (got == 0) return IOERR_FAIL;  // a Read of n > 0 that gives nothing must say why
  }
}

bool zlibInflate(const Bytes& src, bool raw, Bytes* out) {
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(src.data());
  z.avail_in = static_cast<uInt>(src.size());
  uint8_t buf[65536];
  int r;
  // Goes on while input remains or the output buffer came back full, since zlib may then hold more
  // output. Truncated input leaves the loop without Z_STREAM_END: the result is false, but out
  // keeps what was decoded.
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - z.avail_out));
  } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

Bytes zlibDeflate(const Bytes& data, int level, int windowBits, int strategy, const Bytes* dictionary) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  // zlib takes a preset dictionary only after initialisation and, for zlib framing, before the
  // first deflate call.
  if (dictionary != nullptr &&
      deflateSetDictionary(&z, dictionary->data(), static_cast<uInt>(dictionary->size())) != Z_OK)
    throw std::runtime_error("deflateSetDictionary");
  // The single Z_FINISH call below must fit all output, so the buffer is sized by zlib's own upper
  // bound.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// ---- BitWriter ----

void BitWriter::bits(uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    // Bytes fill from bit 0 upwards: bits(5, 3) on an empty writer leaves acc_ at binary 101.
    acc_ |= ((value >> i) & 1u) << n_;
    if (++n_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      n_ = 0;
    }
  }
}

void BitWriter::code(uint32_t code, unsigned len) {
  // Huffman codes travel top bit first, so code(6, 3) sends 1, 1, 0.
  for (unsigned i = len; i-- > 0;) bits((code >> i) & 1u, 1);
}

void BitWriter::align() {
  // n_ is 0 to 7 between calls, so at most 7 zero bits are added and an aligned writer stays
  // unchanged.
  if (n_ > 0) bits(0, 8 - n_);
}

void BitWriter::byte(uint8_t b) { bits(b, 8); }

Bytes BitWriter::finish() {
  align();
  return out_;
}

// Lengths index 16-entry tables and must stay below 16. For lengths {2, 1, 3, 3} the first codes
// are 0 for one bit, 2 for two and 6 for three, giving {2, 0, 6, 7}.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lens) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lens) ++count[l];
  // Length 0 marks an unused symbol; counting those would shift every code.
  count[0] = 0;
  uint32_t code = 0;
  for (unsigned bits = 1; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lens.size(), 0);
  for (size_t i = 0; i < lens.size(); ++i)
    if (lens[i] != 0) codes[i] = next[lens[i]]++;
  return codes;
}

// ---- writing DEFLATE blocks ----

void fixedLiteral(BitWriter& w, uint32_t sym) {
  // Symbol 65 becomes 0x71 in 8 bits, 144 becomes 0x190 in 9, and 256 becomes seven zero bits.
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + sym - 144, 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xC0 + sym - 280, 8);
}
void fixedDistance(BitWriter& w, uint32_t sym) { w.code(sym, 5); }

const std::vector<uint8_t> kClLens = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
constexpr uint8_t kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void dynamicHeader(BitWriter& w, bool final, unsigned hlit, unsigned hdist, const std::vector<uint8_t>& clLens,
                   const std::vector<ClSym>& seq) {
  w.bits(final, 1);
  w.bits(2, 2);
  w.bits(hlit - 257, 5);
  w.bits(hdist - 1, 5);
  // All 19 code-length lengths are sent, so clLens needs 19 entries, zeros included.
  w.bits(19 - 4, 4);
  for (uint8_t s : kClOrder) w.bits(clLens[s], 3);
  std::vector<uint32_t> codes = canonicalCodes(clLens);
  // Nothing checks that seq expands to hlit + hdist lengths; that is up to the caller.
  for (ClSym c : seq) {
    w.code(codes[c.sym], clLens[c.sym]);
    if (c.sym == 16) w.bits(c.extra, 2);
    if (c.sym == 17) w.bits(c.extra, 3);
    if (c.sym == 18) w.bits(c.extra, 7);
  }
}

std::vector<ClSym> direct(const std::vector<uint8_t>& lens) {
  std::vector<ClSym> seq;
  for (uint8_t l : lens) seq.push_back({l, 0});
  return seq;
}

std::vector<uint8_t> smallLitLens() {
  // The code is exactly full: 256/512 + 1/4 + 4/16 = 1.
  std::vector<uint8_t> l(261, 9);
  l[256] = 2;
  for (int s = 257; s <= 260; ++s) l[s] = 4;
  return l;
}

void writeSym(BitWriter& w, const std::vector<uint8_t>& lens, uint32_t sym) {
  w.code(canonicalCodes(lens)[sym], lens[sym]);
}

// ---- corpus ----

namespace {

// Each stream's payload pointer refers into the map, whose elements keep their addresses as others
// are inserted. A container that moves its elements would break them.
struct Corpus {
  std::map<std::string, Bytes> payloads;
  std::vector<CorpusStream> streams;
};

Bytes readBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

}  // namespace

std::string generatedDir(const std::string& script, const std::string& name) {
  std::string base = std::getenv("ZQK_TEST_TMP") ? std::getenv("ZQK_TEST_TMP") : ZQK_BINARY_DIR "/testtmp";
  std::filesystem::create_directories(base);
  std::string dir = base + "/" + name;
  // The lock lies beside the folder because remove_all below may delete the folder itself.
  std::string lock = dir + ".lock";
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lock);
  // MANIFEST marks a finished folder; one without it is a leftover and is rebuilt. The check comes
  // after locking, so a process that waited finds the result of the one before it.
  if (!std::filesystem::exists(dir + "/MANIFEST")) {
    std::filesystem::remove_all(dir);
    std::string cmd = "/usr/bin/python3 '" ZQK_TEST_DATA "/compress/" + script + "' '" + dir + "' 2>&1";
    std::string log;
    if (runCommand(cmd, &log) != 0) {
      close(fd);
      throw std::runtime_error(script + " failed: " + log);
    }
  }
  close(fd);
  return dir;
}

namespace {

const Corpus& theCorpus() {
  // Initialised once even with several threads; if loading throws, the next call tries again.
  static const std::unique_ptr<Corpus> c = [] {
    auto corpus = std::make_unique<Corpus>();
    std::string dir = generatedDir("make_streams.py", "compress-corpus-1");
    std::istringstream in(readFile(dir + "/MANIFEST"));
    std::string name, payload;
    uint32_t type;
    while (in >> name >> type >> payload) {
      // Streams may share a payload, which is read from disk only once.
      if (!corpus->payloads.count(payload)) corpus->payloads[payload] = readBytes(dir + "/" + payload);
      corpus->streams.push_back({name, type, readBytes(dir + "/" + name), &corpus->payloads[payload]});
    }
    return corpus;
  }();
  return *c;
}

}  // namespace

const std::vector<CorpusStream>& corpus() { return theCorpus().streams; }

// An unknown name throws std::out_of_range.
const Bytes& corpusPayload(const std::string& name) { return theCorpus().payloads.at(name); }

}  // namespace zqk::test
