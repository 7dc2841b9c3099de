// The 7z folder decoder: turns one folder (a chain of coders over its packed
// streams) into its unpacked bytes in one output buffer. It stands in for
// the LZMA SDK's SzFolder_Decode, which the SDK's SzArEx_Extract and header
// decoding call, and drives the SDK's public decoders (LZMA, LZMA2, PPMd,
// BCJ2, the branch converters, Delta); Deflate and 7z AES go to the two
// extra operations of the input interface (sevenz_wrapper.cpp).
//
// Folder shapes: a chain of one-in, one-out coders — an optional 7z AES
// coder first, then at most one main coder (Copy, LZMA, LZMA2, PPMd,
// Deflate), then at most one filter (x86, PowerPC, IA-64, ARM, ARM-Thumb,
// SPARC, Delta) — each bound to the one before it, over one packed stream;
// and the standard four-coder BCJ2 folder (three main coders and BCJ2).
// Anything else is SZ_ERROR_UNSUPPORTED.
//
// Every size comes from the archive and is checked before use: a coder's
// output must fill its buffer exactly (SZ_ERROR_DATA otherwise, so no
// uninitialised byte is handed out), a stage that works in place must have
// the folder's own size, a packed stream must lie inside the input, and a
// coder's input is bounded by its packed size.
#include <cstring>

#include "Bcj2.h"
#include "Bra.h"
#include "Delta.h"
#include "Lzma2Dec.h"
#include "LzmaDec.h"
#include "Ppmd7.h"
#include "io/archive/sevenz.h"

