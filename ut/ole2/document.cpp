// The compound-file document: open, create and close, and the layer's result
// codes. Format: [MS-CFB] (the whole file). A new document is written data
// first: FAT sector 0 and directory sector 1, then the header that points to
// them.
#include "ole2/document.h"

#include "foundation/guard.h"
#include "ole2/file.h"
#include "ole2/storage.h"
#include "zqkut/list.h"

namespace zqk::ole2 {

namespace {

// Opens, creates and closes a compound-file document, which is a single heap block holding the
// header, block, FAT and directory managers. Open and create share one path: newDocument clears
// the block, a file is attached, the managers are set up in dependency order, and makeRoot wraps
// the result in a root storage. Until that last step succeeds, a DocumentTeardown on the stack
// owns the document, so an early return releases it. Managers report O2Result codes, which
// O2MapError turns into the IOERR values callers see.
const char kSource[] = "ole2_document";
constexpr uint32_t kRootRecordSize = 528;

// Releases everything a document holds; the file is closed when asked.
void tearDown(O2Document* doc, bool closeFile) {
  O2HeaderReset(&doc->header);
  O2FatDestroy(&doc->fat);
  O2DirectoryDestroy(&doc->directory);
  O2BlockManagerReset(&doc->blocks);
  if (doc->file && closeFile) doc->file->Close(doc->file);
  // The block's address is copied out first because doc->allocation lies inside the memory being
  // unlocked and freed.
  void* block = doc->allocation;
  O2MemUnlock(block, kSource, __LINE__);
  O2MemFree(block, kSource, __LINE__);
}

// Tears a document down unless released: for open and create, whether they
// fail by a code or by an exception. A file the caller handed in stays open
// under mode flag 1.
class DocumentTeardown {
 public:
  explicit DocumentTeardown(O2Document* doc) : doc_(doc) {}
  ~DocumentTeardown() {
    // A file the document opened or created itself is always closed: the
    // caller never saw it.
    if (doc_) tearDown(doc_, doc_->ownsFile && (doc_->openedFile || !(doc_->mode & kO2ModeKeepFile)));
  }
  void release() { doc_ = nullptr; }
  DocumentTeardown(const DocumentTeardown&) = delete;
  DocumentTeardown& operator=(const DocumentTeardown&) = delete;

