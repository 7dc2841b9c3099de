// Fuzz target of the JBIG2 segment decoder (decoder type 23).
//
// Input: the source adapter's control bytes (fuzz/source.h), one mode byte,
// then the content. Mode bits 0-2 choose what the content is: 0 a whole
// JBIG2 file (or embedded stream) for the page reader of fuzz/jbig2_page.h;
// 1 a symbol dictionary's data; 2-4 a text region's (types 4, 6, 7); 5-7 a
// generic region's (types 36, 38, 39). Bits 3-5 choose the read pieces; bit
// 6 withholds the input symbols.
//
// A single segment is decoded twice: through the adapter's source in the
// chosen pieces and through a plain memory stream in one piece. Generic
// rows, text records (position, id, refined flag and bitmap contents) and
// exported bitmaps must agree; with failing calls or missing answers ours
// may stop early, and what it produced must then be a prefix of the plain
// result (short reads, which the input buffer takes for the end of the
// data, are only decoded).
// Whole files go through the page reader; a file of one generic region that
// decodes without reading past the end of its data is compared with
// jbig2dec.
// Any disagreement aborts. References handed out are all released.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/jbig2_page.h"
#include "fuzz/jbig2_reference.h"
#include "fuzz/source.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zqk::compress::IOJbig2ReleaseBitmap;

constexpr uint64_t kOutCap = 4u << 20;
constexpr uint32_t kPieces[8] = {65536, 1, 7, 24, 8, 4096, 3, 100000};
constexpr uint32_t kTypes[8] = {0, 0, 4, 6, 7, 36, 38, 39};

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "jbig2 fuzz: %s\n", what);
  std::abort();
}

// Fixed input symbols: small bitmaps with a pattern each.
struct Symbols {
  std::vector<IOJbig2Bitmap*> bitmaps;
  IOJbig2SymbolList list{};
  IOJbig2SymbolList* lists[2] = {&list, nullptr};
  Symbols() {
    static constexpr uint32_t kSizes[4][2] = {{3, 3}, {5, 4}, {8, 8}, {1, 1}};
    for (const auto& sz : kSizes) {
      IOERR r;
      IOJbig2Bitmap* b = zqk::compress::IOJbig2NewBitmap(sz[0], sz[1], &r);
      for (uint32_t i = 0; i < b->bytesPerRow * b->height; ++i) b->rows[i] = static_cast<uint8_t>(0xA5 >> (i % 3));
      for (uint32_t y = 0; y < b->height; ++y)
        if (b->width % 8) b->rows[y * b->bytesPerRow + b->bytesPerRow - 1] &= static_cast<uint8_t>(0xFF00u >> (b->width % 8));
      bitmaps.push_back(b);
    }
    list = {static_cast<uint32_t>(bitmaps.size()), bitmaps.data()};
  }
  ~Symbols() {
    for (IOJbig2Bitmap* b : bitmaps) {
      if (b->refs != 1) disagree("input symbol references left behind");
      IOJbig2ReleaseBitmap(b);
    }
  }
};

void appendBitmap(Bytes* out, const IOJbig2Bitmap* b) {
  const uint32_t head[2] = {b->width, b->height};
  out->insert(out->end(), reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head + 2));
  out->insert(out->end(), b->rows, b->rows + uint64_t{b->bytesPerRow} * b->height);
}

// The decoder's output in a form that compares across runs: bitmap pointers
// are replaced by the bitmaps' contents (and released). Units past the cap
// are released without being kept.
void normalise(uint32_t type, const uint8_t* raw, size_t size, Bytes* out) {
  auto keep = [&] { return out->size() < kOutCap; };
  if (type == 0) {
    for (size_t i = 0; i + 8 <= size; i += 8) {
      IOJbig2Bitmap* b;
      std::memcpy(&b, raw + i, 8);
      if (keep()) appendBitmap(out, b);
      IOJbig2ReleaseBitmap(b);
    }
  } else if (type < 36) {
    for (size_t i = 0; i + 24 <= size; i += 24) {
      IOJbig2InstanceRecord rec;
      std::memcpy(&rec, raw + i, sizeof rec);
      if (keep()) {
        out->insert(out->end(), raw + i, raw + i + 16);
        appendBitmap(out, rec.bitmap);
      }
      IOJbig2ReleaseBitmap(rec.bitmap);
    }
  } else if (keep()) {
    out->insert(out->end(), raw, raw + std::min<size_t>(size, kOutCap - out->size()));
  }
}

struct Run {
  IOERR open = 0;
  IOERR failure = 0;
  Bytes out;
};

Run decodeSegment(IOHandle* src, uint32_t type, void* extra, uint32_t numSyms, uint32_t piece) {
  Run run;
  IOHandle* h = nullptr;
  run.open = zqk::jbig2page::detail::openSegment(src, type, numSyms, extra, &h);
  if (run.open != 0) return run;
  // Records and pointers are read to the end, whatever the cap, so that
  // every reference they carry is released; rows stop at the cap.
  const size_t unit = type == 0 ? 8 : type < 36 ? 24 : 1;
  Bytes pending, buf(piece > 65536 ? piece : 65536);
  for (int failures = 0; failures < 3 && (unit > 1 || run.out.size() < kOutCap);) {
    uint32_t got = 0;
    // Small pieces for the first 64 KiB, then large ones, to bound the calls.
    const uint32_t n = run.out.size() < 65536 ? piece : static_cast<uint32_t>(buf.size());
    IOERR r = h->Read(h, buf.data(), n, &got);
    pending.insert(pending.end(), buf.begin(), buf.begin() + got);
    const size_t whole = pending.size() / unit * unit;
    normalise(type, pending.data(), whole, &run.out);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    if (r == IOERR_EOF || (r == 0 && got == 0)) break;
    if (r != 0) {
      if (run.failure == 0) run.failure = r;
      ++failures;
    }
  }
  if (!pending.empty()) disagree("output ends inside a record");
  h->Close(h);
  return run;
}

