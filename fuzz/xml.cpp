// Reads fuzzed XML documents tag by tag through the stream adapter of
// source.h (memory or native file, short reads, missing 64-bit slots, failing
// calls). The input's last byte picks the API path: the fallback option,
// reading or skipping text (forced or not), skipping every third element,
// saving the state at the fifth tag and restoring it once at the twentieth,
// and the typed getters on attribute values.
//
// Check: unless the adapter fails calls or hides answers on purpose, the
// event trace equals the trace of a plain memory stream over the same bytes;
// every result is one of the reader's codes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "source.h"
#include "zqkut.h"

namespace {

const UTXMLTagName kMain[] = {{1, "a"}, {2, "b"}, {3, "item"}, {4, "p"}, {5, "root"}, {6, "span"}};
const UTXMLTagName kOther[] = {{10, "a"}, {11, "x"}};

bool known(int16_t rc) { return rc == 0 || rc == UTXML_TEXT || (rc <= -101 && rc >= -106) || rc == -1; }

void append(std::string& t, const char16_t* s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    t += char(s[i] & 0xFF);
    t += char(s[i] >> 8);
  }
}

std::string run(IOHandle* h, uint8_t control) {
  std::string t;
  UTXMLReader r;
  int16_t rc = UTXMLInit(&r, h);
  if (!known(rc)) __builtin_trap();
  if (rc) return "init" + std::to_string(rc);
  UTXMLAddTagMap(&r, "", 1, 10, kMain, 6);
  UTXMLAddTagMap(&r, "urn:a", 2, 20, kOther, 2);
  UTXMLAddTagMap(&r, "http://example.org/a", 3, 30, kMain, 0);
  UTXMLSetOption(&r, UTXML_OPT_FALLBACK, control & 1);
  UTXMLStateInfo saved{};
  bool restored = false;
  for (int event = 0; event < 20000; ++event) {
    UTXMLTag tag{};
    const char16_t* local = nullptr;
    rc = UTXMLReadNextTag(&r, &tag, &local);
    if (!known(rc)) __builtin_trap();
    t += "|" + std::to_string(rc);
    if (rc == UTXML_TEXT) {
      if (control & 2) {
        rc = UTXMLSkipContent(&r);
      } else {
        char16_t buf[5];
        uint32_t n = 0;
        rc = UTXMLReadContent(&r, control & 4, buf, 5, &n);
        if (n > 5) __builtin_trap();
        append(t, buf, n);
      }
      if (!known(rc)) __builtin_trap();
      continue;
    }
    if (rc) break;
    t += " " + std::to_string(tag.mapId) + "," + std::to_string(tag.tagId) + "," + std::to_string(tag.flags);
    if (local) append(t, local, uint32_t(std::char_traits<char16_t>::length(local)));
    if (event == 5 && (control & 8)) UTXMLGetStateInfo(&r, &saved);
    if (event == 20 && (control & 8) && !restored) {
      restored = true;
      rc = (control & 16) ? UTXMLRestoreStateInfoEx(&r, &saved) : UTXMLRestoreStateInfo(&r, &saved);
      t += "R" + std::to_string(rc);
      continue;
    }
    if (tag.flags & UTXML_ENDTAG) continue;
    uint32_t mv, nl, vl;
    const char16_t *n, *v;
    while (UTXMLGetNextAttribute(&r, &mv, &n, &v, &nl, &vl) == 0) {
      if (std::char_traits<char16_t>::length(n) + 1 != nl || std::char_traits<char16_t>::length(v) + 1 != vl)
        __builtin_trap();
      append(t, v, vl - 1);
      uint32_t dw;
      double d;
      UTXMLDateTime dt;
      uint16_t used;
      UTXMLHexToDW(v, &dw, &used);
      UTXMLGetDecDWord(v, &dw, &used);
      UTXMLGetDouble(v, &d, &used);
      UTXMLGetDateTime(v, &dt, &used);
      UTXMLGetRGBColor(v, &dw);
      UTXMLGetBoolean(v, &dw);
    }
    UTXMLGetAttribute(&r, 10, "id", &v, &vl);
    if ((control & 32) && event % 3 == 2) {
      rc = UTXMLSkipTag(&r, &tag);
      if (!known(rc)) __builtin_trap();
      t += "K" + std::to_string(rc);
    }
  }
  UTXMLDeInit(&r);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t control = data[size - 1];
  zqk::fuzz::Source src(data, size - 1);
  if (!src.handle()) return 0;
  const std::string got = run(src.handle(), control);
  if (!src.faulty()) {
    zqk::fuzz::Source plain(zqk::fuzz::Source::Plain{}, src.content(), src.contentSize());
    if (!plain.handle() || run(plain.handle(), control) != got) __builtin_trap();
  }
  return 0;
}
