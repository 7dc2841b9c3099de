// MD5: the RFC 1321 test suite, and agreement with openssl on random data fed
// in pieces of every size from 1 to 200 bytes and on every length up to 200.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "zqkut/md5.h"

namespace {

std::string hex(const uint8_t d[16]) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

std::string md5Pieces(const std::string& m, size_t piece) {
  UTMD5Context c;
  UTMD5Init(&c);
  for (size_t at = 0; at < m.size(); at += piece) {
    size_t n = std::min(piece, m.size() - at);
    UTMD5Update(&c, reinterpret_cast<const uint8_t*>(m.data()) + at, static_cast<uint32_t>(n));
  }
  uint8_t d[16];
  UTMD5Final(d, &c);
  return hex(d);
}

std::string md5Once(const std::string& m) {
  uint8_t d[16];
  EXPECT_EQ(UTMD5(reinterpret_cast<const uint8_t*>(m.data()), static_cast<uint32_t>(m.size()), d), 0u);
  return hex(d);
}

// openssl's digests of several files, in order.
std::vector<std::string> opensslDigests(const std::vector<std::string>& files) {
  std::string cmd = "openssl dgst -md5 -r";
  for (auto& f : files) cmd += " '" + f + "'";
  std::string out;
  EXPECT_EQ(zqk::test::runCommand(cmd, &out), 0) << "openssl is needed";
  std::vector<std::string> d;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) d.push_back(line.substr(0, 32));
  EXPECT_EQ(d.size(), files.size());
  return d;
}

TEST(MD5, Rfc1321Suite) {
  struct Case {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(md5Once(c.message), c.digest);
    for (size_t piece : {1, 3, 7, 63, 64, 65})
      EXPECT_EQ(md5Pieces(c.message, piece), c.digest) << "piece " << piece;
  }
  // No data and no pointer is the empty message.
  uint8_t d[16];
  UTMD5(nullptr, 0, d);
  EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5, AgreesWithOpensslInEveryPieceSize) {
  std::mt19937 rng(1321);
  std::string data(9001, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  std::string dir = zqk::test::makeTempDir("md5");
  std::vector<std::string> files;
  // Every length from 0 to 200 covers each padding case; then the big buffer.
  for (size_t n = 0; n <= 200; ++n) {
    files.push_back(dir + "/m" + std::to_string(n));
    zqk::test::writeFile(files.back(), data.substr(0, n));
  }
  files.push_back(dir + "/big");
  zqk::test::writeFile(files.back(), data);
  std::vector<std::string> want = opensslDigests(files);
  ASSERT_EQ(want.size(), files.size());
  for (size_t n = 0; n <= 200; ++n) EXPECT_EQ(md5Once(data.substr(0, n)), want[n]) << "length " << n;
  for (size_t piece = 1; piece <= 200; ++piece) EXPECT_EQ(md5Pieces(data, piece), want.back()) << "piece " << piece;
}

TEST(MD5, FinalClearsTheContextAndCountCarries) {
  UTMD5Context c;
  UTMD5Init(&c);
  UTMD5Update(&c, reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t d[16];
  UTMD5Final(d, &c);
  UTMD5Context zero;
  std::memset(&zero, 0, sizeof zero);
  EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);

  // The bit count is 64 bits wide: the low word carries into the high one.
  UTMD5Init(&c);
  c.count[0] = 0xFFFFFE00u;  // a whole number of blocks, so the buffer is empty
  uint8_t block[64] = {};
  UTMD5Update(&c, block, 64);
  EXPECT_EQ(c.count[0], 0u);
  EXPECT_EQ(c.count[1], 1u);
}

}  // namespace
