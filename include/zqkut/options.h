/* The option store's records: the option set, its 15,896-byte data block,
 * the font record, the font-alias table and request, and the option ids
 * that other subsystems rely on.
 *
 * UTOptionData is a file format: the options profile file stores it byte for
 * byte, little-endian, so every field sits at a fixed offset. The records
 * below name the headers, the id lists and the two font-alias tables; every
 * option field is reached by its offset through the option table of the
 * library. Slots that hold process addresses are 8 bytes wide and hold the
 * address itself; a block read from a file never keeps them, and a block
 * written to a file carries zeros there. */
#ifndef ZQKUT_OPTIONS_H
#define ZQKUT_OPTIONS_H

#include "zqkut/base.h"
#include "zqkut/uterr.h"

/* Size of UTOptionData, which its first word always holds. */
#define UT_OPTIONDATA_SIZE 15896u
/* Slots of each id list (pending and set here). */
#define UT_OPTION_LIST_SLOTS 200u
/* Entries of a font-alias table. */
#define UT_FONTALIAS_MAX 100u
/* Units of an entry string (127 units of text and a NUL, 256 bytes). */
#define UT_FONTALIAS_TEXT_UNITS 128u

/* The value of the font options: 46 bytes, no padding. */
typedef struct __attribute__((packed)) UTOptionFont {
  char face[40];   /* 8-bit face name, NUL-terminated */
  uint32_t size;   /* low 16 bits: signed height */
  uint16_t flags;
} UTOptionFont;

/* One font-alias table (3,208 bytes inside UTOptionData). Entry i owns two
 * 256-byte process-heap blocks of 16-bit text, names[i] and aliases[i]; the
 * views always equal the owning pointers. Blocks stay with their slot once
 * allocated, so slots at or beyond count may hold blocks with old text. */
typedef struct UTFontAliasTable {
  uint32_t count;    /* entries in use, 0 to 100 */
  uint32_t reserved;
  ZQKWCHAR* names[UT_FONTALIAS_MAX];
  ZQKWCHAR* aliases[UT_FONTALIAS_MAX];
  ZQKWCHAR* nameViews[UT_FONTALIAS_MAX];
  ZQKWCHAR* aliasViews[UT_FONTALIAS_MAX];
} UTFontAliasTable;

/* The value of options 0x52784 (display aliases) and 0x52785 (print
 * aliases): one query or edit of a table (4,364 bytes). */
typedef struct UTFontAliasRequest {
  uint32_t reserved;        /* not read */
  uint32_t index;           /* input of index operations, output of queries */
  uint32_t flags;           /* UTFA_* below; only the first flag set acts */
  ZQKWCHAR name[128];
  ZQKWCHAR aliases[2048];   /* one alias or a whole comma-separated list */
} UTFontAliasRequest;

/* Query flags, tested in this order. */
#define UTFA_QUERY_COUNT 0x01u /* index := count */
#define UTFA_QUERY_LIST  0x02u /* aliases := list of the entry named name */
#define UTFA_QUERY_ENTRY 0x04u /* name, aliases := entry at index */
#define UTFA_QUERY_FIND  0x08u /* index := position of name, or 0xFFFFFFFF */
/* Edit flags, tested in this order: clear, remove at index, remove, add, reset. */
#define UTFA_EDIT_CLEAR       0x40u
#define UTFA_EDIT_REMOVEINDEX 0x10u
#define UTFA_EDIT_REMOVE      0x20u
#define UTFA_EDIT_ADD         0x02u
#define UTFA_EDIT_RESET       0x80u

/* The option values of one set. Offsets are from the first byte and are the
 * same in memory and in the profile file; the option fields inside the
 * fields* ranges are given by the library's option table. */
typedef struct UTOptionData {
  uint32_t size;                                   /* 0: always 15,896 */
  uint32_t pendingCount;                           /* 4: ids changed since the last broadcast */
  uint32_t pendingIds[UT_OPTION_LIST_SLOTS];       /* 8 */
  uint8_t fields808[264];                          /* 808: option fields */
  UTFontAliasTable printAliases;                   /* 1072: option 0x52785 */
  uint8_t fields4280[88];                          /* 4280: option fields */
  UTFontAliasTable displayAliases;                 /* 4368: option 0x52784 */
  uint8_t fields7576[1872];                        /* 7576: option fields */
  uint32_t setHereCount;                           /* 9448: ids this set holds itself */
  uint32_t setHereIds[UT_OPTION_LIST_SLOTS];       /* 9452 */
  uint8_t fields10252[5644];                       /* 10252: option fields */
} UTOptionData;

