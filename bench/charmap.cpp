// UTMapDBText against iconv(3) on 64 MiB of text: Windows-1252 to Unicode,
// and Unicode to code page 932. Both sides convert the same characters in
// one run; UTMapDBText works in place on 16-bit codes, iconv from bytes to
// bytes. The in-place buffer is refilled outside the timed region.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "zqkut.h"

namespace {

constexpr size_t kTextBytes = 64u << 20;

// Western text: mostly ASCII letters and blanks, some accented letters and
// punctuation of the upper half.
std::vector<uint8_t> western() {
  std::mt19937 rng(1252);
  std::vector<uint8_t> t(kTextBytes);
  const char upper[] = "\x80\x85\x91\x92\x93\x94\x96\xA0\xC0\xC9\xE0\xE7\xE8\xE9\xEA\xF1\xF6\xFC";
  for (auto& b : t) {
    uint32_t r = rng() % 100;
    b = r < 15 ? ' ' : r < 92 ? uint8_t('a' + rng() % 26) : r < 95 ? uint8_t('A' + rng() % 26)
                                                          : uint8_t(upper[rng() % (sizeof upper - 1)]);
  }
  return t;
}

// Japanese text as UTF-16: a third hiragana, a third kanji of JIS level 1,
// the rest ASCII, katakana and punctuation; made from code page 932 codes.
std::vector<uint16_t> japanese() {
  std::mt19937 rng(932);
  std::vector<uint8_t> sjis;
  while (sjis.size() < kTextBytes / 2) {
    uint32_t r = rng() % 100;
    if (r < 20) {
      sjis.push_back(uint8_t('a' + rng() % 26));
    } else if (r < 55) {
      sjis.push_back(0x82);
      sjis.push_back(uint8_t(0x9F + rng() % 83));  // hiragana
    } else if (r < 65) {
      uint32_t k = rng() % 86;  // katakana, 0x7F is no trail byte
      sjis.push_back(0x83);
      sjis.push_back(uint8_t(0x40 + k + (k >= 0x3F)));
    } else if (r < 70) {
      sjis.push_back(0x81);
      sjis.push_back(uint8_t(0x41 + rng() % 4));  // punctuation
    } else {
      uint32_t lead = 0x88 + rng() % 0x10, trail = 0x40 + rng() % 0xBC;  // kanji
      if (trail == 0x7F) ++trail;
      if (lead == 0x88 && trail < 0x9F) trail = 0x9F;
      sjis.push_back(uint8_t(lead));
      sjis.push_back(uint8_t(trail));
    }
  }
  std::vector<uint16_t> out(sjis.size() + 1);
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  char* in = reinterpret_cast<char*>(sjis.data());
  char* o = reinterpret_cast<char*>(out.data());
  size_t inLeft = sjis.size(), outLeft = out.size() * 2;
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft / 2);
  out.resize(std::min(out.size(), kTextBytes / 2));
  return out;
}

void mapDBText(benchmark::State& state, const std::vector<uint16_t>& source, uint32_t from, uint32_t to) {
  std::vector<uint16_t> buf(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buf.data(), source.data(), source.size() * 2);
    state.ResumeTiming();
    UTMapDBText(buf.data(), uint32_t(buf.size()), from, to);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void iconvText(benchmark::State& state, const void* source, size_t bytes, size_t outBytes, const char* from,
               const char* to) {
  std::vector<char> out(outBytes);
  iconv_t cd = iconv_open(to, from);
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = static_cast<char*>(const_cast<void*>(source));
    char* o = out.data();
    size_t inLeft = bytes, outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1) || inLeft) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
}

const std::vector<uint8_t>& westernBytes() {
  static std::vector<uint8_t> t = western();
  return t;
}
const std::vector<uint16_t>& westernUnits() {
  static std::vector<uint16_t> u(westernBytes().begin(), westernBytes().end());
  return u;
}
const std::vector<uint16_t>& japaneseUnits() {
  static std::vector<uint16_t> u = japanese();
  return u;
}

void BM_MapDBText_1252_to_Unicode(benchmark::State& state) { mapDBText(state, westernUnits(), 0x14E40100, 0x14B00000); }

void BM_Iconv_1252_to_UTF16(benchmark::State& state) {
  const auto& t = westernBytes();
  iconvText(state, t.data(), t.size(), t.size() * 2, "CP1252", "UTF-16LE");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void BM_MapDBText_Unicode_to_932(benchmark::State& state) { mapDBText(state, japaneseUnits(), 0x14B00000, 0x13A40000); }

void BM_Iconv_UTF16_to_932(benchmark::State& state) {
  const auto& u = japaneseUnits();
  iconvText(state, u.data(), u.size() * 2, u.size() * 2, "UTF-16LE", "CP932");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(u.size()));
}

BENCHMARK(BM_MapDBText_1252_to_Unicode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iconv_1252_to_UTF16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapDBText_Unicode_to_932)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Iconv_UTF16_to_932)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("ZQK_TECH_DIR", ZQK_CMMAP_TECH_DIR, 1);
  if (UTMapInit() != 0) return 1;
  CMSetGlobalUnMappableChar('?');
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UTMapDeInit();
  return 0;
}
