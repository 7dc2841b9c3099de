/* Process and thread globals: UTGetGlobalData ids, the per-thread block and
 * the host's named-lock table. */
#ifndef ZQKUT_GLOBALS_H
#define ZQKUT_GLOBALS_H

#include "zqkut/base.h"

/* Ids of UTGetGlobalData(id, &p): p receives the address of the global itself
 * (id 12: the calling thread's block). 13, 19, 22, 23 and ids above 28 give
 * null. */
typedef enum UTGlobalDataId {
  UTGD_INITCOUNT = 0,
  UTGD_RESERVED1 = 1,
  UTGD_RESERVED2 = 2,
  UTGD_CHARMAPSTATE = 3,
  UTGD_CHARMAPRECORDS = 4,
  UTGD_CHARMAPCACHE = 5,
  UTGD_OPTIONSET = 6,
  UTGD_INITCOUNT2 = 7,
  UTGD_ANSICHARSET = 8,
  UTGD_OEMCHARSET = 9,
  UTGD_MACCHARSET = 10,
  UTGD_OSCHARSET = 11,
  UTGD_THREADDATA = 12,
  UTGD_DLLLOADCALLBACK = 14,
  UTGD_DLLLOADCONTEXT = 15,
  UTGD_DLLLOADFLAGS = 16,
  UTGD_OPTIONSLOCK = 17,
  UTGD_IOCREATELOCK = 18,
  UTGD_MODULEHANDLE = 20,
  UTGD_ANNOLIBRARY = 21,
  UTGD_RESERVED24 = 24,
  UTGD_STATCALLBACKS = 25,
  UTGD_GDSFLOCK = 26,
  UTGD_ANNOLOCK = 27,
  UTGD_COMPRESSLOCK = 28
} UTGlobalDataId;

/* The per-thread block: 8 zeroed bytes, created on a thread's first use and
 * freed when the thread exits. */
typedef struct UTThreadData {
  void* hLocLibrary; /* the thread's localisation library, 0 until loaded */
} UTThreadData;

/* The host's lock table (SYSGetGlobalData(25)). Every entry is optional: a
 * null entry turns the matching lock operation into a no-op. */
typedef struct SYSLockTable {
  void* (*Create)(const char* name);
  void (*Destroy)(void* lock);
  void (*Lock)(void* lock);
  void (*Unlock)(void* lock);
} SYSLockTable;

ZQK_BEGIN_DECLS
ZQKAPI void UTGetGlobalData(uint32_t id, void** out);
/* The toolkit directory into buf (size in units, counting the terminator),
 * ending in '/'; returns its length, 0 when it does not fit. */
ZQKAPI uint32_t UTGetKLPXPath(char16_t* buf, uint32_t size);
ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(UTThreadData) == 8, "per-thread block is 8 bytes");
#endif

#endif
