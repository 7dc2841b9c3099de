// CCITT fax decoder (ITU-T T.4 "Standardization of Group 3 facsimile
// terminals for document transmission", 4.1 and 4.2; ITU-T T.6 "Facsimile
// coding schemes and coding control functions for Group 4 facsimile
// apparatus", 2): Modified Huffman rows, T.4 one-dimensional rows behind EOL
// codes, T.4 two-dimensional coding with tag bits, and T.6 ending with EOFB.
//
// A row is held as run lengths (white, black, white, ...) and painted into
// (columns + 7) / 8 bytes, first pixel in bit 7. Codes are decoded through
// lookup tables built once from the T.4 code lists (faxcodes.h): 12 bits for white
// runs, 13 for black runs, 7 for the two-dimensional mode codes, filled by
// the shared prefix-code filler walking the code lists. Each row is
// decoded by a fast reader over the input buffer while at least 8 bytes
// remain at every refill; a row the fast reader cannot finish inside the
// buffer is decoded again from its start by the careful reader, which takes
// one byte at a time through the input buffer's refill, so both produce the
// same rows. LSB-first input always takes the careful reader, whose bytes
// pass through the bit-order table.
//
// A bad code ends its row, which is completed with white to the width (or
// cut to it); in T.4 streams with EOL codes the next row starts at the next
// EOL. An EOL code where a row's first code is expected ends that row early,
// so an RTC yields white rows; decoding ends at the end of the input, at a
// T.6 EOFB, or at a row that cannot be decoded.
//
// Deliberate differences from the plain description of this decoder:
// - an invalid code in a stream without EOL codes (T.6, MH, T.4 without
//   EOLs) ends the data, since nothing would move the input past it;
// - an EOL or invalid code that only the zeros added past the end of the
//   input make up is the end of the data, not one more row;
// - a VL step to the left of a0 ends the row as a bad code instead of
//   storing a negative run;
// - T.4 two-dimensional rows without EOL codes carry no tag bits: every K-th
//   row from the first is one-dimensional, as encoders lay them out;
// - with EOL codes, byte alignment is left to the EOL search, which takes
//   the fill before an EOL that ends on a byte boundary (skipping to a
//   boundary after the row could cut into that EOL); 16-bit alignment counts
//   from the start of the data;
// - the open-time trial runs only where its answer is used (T.4 data said
//   to have no EOL codes);
// - a source failure is returned once instead of being taken for the end
//   of the data.
#include "compress/fax.h"
#include "compress/faxcodes.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "compress/bitreader.h"
#include "compress/prefixcode.h"

