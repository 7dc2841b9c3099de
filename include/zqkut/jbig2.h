/* The records a JBIG2 decoder stream (decoder type 23, one segment's data
 * part; ITU-T T.88) exchanges with its caller.
 *
 * Bitmaps are malloc'd records with a reference count. Every bitmap pointer
 * the decoder hands out (a symbol dictionary's exported symbols, a text
 * region's instances) carries one reference that the receiver releases:
 * when the count is 1, free rows and then the record; else decrement the
 * count. Bitmaps a caller passes in (input symbols) are borrowed. Counts are
 * not atomic: one thread releases a given bitmap at a time. */
#ifndef ZQKUT_JBIG2_H
#define ZQKUT_JBIG2_H

#include "zqkut/base.h"

typedef struct IOJbig2Bitmap {
  uint32_t width;        /* pixels */
  uint32_t height;       /* rows */
  uint32_t bytesPerRow;  /* (width + 7) / 8 */
  uint32_t refs;         /* reference count, at least 1 while the record lives */
  uint8_t* rows;         /* height x bytesPerRow; bit 7 of byte 0 is the leftmost pixel; 1 = black */
} IOJbig2Bitmap;

/* count bitmaps. A text region's open record (IOCompressParams.data) is an
 * array of list pointers ended by a null pointer or by reaching SBNUMSYMS
 * (param5) symbols; a symbol dictionary's is one list or null. */
typedef struct IOJbig2SymbolList {
  uint32_t count;
  IOJbig2Bitmap** symbols;
} IOJbig2SymbolList;

/* A text region's output: one 24-byte record per symbol instance, in the
 * decoded data as it lies in memory (little-endian here). */
typedef struct IOJbig2InstanceRecord {
  int32_t s;             /* along the strip: CURS after the reference-corner adjustment */
  int32_t t;             /* across the strips: STRIPT + CURT */
  uint32_t id;           /* index into the concatenated input symbols */
  uint32_t refined;      /* 1: bitmap made by refinement for this instance */
  IOJbig2Bitmap* bitmap; /* carries one reference */
} IOJbig2InstanceRecord;

#ifdef __cplusplus
static_assert(sizeof(IOJbig2Bitmap) == 24 && offsetof(IOJbig2Bitmap, rows) == 16, "IOJbig2Bitmap layout");
static_assert(sizeof(IOJbig2SymbolList) == 16 && offsetof(IOJbig2SymbolList, symbols) == 8, "IOJbig2SymbolList layout");
static_assert(sizeof(IOJbig2InstanceRecord) == 24 && offsetof(IOJbig2InstanceRecord, bitmap) == 16,
              "IOJbig2InstanceRecord layout");
#endif

#endif
