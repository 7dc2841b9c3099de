// The coder glue between the folder decoder and this library's own decoders:
// the wrapper (a stream over a coder's packed input, read from the SDK's
// look-ahead input and cached in a delete-on-close temporary stream, so a
// decoder stream can read and seek it), the Deflate coder (a raw DEFLATE
// decoder stream, type 14, over a wrapper), and the 7z AES coder (a
// decrypting look-ahead input: AES-256-CBC with a key derived from the
// password by SHA-256).
//
// The AES coder's properties are parsed in full (cycles power, salt, IV);
// a cycles power above 24 is refused. The key derivation streams the
// 2^cycles rounds of salt, password and counter through SHA-256 instead of
// building them in one buffer. The password bytes and the key are wiped
// after use.
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/aes.h"
#include "codecs/sha.h"
#include "io/archive/sevenz.h"
#include "io/archive/sevenz_limits.h"
#include "zqkut/compress.h"
#include "zqkut/crypto.h"
#include "zqkut/iostreams.h"

namespace zqk::io {
namespace {

constexpr uint32_t kWrapperLook = 0x40000;
constexpr uint32_t kPiece = 0x40000000;
unsigned gCyclesLimit = kSevenZipMaxCyclesPower;

constexpr IOHandle kWrapperOps = {IO7zWrapperClose,   IO7zWrapperRead, IO7zWrapperWrite,  IO7zWrapperSeek,
                                  IO7zWrapperTell,    IO7zWrapperGetInfo, IOOpen,         IO7zWrapperSeek64,
                                  IO7zWrapperTell64};

IO7zWrapper* wrapperOf(IOHandle* h) { return streamOf<IO7zWrapper>(h); }

bool wideStream(IOHandle* h) { return h->GetInfo(h, IOINFO_SEEK64, nullptr) == IOERR_OK && h->Seek64 != nullptr; }

IOERR seekStream(IOHandle* h, uint64_t position) {
  if (wideStream(h)) return h->Seek64(h, 0, static_cast<int64_t>(position));
  if (position > INT32_MAX) return IOERR_SEEKRANGE;
  return h->Seek(h, 0, static_cast<int32_t>(position));
}

// A wrapper over the next size bytes of look: 0 or -3.
IOERR makeWrapper(ILookInStream* look, uint64_t size, IO7zWrapper** out) {
  auto* w = static_cast<IO7zWrapper*>(std::calloc(1, sizeof(IO7zWrapper)));
  if (w == nullptr) return IOERR_NOMEMORY;
  w->handle = kWrapperOps;
  w->self = w;
  w->look = look;
  Int64 at = 0;
  if (look->Seek(look, &at, SZ_SEEK_CUR) == SZ_OK) w->lookStart = at;
  w->size = size;
  *out = w;
  return IOERR_OK;
}

IOERR wrapperSeekTo(IO7zWrapper* w, int64_t target) {
  if (target < 0 || static_cast<uint64_t>(target) > w->size) return IOERR_SEEKRANGE;
  w->position = static_cast<uint64_t>(target);
  return IOERR_OK;
}

// ---- the decrypting look-ahead input ----

// Decrypted bytes the stream can give: whole blocks of the packed bytes.
uint64_t decryptLimit(const IO7zDecryptStream* d) { return d->packedSize & ~uint64_t{15}; }

// Makes the buffer hold the byte at the stream's position: SZ_OK (the buffer
// may then be empty at the end of the data), or the input's failure.
SRes decryptFill(IO7zDecryptStream* d) {
  const uint64_t bufferStart = d->decrypted - d->held;
  if (d->position >= bufferStart && d->position < d->decrypted) return SZ_OK;
  if (d->position < bufferStart) {
    // Behind the buffer: decrypt again from the first block.
    RINOK(LookInStream_SeekTo(d->packed, d->packedStart));
    d->decrypted = 0;
    d->held = 0;
    std::memcpy(d->chain, d->iv, 16);
  }
  auto* key = static_cast<const codecs::AesKey*>(d->key);
  while (d->decrypted <= d->position) {
    const uint64_t left = decryptLimit(d) - d->decrypted;
    if (left == 0) {
      d->held = 0;
      return SZ_OK;
    }
    const uint32_t n = left < kDecryptBuffer ? static_cast<uint32_t>(left) : kDecryptBuffer;
    RINOK(LookInStream_Read2(d->packed, d->buffer, n, SZ_ERROR_INPUT_EOF));
    key->cbcDecrypt(d->chain, d->buffer, d->buffer, n / 16);
    d->decrypted += n;
    d->held = n;
  }
  return SZ_OK;
}

SRes IO7zLook(void* p, const void** buffer, size_t* size) {
  auto* d = static_cast<IO7zDecryptStream*>(p);
  if (*size == 0) return SZ_OK;
  SRes r = decryptFill(d);
  if (r != SZ_OK) {
    *size = 0;
    return r;
  }
  const uint64_t bufferStart = d->decrypted - d->held;
  const uint64_t avail = d->position >= bufferStart && d->position < d->decrypted ? d->decrypted - d->position : 0;
  if (*size > avail) *size = static_cast<size_t>(avail);
  *buffer = d->buffer + (d->position - bufferStart);
  return SZ_OK;
}

SRes IO7zLookSkip(void* p, size_t offset) {
  static_cast<IO7zDecryptStream*>(p)->position += offset;
  return SZ_OK;
}

SRes IO7zLookRead(void* p, void* buffer, size_t* size) {
  auto* d = static_cast<IO7zDecryptStream*>(p);
  auto* dst = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < *size) {
    const void* from = nullptr;
    size_t n = *size - done;
    SRes r = IO7zLook(d, &from, &n);
    if (r != SZ_OK) {
      *size = done;
      return r;
    }
    if (n == 0) break;
    std::memcpy(dst + done, from, n);
    d->position += n;
    done += n;
  }
  *size = done;
  return SZ_OK;
}

SRes IO7zLookSeek(void* p, Int64* position, ESzSeek origin) {
  auto* d = static_cast<IO7zDecryptStream*>(p);
  int64_t base = origin == SZ_SEEK_SET ? 0
                 : origin == SZ_SEEK_END ? static_cast<int64_t>(decryptLimit(d))
                                         : static_cast<int64_t>(d->position);
  int64_t target;
  if (__builtin_add_overflow(base, *position, &target) || target < 0) return SZ_ERROR_PARAM;
  d->position = static_cast<uint64_t>(target);
  *position = target;
  return SZ_OK;
}

void IO7zLookClose(IO7zDecryptStream* d) {
  delete static_cast<codecs::AesKey*>(d->key);  // wipes the round keys
  d->key = nullptr;
  explicit_bzero(d->buffer, sizeof d->buffer);
  explicit_bzero(d->chain, sizeof d->chain);
}

// The 7z AES properties: cycles power, salt and IV. false for a layout that
// does not add up.
struct AesProps {
  uint32_t cycles;
  uint32_t saltSize;
  uint8_t salt[16];
  uint8_t iv[16];
};

bool parseAesProps(const CSzCoderInfo* coder, AesProps* out) {
  *out = AesProps{};
  const Byte* p = coder->Props.data;
  const size_t size = coder->Props.size;
  if (size == 0 || p == nullptr) return false;
  out->cycles = p[0] & 0x3F;
  if ((p[0] & 0xC0) == 0) return size == 1;
  if (size < 2) return false;
  const uint32_t saltSize = ((p[0] >> 7) & 1) + (p[1] >> 4);
  const uint32_t ivSize = ((p[0] >> 6) & 1) + (p[1] & 0x0F);
  if (size != 2 + saltSize + ivSize) return false;
  out->saltSize = saltSize;
  std::memcpy(out->salt, p + 2, saltSize);
  std::memcpy(out->iv, p + 2 + saltSize, ivSize);
  return true;
}

}  // namespace

