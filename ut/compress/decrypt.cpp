// Decryption decoder types: 13 RC4, 26 to 28 AES-128/192/256 in ECB, CBC or
// CTR mode (the CTR counter block counts as a 128-bit little-endian number),
// and 29 traditional PKWARE zip decryption (APPNOTE.TXT, "Traditional PKWARE
// Decryption"). The ciphers are those of ut/codecs/; this file frames them
// over the decoder stream's input buffer and window, decrypting straight from
// the input into the window a run of bytes or blocks at a time.
//
// AES plain length: from parameters [5]:[4], or, when that is 0, the source
// size less PKCS#7 padding that the decrypted last block carries (ECB, CBC;
// CTR strips nothing). A final partial block ends ECB and CBC data (its bytes
// are not delivered), while CTR, a stream mode, delivers it.
// Deliberate differences from the plain description of these types: a failed
// source read is reported as that failure, not as the end of the data; type
// 29 can check the header's check byte at open (parameter [4] = 0x100 | the
// byte: the twelfth decrypted byte must match it, else the open fails with -1
// and nothing is delivered); every type wipes its keys and state at Close, and
// their spills are always delete-on-close temporary streams.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/aes.h"
#include "codecs/rc4.h"
#include "compress/decoder.h"

namespace zqk::compress {

namespace {

// ---- shared framing ----

// Input bytes available now without a refill; refills when none are left.
// 0 with *avail > 0; -9 at the end of the source; or the refill's failure.
[[nodiscard]] IOERR inputAvailable(IOCompressStream* s, uint32_t* avail) {
  IOERR r = inputNeed(s);
  *avail = r == 0 ? s->inputHeld - s->inputIndex : 0;
  return r;
}

// Window bytes that can be written now; spills first when the window is full.
// 0 with *room > 0, or the spill's failure.
[[nodiscard]] IOERR windowRoom(IOCompressStream* s, uint32_t* room) {
  if (s->windowFill >= windowEnd(s)) {
    IOERR r = IOCompressSpill(s);
    if (r != 0) return r;
  }
  *room = windowEnd(s) - s->windowFill;
  return 0;
}

// Measures the source through the input layer and goes back to its start:
// 0 with *size set, -12 when the end cannot be reached.
[[nodiscard]] IOERR measureSource(IOCompressStream* s, uint64_t* size) {
  uint32_t end = 0;
  if (IOSeekBuf(s, 2, 0) != 0 || IOTellBuf(s, &end) != 0) return IOERR_NOSEEKEND;
  *size = end;
  return IOSeekBuf(s, 0, 0);
}

void freeState(IOCompressStream* s, size_t size) {
  if (s->stateAlloc != nullptr) explicit_bzero(s->stateAlloc, size);
  std::free(s->stateAlloc);
  s->stateAlloc = s->state = nullptr;
}

// ---- type 13: RC4 ----

struct IORc4State {
  uint8_t* key;  // the key copy (malloc, owned)
  uint8_t keyLength;
  UTRC4State rc4;
};

IOERR IORc4Open(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  const auto keyLength = static_cast<uint8_t>(s->param4 & 0xFF);
  const auto* key = static_cast<const uint8_t*>(s->data);
  if (keyLength == 0 || key == nullptr) return IOERR_FAIL;
  auto* st = static_cast<IORc4State*>(std::calloc(1, sizeof(IORc4State)));
  if (st == nullptr) return IOERR_NOMEMORY;
  st->key = static_cast<uint8_t*>(std::malloc(keyLength));
  if (st->key == nullptr) {
    std::free(st);
    return IOERR_NOMEMORY;
  }
  std::memcpy(st->key, key, keyLength);
  st->keyLength = keyLength;
  UTRC4SetKey(st->key, keyLength, &st->rc4);
  s->stateAlloc = s->state = st;
  return 0;
}

IOERR IORc4Read(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (s == nullptr || produced == nullptr) return IOERR_FAIL;
  *produced = 0;
  auto* st = static_cast<IORc4State*>(s->state);
  if (st == nullptr) return IOERR_EOF;
  if (wanted < 1) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  while (*produced < want) {
    uint32_t avail, room;
    IOERR r = inputAvailable(s, &avail);
    if (r == 0) r = windowRoom(s, &room);
    if (r != 0) return r;
    const uint32_t n = std::min({want - *produced, avail, room});
    codecs::rc4Crypt(&st->rc4, s->input + s->inputIndex, s->window + s->windowFill, n);
    s->inputIndex += n;
    s->windowFill += n;
    *produced += n;
  }
  return 0;
}

void IORc4Close(IOCompressStream* s) {
  auto* st = static_cast<IORc4State*>(s->state);
  if (st->key != nullptr) explicit_bzero(st->key, st->keyLength);
  std::free(st->key);
  explicit_bzero(st, sizeof *st);
}

// ---- types 26, 27, 28: AES ----

struct IOAesState {
  uint64_t plainLength;  // decrypted bytes the stream yields
  uint32_t algorithm;    // the decoder type
  uint32_t mode;         // UTAES_MODE_*
  uint8_t chain[16];     // CBC: the chaining value; CTR: the counter
  codecs::AesKey roundKeys;
};

// Blocks decrypted per step: enough for the eight-block runs of AES-NI,
// small enough to stop near what a read-more was asked for.
constexpr uint32_t kAesStepBlocks = 64;

void aesDecryptRun(IOAesState* st, const uint8_t* in, uint8_t* out, uint32_t bytes) {
  switch (st->mode) {
    case UTAES_MODE_ECB:
      st->roundKeys.ecbDecrypt(in, out, bytes / 16);
      break;
    case UTAES_MODE_CBC:
      st->roundKeys.cbcDecrypt(st->chain, in, out, bytes / 16);
      break;
    default:
      st->roundKeys.ctrXor(st->chain, in, out, bytes);
      break;
  }
}

// PKCS#7 padding of a decrypted last block: its count n (1 to 16) when the
// last n bytes all hold n, else 0.
uint32_t paddingOf(const uint8_t block[16]) {
  const uint8_t n = block[15];
  if (n < 1 || n > 16) return 0;
  for (int i = 16 - n; i < 16; ++i)
    if (block[i] != n) return 0;
  return n;
}

// The plain length of a source of size bytes for ECB and CBC: the size less
// the padding of the decrypted last block. The input is left anywhere.
[[nodiscard]] IOERR aesMeasuredLength(IOCompressStream* s, IOAesState* st, const UTAESParams* p, uint64_t size,
                                      uint64_t* length) {
  *length = size;
  if (st->mode == UTAES_MODE_CTR || size < 16 || size % 16 != 0) return 0;
  // The last block and, for CBC, the one before it (or the IV).
  uint8_t tail[32];
  const bool fromSource = st->mode == UTAES_MODE_CBC && size >= 32;
  const uint32_t take = fromSource ? 32 : 16;
  uint32_t got = 0;
  IOERR r = IOSeekBuf(s, 2, -static_cast<int32_t>(take));
  if (r == 0) r = IOReadBuf(s, tail, take, &got);
  if (r != 0 || got != take) return r != 0 && r != IOERR_EOF ? r : IOERR_FAIL;
  uint8_t* last = tail + take - 16;
  uint8_t plain[16];
  st->roundKeys.decryptBlock(last, plain);
  if (st->mode == UTAES_MODE_CBC) {
    const uint8_t* before = fromSource ? tail : p->iv;
    if (before == nullptr) {  // a lone block that is its own IV holds no data
      explicit_bzero(plain, sizeof plain);
      return 0;
    }
    for (int i = 0; i < 16; ++i) plain[i] ^= before[i];
  }
  *length = size - paddingOf(plain);
  explicit_bzero(plain, sizeof plain);
  return 0;
}

IOERR aesOpenState(IOCompressStream* s, IOAesState* st) {
  const auto* p = static_cast<const UTAESParams*>(s->data);
  st->algorithm = s->type;
  st->mode = p->mode;
  st->plainLength = uint64_t{s->param5} << 32 | s->param4;
  // A key that does not fit the type: -1.
  if (!st->roundKeys.init(s->type, p->key, p->keyLength)) return IOERR_FAIL;
  bool measured = false;
  if (st->plainLength == 0) {
    uint64_t size = 0;
    IOERR r = measureSource(s, &size);
    if (r != 0) return r;
    if ((r = aesMeasuredLength(s, st, p, size, &st->plainLength)) != 0) return r;
    if ((r = IOSeekBuf(s, 0, 0)) != 0) return r;
    measured = true;
  }
  if (p->iv != nullptr) {
    std::memcpy(st->chain, p->iv, 16);
  } else if (st->mode == UTAES_MODE_CBC) {
    // The source starts with the IV.
    uint32_t got = 0;
    IOERR r = IOReadBuf(s, st->chain, 16, &got);
    if (r != 0 && r != IOERR_EOF) return r;
    if (got != 16) return IOERR_FAIL;
    if (measured) {
      // The measured length counted the IV; a source of the IV alone is refused.
      if (st->plainLength <= 16) return IOERR_FAIL;
      st->plainLength -= 16;
    }
  }
  return 0;
}

IOERR IOAesOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  const auto* p = static_cast<const UTAESParams*>(s->data);
  if (p == nullptr || p->key == nullptr || p->keyLength == 0) return IOERR_FAIL;
  const bool modeOk = p->mode == UTAES_MODE_ECB ||
                      (p->mode == UTAES_MODE_CBC && (p->iv == nullptr || p->ivLength == 16)) ||
                      (p->mode == UTAES_MODE_CTR && p->iv != nullptr && p->ivLength == 16);
  if (!modeOk) return IOERR_FAIL;
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  void* mem = std::calloc(1, sizeof(IOAesState));
  if (mem == nullptr) return IOERR_NOMEMORY;
  auto* st = new (mem) IOAesState();
  s->stateAlloc = s->state = st;
  if ((r = aesOpenState(s, st)) != 0) {
    st->~IOAesState();
    freeState(s, sizeof(IOAesState));
  }
  return r;
}

IOERR IOAesRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (s == nullptr || produced == nullptr || wanted < 0 || s->state == nullptr || s->window == nullptr)
    return IOERR_FAIL;
  *produced = 0;
  auto* st = static_cast<IOAesState*>(s->state);
  if (decodedTotal(s) >= st->plainLength) return IOERR_EOF;
  if (wanted == 0) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  uint32_t made = 0;
  uint8_t block[16];
  IOERR result = 0;
  while (made < want) {
    const uint64_t left = st->plainLength - decodedTotal(s);
    if (left == 0) {
      result = IOERR_EOF;
      break;
    }
    uint32_t avail, room;
    IOERR r = inputAvailable(s, &avail);
    if (r == IOERR_EOF) {
      result = IOERR_EOF;
      break;
    }
    if (r == 0) r = windowRoom(s, &room);
    if (r != 0) {
      result = r;
      break;
    }
    if (avail >= 16 && room >= 16) {
      // Whole blocks straight from the input into the window.
      uint32_t blocks = std::min({avail / 16, room / 16, (want - made + 15) / 16, kAesStepBlocks});
      if (uint64_t{blocks} * 16 > left) blocks = static_cast<uint32_t>((left + 15) / 16);
      aesDecryptRun(st, s->input + s->inputIndex, s->window + s->windowFill, 16 * blocks);
      s->inputIndex += 16 * blocks;
      const uint32_t keep = static_cast<uint32_t>(std::min<uint64_t>(16 * blocks, left));
      s->windowFill += keep;
      made += keep;
      continue;
    }
    // A block that straddles the input buffer or the window's end, or the
    // source's last bytes.
    uint32_t got = 0;
    r = IOReadBuf(s, block, 16, &got);
    if (r != 0 && r != IOERR_EOF) {
      result = r;
      break;
    }
    if (got < 16 && (st->mode != UTAES_MODE_CTR || got == 0)) {
      result = IOERR_EOF;  // a partial block ends ECB and CBC data
      break;
    }
    aesDecryptRun(st, block, block, st->mode == UTAES_MODE_CTR ? got : 16);
    const uint32_t keep = static_cast<uint32_t>(std::min<uint64_t>(got, left));
    for (uint32_t i = 0; i < keep; ++i) {
      if ((r = windowPut(s, block[i])) != 0) break;
      ++made;
    }
    if (r != 0) {
      result = r;
      break;
    }
  }
  explicit_bzero(block, sizeof block);
  *produced = result == 0 ? want : made;
  return result;
}

