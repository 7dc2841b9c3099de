// The XML reader's set-up, tag maps and tag reading: encoding detection,
// names, attributes, namespace declarations, name resolution, markup
// declarations passed over, and skipping an element.
//
// The format is XML 1.0 (W3C, Fifth Edition) with Namespaces in XML 1.0;
// the reader checks only what it needs to find tags. Differences from the
// classic behaviour, each for a plain fault: UTF-16 without a byte-order mark
// is recognised from the zero byte beside the first "<" (XML 1.0 appendix F);
// a tag map with 0 entries answers "not found"; comments, sections and
// declarations that the stream ends inside give UTXML_EMARKUP instead of
// reading on forever; blanks around "=" of an attribute are allowed, and a
// ">" inside an attribute name is bad markup rather than part of the name;
// the first tag's namespace declarations count even at position 0; the
// latest declaration of a prefix wins; passing over an element in search mode
// skips quoted attribute values (which may hold ">"); the search name is kept
// whole, and an element whose name has no tag map can be skipped too; the
// local name is handed out for every tag when asked.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/xml/xmlread.h"
#include "zqkut/strings.h"

using namespace zqk::xml;

namespace {

constexpr uint32_t kStartRooms[5] = {10, 25, 4096, 25, 256};

void freeAll(UTXMLReader* r) {
  for (UTXMLArray* a : {&r->tagMaps, &r->attributes, &r->names, &r->namespaces, &r->prefixes}) freeArray(*a);
  std::free(r->block);
  r->block = nullptr;
  std::free(r->prefixTable);
  r->prefixTable = nullptr;
  r->prefixTableSize = r->prefixCount = 0;
}

// Reads up to two bytes at 0.
uint32_t readStart(IOHandle* s, uint8_t* b, uint32_t want) {
  uint32_t have = 0;
  while (have < want) {
    uint32_t got = 0;
    if (s->Read(s, b + have, want - have, &got) != IOERR_OK && got == 0) break;
    if (got == 0 || got > want - have) break;
    have += got;
  }
  return have;
}

bool equalsIgnoringCase(const char16_t* s, uint32_t length, const char* ascii) {
  for (uint32_t i = 0; i < length; ++i) {
    char16_t c = s[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (ascii[i] == 0 || c != char16_t(ascii[i])) return false;
  }
  return ascii[length] == 0;
}

int16_t find(const char16_t* name, const UTXMLTagName* table, uint32_t count, uint32_t* id) {
  if (!name || !table || count == 0) return UTXML_ENOTFOUND;
  uint32_t lo = 0, hi = count;  // [lo, hi)
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (!table[mid].name) return UTXML_ENOTFOUND;
    const int16_t c = UTwsstrncmp(name, table[mid].name, 0xFFFFFFFF);
    if (c == 0) {
      if (id) *id = table[mid].tagId;
      return UTXML_OK;
    }
    if (c > 0) lo = mid + 1;
    else hi = mid;
  }
  return UTXML_ENOTFOUND;
}

void fillTag(const UTXMLReader* r, UTXMLTag* tag) {
  if (!tag) return;
  tag->mapId = r->mapId;
  tag->tagId = r->tagId;
  tag->flags = uint16_t(r->flags);
  tag->mapValue = r->mapValue;
}

// Reads units up to the end of pattern (matched at its last unit); the
// stream ending first is bad markup.
int16_t passOver(UTXMLReader* r, const char* pattern) {
  const size_t n = std::strlen(pattern);
  uint32_t last[4] = {};
  for (;;) {
    uint32_t u;
    const int16_t rc = raw(r, &u);
    if (rc) return rc == UTXML_ESTREAM ? rc : UTXML_EMARKUP;
    last[0] = last[1];
    last[1] = last[2];
    last[2] = u;
    bool match = true;
    for (size_t k = 0; k < n && match; ++k) match = last[3 - n + k] == uint32_t(uint8_t(pattern[k]));
    if (match) return UTXML_OK;
  }
}

// Reads up to one of the units in stops; returns the unit in *stop.
int16_t passTo(UTXMLReader* r, const char* stops, uint32_t* stop) {
  for (;;) {
    const int16_t rc = raw(r, stop);
    if (rc) return rc == UTXML_ESTREAM ? rc : UTXML_EMARKUP;
    if (*stop != 0 && *stop < 0x80 && std::strchr(stops, int(*stop))) return UTXML_OK;
  }
}

// After "<!": a comment, a section, a DOCTYPE declaration.
int16_t markupDeclaration(UTXMLReader* r) {
  uint32_t u;
  int16_t rc = raw(r, &u);
  if (rc) return rc == UTXML_ESTREAM ? rc : UTXML_EMARKUP;
  if (u == '-') return passOver(r, "-->");
  if (u == '[') {
    uint32_t a, b;
    if ((rc = raw(r, &a)) || (rc = raw(r, &b))) return rc == UTXML_ESTREAM ? rc : UTXML_EMARKUP;
    if ((a == 'i' && b == 'f') || (a == 'e' && b == 'n')) return passOver(r, "]>");  // also ends "]]>"
    stepBack(r, 2);
    return passOver(r, "]]>");
  }
  if (u == 'D') {
    static const char kRest[] = "OCTY";
    uint32_t k = 0;
    for (; k < 4; ++k) {
      if ((rc = raw(r, &u))) return rc == UTXML_ESTREAM ? rc : UTXML_EMARKUP;
      if (u != uint32_t(kRest[k])) {
        ++k;
        break;
      }
    }
    if (k == 4 && u == 'Y') {
      uint32_t stop;
      if ((rc = passTo(r, ">[", &stop))) return rc;
      if (stop == '>') return UTXML_OK;
      if ((rc = passTo(r, "]", &stop))) return rc;
      return passTo(r, ">", &stop);
    }
    stepBack(r, k);
    return passOver(r, "DD>");
  }
  return UTXML_EMARKUP;
}

// The element name after "<" or "</".
int16_t readName(UTXMLReader* r) {
  bool prefixed = false;
  uint32_t start = 0;
  for (;;) {
    uint32_t u;
    if (int16_t rc = raw(r, &u)) return rc;
    if (u == 0x09 || u == 0x20 || u == '/' || u == '>') {
      stepBack(r);
      break;
    }
    if (u == 0x0A || u == 0x0D) continue;
    if (u == '"' || u == '<' || u == '\\') return UTXML_EMARKUP;
    if (u == ':') {
      if (prefixed || r->names.used == 0) return UTXML_EMARKUP;
      prefixed = true;
      if (int16_t rc = putUnit(r, 0)) return rc;
      start = r->names.used;
      continue;
    }
    if (int16_t rc = putUnit(r, u)) return rc;
  }
  if (r->names.used == start) return UTXML_EMARKUP;
  r->prefixPresent = prefixed;
  r->localNameOffset = start;
  return putUnit(r, 0);
}

int16_t skipSpace(UTXMLReader* r, uint32_t* u) {
  do {
    if (int16_t rc = raw(r, u)) return rc;
  } while (isSpace(*u));
  return UTXML_OK;
}

// Registers the namespace declaration of attribute a, if it is one.
int16_t declare(UTXMLReader* r, const UTXMLAttribute& a) {
  const char16_t* name = nameAt(r, a.nameOffset);
  const bool isDefault = a.prefixLength == 0 && equalsIgnoringCase(name, a.nameLength - 1, "xmlns");
  const bool isNamed = a.prefixLength != 0 && equalsIgnoringCase(nameAt(r, a.prefixOffset), a.prefixLength - 1, "xmlns");
  if (!isDefault && !isNamed) return UTXML_OK;
  const uint32_t prefixLength = isDefault ? 0 : a.nameLength - 1;
  uint16_t mapIndex = kNoMap;
  const char16_t* value = nameAt(r, a.valueOffset);
  for (uint32_t i = 0; i < r->tagMaps.used; ++i) {
    const UTXMLTagMap* m = element<const UTXMLTagMap>(r->tagMaps, i);
    if (a.valueLength <= 128 && std::memcmp(m->namespaceName, value, a.valueLength * sizeof(char16_t)) == 0) {
      mapIndex = uint16_t(i);
      break;
    }
  }
  return declareNamespace(r, name, prefixLength, mapIndex, isDefault);
}

// The attributes of a tag up to its ">"; close is the mark before ">" of
// an empty element ("/", or "?" for a processing instruction).
int16_t readAttributes(UTXMLReader* r, uint32_t close, uint64_t tagStart) {
  r->flags &= ~UTXML_EMPTY;
  r->attributes.used = 0;
  r->nextAttribute = 0;
  const bool declarations = tagStart + 1 > r->attributesReadTo;
  if (declarations) r->attributesReadTo = tagStart + 1;
  for (;;) {
    uint32_t u;
    if (int16_t rc = skipSpace(r, &u)) return rc;
    if (u == close) {
      if (int16_t rc = raw(r, &u)) return rc;
      if (u != '>') return UTXML_EMARKUP;
      r->flags |= UTXML_EMPTY;
      return UTXML_OK;
    }
    if (u == '>') return UTXML_OK;
    stepBack(r);
    if (int16_t rc = reserve(r->attributes, 1)) return rc;
    UTXMLAttribute a{};
    uint32_t start = r->names.used;
    for (;;) {
      if (int16_t rc = raw(r, &u)) return rc;
      if (u == '=') break;
      if (isSpace(u)) {
        if (int16_t rc = skipSpace(r, &u)) return rc;
        if (u != '=') return UTXML_EMARKUP;
        break;
      }
      if (u == '<' || u == '>' || u == 0) return UTXML_EMARKUP;
      if (u == ':') {
        if (a.prefixLength || r->names.used == start) return UTXML_EMARKUP;
        if (int16_t rc = putUnit(r, 0)) return rc;
        a.prefixOffset = start;
        a.prefixLength = r->names.used - start;
        start = r->names.used;
        continue;
      }
      if (u == '&')
        if (int16_t rc = readEntity(r, &u)) return rc;
      if (int16_t rc = putUnit(r, u)) return rc;
    }
    if (r->names.used == start) return UTXML_EMARKUP;
    if (int16_t rc = putUnit(r, 0)) return rc;
    a.nameOffset = start;
    a.nameLength = r->names.used - start;
    uint32_t quote;
    if (int16_t rc = skipSpace(r, &quote)) return rc;
    if (quote != '"' && quote != '\'') return UTXML_EMARKUP;
    a.valueOffset = r->names.used;
    for (;;) {
      if (int16_t rc = text(r, &u)) return rc;
      if (u == quote) break;
      if (u == '<' || u == 0) return UTXML_EMARKUP;
      if (u == '&')
        if (int16_t rc = readEntity(r, &u)) return rc;
      if (int16_t rc = putUnit(r, u)) return rc;
    }
    if (int16_t rc = putUnit(r, 0)) return rc;
    a.valueLength = r->names.used - a.valueOffset;
    *element<UTXMLAttribute>(r->attributes, r->attributes.used++) = a;
    if (declarations)
      if (int16_t rc = declare(r, a)) return rc;
  }
}

// Search mode: passes over the attributes up to ">", noting an empty element.
int16_t passOverAttributes(UTXMLReader* r, uint32_t close) {
  r->flags &= ~UTXML_EMPTY;
  uint32_t u, prev = 0, quote = 0;
  for (;;) {
    if (int16_t rc = raw(r, &u)) return rc;
    if (quote) {
      if (u == quote) quote = 0;
    } else if (u == '"' || u == '\'') {
      quote = u;
    } else if (u == '>') {
      if (prev == close) r->flags |= UTXML_EMPTY;
      return UTXML_OK;
    }
    prev = u;
  }
}

void resolve(UTXMLReader* r) {
  const char16_t* local = nameAt(r, r->localNameOffset);
  int32_t mapIndex = -1;
  const UTXMLNamespaceDecl* d = nullptr;
  bool declared = false;
  if (r->prefixPresent) {
    d = findDeclaration(r, nameAt(r, 0), r->localNameOffset - 1);
    declared = d != nullptr;
  } else if (r->defaultNamespace != kNoDefault) {
    d = element<const UTXMLNamespaceDecl>(r->namespaces, r->defaultNamespace);
    declared = true;
  }
  if (declared) mapIndex = d->tagMapIndex == kNoMap ? -1 : d->tagMapIndex;
  else if ((r->options & UTXML_OPT_FALLBACK) && r->tagMaps.used) mapIndex = 0;
  r->mapId = r->tagId = r->mapValue = UTXML_NOTAG;
  if (mapIndex >= 0) {
    const UTXMLTagMap* m = element<const UTXMLTagMap>(r->tagMaps, uint32_t(mapIndex));
    r->mapId = m->mapId;
    r->mapValue = m->mapValue;
    if (!(r->options & UTXML_OPT_SEARCH)) {
      uint32_t id;
      if (find(local, m->table, m->tagCount, &id) == UTXML_OK) r->tagId = id;
    }
  }
  if (r->options & UTXML_OPT_SEARCH) {
    const char16_t* want = r->searchWholeName ? r->searchWholeName : r->searchName;
    r->searchHit = r->mapId == r->searchMapId && std::u16string_view(local) == std::u16string_view(want);
    if (r->searchHit) r->tagId = r->searchTagId;
  }
}

}  // namespace

