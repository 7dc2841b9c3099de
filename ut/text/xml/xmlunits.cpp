// The XML reader's arrays, stream access, unit readers and entities.
//
// Unit readers: the raw reader takes one byte (8-bit and UTF-8 streams) or
// one 16-bit unit (UTF-16, in the order of the byte-order mark); the text
// reader is the same for UTF-16 and decodes UTF-8 for the others. A lead byte
// with n leading one bits takes n - 1 continuation bytes: 2 and 3 give their
// character, 4 a character above U+FFFF (stored as a surrogate pair), any
// other n gives 0xFFFF. Differences from the classic behaviour, each for a
// plain fault: a byte that is no continuation byte ends a sequence early and
// is read again as the next unit (so a stray lead byte cannot swallow "<");
// four-byte sequences keep their character instead of 0xFFFF; an entity that
// is not one of the five predefined ones, spelled out whole, gives "&" and
// leaves the units after it to be read as text; a character reference is
// ended by ";", which alone is consumed; references to 0, surrogates and
// values that are no XML character give U+FFFD.
#include <cstdlib>
#include <cstring>

#include "text/xml/xmlread.h"

namespace zqk::xml {

bool initArray(UTXMLArray& a, uint16_t elementSize, uint32_t step) {
  a.elementSize = elementSize;
  a.step = step;
  a.used = 0;
  a.data = std::malloc(size_t(elementSize) * step);
  a.room = a.data ? step : 0;
  return a.data != nullptr;
}

void freeArray(UTXMLArray& a) {
  std::free(a.data);
  a.data = nullptr;
  a.room = a.used = 0;
}

int16_t reserve(UTXMLArray& a, uint32_t count) {
  if (uint64_t(a.room) - a.used >= count) return UTXML_OK;
  // Grows by the step, or by half the room when that is more, so that a
  // long value costs amortised linear time; never past the limit.
  uint64_t grow = a.step < 2 ? 1 : a.step;
  if (a.room / 2 > grow) grow = a.room / 2;
  const uint64_t needed = uint64_t(a.used) + count - a.room;
  if (needed > grow) grow = needed;
  const uint64_t limit = kArrayLimit / a.elementSize;
  if (uint64_t(a.used) + count > limit) return UTXML_ENOMEMORY;
  const uint64_t room = a.room + grow > limit ? limit : a.room + grow;
  void* p = std::realloc(a.data, size_t(room * a.elementSize));
  if (!p) return UTXML_ENOMEMORY;
  a.data = p;
  a.room = uint32_t(room);
  return UTXML_OK;
}

int16_t seekStream(UTXMLReader* r, uint64_t position) {
  IOHandle* s = r->stream;
  IOERR e;
  if (r->use64) {
    if (position > uint64_t(INT64_MAX)) return UTXML_ESTREAM;
    e = s->Seek64(s, 0, int64_t(position));
  } else {
    if (position > uint64_t(INT32_MAX)) return UTXML_ESTREAM;
    e = s->Seek(s, 0, int32_t(position));
  }
  return e == IOERR_OK ? UTXML_OK : UTXML_ESTREAM;
}

int16_t fetch(UTXMLReader* r, uint32_t need) {
  if (r->cursor >= r->blockStart && r->cursor - r->blockStart + need <= r->blockLength) return UTXML_OK;
  r->blockLength = 0;
  r->blockStart = r->cursor;
  if (seekStream(r, r->cursor) != UTXML_OK) return UTXML_ESTREAM;
  IOHandle* s = r->stream;
  bool failed = false;
  // Short reads are followed by more until the block is full or the stream ends.
  while (r->blockLength < kBlockBytes) {
    uint32_t got = 0;
    const IOERR e = s->Read(s, r->block + r->blockLength, kBlockBytes - r->blockLength, &got);
    if (got > kBlockBytes - r->blockLength) got = 0;  // a stream that claims more than asked
    r->blockLength += got;
    if (e != IOERR_OK) {
      failed = e != IOERR_EOF;
      break;
    }
    if (got == 0) break;
  }
  if (r->blockLength >= need) return UTXML_OK;
  return failed ? UTXML_ESTREAM : UTXML_EEND;
}

namespace {

int16_t readByte(UTXMLReader* r, uint32_t* u) {
  if (int16_t rc = fetch(r, 1)) return rc;
  *u = r->block[r->cursor - r->blockStart];
  ++r->cursor;
  return UTXML_OK;
}

template <bool kBig>
int16_t read16(UTXMLReader* r, uint32_t* u) {
  if (int16_t rc = fetch(r, 2)) return rc;
  const uint8_t* p = r->block + (r->cursor - r->blockStart);
  *u = kBig ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
  r->cursor += 2;
  return UTXML_OK;
}

int16_t readUtf8(UTXMLReader* r, uint32_t* u) {
  uint32_t b0;
  if (int16_t rc = readByte(r, &b0)) return rc;
  if (b0 < 0x80) {
    *u = b0;
    return UTXML_OK;
  }
  int n = 0;
  while (n < 8 && (b0 & (0x80u >> n))) ++n;
  uint32_t c = n <= 4 ? b0 & (0x7Fu >> n) : 0;
  for (int k = 1; k < n; ++k) {
    uint32_t b;
    const int16_t rc = readByte(r, &b);
    if (rc == UTXML_EEND) return UTXML_ESTREAM;
    if (rc) return rc;
    if ((b & 0xC0) != 0x80) {  // not a continuation: read it again as the next unit
      stepBack(r);
      *u = 0xFFFF;
      return UTXML_OK;
    }
    c = c << 6 | (b & 0x3F);
  }
  if (n == 2) *u = c;
  else if (n == 3) *u = c & 0xFFFF;
  else if (n == 4 && c >= 0x10000 && c <= 0x10FFFF) *u = c;
  else *u = 0xFFFF;
  return UTXML_OK;
}

bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

int digitValue(uint32_t u, uint32_t base) {
  if (u >= '0' && u <= '9') return int(u - '0');
  if (base == 16 && u >= 'a' && u <= 'f') return int(u - 'a' + 10);
  if (base == 16 && u >= 'A' && u <= 'F') return int(u - 'A' + 10);
  return -1;
}

}  // namespace

void setEncoding(UTXMLReader* r, uint32_t unitSize, bool bigEndian) {
  r->unitSize = unitSize;
  r->bigEndian = bigEndian;
  if (unitSize == 1) {
    r->readRaw = readByte;
    r->readText = readUtf8;
  } else {
    r->readRaw = r->readText = bigEndian ? read16<true> : read16<false>;
  }
}

int16_t skipToTagStart(UTXMLReader* r) {
  for (;;) {
    if (r->unitSize == 1 && r->cursor >= r->blockStart && r->cursor - r->blockStart < r->blockLength) {
      const uint8_t* p = r->block + (r->cursor - r->blockStart);
      const size_t left = r->blockLength - (r->cursor - r->blockStart);
      if (const void* lt = std::memchr(p, '<', left)) {
        r->cursor += static_cast<const uint8_t*>(lt) - p;
        return UTXML_OK;
      }
      r->cursor += left;
    }
    uint32_t u;
    if (int16_t rc = raw(r, &u)) return rc;
    if (u == '<') {
      stepBack(r);
      return UTXML_OK;
    }
  }
}

int16_t readEntity(UTXMLReader* r, uint32_t* c) {
  const uint64_t afterAmp = r->cursor;
  uint32_t u;
  if (int16_t rc = raw(r, &u)) return rc;
  if (u == '#') {
    uint32_t base = 10;
    if (int16_t rc = raw(r, &u)) return rc;
    if (u == 'x') base = 16;
    else stepBack(r);
    uint64_t value = 0;
    for (;;) {
      if (int16_t rc = raw(r, &u)) return rc;
      const int d = digitValue(u, base);
      if (d < 0) break;
      if (value <= 0x10FFFF) value = value * base + uint32_t(d);
    }
    if (u != ';') stepBack(r);
    *c = value <= 0x10FFFF && isXmlChar(uint32_t(value)) ? uint32_t(value) : 0xFFFD;
    return UTXML_OK;
  }
  // The five predefined entities, spelled out whole with their ";".
  char name[6] = {};
  int n = 0;
  for (; n < 5; ++n) {
    if (n) {
      const int16_t rc = raw(r, &u);
      if (rc == UTXML_ESTREAM) return rc;
      if (rc) break;
    }
    if (u == ';' || u > 0x7F) break;
    name[n] = char(u);
  }
  static const struct {
    const char* name;
    char c;
  } kEntities[] = {{"amp", '&'}, {"apos", '\''}, {"gt", '>'}, {"lt", '<'}, {"quot", '"'}};
  if (u == ';')
    for (const auto& e : kEntities)
      if (std::strcmp(name, e.name) == 0) {
        *c = uint32_t(e.c);
        return UTXML_OK;
      }
  r->cursor = afterAmp;
  *c = '&';
  return UTXML_OK;
}

int16_t putUnit(UTXMLReader* r, uint32_t c) {
  const uint32_t n = c > 0xFFFF ? 2 : 1;
  if (int16_t rc = reserve(r->names, n)) return rc;
  char16_t* p = element<char16_t>(r->names, r->names.used);
  if (n == 2) {
    p[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
    p[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    p[0] = char16_t(c);
  }
  r->names.used += n;
  return UTXML_OK;
}

namespace {

uint32_t prefixHash(const char16_t* p, uint32_t length) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

const char16_t* prefixOf(const UTXMLReader* r, const UTXMLNamespaceDecl* d) {
  return element<const char16_t>(r->prefixes, d->prefixOffset);
}

// The slot of prefix in the table: its entry, or the empty slot it would take.
uint32_t* prefixSlot(const UTXMLReader* r, const char16_t* prefix, uint32_t length) {
  const uint32_t mask = r->prefixTableSize - 1;
  for (uint32_t i = prefixHash(prefix, length) & mask;; i = (i + 1) & mask) {
    uint32_t* slot = r->prefixTable + i;
    if (*slot == 0) return slot;
    const UTXMLNamespaceDecl* d = element<const UTXMLNamespaceDecl>(r->namespaces, *slot - 1);
    if (d->prefixLength == length && std::memcmp(prefixOf(r, d), prefix, length * sizeof(char16_t)) == 0) return slot;
  }
}

// Keeps the table at most half full.
bool growPrefixTable(UTXMLReader* r) {
  if (r->prefixTableSize && r->prefixCount < r->prefixTableSize / 2) return true;
  const uint32_t size = r->prefixTableSize ? r->prefixTableSize * 2 : 64;
  if (uint64_t(size) * sizeof(uint32_t) > kArrayLimit) return false;
  uint32_t* table = static_cast<uint32_t*>(std::calloc(size, sizeof(uint32_t)));
  if (!table) return false;
  uint32_t* old = r->prefixTable;
  const uint32_t oldSize = r->prefixTableSize;
  r->prefixTable = table;
  r->prefixTableSize = size;
  for (uint32_t i = 0; i < oldSize; ++i)
    if (old[i]) {
      const UTXMLNamespaceDecl* d = element<const UTXMLNamespaceDecl>(r->namespaces, old[i] - 1);
      *prefixSlot(r, prefixOf(r, d), d->prefixLength) = old[i];
    }
  std::free(old);
  return true;
}

}  // namespace

const UTXMLNamespaceDecl* findDeclaration(const UTXMLReader* r, const char16_t* prefix, uint32_t length) {
  if (!r->prefixTable || length > 0xFFFF) return nullptr;
  const uint32_t* slot = prefixSlot(r, prefix, length);
  return *slot ? element<const UTXMLNamespaceDecl>(r->namespaces, *slot - 1) : nullptr;
}

int16_t declareNamespace(UTXMLReader* r, const char16_t* prefix, uint32_t length, uint16_t mapIndex, bool isDefault) {
  if (length > 0xFFFF) return UTXML_OK;  // cannot be recorded; no name uses such a prefix
  if (!growPrefixTable(r)) return UTXML_ENOMEMORY;
  uint32_t* slot = prefixSlot(r, prefix, length);
  if (*slot && element<const UTXMLNamespaceDecl>(r->namespaces, *slot - 1)->tagMapIndex == mapIndex) {
    if (isDefault) r->defaultNamespace = *slot - 1;
    return UTXML_OK;
  }
  if (int16_t rc = reserve(r->namespaces, 1)) return rc;
  if (int16_t rc = reserve(r->prefixes, length + 1)) return rc;
  UTXMLNamespaceDecl d;
  d.prefixOffset = r->prefixes.used;
  d.prefixLength = uint16_t(length);
  d.tagMapIndex = mapIndex;
  char16_t* p = element<char16_t>(r->prefixes, r->prefixes.used);
  std::memcpy(p, prefix, length * sizeof(char16_t));
  p[length] = 0;
  r->prefixes.used += length + 1;
  if (!*slot) ++r->prefixCount;
  *slot = r->namespaces.used + 1;
  *element<UTXMLNamespaceDecl>(r->namespaces, r->namespaces.used) = d;
  if (isDefault) r->defaultNamespace = r->namespaces.used;
  ++r->namespaces.used;
  return UTXML_OK;
}

uint32_t attributeMapValue(const UTXMLReader* r, const UTXMLAttribute& a) {
  const UTXMLNamespaceDecl* d;
  if (a.prefixLength == 0) {
    if (r->defaultNamespace == kNoDefault) return r->mapValue;
    d = element<const UTXMLNamespaceDecl>(r->namespaces, r->defaultNamespace);
  } else {
    d = findDeclaration(r, nameAt(r, a.prefixOffset), a.prefixLength - 1);
  }
  if (!d || d->tagMapIndex == kNoMap) return UTXML_NOTAG;
  return element<const UTXMLTagMap>(r->tagMaps, d->tagMapIndex)->mapValue;
}

}  // namespace zqk::xml
