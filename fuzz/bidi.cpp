// Reorders and shapes fuzzed Unicode lines. Input: byte 0 picks the base
// level (automatic, 0, 1, or the byte itself), bytes 1-4 the after and before
// context characters, the rest little-endian units (at most 4,096).
//
// Checks: the in-place result equals the result into a separate buffer; and
// the output, with every presentation form and ligature mapped back to its
// letters and mirror pairs folded, holds exactly the input's characters
// (reordering and shaping move and re-form characters, never lose them).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zqkut.h"

namespace {

uint16_t fold(uint16_t c) {
  switch (c) {
    case u')': return u'(';
    case u'>': return u'<';
    case u']': return u'[';
    case u'}': return u'{';
    case 0x00BB: return 0x00AB;
    default: return c;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint16_t base = data[0] < 0x40 ? 0xFFFF : data[0] < 0x80 ? 0 : data[0] < 0xC0 ? 1 : data[0];
  const uint16_t after = uint16_t(data[1] | data[2] << 8), before = uint16_t(data[3] | data[4] << 8);
  data += 5;
  size -= 5;
  const size_t n = std::min<size_t>(size / 2, 4096);
  std::vector<char16_t> in(n);
  for (size_t i = 0; i < n; ++i) in[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);

  std::vector<char16_t> out(n + 1, 0xEEEE), inPlace = in;
  if (UTReorderBiDiString(in.data(), out.data(), int32_t(n), UTCS_UNICODE, base, after, before) != 0)
    __builtin_trap();
  if (out[n] != 0xEEEE) __builtin_trap();  // nothing past the length
  if (UTReorderBiDiString(inPlace.data(), nullptr, int32_t(n), UTCS_UNICODE, base, after, before) != 0)
    __builtin_trap();
  if (!std::equal(inPlace.begin(), inPlace.end(), out.begin())) __builtin_trap();

  for (char16_t c : in) {
    uint8_t cls = 0xFF;
    UTGetCharDirection(c, UTCS_UNICODE, &cls);
    if ((cls & 0x0F) > 14 || (cls & 0xE0)) __builtin_trap();
    if (FindShapingIndex(c) > 88) __builtin_trap();
  }

  // A 0 unit cuts the result; presentation forms in the input leave it as it is.
  if (std::find(in.begin(), in.end(), 0) != in.end()) return 0;
  // Letters of a unit: a ligature gives two; U+FEFF (a ligature's partner
  // in the output) none.
  auto letters = [](char16_t c, std::vector<uint16_t>& into) {
    if (c == 0xFEFF) return;
    uint16_t second = 0;
    into.push_back(fold(UTReverseMapBiDiPresentation(c, &second)));
    if (second) into.push_back(fold(second));
  };
  std::vector<uint16_t> want, got;
  for (size_t i = 0; i < n; ++i) {
    letters(in[i], want);
    letters(out[i], got);
  }
  if (std::count(out.begin(), out.end() - 1, 0xFEFF) < std::count(in.begin(), in.end(), 0xFEFF)) __builtin_trap();
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  if (want != got) __builtin_trap();
  return 0;
}