void IOAesClose(IOCompressStream* s) {
  auto* st = static_cast<IOAesState*>(s->state);
  st->~IOAesState();
  explicit_bzero(st, sizeof *st);
}

// ---- type 29: traditional zip decryption ----

struct IOZipDecryptState {
  uint64_t limit;  // bytes the stream yields
  uint32_t crcTable[256];
  uint32_t key0, key1, key2;
};

// The CRC-32 table of the reflected polynomial 0xEDB88320.
void IOZipDecryptMakeCrcTable(uint32_t table[256]) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
}

// Decrypts n bytes of in into out, updating the keys with each plain byte.
void zipDecrypt(IOZipDecryptState* st, const uint8_t* in, uint8_t* out, uint32_t n) {
  uint32_t k0 = st->key0, k1 = st->key1, k2 = st->key2;
  const uint32_t* t = st->crcTable;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t x = k2 | 2;
    const auto p = static_cast<uint8_t>(in[i] ^ ((x * (x ^ 1)) >> 8));
    out[i] = p;
    k0 = t[(k0 ^ p) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  st->key0 = k0, st->key1 = k1, st->key2 = k2;
}

constexpr uint32_t kZipHeaderSize = 12;
constexpr uint32_t kZipCheckFlag = 0x100;

// With a check byte asked for in [4], decrypts the 12-byte header with a copy
// of the keys and compares its last byte; the input goes back to the start.
[[nodiscard]] IOERR zipCheckHeader(IOCompressStream* s, const IOZipDecryptState* st) {
  if ((s->param4 & kZipCheckFlag) == 0) return 0;
  uint8_t header[kZipHeaderSize];
  uint32_t got = 0;
  IOERR r = IOReadBuf(s, header, kZipHeaderSize, &got);
  if (r != 0 && r != IOERR_EOF) return r;
  IOZipDecryptState probe = *st;
  zipDecrypt(&probe, header, header, got);
  const bool ok = got == kZipHeaderSize && header[kZipHeaderSize - 1] == (s->param4 & 0xFF);
  explicit_bzero(header, sizeof header);
  explicit_bzero(&probe, sizeof probe);
  if (!ok) return IOERR_FAIL;
  return IOSeekBuf(s, 0, 0);
}

IOERR IOZipDecryptOpen(IOCompressStream* s) {
  if (s == nullptr) return IOERR_FAIL;
  IOERR r = IOSeekBuf(s, 0, 0);
  if (r != 0) return r;
  const auto* keys = static_cast<const uint32_t*>(s->data);
  if (keys == nullptr) return IOERR_FAIL;
  auto* st = static_cast<IOZipDecryptState*>(std::calloc(1, sizeof(IOZipDecryptState)));
  if (st == nullptr) return IOERR_NOMEMORY;
  s->stateAlloc = s->state = st;
  st->limit = uint64_t{s->param5} << 32 | s->param6;
  if (st->limit == 0) r = measureSource(s, &st->limit);
  if (r == 0) {
    std::memcpy(&st->key0, keys, 4);
    std::memcpy(&st->key1, keys + 1, 4);
    std::memcpy(&st->key2, keys + 2, 4);
    IOZipDecryptMakeCrcTable(st->crcTable);
    r = zipCheckHeader(s, st);
  }
  if (r != 0) freeState(s, sizeof(IOZipDecryptState));
  return r;
}

IOERR IOZipDecryptRead(IOCompressStream* s, int32_t wanted, uint32_t* produced, uint32_t*) {
  if (s == nullptr || produced == nullptr || wanted < 0 || s->state == nullptr || s->window == nullptr)
    return IOERR_FAIL;
  *produced = 0;
  auto* st = static_cast<IOZipDecryptState*>(s->state);
  if (decodedTotal(s) >= st->limit) return IOERR_EOF;
  if (wanted == 0) return 0;
  const auto want = static_cast<uint32_t>(wanted);
  while (*produced < want) {
    const uint64_t left = st->limit - decodedTotal(s);
    if (left == 0) return IOERR_EOF;
    uint32_t avail, room;
    IOERR r = inputAvailable(s, &avail);
    if (r == 0) r = windowRoom(s, &room);
    if (r != 0) return r;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>({want - *produced, avail, room, left}));
    zipDecrypt(st, s->input + s->inputIndex, s->window + s->windowFill, n);
    s->inputIndex += n;
    s->windowFill += n;
    *produced += n;
  }
  return 0;
}

void IOZipDecryptClose(IOCompressStream* s) { explicit_bzero(s->state, sizeof(IOZipDecryptState)); }

}  // namespace

bool decoderOutputIsSecret(uint32_t type) {
  return type == IOCOMPRESS_RC4 || (type >= IOCOMPRESS_AES128 && type <= IOCOMPRESS_ZIPCRYPTO);
}

const DecoderType kRc4Type = {IORc4Open, IORc4Read, IORc4Close, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kAesType = {IOAesOpen, IOAesRead, IOAesClose, UnitStep::none, nullptr, nullptr, nullptr};
const DecoderType kZipDecryptType = {IOZipDecryptOpen, IOZipDecryptRead, IOZipDecryptClose, UnitStep::none,
                                     nullptr, nullptr, nullptr};

}  // namespace zqk::compress
