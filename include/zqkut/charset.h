/* Character-set identifiers and the small character-set services. */
#ifndef ZQKUT_CHARSET_H
#define ZQKUT_CHARSET_H

#include "zqkut/base.h"

/* A character set as one 32-bit number:
 *   bits 28-31  family: 0 ISO 8859 parts, pseudo ids and the toolkit's own
 *               sets; 1 Windows and PC code pages; 2 symbol and font sets;
 *               4 EBCDIC code pages; 8 Macintosh sets
 *   bits 16-27  code page or set number within the family
 *   bit 8       single-byte set (clear for double-byte sets and Unicode)
 *   bits 0-7    ISO 8859 part; in a map id of a double-byte set, the lead
 *               byte whose trail bytes the map covers
 * A Windows code page cp is (cp | 0x1000) << 16 for 900-999 and
 * (cp << 16) | 0x10000100 otherwise; code page 1361 is 0x15510000. */
typedef uint32_t UTCharSetId;

#define UTCS_ANSI 0x00000000u        /* pseudo id: the system ANSI set */
#define UTCS_OEM 0x00010100u         /* pseudo id: the OEM set */
#define UTCS_MAC 0x00020100u         /* pseudo id: the Macintosh set */
#define UTCS_ANSI2 0x00030100u       /* pseudo id: the system ANSI set */
#define UTCS_UNICODE 0x14B00000u     /* 16-bit Unicode */
#define UTCS_DOUBLEBYTE_FLAGS 0x0F000000u /* bits 24-27: the toolkit's double-byte sets */
#define UTCS_SINGLEBYTE 0x100u
#define UTCS_WANT_UNICODE 0x400u     /* never stored; asks a map set for Unicode */

#define UTCS_FILEID_UNKNOWN 1999

ZQK_BEGIN_DECLS

/* The operating system's set (global data 11). */
ZQKAPI UTCharSetId UTGetOSCharSet(void);
/* A pseudo id resolved to the system's ANSI, OEM or Macintosh set; any
 * other id as it is. */
ZQKAPI UTCharSetId UTGetUnknownCharSet(UTCharSetId id);

/* Between the toolkit's file-format ids and character-set ids. Unknown file
 * ids give 0x00030100, unknown character sets 1999. */
ZQKAPI UTCharSetId UTCharSetFromFileID(int16_t fileId);
ZQKAPI int16_t UTFileIDFromCharSet(UTCharSetId id);

/* Lead and trail bytes of the double-byte code pages 932, 936, 949 and 950;
 * every other set answers 0. */
ZQKAPI int32_t UTIsLeadByte(UTCharSetId id, uint8_t byte);
ZQKAPI int32_t UTIsTrailByte(UTCharSetId id, uint8_t byte);

/* Widens the NUL-terminated in into out, one unit per character: a lead
 * byte and the byte after it become (lead << 8) | trail. out needs room for
 * one unit per input byte and the terminating 0. */
ZQKAPI void UTMultiToDoubleByte(uint16_t* out, const uint8_t* in, UTCharSetId id);

/* The font class a character needs: 1 East Asian, 3 another alternate
 * font, 5 a symbol font, 6 none. */
ZQKAPI int16_t UTDetermineAltFontType(uint16_t ch, UTCharSetId id, uint32_t preferAsian);
ZQKAPI int32_t UTIsAsian(uint16_t ch, UTCharSetId id, int32_t includePunctuation);
ZQKAPI int32_t UTIsMidEast(uint16_t ch, UTCharSetId id);

/* UTF-8 sizes in bytes (no terminator counted). The 16-bit count takes 1, 2
 * or 3 bytes per unit without pairing surrogates. */
ZQKAPI int16_t UTUTF8CharacterSize(uint32_t codePoint);
ZQKAPI uint32_t UTAsciiToUTF8StringSize(const uint8_t* s, uint32_t maxBytes);
ZQKAPI uint32_t UTUnicodeToUTF8StringSize(const char16_t* s, uint32_t maxUnits);
/* UTF-16 (srcBytes / 2 units) to UTF-8, always NUL-terminated when dstSize
 * is not 0: the bytes written without the terminator, or 0xFFFFFFFF when
 * the text does not fit (the output then ends after the last whole
 * character that fits). */
ZQKAPI uint32_t UTConvertUnicodeToUTF8(uint8_t* dst, uint32_t dstSize, const char16_t* src, uint32_t srcBytes);

/* One OEM (437) character as ANSI (1252). */
ZQKAPI uint8_t UTOemToChar(uint8_t ch);

/* The set a font name implies, else defaultId resolved as by
 * UTGetUnknownCharSet. name may be null. */
ZQKAPI UTCharSetId UTCharSetFromName(const char16_t* name, UTCharSetId defaultId);

ZQK_END_DECLS

#endif