unsigned setSevenZipCyclesLimit(unsigned limit) {
  const unsigned old = gCyclesLimit;
  gCyclesLimit = limit == 0 || limit > kSevenZipMaxCyclesPower ? kSevenZipMaxCyclesPower : limit;
  return old;
}

// The key: SHA-256 over 2^cycles rounds of salt, the password's UTF-16LE
// bytes and a little-endian 64-bit round counter.
int IO7zDeriveKey(uint8_t key[32], const IO7zArchive* a, const AesProps& props) {
  size_t units = 0;
  while (units < kPasswordBytes / 2 - 1 && (a->password[2 * units] | a->password[2 * units + 1]) != 0) ++units;
  // One round's bytes: salt (16), password (510), counter (8).
  uint8_t round[16 + kPasswordBytes + 8];
  const size_t fixed = props.saltSize + 2 * units;
  std::memcpy(round, props.salt, props.saltSize);
  std::memcpy(round + props.saltSize, a->password, 2 * units);
  codecs::Sha256 sha;
  const uint64_t rounds = uint64_t{1} << props.cycles;
  for (uint64_t i = 0; i < rounds; ++i) {
    for (int b = 0; b < 8; ++b) round[fixed + b] = static_cast<uint8_t>(i >> (8 * b));
    sha.update(round, fixed + 8);
  }
  sha.final(key);
  explicit_bzero(round, sizeof round);
  return 0;
}

