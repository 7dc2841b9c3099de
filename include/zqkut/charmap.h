/* Character maps: translation of characters between character sets through
 * map sets (a source set and target sets tried in order), map handles and
 * the 256-character pages they cache; the in-place conversion of a buffer of
 * character codes; the global unmappable character.
 *
 * Character codes are 16-bit: a byte value for a single-byte set,
 * (lead << 8) | trail for a double-byte set, the code point for Unicode.
 * Every function here except the two unmappable-character accessors takes
 * the host named lock "Data.CharMap". */
#ifndef ZQKUT_CHARMAP_H
#define ZQKUT_CHARMAP_H

#include "zqkut/base.h"
#include "zqkut/charset.h"

#define CMMAPSET_SPECSIZE 2064u   /* CMMapSetSpec.size */
#define CMMAPSET_MAXTARGETS 512u

/* The description of a map set, filled by the caller of UTCreateMap. A
 * target id may carry UTCS_WANT_UNICODE (0x400): the set is tried as usual,
 * but the code delivered is the character's Unicode code. */
typedef struct CMMapSetSpec {
  uint16_t size;         /* CMMAPSET_SPECSIZE */
  uint16_t substitution; /* Unicode substitution character; 0: the global unmappable character */
  uint16_t targetCount;  /* number of target ids (more than 512 count as 512) */
  uint32_t callerValue;  /* only compared when sets are shared */
  UTCharSetId source;    /* the set the characters are in */
  UTCharSetId targets[CMMAPSET_MAXTARGETS]; /* in order of preference */
} CMMapSetSpec;

/* One translated character: the position of the target that gave it in the
 * set's target list, and its code in that target. */
typedef struct CMPageEntry {
  uint16_t index;
  uint16_t code;
} CMPageEntry;

/* The translation of the 256 characters that share one high byte. Pages are
 * built once per set and high byte, never change afterwards and live until
 * UTMapDeInit, so a handle's pages may be read without the lock. */
typedef struct CMPage {
  struct CMPage* self;
  uint16_t refCount;
  uint16_t key;             /* the high byte << 8 */
  CMPageEntry entries[256]; /* by low byte */
  struct CMPage* next;
} CMPage;

typedef struct CMMapSet CMMapSet;

/* A caller's handle on a map set, with the last two pages it used (key
 * 0xFFFF marks an empty slot). Valid from UTCreateMap to UTReleaseMap. */
typedef struct CMMapHandle {
  uint16_t key[2];
  CMPage* page[2];
  CMMapSet* set;
} CMMapHandle;

ZQK_BEGIN_DECLS

/* Starts the character maps: 0; 0x900 when the map file "CMMAP000.BIN" of
 * the toolkit directory cannot be opened (the built-in maps still work); 18
 * when the maps' global data is missing. */
ZQKAPI uint32_t UTMapInit(void);
/* Frees every map, set, page and table; always 0. */
ZQKAPI uint32_t UTMapDeInit(void);

/* Points handle at the set that spec describes, shared with every earlier
 * set of equal spec. Returns 0 (15 for a null argument); a failure (no
 * memory: 13, the map file missing: 0x900) is raised to the caller as a
 * bail-out exception after the lock is released. */
ZQKAPI uint32_t UTCreateMap(CMMapHandle* handle, const CMMapSetSpec* spec);
/* Lets go of the handle's pages and set; a null handle does nothing. 0. */
ZQKAPI uint32_t UTReleaseMap(CMMapHandle* handle);
/* Translates one character: *out = index | code << 16. *out holds the set's
 * substitution when the character cannot be translated or the work fails. */
ZQKAPI void UTMapCharRtn(CMMapHandle* handle, uint16_t character, uint32_t* out);

/* The global unmappable character (Unicode); no lock. */
ZQKAPI void CMSetGlobalUnMappableChar(uint16_t character);
ZQKAPI uint16_t CMGetGlobalUnMappableChar(void);

/* Converts count codes of text in place from fromId to toId (pseudo ids
 * resolved first); characters without a code in toId become the global
 * unmappable character's code there (a space when it has none). Returns 0;
 * a failure of the maps is raised as the bail-out of UTCreateMap. */
ZQKAPI uint32_t UTMapDBText(uint16_t* text, uint32_t count, UTCharSetId fromId, UTCharSetId toId);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(CMMapSetSpec) == CMMAPSET_SPECSIZE, "CMMapSetSpec is 2064 bytes");
static_assert(offsetof(CMMapSetSpec, callerValue) == 8 && offsetof(CMMapSetSpec, source) == 12 &&
                  offsetof(CMMapSetSpec, targets) == 16,
              "CMMapSetSpec fields");
static_assert(sizeof(CMPage) == 1048 && offsetof(CMPage, entries) == 12 && offsetof(CMPage, next) == 1040,
              "CMPage layout");
static_assert(sizeof(CMMapHandle) == 32 && offsetof(CMMapHandle, page) == 8 && offsetof(CMMapHandle, set) == 24,
              "CMMapHandle layout");
#endif

#endif