/* Change report of a broadcast: kind 0 begins (id 0), 2 reports one changed
 * id, 1 ends (id 0). The result is ignored. */
typedef uint32_t (*UTOptionChangeCallback)(uint32_t kind, uint32_t id, uintptr_t context);

/* UTOptionSet flags. */
#define UTOPTSET_CHAINED       0x1u /* delta without parent chained to the global set */
#define UTOPTSET_GLOBAL        0x2u /* the global set */
#define UTOPTSET_ALIASESCOPIED 0x4u /* font-alias tables copied from the parent */

/* An option set: the global set, or a delta whose parent answers for the
 * options it does not hold. Zero-filled when created. */
typedef struct UTOptionSet {
  uint32_t flags;
  struct UTOptionSet* parent;
  UTOptionData data;
  UTOptionChangeCallback callback;
  uintptr_t context; /* handed to the callback unchanged */
} UTOptionSet;

/* Option ids that other subsystems or the option code itself name. */
enum {
  UTOPT_FILEID = 2,                  /* u32 file id, same field as 0x52779 */
  UTOPT_TEMPFILEFUNC = 67,           /* caller's temporary-file creation function */
  UTOPT_HOSTSBOHANDLER = 108,        /* misc flags bit 0x2 */
  UTOPT_CACHESIZES = 112,            /* four u32: first, read cache KB, temp memory KB, mask */
  UTOPT_LANGSUFFIX = 0x1272E,        /* u32, then the localisation-library suffix */
  UTOPT_UNMAPPABLECHAR = 0x43B60,    /* u16, same field as 98 */
  UTOPT_DISPLAYFONT = 0x52774,       /* UTOptionFont */
  UTOPT_MARGINS = 0x52776,           /* four u32 in twips: top, bottom, left, right */
  UTOPT_PRINTFONT = 0x52777,         /* UTOptionFont */
  UTOPT_HEADERFONT = 0x52778,        /* UTOptionFont */
  UTOPT_FALLBACKFORMAT = 0x52779,    /* u32 file id, same field as 2 */
  UTOPT_JOBNAME = 0x5277B,           /* 8-bit text, 128 bytes */
  UTOPT_FONTSCALING = 0x52783,       /* u32 percentage, 40 to 300 */
  UTOPT_DISPLAYFONTALIAS = 0x52784,  /* UTFontAliasRequest on the display table */
  UTOPT_PRINTFONTALIAS = 0x52785,    /* UTFontAliasRequest on the print table */
  UTOPT_CLIPBOARDFONT = 0x529CE,     /* UTOptionFont */
  UTOPT_DECODERFLAGS = 0x52A32,      /* bit 0x200: decoder spill streams are plain temporary files */
  UTOPT_REGIONALFLAGS = 0x52A33,     /* 0x1 inches, 0x2 12-hour clock */
  UTOPT_TEMPDIR = 0x52A37,           /* u32, u32 name type, 256-byte directory path */
  UTOPT_ARCHIVEOUTPUT = 0x52A99,     /* 8-bit directory path, 260 bytes */
  UTOPT_FORMATS = 0x52AF9,           /* regional number, date and time formats, 48 bytes */
  UTOPT_DAYNAMES = 0x52AFA,          /* 14 names of 16 units */
  UTOPT_MONTHNAMES = 0x52AFB,        /* 26 names of 16 units */
  UTOPT_TIMEZONE = 0x52B03,          /* i32 in 15-minute units; 61440 = the system's */
  UTOPT_FILTERRESERVED = 0x52B63,    /* upper half of the filter word */
  UTOPT_CHARSET = 0x53BC4            /* u32 character-set id, 0 = none */
};

ZQK_BEGIN_DECLS

/* Reading and storing one option.
 *
 * UTGetOption answers from the first set of the parent chain that holds the
 * option: 0; 13 null set; 18 unknown id, no set holds it, or no owned block;
 * 46 buffer too small (*size receives the width needed, nothing is copied);
 * 25 option 0x53BC4 held as 0 (a substitute character set is delivered);
 * 15 null size, or null out where bytes are due. *size is the buffer size
 * in bytes and receives the width delivered.
 *
 * UTSetOption stores into the set itself, marks the id pending and set here,
 * and stores the process-wide options into the global set too: 0; 13 null
 * set, no memory, or the set's id list is full; 15 value refused or null;
 * 18 unknown id; 325 directory refused (0x52A37, 0x52A99). size counts the
 * value's bytes for the ids of caller-given length (3/43, 62, 74, 78, 84,
 * 92, 0x155F4); other ids read their own width. Options 0x52B03 (61440:
 * replaced by the value derived from the system's zone) and 0x52774 (a
 * negative height made positive) write the adjusted value back into the
 * caller's value, which must therefore be writable. A store into the global
 * set holds "Data.Options".
 *
 * The global forms act on the global set (13 when there is none); the
 * global store holds "Data.Options". Reads of the global set take no lock. */
