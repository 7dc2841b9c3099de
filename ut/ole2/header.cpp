// Compound-file header: reading, checking, new-file values, writing and the
// debug dump. Format: [MS-CFB] Compound File Binary File Format, section 2.2
// (header). Deliberate differences: sector shifts outside 7-12 (a directory
// sector must hold at least one 128-byte entry) and mini shifts outside 6 up
// to the sector shift are refused, so no size is zero and no shift reaches 32.
#include "ole2/header.h"

#include <cinttypes>

namespace zqk::ole2 {

// Turns the fixed-size header at the start of a compound file into an O2Header and back, and holds
// the file helpers this needs. Reading and new-file setup both clear the struct first, fill it and
// end in the same shift check. Writing runs the other way: the struct is laid out in a raw buffer,
// which goes to offset 0 in one call. Multi-byte fields pass through loads and stores that take
// the document's byte-order mark, so the mark must be settled before any of them is decoded.
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

namespace {

// Asked again on each seek and tell, as nothing is cached. A nonzero answer selects Seek and Tell,
// zero selects Seek64 and Tell64.
bool use32BitSeek(IOHandle* file) { return file->GetInfo(file, 24, nullptr) != 0; }

// Class id: u32, u16, u16 follow the byte order, the last 8 bytes never do.
void convertClassId(uint8_t* dst, const uint8_t* src, uint16_t from, uint16_t to) {
  // The result is built in a temporary, so dst and src may be the same buffer.
  uint8_t tmp[16];
  O2Store32(tmp, O2Load32(src, from), to);
  O2Store16(tmp + 4, O2Load16(src + 4, from), to);
  O2Store16(tmp + 6, O2Load16(src + 6, from), to);
  std::memcpy(tmp + 8, src + 8, 8);
  std::memcpy(dst, tmp, 16);
}

// Checks the two shifts alone; counts and start sectors pass through unchecked.
O2Result headerCheck(const O2Header* h) {
  if (h->sectorShift < 7 || h->sectorShift > 12) return kO2BadParameter;
  if (h->miniSectorShift < 6 || h->miniSectorShift > h->sectorShift) return kO2BadParameter;
  return kO2Ok;
}

}  // namespace

// Offsets are absolute. The limit is tested before the cast, since a larger value would turn
// negative: 0x80000000 is refused with the 32-bit Seek but accepted with Seek64.
O2Result O2FileSeek(IOHandle* file, uint64_t offset) {
  if (use32BitSeek(file)) {
    if (offset > INT32_MAX) return kO2BadParameter;
    return file->Seek(file, 0, static_cast<int32_t>(offset)) == 0 ? kO2Ok : kO2Unknown;
  }
  if (offset > INT64_MAX) return kO2BadParameter;
  return file->Seek64(file, 0, static_cast<int64_t>(offset)) == 0 ? kO2Ok : kO2Unknown;
}

O2Result O2FileTell(IOHandle* file, uint64_t* position) {
  if (use32BitSeek(file)) {
    uint32_t pos = 0;
    if (file->Tell(file, &pos) != 0) return kO2Unknown;
    *position = pos;
    return kO2Ok;
  }
  return file->Tell64(file, position) == 0 ? kO2Ok : kO2Unknown;
}

// Measures by seeking to the end and reading the position there, then rewinds to 0. The caller's
// old position is lost, and *size is already set if only the rewind fails.
O2Result O2FileSize(IOHandle* file, uint64_t* size) {
  const bool narrow = use32BitSeek(file);
  if ((narrow ? file->Seek(file, 2, 0) : file->Seek64(file, 2, 0)) != 0 || O2FileTell(file, size) != kO2Ok)
    return kO2BadFileSize;
  return O2FileSeek(file, 0);
}

// Loops because one Read may deliver less than asked. Reaching the end early is still kO2Ok, so
// callers must compare *got with count.
O2Result O2FileRead(IOHandle* file, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  while (*got < count) {
    uint32_t n = 0;
    int32_t rc = file->Read(file, static_cast<uint8_t*>(buffer) + *got, count - *got, &n);
    // Keeps *got within count; otherwise count - *got would wrap around and the next read would
    // run past the buffer.
    if (n > count - *got) n = count - *got;
    *got += n;
    // Code -9 is not treated as a failure: bytes that came with it count, and the loop ends once a
    // read brings none.
    if (rc != 0 && rc != -9) return kO2ShortRead;
    if (n == 0) break;
  }
  return kO2Ok;
}

O2Result O2FileWrite(IOHandle* file, const void* buffer, uint32_t count, uint32_t* put) {
  *put = 0;
  while (*put < count) {
    uint32_t n = 0;
    int32_t rc = file->Write(file, static_cast<const uint8_t*>(buffer) + *put, count - *put, &n);
    if (n > count - *put) n = count - *put;
    *put += n;
    // Unlike in reading, no progress is an error here, which also keeps the loop from running
    // forever. *put tells how much was written before the failure.
    if (rc != 0 || n == 0) return kO2ShortWrite;
  }
  return kO2Ok;
}

void O2HexDump(FILE* out, const void* data, uint32_t length) {
  if (!out) return;
  const auto* p = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i)
    std::fprintf(out, "%2.2X%s", p[i], (i % 16 == 15 || i + 1 == length) ? "\n" : " ");
}

