// SHA-1 and SHA-224/256: the FIPS 180-4 examples (one block, two blocks, a
// million 'a'), the messages at the padding boundaries, every length up to
// 300 and random messages against OpenSSL and pycryptodome, streaming in
// pieces, and the argument rules; on both code paths.
#include <gtest/gtest.h>

#include <string>

#include "codecs/sha.h"
#include "crypto/crypto_support.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

using Sha = BothPaths;
ZQK_BOTH_PATHS(Sha);

std::string sha1(const Bytes& m) {
  uint8_t d[20];
  EXPECT_EQ(UTSHA1(m.data(), static_cast<uint32_t>(m.size()), d), 0u);
  return hex(d, 20);
}

std::string sha2(uint32_t size, const Bytes& m) {
  uint8_t d[32];
  EXPECT_EQ(UTSHA2(size, m.data(), static_cast<int32_t>(m.size()), d), 0u);
  return hex(d, size);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_P(Sha, Fips180Examples) {
  const Bytes abc = text("abc"), two = text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              million(1000000, 'a');
  EXPECT_EQ(sha1(abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha1(two), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(sha1(million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(sha2(28, abc), "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
  EXPECT_EQ(sha2(28, two), "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525");
  EXPECT_EQ(sha2(28, million), "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67");
  EXPECT_EQ(sha2(32, abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha2(32, two), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha2(32, million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_P(Sha, EveryLengthAgreesWithOpenssl) {
  // 1, 55, 56, 63 and 64 bytes are the padding boundaries (one block, two
  // blocks, the length field split off); every length to 300 covers them
  // and their neighbours in later blocks.
  std::mt19937 rng(180);
  Bytes data = randomBytes(rng, 300);
  for (size_t n = 1; n <= data.size(); ++n) {
    Bytes m(data.begin(), data.begin() + n);
    SCOPED_TRACE(n);
    EXPECT_EQ(sha1(m), hex(opensslDigest("SHA1", m)));
    EXPECT_EQ(sha2(28, m), hex(opensslDigest("SHA224", m)));
    EXPECT_EQ(sha2(32, m), hex(opensslDigest("SHA256", m)));
  }
}

TEST_P(Sha, RandomAgainstPycryptodome) {
  std::mt19937 rng(4);
  std::vector<OracleCase> cases;
  std::vector<std::string> ours;
  for (size_t n : {1, 55, 56, 63, 64, 65, 1000, 4096, 100003}) {
    Bytes m = randomBytes(rng, n);
    cases.push_back({"sha1", {}, {}, m});
    ours.push_back(sha1(m));
    cases.push_back({"sha224", {}, {}, m});
    ours.push_back(sha2(28, m));
    cases.push_back({"sha256", {}, {}, m});
    ours.push_back(sha2(32, m));
  }
  std::vector<Bytes> py = pycryptodome(cases);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ours[i], hex(py[i])) << cases[i].kind << " " << cases[i].data.size();
}

TEST_P(Sha, StreamingInPiecesAgreesWithOneCall) {
  std::mt19937 rng(9);
  Bytes m = randomBytes(rng, 5000);
  const std::string want1 = sha1(m), want224 = sha2(28, m), want256 = sha2(32, m);
  for (size_t piece : {1, 3, 55, 63, 64, 65, 200, 4999}) {
    codecs::Sha1 a;
    codecs::Sha256 b(true), c;
    for (size_t at = 0; at < m.size(); at += piece) {
      size_t n = std::min(piece, m.size() - at);
      a.update(m.data() + at, n);
      b.update(m.data() + at, n);
      c.update(m.data() + at, n);
    }
    uint8_t d1[20], d224[28], d256[32];
    a.final(d1);
    b.final(d224);
    c.final(d256);
    EXPECT_EQ(hex(d1, 20), want1) << piece;
    EXPECT_EQ(hex(d224, 28), want224) << piece;
    EXPECT_EQ(hex(d256, 32), want256) << piece;
  }
  // The streaming form also takes the empty message, which the exports refuse.
  codecs::Sha256 empty;
  uint8_t d[32];
  empty.final(d);
  EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ShaArguments, RefusedWith18AndNothingWritten) {
  const uint8_t m[3] = {'a', 'b', 'c'};
  uint8_t out[32];
  std::memset(out, 0x5A, sizeof out);
  EXPECT_EQ(UTSHA1(m, 0, out), 18u);
  EXPECT_EQ(UTSHA1(nullptr, 3, out), 18u);
  EXPECT_EQ(UTSHA1(m, 3, nullptr), 18u);
  EXPECT_EQ(UTSHA2(32, m, 0, out), 18u);
  EXPECT_EQ(UTSHA2(32, m, -1, out), 18u);  // never read as a huge count
  EXPECT_EQ(UTSHA2(32, nullptr, 3, out), 18u);
  EXPECT_EQ(UTSHA2(32, m, 3, nullptr), 18u);
  EXPECT_EQ(UTSHA2(20, m, 3, out), 18u);
  EXPECT_EQ(UTSHA2(0, m, 3, out), 18u);
  for (uint8_t b : out) EXPECT_EQ(b, 0x5A);
  // SHA-224 writes exactly 28 bytes.
  EXPECT_EQ(UTSHA2(28, m, 3, out), 0u);
  for (int i = 28; i < 32; ++i) EXPECT_EQ(out[i], 0x5A);
}

TEST(ShaPaths, ReportWhichRun) {
  RecordProperty("shani", codecs::cpuHasShaNi() ? "yes" : "no");
  if (!codecs::cpuHasShaNi()) std::printf("note: no SHA extensions here; both runs take the portable path\n");
}

}  // namespace
}  // namespace zqk::test