 private:
  O2Document* doc_;
};

// A cleared document on the heap, or the failure code.
IOERR newDocument(uint32_t mode, O2Document** out) {
  void* block = O2MemAlloc(sizeof(O2Document), kSource, __LINE__);
  if (!block) return O2MapError(kO2AllocFailed);
  auto* doc = static_cast<O2Document*>(O2MemLock(block, kSource, __LINE__));
  if (!doc) {
    O2MemFree(block, kSource, __LINE__);
    return O2MapError(kO2LockFailed);
  }
  // Teardown may run before any manager is initialised and relies on these zeros: a null file is
  // not closed, and an empty FAT cache gives its free loop nothing to do.
  std::memset(doc, 0, sizeof *doc);
  doc->allocation = block;
  doc->mode = mode;
  *out = doc;
  return 0;
}

IOERR openDocumentFile(O2Document* doc, uint32_t specType, const void* spec) {
  const bool readOnly = doc->mode & kO2ModeReadOnly;
  if (specType == IOSPEC_DOCUMENT) {
    const auto* ds = static_cast<const O2DocumentSpec*>(spec);
    if (ds->handle) {
      doc->file = ds->handle;
      // With O2DOCSPEC_KEEPHANDLE the handle is never closed here. Without it, a failed open
      // closes the handle unless mode flag 1 is set, while O2DocumentClose closes it whatever the
      // mode, since openedFile stays 0.
      doc->ownsFile = (ds->flags & O2DOCSPEC_KEEPHANDLE) ? 0 : 1;
      return 0;
    }
    if (ds->path[0] == 0) return O2MapError(kO2BadParameter);
    specType = IOSPEC_UNICODEPATH;
    spec = ds->path;
  }
  IOERR rc = O2OpenDocumentFile(specType, spec, readOnly, &doc->file);
  if (rc == 0) doc->ownsFile = doc->openedFile = 1;
  return rc;
}

// Mode flag 4 takes precedence over the spec, so neither its handle nor its path is used.
// Otherwise a handle is adopted only together with O2DOCSPEC_KEEPHANDLE; ownsFile then stays 0 and
// the caller keeps the file. A document spec with an empty path gets a temporary file, whereas
// open refuses one.
IOERR createDocumentFile(O2Document* doc, uint32_t specType, const void* spec) {
  if (specType == IOSPEC_DOCUMENT) {
    const auto* ds = static_cast<const O2DocumentSpec*>(spec);
    if (ds->handle && (ds->flags & O2DOCSPEC_KEEPHANDLE) && !(doc->mode & kO2ModeTemporary)) {
      doc->file = ds->handle;
      return 0;
    }
  }
  IOERR rc;
  const uint32_t keep = doc->mode & kO2ModeKeepFile;
  if (doc->mode & kO2ModeTemporary) {
    rc = O2CreateTempFile(true, &doc->file);
  } else if (specType == IOSPEC_DOCUMENT) {
    const auto* ds = static_cast<const O2DocumentSpec*>(spec);
    rc = ds->path[0] ? O2CreateDocumentFile(IOSPEC_UNICODEPATH, ds->path, keep | 0x13, &doc->file)
                     : O2CreateTempFile(false, &doc->file);
  } else {
    rc = O2CreateDocumentFile(specType, spec, keep | 0x1B, &doc->file);
  }
  if (rc == 0) doc->ownsFile = doc->openedFile = 1;
  return rc;
}

// The root storage over the document: a 528-byte record whose first field
// is the document.
IOERR makeRoot(O2Document* doc, IOHandle** root) {
  void* record = O2MemAlloc(kRootRecordSize, kSource, __LINE__);
  if (!record) return O2MapError(kO2AllocFailed);
  std::memset(record, 0, kRootRecordSize);
  // This copies the pointer itself, not the document, so the record is valid only as long as the
  // document is.
  std::memcpy(record, &doc, sizeof doc);
  IOHandle* storage = nullptr;
  if (IOERR rc = O2StorageCreateObject(&storage, record, kO2RootStorage)) return rc;
  doc->root = storage;
  *root = storage;
  return 0;
}

// The managers over an opened or new file.
O2Result loadManagers(O2Document* doc, bool readOnly) {
  // The block manager comes first because O2FatInit compares its block size with the header's
  // sector size and reads tables through it. O2FatInit also loads the directory chain that
  // O2DirectoryOpen is handed.
  if (O2Result rc = O2BlockManagerInit(&doc->blocks, doc->file, O2HeaderGetSectorSize(&doc->header),
                                       O2HeaderGetMiniSectorSize(&doc->header), readOnly))
    return rc;
  if (O2Result rc = O2FatInit(&doc->fat, &doc->directory, &doc->blocks, &doc->header,
                              readOnly ? kFatModeReadOnly : kFatModeWritable))
    return rc;
  return O2DirectoryOpen(&doc->directory, &doc->fat.directoryChain, &doc->blocks, &doc->fat, readOnly,
                         doc->header.byteOrder);
}

// FAT sector 0 of a new file: sector 0 itself, the directory at 1, the rest
// free.
O2Result writeFirstFat(O2Document* doc) {
  uint8_t sector[kMaxSectorSize];
  // Bytes of 0xFF make each entry read as free. Entry 0 (bytes 0 to 3) then marks the FAT sector,
  // and entry 1 (bytes 4 to 7) ends the directory's one-sector chain.
  std::memset(sector, 0xFF, sizeof sector);
  O2Store32(sector, kFatSectorMark, doc->header.byteOrder);
  O2Store32(sector + 4, kEndOfChain, doc->header.byteOrder);
  return O2BlockWrite(&doc->blocks, 0, sector);
}

}  // namespace

// Codes without a case, such as kO2InvalidState, become -1, so callers cannot tell them apart by
// the result.
int32_t O2MapError(O2Result code) {
  switch (code) {
    case kO2Ok: return 0;
    case kO2BadParameter: return -4;
    case kO2BadFileSize: return -12;
    case kO2LockFailed: return -11;
    case kO2ShortWrite: return -15;
    case kO2ShortRead: return -14;
    case kO2AllocFailed: return -3;
    case kO2CannotExpand: return -16;
    case kO2EndOfFile: return -9;
    default: return -1;
  }
}

const char* O2ErrorText(O2Result code) {
  static const char* const kTexts[] = {"Ok", "Bad Parameter", "Bad file size", "Invalid state",
                                       "Lock failed", "Short write", "Short read", "Allocation failed",
                                       "Unable to expand file on disk", "Unknown", "Duplicate directory entry",
                                       "End of file"};
  // The texts are indexed by code, so their order must follow the code values. Codes 0 to 11 have
  // a text; 12 and above give "Unknown".
  return code < sizeof kTexts / sizeof kTexts[0] ? kTexts[code] : "Unknown";
}

IOERR O2DocumentOpen(IOHandle** root, uint32_t specType, const void* spec, uint32_t mode) {
  if (root) *root = nullptr;
  if (!root || !spec) return O2MapError(kO2BadParameter);
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Document* doc = nullptr;
    // The mask drops flags that do not apply to opening, so a temporary flag passed here has no
    // effect.
    if (IOERR rc = newDocument(mode & (kO2ModeKeepFile | kO2ModeReadOnly), &doc)) return rc;
    DocumentTeardown teardown(doc);
    const bool readOnly = doc->mode & kO2ModeReadOnly;
    if (IOERR rc = openDocumentFile(doc, specType, spec)) return rc;
    O2Result rc = O2HeaderRead(&doc->header, doc->file);
    doc->header.readOnly = readOnly;
    if (rc == kO2Ok) rc = loadManagers(doc, readOnly);
    // This must follow the directory's setup: it reads the root entry to find the mini stream, and
    // skips the mini FAT when the root's size is 0.
    if (rc == kO2Ok) rc = O2FatLoad(&doc->fat);
    if (rc != kO2Ok) return O2MapError(rc);
    if (IOERR made = makeRoot(doc, root)) return made;
    // From here the root storage is responsible for closing the document, so the guard must let
    // go.
    teardown.release();
    return 0;
  });
}

