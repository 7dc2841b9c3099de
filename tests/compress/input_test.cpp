// The decoder stream's input buffer: the fill rule (16 KiB reads, a source
// moved by another user is sought back), IOReadBuf, IOSeekBuf, IOTellBuf,
// IOPeekBuf and IOCompressGetBits, and source failures passed on rather
// than taken for the end.
#include <gtest/gtest.h>
#include <zlib.h>

#include "compress/decoder.h"
#include "compress/support.h"

namespace zqk::test {
namespace {

using compress::IOReadBuf;
constexpr uint32_t kBuf = IOCOMPRESS_INPUTSIZE;

Bytes numbered(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i ^ (i >> 8));
  return b;
}

// A decoder stream object with only its input side, filled from offset 0.
struct Input {
  explicit Input(size_t size) : src(numbered(size)) {
    s.source = src.handle();
    s.input = s.inputAlloc = buffer.data();
    EXPECT_EQ(IOSeekBuf(&s, 0, 0), 0);
  }
  uint32_t tell() {
    uint32_t at = 0;
    EXPECT_EQ(IOTellBuf(&s, &at), 0);
    return at;
  }
  void consume(uint32_t n) {
    Bytes b(n);
    uint32_t got;
    ASSERT_EQ(IOReadBuf(&s, b.data(), n, &got), 0);
  }
  MemSource src;
  Bytes buffer = Bytes(kBuf);
  IOCompressStream s{};
};

TEST(InputBuffer, ReadAtTheEnd) {
  Input in(kBuf + 3);  // the second fill is short
  in.consume(kBuf);
  uint8_t b[8];
  uint32_t got = 9;
  EXPECT_EQ(IOReadBuf(&in.s, b, 5, &got), IOERR_EOF);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(b[0], in.src.data()[kBuf]);
  EXPECT_EQ(IOReadBuf(&in.s, b, 5, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);

  Input whole(2 * kBuf);  // a multiple of the buffer: the last fill brings nothing
  whole.consume(2 * kBuf);
  got = 9;
  EXPECT_EQ(IOReadBuf(&whole.s, b, 1, &got), IOERR_EOF);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(IOReadBuf(&whole.s, b, 0, &got), 0);
}

TEST(InputBuffer, FillsAreWholeBuffersFromWhereTheBufferLeftOff) {
  Input in(5 * kBuf);
  in.consume(kBuf - 1);
  IOHandle* h = in.src.handle();
  ASSERT_EQ(h->Seek(h, 0, 100), 0);  // another user moves the source
  uint8_t b[2];
  uint32_t got;
  ASSERT_EQ(IOReadBuf(&in.s, b, 2, &got), 0);
  EXPECT_EQ(b[0], in.src.data()[kBuf - 1]);
  EXPECT_EQ(b[1], in.src.data()[kBuf]);
  EXPECT_EQ(in.tell(), kBuf + 1);
  EXPECT_EQ(in.src.position(), 2u * kBuf);  // one whole buffer read after the seek back
}

// A source that delivers fewer bytes than asked has not ended: the buffer is
// filled by further reads, and the data comes out whole.
TEST(InputBuffer, ShortReadsBeforeTheEndAreNotTheEnd) {
  for (uint32_t cap : {1u, 1000u, kBuf - 1}) {
    Input in(3 * kBuf + 77);
    in.src.readCap(cap);
    Bytes b(3 * kBuf + 77);
    uint32_t got = 0;
    EXPECT_EQ(IOReadBuf(&in.s, b.data(), static_cast<uint32_t>(b.size()), &got), 0) << cap;
    EXPECT_EQ(got, b.size()) << cap;
    EXPECT_EQ(b, in.src.data()) << cap;
    uint8_t one;
    EXPECT_EQ(IOReadBuf(&in.s, &one, 1, &got), IOERR_EOF) << cap;
  }

  // Through a whole decoder stream: a zlib stream read 700 bytes at a time.
  const Bytes& text = corpusPayload("text.bin");
  Bytes packed;
  uLongf n = compressBound(text.size());
  packed.resize(n);
  ASSERT_EQ(compress2(packed.data(), &n, text.data(), text.size(), 6), Z_OK);
  packed.resize(n);
  MemSource src(packed);
  src.readCap(700);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_ZLIB), 0);
  Bytes out;
  EXPECT_EQ(readToEnd(d.h(), 4096, &out), IOERR_EOF);
  EXPECT_EQ(out, text);
}

