// Hive file reader and writer of the registry stand-in.
#include "platform/registry_file.h"

#include "platform/ansitext.h"

namespace zqk::platform::regfile {
namespace {

// Turns a hive's text into a tree of keys and back, and applies queued writes to such a tree.
// Reading goes line by line: a key line selects a node, making it when missing, and the value
// lines after it go to that node. Writing recurses from the root and puts out a key's line before
// its values, which is the order the reader relies on. Key names are matched through their folded
// form, while the spelling first given is kept for output.
constexpr std::string_view kHeader = "zqkreg 1";

std::string escape(std::u16string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string utf8 = utf16ToUtf8(s);
  std::string out;
  out.reserve(utf8.size());
  for (unsigned char c : utf8) {
    // Escaping '%' itself keeps decoding unambiguous, and '\n' is among the control characters, so
    // a name cannot break its line. "50%" becomes "50%25"; bytes from 0x80 up pass through as
    // UTF-8.
    if (c < 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(std::string_view s, std::u16string* out) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      bytes += s[i];
      continue;
    }
    // A '%' needs two characters after it: for "%4" at the end the remainder is 2, and the text is
    // refused.
    if (s.size() - i < 3) return false;
    int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%25" gives 2 << 4 | 5 = 37, which is '%'. Bytes are gathered first and converted to UTF-16
    // in one go, so an escape may stand for part of a multi-byte character.
    bytes += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  *out = utf8ToUtf16(bytes);
  return true;
}

bool parseHex(std::string_view s, std::string* out) {
  out->clear();
  if (s == "-") return true;
  // Checked before the reserve, so the length of a line cannot ask for more than kMaxValueData
  // bytes.
  if (s.size() % 2 || s.size() / 2 > kMaxValueData) return false;
  out->reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

bool parseType(std::string_view s, uint32_t* type) {
  // 4294967295 has ten digits. The length limit keeps v far from overflowing 64 bits, and the
  // range check after the loop refuses ten-digit numbers such as 4294967296.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *type = static_cast<uint32_t>(v);
  return true;
}

// The key of an escaped path, made when missing; null when the path is bad.
Key* keyOfPath(Key* root, std::string_view escaped) {
  std::u16string path;
  if (!unescape(escaped, &path)) return nullptr;
  Key* k = root;
  size_t depth = 0;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string_view name(path.data() + start, end - start);
    // An empty name comes from a leading or doubled '\'. The empty path never enters the loop and
    // yields the root.
    if (name.empty() || name.size() > kMaxKeyName || ++depth > kMaxDepth) return nullptr;
    k = k->makeChild(name);
    start = end + 1;
  }
  return k;
}

void parseValue(Key* key, std::string_view rest) {
  // "<type> <hex> <name>"
  size_t s1 = rest.find(' ');
  // Just the first two spaces separate fields: "1 4100 My name" gives type 1, the bytes 41 00 and
  // the name "My name".
  if (s1 == std::string_view::npos) return;
  size_t s2 = rest.find(' ', s1 + 1);
  if (s2 == std::string_view::npos) return;
  Value v;
  if (!parseType(rest.substr(0, s1), &v.type)) return;
  if (!parseHex(rest.substr(s1 + 1, s2 - s1 - 1), &v.data)) return;
  if (!unescape(rest.substr(s2 + 1), &v.name) || v.name.size() > kMaxValueName) return;
  key->setValue(std::move(v));
}

void writeKey(const Key& k, const std::u16string& path, std::string* out) {
  static const char* kHex = "0123456789abcdef";
  *out += "key ";
  *out += escape(path);
  *out += '\n';
  for (const Value& v : k.values) {
    *out += "val ";
    *out += std::to_string(v.type);
    *out += ' ';
    if (v.data.empty()) *out += '-';
    for (unsigned char c : v.data) {
      *out += kHex[c >> 4];
      *out += kHex[c & 15];
    }
    *out += ' ';
    *out += escape(v.name);
    *out += '\n';
  }
  // The map's order makes the output the same for the same tree. Children of the root get no
  // leading '\', which keyOfPath would refuse as an empty name.
  for (const auto& [folded, child] : k.subkeys)
    writeKey(*child, path.empty() ? child->name : path + u"\\" + child->name, out);
}

}  // namespace

Value* Key::findValue(std::u16string_view n) {
  // Compared unit by unit, folded, so a lookup allocates nothing.
  for (Value& v : values) {
    // Folding works on single units and keeps the length, so names of different lengths cannot
    // match.
    if (v.name.size() != n.size()) continue;
    size_t i = 0;
    while (i < n.size() && foldUnit(v.name[i]) == foldUnit(n[i])) ++i;
    if (i == n.size()) return &v;
  }
  return nullptr;
}

const Value* Key::findValue(std::u16string_view n) const { return const_cast<Key*>(this)->findValue(n); }

namespace {

// n folded into a buffer of the thread's own, so a lookup allocates nothing
// once the buffer has grown.
const std::u16string& foldedKeyName(std::u16string_view n) {
  // The next call on the same thread overwrites the buffer, so the returned reference has to be
  // used at once.
  thread_local std::u16string buffer;
  buffer.assign(n);
  for (char16_t& c : buffer) c = foldUnit(c);
  return buffer;
}

}  // namespace

Key* Key::child(std::u16string_view n) {
  auto it = subkeys.find(foldedKeyName(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

Key* Key::makeChild(std::u16string_view n) {
  // A missing entry is inserted as a null pointer and filled below. For an existing key the new
  // spelling is ignored.
  auto& slot = subkeys[foldedKeyName(n)];
  if (!slot) {
    slot = std::make_unique<Key>();
    slot->name = std::u16string(n);
  }
  return slot.get();
}

void Key::setValue(Value v) {
  // A replaced value keeps its place in the order and the spelling of its name; just type and data
  // change.
  if (Value* old = findValue(v.name)) {
    old->type = v.type;
    old->data = std::move(v.data);
    return;
  }
  values.push_back(std::move(v));
}

bool parseHive(std::string_view text, Key* root) {
  if (text.empty()) return true;  // an empty file holds no keys
  size_t at = 0;
  bool first = true;
  Key* current = root;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without '\n' is still read.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      if (line != kHeader) return false;
      first = false;
      continue;
    }
    if (line.substr(0, 4) == "key ") {
      // A bad key line leaves its values out, rather than giving them to
      // the key above.
      current = keyOfPath(root, line.substr(4));
    } else if (line.substr(0, 4) == "val " && current) {
      parseValue(current, line.substr(4));
    }
  }
  return !first;
}

std::string serialiseHive(const Key& root) {
  std::string out(kHeader);
  out += '\n';
  writeKey(root, u"", &out);
  return out;
}

}  // namespace zqk::platform::regfile

namespace zqk::platform {

void replayOps(regfile::Key* root, const std::vector<RegistryOp>& ops) {
  // Runs of operations on one key (the writes through one handle) walk the
  // path once; keys are only ever added, so the key found stays valid.
  const std::vector<std::u16string>* lastPath = nullptr;
  regfile::Key* last = nullptr;
  for (const RegistryOp& op : ops) {
    regfile::Key* k;
    // lastPath points into ops, which stays unchanged during the loop, and the comparison is by
    // content, so separate operations with equal paths share the walk.
    if (lastPath != nullptr && op.path == *lastPath) {
      k = last;
    } else {
      k = root;
      for (const auto& name : op.path) k = k->makeChild(name);
      lastPath = &op.path;
      last = k;
    }
    if (op.hasValue) k->setValue(op.value);
  }
}

}  // namespace zqk::platform
