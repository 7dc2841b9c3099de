// Helpers for the string tests: exactly sized heap copies, so that AddressSanitizer
// reports any read or write one unit past what a function may touch.
#ifndef ZQK_TESTS_STRINGS_SUPPORT_H
#define ZQK_TESTS_STRINGS_SUPPORT_H

#include <cstddef>
#include <memory>
#include <string>

namespace zqk::test {

// A heap array of exactly n elements (n may be 0).
template <typename T>
std::unique_ptr<T[]> exactBuffer(size_t n, T fill = T(0x5A5A)) {
  std::unique_ptr<T[]> p(new T[n]);
  for (size_t i = 0; i < n; ++i) p[i] = fill;
  return p;
}

// s with its terminator in a heap array of exactly s.size() + 1 elements.
template <typename T>
std::unique_ptr<T[]> exactString(const std::basic_string<T>& s) {
  std::unique_ptr<T[]> p(new T[s.size() + 1]);
  for (size_t i = 0; i < s.size(); ++i) p[i] = s[i];
  p[s.size()] = 0;
  return p;
}

// What a function that stops after k units may read of s: exactly the first
// k units, unterminated, when s has that many; else s with its terminator.
template <typename T>
std::unique_ptr<T[]> exactPrefix(const std::basic_string<T>& s, size_t k) {
  if (k > s.size()) return exactString(s);
  std::unique_ptr<T[]> p(new T[k]);
  for (size_t i = 0; i < k; ++i) p[i] = s[i];
  return p;
}

// The first n units of a buffer.
template <typename T>
std::basic_string<T> prefix(const T* p, size_t n) {
  return std::basic_string<T>(p, n);
}

// "abcdef..." of length n, as 16-bit or 8-bit text.
inline std::u16string letters16(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}
inline std::string letters8(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

}  // namespace zqk::test

#endif