SRes IO7zDecodeDeflate(ILookInStream* in, uint64_t packedSize, uint8_t* out, uint64_t outSize) {
  IO7zWrapper* w = nullptr;
  if (makeWrapper(in, packedSize, &w) != IOERR_OK) return SZ_ERROR_FAIL;
  IOHandle* decoder = nullptr;
  IOCompressParams params{&w->handle, 0, IOCOMPRESS_DEFLATE, 0, 0, 0, nullptr};
  SRes r = SZ_OK;
  if (w->handle.Open(&decoder, IOSPEC_COMPRESS, &params, IOOPEN_READ | IOOPEN_NOSNIFF) != IOERR_OK) {
    decoder = nullptr;
    r = SZ_ERROR_FAIL;
  }
  uint64_t done = 0;
  while (r == SZ_OK && done < outSize) {
    const uint64_t left = outSize - done;
    const uint32_t n = left < kPiece ? static_cast<uint32_t>(left) : kPiece;
    uint32_t got = 0;
    IOERR e = decoder->Read(decoder, out + done, n, &got);
    if (got > n) got = 0;
    done += got;
    if ((e != IOERR_OK && e != IOERR_EOF) || got == 0) break;
  }
  if (r == SZ_OK && done != outSize) r = SZ_ERROR_FAIL;
  if (decoder != nullptr) (void)decoder->Close(decoder);
  (void)IO7zWrapperClose(&w->handle);
  return r;
}

SRes IO7zOpenDecryptStream(ILookInStream* in, const CSzCoderInfo* coder, uint64_t packedSize,
                           IO7zDecryptStream** out, uint64_t, ISzAlloc* alloc) {
  IO7zInStream* owner = inStreamOf(in);
  IO7zArchive* a = owner->owner;
  a->passwordState |= kPasswordAsked;
  AesProps props;
  if (!parseAesProps(coder, &props) || props.cycles > gCyclesLimit) return SZ_ERROR_UNSUPPORTED;
  if (!(a->passwordState & kPasswordStored)) {
    if (IO7zAskPassword(a) != 0) {
      explicit_bzero(a->password, sizeof a->password);
      return SZ_ERROR_FAIL;
    }
  }
  Int64 start = 0;
  RINOK(in->Seek(in, &start, SZ_SEEK_CUR));
  auto* d = static_cast<IO7zDecryptStream*>(IAlloc_Alloc(alloc, sizeof(IO7zDecryptStream)));
  if (d == nullptr) return SZ_ERROR_MEM;
  std::memset(d, 0, sizeof *d);
  auto* key = new (std::nothrow) codecs::AesKey;
  uint8_t raw[32];
  const bool keyed = key != nullptr && IO7zDeriveKey(raw, a, props) == 0 && key->init(UTAES_256, raw, 32);
  explicit_bzero(raw, sizeof raw);
  if (!keyed) {
    delete key;
    IAlloc_Free(alloc, d);
    return SZ_ERROR_FAIL;
  }
  d->s.Look = IO7zLook;
  d->s.Skip = IO7zLookSkip;
  d->s.Read = IO7zLookRead;
  d->s.Seek = IO7zLookSeek;
  d->realStream = &owner->s;
  d->close = IO7zLookClose;
  d->packed = in;
  d->packedStart = static_cast<uint64_t>(start);
  d->packedSize = packedSize;
  d->key = key;
  std::memcpy(d->iv, props.iv, 16);
  std::memcpy(d->chain, props.iv, 16);
  a->passwordState |= kPasswordStored;
  *out = d;
  return SZ_OK;
}