IOERR O2DocumentCreate(IOHandle** root, uint32_t specType, const void* spec, uint32_t mode) {
  if (root) *root = nullptr;
  if (!root || !spec) return O2MapError(kO2BadParameter);
  return guardExport<IOERR>(-1, [&](IOERR&) -> IOERR {
    O2Document* doc = nullptr;
    if (IOERR rc = newDocument(mode & (kO2ModeKeepFile | kO2ModeTemporary), &doc)) return rc;
    DocumentTeardown teardown(doc);
    if (IOERR rc = createDocumentFile(doc, specType, spec)) return rc;
    O2Result rc = O2HeaderInitNew(&doc->header, doc->file);
    if (rc == kO2Ok)
      rc = O2BlockManagerInit(&doc->blocks, doc->file, O2HeaderGetSectorSize(&doc->header),
                              O2HeaderGetMiniSectorSize(&doc->header), false);
    // Sectors 0 and 1 must exist before O2FatInit, which rejects a chain sector at or beyond the
    // block count.
    if (rc == kO2Ok) rc = O2BlockEnsureCount(&doc->blocks, 2);
    if (rc == kO2Ok) rc = writeFirstFat(doc);
    // O2FatInit scans the FAT sector just written. With 512-byte sectors it has 128 entries, so
    // sectors 2 to 127 become free; they are pushed highest first and taken from the end, so
    // sector 2 is allocated first.
    if (rc == kO2Ok) rc = O2FatInit(&doc->fat, &doc->directory, &doc->blocks, &doc->header, kFatModeWritable);
    if (rc == kO2Ok)
      rc = O2DirectoryCreate(&doc->directory, &doc->fat.directoryChain, &doc->blocks, &doc->fat,
                             doc->header.byteOrder);
    if (rc == kO2Ok) rc = O2HeaderWrite(&doc->header);
    if (rc == kO2Ok) rc = O2FatLoad(&doc->fat);
    if (rc != kO2Ok) return O2MapError(rc);
    if (IOERR made = makeRoot(doc, root)) return made;
    teardown.release();
    return 0;
  });
}

// The document's memory is freed too, so doc is invalid afterwards. No directory flush is
// requested here; changed entries must be written beforehand.
IOERR O2DocumentClose(O2Document* doc) {
  if (!doc) return O2MapError(kO2BadParameter);
  tearDown(doc, doc->ownsFile);
  return 0;
}

// Returns the internal code, not a mapped IOERR. An existing mini FAT is left alone; otherwise one
// sector is added, which a read-only document answers with kO2BadParameter.
O2Result O2DocumentEnsureMiniFat(O2Document* doc) {
  if (!doc) return kO2BadParameter;
  return O2FatEnsureMiniFat(&doc->fat);
}

}  // namespace zqk::ole2