// Also clears file and readOnly, so a caller must set readOnly after O2HeaderRead or
// O2HeaderInitNew, not before.
void O2HeaderReset(O2Header* header) { std::memset(header, 0, sizeof *header); }

O2Result O2HeaderRead(O2Header* h, IOHandle* file) {
  O2HeaderReset(h);
  h->file = file;
  uint8_t raw[kHeaderSize];
  std::memset(raw, 0xFF, sizeof raw);
  uint32_t got = 0;
  if (O2FileSeek(file, 0) != kO2Ok || O2FileRead(file, raw, kHeaderSize, &got) != kO2Ok) return kO2ShortRead;
  // A file shorter than the header ends here with kO2BadParameter, not kO2ShortRead, because
  // O2FileRead reports success at the end of the file.
  if (got < kHeaderSize || std::memcmp(raw, kSignature, 8) != 0) return kO2BadParameter;
  // Bytes FF FE: big-endian. The mark stays as read; any other value is a
  // little-endian file.
  uint16_t asRead = static_cast<uint16_t>(raw[28] | raw[29] << 8);
  uint16_t mark = asRead == 0xFEFF ? asRead : kLittleEndianMark;
  std::memcpy(h->signature, raw, 8);
  // The class id is held little-endian in memory whatever the file's order; O2HeaderStore converts
  // it back.
  convertClassId(h->classId, raw + 8, mark, kLittleEndianMark);
  h->minorVersion = O2Load16(raw + 24, mark);
  h->majorVersion = O2Load16(raw + 26, mark);
  h->byteOrder = mark;
  h->sectorShift = O2Load16(raw + 30, mark);
  h->miniSectorShift = O2Load16(raw + 32, mark);
  // This and the other fields copied as plain bytes are never swapped, so they return to the file
  // unchanged.
  std::memcpy(h->reserved34, raw + 34, 2);
  std::memcpy(h->reserved36, raw + 36, 4);
  std::memcpy(h->directorySectors, raw + 40, 4);
  h->fatCount = O2Load32(raw + 44, mark);
  h->directoryStart = O2Load32(raw + 48, mark);
  std::memcpy(h->transaction, raw + 52, 4);
  h->miniCutoff = O2Load32(raw + 56, mark);
  h->miniFatStart = O2Load32(raw + 60, mark);
  h->miniFatCount = O2Load32(raw + 64, mark);
  h->difatStart = O2Load32(raw + 68, mark);
  h->difatCount = O2Load32(raw + 72, mark);
  // The entries run from offset 76; the last, k = 108, is at 76 + 432 = 508.
  for (uint32_t k = 0; k < kHeaderDifatEntries; ++k) h->difat[k] = O2Load32(raw + 76 + 4 * k, mark);
  // The check comes last, so a refused header leaves h filled in.
  return headerCheck(h);
}

// Only fills the struct; nothing is written. The values describe 512-byte sectors (1 << 9) and
// 64-byte mini sectors (1 << 6), with the one FAT sector at 0 and the directory at 1.
O2Result O2HeaderInitNew(O2Header* h, IOHandle* file) {
  O2HeaderReset(h);
  h->file = file;
  std::memcpy(h->signature, kSignature, 8);
  h->minorVersion = 0x003E;
  h->majorVersion = 3;
  h->byteOrder = kLittleEndianMark;
  h->sectorShift = 9;
  h->miniSectorShift = 6;
  h->fatCount = 1;
  h->directoryStart = 1;
  h->miniCutoff = 4096;
  h->miniFatStart = kEndOfChain;
  h->difatStart = kEndOfChain;
  h->difat[0] = 0;
  for (uint32_t k = 1; k < kHeaderDifatEntries; ++k) h->difat[k] = kFreeSector;
  return headerCheck(h);
}