namespace zqk::compress {

namespace {

// ---- code tables ----

struct FaxEntry {
  uint8_t kind;
  uint8_t len;  // code bits to consume
  uint16_t value;
};

constexpr unsigned kWhiteBits = 12;  // longest white code, and the 11 zeros of an EOL
constexpr unsigned kBlackBits = 13;  // longest black code
constexpr unsigned kModeBits = 7;    // longest mode code
constexpr unsigned kEolZeros = 11;

struct FaxTables {
  FaxEntry white[1u << kWhiteBits];
  FaxEntry black[1u << kBlackBits];
  FaxEntry mode[1u << kModeBits];
};

// One code of a list: its bits (first bit most significant), its length
// and what it decodes to.
struct ListCode {
  uint32_t code;
  unsigned len;
  FaxEntry entry;
};

// The careful decoding of a code list, bit by bit, as the shared lookup
// filler walks it: the place is the bits read so far. A prefix of no code
// is a dead end (kInvalid, nothing consumed).
struct ListWalk {
  const std::vector<ListCode>& codes;
  uint32_t root() const { return 0; }
  uint32_t next(uint32_t place, unsigned, unsigned bit) const { return place << 1 | bit; }
  bool leaf(uint32_t place, unsigned depth, uint32_t* symbol) const {
    bool prefix = false;
    for (size_t i = 0; i < codes.size(); ++i) {
      const ListCode& c = codes[i];
      if (c.len == depth && c.code == place) {
        *symbol = static_cast<uint32_t>(i);
        return true;
      }
      if (c.len > depth && c.code >> (c.len - depth) == place) prefix = true;
    }
    *symbol = kNoCode;
    return !prefix;
  }
  static constexpr uint32_t kNoCode = 0xFFFFFFFFu;
};

template <size_t N>
void fillTable(FaxEntry (&table)[N], unsigned bits, const std::vector<ListCode>& codes) {
  const ListWalk walk{codes};
  fillLookup<BitOrder::msbFirst>(
      table, bits, walk,
      [&](uint32_t symbol, unsigned) { return symbol == ListWalk::kNoCode ? FaxEntry{} : codes[symbol].entry; },
      [](uint32_t) { return FaxEntry{}; });  // every code fits the table
}

// A colour's run codes, the shared make-up codes and the EOL's 11 zeros.
template <size_t M>
std::vector<ListCode> runCodes(const FaxCode (&colour)[M]) {
  std::vector<ListCode> v;
  for (const FaxCode& c : colour) v.push_back({c.code, c.len, {c.run < 64 ? kTerm : kMakeup, c.len, c.run}});
  for (const FaxCode& c : kSharedCodes) v.push_back({c.code, c.len, {kMakeup, c.len, c.run}});
  v.push_back({0, kEolZeros, {kEol, kEolZeros, 0}});
  return v;
}

const FaxTables& tables() {
  static const FaxTables t = [] {
    FaxTables k{};
    fillTable(k.white, kWhiteBits, runCodes(kWhiteCodes));
    fillTable(k.black, kBlackBits, runCodes(kBlackCodes));
    std::vector<ListCode> modes;
    for (const ModeCode& c : kModeCodes) modes.push_back({c.code, c.len, {c.kind, c.len, c.value}});
    modes.push_back({0, kModeBits, {kEol, kModeBits, 0}});
    fillTable(k.mode, kModeBits, modes);
    return k;
  }();
  return t;
}

// ---- bit sources ----

enum class Need { ok, end, bail, error };

// Over the input buffer; never refills past it: a need it cannot meet with
// 8 or more bytes left makes the row start again in the careful reader.
class FastBits {
 public:
  FastBits(BitReader<BitOrder::msbFirst>& br, const IOCompressStream* s) : br_(br), s_(s) {}
  Need need(unsigned n) {
    if (br_.available() >= n) return Need::ok;
    if (br_.bytesLeft() < 8) return Need::bail;
    br_.refill();
    return Need::ok;
  }
  uint32_t peek(unsigned n) const { return br_.peek(n); }
  void consume(unsigned n) { br_.consume(n); }
  static constexpr bool padded() { return false; }
  // Bits consumed since source offset 0.
  uint64_t bitPos() const {
    return (uint64_t{s_->inputBase} + s_->inputHeld - br_.bytesLeft()) * 8 - br_.available();
  }

 private:
  BitReader<BitOrder::msbFirst>& br_;
  const IOCompressStream* s_;
};

// One byte at a time through the input buffer and its refill; each byte
// passes through the bit-order table. At the end of the input a code that
// has some bits completes with zero bits; with none left the data has ended.
class CarefulBits {
 public:
  CarefulBits(IOCompressStream* s, IOFaxState* st) : s_(s), order_(st->bitOrder) {
    count_ = static_cast<unsigned>(st->bitsAvail);
    acc_ = count_ == 0 ? 0 : uint64_t{st->bitAcc} << (64 - count_);
  }
  Need need(unsigned n) {
    while (count_ < n) {
      if (s_->inputIndex >= s_->inputHeld) {
        IOERR r = inputNeed(s_);
        if (r != 0) {
          if (r != IOERR_EOF) {
            error_ = r;
            return Need::error;
          }
          if (count_ == pad_) return Need::end;
          pad_ += n - count_;
          count_ = n;
          return Need::ok;
        }
        loadedHere_ = 0;
      }
      acc_ |= uint64_t{order_[s_->input[s_->inputIndex++]]} << (56 - count_);
      count_ += 8;
      ++loadedHere_;
    }
    return Need::ok;
  }
  uint32_t peek(unsigned n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }
  void consume(unsigned n) {
    acc_ <<= n;
    count_ -= n;
    if (pad_ > count_) pad_ = count_;
  }
  uint64_t bitPos() const { return (uint64_t{s_->inputBase} + s_->inputIndex) * 8 - (count_ - pad_); }
  // The bits held end in zeros added past the end of the input.
  bool padded() const { return pad_ > 0; }
  IOERR error() const { return error_; }

  // Stores the unconsumed bits back into the state. Whole bytes still in
  // the buffer go back to it, so the fast reader (which takes at most 8
  // carried bits) can follow.
  void save(IOFaxState* st) {
    unsigned real = count_ - pad_;
    const unsigned whole = real / 8;
    if (whole > 0 && whole <= loadedHere_ && pad_ == 0) {
      s_->inputIndex -= whole;
      real -= 8 * whole;
    }
    st->bitsAvail = static_cast<int32_t>(real);
    st->bitAcc = real == 0 ? 0 : static_cast<uint32_t>(acc_ >> (64 - real));
  }

