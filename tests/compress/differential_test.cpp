// The table path against the plain tree walk and against zlib, on streams
// from zlib's encoder with every strategy, mutated bit by bit, byte by byte
// and cut short, and on the committed fuzz corpus: the fuzz entry
// (fuzz/inflate.cpp) checks each input and aborts on any disagreement.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "compress/support.h"
#include "support/test_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zqk::test {
namespace {

void check(uint8_t control, const Bytes& stream) {
  Bytes input;
  input.push_back(control);
  input.insert(input.end(), stream.begin(), stream.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

TEST(InflateDifferential, MutatedStreamsFromEveryStrategy) {
  const Bytes& text = corpusPayload("text.bin");
  const Bytes& binary = corpusPayload("binary.bin");
  Bytes sample(text.begin(), text.begin() + 6000);
  sample.insert(sample.end(), binary.begin() + 100000, binary.begin() + 106000);
  std::mt19937 rnd(5);
  struct Base {
    int level, strategy;
  } bases[] = {{6, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED}, {6, Z_FIXED},
               {6, Z_HUFFMAN_ONLY},     {6, Z_RLE},              {0, Z_DEFAULT_STRATEGY}};
  for (const Base& b : bases) {
    for (int framing : {-15, 15}) {
      Bytes good = zlibDeflate(sample, b.level, framing, b.strategy);
      const uint8_t type = framing > 0 ? 1 : 0;
      check(type, good);
      for (int m = 0; m < 60; ++m) {
        Bytes s = good;
        int edits = 1 + static_cast<int>(rnd() % 4);
        for (int e = 0; e < edits; ++e) {
          size_t at = rnd() % std::min<size_t>(s.size(), 400 + rnd() % s.size());
          switch (rnd() % 4) {
            case 0: s[at] ^= static_cast<uint8_t>(1u << (rnd() % 8)); break;
            case 1: s[at] = static_cast<uint8_t>(rnd()); break;
            case 2: s.resize(at + 1); break;
            default: s.insert(s.begin() + static_cast<long>(at), static_cast<uint8_t>(rnd())); break;
          }
        }
        uint8_t control = static_cast<uint8_t>(type | (rnd() % 8) << 1);
        check(control, s);
      }
    }
  }
}

TEST(InflateDifferential, FuzzCorpusReplays) {
  std::string dir = ZQK_FUZZ_CORPUS "/inflate";
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string data = readFile(e.path().string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++n;
  }
  EXPECT_GT(n, 0u);
}

}  // namespace
}  // namespace zqk::test
