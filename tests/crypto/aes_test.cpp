// AES: FIPS 197 appendix C and SP 800-38A vectors through the block
// functions and UTAESDecrypt, on both code paths; random keys and messages
// against OpenSSL and pycryptodome; in-place runs against separate buffers;
// the argument rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "codecs/aes.h"
#include "crypto/crypto_support.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

using Aes = BothPaths;
ZQK_BOTH_PATHS(Aes);

// Any length other than 16 or 24 maps to 28, so callers must pass real AES key lengths.
uint32_t algFor(size_t keyLength) { return keyLength == 16 ? 26u : keyLength == 24 ? 27u : 28u; }

// UTAESDecrypt of data into a fresh buffer (or in place) with the given mode.
Bytes decrypt(uint32_t mode, const Bytes& key, const Bytes& iv, const Bytes& data, bool inPlace = false,
              UTERR* rc = nullptr) {
  // An empty iv becomes a null pointer with length 0. CBC accepts that and takes its first input
  // block as the IV.
  UTAESParams p{40, mode, key.data(), static_cast<uint32_t>(key.size()), iv.empty() ? nullptr : iv.data(),
                static_cast<uint32_t>(iv.size())};
  // The 0xA5 fill exposes bytes the call leaves unwritten. For an in-place run out starts as a
  // copy, so the caller's data survives for later comparisons.
  Bytes out = inPlace ? data : Bytes(data.size(), 0xA5);
  UTERR r = UTAESDecrypt(algFor(key.size()), &p, inPlace ? out.data() : data.data(),
                         static_cast<uint32_t>(data.size()), out.data(), static_cast<int32_t>(out.size()));
  if (rc) *rc = r;
  // Every call through this helper is expected to succeed; refused arguments are tested by calling
  // UTAESDecrypt directly.
  EXPECT_EQ(r, 0u);
  return out;
}

TEST_P(Aes, Fips197AppendixC) {
  const Bytes plain = unhex("00112233445566778899aabbccddeeff");
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Bytes key = unhex(c.key), cipher = unhex(c.cipher);
    uint8_t* rk = nullptr;
    // The expansion allocates the schedule and the test releases it with std::free. ASSERT leaves
    // the test before a null rk could be used.
    ASSERT_EQ(UTAESExpandKey(algFor(key.size()), key.data(), static_cast<uint32_t>(key.size()), &rk), 0);
    uint8_t out[16];
    EXPECT_EQ(UTAESEncryptBlock(algFor(key.size()), plain.data(), out, rk), 0);
    EXPECT_EQ(hex(out, 16), c.cipher);
    // The same schedule serves both directions, so the decryption call needs no second expansion.
    EXPECT_EQ(UTAESDecryptBlock(algFor(key.size()), cipher.data(), out, rk), 0);
    EXPECT_EQ(hex(out, 16), hex(plain));
    std::free(rk);
    // The one-shot call takes the raw key instead of rk, so this also covers its own key setup.
    EXPECT_EQ(hex(decrypt(UTAES_MODE_ECB, key, {}, cipher)), hex(plain));
  }
}

TEST(AesKeySchedule, Fips197AppendixA) {
  // Last round key of each appendix A expansion.
  struct Case {
    const char* key;
    size_t rounds;
    const char* last;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 10, "d014f9a8c9ee2589e13f0cc8b6630ca6"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 12, "e98ba06f448c773c8ecc720401002202"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 14, "fe4890d1e6188d0b046df344706c631e"},
  };
  for (const Case& c : cases) {
    Bytes key = unhex(c.key);
    uint8_t* rk = nullptr;
    ASSERT_EQ(UTAESExpandKey(algFor(key.size()), key.data(), static_cast<uint32_t>(key.size()), &rk), 0);
    // The first round key is the start of the cipher key itself; for 24- and 32-byte keys the rest
    // of the key follows in later round keys.
    EXPECT_EQ(hex(rk, 16), hex(key.data(), 16));
    // The schedule holds rounds + 1 keys of 16 bytes, so the last one starts at byte 160, 192 or
    // 224. It depends on the earlier expansion steps, so a mistake in one of them normally shows
    // here.
    EXPECT_EQ(hex(rk + 16 * c.rounds, 16), c.last) << c.key;
    std::free(rk);
  }
}

