// A small JBIG2 page reader over decoder type 23, as a document reader
// would build one: it parses a T.88 file (sequential or random-access
// organisation, or the embedded form without file header), hands each
// segment's data part to a decoder stream and composes the pages from what
// the streams yield. Used by the JBIG2 tests, benchmark and fuzz target.
//
// Segment types the decoder does not take (pattern and halftone segments,
// refinement regions, tables) make the file "refused", as does a decoder
// open that answers -1.
#ifndef ZQK_FUZZ_JBIG2_PAGE_H
#define ZQK_FUZZ_JBIG2_PAGE_H

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compress/jbig2/jbig2.h"
#include "zqkut.h"

namespace zqk::jbig2page {

struct Page {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> rows;  // 1 = black, MSB first, rows padded with 0 bits
};

enum class Outcome { decoded, refused, failed };

struct Result {
  Outcome outcome = Outcome::decoded;
  std::string reason;  // why refused or failed
  IOERR code = 0;
  uint64_t fillBytes = 0;  // bytes the MQ decoders took past the end of their data (decoded as 0xFF)
  std::vector<Page> pages;
};

struct Limits {
  uint64_t maxPagePixels = uint64_t{1} << 32;
  uint64_t maxOutputBytes = uint64_t{1} << 31;  // per segment
};

namespace detail {

inline uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Segment {
  uint32_t number = 0;
  uint32_t type = 0;
  uint32_t page = 0;
  std::vector<uint32_t> referred;
  uint64_t dataLength = 0;
  bool unknownLength = false;
  const uint8_t* data = nullptr;
};

// Reads one segment header at p; false when it does not fit.
inline bool parseHeader(const uint8_t* d, size_t size, size_t* p, Segment* seg) {
  size_t i = *p;
  if (size - i < 6) return false;
  seg->number = be32(d + i);
  const uint8_t flags = d[i + 4];
  seg->type = flags & 63u;
  const bool page4 = (flags & 64u) != 0;
  i += 5;
  uint64_t count = d[i] >> 5;
  if (count == 7) {
    if (size - i < 4) return false;
    count = be32(d + i) & 0x1FFFFFFFu;
    i += 4;
    const uint64_t retain = (count + 8) / 8;
    if (size - i < retain) return false;
    i += retain;
  } else if (count > 4) {
    return false;
  } else {
    ++i;
  }
  const unsigned refSize = seg->number <= 256 ? 1 : seg->number <= 65536 ? 2 : 4;
  if (count > (size - i) / refSize) return false;
  seg->referred.clear();
  for (uint64_t k = 0; k < count; ++k) {
    uint32_t v = 0;
    for (unsigned b = 0; b < refSize; ++b) v = v << 8 | d[i + b];
    seg->referred.push_back(v);
    i += refSize;
  }
  const unsigned pageSize = page4 ? 4 : 1;
  if (size - i < pageSize + 4u) return false;
  seg->page = page4 ? be32(d + i) : d[i];
  i += pageSize;
  seg->dataLength = be32(d + i);
  i += 4;
  *p = i;
  return true;
}

// An immediate generic region of unknown length: the data ends after the
// end marker (0xFF 0xAC; 0x00 0x00 with MMR) and a 4-byte row count.
inline bool findUnknownLength(const uint8_t* d, size_t size, size_t at, uint64_t* length, uint32_t* rows) {
  if (size - at < 18) return false;
  const bool mmr = (d[at + 17] & 1u) != 0;
  for (size_t i = at + 18; i + 6 <= size; ++i) {
    if (mmr ? (d[i] == 0 && d[i + 1] == 0) : (d[i] == 0xFF && d[i + 1] == 0xAC)) {
      *length = i + 6 - at;
      *rows = be32(d + i + 2);
      return true;
    }
  }
  return false;
}

// Opens a type-23 decoder stream over src for one segment's data.
inline IOERR openSegment(IOHandle* src, uint32_t segType, uint32_t p5, void* extra, IOHandle** out) {
  IOCompressParams params{};
  params.source = src;
  params.type = IOCOMPRESS_JBIG2;
  params.param5 = p5;
  params.param6 = segType;
  params.data = extra;
  IOERR r = IOOpen(out, IOSPEC_COMPRESS, &params, IOOPEN_READ | IOOPEN_NOSNIFF);
  if (r != 0) *out = nullptr;
  return r;
}

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size, uint32_t segType, uint32_t p5, void* extra) {
    IOMemSpec spec{};
    spec.recordSize = sizeof spec;
    spec.data = const_cast<uint8_t*>(data);
    spec.size = static_cast<uint32_t>(size);
    spec.capacity = spec.size;
    if (IOOpen(&src_, IOSPEC_MEMORY, &spec, IOOPEN_READ | IOOPEN_NOSNIFF) != 0) {
      src_ = nullptr;
      openCode_ = IOERR_FAIL;
      return;
    }
    openCode_ = openSegment(src_, segType, p5, extra, &h_);
  }
  ~Decoder() {
    if (fill_ != nullptr && h_ != nullptr)
      if (auto* st = compress::jbig2State(reinterpret_cast<IOCompressStream*>(h_))) *fill_ += st->mqFill;
    if (h_ != nullptr) h_->Close(h_);
    if (src_ != nullptr) src_->Close(src_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  IOERR openCode() const { return openCode_; }
  IOHandle* handle() const { return h_; }
  // Adds the fill bytes the MQ decoder took past the data's end to *count at close.
  void countFill(uint64_t* count) { fill_ = count; }
  // Reads up to max bytes, in pieces of `piece`, going on after a failure
  // so that the records and pointers decoded before it (each carrying a
  // reference) are read too; the first failure other than the end.
  IOERR readAll(std::vector<uint8_t>* out, uint64_t max, uint32_t piece = 65536) {
    std::vector<uint8_t> buf(piece);
    IOERR first = 0;
    for (int failures = 0; failures < 4 && out->size() < max;) {
      uint32_t got = 0;
      IOERR r = h_->Read(h_, buf.data(), piece, &got);
      out->insert(out->end(), buf.begin(), buf.begin() + got);
      if (r == IOERR_EOF || (r == 0 && got == 0)) break;
      if (r != 0) {
        if (first == 0) first = r;
        ++failures;
      }
    }
    return first;
  }

 private:
  IOHandle* src_ = nullptr;
  IOHandle* h_ = nullptr;
  IOERR openCode_ = 0;
  uint64_t* fill_ = nullptr;
};

struct Region {
  uint32_t width, height, x, y;
  uint8_t op;
};

// Combines a w x h bitmap into a dst bitmap at (x, y), clipped, with a
// combination operator (0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE), a byte at a
// time: each source row is shifted onto the destination's byte grid first.
inline void blit(uint8_t* dst, uint32_t dstW, uint32_t dstH, uint32_t dstBpr, const uint8_t* src, uint32_t w,
                 uint32_t h, uint32_t srcBpr, int64_t x, int64_t y, unsigned op) {
  const int64_t x0 = x < 0 ? 0 : x, x1 = x + int64_t{w} < int64_t{dstW} ? x + int64_t{w} : int64_t{dstW};
  if (x0 >= x1 || w == 0) return;
  const size_t firstByte = static_cast<size_t>(x0 / 8), lastByte = static_cast<size_t>((x1 - 1) / 8);
  std::vector<uint8_t> shifted(lastByte - firstByte + 1), mask(lastByte - firstByte + 1);
  for (int64_t px = x0; px < x1; ++px) mask[static_cast<size_t>(px / 8) - firstByte] |= static_cast<uint8_t>(0x80u >> (px % 8));
  for (uint32_t yy = 0; yy < h; ++yy) {
    const int64_t py = y + yy;
    if (py < 0) continue;
    if (py >= dstH) break;
    const uint8_t* s = src + size_t{yy} * srcBpr;
    // shifted byte k holds destination pixels 8 * (firstByte + k) .. + 7
    for (size_t k = 0; k < shifted.size(); ++k) {
      const int64_t base = 8 * int64_t(firstByte + k) - x;  // source pixel at the byte's bit 7
      uint32_t v = 0;
      for (int64_t b = base >> 3; b <= (base + 7) >> 3; ++b) {
        const uint32_t byte = b >= 0 && b < int64_t{srcBpr} ? s[b] : 0u;
        const int64_t shift = base - 8 * b;  // source bits to drop from the left of this byte
        v |= shift >= 0 ? (byte << shift) & 0xFFu : byte >> -shift;
      }
      shifted[k] = static_cast<uint8_t>(v);
    }
    uint8_t* d = dst + static_cast<size_t>(py) * dstBpr + firstByte;
    for (size_t k = 0; k < shifted.size(); ++k) {
      const uint8_t a = d[k], b = shifted[k], m = mask[k];
      uint8_t v;
      switch (op) {
        case 0: v = a | b; break;
        case 1: v = a & b; break;
        case 2: v = a ^ b; break;
        case 3: v = static_cast<uint8_t>(~(a ^ b)); break;
        default: v = b; break;
      }
      d[k] = static_cast<uint8_t>((a & ~m) | (v & m));
    }
  }
}

inline void compose(Page* page, const uint8_t* rows, uint32_t bpr, const Region& r) {
  blit(page->rows.data(), page->width, page->height, page->bytesPerRow, rows, r.width, r.height, bpr, r.x, r.y, r.op);
}

class Reader {
 public:
  explicit Reader(const Limits& limits) : limits_(limits) {}
  ~Reader() {
    for (auto& kv : dicts_) {
      for (IOJbig2Bitmap* b : kv.second) compress::IOJbig2ReleaseBitmap(b);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Result result;

  bool refuse(const std::string& why) {
    result.outcome = Outcome::refused;
    result.reason = why;
    return false;
  }
  // -1 is how the decoder refuses what it does not decode.
  bool fail(const std::string& why, IOERR code) {
    if (code == IOERR_FAIL) return refuse(why + " refused");
    result.outcome = Outcome::failed;
    result.reason = why;
    result.code = code;
    return false;
  }

  bool grow(uint64_t height) {
    if (!pageOpen_ || height <= page_.height) return true;
    if (uint64_t{page_.width} * height > limits_.maxPagePixels) return fail("page too large", IOERR_FAIL);
    page_.rows.resize(height * page_.bytesPerRow, defaultPixel_ ? 0xFF : 0x00);
    page_.height = static_cast<uint32_t>(height);
    padPage();
    return true;
  }
  void padPage() {
    if (page_.width % 8 == 0) return;
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> (page_.width % 8));
    for (uint32_t y = 0; y < page_.height; ++y) page_.rows[uint64_t{y} * page_.bytesPerRow + page_.bytesPerRow - 1] &= mask;
  }

  void endPage() {
    if (!pageOpen_) return;
    padPage();
    result.pages.push_back(std::move(page_));
    page_ = Page{};
    pageOpen_ = false;
  }

  // The exported symbols of the referred-to dictionaries, in order.
  std::vector<IOJbig2Bitmap*> inputSymbols(const Segment& seg) {
    std::vector<IOJbig2Bitmap*> all;
    for (uint32_t n : seg.referred) {
      auto it = dicts_.find(n);
      if (it != dicts_.end()) all.insert(all.end(), it->second.begin(), it->second.end());
    }
    return all;
  }

  bool regionPlace(const Region& r, const uint8_t* rows, uint32_t bpr, bool immediate) {
    if (!immediate) return true;  // intermediate results only feed refinement, which is refused
    if (!pageOpen_) return fail("region without a page", IOERR_FAIL);
    if (unknownHeight_ && !grow(uint64_t{r.y} + r.height)) return false;
    compose(&page_, rows, bpr, r);
    return true;
  }

  bool segment(const Segment& seg, const uint8_t* data, size_t size) {
    switch (seg.type) {
      case 48: {  // page information
        if (size < 19) return fail("short page information", IOERR_EOF);
        endPage();
        page_.width = be32(data);
        const uint32_t h = be32(data + 4);
        defaultPixel_ = (data[16] >> 2) & 1u;
        unknownHeight_ = h == 0xFFFFFFFFu;
        page_.bytesPerRow = static_cast<uint32_t>((uint64_t{page_.width} + 7) / 8);
        pageOpen_ = true;
        return grow(unknownHeight_ ? 0 : h);
      }
      case 49:  // end of page
        endPage();
        return true;
      case 50:  // end of stripe
        if (size < 4) return fail("short end of stripe", IOERR_EOF);
        return unknownHeight_ ? grow(uint64_t{be32(data)} + 1) : true;
      case 51:  // end of file
      case 52:  // profiles
      case 62:  // extension
        return true;
      case 0:
        return symbolDict(seg, data, size);
      case 4:
      case 6:
      case 7:
        return textRegion(seg, data, size);
      case 36:
      case 38:
      case 39:
        return genericRegion(seg, data, size);
      default:
        return refuse("segment type " + std::to_string(seg.type));
    }
  }

  bool symbolDict(const Segment& seg, const uint8_t* data, size_t size) {
    std::vector<IOJbig2Bitmap*> in = inputSymbols(seg);
    IOJbig2SymbolList list{static_cast<uint32_t>(in.size()), in.data()};
    Decoder d(data, size, 0, 0, in.empty() ? nullptr : &list);
    d.countFill(&result.fillBytes);
    if (d.openCode() == IOERR_FAIL) return refuse("symbol dictionary refused at open");
    if (d.openCode() != 0) return fail("symbol dictionary open", d.openCode());
    std::vector<uint8_t> out;
    IOERR r = d.readAll(&out, limits_.maxOutputBytes);
    std::vector<IOJbig2Bitmap*>& ex = dicts_[seg.number];
    for (IOJbig2Bitmap* b : ex) compress::IOJbig2ReleaseBitmap(b);
    ex.clear();
    for (size_t i = 0; i + 8 <= out.size(); i += 8) {
      IOJbig2Bitmap* b;
      std::memcpy(&b, out.data() + i, 8);
      ex.push_back(b);
    }
    if (r != 0) return fail("symbol dictionary", r);
    return true;
  }

  bool textRegion(const Segment& seg, const uint8_t* data, size_t size) {
    if (size < 19) return fail("short text region", IOERR_EOF);
    Region reg{be32(data), be32(data + 4), be32(data + 8), be32(data + 12), static_cast<uint8_t>(data[16] & 7u)};
    const uint32_t flags = uint32_t{data[17]} << 8 | data[18];
    const unsigned refCorner = (flags >> 4) & 3u, transposed = (flags >> 6) & 1u, combOp = (flags >> 7) & 3u;
    const unsigned defPixel = (flags >> 9) & 1u;
    std::vector<IOJbig2Bitmap*> in = inputSymbols(seg);
    IOJbig2SymbolList list{static_cast<uint32_t>(in.size()), in.data()};
    IOJbig2SymbolList* lists[2] = {&list, nullptr};
    Decoder d(data, size, seg.type, static_cast<uint32_t>(in.size()), lists);
    d.countFill(&result.fillBytes);
    if (d.openCode() == IOERR_FAIL) return refuse("text region refused at open");
    if (d.openCode() != 0) return fail("text region open", d.openCode());
    std::vector<uint8_t> out;
    IOERR r = d.readAll(&out, limits_.maxOutputBytes);
    const uint64_t bpr = (uint64_t{reg.width} + 7) / 8;
    bool ok = r == 0;
    if (ok && bpr * reg.height > limits_.maxPagePixels / 8) ok = fail("text region too large", IOERR_FAIL);
    std::vector<uint8_t> bits;
    if (ok) bits.assign(bpr * reg.height, defPixel ? 0xFF : 0x00);
    for (size_t i = 0; i + 24 <= out.size(); i += 24) {
      IOJbig2InstanceRecord rec;
      std::memcpy(&rec, out.data() + i, sizeof rec);
      IOJbig2Bitmap* ib = rec.bitmap;
      if (ok) {
        const int64_t w = ib->width, h = ib->height;
        int64_t x, y;
        if (!transposed) {
          x = refCorner == 1 || refCorner == 0 ? rec.s : rec.s - w + 1;
          y = refCorner == 1 || refCorner == 3 ? rec.t : rec.t - h + 1;
        } else {
          x = refCorner == 1 || refCorner == 0 ? rec.t : rec.t - w + 1;
          y = refCorner == 1 || refCorner == 3 ? rec.s : rec.s - h + 1;
        }
        blit(bits.data(), reg.width, reg.height, static_cast<uint32_t>(bpr), ib->rows, ib->width, ib->height,
             ib->bytesPerRow, x, y, combOp);
      }
      compress::IOJbig2ReleaseBitmap(ib);
    }
    if (!ok) return r != 0 ? fail("text region", r) : false;
    if (reg.width % 8 != 0)
      for (uint32_t yy = 0; yy < reg.height; ++yy) bits[yy * bpr + bpr - 1] &= static_cast<uint8_t>(0xFF00u >> (reg.width % 8));
    return regionPlace(reg, bits.data(), static_cast<uint32_t>(bpr), seg.type != 4);
  }

  bool genericRegion(const Segment& seg, const uint8_t* data, size_t size) {
    if (size < 17) return fail("short generic region", IOERR_EOF);
    Region reg{be32(data), be32(data + 4), be32(data + 8), be32(data + 12), static_cast<uint8_t>(data[16] & 7u)};
    if (seg.unknownLength) reg.height = unknownRows_;
    Decoder d(data, size, seg.type, 0, nullptr);
    d.countFill(&result.fillBytes);
    if (d.openCode() == IOERR_FAIL) return refuse("generic region refused at open");
    if (d.openCode() != 0) return fail("generic region open", d.openCode());
    const uint64_t bpr = (uint64_t{reg.width} + 7) / 8;
    const uint64_t want = bpr * reg.height;
    if (want > limits_.maxOutputBytes) return fail("generic region too large", IOERR_FAIL);
    std::vector<uint8_t> out;
    IOERR r = d.readAll(&out, want);
    if (r != 0) return fail("generic region", r);
    if (out.size() < want) return fail("generic region short", IOERR_EOF);
    return regionPlace(reg, out.data(), static_cast<uint32_t>(bpr), seg.type != 36);
  }

  uint32_t unknownRows_ = 0;

 private:
  Limits limits_;
  Page page_;
  bool pageOpen_ = false;
  bool unknownHeight_ = false;
  unsigned defaultPixel_ = 0;
  std::map<uint32_t, std::vector<IOJbig2Bitmap*>> dicts_;
};

}  // namespace detail

// Decodes every page of a JBIG2 file (or embedded stream).
inline Result decodeFile(const uint8_t* d, size_t size, const Limits& limits = Limits{}) {
  static constexpr uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  detail::Reader reader(limits);
  size_t p = 0;
  bool randomAccess = false;
  if (size >= 9 && std::memcmp(d, kId, 8) == 0) {
    const uint8_t flags = d[8];
    randomAccess = (flags & 1u) == 0;
    p = 9;
    if ((flags & 2u) == 0) p += 4;
    if (p > size) {
      reader.fail("short file header", IOERR_EOF);
      return reader.result;
    }
  }
  std::vector<detail::Segment> segs;
  if (randomAccess) {
    for (;;) {
      detail::Segment seg;
      if (p >= size || !detail::parseHeader(d, size, &p, &seg)) break;
      segs.push_back(seg);
      if (seg.type == 51) break;
    }
  }
  size_t index = 0;
  for (;;) {
    detail::Segment seg;
    if (randomAccess) {
      if (index == segs.size()) break;
      seg = segs[index++];
    } else if (p >= size || !detail::parseHeader(d, size, &p, &seg)) {
      break;
    }
    uint64_t length = seg.dataLength;
    if (length == 0xFFFFFFFFu) {
      uint32_t rows = 0;
      if ((seg.type != 38 && seg.type != 39) || !detail::findUnknownLength(d, size, p, &length, &rows)) {
        reader.fail("unknown data length", IOERR_FAIL);
        break;
      }
      seg.unknownLength = true;
      reader.unknownRows_ = rows;
    }
    if (length > size - p) {
      reader.fail("segment data past the end", IOERR_EOF);
      break;
    }
    if (!reader.segment(seg, d + p, static_cast<size_t>(length))) break;
    p += static_cast<size_t>(length);
    if (seg.type == 51) break;
  }
  if (reader.result.outcome == Outcome::decoded) reader.endPage();
  return std::move(reader.result);
}

}  // namespace zqk::jbig2page

#endif