IOERR sevenzWrapperFill(IO7zWrapper* w, uint32_t n) {
  const uint64_t want = w->position + n;
  if (w->cached > want || w->cached >= w->size) return IOERR_OK;
  IOERR e;
  if (w->cache == nullptr) {
    char prefix[4] = {'I', 'O', 'C', 0};
    e = IOCreate(&w->cache, IOSPEC_TEMP, prefix, IOOPEN_READ | IOOPEN_WRITE | IOOPEN_DELETEONCLOSE);
    if (e != IOERR_OK) {
      w->cache = nullptr;
      return e;
    }
  } else if ((e = seekStream(w->cache, w->cached)) != IOERR_OK) {
    return e;
  }
  while (w->cached <= want && w->cached < w->size) {
    const uint64_t left = w->size - w->cached;
    size_t size = left < kWrapperLook ? static_cast<size_t>(left) : kWrapperLook;
    const void* data = nullptr;
    if (w->look->Look(w->look, &data, &size) != SZ_OK) return IOERR_FAIL;
    if (size == 0) return IOERR_EOF;
    if (w->look->Skip(w->look, size) != SZ_OK) return IOERR_FAIL;
    size_t done = 0;
    while (done < size) {
      uint32_t put = 0;
      e = w->cache->Write(w->cache, static_cast<const uint8_t*>(data) + done, static_cast<uint32_t>(size - done), &put);
      if (e != IOERR_OK) return e;
      if (put == 0 || put > size - done) return IOERR_SHORTWRITE;
      done += put;
      w->cached += put;
    }
  }
  return IOERR_OK;
}

}  // namespace zqk::io

using namespace zqk::io;

extern "C" {

ZQKAPI IOERR IO7zFillWrapperBuf(IO7zWrapper* w, uint32_t n) {
  if (w == nullptr) return IOERR_BADARG;
  return sevenzWrapperFill(w, n);
}

ZQKAPI IOERR IO7zWrapperClose(IOHandle* h) {
  if (h == nullptr) return IOERR_BADARG;
  IO7zWrapper* w = wrapperOf(h);
  if (w->cache != nullptr) (void)w->cache->Close(w->cache);
  std::free(w->self);
  return IOERR_OK;
}

ZQKAPI IOERR IO7zWrapperRead(IOHandle* h, void* buffer, uint32_t n, uint32_t* got) {
  if (buffer == nullptr || n == 0 || got == nullptr) return IOERR_BADARG;
  IO7zWrapper* w = wrapperOf(h);
  *got = 0;
  IOERR e = sevenzWrapperFill(w, n);
  if (w->position >= w->size) return IOERR_EOF;
  if (e != IOERR_OK && e != IOERR_EOF) return e;
  if (w->position >= w->cached) return IOERR_EOF;
  if ((e = seekStream(w->cache, w->position)) != IOERR_OK) return e;
  const uint64_t avail = w->cached - w->position;
  if (n > avail) n = static_cast<uint32_t>(avail);
  auto* dst = static_cast<uint8_t*>(buffer);
  while (*got < n) {
    uint32_t part = 0;
    e = w->cache->Read(w->cache, dst + *got, n - *got, &part);
    if (part > n - *got) return IOERR_FAIL;
    *got += part;
    w->position += part;
    if (e != IOERR_OK && e != IOERR_EOF) return e;
    if (part == 0) return IOERR_FAIL;
  }
  return IOERR_OK;
}

ZQKAPI IOERR IO7zWrapperWrite(IOHandle*, const void*, uint32_t, uint32_t*) { return IOERR_OK; }

ZQKAPI IOERR IO7zWrapperSeek64(IOHandle* h, uint16_t origin, int64_t offset) {
  IO7zWrapper* w = wrapperOf(h);
  int64_t target;
  const int64_t base = origin == 1 ? static_cast<int64_t>(w->position) : origin == 2 ? static_cast<int64_t>(w->size) : 0;
  if (__builtin_add_overflow(base, offset, &target)) return IOERR_SEEKRANGE;
  return wrapperSeekTo(w, target);
}

ZQKAPI IOERR IO7zWrapperSeek(IOHandle* h, uint16_t origin, int32_t offset) {
  return IO7zWrapperSeek64(h, origin, offset);
}

ZQKAPI IOERR IO7zWrapperTell64(IOHandle* h, uint64_t* position) {
  if (position == nullptr) return IOERR_BADARG;
  *position = wrapperOf(h)->position;
  return IOERR_OK;
}

ZQKAPI IOERR IO7zWrapperTell(IOHandle* h, uint32_t* position) {
  if (position == nullptr) return IOERR_BADARG;
  *position = static_cast<uint32_t>(wrapperOf(h)->position);
  return IOERR_OK;
}

// Seeks in 64 bits; no other answer (nothing is written for any id).
ZQKAPI IOERR IO7zWrapperGetInfo(IOHandle*, uint32_t id, void*) {
  return id == IOINFO_SEEK64 ? IOERR_OK : IOERR_BADINFOID;
}

}  // extern "C"