// Four blocks, 64 bytes, and the expected plaintext of the ECB, CBC and CTR vectors alike.
const char* kSpPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// Ordered as 128, 192 and 256 bits; the ciphertext arrays of the tests below use the same index.
const char* kSpKeys[3] = {"2b7e151628aed2a6abf7158809cf4f3c", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
                          "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"};

TEST_P(Aes, Sp80038aEcbAndCbc) {
  const char* ecb[3] = {
      "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
      "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
      "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
      "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
      "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
      "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"};
  const char* cbc[3] = {
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
      "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
      "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"};
  const Bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kSpKeys[k]);
    Bytes key = unhex(kSpKeys[k]);
    EXPECT_EQ(hex(decrypt(UTAES_MODE_ECB, key, {}, unhex(ecb[k]))), kSpPlain);
    EXPECT_EQ(hex(decrypt(UTAES_MODE_CBC, key, iv, unhex(cbc[k]))), kSpPlain);
    // In place, each plaintext block overwrites ciphertext that the next block still needs for
    // chaining, so this fails if the old block is not saved first.
    EXPECT_EQ(hex(decrypt(UTAES_MODE_CBC, key, iv, unhex(cbc[k]), true)), kSpPlain);
    // Without an IV the first input block serves as one: IV + ciphertext.
    Bytes withIv = iv;
    Bytes c = unhex(cbc[k]);
    withIv.insert(withIv.end(), c.begin(), c.end());
    // The input is 80 bytes: 16 of IV and 64 of ciphertext. The output keeps the same offsets, so
    // plaintext begins at byte 16.
    Bytes out = decrypt(UTAES_MODE_CBC, key, {}, withIv);
    EXPECT_EQ(hex(out.data(), 16), hex(Bytes(16, 0xA5)));  // left as it was
    EXPECT_EQ(hex(out.data() + 16, 64), kSpPlain);
  }
}

TEST_P(Aes, Sp80038aCtrOneCounterPerBlock) {
  // SP 800-38A counts its counter big-endian; each block is decrypted here
  // with its own counter block as the IV, which no increment convention
  // changes.
  const char* ctr[3] = {
      "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
      "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee",
      "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
      "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050",
      "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
      "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"};
  // Consecutive big-endian values: the first ends in feff, and adding one carries into the byte
  // before it to give ff00.
  const char* counters[4] = {"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", "f0f1f2f3f4f5f6f7f8f9fafbfcfdff00",
                             "f0f1f2f3f4f5f6f7f8f9fafbfcfdff01", "f0f1f2f3f4f5f6f7f8f9fafbfcfdff02"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kSpKeys[k]);
    Bytes key = unhex(kSpKeys[k]), c = unhex(ctr[k]);
    std::string plain;
    // Block b is bytes 16b to 16b + 15, paired with counters[b].
    for (int b = 0; b < 4; ++b)
      plain += hex(decrypt(UTAES_MODE_CTR, key, unhex(counters[b]), Bytes(c.begin() + 16 * b, c.begin() + 16 * b + 16)));
    EXPECT_EQ(plain, kSpPlain);
  }
}

