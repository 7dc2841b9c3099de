/* libzqkbase: our stand-in for the toolkit's core host library. It provides
 * the host operations that zqkut calls, with the behaviour its call sites rely
 * on, and test hooks (ZQKBase*) that let tests observe and steer it. A real
 * host replaces this library; nothing here is part of zqkut's interface. */
#ifndef ZQKBASE_H
#define ZQKBASE_H

#include "zqkut/base.h"
#include "zqkut/globals.h"

#define ZQKBASEAPI __attribute__((visibility("default")))

ZQK_BEGIN_DECLS

/* Toolkit directory into buf (size in units, room for the terminator), always
 * ending in '/'. ZQK_TECH_DIR, else the folder that holds libzqkut.so.
 * Returns the length in units, 0 when it does not fit or cannot be found. */
ZQKBASEAPI uint32_t SNGetTechDir(char16_t* buf, uint32_t size);

/* dlopen of a UTF-16 full path; reference-counted handles. 0 on failure. */
ZQKBASEAPI void* SNLoadLibrary(const char16_t* path);
/* Non-zero on success. */
ZQKBASEAPI int32_t SNFreeLibrary(void* module);

/* A module's string id into buf (size in characters, counting the
 * terminator). Returns the characters copied, 0 when the id is missing.
 * A module provides its table through ZQKModuleGetString (see below). */
ZQKBASEAPI int32_t SNLoadString(void* module, uint32_t id, char* buf, int32_t size);
ZQKBASEAPI int32_t SNLoadStringW(void* module, uint32_t id, char16_t* buf, int32_t size);

/* Records the code of a caught exception for the calling thread. */
ZQKBASEAPI void SNTranslateException(uint32_t code);

/* UTF-16 string helpers of the host. SPStringToBytes writes at most 272 bytes
 * including the terminator; units above 0xFF become '?'. */
ZQKBASEAPI uint32_t SPStringLength(const char16_t* s);
ZQKBASEAPI void SPBytesToString(char16_t* dst, const char* src);
ZQKBASEAPI void SPStringToBytes(char* dst, const char16_t* src);
ZQKBASEAPI void SPStringCopy(char16_t* dst, const char16_t* src);
ZQKBASEAPI void SPStringConcat(char16_t* dst, const char16_t* src);

/* Only id 25 is served: *out receives the SYSLockTable. Returns 0 on
 * success, non-zero for an unknown id (*out is then null). */
ZQKBASEAPI int32_t SYSGetGlobalData(uint32_t id, void** out);

ZQKBASEAPI int32_t Win32VInit(void);
ZQKBASEAPI void Win32VDeinit(void);
ZQKBASEAPI void* Win32VCreateHandle(uint32_t a, uint32_t type);
ZQKBASEAPI void Win32VSetHandleUserData(void* handle, uint32_t slot, void* data);
ZQKBASEAPI void* Win32VGetHandleUserData(void* handle, uint32_t slot);
ZQKBASEAPI void Win32VDestroyHandle(void* handle);
ZQKBASEAPI void Win32VDebugString(const char* text);
ZQKBASEAPI uint32_t Win32VOnAssertionFailure(void* a1, void* a5, uint32_t a4, void* a2, uint32_t a3);
ZQKBASEAPI uint32_t Win32VGetUseNewSBOHandler(void);
ZQKBASEAPI void Win32VSetUseNewSBOHandler(uint32_t value);
ZQKBASEAPI void* Win32VGetOutputSolutionByName(const char16_t* name);
ZQKBASEAPI void Win32VSetDefaultOutputSolutionForType(uint32_t type, void* solution);

/* ---- test hooks ---- */

/* Last code passed to SNTranslateException on this thread, and how many
 * calls it has seen; reset clears both. */
ZQKBASEAPI uint32_t ZQKBaseLastException(void);
ZQKBASEAPI uint32_t ZQKBaseExceptionCount(void);
ZQKBASEAPI void ZQKBaseResetExceptions(void);

/* Replaces the lock table that SYSGetGlobalData(25) hands out (null restores
 * the built-in table of named re-entrant mutexes). */
ZQKBASEAPI void ZQKBaseSetLockTable(const SYSLockTable* table);

/* Debug output capture: while a capture is on, Win32VDebugString appends to a
 * buffer instead of writing to stderr. Take returns the text and clears it;
 * the pointer stays valid until the next call. */
ZQKBASEAPI void ZQKBaseCaptureDebug(int32_t on);
ZQKBASEAPI const char* ZQKBaseTakeDebug(void);

/* Makes the next Win32VInit calls answer 0 (failure) while non-zero. */
ZQKBASEAPI void ZQKBaseFailInit(int32_t fail);
/* Win32VInit calls not yet matched by Win32VDeinit, and live host handles. */
ZQKBASEAPI int32_t ZQKBaseInitDepth(void);
ZQKBASEAPI int32_t ZQKBaseLiveHandles(void);

/* Last assertion report, in the order Win32VOnAssertionFailure received. */
typedef struct ZQKBaseAssertion {
  void* a1; void* a5; uint32_t a4; void* a2; uint32_t a3; uint32_t count;
} ZQKBaseAssertion;
ZQKBASEAPI void ZQKBaseLastAssertion(ZQKBaseAssertion* out);

/* Output solutions known to the host, by name: "GD Memory Image" and
 * "Win32 Memory DC". The default of type 2 set last. */
ZQKBASEAPI void* ZQKBaseDefaultOutputSolution(uint32_t type);

ZQK_END_DECLS

/* What a sibling module exports so that SNLoadString can reach its string
 * table: the UTF-16 text of id and its length in units, or null. */
typedef const char16_t* (*ZQKModuleGetStringFn)(uint32_t id, uint32_t* length);
#define ZQK_MODULE_STRING_ENTRY "ZQKModuleGetString"

#endif
