/* COM-shaped objects that callers hand to the stream layer: IOOpen kind 10
 * wraps an IStream, kind 14 an IStorage, as stream handles; the children of a
 * wrapped storage open through the wrapper's Open operation, IOObjectOpen.
 *
 * There is no COM on this platform. These are the library's own declarations
 * of the few COM types it calls, laid out as COM lays them out on x86-64: an
 * object is a pointer to its method table, whose slots follow IUnknown's
 * (QueryInterface, AddRef, Release) and then the interface's in COM's full
 * order, each taking the object first. A C object with such a table, or a
 * C++ class whose virtual functions come in that order (no virtual
 * destructor), can be handed in. The library calls AddRef and Release,
 * ISequentialStream Read and Write, IStream Seek, and IStorage OpenStream,
 * OpenStorage and Stat (always with STATFLAG_NONAME: it never frees a name);
 * the other slots are only declared so that the tables have their full
 * layout. Names are UTF-16 (OLECHAR is char16_t). */
#ifndef ZQKUT_COM_H
#define ZQKUT_COM_H

#include "zqkut/io.h"

typedef int32_t HRESULT;
typedef char16_t OLECHAR;
typedef OLECHAR** SNB;

/* A class or interface id, as stored in files and memory (16 bytes). */
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

/* 100 ns units since 1601 (UTC), as two halves. */
typedef struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
} FILETIME;

/* What Stat describes (80 bytes). With STATFLAG_NONAME pwcsName stays null. */
typedef struct STATSTG {
  OLECHAR* pwcsName;
  uint32_t type; /* STGTY_* */
  uint64_t cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  uint32_t grfMode;
  uint32_t grfLocksSupported;
  CLSID clsid;
  uint32_t grfStateBits;
  uint32_t reserved;
} STATSTG;

#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef S_FALSE
#define S_FALSE ((HRESULT)1)
#endif
#ifndef E_PENDING
#define E_PENDING ((HRESULT)0x8000000Au)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005u)
#endif
#ifndef STG_E_FILENOTFOUND
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002u)
#endif

/* Access and sharing bits of grfMode. */
#define STGM_READ 0x0u
#define STGM_WRITE 0x1u
#define STGM_READWRITE 0x2u
#define STGM_SHARE_EXCLUSIVE 0x10u

/* Seek origins (dwOrigin). */
#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u

/* Stat flags and element types. */
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u
#define STGTY_STORAGE 1u
#define STGTY_STREAM 2u

typedef struct IUnknown IUnknown;
typedef struct IStream IStream;
typedef struct IStorage IStorage;
typedef struct IEnumSTATSTG IEnumSTATSTG; /* not called by the library */