TEST_P(Aes, CtrCounterIsLittleEndian) {
  // Counters that carry from byte 0, from byte 7 into byte 8 (the halves of
  // the accelerated path), and round from all ones to zero.
  std::mt19937 rng(38);
  // Read little-endian, the first value carries out of byte 0 on its first step. The second is
  // 2^64 - 2, so its third block is the first to carry into byte 8. The third is 2^128 - 5, so its
  // sixth block uses counter zero. The last never carries in 21 blocks.
  const char* ivs[] = {"ff000000000000000000000000000000", "feffffffffffffff0000000000000000",
                       "fbffffffffffffffffffffffffffffff", "00000000000000000000000000000000"};
  std::vector<OracleCase> cases;
  std::vector<Bytes> ours;
  for (const char* ivHex : ivs)
    for (size_t keyLength : {16, 24, 32}) {
      // 21 blocks are two runs of eight and five left over, enough to pass each of the carries
      // above.
      Bytes key = randomBytes(rng, keyLength), iv = unhex(ivHex), data = randomBytes(rng, 16 * 21);
      // ours and cases each grow by one entry per round, because they are compared by index at the
      // end.
      ours.push_back(decrypt(UTAES_MODE_CTR, key, iv, data));
      EXPECT_EQ(hex(ours.back()), hex(opensslCtrLittleEndian(key, iv, data))) << ivHex;
      cases.push_back({"aes-ctr", key, iv, data});
    }
  // The second block of a counter whose byte 0 is 0xFF uses byte 0 = 0 and
  // byte 1 + 1.
  Bytes key = unhex(kSpKeys[0]), data(32, 0);
  // Decrypting zeros in CTR mode yields the bare keystream, so its second block must equal the
  // encryption of the second counter value.
  Bytes ks = decrypt(UTAES_MODE_CTR, key, unhex(ivs[0]), data);
  uint8_t* rk = nullptr;
  ASSERT_EQ(UTAESExpandKey(26, key.data(), 16, &rk), 0);
  uint8_t second[16];
  // The counter ff 00 ... plus one, with the carry moved to byte 1.
  Bytes ctr2 = unhex("00010000000000000000000000000000");
  UTAESEncryptBlock(26, ctr2.data(), second, rk);
  std::free(rk);
  EXPECT_EQ(hex(ks.data() + 16, 16), hex(second, 16));

  std::vector<Bytes> py = pycryptodome(cases);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(hex(ours[i]), hex(py[i])) << i;
}

TEST_P(Aes, RandomAgainstOpensslAndPycryptodome) {
  // Block counts around the eight-block runs of the accelerated path.
  std::mt19937 rng(197);
  std::vector<OracleCase> cases;
  std::vector<Bytes> ours;
  for (size_t keyLength : {16, 24, 32})
    for (size_t blocks : {1, 2, 7, 8, 9, 15, 16, 17, 33, 250}) {
      Bytes key = randomBytes(rng, keyLength), iv = randomBytes(rng, 16), data = randomBytes(rng, 16 * blocks);
      const std::string bits = std::to_string(keyLength * 8);
      SCOPED_TRACE(bits + " bits, " + std::to_string(blocks) + " blocks");
      Bytes ecb = decrypt(UTAES_MODE_ECB, key, {}, data);
      Bytes cbc = decrypt(UTAES_MODE_CBC, key, iv, data);
      Bytes ctr = decrypt(UTAES_MODE_CTR, key, iv, data);
      EXPECT_EQ(hex(ecb), hex(opensslDecrypt("aes-" + bits + "-ecb", key, {}, data)));
      EXPECT_EQ(hex(cbc), hex(opensslDecrypt("aes-" + bits + "-cbc", key, iv, data)));
      EXPECT_EQ(hex(ctr), hex(opensslCtrLittleEndian(key, iv, data)));
      // In place gives the same bytes as separate buffers.
      EXPECT_EQ(hex(decrypt(UTAES_MODE_ECB, key, {}, data, true)), hex(ecb));
      EXPECT_EQ(hex(decrypt(UTAES_MODE_CBC, key, iv, data, true)), hex(cbc));
      EXPECT_EQ(hex(decrypt(UTAES_MODE_CTR, key, iv, data, true)), hex(ctr));
      // The reference gets the first block as its IV and the remaining blocks as data. With a
      // single block no plaintext remains, and the comparison covers zero bytes.
      Bytes noIv = decrypt(UTAES_MODE_CBC, key, {}, data, true);
      EXPECT_EQ(hex(noIv.data() + 16, noIv.size() - 16),
                hex(opensslDecrypt("aes-" + bits + "-cbc", key, Bytes(data.begin(), data.begin() + 16),
                                   Bytes(data.begin() + 16, data.end()))));
      // The three kinds must stand in the same order as the three push_back calls below, since
      // results are matched by index. ECB entries carry an iv only because the case structure has
      // a place for one.
      for (const char* kind : {"aes-ecb", "aes-cbc", "aes-ctr"}) cases.push_back({kind, key, iv, data});
      ours.push_back(ecb);
      ours.push_back(cbc);
      ours.push_back(ctr);
    }
  std::vector<Bytes> py = pycryptodome(cases);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(hex(ours[i]), hex(py[i])) << cases[i].kind << " case " << i;
}

