// Shared frame of the decryption decoder fuzz targets (decrypt_rc4,
// decrypt_aes, decrypt_zip).
//
// Input: one control byte, then (bit 5) four source control bytes
// (fuzz/source.h), then (bit 6) a count byte and that many three-byte seek
// steps (fuzz/decoder.h), then the target's own parameter bytes, then the
// ciphertext. Control bits 0-2 choose the read pieces; bit 3 runs the
// decoder on the portable cipher path, bit 4 on the accelerated one (both
// when neither or both are set, and the two must agree). Every target
// compares what the decoder stream delivers with a one-shot decryption of the
// same ciphertext: a prefix of it always, all of it when the source behaves.
#ifndef ZQK_FUZZ_DECRYPT_H
#define ZQK_FUZZ_DECRYPT_H

#include <cstdint>
#include <vector>

#include "codecs/cpu.h"
#include "fuzz/decoder.h"
#include "fuzz/source.h"

namespace zqk::fuzz {

struct DecryptInput {
  uint32_t piece = 0;
  bool portable = true, accelerated = true;
  const uint8_t* sourceControl = nullptr;
  const uint8_t* schedule = nullptr;
  size_t steps = 0;
  const uint8_t* params = nullptr;  // paramSize bytes
  std::vector<uint8_t> cipher;
};

// Splits data; false when it is too short for the frame and paramSize bytes.
inline bool splitDecryptInput(const uint8_t* data, size_t size, size_t paramSize, DecryptInput* in) {
  if (size < 1) return false;
  const uint8_t control = data[0];
  static constexpr uint32_t kPieces[8] = {65536, 1, 7, 4093, 16, 300000, 31, 16384};
  in->piece = kPieces[control & 7];
  in->portable = (control & 0x08) != 0 || (control & 0x10) == 0;
  in->accelerated = (control & 0x10) != 0 || (control & 0x08) == 0;
  ++data, --size;
  if ((control & 0x20) != 0) {
    if (size < kControlBytes) return false;
    in->sourceControl = data;
    data += kControlBytes, size -= kControlBytes;
  }
  if ((control & 0x40) != 0) {
    if (size < 1) return false;
    in->steps = data[0] % 32;
    if (size < 1 + 3 * in->steps) return false;
    in->schedule = data + 1;
    data += 1 + 3 * in->steps, size -= 1 + 3 * in->steps;
  }
  if (size < paramSize) return false;
  in->params = data;
  in->cipher.assign(data + paramSize, data + size);
  return true;
}

// The decoder stream of type over the ciphertext (behind the source layer
// when the input asks for it), read sequentially and then with the seek
// schedule. want: the one-shot decryption; a prefix of it must come, all of
// it when the source behaves and the open worked. Returns the sequential decode.
inline Decoded runDecrypt(const char* target, const DecryptInput& in, uint32_t type, uint32_t p4, uint32_t p5,
                          uint32_t p6, void* data, const std::vector<uint8_t>& want, bool expectOpen) {
  std::vector<uint8_t> framed;
  if (in.sourceControl != nullptr) framed.assign(in.sourceControl, in.sourceControl + kControlBytes);
  framed.insert(framed.end(), in.cipher.begin(), in.cipher.end());
  auto makeSource = [&]() {
    return in.sourceControl != nullptr ? new Source(framed.data(), framed.size())
                                       : new Source(Source::Plain{}, in.cipher.data(), in.cipher.size());
  };
  Decoded first;
  bool haveFirst = false, faulty = false;
  for (int path = 0; path < 2; ++path) {
    if ((path == 0 && !in.portable) || (path == 1 && !in.accelerated)) continue;
    codecs::forcePortableForTest(path == 0);
    Source* source = makeSource();
    faulty = source->faulty();
    Decoded d;
    if (source->handle() != nullptr)
      d = decodeAll(IOCompressParams{source->handle(), 0, type, p4, p5, p6, data}, IOOPEN_READ | IOOPEN_NOSNIFF,
                    in.piece, 4u << 20);
    delete source;
    codecs::forcePortableForTest(false);
    if (haveFirst && (d.open != first.open || d.failure != first.failure || d.out != first.out))
      fail(target, "the portable and accelerated paths disagree");
    if (!haveFirst) first = d, haveFirst = true;
  }
  if (!haveFirst) return first;
  if (first.out.size() > want.size() || !std::equal(first.out.begin(), first.out.end(), want.begin()))
    fail(target, "the decoder's bytes are not the one-shot decryption");
  if (!faulty) {
    if ((first.open == 0) != expectOpen) fail(target, "the open gave an unexpected result");
    if (first.open == 0 && (first.failure != 0 || first.out.size() != want.size()))
      fail(target, "a clean source did not decrypt whole");
  }
  if (in.schedule != nullptr && first.open == 0) {
    Source* source = makeSource();
    if (source->handle() != nullptr)
      checkSeeks(IOCompressParams{source->handle(), 0, type, p4, p5, p6, data}, IOOPEN_READ | IOOPEN_NOSNIFF, first,
                 in.schedule, in.steps, 4u << 20);
    delete source;
  }
  return first;
}

}  // namespace zqk::fuzz

#endif
