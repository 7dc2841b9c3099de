// The XML reader's text content, the attributes of the current tag, and
// saving and restoring the reader's place.
#include <cstring>

#include "text/xml/xmlread.h"
#include "zqkut/strings.h"

using namespace zqk::xml;

extern "C" {

// Does nothing when no content is pending. Reaching the end of the stream also clears the flag.
ZQKAPI int16_t UTXMLSkipContent(UTXMLReader* r) {
  if (!r || !r->stream) return UTXML_ENULL;
  r->cursor = r->position;
  int16_t rc = UTXML_OK;
  if (r->contentPending) {
    rc = skipToTagStart(r);
    if (rc != UTXML_ESTREAM) r->contentPending = 0;  // after a stream failure the rest is still pending
  }
  // Saved after a failure too, so the next call goes on from where the cursor stopped.
  r->position = r->cursor;
  return rc;
}

// Fills the buffer with UTF-16 units and adds no terminator, so the caller must use *count. Long
// content takes several calls, each going on from the saved position. Units read before an error
// or the end are still counted.
ZQKAPI int16_t UTXMLReadContent(UTXMLReader* r, int32_t force, ZQKWCHAR* buffer, uint32_t room, uint32_t* count) {
  if (count) *count = 0;
  // A null buffer is accepted with room 0, which reads nothing.
  if (!r || !r->stream || (!buffer && room)) return UTXML_ENULL;
  r->cursor = r->position;
  if (!r->contentPending && !force) return UTXML_OK;
  uint32_t n = 0;
  int16_t rc = UTXML_OK;
  while (n < room) {
    const uint64_t before = r->cursor;
    uint32_t u;
    if ((rc = text(r, &u))) {
      if (rc == UTXML_EEND) r->contentPending = 0;
      break;
    }
    if (u == '<') {
      // The "<" is left unread so that the next read starts at the tag.
      stepBack(r);
      r->contentPending = 0;
      break;
    }
    // This comes after the "<" test, so a "<" that an entity stands for is kept as content.
    if (u == '&' && (rc = readEntity(r, &u))) break;
    if (u > 0xFFFF) {
      // Going back to before also undoes a whole entity. With room 1 a pair never fits, and each
      // call returns UTXML_OK with count 0, so callers need room for at least 2 units.
      if (room - n < 2) {  // the pair does not fit: leave the character for the next call
        r->cursor = before;
        break;
      }
      // U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      buffer[n++] = char16_t(0xD800 + ((u - 0x10000) >> 10));
      buffer[n++] = char16_t(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      buffer[n++] = char16_t(u);
    }
  }
  if (count) *count = n;
  r->position = r->cursor;
  return rc;
}

// The first attribute whose name and map value both match wins. The value returned points into the
// reader's names array and is not a copy.
ZQKAPI int16_t UTXMLGetAttribute(UTXMLReader* r, uint32_t mapValue, const char* name, const ZQKWCHAR** value,
                                 uint32_t* valueLength) {
  if (value) *value = nullptr;
  if (valueLength) *valueLength = 0;
  if (!r || !name || !r->attributes.data) return UTXML_ENOTFOUND;
  for (uint32_t i = 0; i < r->attributes.used; ++i) {
    const UTXMLAttribute& a = *element<const UTXMLAttribute>(r->attributes, i);
    if (UTwsstrncmp(nameAt(r, a.nameOffset), name, 0xFFFFFFFF) != 0) continue;
    // With UTXML_OPT_FALLBACK set, the name alone decides.
    if (!(r->options & UTXML_OPT_FALLBACK) && attributeMapValue(r, a) != mapValue) continue;
    if (value) *value = nameAt(r, a.valueOffset);
    if (valueLength) *valueLength = a.valueLength;
    return UTXML_OK;
  }
  return UTXML_ENOTFOUND;
}

// Each success moves nextAttribute on by one, which UTXMLGetAttribute does not do. At the end the
// outputs are left untouched.
ZQKAPI int16_t UTXMLGetNextAttribute(UTXMLReader* r, uint32_t* mapValue, const ZQKWCHAR** name,
                                     const ZQKWCHAR** value, uint32_t* nameLength, uint32_t* valueLength) {
  if (!r || !r->attributes.data || r->nextAttribute >= r->attributes.used) return UTXML_ENOTFOUND;
  const UTXMLAttribute& a = *element<const UTXMLAttribute>(r->attributes, r->nextAttribute++);
  if (mapValue) *mapValue = attributeMapValue(r, a);
  if (name) *name = nameAt(r, a.nameOffset);
  if (value) *value = nameAt(r, a.valueOffset);
  if (nameLength) *nameLength = a.nameLength;
  if (valueLength) *valueLength = a.valueLength;
  return UTXML_OK;
}

// The values are listed by position, so their order must follow the members of UTXMLStateInfo.
// Names and attributes are not part of the snapshot.
ZQKAPI int16_t UTXMLGetStateInfo(UTXMLReader* r, UTXMLStateInfo* s) {
  if (!r || !s) return UTXML_ENULL;
  *s = UTXMLStateInfo{r->mapId,    r->tagId,         r->flags,      r->mapValue,         r->contentPending,
                      r->position, r->savedPosition, r->savedFlags, r->savedContentPending};
  return UTXML_OK;
}

namespace {

int16_t restore(UTXMLReader* r, const UTXMLStateInfo* s, bool makeSavedCurrent) {
  if (!r || !r->stream || !s) return UTXML_ENULL;
  r->mapId = s->mapId;
  r->tagId = s->tagId;
  r->flags = s->flags;
  r->mapValue = s->mapValue;
  r->contentPending = s->contentPending;
  r->position = s->position;
  r->savedPosition = s->savedPosition;
  r->savedFlags = s->savedFlags;
  r->savedContentPending = s->savedContentPending;
  // The saved fields were just taken from s, so its saved place becomes the current one, while
  // mapId, tagId and mapValue stay as copied.
  if (makeSavedCurrent) {
    r->flags = r->savedFlags;
    r->contentPending = r->savedContentPending;
    r->position = r->savedPosition;
  }
  r->cursor = r->position;
  // The fields have already changed by now, even if the seek fails.
  return seekStream(r, r->position);
}

}  // namespace

ZQKAPI int16_t UTXMLRestoreStateInfo(UTXMLReader* r, const UTXMLStateInfo* s) { return restore(r, s, false); }

ZQKAPI int16_t UTXMLRestoreStateInfoEx(UTXMLReader* r, const UTXMLStateInfo* s) { return restore(r, s, true); }

}  // extern "C"
