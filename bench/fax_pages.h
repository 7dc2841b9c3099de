// Scanned-like bilevel pages for the fax benchmarks: 200 pages of
// 1728 x 2200 pixels (A4 at 200 dpi), each a pbmtext rendering of 70 lines
// of words (enlarged 2x) placed at its own offset, with scanner specks.
// Rows are 216 bytes, 1 = black. makeG4Strips turns them into T.6 strips
// through tiffcp -c g4 (one strip per page).
#ifndef ZQK_BENCH_FAX_PAGES_H
#define ZQK_BENCH_FAX_PAGES_H

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_dir.h"

namespace zqk::bench {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kPageWidth = 1728;
inline constexpr uint32_t kPageHeight = 2200;
// Exact only because 1728 is a multiple of 8. A width that is not would need rounding up here, and
// its rows would carry padding bits.
inline constexpr uint32_t kPageRowBytes = kPageWidth / 8;
inline constexpr int kPages = 200;

// Being noreturn, it lets callers use a checked pointer right after the test without another
// branch.
[[noreturn]] inline void benchFail(const std::string& what) {
  std::fprintf(stderr, "fax bench: %s\n", what.c_str());
  std::exit(2);
}

// Runs cmd through the shell and returns its standard output. The bytes are appended by count, so
// binary output with zero bytes comes through whole; a nonzero exit status ends the program.
inline std::string runOut(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) benchFail("cannot run " + cmd);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) benchFail(cmd + " failed");
  return out;
}

// All pages, one after another.
inline std::vector<Bytes> makePages() {
  // The fixed seed and plain % (not a library distribution) give the same words and specks on
  // every run. Words and specks draw from this one generator, so an added or reordered draw
  // changes everything after it.
  std::mt19937 rnd(1);
  static const char* kWords[] = {"fax",  "group", "four", "decoder", "page",    "scanned", "document",
                                 "the",  "of",    "and",  "to",      "in",      "coding",  "run",
                                 "length", "Huffman", "table", "1234", "Invoice", "Total:"};
  std::string text;
  for (int line = 0; line < 70; ++line) {
    // Eleven words a line: a space follows the first ten and a newline the last.
    for (int w = 0; w < 11; ++w) text += std::string(kWords[rnd() % 20]) + (w < 10 ? " " : "\n");
  }
  const std::string path = benchDir() + "/lines.txt";
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) benchFail("cannot write " + path);
  std::fputs(text.c_str(), f);
  std::fclose(f);
  const std::string pbm = runOut("pbmtext < '" + path + "' | pamenlarge 2");
  unsigned tw = 0, th = 0;
  int used = 0;
  // %n stores how many characters were consumed and is not counted in the result, hence 2 and not
  // 3.
  if (std::sscanf(pbm.c_str(), "P4 %u %u%n", &tw, &th, &used) != 2) benchFail("pbmtext gave no PBM");
  // One whitespace byte separates the height from the raster in a raw PBM, hence the + 1. Its bits
  // are 1 = black with the leftmost pixel in the top bit, the same as in our pages.
  const uint8_t* lines = reinterpret_cast<const uint8_t*>(pbm.data()) + used + 1;
  // PBM rows are padded to whole bytes: 1001 pixels would take 126.
  const uint32_t lineBytes = (tw + 7) / 8;
  // The copy loop below reads th full rows without further checks, so this test must come first.
  if (pbm.size() < used + 1 + size_t{lineBytes} * th) benchFail("short PBM");

  std::vector<Bytes> pages;
  for (int p = 0; p < kPages; ++p) {
    Bytes page(size_t{kPageRowBytes} * kPageHeight, 0);
    // Offsets run from 60 to 459 across and from 20 to 59 down. Page 11 gets x0 = 60 + 407 % 400 =
    // 67 and y0 = 20 + 121 % 40 = 21. As 37 and 400 share no factor, no two of the 200 pages have
    // the same x0.
    const uint32_t x0 = 60 + (p * 37) % 400;
    const uint32_t y0 = 20 + (p * 11) % 40;
    // Text that would run past the right or bottom edge is cut off, which keeps the writes inside
    // the page.
    for (uint32_t y = 0; y < th && y0 + y < kPageHeight; ++y)
      for (uint32_t x = 0; x < tw && x0 + x < kPageWidth; ++x)
        if (lines[y * lineBytes + x / 8] & (0x80u >> (x % 8))) {
          const uint32_t px = x0 + x, py = y0 + y;
          // Pixel 67 of a row is byte 8, mask 0x80 >> 3 = 0x10.
          page[py * kPageRowBytes + px / 8] |= static_cast<uint8_t>(0x80u >> (px % 8));
        }
    for (int k = 0; k < 400; ++k) {  // specks
      // Separate declarators fix the order of the two draws, x before y. A speck may land on a
      // black pixel and change nothing.
      const uint32_t px = rnd() % kPageWidth, py = rnd() % kPageHeight;
      page[py * kPageRowBytes + px / 8] |= static_cast<uint8_t>(0x80u >> (px % 8));
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

// The fields of one page, one strip of the whole page.
inline void setPageFields(TIFF* t, uint16_t compression) {
  // Applies to the current directory only, so a writer calls this again for every page. Rows per
  // strip equal to the height puts the page in strip 0, and min-is-white matches 1 = black.
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kPageWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kPageHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kPageHeight);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
}

// A TIFF file in memory for libtiff to read or write (it grows).
struct MemFile {
  Bytes data;
  // May lie past the end of data: a read there gives 0 bytes, and a write first fills the gap with
  // zeros.
  toff_t pos = 0;
};
inline tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  const toff_t left = m->pos < m->data.size() ? m->data.size() - m->pos : 0;
  // Cuts the request to what is left: with 100 bytes of data and pos 90, a request for 64 returns
  // 10.
  const auto k = static_cast<toff_t>(n) < left ? static_cast<toff_t>(n) : left;
  std::memcpy(buf, m->data.data() + m->pos, k);
  m->pos += k;
  return static_cast<tsize_t>(k);
}
inline tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  // Grows only when the write passes the end; overwriting earlier bytes, as when libtiff patches a
  // directory offset, keeps the size.
  if (m->pos + n > m->data.size()) m->data.resize(m->pos + n);
  std::memcpy(m->data.data() + m->pos, buf, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
inline toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  // toff_t is unsigned, so a negative offset arrives as a huge value and the addition wraps round
  // to the right place: size 100 with -10 from the end gives 90.
  m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data.size() + off;
  return m->pos;
}
// The caller owns the MemFile, so its data is still there after TIFFClose.
inline int memClose(thandle_t) { return 0; }
inline toff_t memSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
// Returning 0 says that no mapping is available, and libtiff then uses the read callback.
inline int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
inline void memUnmap(thandle_t, tdata_t, toff_t) {}

