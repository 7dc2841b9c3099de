// The XML tag reader's internals: the growable arrays, the unit readers over
// the read-ahead block, and the pieces the tag, attribute and content code
// share.
//
// Positions are byte offsets in the stream. Each call starts its cursor at
// the reader's position; units come from a block of the stream read at the
// cursor and kept between calls, so stepping back is a cursor move and most
// calls read nothing from the stream.
#ifndef ZQK_TEXT_XML_XMLREAD_H
#define ZQK_TEXT_XML_XMLREAD_H

#include <cstdint>

#include "zqkut/xml.h"

namespace zqk::xml {

constexpr uint32_t kBlockBytes = 64u << 10;
constexpr uint64_t kArrayLimit = 16u << 20;  // bytes of one array
constexpr uint32_t kNoDefault = 0xFFFFFFFF;
constexpr uint16_t kNoMap = 0xFFFF;

// Array elements.
template <typename T>
T* element(const UTXMLArray& a, uint32_t i) {
  return static_cast<T*>(a.data) + i;
}
[[nodiscard]] bool initArray(UTXMLArray& a, uint16_t elementSize, uint32_t step);
void freeArray(UTXMLArray& a);
// Room for count more elements: UTXML_OK or UTXML_ENOMEMORY.
[[nodiscard]] int16_t reserve(UTXMLArray& a, uint32_t count);

// Seeks the stream: UTXML_OK or UTXML_ESTREAM.
[[nodiscard]] int16_t seekStream(UTXMLReader* r, uint64_t position);
// Makes need bytes at the cursor available in the block: UTXML_OK,
// UTXML_EEND or UTXML_ESTREAM.
[[nodiscard]] int16_t fetch(UTXMLReader* r, uint32_t need);
// Sets the unit readers of the encoding.
void setEncoding(UTXMLReader* r, uint32_t unitSize, bool bigEndian);

inline void stepBack(UTXMLReader* r, uint32_t units = 1) {
  const uint64_t bytes = uint64_t(units) * r->unitSize;
  r->cursor = r->cursor >= bytes ? r->cursor - bytes : 0;
}

// Raw unit at the cursor from the block, the common case inline.
inline int16_t raw(UTXMLReader* r, uint32_t* u) {
  const uint64_t at = r->cursor - r->blockStart;
  if (r->unitSize == 1 && r->cursor >= r->blockStart && at < r->blockLength) {
    *u = r->block[at];
    ++r->cursor;
    return UTXML_OK;
  }
  return r->readRaw(r, u);
}
inline int16_t text(UTXMLReader* r, uint32_t* u) {
  const uint64_t at = r->cursor - r->blockStart;
  if (r->unitSize == 1 && r->cursor >= r->blockStart && at < r->blockLength && r->block[at] < 0x80) {
    *u = r->block[at];
    ++r->cursor;
    return UTXML_OK;
  }
  return r->readText(r, u);
}

// Moves the cursor to the next "<" (left unread) or the end: UTXML_OK,
// UTXML_EEND or UTXML_ESTREAM.
[[nodiscard]] int16_t skipToTagStart(UTXMLReader* r);

// The entity after "&" (cursor after it): its character into *c.
// UTXML_OK or a unit reader code.
[[nodiscard]] int16_t readEntity(UTXMLReader* r, uint32_t* c);

// Appends a character (two units above U+FFFF) or a 0 to the name buffer.
[[nodiscard]] int16_t putUnit(UTXMLReader* r, uint32_t c);

inline const char16_t* nameAt(const UTXMLReader* r, uint32_t offset) {
  return element<const char16_t>(r->names, offset);
}
// The latest declaration of prefix (length units, no terminator), or null.
const UTXMLNamespaceDecl* findDeclaration(const UTXMLReader* r, const char16_t* prefix, uint32_t length);
// Declares prefix (empty: the default namespace) for the tag map at
// mapIndex (kNoMap: none). A declaration equal to the prefix's latest one is
// not recorded again. UTXML_OK or UTXML_ENOMEMORY.
[[nodiscard]] int16_t declareNamespace(UTXMLReader* r, const char16_t* prefix, uint32_t length, uint16_t mapIndex,
                                       bool isDefault);
// The map value an attribute's namespace gives (UTXML_NOTAG: none).
uint32_t attributeMapValue(const UTXMLReader* r, const UTXMLAttribute& a);

inline bool isSpace(uint32_t u) { return u == 0x20 || u == 0x09 || u == 0x0A || u == 0x0D; }

}  // namespace zqk::xml

#endif
