/*
 * Supplies the fax tests with data and a way to judge results. Encoder streams and their expected
 * rows are loaded once from a generated directory through its MANIFEST, then shared by every
 * caller. Hand-made streams are built bit by bit in a writer whose partial byte carries over
 * between calls until finish() pads it. Decoded rows are compared with the expected ones without
 * regard to pad bits.
 */
#include "fax/fax_support.h"

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "support/test_env.h"

namespace zqk::test {

namespace {

Bytes readBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

std::string faxDir() { return generatedDir("../fax/make_fax.py", "fax-streams-1"); }

}  // namespace

const std::vector<FaxStream>& faxStreams() {
  static const std::unique_ptr<std::vector<FaxStream>> all = [] {
    auto v = std::make_unique<std::vector<FaxStream>>();
    const std::string dir = faxDir();
    std::istringstream in(readFile(dir + "/MANIFEST"));
    FaxStream f;
    std::string expected;
    // Six whitespace-separated fields per entry; the loop ends at the first incomplete one.
    // push_back copies f, so it can be refilled.
    while (in >> f.name >> f.k >> f.options >> f.columns >> f.rows >> expected) {
      f.stream = readBytes(dir + "/" + f.name);
      f.expected = readBytes(dir + "/" + expected);
      v->push_back(f);
    }
    return v;
  }();
  return *all;
}

// The reference points into the shared list; a test that alters a stream must copy it first.
const FaxStream& faxStream(const std::string& name) {
  for (const FaxStream& f : faxStreams())
    if (f.name == name) return f;
  throw std::runtime_error("no fax stream " + name);
}

// Sends the low len bits of code, highest first. After bits(0x9B, 9) and bits(0x35, 8) the output
// holds 0x4D 0x9A, with one bit waiting in acc_.
void FaxWriter::bits(uint32_t code, unsigned len) {
  for (unsigned i = len; i-- > 0;) {
    acc_ = acc_ << 1 | ((code >> i) & 1u);
    if (++n_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ = 0;
      n_ = 0;
    }
  }
}

void FaxWriter::mode(const std::string& m) {
  // Value and length, as leading zeros count: VR2 {3, 6} is 000011, VR3 {3, 7} is 0000011.
  static const std::map<std::string, std::pair<uint32_t, unsigned>> kCodes = {
      {"V0", {1, 1}},  {"VR1", {3, 3}}, {"VR2", {3, 6}}, {"VR3", {3, 7}}, {"VL1", {2, 3}},
      {"VL2", {2, 6}}, {"VL3", {2, 7}}, {"P", {1, 4}},   {"H", {1, 3}},   {"EOL", {1, 12}}};
  const auto& c = kCodes.at(m);
  bits(c.first, c.second);
}

void FaxWriter::align() {
  while (n_ != 0) bits(0, 1);
}

// Returns a copy and keeps out_, so later codes would follow the padding.
Bytes FaxWriter::finish() {
  align();
  return out_;
}

int firstBadRow(const Bytes& got, const Bytes& want, uint32_t columns, uint32_t rows) {
  const uint32_t bpr = (columns + 7) / 8;
  // Keeps the used high bits of the last byte: 100 columns take 13 bytes with 4 bits in the last,
  // giving 0xF0.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (columns - (bpr - 1) * 8));
  for (uint32_t y = 0; y < rows; ++y) {
    // A row missing from either side counts as bad; bytes beyond the given rows are not looked at.
    if (got.size() < (y + 1) * size_t{bpr} || want.size() < (y + 1) * size_t{bpr}) return static_cast<int>(y);
    const uint8_t* g = got.data() + y * size_t{bpr};
    const uint8_t* w = want.data() + y * size_t{bpr};
    for (uint32_t i = 0; i + 1 < bpr; ++i)
      if (g[i] != w[i]) return static_cast<int>(y);
    if ((g[bpr - 1] & lastMask) != (w[bpr - 1] & lastMask)) return static_cast<int>(y);
  }
  return -1;
}

}  // namespace zqk::test
