/* Bidirectional reordering and Arabic shaping of one line of 16-bit text,
 * and the class, shaping and presentation-form lookups that serve it.
 *
 * Classes (UTGetCharDirection): 0 other, 1 L, 2 R, 3 EN, 4 ES, 5 ET, 6 AN,
 * 7 CS, 8 line or paragraph separator, 9 S, 10 WS, 11 ON and the explicit
 * codes U+202A-U+202E, 13 and 14 the opening and closing parenthesis;
 * UTBIDI_HEBREW marks class 2 for a character of U+0500-U+05FF. */
#ifndef ZQKUT_BIDI_H
#define ZQKUT_BIDI_H

#include "zqkut/base.h"
#include "zqkut/charset.h"

#define UTBIDI_HEBREW 0x10u
#define UTBIDI_BASELEVEL_AUTO 0xFFFFu /* baseLevel: the level of the first strong character */

ZQK_BEGIN_DECLS

/* *cls = the class of character, which belongs to the set id (mapped to
 * Unicode first unless id is UTCS_UNICODE). A failure of the character maps
 * is raised as the bail-out of UTCreateMap. */
ZQKAPI void UTGetCharDirection(uint16_t character, UTCharSetId id, uint8_t* cls);

/* The shaping row of an Arabic letter, 0 when it has none. */
ZQKAPI uint16_t FindShapingIndex(uint16_t letter);

/* The base letter of a presentation form (below U+FB00: the form itself);
 * for a ligature, *second receives the letter of its second element, else
 * 0. second may be NULL. */
ZQKAPI uint16_t UTReverseMapBiDiPresentation(uint16_t form, uint16_t* second);

/* Reorders length units of text into visual order and shapes Arabic letters,
 * into out (length units), or into text when out is NULL. A 0 unit ends the
 * text: the units after it come back as 0. id 0x14E80100 (Windows-1256)
 * input is converted, and comes back, as Unicode. after and before are the
 * characters that follow the last and precede the first unit of the visual
 * result (0: none). Returns 0 (also for a length of 0 or below, which does
 * nothing) or 30 when the work buffers cannot be allocated (text untouched).
 * A failure of the character maps is raised as the bail-out of UTCreateMap. */
ZQKAPI uint32_t UTReorderBiDiString(ZQKWCHAR* text, ZQKWCHAR* out, int32_t length, UTCharSetId id,
                                    uint16_t baseLevel, uint16_t after, uint16_t before);

ZQK_END_DECLS

#endif
