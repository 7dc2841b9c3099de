/* UTERR: the toolkit's positive result codes, 0 meaning success. */
#ifndef ZQKUT_UTERR_H
#define ZQKUT_UTERR_H

#include "zqkut/base.h"

typedef uint32_t UTERR;

enum {
  UTERR_OK = 0,
  UTERR_OPENFAILED = 7,       /* an open failed (ERROR_OPEN_FAILED) */
  UTERR_NOMEMORY = 13,        /* out of memory (stream layer), null set */
  UTERR_BADARG = 15,          /* bad argument or name, value refused */
  UTERR_CANTOPEN = 16,        /* cannot open (file, member, storage file) */
  UTERR_GENERAL = 18,         /* general failure */
  UTERR_NOTFOUND = 25,        /* module or entry point not found, access refused */
  UTERR_OUTOFMEMORY = 30,     /* out of memory (Windows) */
  UTERR_EOF = 31,             /* end of file */
  UTERR_CANTCREATE = 34,      /* cannot create */
  UTERR_BUFFERTOOSMALL = 46,  /* buffer too small */
  UTERR_BADHANDLE = 257,      /* invalid handle */
  UTERR_NOTLOCKED = 260,      /* region not locked */
  UTERR_FILENOTFOUND = 323,   /* file or path not found, too many open files */
  UTERR_BADTEMPDIR = 325,     /* temporary directory refused (options) */
  UTERR_UNSUPPORTED = 326,    /* stream kind or open record not supported */
  UTERR_BADINFOID = 327,      /* information id unknown to the stream class */
  UTERR_BADPOSITION = 328,    /* position out of range */
  UTERR_NAMETOOLONG = 329,    /* name too long */
  UTERR_NETWORK = 1282,       /* unexpected network error */
  UTERR_NOCHARMAPFILE = 0x900,/* character-map file missing */
  UTERR_NOTOOLKITFLAG = 3840, /* string id lacks the toolkit flag 0x10000 */
  UTERR_STRINGMISSING = 3841  /* string found in neither string table */
};

/* Exception code of a bail-out for a given UTERR. */
#define UT_BAILOUT_EXCEPTION(code) (0xE0000000u | ((uint32_t)(code) & 0x0FFFFFFFu))

#endif
