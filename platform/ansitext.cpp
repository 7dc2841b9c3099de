// A/W text conversions. ASCII passes through directly; everything else goes
// through one iconv descriptor per call, so a change of ZQK_ACP takes effect
// at once.
#include "platform/ansitext.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/codepage.h"

namespace zqk::platform {
namespace {

// The unsigned loop variable matters: where char is signed, bytes from 0x80 up would be negative
// and pass as ASCII. An empty string counts as ASCII, so it never opens a converter.
bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool isAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}


std::string codePageName() { return "CP" + std::to_string(ansiCodePage()); }

// Owns an iconv descriptor.
class Converter {
 public:
  // iconv_open reports failure as (iconv_t)-1, which ok() detects; the destructor must not close
  // that value.
  Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much of [*in, *in + *inLeft) as it can into out; returns
  // false on a sequence it cannot convert (left at *in).
  bool run(const char** in, size_t* inLeft, std::string* out) {
    char buf[256];
    while (*inLeft) {
      char* o = buf;
      size_t oLeft = sizeof buf;
      size_t r = iconv(cd_, const_cast<char**>(in), inLeft, &o, &oLeft);
      // Append before looking at the error: iconv has already moved *in past the bytes it
      // converted, so their output would otherwise be lost. E2BIG only means buf is full, and the
      // next pass continues with it emptied.
      out->append(buf, static_cast<size_t>(o - buf));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::u16string ansiToUtf16(std::string_view s) {
  std::u16string out;
  if (isAscii(s)) {
    out.assign(s.begin(), s.end());
    return out;
  }
  // Naming the byte order keeps iconv from writing a byte-order mark, which would end up in the
  // result.
  Converter cv("UTF-16LE", codePageName());
  std::string bytes;
  const char* in = s.data();
  size_t left = s.size();
  while (left) {
    // After a failure, in points at the offending byte and bytes holds everything before it. One
    // byte is then replaced and conversion resumes behind it.
    if (cv.ok() && cv.run(&in, &left, &bytes)) break;
    // Undefined byte (or no converter): the unit of the byte's value.
    unsigned char b = static_cast<unsigned char>(*in++);
    --left;
    bytes += static_cast<char>(b);
    bytes += '\0';
  }
  // Low byte first: 0x80 in code page 1252 arrives as AC 20 and becomes 0x20AC.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return out;
}

std::string utf16ToAnsi(std::u16string_view s) {
  std::string out;
  if (isAscii(s)) {
    for (char16_t c : s) out += static_cast<char>(c);
    return out;
  }
  Converter cv(codePageName(), "UTF-16LE");
  // One character (a unit, or a surrogate pair) at a time, so that an
  // unconvertible one becomes exactly one '?'.
  for (size_t i = 0; i < s.size();) {
    size_t n = (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) ? 2 : 1;
    char le[4];
    for (size_t k = 0; k < n; ++k) {
      le[2 * k] = static_cast<char>(s[i + k] & 0xFF);
      le[2 * k + 1] = static_cast<char>(s[i + k] >> 8);
    }
    const char* in = le;
    size_t left = 2 * n;
    std::string piece;
    // Output goes to piece first, so a failed character leaves nothing but its '?' in out.
    if (cv.ok() && cv.run(&in, &left, &piece)) out += piece;
    else out += '?';
    i += n;
  }
  return out;
}

char16_t foldUnit(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
  // 0xE9 becomes 0xC9. The division sign 0xF7 would turn into the multiplication sign 0xD7, and
  // final sigma 0x3C2 into the unassigned 0x3A2, so both stay.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return static_cast<char16_t>(c - 32);
  // Its capital lies outside Latin-1; subtracting 32 would give 0xDF, a different letter.
  if (c == 0xFF) return 0x178;
  // Without their exclusion, 0x131, 0x138 and 0x178 would drop by one onto an unrelated letter.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
    // Latin Extended-A pairs: upper case at the even code in 0x100-0x137 and
    // 0x14A-0x177, at the odd code in 0x139-0x148 and 0x179-0x17E.
    bool evenUpper = (c < 0x138) || (c >= 0x14A && c < 0x178);
    // 0x101 becomes 0x100 here; 0x13A becomes 0x139 below.
    if (evenUpper && (c & 1)) return static_cast<char16_t>(c - 1);
    if (!evenUpper && !(c & 1)) return static_cast<char16_t>(c - 1);
    return c;
  }
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

std::u16string foldCase(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = foldUnit(c);
  return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(s.size());
  size_t i = 0;
  // The bounds test comes first, so a sequence cut off by the end of the input is never read past
  // it.
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
      // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the
      // replacement branch.
      cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
      cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      len = 3;
      if (cp < 0x800) cp = 0xFFFD;  // overlong
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
      cp = (c & 0x07u) << 18 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12 |
           (static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6 | (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    } else {
      cp = 0xFFFD;
      // Only one byte is skipped, so a truncated E2 82 gives two U+FFFD, whereas a complete
      // overlong sequence gives one.
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // An unpaired surrogate fails this test and takes the three-byte branch: 0xD800 becomes ED A0
    // 80, which utf8ToUtf16 turns back into 0xD800.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace zqk::platform