TEST_P(Aes, KeyPiecesAgreeWithOneCall) {
  // The internal key decrypts a long message in pieces with the chaining
  // value or counter carried over, as the decoder types use it.
  std::mt19937 rng(5);
  Bytes key = randomBytes(rng, 32), iv = randomBytes(rng, 16), data = randomBytes(rng, 16 * 100);
  codecs::AesKey k;
  ASSERT_TRUE(k.init(28, key.data(), 32));
  for (uint32_t mode : {UTAES_MODE_CBC, UTAES_MODE_CTR}) {
    Bytes whole = decrypt(mode, key, iv, data), pieces(data.size());
    // A working copy, because the calls below advance it; iv itself is needed again for the next
    // mode and for the partial block.
    uint8_t chain[16];
    std::memcpy(chain, iv.data(), 16);
    // Piece sizes run 1 to 11 blocks and start over, so they fall on both sides of eight. For 100
    // blocks that is 66, then 1 to 7 for 94 in total. The step uses the n the body has just
    // limited, and only then picks the next one.
    for (size_t at = 0, n = 1; at < data.size(); at += 16 * n, n = n % 11 + 1) {
      // Limits the last piece to what is left: after 94 blocks n would be 8 and becomes 6.
      n = std::min(n, (data.size() - at) / 16);
      // cbcDecrypt takes a number of blocks, ctrXor a number of bytes.
      if (mode == UTAES_MODE_CBC)
        k.cbcDecrypt(chain, data.data() + at, pieces.data() + at, n);
      else
        k.ctrXor(chain, data.data() + at, pieces.data() + at, 16 * n);
    }
    EXPECT_EQ(hex(pieces), hex(whole)) << mode;
  }
  // CTR over a partial last block: the keystream's prefix.
  Bytes partial(data.begin(), data.begin() + 37), out(37);
  uint8_t ctr[16];
  std::memcpy(ctr, iv.data(), 16);
  k.ctrXor(ctr, partial.data(), out.data(), partial.size());
  EXPECT_EQ(hex(out), hex(opensslCtrLittleEndian(key, iv, partial)));
  // 37 bytes are two full blocks and five bytes. The partial block uses up a counter value as
  // well, so the counter advances by 3; the cast wraps the sum as byte 0 itself wraps.
  EXPECT_EQ(ctr[0], static_cast<uint8_t>(iv[0] + 3));
}