TEST(InputBuffer, SeekBuf) {
  Input in(4 * kBuf);
  in.consume(kBuf);
  uint8_t b;
  uint32_t got;
  ASSERT_EQ(IOReadBuf(&in.s, &b, 1, &got), 0);  // refilled: index 1
  ASSERT_EQ(IOSeekBuf(&in.s, 1, -1), 0);        // back to index 0, inside the buffer
  int seeks = in.src.calls(MemSource::seek);
  ASSERT_EQ(IOSeekBuf(&in.s, 1, -2), 0);  // before the buffer: the source is sought and read again
  EXPECT_EQ(in.src.calls(MemSource::seek), seeks + 1);
  EXPECT_EQ(in.tell(), kBuf - 2);
  ASSERT_EQ(IOReadBuf(&in.s, &b, 1, &got), 0);
  EXPECT_EQ(b, in.src.data()[kBuf - 2]);

  in.consume(kBuf - 11);  // 10 bytes left: a skip of 2 only moves the index
  seeks = in.src.calls(MemSource::seek);
  int reads = in.src.calls(MemSource::read);
  ASSERT_EQ(IOSeekBuf(&in.s, 1, 2), 0);
  EXPECT_EQ(in.src.calls(MemSource::seek), seeks);
  EXPECT_EQ(in.src.calls(MemSource::read), reads);
  ASSERT_EQ(IOReadBuf(&in.s, &b, 1, &got), 0);
  EXPECT_EQ(b, in.src.data()[2 * kBuf - 10]);

  ASSERT_EQ(IOSeekBuf(&in.s, 2, -5), 0);  // origins 0 and 2 as the source takes them
  EXPECT_EQ(in.tell(), 4 * kBuf - 5);
  uint32_t before = in.tell();
  EXPECT_EQ(IOSeekBuf(&in.s, 0, 9 * kBuf), IOERR_FAIL);  // the source refuses: buffer unchanged
  EXPECT_EQ(in.tell(), before);
  EXPECT_EQ(IOSeekBuf(&in.s, 1, -static_cast<int32_t>(5 * kBuf)), IOERR_FAIL);  // before offset 0
}

TEST(InputBuffer, PeekBuf) {
  Input in(kBuf + 5000);
  in.consume(kBuf - 2);
  uint8_t peek[4], read[4];
  uint32_t got = 0;
  ASSERT_EQ(IOPeekBuf(&in.s, peek, 4, &got), 0);  // runs past the buffer
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(in.tell(), kBuf - 2);
  ASSERT_EQ(IOReadBuf(&in.s, read, 4, &got), 0);
  EXPECT_TRUE(std::equal(peek, peek + 4, read));
  EXPECT_EQ(read[0], in.src.data()[kBuf - 2]);

  Input end(kBuf - 1);  // one byte left and then the end
  end.consume(kBuf - 2);
  ASSERT_EQ(IOPeekBuf(&end.s, peek, 2, &got), 0);
  EXPECT_EQ(got, 1u);
  ASSERT_EQ(IOReadBuf(&end.s, read, 1, &got), 0);
  EXPECT_EQ(read[0], peek[0]);
}

