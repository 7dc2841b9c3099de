// The zlib compression wrappers: round trips through zlib's inflate and
// through our own decoder stream type 1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

#include "compress/support.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

// Seeding with the length makes the same n give the same bytes on every run. The compressible kind
// repeats each of 19 characters three times, a period of 57 bytes, and adds 1 to every 4096th byte
// so that the pattern is not perfectly regular.
Bytes sample(size_t n, bool compressible) {
  std::mt19937 rnd(static_cast<uint32_t>(n));
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = compressible ? static_cast<uint8_t>("zqkut fax and zlib "[(i / 3) % 19] + (i % 4096 == 0))
                        : static_cast<uint8_t>(rnd());
  return b;
}

// Both decoders give the input back from a zlib stream.
void expectRoundTrip(const Bytes& packed, const Bytes& plain, const std::string& what) {
  // The two header bytes are indexed below. A failed ASSERT here leaves only this helper, so the
  // calling test carries on.
  ASSERT_GE(packed.size(), 2u) << what;
  EXPECT_EQ(packed[0], 0x78) << what;  // deflate, 32 KiB window
  // A zlib header read as a big-endian 16-bit number must be a multiple of 31: 0x78 0x9C is 30876,
  // or 31 * 996.
  EXPECT_EQ((packed[0] << 8 | packed[1]) % 31, 0) << what;
  Bytes viaZlib;
  EXPECT_TRUE(zlibInflate(packed, false, &viaZlib)) << what;
  EXPECT_EQ(viaZlib, plain) << what;
  MemSource src(packed);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_ZLIB), 0) << what;
  Bytes ours;
  EXPECT_EQ(readToEnd(d.h(), 0, &ours), IOERR_EOF) << what;
  EXPECT_EQ(ours, plain) << what;
}

TEST(ZlibWrap, CompressBufRoundTrips) {
  for (size_t n : {size_t{1}, size_t{8192}, size_t{8193}, size_t{100000}, size_t{5} << 20}) {
    for (bool compressible : {true, false}) {
      const Bytes plain = sample(n, compressible);
      // In and out: the plain length goes in, the packed length comes back.
      uint32_t size = static_cast<uint32_t>(n);
      uint8_t* out = UTZlibCompressBuf(plain.data(), &size);
      ASSERT_NE(out, nullptr) << n;
      const Bytes packed(out, out + size);
      std::free(out);
      // Tiny inputs are left out because the stream's fixed overhead outweighs them: for n = 1 the
      // limit n / 20 would be 0.
      if (compressible && n > 8192) {
        EXPECT_LT(packed.size(), n / 20) << n;
      }
      expectRoundTrip(packed, plain, std::to_string(n) + (compressible ? " text" : " random"));
    }
  }
}

TEST(ZlibWrap, EmptyInputGivesNothing) {
  const uint8_t byte = 1;
  uint32_t size = 0;
  EXPECT_EQ(UTZlibCompressBuf(&byte, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // Starting from 5 shows that the refusal itself writes the 0.
  size = 5;
  EXPECT_EQ(UTZlibCompressBuf(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

// The caller's loop over a stream from UTZlibInitCompression.
TEST(ZlibWrap, InitCompressionStreamRoundTrips) {
  const Bytes plain = sample(300000, true);
  // A non-null junk value, so the comparison with z below proves that the call stored the pointer.
  z_stream* out = reinterpret_cast<z_stream*>(1);
  z_stream* z = UTZlibInitCompression(&out);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(out, z);
  ASSERT_EQ(z->avail_out, 8192u);
  // deflate moves next_out forward, so the start is kept for draining, rewinding and finally
  // freeing the buffer.
  uint8_t* const buf = z->next_out;
  Bytes packed;
  z->next_in = const_cast<Bytef*>(plain.data());
  z->avail_in = static_cast<uInt>(plain.size());
  int r;
  do {
    // All input is already supplied, so every call asks to finish. Z_OK or Z_BUF_ERROR only means
    // more output room is needed; the bytes between buf and next_out are taken before the buffer
    // is reused.
    r = UTZlibDeflate(z, Z_FINISH);
    ASSERT_TRUE(r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR) << r;
    packed.insert(packed.end(), buf, z->next_out);
    z->next_out = buf;
    z->avail_out = 8192;
  } while (r != Z_STREAM_END);
  EXPECT_EQ(UTZlibDeflateEnd(z), Z_OK);
  std::free(buf);
  std::free(z);
  expectRoundTrip(packed, plain, "stream");
}

TEST(ZlibWrap, PassThroughsKeepZlibsCodes) {
  // Zeroed allocator fields make zlib use its default ones. The two refused calls leave no state
  // behind, so the same z serves the third.
  z_stream z{};
  EXPECT_EQ(UTZlibDeflateInit2(&z, -1, 8, 15, 9, 0, "0.0.1", static_cast<int32_t>(sizeof z)), Z_VERSION_ERROR);
  EXPECT_EQ(UTZlibDeflateInit2(&z, 42, 8, 15, 9, 0, ZLIB_VERSION, static_cast<int32_t>(sizeof z)), Z_STREAM_ERROR);
  ASSERT_EQ(UTZlibDeflateInit2(&z, 9, 8, -15, 9, 0, ZLIB_VERSION, static_cast<int32_t>(sizeof z)), Z_OK);
  const Bytes plain = sample(5000, true);
  // Twice the input size, so a single Z_FINISH call can reach Z_STREAM_END.
  Bytes packed(10000);
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(UTZlibDeflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  EXPECT_EQ(UTZlibDeflateEnd(&z), Z_OK);
  Bytes back;
  EXPECT_TRUE(zlibInflate(packed, true, &back));  // raw DEFLATE, as window bits -15 ask
  EXPECT_EQ(back, plain);
}

}  // namespace
}  // namespace zqk::test
