// Case folding tables of the ANSI code pages, made with iconv (byte <->
// UTF-16) and the C.UTF-8 locale's towlower (Unicode simple case mapping).
#include "platform/nocase.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/codepage.h"

namespace zqk::platform {
namespace {

// Owns an iconv descriptor (invalid when the code page is unknown).
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in whole into out; the bytes written, or -1 with errno.
  long run(const char* in, size_t inLen, char* out, size_t outLen) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* i = const_cast<char*>(in);
    char* o = out;
    if (iconv(cd_, &i, &inLen, &o, &outLen) == static_cast<size_t>(-1)) return -1;
    return o - out;
  }

 private:
  iconv_t cd_;
};

locale_t unicodeLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

void makeTable(uint32_t codePage, AnsiCaseFold* t) {
  t->codePage = codePage;
  for (int b = 0; b < 256; ++b) {
    t->fold[b] = static_cast<uint8_t>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    t->lead[b] = false;
  }
  const std::string name = "CP" + std::to_string(codePage);
  Iconv toUnicode("UTF-16LE", name.c_str());
  Iconv fromUnicode(name.c_str(), "UTF-16LE");
  const locale_t loc = unicodeLocale();
  if (!toUnicode.ok() || !fromUnicode.ok() || loc == static_cast<locale_t>(nullptr)) return;
  for (int b = 0x80; b < 256; ++b) {
    const char in = static_cast<char>(b);
    unsigned char u16[8];
    long n = toUnicode.run(&in, 1, reinterpret_cast<char*>(u16), sizeof u16);
    if (n < 0) {
      t->lead[b] = errno == EINVAL;  // an incomplete sequence: a lead byte
      continue;
    }
    if (n != 2) continue;
    const wint_t unit = u16[0] | u16[1] << 8;
    const wint_t lower = towlower_l(unit, loc);
    if (lower == unit || lower > 0xFFFF) continue;
    const unsigned char back[2] = {static_cast<unsigned char>(lower & 0xFF), static_cast<unsigned char>(lower >> 8)};
    char out[8];
    if (fromUnicode.run(reinterpret_cast<const char*>(back), 2, out, sizeof out) == 1)
      t->fold[b] = static_cast<uint8_t>(out[0]);
  }
}

// The tables made so far, a few code pages at a time.
constexpr int kCachedTables = 4;
std::mutex gCacheLock;
AnsiCaseFold gCache[kCachedTables];
int gCached = 0;
int gNextVictim = 0;

}  // namespace

AnsiCaseFold ansiCaseFold() {
  const uint32_t cp = ansiCodePage();
  std::lock_guard<std::mutex> guard(gCacheLock);
  for (int i = 0; i < gCached; ++i)
    if (gCache[i].codePage == cp) return gCache[i];
  int slot = gCached < kCachedTables ? gCached++ : (gNextVictim++ % kCachedTables);
  makeTable(cp, &gCache[slot]);
  return gCache[slot];
}

void foldAnsiText(const AnsiCaseFold& table, const char* s, size_t n, char* out) {
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (table.lead[b] && i + 1 < n) {
      out[i] = s[i];
      out[i + 1] = s[i + 1];
      ++i;
    } else {
      out[i] = static_cast<char>(table.fold[b]);
    }
  }
}

}  // namespace zqk::platform
