/* Runtime foundation: bail-out and error codes. */
#ifndef ZQKUT_FOUNDATION_H
#define ZQKUT_FOUNDATION_H

#include "zqkut/base.h"

ZQK_BEGIN_DECLS

/* Abandons the current operation: writes "UTBailOut <text> <number>\n" to the
 * host's debug output when text is not null, then raises the bail-out
 * exception of code. Never returns. */
ZQKAPI __attribute__((noreturn)) void UTBailOutEx(uint32_t code, const char* text, uint32_t number);
ZQKAPI int32_t UTPushBailOut(void);

/* Starts the library (nesting: only the first call works). Answers the
 * character maps' start result on that call (0x900 when the map file is
 * missing; the library is started all the same), 0 on later calls. */
ZQKAPI uint32_t UTInit(void);
/* Ends one UTInit; the call that ends the last one stops the library. 0. */
ZQKAPI uint32_t UTDeInit(void);
ZQKAPI void UTPopBailOut(void);

/* The calling thread's last Windows error as a UTERR: 0 for none, 15 bad
 * argument or name, 323 file or path not found, 257 invalid handle, 30 out of
 * memory, 31 end of file, 1282 network, 7 open failed, 46 buffer too small,
 * 25 module or entry point not found, 260 region not locked, else 18. */
ZQKAPI uint32_t UTGetSystemError(void);

/* The string id (with the toolkit flag 0x10000) of a UTERR's message text;
 * 0x14395, the general failure text, for a code without a text of its own. */
ZQKAPI uint32_t UTErrorStringId(uint32_t code);

/* The message text of a UTERR into buffer (size in characters, counting the
 * terminator), looked up as UTGetString looks up the code's string id: 0,
 * or 3841 with the localisation library's string 0 when the code has no
 * text. */
ZQKAPI uint32_t UTGetErrorString(uint32_t code, char* buffer, uint32_t size);
/* The same text in UTF-16; returns the units of the message loaded, 0 when
 * there is none (the buffer then holds what UTGetErrorString would give). */
ZQKAPI uint32_t UTGetWordErrorString(uint32_t code, char16_t* buffer, uint32_t size);

ZQK_END_DECLS

#endif
