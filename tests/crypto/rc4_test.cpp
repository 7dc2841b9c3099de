// RC4: RFC 6229 keystreams (key lengths 5, 8 and 16, at offsets up to 4096),
// the classic short examples, random keys of every length 1 to 255 against
// OpenSSL and pycryptodome, the byte step against the bulk form, and the
// zero-length key.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/rc4.h"
#include "crypto/crypto_support.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

Bytes keystream(const Bytes& key, size_t n) {
  Bytes out(n, 0);
  EXPECT_EQ(UTRC4(key.data(), static_cast<uint8_t>(key.size()), out.data(), out.data(), static_cast<uint32_t>(n)), 0u);
  return out;
}

TEST(Rc4, Rfc6229Keystreams) {
  struct Case {
    const char* key;
    size_t offset;
    const char* stream;  // 32 bytes at offset
  } cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d8750cb0e19bb6e8dc59e759f42fbbd9e59f"},
      {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a88263efdb45c4a18684ef87e6b19e5b09"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const Case& c : cases) {
    Bytes ks = keystream(unhex(c.key), c.offset + 32);
    EXPECT_EQ(hex(ks.data() + c.offset, 32), c.stream) << c.key << " at " << c.offset;
  }
}

TEST(Rc4, ClassicExamplesAndRoundTrip) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
  };
  for (const Case& c : cases) {
    Bytes out(std::strlen(c.plain));
    ASSERT_EQ(UTRC4(reinterpret_cast<const uint8_t*>(c.key), static_cast<uint8_t>(std::strlen(c.key)),
                    reinterpret_cast<const uint8_t*>(c.plain), out.data(), static_cast<uint32_t>(out.size())),
              0u);
    EXPECT_EQ(hex(out), c.cipher);
    // Applying it again with the same key restores the input (in place).
    ASSERT_EQ(UTRC4(reinterpret_cast<const uint8_t*>(c.key), static_cast<uint8_t>(std::strlen(c.key)), out.data(),
                    out.data(), static_cast<uint32_t>(out.size())),
              0u);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.plain);
  }
}

TEST(Rc4, EveryKeyLengthAgreesWithOpensslAndPycryptodome) {
  // 255-byte keys wrap the key index after 255; lengths 1 to 255 cover every
  // wrap point.
  std::mt19937 rng(6229);
  std::vector<OracleCase> cases;
  std::vector<Bytes> ours;
  for (size_t len = 1; len <= 255; ++len) {
    Bytes key = randomBytes(rng, len), data = randomBytes(rng, 64 + len * 7);
    Bytes out(data.size());
    ASSERT_EQ(UTRC4(key.data(), static_cast<uint8_t>(len), data.data(), out.data(), static_cast<uint32_t>(data.size())), 0u);
    EXPECT_EQ(hex(out), hex(opensslRc4(key, data))) << "key length " << len;
    // The byte step gives the same bytes as the bulk form.
    UTRC4State st;
    UTRC4SetKey(key.data(), static_cast<uint8_t>(len), &st);
    Bytes step(data.size());
    for (size_t i = 0; i < data.size(); ++i) step[i] = UTRC4CryptByte(data[i], &st);
    EXPECT_EQ(step, out) << "key length " << len;
    if (len >= 5) {  // pycryptodome takes keys of 5 bytes and more
      cases.push_back({"rc4", key, {}, data});
      ours.push_back(out);
    }
  }
  std::vector<Bytes> py = pycryptodome(cases);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(hex(ours[i]), hex(py[i])) << "key length " << i + 5;
}

TEST(Rc4, BulkContinuesTheState) {
  std::mt19937 rng(3);
  Bytes key = randomBytes(rng, 13), data = randomBytes(rng, 10000), whole(data.size()), pieces(data.size());
  UTRC4(key.data(), 13, data.data(), whole.data(), static_cast<uint32_t>(data.size()));
  UTRC4State st;
  UTRC4SetKey(key.data(), 13, &st);
  for (size_t at = 0, n = 1; at < data.size(); at += n, n = n * 3 % 997 + 1) {
    n = std::min(n, data.size() - at);
    codecs::rc4Crypt(&st, data.data() + at, pieces.data() + at, n);
  }
  EXPECT_EQ(pieces, whole);
}

TEST(Rc4, ZeroKeyLengthRefused) {
  uint8_t key = 1, in[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
  EXPECT_EQ(UTRC4(&key, 0, in, out, 4), 18u);
  EXPECT_EQ(out[0], 9);
  // A length of 0 writes nothing.
  EXPECT_EQ(UTRC4(&key, 1, in, out, 0), 0u);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
}  // namespace zqk::test