inline TIFF* openMemTiff(MemFile* m, const char* mode) {
  return TIFFClientOpen("pages", mode, m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

// One uncompressed 1-bit TIFF page per element, written by libtiff.
inline void writePlainTiff(const std::string& path, const std::vector<Bytes>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) benchFail("cannot write " + path);
  for (const Bytes& page : pages) {
    setPageFields(t, COMPRESSION_NONE);
    if (TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(page.data()), static_cast<tmsize_t>(page.size())) < 0)
      benchFail("TIFFWriteEncodedStrip failed");
    // Finishes this page and starts an empty directory, which is why the fields are set inside the
    // loop.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// The raw strip of every page of a TIFF file.
inline std::vector<Bytes> rawStrips(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) benchFail("cannot read " + path);
  std::vector<Bytes> strips;
  do {
    // Only strip 0 is read below, so a page split into more strips would lose rows unnoticed.
    if (TIFFNumberOfStrips(t) != 1) benchFail("a page of several strips");
    toff_t* sizes = nullptr;
    // The array belongs to libtiff: it must not be freed, nor used after moving to the next
    // directory.
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &sizes);
    Bytes raw(sizes[0]);
    if (TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size())) != static_cast<tmsize_t>(raw.size()))
      benchFail("short raw strip");
    strips.push_back(std::move(raw));
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return strips;
}

// T.6 strips of the pages, made by tiffcp -c g4; the G4 TIFF stays at *tiff.
inline std::vector<Bytes> makeG4Strips(const std::vector<Bytes>& pages, std::string* tiff) {
  const std::string plain = benchDir() + "/pages.tif";
  *tiff = benchDir() + "/pages-g4.tif";
  writePlainTiff(plain, pages);
  // -r with the full height keeps each page in one strip, as rawStrips demands.
  runOut("tiffcp -c g4 -r " + std::to_string(kPageHeight) + " '" + plain + "' '" + *tiff + "'");
  std::remove(plain.c_str());
  // The G4 file is left on disk, and removing it falls to the caller.
  return rawStrips(*tiff);
}

}  // namespace zqk::bench

#endif
