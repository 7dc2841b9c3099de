/* Decoder streams: IOOpen kind 19 (IOSPEC_COMPRESS) presents an encoded,
 * compressed, encrypted or image-coded source as a plain, read-only,
 * seekable IOHandle.
 *
 * The stream decodes ahead only as far as a Read or Seek needs, into a
 * 256 KiB window; when the window is full everything but its last 128 KiB
 * moves to a spill stream created on first use, so any earlier position can
 * be read again without decoding again. The source is read through a 16 KiB
 * input buffer shared by every decoder type. Decoded offsets stop at
 * 4 GiB - 1 bytes; GetInfo IOINFO_SEEK64 answers IOERR_UNSUPPORTED.
 *
 * Ownership: the stream owns its window, input buffer, decoder state and
 * spill stream; the caller owns the source and whatever the open record's
 * data points to, and both must outlive the stream. Close never closes the
 * source; it leaves it positioned at offset 0. */
#ifndef ZQKUT_COMPRESS_H
#define ZQKUT_COMPRESS_H

#include "zqkut/io.h"

/* Decoder types of IOCompressParams.type. */
typedef uint32_t IOCompressType;
enum {
  IOCOMPRESS_ZLIB = 1,        /* zlib stream: 2-byte header, DEFLATE data */
  IOCOMPRESS_BASE64 = 2,      /* base64 lines */
  IOCOMPRESS_LZSS = 3,        /* LZSS with a 4 KiB ring */
  IOCOMPRESS_ASCII85 = 4,     /* ASCII85 */
  IOCOMPRESS_ASCIIHEX = 5,    /* ASCIIHex */
  IOCOMPRESS_RUNLENGTH = 6,   /* run-length: length byte, 128 ends */
  IOCOMPRESS_FLATE = 7,       /* zlib stream, byte-pull engine, row predictor */
  IOCOMPRESS_LZW = 8,         /* LZW 9-12 bits, row predictor */
  IOCOMPRESS_JPEG = 9,        /* sequential JPEG to samples */
  IOCOMPRESS_IMPLODE = 10,    /* PKWARE DCL implode */
  IOCOMPRESS_FAX = 11,        /* CCITT fax: MH, T.4 1-D and 2-D, T.6 */
  IOCOMPRESS_AMPLINE = 12,    /* '&'-line escaped text */
  IOCOMPRESS_RC4 = 13,        /* RC4 decryption */
  IOCOMPRESS_DEFLATE = 14,    /* raw DEFLATE, no header */
  IOCOMPRESS_UUENCODE = 15,   /* uuencode */
  IOCOMPRESS_XXENCODE = 16,   /* xxencode */
  IOCOMPRESS_BINHEX = 17,     /* BinHex 4.0 data fork */
  IOCOMPRESS_YENC = 18,       /* yEnc */
  IOCOMPRESS_BTOA = 19,       /* btoa */
  IOCOMPRESS_QP = 20,         /* quoted-printable */
  IOCOMPRESS_UTF7 = 21,       /* UTF-7 to 16-bit units */
  IOCOMPRESS_RTF = 22,        /* compressed RTF */
  IOCOMPRESS_JBIG2 = 23,      /* one JBIG2 segment */
  IOCOMPRESS_MSZIP = 24,      /* cabinet MSZIP: DEFLATE blocks behind "CK" */
  IOCOMPRESS_LZX = 25,        /* LZX */
  IOCOMPRESS_AES128 = 26,     /* AES-128 decryption */
  IOCOMPRESS_AES192 = 27,     /* AES-192 decryption */
  IOCOMPRESS_AES256 = 28,     /* AES-256 decryption */
  IOCOMPRESS_ZIPCRYPTO = 29   /* traditional PKWARE zip decryption */
};
#define IOCOMPRESS_LASTTYPE 29u

/* The kind-19 open record, filled by the caller. */
typedef struct IOCompressParams {
  IOHandle* source;   /* the stream to decode; never closed by the decoder stream */
  uint32_t openWord;  /* kept, not used (the library's own callers pass 0) */
  uint32_t type;      /* IOCompressType, 1 to 29 */
  uint32_t param4;    /* [4], [5], [6]: meaning belongs to the decoder type */
  uint32_t param5;
  uint32_t param6;
  void* data;         /* decoder-specific data (keys, tables), not owned */
} IOCompressParams;

/* Sizes of the window, of what a spill keeps in it, and of the input buffer. */
#define IOCOMPRESS_WINDOWSIZE 0x40000u
#define IOCOMPRESS_WINDOWKEEP 0x20000u
#define IOCOMPRESS_INPUTSIZE 16384u

/* The decoder stream object. Decoder types reach their input only through
 * the input fields (and IOSeekBuf, IOPeekBuf, IOCompressGetBits) and append
 * their output at window + windowFill. */
