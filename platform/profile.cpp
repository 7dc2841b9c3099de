// win.ini stand-in. The file is read on every call: it is small, and tests
// and users may change it between calls. Missing file or key means default.
#include "platform/profile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace zqk::platform {
namespace {

bool equalsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::optional<std::string> lookup(const std::string& section, const std::string& key) {
  std::ifstream in(registryRoot() + "/win.ini");
  if (!in) return std::nullopt;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      auto close = t.find(']');
      inSection = close != std::string::npos && equalsNoCase(trim(t.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (!equalsNoCase(trim(t.substr(0, eq)), key)) continue;
    std::string v = trim(t.substr(eq + 1));
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return std::nullopt;
}

std::string narrow(const char16_t* s) {
  std::string out;
  if (s)
    for (; *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
  return out;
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
  std::string v;
  auto found = (section && key) ? lookup(section, key) : std::nullopt;
  if (found) v = *found;
  else if (def) v = trim(def);
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(buf, v.data(), n);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

uint32_t getProfileStringW(const char16_t* section, const char16_t* key, const char16_t* def, char16_t* buf,
                           uint32_t size) {
  if (!buf || size == 0) return 0;
  std::u16string v;
  auto found = (section && key) ? lookup(narrow(section), narrow(key)) : std::nullopt;
  if (found) {
    // The stand-in file is UTF-8; ASCII covers what the Parts read from it.
    for (unsigned char c : *found) v += static_cast<char16_t>(c < 0x80 ? c : u'?');
  } else if (def) {
    v = def;
  }
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  std::memcpy(buf, v.data(), n * sizeof(char16_t));
  buf[n] = 0;
  return static_cast<uint32_t>(n);
}

uint32_t getProfileInt(const char* section, const char* key, int32_t def) {
  auto found = (section && key) ? lookup(section, key) : std::nullopt;
  if (!found) return static_cast<uint32_t>(def);
  const std::string& v = *found;
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  if (i >= v.size() || !std::isdigit(static_cast<unsigned char>(v[i]))) return 0;
  uint32_t n = 0;
  for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])); ++i) n = n * 10 + static_cast<uint32_t>(v[i] - '0');
  return neg ? static_cast<uint32_t>(-static_cast<int64_t>(n)) : n;
}

}  // namespace zqk::platform
