// Ciphers and digests: AES-128/256 CBC and CTR decryption, SHA-1, SHA-256 and
// RC4 over the same 64 MiB buffer, the library (on the path it chooses, and
// forced portable) against OpenSSL's EVP interface in one run. The ratios are
// ours / OpenSSL's. OpenSSL's CTR counts big-endian and ours little-endian;
// the work per block is the same.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "codecs/cpu.h"
#include "ratio_reporter.h"
#include "zqkut.h"

namespace {

// Feeds one shared set of random input, key and IV to each algorithm, through the library in
// ours() and through EVP in Openssl(). An Algo value selects the operation on both sides, and the
// macro near the end registers three runs for each value. The runs share one output buffer and a
// process-wide portable switch, so they are meant to run one after another. Input is never
// changed, which keeps the work equal from run to run.
constexpr size_t kSize = 64u << 20;

// The order is fixed by names[] in Openssl(), which is indexed by these values.
enum class Algo { aes128cbc, aes256cbc, aes128ctr, aes256ctr, sha1, sha256, rc4 };

struct Buffers {
  std::vector<uint8_t> in, out;
  uint8_t key[32], iv[16];
};

// Filled once from a fixed seed. The ciphers decrypt this random data as it stands, so the output
// has no meaning and only return codes are checked.
Buffers& buffers() {
  static Buffers b = [] {
    Buffers x;
    std::mt19937 rng(64);
    x.in.resize(kSize);
    x.out.resize(kSize);
    for (auto& c : x.in) c = static_cast<uint8_t>(rng());
    for (auto& c : x.key) c = static_cast<uint8_t>(rng());
    for (auto& c : x.iv) c = static_cast<uint8_t>(rng());
    return x;
  }();
  return b;
}

void ours(benchmark::State& state, Algo a, bool portable) {
  Buffers& b = buffers();
  // Global state, set before the loop and put back to false after it. The loop has no early
  // return, so the reset is reached after a failure too.
  zqk::codecs::forcePortableForTest(portable);
  for (auto _ : state) {
    UTERR r = 0;
    switch (a) {
      case Algo::aes128cbc:
      case Algo::aes256cbc:
      case Algo::aes128ctr:
      case Algo::aes256ctr: {
        // AES-256 takes all 32 key bytes, AES-128 the first 16 of the same key.
        const bool wide = a == Algo::aes256cbc || a == Algo::aes256ctr;
        const bool ctr = a == Algo::aes128ctr || a == Algo::aes256ctr;
        UTAESParams p{40, ctr ? UTAES_MODE_CTR : UTAES_MODE_CBC, b.key, wide ? 32u : 16u, b.iv, 16};
        // kSize is 4,194,304 whole 16-byte blocks, so no partial block arises in CBC.
        r = UTAESDecrypt(wide ? UTAES_256 : UTAES_128, &p, b.in.data(), kSize, b.out.data(), kSize);
        break;
      }
      case Algo::sha1:
        r = UTSHA1(b.in.data(), kSize, b.out.data());
        break;
      case Algo::sha256:
        r = UTSHA2(32, b.in.data(), kSize, b.out.data());
        break;
      case Algo::rc4:
        r = UTRC4(b.key, 16, b.in.data(), b.out.data(), kSize);
        break;
    }
    if (r != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(b.out.data());
  }
  zqk::codecs::forcePortableForTest(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void Zqk(benchmark::State& state, Algo a) { ours(state, a, false); }
void ZqkPortable(benchmark::State& state, Algo a) { ours(state, a, true); }

void Openssl(benchmark::State& state, Algo a) {
  // RC4 lives in OpenSSL's legacy provider. Loading a provider explicitly stops the automatic
  // loading of the default one, so that is loaded as well. The statics make this happen once per
  // process.
  static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  if (legacy == nullptr || deflt == nullptr) return state.SkipWithError("OpenSSL providers missing");
  Buffers& b = buffers();
  const char* names[] = {"AES-128-CBC", "AES-256-CBC", "AES-128-CTR", "AES-256-CTR", "SHA1", "SHA256", "RC4"};
  const char* name = names[static_cast<int>(a)];
  const bool digest = a == Algo::sha1 || a == Algo::sha256;
  // Fetched ahead of the loop, so the lookup by name is not timed.
  EVP_CIPHER* cipher = digest ? nullptr : EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_MD* md = digest ? EVP_MD_fetch(nullptr, name, nullptr) : nullptr;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int n = 0, m = 0;
    bool ok;
    if (digest) {
      unsigned len = 0;
      ok = EVP_Digest(b.in.data(), kSize, b.out.data(), &len, md, nullptr) == 1;
    } else {
      // RC4 is its own inverse; the AES runs decrypt.
      const int enc = a == Algo::rc4 ? 1 : 0;
      // Initialised again in every iteration, so key setup is timed and each pass starts from the
      // same IV. RC4 has no IV and gets null.
      ok = EVP_CipherInit_ex2(ctx, cipher, b.key, a == Algo::rc4 ? nullptr : b.iv, enc, nullptr) == 1;
      // With padding on, the final CBC step would look for valid padding in random data and fail.
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      ok = ok && EVP_CipherUpdate(ctx, b.out.data(), &n, b.in.data(), static_cast<int>(kSize)) == 1 &&
           EVP_CipherFinal_ex(ctx, b.out.data() + n, &m) == 1;
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    benchmark::DoNotOptimize(b.out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  // One of cipher and md is null here; both free functions accept that.
  EVP_CIPHER_free(cipher);
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

// BENCHMARK_CAPTURE names the runs function/algo, as in Zqk/sha1 and Openssl/sha1; the reporter's
// prefixes in main rely on that form.
#define ZQK_CRYPTO_BENCH(algo)                                      \
  BENCHMARK_CAPTURE(Zqk, algo, Algo::algo)->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(ZqkPortable, algo, Algo::algo)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(Openssl, algo, Algo::algo)->Unit(benchmark::kMillisecond)

ZQK_CRYPTO_BENCH(aes128cbc);
ZQK_CRYPTO_BENCH(aes256cbc);
ZQK_CRYPTO_BENCH(aes128ctr);
ZQK_CRYPTO_BENCH(aes256ctr);
ZQK_CRYPTO_BENCH(sha1);
ZQK_CRYPTO_BENCH(sha256);
ZQK_CRYPTO_BENCH(rc4);

}  // namespace

int main(int argc, char** argv) {
  std::printf("AES-NI %s, SHA extensions %s\n", zqk::codecs::cpuHasAesNi() ? "yes" : "no",
              zqk::codecs::cpuHasShaNi() ? "yes" : "no");
  benchmark::Initialize(&argc, argv);
  zqk::bench::RatioReporter reporter(
      {{"Zqk/", "Openssl/", "OpenSSL"}, {"ZqkPortable/", "Openssl/", "OpenSSL"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
