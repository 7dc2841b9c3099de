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
ZQKAPI void UTPopBailOut(void);

ZQK_END_DECLS

#endif
