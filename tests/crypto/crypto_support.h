// Shared by the cipher and digest tests: hex helpers, random bytes, the two
// code paths as a test parameter, OpenSSL's answers in process and
// pycryptodome's through crypto_oracle.py.
#ifndef ZQK_TESTS_CRYPTO_SUPPORT_H
#define ZQK_TESTS_CRYPTO_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/cpu.h"

namespace zqk::test {

using Bytes = std::vector<uint8_t>;

Bytes unhex(const std::string& h);
std::string hex(const uint8_t* p, size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
Bytes randomBytes(std::mt19937& rng, size_t n);

// Runs each test once on the portable path and once on the accelerated one
// (the same as portable where the processor lacks the extensions).
class BothPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { codecs::forcePortableForTest(GetParam()); }
  void TearDown() override { codecs::forcePortableForTest(false); }
};
std::string pathName(const ::testing::TestParamInfo<bool>& info);
#define ZQK_BOTH_PATHS(suite) \
  INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::Values(true, false), ::zqk::test::pathName)

// One oracle request: kind, key, iv, data as crypto_oracle.py reads them.
struct OracleCase {
  std::string kind;
  Bytes key, iv, data;
};
// pycryptodome's results, in order (fails the test when python3 or the module
// is missing).
std::vector<Bytes> pycryptodome(const std::vector<OracleCase>& cases);

// OpenSSL EVP: decryption without padding ("aes-128-ecb", "aes-256-cbc", ...),
// keystream-free CTR built from ECB encryption of the little-endian counter
// sequence, RC4 (legacy provider) and digests ("SHA1", "SHA224", "SHA256").
Bytes opensslDecrypt(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data);
Bytes opensslCtrLittleEndian(const Bytes& key, const Bytes& iv, const Bytes& data);
Bytes opensslRc4(const Bytes& key, const Bytes& data);
Bytes opensslDigest(const std::string& name, const Bytes& data);

}  // namespace zqk::test

#endif