 private:
  IOCompressStream* s_;
  const uint8_t* order_;
  uint64_t acc_;
  unsigned count_;
  unsigned pad_ = 0;
  uint32_t loadedHere_ = 0;  // bytes loaded from the buffer as it is now
  IOERR error_ = 0;
};

// ---- rows ----

enum class RowEnd {
  go,    // (inside a row) carry on
  done,  // a complete row: runs [thisRun, pa)
  stop,  // decoding stops; the row is not delivered
  bail,  // the fast reader ran out of buffer: decode the row again carefully
  fail   // the source failed
};

// How a row's codes ended before its width was reached.
enum class Ending { none, eol, modeEol, invalid, bad, ext };

// Make-up codes of one run add up to at most this: far beyond any width, and
// far below the 32 bits a stored run has.
constexpr int64_t kRunCap = int64_t{4} * kFaxMaxColumns;

struct Row {
  uint32_t* thisRun;
  uint32_t* pa;       // next run to store
  uint32_t* limit;    // the loop stores no run at or past this
  const uint32_t* pb; // next reference run
  const uint32_t* refStart;
  const uint32_t* refEnd;
  int64_t a0;         // pixels covered by the stored and pending runs
  int64_t runLength;  // pending run (pass codes and make-up codes)
  int64_t width;
  Ending ending;
};

inline RowEnd needEnd(Need n) { return n == Need::end ? RowEnd::stop : n == Need::bail ? RowEnd::bail : RowEnd::fail; }

#define FAX_NEED(b, n)                         \
  do {                                         \
    const Need need_ = (b).need(n);            \
    if (need_ != Need::ok) return needEnd(need_); \
  } while (0)

// Stores the pending run plus x and moves a0 by x.
inline RowEnd setValue(Row& r, int64_t x) {
  if (r.pa >= r.limit) return RowEnd::stop;  // the run allocation is full
  *r.pa++ = static_cast<uint32_t>(r.runLength + x);
  r.a0 += x;
  r.runLength = 0;
  return RowEnd::go;
}

// One run of one colour: make-up codes, then a terminating code, which
// stores the run. An EOL or a bad code sets r.ending instead.
template <class Bits>
inline RowEnd readRun(Bits& b, const FaxEntry* table, unsigned bits, Row& r) {
  for (;;) {
    FAX_NEED(b, bits);
    const FaxEntry e = table[b.peek(bits)];
    if ((e.kind == kEol || e.kind == kInvalid) && b.padded()) return RowEnd::stop;  // zeros after the last code are no EOL
    b.consume(e.len);
    if (e.kind == kTerm) return setValue(r, e.value);
    if (e.kind == kMakeup) {
      r.a0 += e.value;
      r.runLength += e.value;
      if (r.runLength > kRunCap) {
        r.ending = Ending::bad;
        return RowEnd::go;
      }
      continue;
    }
    r.ending = e.kind == kEol ? Ending::eol : Ending::invalid;
    return RowEnd::go;
  }
}

template <class Bits>
RowEnd row1D(Bits& b, Row& r) {
  const FaxTables& t = tables();
  for (;;) {
    RowEnd e = readRun(b, t.white, kWhiteBits, r);
    if (e != RowEnd::go || r.ending != Ending::none || r.a0 >= r.width) return e;
    e = readRun(b, t.black, kBlackBits, r);
    if (e != RowEnd::go || r.ending != Ending::none || r.a0 >= r.width) return e;
    // A white and a black run of 0 change nothing.
    if (r.pa[-1] == 0 && r.pa[-2] == 0) r.pa -= 2;
  }
}

inline int64_t refNext(Row& r) { return r.pb < r.refEnd ? *r.pb++ : 0; }
inline int64_t refPrev(Row& r) { return r.pb > r.refStart ? *--r.pb : 0; }

// b1 to the first change of the opposite colour right of a0 (whole
// reference pairs keep its colour).
inline void checkB1(Row& r, int64_t& b1) {
  if (r.pa == r.thisRun) return;
  while (b1 <= r.a0 && b1 < r.width && r.refEnd - r.pb >= 2) {
    b1 += int64_t{r.pb[0]} + r.pb[1];
    r.pb += 2;
  }
}

template <class Bits>
RowEnd row2D(Bits& b, Row& r) {
  const FaxTables& t = tables();
  int64_t b1 = refNext(r);
  while (r.a0 < r.width) {
    if (r.limit - r.pa < 2) return RowEnd::stop;  // the run allocation is full
    FAX_NEED(b, kModeBits);
    const FaxEntry e = t.mode[b.peek(kModeBits)];
    if (e.kind == kEol && b.padded()) return RowEnd::stop;
    b.consume(e.len);
    RowEnd x = RowEnd::go;
    switch (e.kind) {
      case kPass:
        checkB1(r, b1);
        b1 += refNext(r);
        r.runLength += b1 - r.a0;
        r.a0 = b1;
        b1 += refNext(r);
        break;
      case kHoriz:
        if ((r.pa - r.thisRun) & 1) {
          x = readRun(b, t.black, kBlackBits, r);
          if (x == RowEnd::go && r.ending == Ending::none) x = readRun(b, t.white, kWhiteBits, r);
        } else {
          x = readRun(b, t.white, kWhiteBits, r);
          if (x == RowEnd::go && r.ending == Ending::none) x = readRun(b, t.black, kBlackBits, r);
        }
        if (x != RowEnd::go || r.ending != Ending::none) return x;
        checkB1(r, b1);
        break;
      case kV0:
      case kVR:
        checkB1(r, b1);
        if (b1 < r.a0) {
          r.ending = Ending::bad;
          return RowEnd::go;
        }
        x = setValue(r, b1 - r.a0 + e.value);
        b1 += refNext(r);
        break;
      case kVL:
        checkB1(r, b1);
        if (b1 < r.a0 + e.value) {  // a1 would lie left of a0
          r.ending = Ending::bad;
          return RowEnd::go;
        }
        x = setValue(r, b1 - r.a0 - e.value);
        b1 -= refPrev(r);
        break;
      case kExt:
        r.ending = Ending::ext;
        return setValue(r, r.width - r.a0);
      default:  // kEol: 7 zero bits
        r.ending = Ending::modeEol;
        return RowEnd::go;
    }
    if (x != RowEnd::go) return x;
  }
  if (r.runLength != 0) return setValue(r, 0);
  return RowEnd::go;
}

// Completes the runs to exactly the width: a pending run is stored, runs
// past the width are dropped from the end, a short row is filled with white.
// Uses the entries reserved beyond r.limit.
void normalise(Row& r) {
  if (r.runLength != 0) {
    *r.pa++ = static_cast<uint32_t>(r.runLength);
    r.runLength = 0;
  }
  if (r.a0 == r.width) return;
  while (r.a0 > r.width && r.pa > r.thisRun) r.a0 -= *--r.pa;
  if (r.a0 < r.width) {
    if (r.a0 < 0) r.a0 = 0;
    if ((r.pa - r.thisRun) & 1) *r.pa++ = 0;
    *r.pa++ = static_cast<uint32_t>(r.width - r.a0);
  } else if (r.a0 > r.width) {
    *r.pa++ = static_cast<uint32_t>(r.width);
    *r.pa++ = 0;
  }
  r.a0 = r.width;
}

// Drops the bits up to the next multiple of `unit` bits of the input.
template <class Bits>
RowEnd alignTo(Bits& b, unsigned unit) {
  const unsigned drop = static_cast<unsigned>((unit - b.bitPos() % unit) % unit);
  if (drop == 0) return RowEnd::done;
  const Need n = b.need(drop);
  if (n == Need::ok) {
    b.consume(drop);
  } else if (n != Need::end) {
    return needEnd(n);
  }
  return RowEnd::done;
}

// Decodes one row: synchronisation and tag bit where the coding has them,
// the row's codes, what its ending means, normalisation and alignment.
template <class Bits>
RowEnd decodeRow(IOFaxState* st, Bits& b, Row& r) {
  const bool t4 = st->coding == FaxCoding::oneD || st->coding == FaxCoding::twoD;
  const bool eolMode = t4 && (st->mode & kFaxNoEol) == 0;
  if (eolMode) {
    if (!st->eol) {
      for (;;) {
        FAX_NEED(b, kEolZeros);
        if (b.peek(kEolZeros) == 0) break;
        b.consume(1);
      }
    }
    for (;;) {
      FAX_NEED(b, 8);
      if (b.peek(8) != 0) break;
      b.consume(8);
    }
    for (;;) {
      FAX_NEED(b, 1);
      const uint32_t bit = b.peek(1);
      b.consume(1);
      if (bit) break;
    }
    st->eol = 0;
  }
  bool twoD = st->coding == FaxCoding::g4;
  if (st->coding == FaxCoding::twoD) {
    if (eolMode) {
      FAX_NEED(b, 1);
      twoD = b.peek(1) == 0;
      b.consume(1);
    } else {
      // Without EOL codes there are no tag bits: every K-th row, from the
      // first, is one-dimensional.
      twoD = st->rowIndex % st->k != 0;
    }
  }

  r.pa = r.thisRun;
  r.pb = r.refStart;
  r.a0 = 0;
  r.runLength = 0;
  r.ending = Ending::none;
  RowEnd e = twoD ? row2D(b, r) : row1D(b, r);
  if (e != RowEnd::go) return e;

  switch (r.ending) {
    case Ending::none:
    case Ending::bad:
    case Ending::ext:
      break;
    case Ending::invalid:
      // Nothing moves the input past a code that consumed no bits unless an
      // EOL search follows.
      if (!eolMode) return RowEnd::stop;
      break;
    case Ending::eol:
    case Ending::modeEol:
      if (st->coding == FaxCoding::g4) {
        // End of facsimile block: the rest of the first EOL and the second.
        if (r.ending == Ending::modeEol) {
          for (unsigned n : {4u, 13u}) {
            if (b.need(n) != Need::ok) break;
            b.consume(n);
          }
        }
        return RowEnd::stop;
      }
      st->eol = 1;
      if (t4 && !eolMode) return RowEnd::stop;  // EOL codes in data said to have none
      if (r.ending == Ending::modeEol) {
        if (setValue(r, r.width - r.a0) != RowEnd::go) return RowEnd::stop;
        FAX_NEED(b, 4);
        b.consume(4);
      }
      break;
  }
  normalise(r);
  // With EOL codes the search for the next EOL takes any fill before it,
  // which is how aligned rows are laid out there (the EOL ends on the byte
  // boundary); skipping to a boundary here could cut into such an EOL.
  if (eolMode) return RowEnd::done;
  if (st->mode & kFaxByteAlign) return alignTo(b, 8);
  if (st->coding == FaxCoding::mh && (st->mode & kFaxWordAlign)) return alignTo(b, 16);
  return RowEnd::done;
}

IOFaxState* stateOf(IOCompressStream* s) { return static_cast<IOFaxState*>(s->state); }

bool twoDCoding(const IOFaxState* st) { return st->coding == FaxCoding::twoD || st->coding == FaxCoding::g4; }

void resetReference(IOFaxState* st) {
  st->refLine[0] = st->columns;
  st->refLine[1] = 0;
  st->refLine[2] = 0;
  st->refLine[3] = 0;
  st->refCount = 4;
}

void startRow(IOFaxState* st, Row& r) {
  r.thisRun = st->curLine;
  // Reserved past the limit: the three runs of the normalisation and the
  // two closing zeros.
  r.limit = st->curLine + st->lineEntries - 6;
  r.refStart = st->refLine;
  r.refEnd = st->refLine + st->refCount;
  r.width = st->columns;
}

// Paints a finished row and, in the 2-D codings, makes it the reference line.
void commitRow(IOFaxState* st, Row& r, uint8_t* dst) {
  IOFaxFillRuns(dst, r.thisRun, r.pa, st->columns);
  ++st->rowIndex;
  if (twoDCoding(st)) {
    *r.pa++ = 0;  // the imaginary change that ends the reference line
    *r.pa++ = 0;  // and one more, so reference pairs can always be read whole
    st->refCount = static_cast<uint32_t>(r.pa - r.thisRun);
    uint32_t* old = st->refLine;
    st->refLine = st->curLine;
    st->curLine = old;
  }
}

// Decodes whole rows into dst while count is above 0.
int32_t decodeRows(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced) {
  IOFaxState* st = stateOf(s);
  *produced = 0;
  if (st->ended) return -1;
  const uint32_t bpr = st->bytesPerRow;
  Row r{};
  const bool fastOk = (st->mode & kFaxLsbFirst) == 0 && !st->carefulOnly;
  while (count > 0) {
    if (fastOk && st->bitsAvail <= 8 && s->inputHeld - s->inputIndex >= 8) {
      BitReader<BitOrder::msbFirst> br(s->input + s->inputIndex, s->input + s->inputHeld, st->bitAcc,
                                       static_cast<unsigned>(st->bitsAvail));
      FastBits b(br, s);
      RowEnd e = RowEnd::done;
      while (count > 0) {
        const auto mark = br.mark();
        const uint32_t eol = st->eol;
        startRow(st, r);
        e = decodeRow(st, b, r);
        if (e != RowEnd::done) {
          if (e == RowEnd::bail) {
            br.rewind(mark);
            st->eol = eol;
          }
          break;
        }
        commitRow(st, r, dst);
        dst += bpr;
        *produced += bpr;
        count -= static_cast<int32_t>(bpr);
      }
      uint32_t bits;
      unsigned n;
      const uint8_t* next = br.finish(&bits, &n);
      s->inputIndex = static_cast<uint32_t>(next - s->input);
      st->bitAcc = bits;
      st->bitsAvail = static_cast<int32_t>(n);
      if (e == RowEnd::done) continue;
      if (e != RowEnd::bail) {
        st->ended = 1;
        return -1;
      }
    }
    CarefulBits b(s, st);
    startRow(st, r);
    const RowEnd e = decodeRow(st, b, r);
    b.save(st);
    if (e != RowEnd::done) {
      st->ended = 1;
      if (e == RowEnd::fail) st->failure = b.error();
      return -1;
    }
    commitRow(st, r, dst);
    dst += bpr;
    *produced += bpr;
    count -= static_cast<int32_t>(bpr);
  }
  return 1;
}

void complement(uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

// Runs the state's row decoder; a stop ends decoding for good. Unless black
// is 1 the rows are complemented.
void deliverRows(IOCompressStream* s, IOFaxState* st, uint8_t* dst, int32_t count, uint32_t* produced) {
  if (st->decodeRow(s, dst, count, produced) != 1) st->ended = 1;
  if (!st->blackIs1) complement(dst, *produced);
}

IOERR endCode(IOFaxState* st) {
  // A source failure is reported once; afterwards the data has ended.
  IOERR r = st->failure != 0 ? st->failure : IOERR_EOF;
  st->failure = 0;
  return r;
}

void freeBuffers(IOFaxState* st) {
  std::free(st->runsAlloc);
  std::free(st->rowAlloc);
  st->runsAlloc = st->refLine = st->curLine = nullptr;
  st->rowAlloc = st->row = st->leftover = nullptr;
  st->leftoverCount = 0;
}

// Frees the state and clears the slots after a failed set-up.
void dropState(IOCompressStream* s) {
  if (auto* st = stateOf(s)) freeBuffers(st);
  std::free(s->stateAlloc);
  s->stateAlloc = s->state = nullptr;
}

[[nodiscard]] IOERR allocRow(IOFaxState* st) {
  st->rowAlloc = st->row = static_cast<uint8_t*>(std::calloc(1, st->bytesPerRow));
  st->leftover = st->row;
  st->leftoverCount = 0;
  return st->row == nullptr ? IOERR_FAIL : 0;
}

IOERR faxOpenType(IOCompressStream* s) { return IOFaxOpen(s); }

IOERR faxReadMore(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  return IOFaxRead(s, wanted, produced);
}

void faxCloseType(IOCompressStream* s) { (void)IOFaxClose(s); }

// One pass of Seek to the end: 16,384 bytes of rows.
IOERR faxPass(IOCompressStream* s) {
  uint32_t produced = 0;
  return IOFaxRead(s, static_cast<int32_t>(kInputSize), &produced);
}

}  // namespace

namespace {

// Stores the 64 pixels from pixel `start` (a multiple of 64), first pixel
// most significant, as far as the row's bytes go.
inline void storeWord(uint8_t* row, uint32_t rowBytes, uint32_t start, uint64_t word) {
  const uint32_t at = start / 8;
  const uint64_t be = __builtin_bswap64(word);
  if (rowBytes - at >= 8) {
    std::memcpy(row + at, &be, 8);
  } else {
    std::memcpy(row + at, &be, rowBytes - at);
  }
}

}  // namespace

void IOFaxFillRuns(uint8_t* row, const uint32_t* runs, const uint32_t* runsEnd, uint32_t width) {
  const uint32_t rowBytes = (width + 7) / 8;
  std::memset(row, 0, rowBytes);
  // Black pixels gather in one 64-pixel word at a time; each word is stored
  // once, when the runs move past it (the words between stay white).
  uint64_t word = 0;
  uint32_t wordStart = 0;
  uint64_t x = 0;
  for (const uint32_t* p = runs; p + 1 < runsEnd; p += 2) {
    x += p[0];
    if (x >= width) break;
    uint64_t end = x + p[1];
    if (end > width) end = width;
    auto x0 = static_cast<uint32_t>(x);
    const auto x1 = static_cast<uint32_t>(end);  // exclusive
    while (x0 < x1) {
      if (x0 - wordStart >= 64) {
        if (word != 0) storeWord(row, rowBytes, wordStart, word);
        word = 0;
        wordStart = x0 & ~63u;
      }
      const uint32_t stop = x1 - wordStart < 64 ? x1 : wordStart + 64;
      const uint64_t from = ~uint64_t{0} >> (x0 - wordStart);
      const uint64_t past = stop - wordStart == 64 ? 0 : ~uint64_t{0} >> (stop - wordStart);
      word |= from & ~past;
      x0 = stop;
    }
    x = end;
    if (x >= width) break;
  }
  if (word != 0) storeWord(row, rowBytes, wordStart, word);
}

const uint8_t* IOFaxBitOrderTable(int32_t reversed) {
  static const auto kTables = [] {
    struct {
      uint8_t reversed[256];
      uint8_t identity[256];
    } t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = 0;
      for (unsigned k = 0; k < 8; ++k)
        if (i & (1u << k)) r |= 0x80u >> k;
      t.reversed[i] = static_cast<uint8_t>(r);
      t.identity[i] = static_cast<uint8_t>(i);
    }
    return t;
  }();
  return reversed ? kTables.reversed : kTables.identity;
}

int32_t IOFaxDecodeMH(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced) {
  return decodeRows(s, dst, count, produced);
}
int32_t IOFaxDecode1D(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced) {
  return decodeRows(s, dst, count, produced);
}
int32_t IOFaxDecode2D(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced) {
  return decodeRows(s, dst, count, produced);
}
int32_t IOFaxDecodeG4(IOCompressStream* s, uint8_t* dst, int32_t count, uint32_t* produced) {
  return decodeRows(s, dst, count, produced);
}

IOERR IOFaxPreDecode(IOCompressStream* s, uint32_t setupOnly) {
  IOFaxState* st = stateOf(s);
  const uint64_t entries = faxLineEntries(st->columns);
  // Two lines; columns are capped, so this stays far below 32 bits.
  static_assert(faxLineEntries(kFaxMaxColumns) * 2 * sizeof(uint32_t) < (uint64_t{1} << 31));
  std::free(st->runsAlloc);
  st->runsAlloc = static_cast<uint32_t*>(std::malloc(entries * 2 * sizeof(uint32_t)));
  if (st->runsAlloc == nullptr) return IOERR_FAIL;
  st->lineEntries = static_cast<uint32_t>(entries);
  st->curLine = st->runsAlloc;
  st->refLine = st->runsAlloc + entries;
  // The careful reader's accumulator takes the first bit most significant:
  // LSB-first bytes are reversed on the way in.
  st->bitOrder = IOFaxBitOrderTable((st->mode & kFaxLsbFirst) != 0);
  resetReference(st);
  st->ended = 0;
  if (setupOnly) return 0;

  // Trial: data said to have no EOL codes whose first row ends on one has
  // them after all.
  const bool t4 = st->coding == FaxCoding::oneD || st->coding == FaxCoding::twoD;
  if (t4 && (st->mode & kFaxNoEol)) {
    uint32_t produced = 0;
    (void)st->decodeRow(s, s->window, 2, &produced);
    if (produced == 0 && st->eol) st->mode &= static_cast<uint16_t>(~kFaxNoEol);
    IOERR r = IOSeekBuf(s, 0, 0);
    if (r != 0) return r;
  } else {
    st->eol = 0;
  }
  s->position = 0;
  st->rowIndex = 0;
  st->bitAcc = 0;
  st->bitsAvail = 0;
  st->ended = 0;
  st->failure = 0;
  st->curLine = st->runsAlloc;
  st->refLine = st->runsAlloc + entries;
  resetReference(st);
  return 0;
}

IOERR IOFaxOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  const uint32_t columns = s->param6 & 0xFFFFu;
  if (columns == 0) return IOERR_FAIL;
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  auto* st = static_cast<IOFaxState*>(std::calloc(1, sizeof(IOFaxState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  s->stateAlloc = s->state = st;

  const auto k = static_cast<int16_t>(s->param4 & 0xFFFFu);
  const uint32_t options = s->param5;
  if (k < 0) {
    st->group = 4;
    st->coding = FaxCoding::g4;
    st->decodeRow = IOFaxDecodeG4;
  } else {
    st->group = 3;
    if (k != 0) {
      st->groupOptions = 1;
      st->k = static_cast<uint16_t>(k);
      st->coding = FaxCoding::twoD;
      st->decodeRow = IOFaxDecode2D;
    } else if (options & 64) {
      st->coding = FaxCoding::mh;
      st->decodeRow = IOFaxDecodeMH;
    } else {
      st->coding = FaxCoding::oneD;
      st->decodeRow = IOFaxDecode1D;
    }
  }
  uint16_t mode = 0;
  if ((options & 1) == 0) mode |= kFaxNoEol;
  if (options & 4) mode |= kFaxByteAlign;
  if (options & 8) mode |= kFaxWordAlign;
  if (options & 32) mode |= kFaxLsbFirst;
  st->mode = mode;
  st->blackIs1 = (options & 16) != 0;
  st->columns = columns;
  st->bytesPerRow = (columns + 7) / 8;

  r = IOFaxPreDecode(s, 0);
  if (r == 0) r = allocRow(st);
  if (r != 0) {
    dropState(s);
    return r;
  }
  return 0;
}

IOERR IOFaxOpenG4Bitmap(IOCompressStream* s, uint32_t width, uint32_t /*height: rows are read on demand*/) {
  if (s == nullptr || width == 0 || width > kFaxMaxColumns) return IOERR_FAIL;
  auto* st = static_cast<IOFaxState*>(std::calloc(1, sizeof(IOFaxState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  s->stateAlloc = s->state = st;
  st->mode = kFaxNoEol;
  st->group = 4;
  st->coding = FaxCoding::g4;
  st->decodeRow = IOFaxDecodeG4;
  st->blackIs1 = 1;
  st->columns = width;
  st->bytesPerRow = (width + 7) / 8;
  if (IOFaxPreDecode(s, 1) != 0 || allocRow(st) != 0) {
    dropState(s);
    return IOERR_FAIL;
  }
  return 0;
}

void faxRelease(IOCompressStream* s) {
  if (s != nullptr) dropState(s);
}

IOERR IOFaxDecodeRows(IOCompressStream* s, uint8_t* dst, int32_t wanted, uint32_t* got, uint32_t giveBack) {
  if (s == nullptr || dst == nullptr || got == nullptr || s->state == nullptr) return IOERR_FAIL;
  IOFaxState* st = stateOf(s);
  *got = 0;
  if (st->ended) return endCode(st);
  uint32_t remaining = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;

  if (st->leftoverCount > 0 && remaining > 0) {
    const uint32_t n = remaining < static_cast<uint32_t>(st->leftoverCount) ? remaining : st->leftoverCount;
    std::memcpy(dst, st->leftover, n);
    st->leftover += n;
    st->leftoverCount -= static_cast<int32_t>(n);
    *got += n;
    dst += n;
    remaining -= n;
  }

  const uint32_t bpr = st->bytesPerRow;
  if (remaining >= bpr) {
    uint32_t produced = 0;
    deliverRows(s, st, dst, static_cast<int32_t>(remaining / bpr * bpr), &produced);
    *got += produced;
    dst += produced;
    remaining -= produced;
    if (st->ended) return endCode(st);
  }

  if (remaining > 0) {
    uint32_t produced = 0;
    deliverRows(s, st, st->row, static_cast<int32_t>(bpr), &produced);
    const uint32_t n = remaining < produced ? remaining : produced;
    std::memcpy(dst, st->row, n);
    *got += n;
    st->leftover = st->row + n;
    st->leftoverCount = static_cast<int32_t>(produced - n);
    if (st->ended) return endCode(st);
  }

  if (giveBack) {
    const int32_t whole = st->bitsAvail / 8;
    if (whole > 0) {
      if (IOSeekBuf(s, 1, -whole) != 0) return IOERR_FAIL;
      st->bitsAvail -= 8 * whole;
      st->bitAcc >>= 8 * whole;
    }
  }
  return 0;
}

IOERR IOFaxRead(IOCompressStream* s, int32_t wanted, uint32_t* produced) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  if (wanted < 1) return 0;
  uint32_t due = static_cast<uint32_t>(wanted);
  for (;;) {
    const uint32_t room = windowEnd(s) - s->windowFill;
    const uint32_t n = due < room ? due : room;
    uint32_t got = 0;
    IOERR r = n == 0 ? 0 : IOFaxDecodeRows(s, s->window + s->windowFill, static_cast<int32_t>(n), &got, 0);
    s->windowFill += got;
    *produced += got;
    due -= got;
    if (r != 0) return r;
    if (due == 0) return 0;
    if (IOCompressSpill(s) != 0) return IOERR_FAIL;
  }
}

IOERR IOFaxClose(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  if (auto* st = stateOf(s)) freeBuffers(st);
  return 0;
}

void faxSetCarefulOnly(IOCompressStream* s, bool on) {
  if (auto* st = stateOf(s)) st->carefulOnly = on;
}

const DecoderType kFaxType = {faxOpenType, faxReadMore, faxCloseType, UnitStep::pass, nullptr, nullptr, faxPass};

}  // namespace zqk::compress
