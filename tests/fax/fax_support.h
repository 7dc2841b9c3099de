// Helpers of the fax tests: the streams of tests/data/fax/make_fax.py (made
// once per build tree), a writer of hand-made code streams, and row
// comparison that ignores pad bits.
#ifndef ZQK_TESTS_FAX_FAX_SUPPORT_H
#define ZQK_TESTS_FAX_FAX_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "compress/support.h"

namespace zqk::test {

struct FaxStream {
  std::string name;
  int32_t k;
  uint32_t options;
  uint32_t columns;
  uint32_t rows;
  Bytes stream;
  Bytes expected;  // rows x (columns + 7) / 8 bytes in the options' sense
};
const std::vector<FaxStream>& faxStreams();
const FaxStream& faxStream(const std::string& name);

// Decoder parameters [4] and [6].
inline uint32_t faxK(int32_t k) { return static_cast<uint16_t>(static_cast<int16_t>(k)); }
inline uint32_t faxSize(uint32_t columns, uint32_t rows) { return columns | rows << 16; }

// Writes codes first bit first (the bit 7 of each byte first).
class FaxWriter {
 public:
  void bits(uint32_t code, unsigned len);
  // Codes of T.4 by name: "V0", "VR1".."VR3", "VL1".."VL3", "P", "H", "EOL".
  void mode(const std::string& m);
  void align();
  Bytes finish();

 private:
  Bytes out_;
  uint32_t acc_ = 0;
  unsigned n_ = 0;
};

// Index of the first row where got and want differ in the first `columns`
// pixels of each row, or -1 when the first `rows` rows agree (rows missing
// from got differ).
int firstBadRow(const Bytes& got, const Bytes& want, uint32_t columns, uint32_t rows);

}  // namespace zqk::test

#endif