ZQKAPI UTERR UTGetOption(UTOptionSet* set, uint32_t id, void* out, uint32_t* size);
ZQKAPI UTERR UTSetOption(UTOptionSet* set, uint32_t id, const void* value, uint32_t size);
ZQKAPI UTERR UTGetGlobalOption(uint32_t id, void* out, uint32_t* size);
ZQKAPI UTERR UTSetGlobalOption(uint32_t id, const void* value, uint32_t size);

/* Option sets, deltas and change tracking. */

/* The global set, or null before it is created. */
ZQKAPI UTOptionSet* UTGetGlobalOptionSet(void);
/* Folds set into the global set, the outermost parent first (a null set
 * raises the bail-out 258, which this function catches). */
ZQKAPI void UTSetGlobalOptionSet(UTOptionSet* set);
/* A new delta. With a parent: flags become 4 and both font-alias tables are
 * copied from the parent (13 when that fails, no set made). Without one:
 * the flags given; flag 1 chains it to the global set. 0; 13 no memory;
 * 15 null out. *out is null unless the result is 0. */
ZQKAPI UTERR UTCreateOptionDelta(UTOptionSet* parent, uint32_t flags, UTOptionChangeCallback callback,
                                 uintptr_t context, UTOptionSet** out);
/* Frees a delta with its owned blocks, node chain and font-alias entries:
 * 0; 13 null; 15 the global set (never freed here). */
ZQKAPI UTERR UTDestroyOptionDelta(UTOptionSet* set);
/* Copies every option src holds into dst and marks it there: 0; 13 a null
 * set or no memory; 18 an id without a copy rule or an absent block of 78;
 * 325 a directory refused. The copy goes on after a failure; the last one
 * met is returned. */
ZQKAPI UTERR UTCopyOptionChanges(UTOptionSet* dst, UTOptionSet* src);
/* Marks id pending and set here (each when absent): 0 when the set-here
 * list gained it, 1 when it held it already, 13 null data or a full list. */
ZQKAPI UTERR UTAddDelta(UTOptionData* data, uint32_t id);
/* 1 when the block holds id itself, else 0. */
ZQKAPI int32_t UTCheckOptionTrack(UTOptionData* data, uint32_t id);
/* Reports the pending ids to the set's callback, last marked first,
 * between a begin (0, 0) and an end (1, 0) call, and empties the list. A
 * set without a callback just has its list emptied. */
ZQKAPI void UTBroadcastChanges(UTOptionSet* set);
/* Store src's value of each pending option of the group into dst, last
 * marked first, then broadcast dst. src's list is left as it is. */
ZQKAPI void UTApplyPrintOptionChanges(UTOptionSet* src, UTOptionSet* dst);
ZQKAPI void UTApplyDisplayOptionChanges(UTOptionSet* src, UTOptionSet* dst);
ZQKAPI void UTApplyClipboardOptionChanges(UTOptionSet* src, UTOptionSet* dst);
/* Frees the owned blocks of 3/43 and 78 and the node chain of 0x52787 and
 * sets their pointers to null. */
ZQKAPI void UTFreeAllocatedOptions(UTOptionData* data);

/* Font-alias tables. Name and item comparisons fold A-Z only. */
ZQKAPI void UTQueryFontAlias(UTFontAliasRequest* request, UTFontAliasTable* table);
/* displayGroup selects the defaults of a reset: 1 display, 0 print. No memory
 * while loading defaults raises the bail-out 30. */
ZQKAPI void UTEditFontAlias(UTFontAliasRequest* request, UTFontAliasTable* table,
                            uint32_t displayGroup);
/* 1 and *index of the first entry named name, else 0. */
ZQKAPI int32_t UTFindFontAlias(UTFontAliasTable* table, const ZQKWCHAR* name, uint32_t* index);
/* 1 when one comma-separated item of list equals item. */
ZQKAPI int32_t UTAliasListContains(const ZQKWCHAR* list, const ZQKWCHAR* item);
/* Rebuilds list in place without the items equal to item, joined with ",";
 * 1 when one was found, else 0 and the list unchanged. */
