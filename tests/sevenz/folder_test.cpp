// The folder decoder on hand-built folders over memory: Delta undoes its
// distance, filters work without a main coder, unsupported shapes and
// properties give SZ_ERROR_UNSUPPORTED, a missing Deflate operation too,
// and a packed stream shorter than the output is an error, never
// uninitialised bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/archive/sevenz.h"

namespace zqk::test {
namespace {

// An input interface over bytes, without the extra operations.
struct MemoryIn {
  io::IO7zInStream in{};
  std::string bytes;
  size_t position = 0;
};

SRes memRead(void* p, void* buffer, size_t* size) {
  auto* m = reinterpret_cast<MemoryIn*>(p);
  const size_t n = std::min(*size, m->bytes.size() - std::min(m->position, m->bytes.size()));
  std::memcpy(buffer, m->bytes.data() + m->position, n);
  m->position += n;
  *size = n;
  return SZ_OK;
}

SRes memSeek(void* p, Int64* position, ESzSeek origin) {
  auto* m = reinterpret_cast<MemoryIn*>(p);
  const Int64 base = origin == SZ_SEEK_SET ? 0 : origin == SZ_SEEK_CUR ? Int64(m->position) : Int64(m->bytes.size());
  m->position = static_cast<size_t>(base + *position);
  *position = Int64(m->position);
  return SZ_OK;
}

ISzAlloc gAlloc = {io::IO7zAlloc, io::IO7zFree};

struct Coder {
  UInt64 id;
  std::vector<Byte> props;
};

// Decodes a chain of one-in, one-out coders, each bound to the one before,
// over one packed stream of packSize bytes of data; outSize bytes out.
SRes decodeChain(const std::vector<Coder>& chain, const std::string& data, UInt64 packSize, size_t outSize,
                 std::string* out, std::vector<CSzBindPair> binds = {}) {
  MemoryIn mem;
  mem.in.s.Read = memRead;
  mem.in.s.Seek = memSeek;
  mem.bytes = data;
  CLookToRead look;
  LookToRead_CreateVTable(&look, 1);
  look.realStream = &mem.in.s;
  LookToRead_Init(&look);
  std::vector<CSzCoderInfo> coders(chain.size());
  std::vector<UInt64> unpack(chain.size(), outSize);
  for (size_t i = 0; i < chain.size(); ++i) {
    coders[i].NumInStreams = coders[i].NumOutStreams = 1;
    coders[i].MethodID = chain[i].id;
    coders[i].Props.data = const_cast<Byte*>(chain[i].props.data());
    coders[i].Props.size = chain[i].props.size();
  }
  if (binds.empty())
    for (UInt32 i = 1; i < chain.size(); ++i) binds.push_back({i, i - 1});
  UInt32 packStream = 0;
  CSzFolder f{};
  f.Coders = coders.data();
  f.NumCoders = static_cast<UInt32>(coders.size());
  f.BindPairs = binds.data();
  f.NumBindPairs = static_cast<UInt32>(binds.size());
  f.PackStreams = &packStream;
  f.NumPackStreams = 1;
  f.UnpackSizes = unpack.data();
  std::string buffer(outSize, '\xAA');
  SRes r = SzFolder_Decode(&f, &packSize, &look.s, 0, reinterpret_cast<Byte*>(buffer.data()), outSize, &gAlloc);
  *out = buffer;
  return r;
}

std::string sample() {
  std::string s;
  for (int i = 0; i < 1000; ++i) s += static_cast<char>((i * i + 3 * i) & 0xFF);
  return s;
}

TEST(SevenZipFolder, DeltaUndoesItsDistanceWithAndWithoutAMainCoder) {
  const std::string plain = sample();
  std::string encoded = plain;
  for (size_t i = 4; i < plain.size(); ++i) encoded[i] = static_cast<char>(plain[i] - plain[i - 4]);
  std::string out;
  EXPECT_EQ(decodeChain({{0x03, {3}}}, encoded, encoded.size(), plain.size(), &out), SZ_OK);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(decodeChain({{0x00, {}}, {0x03, {3}}}, encoded, encoded.size(), plain.size(), &out), SZ_OK);
  EXPECT_EQ(out, plain);
}

TEST(SevenZipFolder, RefusedShapesAndSizes) {
  const std::string data = sample();
  std::string out;
  struct Case {
    const char* what;
    std::vector<Coder> chain;
    UInt64 packSize;
    size_t outSize;
    SRes expected;
  };
  const std::vector<Case> cases = {
      {"Delta with two property bytes", {{0x03, {3, 0}}}, 1000, 1000, SZ_ERROR_UNSUPPORTED},
      {"an unknown method", {{0x04F71199, {}}}, 1000, 1000, SZ_ERROR_UNSUPPORTED},
      {"two main coders", {{0x00, {}}, {0x00, {}}}, 1000, 1000, SZ_ERROR_UNSUPPORTED},
      {"a filter before the main coder", {{0x03030103, {}}, {0x00, {}}}, 1000, 1000, SZ_ERROR_UNSUPPORTED},
      {"Deflate without the input interface's operation", {{0x040108, {}}}, 1000, 1000, SZ_ERROR_UNSUPPORTED},
      {"Copy of fewer packed bytes than its output", {{0x00, {}}}, 500, 1000, SZ_ERROR_DATA},
      {"a filter over fewer packed bytes than its output", {{0x03030103, {}}}, 500, 1000, SZ_ERROR_DATA},
      {"a packed stream past the input's end", {{0x00, {}}}, 2000, 2000, SZ_ERROR_INPUT_EOF},
      {"LZMA2 with two property bytes", {{0x21, {1, 2}}}, 1000, 1000, SZ_ERROR_DATA},
      {"PPMd with an order of 1", {{0x030401, {1, 0, 0, 16, 0}}}, 1000, 1000, SZ_ERROR_UNSUPPORTED},
      {"LZMA over bytes that are no LZMA data", {{0x030101, {0x5D, 0, 0, 1, 0}}}, 1000, 1000, SZ_ERROR_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decodeChain(c.chain, data, c.packSize, c.outSize, &out), c.expected);
  }
  // A bind pair that does not follow the chain.
  EXPECT_EQ(decodeChain({{0x00, {}}, {0x03, {3}}}, data, 1000, 1000, &out, {{1, 1}}), SZ_ERROR_UNSUPPORTED);
}

}  // namespace
}  // namespace zqk::test