void O2HeaderStore(const O2Header* h, uint8_t raw[kHeaderSize]) {
  uint16_t mark = h->byteOrder;
  std::memcpy(raw, h->signature, 8);
  convertClassId(raw + 8, h->classId, kLittleEndianMark, mark);
  O2Store16(raw + 24, h->minorVersion, mark);
  O2Store16(raw + 26, h->majorVersion, mark);
  // The mark is written byte by byte so that it reads back as the same value: FF FE gives 0xFEFF
  // again.
  if (isBigEndian(mark)) {
    raw[28] = 0xFF;
    raw[29] = 0xFE;
  } else {
    raw[28] = 0xFE;
    raw[29] = 0xFF;
  }
  O2Store16(raw + 30, h->sectorShift, mark);
  O2Store16(raw + 32, h->miniSectorShift, mark);
  std::memcpy(raw + 34, h->reserved34, 2);
  std::memcpy(raw + 36, h->reserved36, 4);
  std::memcpy(raw + 40, h->directorySectors, 4);
  O2Store32(raw + 44, h->fatCount, mark);
  O2Store32(raw + 48, h->directoryStart, mark);
  std::memcpy(raw + 52, h->transaction, 4);
  O2Store32(raw + 56, h->miniCutoff, mark);
  O2Store32(raw + 60, h->miniFatStart, mark);
  O2Store32(raw + 64, h->miniFatCount, mark);
  O2Store32(raw + 68, h->difatStart, mark);
  O2Store32(raw + 72, h->difatCount, mark);
  for (uint32_t k = 0; k < kHeaderDifatEntries; ++k) O2Store32(raw + 76 + 4 * k, h->difat[k], mark);
}

// Leaves the file positioned just after the header on success.
O2Result O2HeaderWrite(O2Header* h) {
  if (!h->file || h->readOnly) return kO2BadParameter;
  uint8_t raw[kHeaderSize];
  O2HeaderStore(h, raw);
  if (O2Result rc = O2FileSeek(h->file, 0)) return rc;
  uint32_t put = 0;
  return O2FileWrite(h->file, raw, kHeaderSize, &put);
}

void O2HeaderDump(const O2Header* h, FILE* out, const char* caption) {
  if (!h || !out) return;
  if (caption) std::fprintf(out, "%s\n", caption);
  std::fprintf(out, "Magic Number: ");
  for (uint8_t b : h->signature) std::fprintf(out, "%1.1X", b);
  std::fprintf(out, "\nClass ID:        ");
  O2HexDump(out, h->classId, 16);
  std::fprintf(out, h->minorVersion == 62 ? "Revision:  Windows 2000\n" : "Revision:  Unknown\n");
  std::fprintf(out, h->majorVersion == 3 ? "Version:   Windows 2000\n" : "Version:   Unknown\n");
  std::fprintf(out, h->byteOrder == 0xFFFE ? "Little Endian\n" : h->byteOrder == 0xFEFF ? "Big Endian\n" : "Bad Endianess\n");
  // Assembles bytes lowest first whatever the document's byte order: 01 02 gives 0x0201.
  auto word = [](const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
  };
  std::fprintf(out, "Big Block Size: %d\n", static_cast<int>(O2HeaderGetSectorSize(h)));
  std::fprintf(out, "Mini Block Size: %d\n", static_cast<int>(O2HeaderGetMiniSectorSize(h)));
  std::fprintf(out, "Constant 6:   %4.4X\n", word(h->reserved34, 2));
  std::fprintf(out, "Constant 7:   %4.4X\n", word(h->reserved36, 4));
  std::fprintf(out, "Constant 8:   %4.4X\n", word(h->directorySectors, 4));
  std::fprintf(out, "FAT Count:    %d\n", static_cast<int>(h->fatCount));
  std::fprintf(out, "Directory Start:    %d\n", static_cast<int>(h->directoryStart));
  std::fprintf(out, "Constant 9:   %4.4X\n", word(h->transaction, 4));
  std::fprintf(out, "Miniblock Cutoff:  %d\n", static_cast<int>(h->miniCutoff));
  // Printed as signed, so a marker such as 0xFFFFFFFF shows as -1.
  std::fprintf(out, "Mini FAT Start:    %d\n", static_cast<int>(h->miniFatStart));
  std::fprintf(out, "Mini FAT Count:    %d\n", static_cast<int>(h->miniFatCount));
  std::fprintf(out, "XFAT First Block:  %d\n", static_cast<int>(h->difatStart));
  std::fprintf(out, "XFAT Count:        %d\n", static_cast<int>(h->difatCount));
  std::fflush(out);
}

}  // namespace zqk::ole2