ZQKAPI int32_t UTAliasListRemove(ZQKWCHAR* list, const ZQKWCHAR* item);
/* With a non-empty alias, removes it from entry index's list, and the entry
 * when its list became empty; without one, removes the entry. */
ZQKAPI void UTRemoveFontAliasEntry(UTFontAliasTable* table, const ZQKWCHAR* alias, uint32_t index);
ZQKAPI void UTClearFontAliases(UTFontAliasTable* table);
ZQKAPI void UTLoadDefaultFontAliases(UTFontAliasTable* table, uint32_t displayGroup);
/* Frees every block of both tables of the set and empties them. */
ZQKAPI void UTFreeFontAliases(UTOptionSet* set);
/* Deep copy of both tables of src into dst: 0, or 13 (nothing kept). */
ZQKAPI UTERR UTCopyFontAliases(UTOptionSet* dst, UTOptionSet* src);

/* Decimal text and u32: empty text or any non-digit gives 0; the value wraps
 * in 32 bits. UTNumberToDecimal writes at most 11 bytes. */
ZQKAPI uint32_t UTDecimalToNumber(const char* text);
ZQKAPI uint32_t UTDecimalToNumberW(const ZQKWCHAR* text);
ZQKAPI void UTNumberToDecimal(uint32_t value, char* text);

/* Defaults and regional settings.
 *
 * UTInitDefaultOptions stores the built-in value of every option that has
 * one and adds each such id to the set's set-here list (ids it holds are
 * kept; the pending list is emptied). The measurement unit (bit 0x1 of
 * option 0x52A33, with the margins) and the short-date fields of option
 * 0x52AF9 follow the current user's registry key "Control Panel\International"
 * when it exists. UTInitDynamicOptions sets the regional flags word and the
 * number, date and time formats of option 0x52AF9 from the win.ini section
 * "Intl"; win.ini is read on the first call of the process and that result
 * is reused by every later call. Both ignore a null set.
 *
 * UTFinalInit loads the calling thread's localisation library for the
 * global set's language and copies its day and month names into options
 * 0x52AFA and 0x52AFB: the result of the last string fetched (13 when there
 * is no global set).
 *
 * UTGetTimezone: the global set's time zone in 15-minute units east of UTC;
 * "the system's zone" (61440) and values taken from it are answered from the
 * system's standard-time offset. 0 without a global set.
 *
 * UTSetOptionsKeyPath: the registry key (below HKEY_CURRENT_USER) the
 * registry-backed options are read from; at most 259 bytes are kept. */
ZQKAPI void UTInitDefaultOptions(UTOptionSet* set);
ZQKAPI void UTInitDynamicOptions(UTOptionSet* set);
ZQKAPI uint32_t UTFinalInit(void);
ZQKAPI int32_t UTGetTimezone(void);
ZQKAPI void UTSetOptionsKeyPath(const char* path);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(UTOptionFont) == 46, "font record is 46 bytes");
static_assert(offsetof(UTOptionFont, size) == 40 && offsetof(UTOptionFont, flags) == 44);
static_assert(sizeof(UTFontAliasTable) == 3208, "alias table is 3,208 bytes");
static_assert(offsetof(UTFontAliasTable, names) == 8 && offsetof(UTFontAliasTable, aliases) == 808 &&
              offsetof(UTFontAliasTable, nameViews) == 1608 &&
              offsetof(UTFontAliasTable, aliasViews) == 2408);
static_assert(sizeof(UTFontAliasRequest) == 4364, "alias request is 4,364 bytes");
static_assert(offsetof(UTFontAliasRequest, name) == 12 && offsetof(UTFontAliasRequest, aliases) == 268);
static_assert(sizeof(UTOptionData) == UT_OPTIONDATA_SIZE, "option block is 15,896 bytes");
static_assert(offsetof(UTOptionData, pendingCount) == 4 && offsetof(UTOptionData, pendingIds) == 8);
static_assert(offsetof(UTOptionData, printAliases) == 1072);
static_assert(offsetof(UTOptionData, displayAliases) == 4368);
static_assert(offsetof(UTOptionData, setHereCount) == 9448 && offsetof(UTOptionData, setHereIds) == 9452);
static_assert(offsetof(UTOptionData, fields10252) == 10252);
static_assert(sizeof(void*) == 8 && sizeof(uintptr_t) == 8, "address slots of the block are 8 bytes");
static_assert(offsetof(UTOptionSet, parent) == 8 && offsetof(UTOptionSet, data) == 16 &&
              offsetof(UTOptionSet, callback) == 15912 && offsetof(UTOptionSet, context) == 15920);
#endif

#endif