// A sequential file of one page information, one generic region and the
// end segments: where jbig2dec and this decoder have nothing left to each
// one's own choice (composition of several regions over errors, fill).
bool oneGenericRegion(const uint8_t* d, size_t size) {
  size_t p = 0;
  static constexpr uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  if (size < 13 || std::memcmp(d, kId, 8) != 0 || (d[8] & 1u) == 0) return false;  // sequential files only
  p = (d[8] & 2u) ? 9 : 13;
  int regions = 0;
  while (p < size) {
    zqk::jbig2page::detail::Segment seg;
    if (!zqk::jbig2page::detail::parseHeader(d, size, &p, &seg) || seg.dataLength == 0xFFFFFFFFu) return false;
    if (seg.type == 38 || seg.type == 39)
      ++regions;
    else if (seg.type != 48 && seg.type != 49 && seg.type != 50 && seg.type != 51)
      return false;
    if (seg.dataLength > size - p) return false;
    p += seg.dataLength;
  }
  return regions == 1;
}

void compareWithJbig2dec(const uint8_t* d, size_t size, const zqk::jbig2page::Result& ours) {
  std::vector<zqk::jbig2page::Page> ref;
  // jbig2dec gave up, or kept a page that ours finished: nothing to compare.
  if (!zqk::jbig2page::referenceDecode(d, size, false, &ref) || ref.size() != ours.pages.size()) return;
  for (size_t i = 0; i < ref.size(); ++i)
    if (ref[i].width != ours.pages[i].width || ref[i].height != ours.pages[i].height ||
        ref[i].rows != ours.pages[i].rows)
      disagree("page differs from jbig2dec");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < zqk::fuzz::kControlBytes + 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[zqk::fuzz::kControlBytes];
  // The source's content starts after the mode byte: give it the control bytes and the rest.
  Bytes framed(data, data + zqk::fuzz::kControlBytes);
  framed.insert(framed.end(), data + zqk::fuzz::kControlBytes + 1, data + size);
  const uint8_t* content = framed.data() + zqk::fuzz::kControlBytes;
  const size_t contentSize = framed.size() - zqk::fuzz::kControlBytes;

  const uint32_t kind = mode & 7u;
  if (kind == 0) {
    zqk::jbig2page::Limits limits;
    limits.maxPagePixels = uint64_t{1} << 26;
    limits.maxOutputBytes = kOutCap;
    zqk::jbig2page::Result ours = zqk::jbig2page::decodeFile(content, contentSize, limits);
    // Past the end of the data decoders invent pixels in their own ways
    // (jbig2dec and this one feed different bits), so only whole data compares.
    if (ours.outcome == zqk::jbig2page::Outcome::decoded && ours.fillBytes == 0 &&
        oneGenericRegion(content, contentSize))
      compareWithJbig2dec(content, contentSize, ours);
    return 0;
  }

  const uint32_t type = kTypes[kind];
  // Generic regions larger than 2^24 pixels cost more than a fuzz run should.
  if (type >= 36 && contentSize >= 8) {
    const uint64_t w = zqk::jbig2page::detail::be32(content), h = zqk::jbig2page::detail::be32(content + 4);
    if (w * h > (uint64_t{1} << 24)) return 0;
  }
  Symbols symbols;
  const bool withSymbols = (mode & 0x40u) == 0;
  void* extra = nullptr;
  uint32_t numSyms = 0;
  if (withSymbols) {
    extra = type == 0 ? static_cast<void*>(&symbols.list) : static_cast<void*>(symbols.lists);
    numSyms = type == 0 ? 0 : symbols.list.count;
  }
  const uint32_t piece = kPieces[(mode >> 3) & 7u];

  zqk::fuzz::Source plainSrc(zqk::fuzz::Source::Plain{}, content, contentSize);
  if (plainSrc.handle() == nullptr) return 0;
  const Run plain = decodeSegment(plainSrc.handle(), type, extra, numSyms, 65536);

  zqk::fuzz::Source src(framed.data(), framed.size());
  if (src.handle() == nullptr) return 0;
  const Run ours = decodeSegment(src.handle(), type, extra, numSyms, piece);

  // A short read is the end of the source to the decoder stream's input
  // buffer, so a source that cuts reads short counts as misbehaving too.
  const bool shortReads = (data[0] & 0x40u) != 0;
  if (!src.faulty() && !shortReads) {
    if (ours.open != plain.open) disagree("open results differ");
    if (ours.failure != plain.failure) disagree("failures differ");
    if (ours.out != plain.out) disagree("outputs differ");
  } else if (shortReads) {
    // Data cut short decodes as fill, nothing to compare.
  } else if (ours.out.size() > plain.out.size() ||
             !std::equal(ours.out.begin(), ours.out.end(), plain.out.begin())) {
    if (type >= 36 || ours.failure == 0) disagree("output with a failing source is no prefix");
  }
  return 0;
}