TEST(InputBuffer, GetBits) {
  Input in(100);
  in.s.bitBuffer = 0x05;  // 3 bits: 1, 0, 1
  in.s.bitCount = 3;
  uint8_t out[2];
  ASSERT_EQ(IOCompressGetBits(&in.s, 13, out), 0);
  const uint32_t b0 = in.src.data()[0], b1 = in.src.data()[1];
  uint32_t expect = 0x5 | b0 << 3 | (b1 & 3u) << 11;
  EXPECT_EQ(out[0] | out[1] << 8, static_cast<int>(expect));
  EXPECT_EQ(in.s.bitCount, 6);
  EXPECT_EQ(in.s.bitBuffer, b1 >> 2);
  // 16 bits from an empty reservoir come as two whole bytes.
  in.s.bitCount = 0;
  ASSERT_EQ(IOCompressGetBits(&in.s, 16, out), 0);
  EXPECT_EQ(out[0], in.src.data()[2]);
  EXPECT_EQ(out[1], in.src.data()[3]);
  in.consume(95);  // one byte left
  EXPECT_EQ(IOCompressGetBits(&in.s, 9, out), IOERR_EOF);
}

TEST(InputBuffer, SourceFailuresArePassedOn) {
  struct Row {
    MemSource::Op op;
    IOERR code;
    bool moveSource;  // so that the fill must seek
  } rows[] = {{MemSource::read, IOERR_FAIL, false},
              {MemSource::read, IOERR_SHORTRECORD, false},
              {MemSource::tell, -12, false},
              {MemSource::seek, IOERR_SEEKRANGE, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    for (int how = 0; how < 3; ++how) {
      Input in(3 * kBuf);
      in.consume(kBuf);
      if (row.moveSource) {
        ASSERT_EQ(in.src.handle()->Seek(in.src.handle(), 0, 7), 0);
      }
      in.src.failOn(row.op, 1, row.code);
      uint8_t b[4];
      uint32_t got;
      IOERR r = how == 0   ? IOReadBuf(&in.s, b, 1, &got)
                : how == 1 ? IOReadBuf(&in.s, b, 4, &got)
                           : IOCompressGetBits(&in.s, 12, b);
      EXPECT_EQ(r, row.code) << how;
    }
  }
  // A decoder stream reports the failure instead of an early end.
  const CorpusStream* c = nullptr;
  for (const CorpusStream& s : corpus())
    if (s.name == "text.zlib6") c = &s;
  ASSERT_NE(c, nullptr);
  MemSource src(c->stream);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_ZLIB), 0);
  src.failOn(MemSource::read, 3, IOERR_FAIL);
  Bytes out;
  EXPECT_EQ(readToEnd(d.h(), 65536, &out), IOERR_FAIL);
  EXPECT_LT(out.size(), c->payload->size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), c->payload->begin()));
}

TEST(InputBuffer, WithoutABuffer) {
  IOCompressStream s{};
  uint8_t b[4];
  uint32_t got;
  EXPECT_EQ(IOReadBuf(&s, b, 1, &got), IOERR_FAIL);
  EXPECT_EQ(IOPeekBuf(&s, b, 1, &got), IOERR_FAIL);
  EXPECT_EQ(IOCompressGetBits(&s, 3, b), IOERR_FAIL);
  EXPECT_EQ(IOSeekBuf(&s, 0, 0), IOERR_FAIL);
}

TEST(InputBuffer, InputOffsetOfADecoderStream) {
  // Type 14 stored block: its 5 header bytes are consumed at open.
  MemSource src(Bytes{0x01, 0x01, 0x00, 0xFE, 0xFF, 'x'});
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_DEFLATE), 0);
  uint32_t at = 0;
  ASSERT_EQ(d.h()->GetInfo(d.h(), IOINFO_INPUTOFFSET, &at), 0);
  EXPECT_EQ(at, 4u);
  uint8_t b;
  uint32_t got;
  ASSERT_EQ(d.h()->Read(d.h(), &b, 1, &got), 0);
  ASSERT_EQ(d.h()->GetInfo(d.h(), IOINFO_INPUTOFFSET, &at), 0);
  EXPECT_EQ(at, 5u);
}

}  // namespace
}  // namespace zqk::test
