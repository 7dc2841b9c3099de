// LZSS and compressed RTF: hand-made streams for the cases encoders do not
// make (the zeroed ring, references across the input's end, the end marker,
// RAWSIZE and COMPSIZE that disagree with the data), and the worked
// examples of [MS-OXRTFCP].
#include <gtest/gtest.h>

#include <cstring>

#include "textdec/cases.h"

namespace zqk::test {
namespace {

TEST(Lzss, HandMadeStreams) {
  runCases(IOCOMPRESS_LZSS,
           {
               // Position 0xFEE, length 3 from the zeroed ring.
               {"zeroed ring", hex("00 EE F0"), 0, Bytes(3, 0), IOERR_EOF},
               // Literals a b, then a reference to what was just written
               // (position 4078, length 5) that reads its own output.
               {"overlapping reference", hex("03 61 62 EE F2"), 0, bytesOf("abababa"), IOERR_EOF},
               {"cut between the reference bytes", hex("01 41 EE"), 0, bytesOf("A"), IOERR_EOF},
               {"flag byte only", hex("FF"), 0, {}, IOERR_EOF},
               {"empty", {}, 0, {}, IOERR_EOF},
           });
}

// A compressed-RTF stream: the 16-byte header and the data.
Bytes lzfu(uint32_t compSize, uint32_t rawSize, const Bytes& data, uint32_t magic = 0x75465A4C) {
  Bytes b(16);
  uint32_t f[4] = {compSize, rawSize, magic, 0};
  std::memcpy(b.data(), f, 16);  // little-endian host
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

const char kDictionaryStart[] = "{\\rtf1";

TEST(Lzfu, WorkedExamplesOfTheFormat) {
  // [MS-OXRTFCP] 3.1.1 and 3.1.2: dictionary references and a reference
  // that overlaps the write position.
  runCases(IOCOMPRESS_RTF,
           {
               {"simple", hex("2d0000002b0000004c5a4675f1c5c7a703000a00726370673132354232"
                    "0af32068656c090020627705b06c647d0a800fa0"),
                0, bytesOf("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n"), IOERR_EOF},
               {"crossing the write position",
                hex("1a0000001c0000004c5a4675e2d44b51410004205758595a0d6e7d010eb0"), 0,
                bytesOf("{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}"), IOERR_EOF},
           });
}

TEST(Lzfu, HandMadeStreams) {
  const Bytes six(kDictionaryStart, kDictionaryStart + 6);
  runCases(IOCOMPRESS_RTF,
           {
               // Control 01: a reference to offset 0, length 6.
               {"dictionary reference", lzfu(15, 6, hex("01 00 04")), 0, six, IOERR_EOF},
               {"RAWSIZE smaller than the data", lzfu(15, 4, hex("01 00 04")), 0, Bytes(six.begin(), six.begin() + 4),
                IOERR_EOF},
               // The end marker (offset 208 = 0x0D0, the write position
               // after the literal)
               // ends the data although RAWSIZE asks for 100 bytes.
               {"end marker before RAWSIZE", lzfu(16, 100, hex("02 41 0D 00")), 0, bytesOf("A"), IOERR_EOF},
               {"RAWSIZE beyond the data", lzfu(15, 100, hex("00 41 42")), 0, bytesOf("AB"), IOERR_EOF},
               // COMPSIZE allows the control byte and one literal only.
               {"COMPSIZE short of the data", lzfu(14, 3, hex("00 41 42 43")), 0, bytesOf("A"), IOERR_EOF},
               {"reference cut by COMPSIZE", lzfu(14, 6, hex("01 00 04")), 0, {}, IOERR_EOF},
               {"uncompressed form", lzfu(13, 1, hex("41"), 0x414C454D), IOERR_FAIL, {}, 0},
               {"header cut short", Bytes(10), IOERR_EOF, {}, 0},
               {"COMPSIZE below the header", lzfu(8, 1, {}), IOERR_EOF, {}, 0},
           });
}

}  // namespace
}  // namespace zqk::test