typedef struct IUnknownVtbl {
  HRESULT (*QueryInterface)(IUnknown* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(IUnknown* This);
  uint32_t (*Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
  const IUnknownVtbl* lpVtbl;
};

/* IUnknown, ISequentialStream (Read, Write), then IStream. */
typedef struct IStreamVtbl {
  HRESULT (*QueryInterface)(IStream* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(IStream* This);
  uint32_t (*Release)(IStream* This);
  /* S_OK; S_FALSE or a failure with *pcbRead bytes read (pcbRead may be null). */
  HRESULT (*Read)(IStream* This, void* pv, uint32_t cb, uint32_t* pcbRead);
  HRESULT (*Write)(IStream* This, const void* pv, uint32_t cb, uint32_t* pcbWritten);
  /* plibNewPosition may be null. */
  HRESULT (*Seek)(IStream* This, int64_t dlibMove, uint32_t dwOrigin, uint64_t* plibNewPosition);
  HRESULT (*SetSize)(IStream* This, uint64_t libNewSize);
  HRESULT (*CopyTo)(IStream* This, IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten);
  HRESULT (*Commit)(IStream* This, uint32_t grfCommitFlags);
  HRESULT (*Revert)(IStream* This);
  HRESULT (*LockRegion)(IStream* This, uint64_t libOffset, uint64_t cb, uint32_t dwLockType);
  HRESULT (*UnlockRegion)(IStream* This, uint64_t libOffset, uint64_t cb, uint32_t dwLockType);
  HRESULT (*Stat)(IStream* This, STATSTG* pstatstg, uint32_t grfStatFlag);
  HRESULT (*Clone)(IStream* This, IStream** ppstm);
} IStreamVtbl;
struct IStream {
  const IStreamVtbl* lpVtbl;
};

/* IUnknown, then IStorage. On success the opened object comes with one
 * reference for the caller; on failure the out pointer is null. */
typedef struct IStorageVtbl {
  HRESULT (*QueryInterface)(IStorage* This, const IID* riid, void** ppvObject);
  uint32_t (*AddRef)(IStorage* This);
  uint32_t (*Release)(IStorage* This);
  HRESULT (*CreateStream)(IStorage* This, const OLECHAR* pwcsName, uint32_t grfMode, uint32_t reserved1,
                          uint32_t reserved2, IStream** ppstm);
  HRESULT (*OpenStream)(IStorage* This, const OLECHAR* pwcsName, void* reserved1, uint32_t grfMode,
                        uint32_t reserved2, IStream** ppstm);
  HRESULT (*CreateStorage)(IStorage* This, const OLECHAR* pwcsName, uint32_t grfMode, uint32_t reserved1,
                           uint32_t reserved2, IStorage** ppstg);
  HRESULT (*OpenStorage)(IStorage* This, const OLECHAR* pwcsName, IStorage* pstgPriority, uint32_t grfMode,
                         SNB snbExclude, uint32_t reserved, IStorage** ppstg);
  HRESULT (*CopyTo)(IStorage* This, uint32_t ciidExclude, const IID* rgiidExclude, SNB snbExclude,
                    IStorage* pstgDest);
  HRESULT (*MoveElementTo)(IStorage* This, const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName,
                           uint32_t grfFlags);
  HRESULT (*Commit)(IStorage* This, uint32_t grfCommitFlags);
  HRESULT (*Revert)(IStorage* This);
  HRESULT (*EnumElements)(IStorage* This, uint32_t reserved1, void* reserved2, uint32_t reserved3,
                          IEnumSTATSTG** ppenum);
  HRESULT (*DestroyElement)(IStorage* This, const OLECHAR* pwcsName);
  HRESULT (*RenameElement)(IStorage* This, const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName);
  HRESULT (*SetElementTimes)(IStorage* This, const OLECHAR* pwcsName, const FILETIME* pctime,
                             const FILETIME* patime, const FILETIME* pmtime);
  HRESULT (*SetClass)(IStorage* This, const CLSID* clsid);
  HRESULT (*SetStateBits)(IStorage* This, uint32_t grfStateBits, uint32_t grfMask);
  HRESULT (*Stat)(IStorage* This, STATSTG* pstatstg, uint32_t grfStatFlag);
} IStorageVtbl;
struct IStorage {
  const IStorageVtbl* lpVtbl;
};

ZQK_BEGIN_DECLS

/* The Open operation of the COM stream and storage wrappers. Kinds 11 (child
 * stream) and 12 (child storage) take an O2ChildSpec whose parent is a
 * wrapped storage (kind 14, or a child storage opened here) and whose name is
 * 8-bit text in the ANSI code page, terminated within its 256 bytes; the
 * flags need IOOPEN_READ, IOOPEN_WRITE or both (else -4). The child comes
 * back wrapped (GetInfo IOINFO_KIND 10 or 14, IOINFO_SPEC its kind 11 or 12
 * record). -1 when the storage refuses the child, -4 for a parent that is no
 * wrapped storage, -17 for a name without its terminator. Every other kind
 * goes to IOOpen unchanged. On failure *out is unchanged and nothing is
 * left open. */
ZQKAPI IOERR IOObjectOpen(IOHandle** out, uint32_t kind, void* spec, uint32_t flags);

ZQK_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
                  offsetof(GUID, Data4) == 8,
              "GUID layout");
static_assert(sizeof(FILETIME) == 8 && offsetof(FILETIME, dwHighDateTime) == 4, "FILETIME layout");
static_assert(sizeof(STATSTG) == 80 && offsetof(STATSTG, type) == 8 && offsetof(STATSTG, cbSize) == 16 &&
                  offsetof(STATSTG, mtime) == 24 && offsetof(STATSTG, ctime) == 32 && offsetof(STATSTG, atime) == 40 &&
                  offsetof(STATSTG, grfMode) == 48 && offsetof(STATSTG, grfLocksSupported) == 52 &&
                  offsetof(STATSTG, clsid) == 56 && offsetof(STATSTG, grfStateBits) == 72 &&
                  offsetof(STATSTG, reserved) == 76,
              "STATSTG layout");
static_assert(sizeof(IUnknownVtbl) == 3 * sizeof(void*), "IUnknown slots");
static_assert(sizeof(IStreamVtbl) == 14 * sizeof(void*) && offsetof(IStreamVtbl, Read) == 3 * sizeof(void*) &&
                  offsetof(IStreamVtbl, Seek) == 5 * sizeof(void*) && offsetof(IStreamVtbl, Stat) == 12 * sizeof(void*),
              "IStream slots in COM order");
static_assert(sizeof(IStorageVtbl) == 18 * sizeof(void*) &&
                  offsetof(IStorageVtbl, OpenStream) == 4 * sizeof(void*) &&
                  offsetof(IStorageVtbl, OpenStorage) == 6 * sizeof(void*) &&
                  offsetof(IStorageVtbl, Stat) == 17 * sizeof(void*),
              "IStorage slots in COM order");
static_assert(sizeof(IStream) == sizeof(void*) && sizeof(IStorage) == sizeof(void*), "an object starts with its table");
#endif

#endif
