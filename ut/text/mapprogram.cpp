// The map-program interpreter (format in mapprogram.h).
#include "text/mapprogram.h"

#include <cstring>

namespace zqk::text {
namespace {

// Reads operands from the program; any read past the end fails, which ends
// the program.
class ProgramCursor {
 public:
  // Keeps the pointer without copying, so the program's bytes must outlive the cursor.
  ProgramCursor(const uint8_t* p, size_t size) : p_(p), size_(size) {}
  bool atEnd() const { return pos_ >= size_; }
  bool u8(uint32_t& v) {
    // pos_ never exceeds size_, so this subtraction can't wrap. A failed read changes neither pos_
    // nor v.
    if (size_ - pos_ < 1) return false;
    v = p_[pos_++];
    return true;
  }
  bool u16(uint32_t& v) {
    if (size_ - pos_ < 2) return false;
    v = (uint32_t(p_[pos_]) << 8) | p_[pos_ + 1];
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (size_ - pos_ < 4) return false;
    v = (uint32_t(p_[pos_]) << 24) | (uint32_t(p_[pos_ + 1]) << 16) | (uint32_t(p_[pos_ + 2]) << 8) | p_[pos_ + 3];
    pos_ += 4;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
};

// Writes at the running index; entries past 255 are dropped.
class TableWriter {
 public:
  explicit TableWriter(uint16_t* t) : t_(t) {}
  void setIndex(uint32_t i) { index_ = i; }
  void put(uint32_t v) {
    if (index_ < kMapEntries) t_[index_] = static_cast<uint16_t>(v);
    // The index moves on even when the entry is dropped, so an overlong run doesn't pile up on
    // entry 255.
    ++index_;
  }

 private:
  uint16_t* t_;
  // Entry 0 is therefore reached only by setIndex 0 or by the opcodes that write the table
  // directly.
  uint32_t index_ = 1;
};

}  // namespace

bool CMRunMapProgram(const uint8_t* program, size_t size, uint16_t table[kMapEntries], MapResolver resolve,
                   void* context) {
  std::memset(table, 0, kMapEntries * sizeof(uint16_t));
  // A null program counts as empty, whatever its size, and yields the zero table.
  ProgramCursor in(program, program ? size : 0);
  TableWriter out(table);
  uint32_t op = 0, n = 0, v = 0, id = 0, first = 0, last = 0, from = 0;
  while (in.u8(op)) {
    switch (static_cast<MapOp>(op)) {
      case MapOp::end:
        return true;
      case MapOp::identity:
        // Whole-table opcodes bypass the writer and leave its index where it was.
        for (uint32_t i = 0; i < kMapEntries; ++i) table[i] = static_cast<uint16_t>(i);
        break;
      case MapOp::fill:
        if (!in.u16(v)) return true;
        for (uint32_t i = 0; i < kMapEntries; ++i) table[i] = static_cast<uint16_t>(v);
        break;
      case MapOp::copyMap: {
        if (!in.u32(id)) return true;
        bool stop = false;
        const uint16_t* src = resolve ? resolve(context, id, &stop) : nullptr;
        // Tested before src, so a stop fails the program even if the resolver also returned a
        // table.
        if (stop) return false;
        // memcpy requires that src doesn't overlap the table being built.
        if (src) std::memcpy(table, src, kMapEntries * sizeof(uint16_t));
        break;
      }
      case MapOp::setIndex:
        if (!in.u8(v)) return true;
        out.setIndex(v);
        break;
      case MapOp::put:
        if (!in.u16(v)) return true;
        out.put(v);
        break;
      case MapOp::list:
        if (!in.u8(n)) return true;
        for (uint32_t i = 0; i < n; ++i) {
          // Entries put before the cut stay in the table.
          if (!in.u16(v)) return true;
          out.put(v);
        }
        break;
      case MapOp::ascending:
        if (!in.u8(n) || !in.u16(v)) return true;
        // Codes wrap at 16 bits: after 0xFFFF comes 0.
        for (uint32_t i = 0; i < n; ++i) out.put(v + i);
        break;
      case MapOp::sameHigh: {
        uint32_t hi = 0;
        if (!in.u8(n) || !in.u8(hi)) return true;
        for (uint32_t i = 0; i < n; ++i) {
          if (!in.u8(v)) return true;
          // With hi 0x30, the low bytes 0x42 and 0x44 give 0x3042 and 0x3044.
          out.put((hi << 8) | v);
        }
        break;
      }
      case MapOp::repeat:
        if (!in.u8(n) || !in.u16(v)) return true;
        for (uint32_t i = 0; i < n; ++i) out.put(v);
        break;
      case MapOp::copyRange: {
        // All operands are read before the resolver runs, so a cut-off opcode never calls it.
        if (!in.u32(id) || !in.u8(first) || !in.u8(last) || !in.u8(from)) return true;
        bool stop = false;
        const uint16_t* src = resolve ? resolve(context, id, &stop) : nullptr;
        if (stop) return false;
        if (!src || last < first) break;
        uint32_t count = last - first + 1;  // first and last are at most 255
        // With first 250, last 255 and from 253, the count of 6 drops to 3, and entries 250-252
        // take 253-255.
        if (count > kMapEntries - from) count = kMapEntries - from;
        std::memmove(table + first, src + from, count * sizeof(uint16_t));
        break;
      }
      default:
        // Only the opcode byte is skipped; the next byte is read as an opcode.
        break;  // 0 and 12-255 are skipped
    }
  }
  return true;
}

}  // namespace zqk::text
