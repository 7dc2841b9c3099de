// Decryption decoder types 13 (RC4), 26-28 (AES) and 29 (traditional zip):
// ciphertexts made by openssl enc (with and without PKCS#7 padding), by
// pycryptodome (little-endian CTR) and by OpenSSL's RC4, and zip -e members
// decrypted and then inflated through a second decoder stream, all read
// whole, in odd and random pieces and byte by byte, outputs past the spill's
// memory part included; the open and read rules; spills that stay private
// whatever the options say.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "compress/decoder.h"
#include "compress/spill.h"
#include "compress/support.h"
#include "crypto/crypto_support.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test {
namespace {

// Pieces every stream is read in: whole, odd, random, one byte (small inputs only).
constexpr uint32_t kWhole = 0xFFFFFFFFu;
constexpr uint32_t kPieces[] = {kWhole, 4093, 0, 1};

// The Read size for a piece kind and an expected size: a whole read asks for
// one byte more than there is.
uint32_t pieceFor(uint32_t piece, size_t size) { return piece == kWhole ? static_cast<uint32_t>(size + 1) : piece; }

Bytes randomData(uint32_t seed, size_t n) {
  std::mt19937 rng(seed);
  return randomBytes(rng, n);
}

// Text-like data that deflates but not to nothing.
Bytes textData(size_t n) {
  std::mt19937 rng(77);
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % 8];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 5 == 0) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
  }
  out.resize(n);
  return out;
}

// Runs openssl enc on plain and returns the ciphertext.
Bytes opensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& plain, bool pad) {
  std::string dir = makeTempDir("enc");
  writeFile(dir + "/p", std::string(plain.begin(), plain.end()));
  std::string cmd = "openssl enc -" + cipher + " -K " + hex(key) + (iv.empty() ? "" : " -iv " + hex(iv)) +
                    (pad ? "" : " -nopad") + " -in '" + dir + "/p' -out '" + dir + "/c' 2>&1";
  std::string out;
  EXPECT_EQ(runCommand(cmd, &out), 0) << "openssl is needed: " << out;
  std::string c = readFile(dir + "/c");
  return Bytes(c.begin(), c.end());
}

// Opens the type over bytes and reads everything in each piece size; every
// read must give want, then -9.
void expectDecodes(const Bytes& source, uint32_t type, uint32_t p4, uint32_t p5, uint32_t p6, void* data,
                   const Bytes& want, const std::string& what) {
  for (uint32_t piece : kPieces) {
    if (piece == 1 && want.size() > 70000) continue;
    SCOPED_TRACE(what + ", piece " + std::to_string(piece));
    MemSource src(source);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), type, p4, p5, p6, data), 0);
    Bytes out;
    EXPECT_EQ(readToEnd(d.h(), pieceFor(piece, want.size()), &out), IOERR_EOF);
    ASSERT_EQ(out.size(), want.size());
    EXPECT_TRUE(out == want);
  }
}

uint32_t aesType(size_t keyLength) { return keyLength == 16 ? 26u : keyLength == 24 ? 27u : 28u; }

