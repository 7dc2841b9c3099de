/* The XML tag reader: reads an XML document from a stream one tag at a time,
 * turning element names into numbers through caller-registered tag maps (one
 * per namespace). It is not a validating parser: comments, CDATA sections,
 * conditional sections, processing-instruction bodies and DOCTYPE
 * declarations are passed over, no external entity is resolved and no DTD
 * entity expanded; only the five predefined entities and character
 * references are replaced. Text content is read on request.
 *
 * Result codes (int16_t): UTXML_OK, UTXML_TEXT (text precedes the next tag)
 * or a negative UTXML_E* code. */
#ifndef ZQKUT_XML_H
#define ZQKUT_XML_H

#include "zqkut/base.h"
#include "zqkut/io.h"

#define UTXML_OK 0
#define UTXML_TEXT 101
#define UTXML_ENOTFOUND (-1)
#define UTXML_EEND (-101)      /* end of the stream */
#define UTXML_ENOMEMORY (-102) /* out of memory, or a buffer past 16 MB */
#define UTXML_EMARKUP (-103)   /* bad markup */
#define UTXML_ESTREAM (-104)   /* the stream failed */
#define UTXML_ENULL (-105)     /* NULL reader or stream */
#define UTXML_EENCODING (-106) /* no known byte-order mark and no "<" first */

/* UTXMLTag.flags */
#define UTXML_ENDTAG 0x1000u
#define UTXML_EMPTY 0x2000u

/* UTXMLSetOption bits */
#define UTXML_OPT_FALLBACK 1u  /* a name without usable namespace takes tag map 0; attributes of any namespace match */
#define UTXML_OPT_SEARCH 0x100u /* set by UTXMLSkipTag only */

#define UTXML_NOTAG 0xFFFFu /* tag id of a name not in its map; map id and value of an unresolved name */

/* A growable array inside the reader. Growth adds the step (one element when
 * the step is below 2), or the count asked for when that is larger; more
 * than 16 MB fails with UTXML_ENOMEMORY. */
typedef struct UTXMLArray {
  void* data;
  uint16_t elementSize;
  uint32_t step; /* the initial room, in elements */
  uint32_t room;
  uint32_t used;
} UTXMLArray;

/* A row of a caller's tag table. Tables are sorted by name in the order of
 * UTwsstrcmp; a row with a NULL name never matches. */
typedef struct UTXMLTagName {
  uint32_t tagId;
  const char* name;
} UTXMLTagName;

typedef struct UTXMLTagMap {
  ZQKWCHAR namespaceName[128]; /* cut to 127 units */
  uint32_t mapId;
  uint32_t mapValue; /* the caller's */
  uint16_t tagCount;
  const UTXMLTagName* table;
} UTXMLTagMap;

/* Offsets and lengths are in units of the name buffer; lengths count the
 * terminating 0 (a one-letter name has length 2); prefix length 0: none. */
typedef struct UTXMLAttribute {
  uint32_t prefixOffset, nameOffset, valueOffset;
  uint32_t prefixLength, nameLength, valueLength;
} UTXMLAttribute;

typedef struct UTXMLNamespaceDecl {
  uint16_t tagMapIndex; /* UTXML_NOTAG: no tag map has this namespace name */
  uint16_t prefixLength;
  uint32_t prefixOffset; /* in the prefix buffer */
} UTXMLNamespaceDecl;

typedef struct UTXMLTag {
  uint32_t mapId;
  uint32_t tagId; /* UTXML_NOTAG: not in the map */
  uint16_t flags; /* UTXML_ENDTAG, UTXML_EMPTY */
  uint32_t mapValue;
} UTXMLTag;

/* Opaque to callers: copied out and back whole. */
typedef struct UTXMLStateInfo {
  uint32_t mapId, tagId, flags, mapValue;
  uint32_t contentPending;
  uint64_t position;
  uint64_t savedPosition;
  uint32_t savedFlags;
  uint32_t savedContentPending;
} UTXMLStateInfo;

