/* Compound files (OLE2): the spec records through which the stream layer
 * names a compound file and its children, and the two exported entry points.
 *
 * A document is written through: every change to its header, tables,
 * directory and data reaches the file at once; there is no commit. Files
 * whose byte-order mark is stored as bytes FF FE are read and written
 * big-endian. Storages and streams are stream handles (IOHandle); the root
 * storage owns the document, and closing it closes the document. */
#ifndef ZQKUT_OLE2_H
#define ZQKUT_OLE2_H

#include "zqkut/io.h"

/* The spec of kind 35 (IOSPEC_DOCUMENT): an opened stream, or a path. */
typedef struct O2DocumentSpec {
  IOHandle* handle;   /* an already opened stream, or null */
  char16_t path[256]; /* used only without a handle; empty: path[0] == 0 */
  uint32_t flags;     /* O2DOCSPEC_KEEPHANDLE */
} O2DocumentSpec;

/* The caller keeps the handle: the document never closes it. */
#define O2DOCSPEC_KEEPHANDLE 0x1u

/* The spec of kinds 11, 12, 33 and 34: a child of a storage. The name is
 * UTF-16 (at most 127 units and a terminator) through IOOpen, IOCreate and
 * the storage's named methods, 8-bit through a storage's Open operation. */
typedef struct O2ChildSpec {
  IOHandle* parent;   /* the storage whose child is meant */
  uint8_t name[256];
} O2ChildSpec;

/* grfMode bit of O2StgCreateStorageEx: the document lives in a temporary
 * file removed on close; the path is not used. */
#define O2STGM_DELETEONRELEASE 0x04000000u

ZQK_BEGIN_DECLS

/* Opens the compound file at the UTF-16 path: read-only when (grfMode & 3)
 * is 0, else writable. The five arguments after grfMode are not read.
 * *storage receives the root storage, null on failure. */
ZQKAPI IOERR O2StgOpenStorageEx(const char16_t* path, uint32_t grfMode, uint32_t format, uint32_t attributes,
                                void* options, void* reserved, const void* interfaceId, IOHandle** storage);
/* Creates a new compound file at the UTF-16 path (or, with
 * O2STGM_DELETEONRELEASE, in a temporary file removed on close). The five
 * arguments after grfMode are not read. *storage receives the root storage,
 * null on failure. */
ZQKAPI IOERR O2StgCreateStorageEx(const char16_t* path, uint32_t grfMode, uint32_t format, uint32_t attributes,
                                  void* options, void* security, const void* interfaceId, IOHandle** storage);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(O2DocumentSpec) == 528, "builder size of kind 35");
static_assert(offsetof(O2DocumentSpec, path) == 8 && offsetof(O2DocumentSpec, flags) == 520, "O2DocumentSpec fields");
static_assert(sizeof(O2ChildSpec) == 264 && offsetof(O2ChildSpec, name) == 8, "builder size of kinds 11, 12, 33, 34");
#endif

#endif
