// win.ini stand-in. The file is read on every call: it is small, and tests
// and users may change it between calls. Missing file or key means default.
// A line "[name]" starts a section, "key=value" is an entry, a line starting
// with ';' is a comment; the first matching entry wins. A file larger than
// 1 MB is taken as missing.
#include "platform/profile.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/ansitext.h"
#include "platform/userfiles.h"

namespace zqk::platform {
namespace {

constexpr size_t kMaxFile = 1u << 20;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string trimEnd(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  return s;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && foldCase(a) == foldCase(b);
}

}  // namespace

std::optional<std::u16string> profileLookup(std::string_view text, std::u16string_view section,
                                            std::u16string_view key) {
  std::u16string all = utf8ToUtf16(text);
  std::u16string_view rest(all);
  bool inSection = false;
  while (!rest.empty()) {
    size_t nl = rest.find(u'\n');
    std::u16string_view line = trim(rest.substr(0, nl));
    rest = nl == std::u16string_view::npos ? std::u16string_view() : rest.substr(nl + 1);
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      size_t close = line.find(u']');
      inSection = close != std::u16string_view::npos && sameName(trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos || !sameName(trim(line.substr(0, eq)), key)) continue;
    std::u16string_view v = trim(line.substr(eq + 1));
    if (v.size() >= 2 && ((v.front() == u'"' && v.back() == u'"') || (v.front() == u'\'' && v.back() == u'\'')))
      v = v.substr(1, v.size() - 2);
    return std::u16string(v);
  }
  return std::nullopt;
}

namespace {

std::optional<std::u16string> lookup(const std::u16string& section, const std::u16string& key) {
  FileId id;
  auto text = readWholeFile(registryRoot() + "/win.ini", kMaxFile, &id, nullptr);
  if (!text) return std::nullopt;
  return profileLookup(*text, section, key);
}

// The answer of GetProfileString: the value, else the default.
std::u16string answer(const std::optional<std::u16string>& section, const std::optional<std::u16string>& key,
                      std::u16string def) {
  if (section && key)
    if (auto v = lookup(*section, *key)) return *v;
  return trimEnd(std::move(def));
}

template <typename Char, typename Text>
uint32_t copyOut(const Text& v, Char* buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(buf, v.data(), n * sizeof(Char));
  buf[n] = 0;
  return static_cast<uint32_t>(n);
}

std::optional<std::u16string> fromAnsi(const char* s) {
  if (!s) return std::nullopt;
  return ansiToUtf16(s);
}

std::optional<std::u16string> fromWide(const char16_t* s) {
  if (!s) return std::nullopt;
  return std::u16string(s);
}

}  // namespace

std::string registryRoot() {
  const char* r = std::getenv("ZQK_REGISTRY_ROOT");
  if (r && *r) return r;
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && *x) return std::string(x) + "/zqk/registry";
  const char* h = std::getenv("HOME");
  return std::string(h && *h ? h : "") + "/.config/zqk/registry";
}

uint32_t getProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size) {
  if (!buf || size == 0) return 0;
  std::string v = utf16ToAnsi(answer(fromAnsi(section), fromAnsi(key), fromAnsi(def).value_or(u"")));
  return copyOut(v, buf, size);
}

uint32_t getProfileStringW(const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                           uint32_t size) {
  if (!buf || size == 0) return 0;
  return copyOut(answer(fromWide(section), fromWide(key), fromWide(def).value_or(u"")), buf, size);
}

uint32_t getProfileInt(const char* section, const char* key, int32_t def) {
  auto found = (section && key) ? lookup(ansiToUtf16(section), ansiToUtf16(key)) : std::nullopt;
  if (!found || found->empty()) return static_cast<uint32_t>(def);
  const std::u16string& v = *found;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
  uint32_t base = 10;
  if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  uint32_t n = 0;
  for (; i < v.size(); ++i) {
    char16_t c = v[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else break;
    n = n * base + d;
  }
  return negative ? 0u - n : n;
}

}  // namespace zqk::platform