TEST(DecryptAes, OpensslEncEcbAndCbcWithAndWithoutPadding) {
  // 2.5 MiB outputs pass the spill's 2 MiB memory part.
  const size_t sizes[] = {1, 15, 16, 17, 1000, 2621440 + 7};
  std::mt19937 rng(150);
  for (size_t keyLength : {16, 24, 32})
    for (const char* mode : {"ecb", "cbc"})
      for (size_t size : sizes) {
        const bool cbc = std::string(mode) == "cbc";
        Bytes key = randomBytes(rng, keyLength), iv = cbc ? randomBytes(rng, 16) : Bytes();
        Bytes plain = randomData(static_cast<uint32_t>(size), size);
        const std::string cipher = "aes-" + std::to_string(keyLength * 8) + "-" + mode;
        const std::string what = cipher + " " + std::to_string(size);
        UTAESParams p{40, cbc ? UTAES_MODE_CBC : UTAES_MODE_ECB, key.data(), static_cast<uint32_t>(keyLength),
                      cbc ? iv.data() : nullptr, cbc ? 16u : 0u};
        // PKCS#7: the plain length comes from the decrypted last block.
        Bytes padded = opensslEnc(cipher, key, iv, plain, true);
        expectDecodes(padded, aesType(keyLength), 0, 0, 0, &p, plain, what + " padded");
        // -nopad: whole blocks, the plain length given.
        Bytes whole(plain.begin(), plain.begin() + plain.size() / 16 * 16);
        if (!whole.empty()) {
          Bytes raw = opensslEnc(cipher, key, iv, whole, false);
          expectDecodes(raw, aesType(keyLength), static_cast<uint32_t>(whole.size()), 0, 0, &p, whole,
                        what + " nopad");
        }
        // CBC without an IV: the source starts with it.
        if (cbc && size < 100000) {
          Bytes withIv = iv;
          withIv.insert(withIv.end(), padded.begin(), padded.end());
          UTAESParams q = p;
          q.iv = nullptr;
          q.ivLength = 0;
          expectDecodes(withIv, aesType(keyLength), 0, 0, 0, &q, plain, what + " iv in source");
          expectDecodes(withIv, aesType(keyLength), static_cast<uint32_t>(plain.size()), 0, 0, &q, plain,
                        what + " iv in source, length given");
        }
      }
}

TEST(DecryptAes, CtrAgainstPycryptodomeStripsNothing) {
  std::mt19937 rng(6);
  std::vector<OracleCase> cases;
  struct Run {
    Bytes key, iv, plain;
  };
  std::vector<Run> runs;
  for (size_t keyLength : {16, 24, 32})
    for (size_t size : {1, 16, 31, 32 + 16, 100000, 2621440 + 5}) {
      Run r{randomBytes(rng, keyLength), randomBytes(rng, 16), randomData(static_cast<uint32_t>(size) + 1, size)};
      if (size == 48) r.plain.back() = 1;  // looks like padding: CTR keeps it
      if (size == 31) r.iv.assign(16, 0xFF);  // the counter wraps from all ones
      cases.push_back({"aes-ctr", r.key, r.iv, r.plain});
      runs.push_back(r);
    }
  std::vector<Bytes> cipher = pycryptodome(cases);  // CTR encrypts as it decrypts
  for (size_t i = 0; i < runs.size(); ++i) {
    Run& r = runs[i];
    UTAESParams p{40, UTAES_MODE_CTR, r.key.data(), static_cast<uint32_t>(r.key.size()), r.iv.data(), 16};
    const std::string what = "ctr " + std::to_string(r.key.size()) + " " + std::to_string(r.plain.size());
    expectDecodes(cipher[i], aesType(r.key.size()), 0, 0, 0, &p, r.plain, what);
    // A known plain length delivers exactly that many bytes.
    const uint32_t cut = static_cast<uint32_t>(r.plain.size() * 2 / 3 + 1);
    Bytes prefix(r.plain.begin(), r.plain.begin() + std::min<size_t>(cut, r.plain.size()));
    expectDecodes(cipher[i], aesType(r.key.size()), cut, 0, 0, &p, prefix, what + " cut");
  }
}

