/* Basic types and the export macro shared by every part of the zqkut interface.
 * Widths follow the library's records: DWORD/UINT are 32-bit, WORD 16-bit,
 * LONG/BOOL 32-bit signed, handles pointers. 16-bit text is UTF-16 in
 * char16_t units; the platform's wide character type is never used. */
#ifndef ZQKUT_BASE_H
#define ZQKUT_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZQK_EXTERN_C extern "C"
#define ZQK_BEGIN_DECLS extern "C" {
#define ZQK_END_DECLS }
typedef char16_t ZQKWCHAR;
#else
#include <uchar.h>
#define ZQK_EXTERN_C
#define ZQK_BEGIN_DECLS
#define ZQK_END_DECLS
typedef char16_t ZQKWCHAR;
#endif

/* Marks a function of the published interface. */
#define ZQKAPI __attribute__((visibility("default")))

typedef uint32_t ZQKDWORD;
typedef uint16_t ZQKWORD;
typedef int32_t ZQKBOOL;
typedef void* ZQKHANDLE;

#endif
