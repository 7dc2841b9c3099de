// Internal side of the 16-bit string functions: full-width lengths and the
// formatter behind UTwsprintf / UTwsnprintf with its argument source.
#ifndef ZQK_FOUNDATION_WSTRING_H
#define ZQK_FOUNDATION_WSTRING_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace zqk::foundation {

// Units before the terminator (no 16-bit wrap).
size_t wideLength(const char16_t* s);

// 8-bit character to a unit: zero widening keeps 0x80-0xFF as 0x0080-0x00FF,
// sign widening makes them 0xFF80-0xFFFF.
inline char16_t widenZero(char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); }
inline char16_t widenSign(char c) {
  return static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
}

// Where the formatter takes its arguments from. Every argument is one 64-bit
// slot; a 32-bit word is the low half of its slot.
class FormatArgs {
 public:
  virtual uint32_t word32() = 0;
  virtual uint64_t word64() = 0;
  virtual const void* pointer() = 0;

 protected:
  ~FormatArgs() = default;
};

// Arguments of a C variable argument list. The list is copied: the caller's
// va_list is left as it was.
class VaFormatArgs final : public FormatArgs {
 public:
  explicit VaFormatArgs(va_list ap) { va_copy(ap_, ap); }
  ~VaFormatArgs() { va_end(ap_); }
  VaFormatArgs(const VaFormatArgs&) = delete;
  VaFormatArgs& operator=(const VaFormatArgs&) = delete;

  uint32_t word32() override { return va_arg(ap_, uint32_t); }
  uint64_t word64() override { return va_arg(ap_, uint64_t); }
  const void* pointer() override { return va_arg(ap_, const void*); }

 private:
  va_list ap_;
};

// Largest width and precision a numeric conversion uses; larger ones are cut
// to this so that a spec cannot pad without bound.
constexpr uint32_t kMaxFieldWidth = 512;

// Longest 8-bit text of one numeric conversion in bounded formatting.
constexpr size_t kMaxBoundedNumberText = 31;

// Formats format into d, which must have room for the output; always
// terminates it. Returns the units written before the terminator.
uint64_t formatWide(char16_t* d, const char16_t* format, FormatArgs& args);

// Formats format into d, at most size units including the terminator.
// Returns the units written before the terminator, or -1 when the output does
// not fit, a number's text passes kMaxBoundedNumberText characters, or size
// is 0; on -1 the units written before the failure are kept and terminated
// (size >= 1). A count that would not fit the 32-bit result is -1 too.
int32_t formatWideBounded(char16_t* d, uint64_t size, const char16_t* format, FormatArgs& args);

}  // namespace zqk::foundation

#endif
