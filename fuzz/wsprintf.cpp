// Formats text from the input with arguments from the input, bounded and
// unbounded, into exactly sized buffers, and checks that the bounded output
// is always a terminated prefix of the unbounded one.
//
// Input: u16 size of the bounded buffer, u16 format length in units, the
// format (UTF-16LE), then the argument bytes. A 32-bit argument takes 4
// bytes, a 64-bit one 8; a string argument takes a length byte (0: null
// pointer) and that many units less one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/wstring.h"

namespace {

class InputArgs final : public zqk::foundation::FormatArgs {
 public:
  InputArgs(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t word32() override { return static_cast<uint32_t>(bytes(4)); }
  uint64_t word64() override { return bytes(8); }
  const void* pointer() override {
    size_t n = static_cast<size_t>(bytes(1));
    if (n == 0) return nullptr;
    // 16-bit units; read as an 8-bit string it ends at the first 0 byte,
    // which the 16-bit terminator guarantees.
    std::vector<char16_t>& s = strings_.emplace_back();
    for (size_t i = 1; i < n; ++i) s.push_back(static_cast<char16_t>(bytes(2)));
    s.push_back(0);
    return s.data();
  }

 private:
  uint64_t bytes(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t b = pos_ < size_ ? data_[pos_++] : 0;
      v |= b << (8 * i);
    }
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::deque<std::vector<char16_t>> strings_;
};

// Longest format taken, so that the unbounded output has a known bound: each
// spec (two units at least) writes at most 520 units.
constexpr size_t kMaxFormat = 4096;
constexpr size_t kMaxOutput = kMaxFormat / 2 * 520 + kMaxFormat + 1;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t bound = data[0] | (data[1] << 8);
  size_t units = data[2] | (data[3] << 8);
  units = std::min(units, std::min((size - 4) / 2, kMaxFormat));
  std::unique_ptr<char16_t[]> format(new char16_t[units + 1]);
  for (size_t i = 0; i < units; ++i) format[i] = static_cast<char16_t>(data[4 + 2 * i] | (data[5 + 2 * i] << 8));
  format[units] = 0;
  const uint8_t* args = data + 4 + 2 * units;
  size_t argBytes = size - 4 - 2 * units;

  // The whole output, into a buffer that holds any.
  static std::vector<char16_t> whole(kMaxOutput);
  InputArgs a1(args, argBytes);
  uint64_t n = zqk::foundation::formatWide(whole.data(), format.get(), a1);
  check(n < kMaxOutput && whole[n] == 0);

  // Unbounded again into exactly n + 1 units: the same text.
  std::unique_ptr<char16_t[]> exact(new char16_t[n + 1]);
  InputArgs a2(args, argBytes);
  check(zqk::foundation::formatWide(exact.get(), format.get(), a2) == n);
  check(std::memcmp(exact.get(), whole.data(), (n + 1) * sizeof(char16_t)) == 0);

  // Bounded into the size from the input, and into n + 1 and n + 2 units.
  for (size_t cap : {bound, static_cast<size_t>(n + 1), static_cast<size_t>(n + 2)}) {
    std::unique_ptr<char16_t[]> d(new char16_t[cap]);
    InputArgs a3(args, argBytes);
    int32_t r = zqk::foundation::formatWideBounded(d.get(), cap, format.get(), a3);
    if (cap == 0) {
      check(r == -1);
      continue;
    }
    // On -1 the kept units end at the first 0 (an escape such as \0 may
    // have written one before the terminator).
    size_t end = 0;
    if (r >= 0) {
      end = static_cast<size_t>(r);
      check(end == n);
    } else {
      while (end < cap && d[end] != 0) ++end;
      check(end < cap);
    }
    check(d[end] == 0);
    check(std::memcmp(d.get(), whole.data(), end * sizeof(char16_t)) == 0);
    if (cap <= n) check(r == -1);
  }
  return 0;
}
