// Test support for the XML reader: a reader over bytes (through the memory
// source, optionally with short reads), and the trace of a whole document in
// the form the expat script writes.
#ifndef ZQK_TESTS_XML_SUPPORT_H
#define ZQK_TESTS_XML_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compress/support.h"
#include "zqkut.h"

namespace zqk::test {

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string utf8(const std::u16string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      o += char(c);
    } else if (c < 0x800) {
      o += char(0xC0 | c >> 6);
      o += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o += char(0xE0 | c >> 12);
      o += char(0x80 | ((c >> 6) & 0x3F));
      o += char(0x80 | (c & 0x3F));
    } else {
      o += char(0xF0 | c >> 18);
      o += char(0x80 | ((c >> 12) & 0x3F));
      o += char(0x80 | ((c >> 6) & 0x3F));
      o += char(0x80 | (c & 0x3F));
    }
  }
  return o;
}

// A reader over a memory source; reads deliver at most cap bytes (0: all).
class XmlDoc {
 public:
  explicit XmlDoc(const Bytes& bytes, uint32_t cap = 0) : src_(bytes) {
    src_.readCap(cap);
    init_ = UTXMLInit(&r_, src_.handle());
  }
  explicit XmlDoc(const std::string& s, uint32_t cap = 0) : XmlDoc(bytesOf(s), cap) {}
  ~XmlDoc() { UTXMLDeInit(&r_); }
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;

  UTXMLReader* r() { return &r_; }
  MemSource& source() { return src_; }
  int16_t initResult() const { return init_; }

  // The next tag's local name (UTF-8), or "" on failure; *rc its code.
  std::string next(UTXMLTag* tag, int16_t* rc) {
    const char16_t* local = nullptr;
    *rc = UTXMLReadNextTag(&r_, tag, &local);
    return *rc == 0 && local ? utf8(local) : "";
  }
  // All of the pending text (forced when force).
  std::u16string content(bool force = false, int16_t* rc = nullptr) {
    std::u16string s;
    char16_t buf[7];
    for (;;) {
      uint32_t n = 0;
      int16_t c = UTXMLReadContent(&r_, force, buf, 7, &n);
      s.append(buf, n);
      if (rc) *rc = c;
      if (c != 0 || n == 0 || !r_.contentPending) break;
    }
    return s;
  }

 private:
  MemSource src_;
  UTXMLReader r_;
  int16_t init_;
};

// The trace of a document: one line per start tag ("S {uri}name"), attribute
// ("A {uri}name=value", namespace declarations left out, the uri given only
// for prefixed names), end tag ("E {uri}name") and text ("T text": the text
// between two tags, without leading tabs and line breaks, when not empty).
// Processing instructions are left out. Values and text in UTF-8, with
// "\n", "\r", "\t" and "\\" escaped. The namespaces are registered as tag
// maps (map value = index into uris), each with the sorted local names of
// names[uri]; a name missing from its table traces as "{uri}?name".
struct Trace {
  std::string text;
  int16_t end = 0;  // the code that ended the document (-101 when read to the end)
};

inline std::string escaped(const std::u16string& s) {
  std::string o;
  for (char c : utf8(s)) {
    if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '\t') o += "\\t";
    else if (c == '\\') o += "\\\\";
    else o += c;
  }
  return o;
}

inline Trace traceOf(const Bytes& bytes, const std::vector<std::string>& uris,
                     const std::map<std::string, std::vector<std::string>>& names, uint32_t cap = 0) {
  Trace t;
  XmlDoc doc(bytes, cap);
  if (doc.initResult() != 0) {
    t.end = doc.initResult();
    return t;
  }
  std::vector<std::vector<UTXMLTagName>> tables(uris.size());
  for (size_t i = 0; i < uris.size(); ++i) {
    auto it = names.find(uris[i]);
    if (it != names.end())
      for (size_t k = 0; k < it->second.size(); ++k) tables[i].push_back({uint32_t(k), it->second[k].c_str()});
    EXPECT_EQ(UTXMLAddTagMap(doc.r(), uris[i].c_str(), 100 + uint32_t(i), uint32_t(i), tables[i].data(),
                             uint16_t(tables[i].size())),
              0);
  }
  auto uriOf = [&](uint32_t mapValue) { return mapValue < uris.size() ? uris[mapValue] : std::string("?"); };
  for (;;) {
    UTXMLTag tag;
    const char16_t* local = nullptr;
    int16_t rc = UTXMLReadNextTag(doc.r(), &tag, &local);
    if (rc == UTXML_TEXT) {
      std::u16string s = doc.content();
      if (!s.empty()) t.text += "T " + escaped(s) + "\n";
      continue;
    }
    if (rc != 0) {
      t.end = rc;
      break;
    }
    const std::string name = utf8(local);
    if (!name.empty() && name[0] == '?') continue;
    std::string full = tag.mapValue == UTXML_NOTAG ? "{}" + name : "{" + uriOf(tag.mapValue) + "}";
    if (tag.mapValue != UTXML_NOTAG) {
      const auto& table = names.count(uris[tag.mapValue]) ? names.at(uris[tag.mapValue]) : std::vector<std::string>();
      if (tag.tagId < table.size() && table[tag.tagId] == name) full += name;
      else full += "?" + name;
    }
    t.text += std::string(tag.flags & UTXML_ENDTAG ? "E " : "S ") + full + "\n";
    if (tag.flags & UTXML_ENDTAG) continue;
    const UTXMLAttribute* attrs = static_cast<const UTXMLAttribute*>(doc.r()->attributes.data);
    for (uint32_t i = 0;; ++i) {
      uint32_t mapValue, nameLength, valueLength;
      const char16_t *an, *av;
      if (UTXMLGetNextAttribute(doc.r(), &mapValue, &an, &av, &nameLength, &valueLength) != 0) break;
      EXPECT_EQ(nameLength, std::u16string(an).size() + 1);
      EXPECT_EQ(valueLength, std::u16string(av).size() + 1);
      const UTXMLAttribute& a = attrs[i];
      const char16_t* prefix = static_cast<const char16_t*>(doc.r()->names.data) + a.prefixOffset;
      const std::string p = a.prefixLength ? utf8(prefix) : "";
      if (p == "xmlns" || (!a.prefixLength && utf8(an) == "xmlns")) continue;
      std::string uri;
      if (p == "xml") uri = "{http://www.w3.org/XML/1998/namespace}";  // bound by definition
      else if (a.prefixLength) uri = "{" + uriOf(mapValue) + "}";
      t.text += "A " + uri + utf8(an) + "=" + escaped(av) + "\n";
    }
  }
  return t;
}

}  // namespace zqk::test

#endif