extern "C" {

namespace {

int16_t initReader(UTXMLReader* r, IOHandle* stream) {
  r->stream = stream;
  r->use64 = stream->GetInfo(stream, IOINFO_SEEK64, nullptr) == IOERR_OK && stream->Seek64 && stream->Tell64;
  if (seekStream(r, 0) != UTXML_OK) return UTXML_EENCODING;
  uint8_t b[3];
  if (readStart(stream, b, 2) < 2) return UTXML_EENCODING;
  if (b[0] == 0xFF && b[1] == 0xFE) {
    setEncoding(r, 2, false);
    r->position = 2;
  } else if (b[0] == 0xFE && b[1] == 0xFF) {
    setEncoding(r, 2, true);
    r->position = 2;
  } else if (b[0] == 0xEF && b[1] == 0xBB) {
    if (readStart(stream, b + 2, 1) < 1 || b[2] != 0xBF) return UTXML_EENCODING;
    setEncoding(r, 1, false);
    r->position = 3;
  } else if (b[0] == '<' && b[1] == 0) {
    setEncoding(r, 2, false);
  } else if (b[0] == 0 && b[1] == '<') {
    setEncoding(r, 2, true);
  } else if (b[0] == '<') {
    setEncoding(r, 1, false);
  } else {
    return UTXML_EENCODING;
  }
  static const uint16_t kSizes[5] = {sizeof(UTXMLTagMap), sizeof(UTXMLAttribute), sizeof(char16_t),
                                     sizeof(UTXMLNamespaceDecl), sizeof(char16_t)};
  UTXMLArray* arrays[5] = {&r->tagMaps, &r->attributes, &r->names, &r->namespaces, &r->prefixes};
  bool ok = true;
  for (int i = 0; i < 5; ++i) ok = initArray(*arrays[i], kSizes[i], kStartRooms[i]) && ok;
  r->block = static_cast<uint8_t*>(std::malloc(kBlockBytes));
  if (!ok || !r->block) {
    freeAll(r);
    return UTXML_ENOMEMORY;
  }
  r->cursor = r->position;
  r->defaultNamespace = kNoDefault;
  return UTXML_OK;
}

}  // namespace

// A reader that failed to start, or was released, has no stream: every
// later call answers UTXML_ENULL.
ZQKAPI int16_t UTXMLInit(UTXMLReader* r, IOHandle* stream) {
  if (!r || !stream) return UTXML_ENULL;
  std::memset(r, 0, sizeof *r);
  const int16_t rc = initReader(r, stream);
  if (rc) r->stream = nullptr;
  return rc;
}

ZQKAPI int16_t UTXMLDeInit(UTXMLReader* r) {
  if (r) {
    freeAll(r);
    r->stream = nullptr;
  }
  return UTXML_OK;
}

ZQKAPI void UTXMLSetOption(UTXMLReader* r, uint32_t bits, int32_t set) {
  if (!r) return;
  if (set) r->options |= bits;
  else r->options &= ~bits;
}

ZQKAPI int16_t UTXMLAddTagMap(UTXMLReader* r, const char* namespaceName, uint32_t mapId, uint32_t mapValue,
                              const UTXMLTagName* table, uint16_t count) {
  if (!r) return UTXML_ENULL;
  if (int16_t rc = reserve(r->tagMaps, 1)) return rc;
  UTXMLTagMap* m = element<UTXMLTagMap>(r->tagMaps, r->tagMaps.used);
  std::memset(m, 0, sizeof *m);
  if (namespaceName) UTwsstrncpy_safe(m->namespaceName, namespaceName, 128);
  m->mapId = mapId;
  m->mapValue = mapValue;
  m->tagCount = table ? count : 0;
  m->table = table;
  ++r->tagMaps.used;
  return UTXML_OK;
}

ZQKAPI int16_t UTXMLFindStringInMap(const ZQKWCHAR* name, const UTXMLTagName* table, uint32_t count, uint32_t* id) {
  return find(name, table, count, id);
}

ZQKAPI int16_t UTXMLReadNextTag(UTXMLReader* r, UTXMLTag* tag, const ZQKWCHAR** localName) {
  if (!r || !r->stream) return UTXML_ENULL;
  r->cursor = r->position;
  r->savedPosition = r->position;
  r->savedFlags = r->flags;
  r->savedContentPending = r->contentPending;
  if (r->flags & UTXML_EMPTY) {
    r->flags = (r->flags & ~UTXML_EMPTY) | UTXML_ENDTAG;
    fillTag(r, tag);
    if (localName) *localName = nameAt(r, r->localNameOffset);
    return UTXML_OK;
  }
  if (r->contentPending) {
    if (int16_t rc = UTXMLSkipContent(r)) return rc;
    r->cursor = r->position;
  }
  r->flags = 0;
  r->contentPending = 0;
  r->names.used = 0;
  r->attributes.used = 0;
  r->nextAttribute = 0;
  r->prefixPresent = 0;
  r->localNameOffset = 0;
  r->mapId = r->tagId = r->mapValue = 0;
  if (tag) std::memset(tag, 0, sizeof *tag);
  for (;;) {
    uint32_t u;
    do {
      if (int16_t rc = raw(r, &u)) return rc;
    } while (u == 0x09 || u == 0x0A || u == 0x0D);
    stepBack(r);
    if (u != '<') {
      r->contentPending = 1;
      r->position = r->cursor;
      return UTXML_TEXT;
    }
    const uint64_t tagStart = r->cursor;
    r->cursor += r->unitSize;
    if (int16_t rc = raw(r, &u)) return rc;
    if (u == '!') {
      if (int16_t rc = markupDeclaration(r)) return rc;
      r->position = r->cursor;
      continue;
    }
    uint32_t close = '/';
    if (u == '/') {
      r->flags |= UTXML_ENDTAG;
    } else {
      stepBack(r);
      if (u == '?') close = '?';
    }
    if (int16_t rc = readName(r)) return rc;
    const int16_t rc = r->options & UTXML_OPT_SEARCH ? passOverAttributes(r, close) : readAttributes(r, close, tagStart);
    if (rc) return rc;
    resolve(r);
    fillTag(r, tag);
    if (localName) *localName = nameAt(r, r->localNameOffset);
    r->position = r->cursor;
    return UTXML_OK;
  }
}

ZQKAPI int16_t UTXMLSkipTag(UTXMLReader* r, const UTXMLTag* tag) {
  if (!r || !r->stream || !tag) return UTXML_ENULL;
  UTXMLTag t;
  if (r->flags & UTXML_EMPTY) return UTXMLReadNextTag(r, &t, nullptr);  // its end tag comes next
  const std::u16string name(r->names.used ? nameAt(r, r->localNameOffset) : u"");
  r->searchMapId = tag->mapId;
  r->searchTagId = tag->tagId;
  r->searchFlags = tag->flags;
  r->searchMapValue = tag->mapValue;
  UTwstrncpy_safe(r->searchName, name.c_str(), 128);
  r->searchWholeName = name.c_str();
  r->options |= UTXML_OPT_SEARCH;
  int16_t rc = UTXML_OK;
  for (uint32_t depth = 1; depth > 0;) {
    rc = UTXMLReadNextTag(r, &t, nullptr);
    if (rc == UTXML_TEXT) continue;
    if (rc != UTXML_OK) break;
    if (r->searchHit) depth += t.flags & UTXML_ENDTAG ? uint32_t(-1) : 1;
  }
  r->options &= ~UTXML_OPT_SEARCH;
  r->searchWholeName = nullptr;
  r->searchHit = 0;
  return rc;
}

}  // extern "C"