TEST(DecryptAes, PartEdgeCases) {
  const Bytes key16(16, 7), key32(32, 9), iv(16, 3);
  // CBC with an explicit IV and plain length 20 over 32 bytes: 20 bytes, then -9.
  Bytes plain = randomData(1, 32);
  Bytes cipher = opensslEnc("aes-128-cbc", key16, iv, plain, false);
  UTAESParams p{40, UTAES_MODE_CBC, key16.data(), 16, iv.data(), 16};
  expectDecodes(cipher, 26, 20, 0, 0, &p, Bytes(plain.begin(), plain.begin() + 20), "cbc 20 of 32");

  // CBC without an IV over 48 bytes (IV + 2 blocks), plain length 0: 32 bytes at most.
  Bytes body = opensslEnc("aes-256-cbc", key32, iv, plain, false), withIv = iv;
  withIv.insert(withIv.end(), body.begin(), body.end());
  UTAESParams q{40, UTAES_MODE_CBC, key32.data(), 32, nullptr, 0};
  {
    MemSource src(withIv);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), 28, 0, 0, 0, &q), 0);
    Bytes out;
    EXPECT_EQ(readToEnd(d.h(), 7, &out), IOERR_EOF);
    EXPECT_LE(out.size(), 32u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
  }
  // The IV alone holds no data.
  MemSource ivOnly(iv);
  Decoder d;
  EXPECT_EQ(d.open(ivOnly.handle(), 28, 0, 0, 0, &q), IOERR_FAIL);

  struct Refused {
    const char* what;
    uint32_t type, mode;
    const Bytes* key;
    uint32_t keyLength;
    const uint8_t* iv;
    uint32_t ivLength;
  } refused[] = {
      {"type 27 with a 16-byte key", 27, 0, &key16, 16, nullptr, 0},
      {"type 28 with a 16-byte key", 28, 0, &key16, 16, nullptr, 0},
      {"mode 3", 26, 3, &key16, 16, iv.data(), 16},
      {"key length 0", 26, 0, &key16, 0, nullptr, 0},
      {"cbc iv length 8", 26, 1, &key16, 16, iv.data(), 8},
      {"ctr without iv", 26, 2, &key16, 16, nullptr, 16},
  };
  for (const Refused& r : refused) {
    UTAESParams bad{40, r.mode, r.key->data(), r.keyLength, r.iv, r.ivLength};
    MemSource src(cipher);
    EXPECT_EQ(d.open(src.handle(), r.type, 0, 0, 0, &bad), IOERR_FAIL) << r.what;
    EXPECT_EQ(d.h(), nullptr) << r.what;
  }
  MemSource src(cipher);
  EXPECT_EQ(d.open(src.handle(), 26, 0, 0, 0, nullptr), IOERR_FAIL);
  UTAESParams nullKey{40, 0, nullptr, 16, nullptr, 0};
  EXPECT_EQ(d.open(src.handle(), 26, 0, 0, 0, &nullKey), IOERR_FAIL);

  // ECB over a source whose last block is cut: the whole blocks come, the cut bytes do not.
  Bytes cut(cipher.begin(), cipher.begin() + 25);
  UTAESParams e{40, UTAES_MODE_ECB, key16.data(), 16, nullptr, 0};
  Bytes ecbCipher = opensslEnc("aes-128-ecb", key16, {}, plain, false);
  cut.assign(ecbCipher.begin(), ecbCipher.begin() + 25);
  expectDecodes(cut, 26, 0, 0, 0, &e, Bytes(plain.begin(), plain.begin() + 16), "ecb cut block");
}

TEST(DecryptAes, PaddingJudgedOnPlaintextNotCiphertext) {
  // A ciphertext whose last byte happens to be 0x01 strips nothing unless the
  // decrypted block ends in padding; search a few keys for such a ciphertext.
  Bytes iv(16, 1), plain = randomData(3, 64);
  plain[63] = 0xEE;  // not padding
  for (int k = 0; k < 4096; ++k) {
    Bytes key(16, static_cast<uint8_t>(k));
    key[1] = static_cast<uint8_t>(k >> 8);
    Bytes c = opensslEnc("aes-128-ecb", key, {}, plain, false);
    if (c.back() != 1) continue;
    UTAESParams p{40, UTAES_MODE_ECB, key.data(), 16, nullptr, 0};
    expectDecodes(c, 26, 0, 0, 0, &p, plain, "ciphertext ends in 01");
    return;
  }
  FAIL() << "no key gave a ciphertext ending in 01";
}

TEST(DecryptRc4, SeveralKeyLengthsAgainstOpenssl) {
  std::mt19937 rng(13);
  for (size_t keyLength : {1, 5, 16, 40, 255})
    for (size_t size : {1, 4096, 16385, 2621440 + 3}) {
      Bytes key = randomBytes(rng, keyLength), plain = randomData(static_cast<uint32_t>(size), size);
      Bytes cipher = opensslRc4(key, plain);
      expectDecodes(cipher, IOCOMPRESS_RC4, static_cast<uint32_t>(keyLength), 0, 0, key.data(), plain,
                    "rc4 key " + std::to_string(keyLength) + " size " + std::to_string(size));
    }
}

