/*
 * Gives the crypto tests independent answers to compare with. One route writes cases to a
 * temporary directory, runs a Python script over them and parses its hex output; the other calls
 * OpenSSL in process. The OpenSSL cipher helpers fetch an algorithm by name and share one EVP
 * routine, while digests go through a single call. Failures are recorded as non-fatal gtest
 * expectations, so callers still get a vector back.
 */
#include "crypto/crypto_support.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fstream>
#include <sstream>

#include "support/test_env.h"

namespace zqk::test {

// Takes digits in pairs, so a lone last digit is ignored: "0a1" gives one byte, 0x0a. An empty
// string gives no bytes.
Bytes unhex(const std::string& h) {
  Bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

std::string hex(const uint8_t* p, size_t n) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[p[i] >> 4];
    s += k[p[i] & 15];
  }
  return s;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng());
  return b;
}

std::string pathName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Accelerated"; }

std::vector<Bytes> pycryptodome(const std::vector<OracleCase>& cases) {
  std::string dir = makeTempDir("oracle");
  {
    // The inner scope closes and flushes the stream before the script reads the file.
    std::ofstream f(dir + "/cases");
    // An empty field becomes "-" so that a line keeps its four space-separated columns.
    auto field = [](const Bytes& b) { return b.empty() ? std::string("-") : hex(b); };
    for (const auto& c : cases) f << c.kind << ' ' << field(c.key) << ' ' << field(c.iv) << ' ' << field(c.data) << '\n';
  }
  int rc = runCommand("/usr/bin/python3 '" ZQK_CRYPTO_ORACLE "' '" + dir + "/cases' '" + dir + "/out'");
  EXPECT_EQ(rc, 0) << "python3-pycryptodome is needed";
  std::vector<Bytes> out;
  std::istringstream in(readFile(dir + "/out"));
  std::string line;
  while (std::getline(in, line)) out.push_back(unhex(line));
  EXPECT_EQ(out.size(), cases.size());
  // Callers index the result by case, so missing answers become empty vectors.
  out.resize(cases.size());
  return out;
}

namespace {

Bytes evp(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data) {
  EXPECT_NE(cipher, nullptr);
  if (cipher == nullptr) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 32);
  int n = 0, m = 0;
  EXPECT_EQ(EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, encrypt, nullptr), 1);
  // The length has to be set before the key goes in, because RC4 keys vary in size; hence the two
  // init calls.
  EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())), 1);
  EXPECT_EQ(EVP_CipherInit_ex2(ctx, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt, nullptr), 1);
  // With padding off, decryption returns the padding bytes too, and block modes need whole blocks
  // of input.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

}  // namespace

Bytes opensslDecrypt(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& data) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, cipher.c_str(), nullptr);
  Bytes out = evp(c, false, key, iv, data);
  EVP_CIPHER_free(c);
  return out;
}

Bytes opensslCtrLittleEndian(const Bytes& key, const Bytes& iv, const Bytes& data) {
  const size_t blocks = (data.size() + 15) / 16;
  Bytes counters;
  Bytes ctr = iv;
  for (size_t b = 0; b < blocks; ++b) {
    counters.insert(counters.end(), ctr.begin(), ctr.end());
    // Adds one with byte 0 lowest, carrying while a byte wraps to 0: ff 00 becomes 00 01, and
    // sixteen ff bytes become all zeros.
    for (size_t i = 0; i < 16 && ++ctr[i] == 0; ++i) {
    }
  }
  std::string name = "aes-" + std::to_string(key.size() * 8) + "-ecb";
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
  Bytes ks = evp(c, true, key, {}, counters);
  EVP_CIPHER_free(c);
  Bytes out(data.size());
  for (size_t i = 0; i < data.size() && i < ks.size(); ++i) out[i] = data[i] ^ ks[i];
  return out;
}

Bytes opensslRc4(const Bytes& key, const Bytes& data) {
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading a provider explicitly turns off OpenSSL's automatic default, so without this later AES
  // and SHA fetches would fail.
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  EXPECT_NE(legacy, nullptr) << "OpenSSL's legacy provider serves RC4";
  (void)deflt;
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  Bytes out = evp(c, true, key, {}, data);
  EVP_CIPHER_free(c);
  return out;
}

Bytes opensslDigest(const std::string& name, const Bytes& data) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name.c_str(), nullptr);
  EXPECT_NE(md, nullptr);
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr), 1);
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

}  // namespace zqk::test