typedef struct IOCompressStream {
  IOHandle handle;        /* IOCompressClose, Read, Write, Seek, Tell, GetInfo, IOOpen, Seek64, Tell64 */
  IOHandle* source;       /* from the record */
  uint32_t type;          /* from the record */
  uint32_t openWord;      /* from the record */
  void* self;             /* this object's own block, freed by Close */
  uint8_t* windowAlloc;   /* the IOCOMPRESS_WINDOWSIZE window block ... */
  uint8_t* window;        /* ... and the window (the same block) */
  void* stateAlloc;       /* the decoder type's state record ... */
  void* state;            /* ... (null before the type's open, or for a type without state) */
  uint32_t windowBase;    /* decoded offset of window byte 0 = bytes moved to the spill */
  uint32_t windowFill;    /* decoded bytes held in the window */
  IOHandle* spill;        /* spill stream, null until the first spill */
  int64_t spillWritten;   /* bytes written to the spill (always windowBase) */
  int64_t position;       /* stream position of the next Read */
  uint8_t bitBuffer;      /* least-significant-bit-first reservoir of the input: */
  uint8_t bitCount;       /* bitCount (0 to 8) unread bits in the low bits of bitBuffer */
  uint8_t* inputAlloc;    /* the IOCOMPRESS_INPUTSIZE input block ... */
  uint8_t* input;         /* ... and the input buffer (the same block) */
  uint32_t inputHeld;     /* bytes in the input buffer */
  uint32_t inputIndex;    /* next unread byte */
  uint32_t inputBase;     /* source offset of input byte 0 */
  uint32_t inputShort;    /* non-zero when the last fill brought fewer than IOCOMPRESS_INPUTSIZE bytes */
  uint32_t param4;        /* from the record */
  uint32_t param5;
  uint32_t param6;
  void* data;             /* from the record */
} IOCompressStream;

ZQK_BEGIN_DECLS

/* The stream's operations (the slots of its IOHandle). Read serves any
 * position up to the decoded total, decoding forward as needed; Seek and
 * Seek64 decode forward to reach a target beyond what is decoded (origin 2
 * decodes everything); Write writes nothing (*put = 0, IOERR_UNSUPPORTED);
 * Close returns 0. Decoder failures are returned as they come: negative
 * IOERR codes, and the positive code 18 from the DEFLATE tree builder. */
ZQKAPI IOERR IOCompressClose(IOHandle* h);
ZQKAPI IOERR IOCompressRead(IOHandle* h, void* buffer, uint32_t count, uint32_t* got);
ZQKAPI IOERR IOCompressWrite(IOHandle* h, const void* buffer, uint32_t count, uint32_t* put);
ZQKAPI IOERR IOCompressSeek(IOHandle* h, uint16_t origin, int32_t offset);
ZQKAPI IOERR IOCompressTell(IOHandle* h, uint32_t* position);
ZQKAPI IOERR IOCompressGetInfo(IOHandle* h, uint32_t id, void* out);
ZQKAPI IOERR IOCompressSeek64(IOHandle* h, uint16_t origin, int64_t offset);
ZQKAPI IOERR IOCompressTell64(IOHandle* h, uint64_t* position);

/* Called by a decoder type when the window is full: moves all but the last
 * IOCOMPRESS_WINDOWKEEP bytes to the spill stream (created on first use).
 * 0; -1 when the window holds fewer than IOCOMPRESS_WINDOWKEEP bytes, when
 * the decoded total has reached 4 GiB - 1 or when the spill took fewer bytes
 * than given; or the spill stream's code. The window is unchanged on failure. */
ZQKAPI IOERR IOCompressSpill(IOCompressStream* s);

/* Reads n bits of input, least significant bit first: bit k of the result
 * goes to out[k / 8], bit k % 8; the result fills (n + 7) / 8 bytes of out.
 * 0; -9 when the source ends first (the bits gathered are lost); -1 without
 * an input buffer; or the source's failure. */
ZQKAPI IOERR IOCompressGetBits(IOCompressStream* s, uint8_t n, uint8_t* out);

/* Moves the input position: origin 1 relative to the next unconsumed byte
 * (inside the buffer only the index moves), origins 0 and 2 as the source's
 * Seek takes them. Then the buffer is filled from there. 0, or the source's
 * failure (the buffer unchanged when the seek itself failed). */
ZQKAPI IOERR IOSeekBuf(IOCompressStream* s, uint16_t origin, int32_t offset);

/* *position = the source offset of the next unconsumed input byte. 0. */
ZQKAPI IOERR IOTellBuf(IOCompressStream* s, uint32_t* position);

/* Copies the next n input bytes to dst without consuming them; *got tells
 * how many came (fewer when the source ends). 0; -1 without an input buffer;
 * or the source's failure (also of the seek back when the peek ran past the
 * buffer). */
ZQKAPI IOERR IOPeekBuf(IOCompressStream* s, uint8_t* dst, uint32_t n, uint32_t* got);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(IOCompressParams) == 40 && offsetof(IOCompressParams, type) == 12 &&
                  offsetof(IOCompressParams, param4) == 16 && offsetof(IOCompressParams, data) == 32,
              "IOCompressParams: [4], [5], [6] are the record's 32-bit words 4 to 6");
static_assert(offsetof(IOCompressStream, handle) == 0 && sizeof(IOCompressStream) <= 256,
              "the decoder stream starts with its handle and fits its 256-byte block");
#endif

#endif