TEST(AesArguments, RefusedWith18AndNothingWritten) {
  const Bytes key16(16, 1), key32(32, 2), iv(16, 3), data(48, 4);
  // Accepted entries stand next to refused ones to fix the limits: for 48 bytes an outSize of 48
  // passes and 47 does not. A missing IV is fine for CBC but not for CTR, whose entry gives length
  // 16 so that the null pointer alone decides. The outSize of -1 must not be read as a huge
  // unsigned size.
  struct Case {
    const char* what;
    uint32_t alg, mode;
    const Bytes* key;
    uint32_t keyLength;
    const uint8_t* iv;
    uint32_t ivLength, length;
    int32_t outSize;
    UTERR want;
  } cases[] = {
      {"ecb works", 26, 0, &key16, 16, nullptr, 0, 48, 48, 0},
      {"mode 3", 26, 3, &key16, 16, iv.data(), 16, 48, 48, 18},
      {"20-byte input", 26, 0, &key16, 16, nullptr, 0, 20, 48, 18},
      {"alg 29", 29, 0, &key16, 16, nullptr, 0, 48, 48, 18},
      {"alg 0", 0, 0, &key16, 16, nullptr, 0, 48, 48, 18},
      {"16-byte key with alg 28", 28, 0, &key16, 16, nullptr, 0, 48, 48, 18},
      {"32-byte key with alg 26", 26, 0, &key32, 32, nullptr, 0, 48, 48, 18},
      {"key length 0", 26, 0, &key16, 0, nullptr, 0, 48, 48, 18},
      {"outSize below length", 26, 0, &key16, 16, nullptr, 0, 48, 47, 18},
      {"outSize equal", 26, 1, &key16, 16, iv.data(), 16, 48, 48, 0},
      {"negative outSize", 26, 0, &key16, 16, nullptr, 0, 48, -1, 18},
      {"outSize 0", 26, 0, &key16, 16, nullptr, 0, 48, 0, 18},
      {"length 0", 26, 0, &key16, 16, nullptr, 0, 0, 48, 18},
      {"cbc iv length 8", 26, 1, &key16, 16, iv.data(), 8, 48, 48, 18},
      {"cbc without iv", 26, 1, &key16, 16, nullptr, 0, 48, 48, 0},
      {"ctr without iv", 26, 2, &key16, 16, nullptr, 16, 48, 48, 18},
      {"ctr iv length 15", 26, 2, &key16, 16, iv.data(), 15, 48, 48, 18},
      {"ctr works", 26, 2, &key16, 16, iv.data(), 16, 48, 48, 0},
  };
  for (const Case& c : cases) {
    UTAESParams p{40, c.mode, c.key->data(), c.keyLength, c.iv, c.ivLength};
    // A known fill, so that a refused call that wrote even one byte of plaintext or zeros is
    // noticed.
    Bytes out(48, 0x5A);
    EXPECT_EQ(UTAESDecrypt(c.alg, &p, data.data(), c.length, out.data(), c.outSize), c.want) << c.what;
    if (c.want != 0) {
      EXPECT_EQ(out, Bytes(48, 0x5A)) << c.what;
    }
  }
  // Valid ECB parameters, so in each call below a single null pointer is the only reason to
  // refuse. The key is cleared last because the earlier calls need it.
  UTAESParams p{40, 0, key16.data(), 16, nullptr, 0};
  uint8_t out[16];
  EXPECT_EQ(UTAESDecrypt(26, nullptr, data.data(), 16, out, 16), 18u);
  EXPECT_EQ(UTAESDecrypt(26, &p, nullptr, 16, out, 16), 18u);
  EXPECT_EQ(UTAESDecrypt(26, &p, data.data(), 16, nullptr, 16), 18u);
  p.key = nullptr;
  EXPECT_EQ(UTAESDecrypt(26, &p, data.data(), 16, out, 16), 18u);

  // The key schedule and block functions refuse what does not fit.
  uint8_t* rk = reinterpret_cast<uint8_t*>(&p);
  EXPECT_EQ(UTAESExpandKey(27, key16.data(), 16, &rk), -1);
  EXPECT_EQ(rk, nullptr);
  EXPECT_EQ(UTAESExpandKey(26, nullptr, 16, &rk), -1);
  EXPECT_EQ(UTAESExpandKey(25, key16.data(), 16, &rk), -1);
  // A real schedule is needed from here on, so that each block call below has just one bad
  // argument. These functions report 0xFFFF, unlike the -1 of the expansion and the 18 of
  // UTAESDecrypt.
  ASSERT_EQ(UTAESExpandKey(26, key16.data(), 16, &rk), 0);
  EXPECT_EQ(UTAESEncryptBlock(29, data.data(), out, rk), 0xFFFF);
  EXPECT_EQ(UTAESDecryptBlock(26, nullptr, out, rk), 0xFFFF);
  EXPECT_EQ(UTAESDecryptBlock(26, data.data(), out, nullptr), 0xFFFF);
  std::free(rk);
}

TEST(AesPaths, ReportWhichRun) {
  // Recorded in the test report, which shows whether the accelerated path was available on the
  // machine.
  RecordProperty("aesni", codecs::cpuHasAesNi() ? "yes" : "no");
  if (!codecs::cpuHasAesNi()) std::printf("note: no AES-NI here; both runs take the portable path\n");
  codecs::forcePortableForTest(true);
  // EXPECT rather than ASSERT matters here: the test has to go on to switch the forced path off
  // again, or the setting would outlast it.
  EXPECT_FALSE(codecs::useAesNi());
  codecs::forcePortableForTest(false);
  // With nothing forced, the choice must follow the processor, whichever answer it gives.
  EXPECT_EQ(codecs::useAesNi(), codecs::cpuHasAesNi());
}

}  // namespace
}  // namespace zqk::test