namespace zqk::io {
namespace {

constexpr UInt64 kCopy = 0x00;
constexpr UInt64 kLzma2 = 0x21;
constexpr UInt64 kLzma = 0x030101;
constexpr UInt64 kPpmd = 0x030401;
constexpr UInt64 kDeflate = 0x040108;
constexpr UInt64 kAes = 0x06F10701;
constexpr UInt64 kBcj = 0x03030103;
constexpr UInt64 kBcj2 = 0x0303011B;
constexpr UInt64 kPpc = 0x03030205;
constexpr UInt64 kIa64 = 0x03030401;
constexpr UInt64 kArm = 0x03030501;
constexpr UInt64 kArmt = 0x03030701;
constexpr UInt64 kSparc = 0x03030805;
constexpr UInt64 kDelta = 0x03;

// Bytes a coder looks at in one step.
constexpr size_t kLookStep = size_t{1} << 18;

bool SzIsMainMethod(UInt64 m) {
  return m == kCopy || m == kLzma || m == kLzma2 || m == kPpmd || m == kDeflate;
}

bool oneToOne(const CSzCoderInfo* c) { return c->NumInStreams == 1 && c->NumOutStreams == 1; }

bool SzIsSupportedCoder(const CSzCoderInfo* c) {
  return oneToOne(c) && c->MethodID <= 0xFFFFFFFFu && SzIsMainMethod(c->MethodID);
}

bool isFilter(UInt64 m) {
  return m == kBcj || m == kPpc || m == kIa64 || m == kArm || m == kArmt || m == kSparc || m == kDelta;
}

bool isBcj2(const CSzCoderInfo* c) { return c->MethodID == kBcj2 && c->NumInStreams == 4 && c->NumOutStreams == 1; }

// The shape of a supported folder.
enum class Shape { chain, bcj2 };

SRes CheckSupportedFolder(const CSzFolder* f, Shape* shape) {
  if (f->NumCoders < 1 || f->NumCoders > 4) return SZ_ERROR_UNSUPPORTED;
  const CSzCoderInfo* c = f->Coders;
  if (f->NumCoders == 4 && SzIsSupportedCoder(c) && SzIsSupportedCoder(c + 1) && SzIsSupportedCoder(c + 2) &&
      isBcj2(c + 3)) {
    if (f->NumPackStreams != 4 || f->PackStreams[0] != 2 || f->PackStreams[1] != 6 || f->PackStreams[2] != 1 ||
        f->PackStreams[3] != 0 || f->NumBindPairs != 3 || f->BindPairs[0].InIndex != 5 ||
        f->BindPairs[0].OutIndex != 0 || f->BindPairs[1].InIndex != 4 || f->BindPairs[1].OutIndex != 1 ||
        f->BindPairs[2].InIndex != 3 || f->BindPairs[2].OutIndex != 2)
      return SZ_ERROR_UNSUPPORTED;
    *shape = Shape::bcj2;
    return SZ_OK;
  }
  // A chain: [AES] [main] [filter], each coder fed by the one before.
  UInt32 i = 0;
  if (c[i].MethodID == kAes && oneToOne(c + i)) ++i;
  if (i < f->NumCoders && SzIsSupportedCoder(c + i)) ++i;
  if (i < f->NumCoders && oneToOne(c + i) && isFilter(c[i].MethodID)) ++i;
  if (i != f->NumCoders) return SZ_ERROR_UNSUPPORTED;
  if (f->NumPackStreams != 1 || f->PackStreams[0] != 0 || f->NumBindPairs != f->NumCoders - 1)
    return SZ_ERROR_UNSUPPORTED;
  for (UInt32 k = 0; k < f->NumBindPairs; ++k)
    if (f->BindPairs[k].InIndex != k + 1 || f->BindPairs[k].OutIndex != k) return SZ_ERROR_UNSUPPORTED;
  *shape = Shape::chain;
  return SZ_OK;
}

SRes SzDecodeCopy(UInt64 size, ILookInStream* in, Byte* out) {
  while (size > 0) {
    const void* buffer = nullptr;
    size_t n = size < kLookStep ? static_cast<size_t>(size) : kLookStep;
    RINOK(in->Look(in, &buffer, &n));
    if (n == 0) return SZ_ERROR_INPUT_EOF;
    std::memcpy(out, buffer, n);
    out += n;
    size -= n;
    RINOK(in->Skip(in, n));
  }
  return SZ_OK;
}

// LZMA and LZMA2 share their loop: the decoder type, its dictionary fields
// and its step.
template <class State, class Step>
SRes lzLoop(State* state, CLzmaDec* dec, UInt64 inSize, ILookInStream* in, SizeT outSize, Step step, bool lzma2) {
  for (;;) {
    const void* buffer = nullptr;
    size_t look = inSize < kLookStep ? static_cast<size_t>(inSize) : kLookStep;
    RINOK(in->Look(in, &buffer, &look));
    SizeT consumed = look;
    const SizeT dicBefore = dec->dicPos;
    ELzmaStatus status;
    SRes r = step(state, outSize, static_cast<const Byte*>(buffer), &consumed, LZMA_FINISH_END, &status);
    look -= consumed;
    inSize -= consumed;
    if (r != SZ_OK) return r;
    if (dec->dicPos == outSize || (consumed == 0 && dicBefore == dec->dicPos)) {
      const bool finished = status == LZMA_STATUS_FINISHED_WITH_MARK ||
                            (!lzma2 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
      if (dec->dicPos != outSize || look != 0 || !finished) return SZ_ERROR_DATA;
      return SZ_OK;
    }
    RINOK(in->Skip(in, consumed));
  }
}

SRes SzDecodeLzma(const CSzCoderInfo* coder, UInt64 inSize, ILookInStream* in, Byte* out, SizeT outSize,
                  ISzAlloc* alloc) {
  CLzmaDec state;
  LzmaDec_Construct(&state);
  RINOK(LzmaDec_AllocateProbs(&state, coder->Props.data, static_cast<unsigned>(coder->Props.size), alloc));
  state.dic = out;
  state.dicBufSize = outSize;
  LzmaDec_Init(&state);
  SRes r = lzLoop(&state, &state, inSize, in, outSize, LzmaDec_DecodeToDic, false);
  LzmaDec_FreeProbs(&state, alloc);
  return r;
}

SRes SzDecodeLzma2(const CSzCoderInfo* coder, UInt64 inSize, ILookInStream* in, Byte* out, SizeT outSize,
                   ISzAlloc* alloc) {
  if (coder->Props.size != 1) return SZ_ERROR_DATA;
  CLzma2Dec state;
  Lzma2Dec_Construct(&state);
  RINOK(Lzma2Dec_AllocateProbs(&state, coder->Props.data[0], alloc));
  state.decoder.dic = out;
  state.decoder.dicBufSize = outSize;
  Lzma2Dec_Init(&state);
  SRes r = lzLoop(&state, &state.decoder, inSize, in, outSize, Lzma2Dec_DecodeToDic, true);
  Lzma2Dec_FreeProbs(&state, alloc);
  return r;
}

// The PPMd range decoder's byte reader over the look-ahead input, bounded by
// the coder's packed size.
struct ByteInToLook {
  IByteIn p;
  const Byte* cur;
  const Byte* end;
  const Byte* begin;
  UInt64 processed;  // bytes skipped before begin
  UInt64 limit;      // the packed size
  bool extra;        // a byte was asked for past the end
  SRes res;
  ILookInStream* in;
};

Byte lookReadByte(void* pp) {
  auto* s = static_cast<ByteInToLook*>(pp);
  if (s->cur != s->end) return *s->cur++;
  if (s->res == SZ_OK) {
    const size_t used = static_cast<size_t>(s->cur - s->begin);
    s->processed += used;
    s->res = s->in->Skip(s->in, used);
    const UInt64 left = s->limit - s->processed;
    size_t size = left < (size_t{1} << 25) ? static_cast<size_t>(left) : size_t{1} << 25;
    const void* buffer = nullptr;
    if (s->res == SZ_OK && size > 0) s->res = s->in->Look(s->in, &buffer, &size);
    else size = 0;
    if (s->res != SZ_OK) size = 0;
    s->begin = s->cur = static_cast<const Byte*>(buffer);
    s->end = s->begin + size;
    if (size != 0) return *s->cur++;
  }
  s->extra = true;
  return 0;
}

SRes SzDecodePpmd(const CSzCoderInfo* coder, UInt64 inSize, ILookInStream* in, Byte* out, SizeT outSize,
                  ISzAlloc* alloc) {
  if (coder->Props.size != 5) return SZ_ERROR_UNSUPPORTED;
  const unsigned order = coder->Props.data[0];
  const Byte* p = coder->Props.data;
  const UInt32 memSize = UInt32{p[1]} | UInt32{p[2]} << 8 | UInt32{p[3]} << 16 | UInt32{p[4]} << 24;
  if (order < PPMD7_MIN_ORDER || order > PPMD7_MAX_ORDER || memSize < PPMD7_MIN_MEM_SIZE ||
      memSize > PPMD7_MAX_MEM_SIZE)
    return SZ_ERROR_UNSUPPORTED;
  ByteInToLook s{};
  s.p.Read = lookReadByte;
  s.in = in;
  s.limit = inSize;
  s.res = SZ_OK;
  CPpmd7 ppmd;
  Ppmd7_Construct(&ppmd);
  if (!Ppmd7_Alloc(&ppmd, memSize, alloc)) return SZ_ERROR_MEM;
  Ppmd7_Init(&ppmd, order);
  CPpmd7z_RangeDec rc;
  Ppmd7z_RangeDec_CreateVTable(&rc);
  rc.Stream = &s.p;
  SRes r = SZ_OK;
  if (!Ppmd7z_RangeDec_Init(&rc)) {
    r = SZ_ERROR_DATA;
  } else if (s.extra) {
    r = s.res != SZ_OK ? s.res : SZ_ERROR_DATA;
  } else {
    SizeT i = 0;
    for (; i < outSize; ++i) {
      const int sym = Ppmd7_DecodeSymbol(&ppmd, &rc.p);
      if (s.extra || sym < 0) break;
      out[i] = static_cast<Byte>(sym);
    }
    if (i != outSize)
      r = s.res != SZ_OK ? s.res : SZ_ERROR_DATA;
    else if (s.processed + static_cast<UInt64>(s.cur - s.begin) != inSize || !Ppmd7z_RangeDec_IsFinishedOK(&rc))
      r = SZ_ERROR_DATA;
  }
  Ppmd7_Free(&ppmd, alloc);
  return r;
}

SRes SzDecodeDeflate(UInt64 inSize, ILookInStream* in, Byte* out, SizeT outSize) {
  IO7zInStream* glue = inStreamOf(in);
  if (glue->DeflateDecode == nullptr) return SZ_ERROR_UNSUPPORTED;
  return glue->DeflateDecode(in, inSize, out, outSize);
}

SRes SzDecodeAes(const CSzCoderInfo* coder, UInt64 packSize, ILookInStream* in, IO7zDecryptStream** out,
                 UInt64 outSize, ISzAlloc* alloc) {
  IO7zInStream* glue = inStreamOf(in);
  if (glue->OpenDecryptStream == nullptr) return SZ_ERROR_UNSUPPORTED;
  return glue->OpenDecryptStream(in, coder, packSize, out, outSize, alloc);
}

// One main coder: inSize bytes of the input at its position into out.
SRes decodeMain(const CSzCoderInfo* c, UInt64 inSize, ILookInStream* in, Byte* out, SizeT outSize, ISzAlloc* alloc) {
  switch (c->MethodID) {
    case kCopy:
      if (inSize != outSize) return SZ_ERROR_DATA;
      return SzDecodeCopy(inSize, in, out);
    case kLzma: return SzDecodeLzma(c, inSize, in, out, outSize, alloc);
    case kLzma2: return SzDecodeLzma2(c, inSize, in, out, outSize, alloc);
    case kPpmd: return SzDecodePpmd(c, inSize, in, out, outSize, alloc);
    case kDeflate: return SzDecodeDeflate(inSize, in, out, outSize);
    default: return SZ_ERROR_UNSUPPORTED;
  }
}

SRes applyFilter(const CSzCoderInfo* c, Byte* buffer, SizeT size) {
  switch (c->MethodID) {
    case kBcj: {
      UInt32 state;
      x86_Convert_Init(state);
      x86_Convert(buffer, size, 0, &state, 0);
      return SZ_OK;
    }
    case kPpc: PPC_Convert(buffer, size, 0, 0); return SZ_OK;
    case kIa64: IA64_Convert(buffer, size, 0, 0); return SZ_OK;
    case kArm: ARM_Convert(buffer, size, 0, 0); return SZ_OK;
    case kArmt: ARMT_Convert(buffer, size, 0, 0); return SZ_OK;
    case kSparc: SPARC_Convert(buffer, size, 0, 0); return SZ_OK;
    case kDelta: {
      if (c->Props.size != 1) return SZ_ERROR_UNSUPPORTED;
      Byte state[DELTA_STATE_SIZE];
      Delta_Init(state);
      Delta_Decode(state, static_cast<unsigned>(c->Props.data[0]) + 1, buffer, size);
      return SZ_OK;
    }
    default: return SZ_ERROR_UNSUPPORTED;
  }
}

// The packed stream j of the folder lies at start + the sizes before it, and
// must not pass the end of 64-bit positions.
bool packedAt(const UInt64* packSizes, UInt32 j, UInt64 start, UInt64* at) {
  UInt64 before = 0;
  for (UInt32 i = 0; i < j; ++i)
    if (__builtin_add_overflow(before, packSizes[i], &before)) return false;
  return !__builtin_add_overflow(start, before, at) && *at <= INT64_MAX;
}

SRes decodeChain(const CSzFolder* f, const UInt64* packSizes, ILookInStream* in, UInt64 startPos, Byte* out,
                 SizeT outSize, ISzAlloc* alloc, IO7zDecryptStream** decrypt) {
  const CSzCoderInfo* c = f->Coders;
  UInt32 i = 0;
  ILookInStream* input = in;
  UInt64 position = startPos;
  UInt64 inSize = packSizes[0];
  UInt64 at;
  if (!packedAt(packSizes, 0, startPos, &at) || __builtin_add_overflow(at, inSize, &at) || at > INT64_MAX)
    return SZ_ERROR_DATA;
  // Every coder after AES works in place at the folder's size.
  for (UInt32 k = c[0].MethodID == kAes ? 1 : 0; k < f->NumCoders; ++k)
    if (f->UnpackSizes[k] != outSize) return SZ_ERROR_DATA;
  if (c[0].MethodID == kAes) {
    RINOK(LookInStream_SeekTo(in, startPos));
    RINOK(SzDecodeAes(c, inSize, in, decrypt, f->UnpackSizes[0], alloc));
    input = &(*decrypt)->s;
    position = 0;
    // The next coder reads exactly the decrypted size, which whole blocks
    // of the packed stream must hold.
    inSize = f->UnpackSizes[0];
    if (inSize > (packSizes[0] & ~UInt64{15})) return SZ_ERROR_DATA;
    i = 1;
  }
  RINOK(LookInStream_SeekTo(input, position));
  if (i < f->NumCoders && SzIsMainMethod(c[i].MethodID)) {
    RINOK(decodeMain(c + i, inSize, input, out, outSize, alloc));
    ++i;
  } else {
    // Decrypted data alone, or a filter without a main coder: the input
    // itself, which must hold the whole output.
    if (inSize < outSize) return SZ_ERROR_DATA;
    RINOK(SzDecodeCopy(outSize, input, out));
  }
  if (i < f->NumCoders) RINOK(applyFilter(c + i, out, outSize));
  return SZ_OK;
}

// The four-coder BCJ2 folder: coder 2 (main stream) decodes into the tail of
// the output, coders 1 (calls) and 0 (jumps) into temporary buffers, the
// range-coder stream (packed stream 1) is read into a third, and BCJ2
// rebuilds the output from them.
SRes decodeBcj2(const CSzFolder* f, const UInt64* packSizes, ILookInStream* in, UInt64 startPos, Byte* out,
                SizeT outSize, ISzAlloc* alloc, Byte* temp[3]) {
  static constexpr UInt32 kPackOfCoder[3] = {3, 2, 0};  // packed stream of coders 0, 1, 2
  SizeT tempSizes[3] = {0, 0, 0};
  Byte* mainBuffer = nullptr;
  SizeT mainSize = 0;
  for (UInt32 ci = 0; ci < 3; ++ci) {
    const UInt64 unpack = f->UnpackSizes[ci];
    Byte* dst;
    if (ci < 2) {
      if (unpack > SIZE_MAX) return SZ_ERROR_MEM;
      tempSizes[1 - ci] = static_cast<SizeT>(unpack);
      temp[1 - ci] = static_cast<Byte*>(IAlloc_Alloc(alloc, tempSizes[1 - ci]));
      if (temp[1 - ci] == nullptr && unpack != 0) return SZ_ERROR_MEM;
      dst = temp[1 - ci];
    } else {
      if (unpack > outSize) return SZ_ERROR_DATA;
      mainSize = static_cast<SizeT>(unpack);
      mainBuffer = dst = out + (outSize - mainSize);
    }
    UInt64 at;
    if (!packedAt(packSizes, kPackOfCoder[ci], startPos, &at)) return SZ_ERROR_DATA;
    RINOK(LookInStream_SeekTo(in, at));
    RINOK(decodeMain(f->Coders + ci, packSizes[kPackOfCoder[ci]], in, dst, static_cast<SizeT>(unpack), alloc));
  }
  UInt64 at;
  if (!packedAt(packSizes, 1, startPos, &at)) return SZ_ERROR_DATA;
  if (packSizes[1] > SIZE_MAX) return SZ_ERROR_MEM;
  tempSizes[2] = static_cast<SizeT>(packSizes[1]);
  temp[2] = static_cast<Byte*>(IAlloc_Alloc(alloc, tempSizes[2]));
  if (temp[2] == nullptr && tempSizes[2] != 0) return SZ_ERROR_MEM;
  RINOK(LookInStream_SeekTo(in, at));
  RINOK(SzDecodeCopy(packSizes[1], in, temp[2]));
  return Bcj2_Decode(mainBuffer, mainSize, temp[0], tempSizes[0], temp[1], tempSizes[1], temp[2], tempSizes[2],
                     out, outSize);
}

SRes SzFolder_Decode2(const CSzFolder* f, const UInt64* packSizes, ILookInStream* in, UInt64 startPos, Byte* out,
                      SizeT outSize, ISzAlloc* alloc, Byte* temp[3]) {
  Shape shape;
  RINOK(CheckSupportedFolder(f, &shape));
  if (shape == Shape::bcj2) return decodeBcj2(f, packSizes, in, startPos, out, outSize, alloc, temp);
  IO7zDecryptStream* decrypt = nullptr;
  SRes r = decodeChain(f, packSizes, in, startPos, out, outSize, alloc, &decrypt);
  if (decrypt != nullptr) {
    decrypt->close(decrypt);
    IAlloc_Free(alloc, decrypt);
  }
  return r;
}

}  // namespace
}  // namespace zqk::io

extern "C" SRes SzFolder_Decode(const CSzFolder* folder, const UInt64* packSizes, ILookInStream* stream,
                                UInt64 startPos, Byte* outBuffer, size_t outSize, ISzAlloc* allocMain) {
  Byte* temp[3] = {nullptr, nullptr, nullptr};
  SRes r = zqk::io::SzFolder_Decode2(folder, packSizes, stream, startPos, outBuffer, outSize, allocMain, temp);
  for (Byte* t : temp) IAlloc_Free(allocMain, t);
  return r;
}
