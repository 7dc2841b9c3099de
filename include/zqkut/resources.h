/* String resources, sibling libraries, entry points, host callbacks and the
 * small helpers other modules call. */
#ifndef ZQKUT_RESOURCES_H
#define ZQKUT_RESOURCES_H

#include "zqkut/base.h"

/* A string id: the flag 0x10000 marks a toolkit string whose low 16 bits are
 * a resource id. Three ids name data files instead of resources. */
typedef uint32_t UTStringId;

#define UTSTRING_TOOLKIT_FLAG 0x10000u
#define UTSTRING_OPTIONS_FILE 0x10073u /* the options profile file (".opt") */
#define LSID_FILTERLIST 0x32710u       /* the filter list (".f") */
#define LSID_ENGINELIST 0x32711u       /* the engine list (".d") */

/* The record the library-load callback receives. The callback may set status
 * to 2 and put the module it loaded itself into module; status 1 (as given)
 * lets the library load the path; any other status refuses the load. */
typedef struct UTDllLoadRequest {
  uint32_t size;          /* 48 */
  void* context;          /* the context given to UTSetupDllLoadCallback */
  uint32_t flags;         /* the flags given to UTSetupDllLoadCallback */
  uint32_t status;        /* 1 on entry */
  void* module;           /* out: the module, with status 2 */
  const char* path;       /* the library's path, 8-bit */
  const char* entryPoint; /* UTGetEntryPointNP of the path */
} UTDllLoadRequest;

typedef void (*UTDllLoadCallback)(UTDllLoadRequest* request);

/* A status callback: called as callback(key, a, b, context). */
typedef uint32_t (*UTStatCallbackFn)(uint32_t key, void* a, void* b, void* context);

typedef struct UTStatCallbackNode {
  UTStatCallbackFn callback;
  uint32_t key;
  void* context;
  struct UTStatCallbackNode* next;
} UTStatCallbackNode;

/* The host's file-access callback (7z passwords: request 1, the query
 * record, a UTF-16 buffer and its size in bytes; 0 means the buffer holds
 * the answer). */
typedef uint32_t (*UTFileAccessFn)(uint32_t request, void* record, void* buffer, uint32_t size, void* context);

typedef struct UTFileAccessCallback {
  uint32_t word;
  UTFileAccessFn function;
  void* context;
} UTFileAccessCallback;

ZQK_BEGIN_DECLS

/* The text of a string id into buffer (size in characters, counting the
 * terminator; always terminated when size is not 0): first this library's
 * own table, then the calling thread's localisation library. Returns 0;
 * 3840 for an id without the toolkit flag and 3841 for a string found in
 * neither table, both with the localisation library's string 0 in the
 * buffer. */
ZQKAPI uint32_t UTGetString(UTStringId id, char* buffer, uint32_t size);
/* The same in UTF-16; the data-file ids are looked up as plain ids. */
ZQKAPI uint32_t UTGetWordString(UTStringId id, char16_t* buffer, uint32_t size);

/* The calling thread's localisation library "zqklo" + suffix + ".dll" from
 * the toolkit directory, else "zqklo.dll"; loaded on first use and kept in
 * the thread's block. A suffix holds at most 6 letters, digits, '_' or '-';
 * any other suffix loads nothing. Null or empty: the language of the
 * options. Returns 0 when nothing can be loaded. */
ZQKAPI void* UTGetLOHandle(const char* suffix);
/* Frees the calling thread's localisation library. */
ZQKAPI void UTReleaseLO(void);

/* The annotation library "zqkanno.dll", loaded on first use and shared. */
ZQKAPI void* UTGetAnnoHandle(void);
ZQKAPI void UTReleaseAnno(void);

/* Loads a library by full path through the load callback when one is
 * installed: a module handle, a host handle (the callback loaded it itself),
 * or 0. flags is not used. */
ZQKAPI void* UTLoadLibraryNP(const char16_t* path, uint32_t flags);
/* 0, or 18 when the host cannot free the handle. */
ZQKAPI uint32_t UTFreeLibraryNP(void* handle);

/* Installs the library-load callback once: 0, or 18 when one is installed
 * already (the first is kept). */
ZQKAPI uint32_t UTSetupDllLoadCallback(UTDllLoadCallback callback, void* context, uint32_t flags);

/* The entry point a sibling module provides, by the start of its file name
 * (never null; "" for a name of no known module). */
ZQKAPI const char* UTGetEntryPointNP(const char* path);

/* Sets the callback of key (replacing the one it had). 0, or 13 when no
 * memory is left for a new key. */
ZQKAPI uint32_t UTSetStatCallback(UTStatCallbackFn callback, uint32_t key, void* context);
/* Calls the callback of key: its result, 0 when key has none. */
ZQKAPI uint32_t UTStatCallback(uint32_t key, void* a, void* b);

/* Asks the caller's file-access callback: 0 or 20 as it answers, 25 for any
 * other answer or when there is no callback. */
ZQKAPI uint32_t UTGetFileAccess(uint32_t request, void* record, void* buffer, uint32_t size,
                                UTFileAccessCallback* callback);

/* 1 when c is among the hard options the localisation library lists
 * (string 13000, "HO:" followed by the option letters), else 0. */
ZQKAPI int32_t UTIsHardOptionSet(char c);

/* Heap blocks with an 8-byte header that holds the block's own address.
 * Alloc and ReAlloc answer null on failure (a failed ReAlloc leaves the
 * block as it was); sizes above 0xFFFFFFF7 are refused. */
ZQKAPI void* UTGlobalAllocPtrFunc(uint32_t size);
ZQKAPI void* UTGlobalReAllocPtrFunc(void* block, uint32_t size);
ZQKAPI void UTGlobalFreePtrFunc(void* block);

/* The part of path after its last '/' (the whole path when it has none). */
ZQKAPI char* UTStripFileNameFromPath(char* path);
ZQKAPI char* UTGetFileNameFromPath(char* path);

/* 1 when the last of the length units of name is c; 0 for length 0. */
ZQKAPI int32_t UTArcIsContainer(const char16_t* name, uint32_t length, char16_t c);

/* Sets the cursor: 2 the wait cursor, 3 and 4 the library's own cursors,
 * anything else the arrow. Returns the previous cursor. */
ZQKAPI void* UTSetCursor(uint16_t kind);
/* A colour as the graphics layer takes it: unchanged. */
ZQKAPI uint32_t UTSO2GDIColor(uint32_t colour);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(UTDllLoadRequest) == 48, "load request is 48 bytes");
static_assert(offsetof(UTDllLoadRequest, context) == 8 && offsetof(UTDllLoadRequest, flags) == 16 &&
                  offsetof(UTDllLoadRequest, status) == 20 && offsetof(UTDllLoadRequest, module) == 24 &&
                  offsetof(UTDllLoadRequest, path) == 32 && offsetof(UTDllLoadRequest, entryPoint) == 40,
              "load request layout");
#endif

#endif
