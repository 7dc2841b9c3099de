/* The per-user data directory and its storage files, the 11-character
 * MD5-derived file names, the option semaphore that serialises every access
 * to those files, and directory write probes.
 *
 * Paths are 8-bit; a storage path fits a buffer of UT_STORAGEPATH_MAX bytes
 * (terminator included). */
#ifndef ZQKUT_STORAGE_H
#define ZQKUT_STORAGE_H

#include "zqkut/base.h"

typedef struct IOHandle IOHandle;

#define UT_STORAGEPATH_MAX 260

ZQK_BEGIN_DECLS

/* out (UT_STORAGEPATH_MAX bytes) = the data directory, ending in '/',
 * followed by the string of id. 0 on success; otherwise out is empty and the
 * result is 15 (the string is empty, ".", ".." or holds a '/'), 329 (the path
 * would not fit) or 18 (no directory of this user can be used). */
ZQKAPI uint32_t UTGetStoragePath(char* out, uint32_t id);

/* A new stream over the storage file of id, open for writing. The file is
 * written beside the old one and replaces it atomically when the stream is
 * closed, unless a write failed (then the old file stays as it was). 0 with
 * *out set, 18 on any failure (*out untouched). */
ZQKAPI uint32_t UTCreateStorage(IOHandle** out, uint32_t id);

/* Opens the existing storage file of id for reading and writing, else for
 * reading. 0 with *out set, 16 on any failure (*out untouched). */
ZQKAPI uint32_t UTOpenStorage(IOHandle** out, uint32_t id);

/* out (at least 12 bytes) = the 11-character name derived from the MD5 of the
 * library's module path; 11. 0 with out empty when the path is unknown. */
ZQKAPI uint32_t UTGetMD5FileName(char* out);

/* The option semaphore: one per user and data directory, shared by every
 * process. Init creates or opens it and returns its handle (null when the
 * lock file cannot be opened); Close closes it. */
ZQKAPI void* UTInitOptionSemaphore(void);
ZQKAPI void UTCloseOptionSemaphore(void);
/* 0 when taken; 18 when waiting fails (no semaphore, lock file unusable). A
 * holder that keeps it 5,000 ms does not keep a waiter out: the waiter then
 * enters anyway. */
ZQKAPI uint32_t UTGrabOptionSemaphore(void);
/* Gives it back: non-zero on success, 0 when it was not held. */
ZQKAPI int32_t UTReleaseOptionSemaphore(void);

/* 1 when a file can be created in the directory (a probe file is created and
 * removed), else 0; also 0 for an empty path or one of 260 units or more. */
ZQKAPI int32_t UTDirExists(const char* dir);
ZQKAPI int32_t UTDirExistsW(const ZQKWCHAR* dir);

/* Copies 4 bytes one at a time (neither pointer needs alignment). */
ZQKAPI void UTCopyDWORD(void* dst, const void* src);

ZQK_END_DECLS

#endif