TEST(DecryptRc4, SeekBackServesTheSameBytes) {
  Bytes key = {1, 2, 3, 4, 5}, plain = randomData(5, 600000), cipher(plain.size());
  ASSERT_EQ(UTRC4(key.data(), 5, plain.data(), cipher.data(), static_cast<uint32_t>(plain.size())), 0u);
  MemSource src(cipher);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_RC4, 5, 0, 0, key.data()), 0);
  Bytes out(plain.size());
  uint32_t got = 0;
  ASSERT_EQ(d.h()->Read(d.h(), out.data(), static_cast<uint32_t>(out.size()), &got), 0);
  EXPECT_TRUE(out == plain);
  // Back to 1000 and to the end again: from the spill and the window.
  ASSERT_EQ(d.h()->Seek(d.h(), 0, 1000), 0);
  Bytes again(plain.size() - 1000);
  ASSERT_EQ(d.h()->Read(d.h(), again.data(), static_cast<uint32_t>(again.size()), &got), 0);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), plain.begin() + 1000));
  ASSERT_EQ(d.h()->Seek(d.h(), 2, 0), 0);
  uint32_t end = 0;
  d.h()->Tell(d.h(), &end);
  EXPECT_EQ(end, plain.size());

  // The key is copied: the caller's bytes may change after the open.
  Decoder d2;
  Bytes key2 = key;
  ASSERT_EQ(d2.open(src.handle(), IOCOMPRESS_RC4, 5, 0, 0, key2.data()), 0);
  key2.assign(5, 0);
  Bytes first(100);
  ASSERT_EQ(d2.h()->Read(d2.h(), first.data(), 100, &got), 0);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), plain.begin()));

  // A key length of 0 (the low byte of [4]) or no key fails the open.
  EXPECT_EQ(d2.open(src.handle(), IOCOMPRESS_RC4, 0x100, 0, 0, key.data()), IOERR_FAIL);
  EXPECT_EQ(d2.open(src.handle(), IOCOMPRESS_RC4, 5, 0, 0, nullptr), IOERR_FAIL);
}

TEST(DecryptRc4, SourceFailureIsNotTheEnd) {
  Bytes key = {9, 9, 9}, cipher = randomData(8, 100000);
  MemSource src(cipher);
  Decoder d;
  ASSERT_EQ(d.open(src.handle(), IOCOMPRESS_RC4, 3, 0, 0, key.data()), 0);
  src.failOn(MemSource::read, 1, IOERR_FAIL);
  Bytes out;
  EXPECT_EQ(readToEnd(d.h(), 1 << 20, &out), IOERR_FAIL);
}

// ---- traditional zip encryption ----

struct ZipKeys {
  uint32_t k[3] = {0x12345678, 0x23456789, 0x34567890};
  explicit ZipKeys(const std::string& password) {
    for (char c : password) update(static_cast<uint8_t>(c));
  }
  void update(uint8_t p) {
    const z_crc_t* t = get_crc_table();
    k[0] = t[(k[0] ^ p) & 0xFF] ^ (k[0] >> 8);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = t[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8);
  }
};

struct ZipMember {
  uint64_t dataOffset = 0;
  uint32_t packed = 0, size = 0, crc = 0;
  uint16_t flags = 0, method = 0, time = 0;
};