struct UTXMLReader;
/* Reads one unit (raw) or one character (text; up to U+10FFFF) at the
 * reader's cursor: UTXML_OK, UTXML_EEND or UTXML_ESTREAM. */
typedef int16_t (*UTXMLUnitReader)(struct UTXMLReader* reader, uint32_t* unit);

/* The reader: the caller's memory, set up by UTXMLInit and released by
 * UTXMLDeInit (which does not close the stream). Its fields are private. */
typedef struct UTXMLReader {
  IOHandle* stream;
  uint32_t use64; /* 1: positions go through Seek64 and Tell64 */
  uint32_t localNameOffset;
  uint32_t prefixPresent;
  UTXMLUnitReader readRaw;  /* markup, names and entities */
  UTXMLUnitReader readText; /* attribute values and content */
  uint32_t unitSize;        /* bytes: 1 or 2 */
  UTXMLArray tagMaps;       /* UTXMLTagMap */
  UTXMLArray attributes;    /* UTXMLAttribute */
  UTXMLArray names;         /* ZQKWCHAR: names and values of the current tag */
  UTXMLArray namespaces;    /* UTXMLNamespaceDecl */
  UTXMLArray prefixes;      /* ZQKWCHAR */
  uint32_t nextAttribute;
  uint32_t mapId, tagId, flags, mapValue; /* the current tag */
  uint32_t contentPending;
  uint64_t position; /* of the next unread unit */
  uint64_t savedPosition;
  uint32_t savedFlags;
  uint32_t savedContentPending;
  uint32_t defaultNamespace;  /* declaration index; 0xFFFFFFFF: none */
  uint64_t attributesReadTo;  /* 1 + the highest tag position whose attributes were read; 0: none */
  uint32_t options;
  uint32_t searchMapId, searchTagId, searchFlags, searchMapValue;
  ZQKWCHAR searchName[128];
  /* Reading: the cursor within one call, the read-ahead block of the
   * stream kept between calls, the byte order of 16-bit units, and the
   * search target's whole name and whether the last tag matched it. */
  uint64_t cursor;
  uint8_t* block;
  uint64_t blockStart;
  uint32_t blockLength;
  uint32_t bigEndian;
  const ZQKWCHAR* searchWholeName;
  uint32_t searchHit;
  /* The latest declaration of each prefix: an open-addressing table of
   * declaration index + 1 (0: empty slot), by a hash of the prefix. */
  uint32_t* prefixTable;
  uint32_t prefixTableSize; /* slots, a power of two */
  uint32_t prefixCount;
} UTXMLReader;

/* A date and time of UTXMLGetDateTime. */
typedef struct UTXMLDateTime {
  uint16_t month, day, year;
  int16_t zoneMinutes;
  uint16_t hour, minute, second;
} UTXMLDateTime;

ZQK_BEGIN_DECLS

/* Sets up reader over stream, which must stay open until UTXMLDeInit and
 * whose content must not change meanwhile: UTXML_OK, UTXML_ENULL,
 * UTXML_EENCODING, UTXML_ENOMEMORY (nothing is left allocated). The encoding
 * comes from the byte-order mark (UTF-16 either way, UTF-8), else from the
 * first character "<": 8-bit text read as UTF-8, or UTF-16 without a mark
 * when "<" is followed or preceded by a zero byte. */
ZQKAPI int16_t UTXMLInit(UTXMLReader* reader, IOHandle* stream);
ZQKAPI int16_t UTXMLDeInit(UTXMLReader* reader);
ZQKAPI void UTXMLSetOption(UTXMLReader* reader, uint32_t bits, int32_t set);

/* Registers the tag table of one namespace (table stays the caller's and
 * must outlive the reader). UTXML_OK or UTXML_ENOMEMORY. */
ZQKAPI int16_t UTXMLAddTagMap(UTXMLReader* reader, const char* namespaceName, uint32_t mapId, uint32_t mapValue,
                              const UTXMLTagName* table, uint16_t count);