uint32_t le(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

// The first member of a one-member zip, from its central directory entry.
ZipMember firstMember(const Bytes& zip) {
  ZipMember m;
  size_t eocd = zip.size() - 22;
  while (le(zip, eocd, 4) != 0x06054b50) --eocd;
  const size_t cd = le(zip, eocd + 16, 4);
  EXPECT_EQ(le(zip, cd, 4), 0x02014b50u);
  m.flags = static_cast<uint16_t>(le(zip, cd + 8, 2));
  m.method = static_cast<uint16_t>(le(zip, cd + 10, 2));
  m.time = static_cast<uint16_t>(le(zip, cd + 12, 2));
  m.crc = le(zip, cd + 16, 4);
  m.packed = le(zip, cd + 20, 4);
  m.size = le(zip, cd + 24, 4);
  const size_t local = le(zip, cd + 42, 4);
  m.dataOffset = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
  return m;
}

// zip -e -P password of one file with data; the archive's bytes.
Bytes makeEncryptedZip(const Bytes& data, const std::string& password, bool store) {
  std::string dir = makeTempDir("zip");
  writeFile(dir + "/member.txt", std::string(data.begin(), data.end()));
  std::string out;
  std::string cmd = "cd '" + dir + "' && zip -q -X " + std::string(store ? "-0 " : "") + "-P '" + password +
                    "' a.zip member.txt 2>&1";
  EXPECT_EQ(runCommand(cmd, &out), 0) << "zip is needed: " << out;
  std::string z = readFile(dir + "/a.zip");
  return Bytes(z.begin(), z.end());
}

// A range over [first, first + size) of h.
struct Range {
  IOHandle* h = nullptr;
  Range(IOHandle* src, uint64_t first, uint64_t size) {
    IORangeSpec spec{src, first, first + size - 1};
    EXPECT_EQ(IOOpen(&h, IOSPEC_RANGE, &spec, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  }
  ~Range() {
    if (h) h->Close(h);
  }
};

TEST(DecryptZip, ZipMembersDecryptThenInflate) {
  struct Case {
    size_t size;
    bool store;
  } cases[] = {{0, true}, {1, true}, {5000, false}, {5000, true}, {3 << 20, false}, {2621440 + 11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.store ? " stored" : " deflated"));
    const std::string password = "s3cret pass";
    const Bytes data = textData(c.size);
    const Bytes zip = makeEncryptedZip(data, password, c.store);
    const ZipMember m = firstMember(zip);
    ASSERT_EQ(m.flags & 1, 1) << "member not encrypted";
    ASSERT_EQ(m.method, c.store ? 0 : 8);
    // The check byte: the CRC's high byte, or the time's when a data descriptor follows.
    const uint32_t check = (m.flags & 8) ? (m.time >> 8) & 0xFF : m.crc >> 24;
    ZipKeys keys(password);
    for (uint32_t piece : kPieces) {
      if (piece == 1 && c.size > 70000) continue;
      MemSource src(zip);
      Range packed(src.handle(), m.dataOffset, m.packed);
      Decoder dec;
      ASSERT_EQ(dec.open(packed.h, IOCOMPRESS_ZIPCRYPTO, 0x100 | check, 0, m.packed, keys.k), 0);
      Bytes out;
      if (m.packed == 12) {  // an empty member: the header alone
        Bytes header;
        EXPECT_EQ(readToEnd(dec.h(), pieceFor(piece, 12), &header), IOERR_EOF);
        EXPECT_EQ(header.size(), 12u);
      } else if (c.store) {
        // The 12-byte encryption header comes out first; the member follows.
        Range member(dec.h(), 12, m.packed - 12);
        EXPECT_EQ(readToEnd(member.h, pieceFor(piece, data.size()), &out), IOERR_EOF);
      } else {
        Range member(dec.h(), 12, m.packed - 12);
        Decoder inflate;
        ASSERT_EQ(inflate.open(member.h, IOCOMPRESS_DEFLATE), 0);
        EXPECT_EQ(readToEnd(inflate.h(), pieceFor(piece, data.size()), &out), IOERR_EOF);
      }
      ASSERT_EQ(out.size(), data.size()) << "piece " << piece;
      EXPECT_TRUE(out == data) << "piece " << piece;
    }
  }
}

TEST(DecryptZip, WrongCheckByteDeliversNothing) {
  const Bytes data = textData(3000);
  const Bytes zip = makeEncryptedZip(data, "right", false);
  const ZipMember m = firstMember(zip);
  const uint32_t check = (m.flags & 8) ? (m.time >> 8) & 0xFF : m.crc >> 24;
  MemSource src(zip);
  Range packed(src.handle(), m.dataOffset, m.packed);
  Decoder dec;
  ZipKeys wrong("wrong");
  EXPECT_EQ(dec.open(packed.h, IOCOMPRESS_ZIPCRYPTO, 0x100 | check, 0, m.packed, wrong.k), IOERR_FAIL);
  EXPECT_EQ(dec.h(), nullptr);
  ZipKeys right("right");
  EXPECT_EQ(dec.open(packed.h, IOCOMPRESS_ZIPCRYPTO, 0x100 | ((check + 1) & 0xFF), 0, m.packed, right.k), IOERR_FAIL);
  EXPECT_EQ(dec.open(packed.h, IOCOMPRESS_ZIPCRYPTO, 0x100 | check, 0, m.packed, right.k), 0);
  // A source shorter than the header cannot pass the check.
  MemSource tiny(Bytes(zip.begin() + static_cast<long>(m.dataOffset), zip.begin() + static_cast<long>(m.dataOffset) + 5));
  EXPECT_EQ(dec.open(tiny.handle(), IOCOMPRESS_ZIPCRYPTO, 0x100 | check, 0, 0, right.k), IOERR_FAIL);
  EXPECT_EQ(dec.open(tiny.handle(), IOCOMPRESS_ZIPCRYPTO, 0, 0, 0, nullptr), IOERR_FAIL);
}

TEST(DecryptZip, LimitGivenOrMeasured) {
  // 100 encrypted bytes with limit 100 and with limit 0 yield all 100
  // decrypted bytes; a smaller limit exactly that many.
  const Bytes cipher = randomData(29, 100);
  ZipKeys keys("pw");
  Bytes want(100);
  {
    ZipKeys k = keys;
    for (size_t i = 0; i < 100; ++i) {
      const uint32_t t = k.k[2] | 2;
      want[i] = static_cast<uint8_t>(cipher[i] ^ ((t * (t ^ 1)) >> 8));
      k.update(want[i]);
    }
  }
  expectDecodes(cipher, IOCOMPRESS_ZIPCRYPTO, 0, 0, 100, keys.k, want, "limit 100");
  expectDecodes(cipher, IOCOMPRESS_ZIPCRYPTO, 0, 0, 0, keys.k, want, "limit 0");
  expectDecodes(cipher, IOCOMPRESS_ZIPCRYPTO, 0, 0, 37, keys.k, Bytes(want.begin(), want.begin() + 37), "limit 37");
  // The limit's high word is [5].
  expectDecodes(cipher, IOCOMPRESS_ZIPCRYPTO, 0, 1, 0, keys.k, want, "limit 4 GiB");
}

// ---- spills ----

bool plainFileOption(uint32_t id, uint32_t* value) {
  if (id != compress::kSpillOptionId) return false;
  *value = compress::kSpillPlainFileBit;
  return true;
}

TEST(DecryptSpill, AlwaysDeleteOnCloseWhateverTheOption) {
  compress::setOptionWordReader(plainFileOption);
  std::string dir = makeTempDir("spill");
  ScopedEnv tmp("TMPDIR", dir);
  Bytes key = randomData(2, 16), iv = randomData(3, 16), plain = randomData(4, 2621440 + 100);
  UTAESParams p{40, UTAES_MODE_CTR, key.data(), 16, iv.data(), 16};
  std::vector<Bytes> cipher = pycryptodome({{"aes-ctr", key, iv, plain}});
  Bytes rc4Cipher = opensslRc4(key, plain);
  ZipKeys zk("x");
  struct Case {
    uint32_t type, p4;
    const Bytes* source;
    void* data;
  } cases[] = {{26, 0, &cipher[0], &p}, {IOCOMPRESS_RC4, 16, &rc4Cipher, key.data()},
               {IOCOMPRESS_ZIPCRYPTO, 0, &rc4Cipher, zk.k}};
  for (const Case& c : cases) {
    MemSource src(*c.source);
    Decoder d;
    ASSERT_EQ(d.open(src.handle(), c.type, c.p4, 0, 0, c.data), 0);
    ASSERT_EQ(d.h()->Seek(d.h(), 2, 0), 0);
    ASSERT_NE(d.s()->spill, nullptr);
    EXPECT_EQ(d.s()->spill->GetInfo(d.s()->spill, IOINFO_DELETEONCLOSE, nullptr), 0) << "type " << c.type;
    d.close();
  }
  compress::setOptionWordReader(nullptr);
  std::string left;
  runCommand("ls -A '" + dir + "'", &left);
  EXPECT_EQ(left, "");
}

}  // namespace
}  // namespace zqk::test