/* Binary search of name in table: UTXML_OK and *id (id may be NULL), or
 * UTXML_ENOTFOUND (also for a count of 0). */
ZQKAPI int16_t UTXMLFindStringInMap(const ZQKWCHAR* name, const UTXMLTagName* table, uint32_t count, uint32_t* id);

/* Reads the next tag into *tag; *localName (if asked) points at its local
 * name in the reader's buffer, valid until the next read. An empty element
 * answers its start tag (UTXML_EMPTY), then its end tag (UTXML_ENDTAG)
 * without reading. Processing instructions come as tags whose name starts
 * with "?". UTXML_TEXT: text comes first (read or skip it, or read on). */
ZQKAPI int16_t UTXMLReadNextTag(UTXMLReader* reader, UTXMLTag* tag, const ZQKWCHAR** localName);
/* Reads up to the end tag of the element of tag (just read). */
ZQKAPI int16_t UTXMLSkipTag(UTXMLReader* reader, const UTXMLTag* tag);
ZQKAPI int16_t UTXMLSkipContent(UTXMLReader* reader);
/* Stores up to room units of pending text (or, with force, of any text at
 * the position) into buffer, entities replaced; *count = units stored, no
 * terminator written. */
ZQKAPI int16_t UTXMLReadContent(UTXMLReader* reader, int32_t force, ZQKWCHAR* buffer, uint32_t room, uint32_t* count);

/* The first attribute of the current tag named name (local name) in the
 * namespace of mapValue: UTXML_OK, or UTXML_ENOTFOUND with *value NULL and
 * *valueLength 0. Lengths count the terminating 0. */
ZQKAPI int16_t UTXMLGetAttribute(UTXMLReader* reader, uint32_t mapValue, const char* name, const ZQKWCHAR** value,
                                 uint32_t* valueLength);
/* The attributes of the current tag one after the other; UTXML_ENOTFOUND
 * after the last. */
ZQKAPI int16_t UTXMLGetNextAttribute(UTXMLReader* reader, uint32_t* mapValue, const ZQKWCHAR** name,
                                     const ZQKWCHAR** value, uint32_t* nameLength, uint32_t* valueLength);

ZQKAPI int16_t UTXMLGetStateInfo(UTXMLReader* reader, UTXMLStateInfo* state);
ZQKAPI int16_t UTXMLRestoreStateInfo(UTXMLReader* reader, const UTXMLStateInfo* state);
ZQKAPI int16_t UTXMLRestoreStateInfoEx(UTXMLReader* reader, const UTXMLStateInfo* state);

/* Typed values of attribute or content text; unitsUsed may be NULL. */
ZQKAPI int16_t UTXMLHexToDW(const ZQKWCHAR* text, uint32_t* value, uint16_t* unitsUsed);
ZQKAPI int16_t UTXMLHexToWord(const ZQKWCHAR* text, uint16_t* value, uint16_t* unitsUsed);
ZQKAPI int16_t UTXMLGetDecDWord(const ZQKWCHAR* text, uint32_t* value, uint16_t* unitsUsed);
ZQKAPI int16_t UTXMLGetBoolean(const ZQKWCHAR* text, uint32_t* value);
ZQKAPI int16_t UTXMLGetDouble(const ZQKWCHAR* text, double* value, uint16_t* unitsUsed);
ZQKAPI int16_t UTXMLGetDateTime(const ZQKWCHAR* text, UTXMLDateTime* value, uint16_t* unitsUsed);
ZQKAPI int16_t UTXMLGetRGBColor(const ZQKWCHAR* text, uint32_t* colour);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(UTXMLTagMap) == 280, "a tag map is 280 bytes");
static_assert(sizeof(UTXMLAttribute) == 24 && sizeof(UTXMLNamespaceDecl) == 8, "attribute and declaration records");
static_assert(sizeof(UTXMLStateInfo) == 48 && offsetof(UTXMLStateInfo, position) == 24, "state record");
static_assert(sizeof(UTXMLDateTime) == 14, "date-time record: seven u16");
#endif

#endif
