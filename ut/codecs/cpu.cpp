// CPUID feature bits for the codec fast paths, read once, and the test hook
// that turns the fast paths off.
#include "codecs/cpu.h"

#include <cpuid.h>

#include <atomic>

namespace zqk::codecs {
namespace {

struct Features {
  bool aesNi = false;
  bool shaNi = false;
};

Features detect() {
  Features f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1, aes = c & bit_AES;
  f.aesNi = ssse3 && sse41 && aes;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    f.shaNi = ssse3 && sse41 && (b & bit_SHA);
  }
  return f;
}

const Features& features() {
  static const Features f = detect();
  return f;
}

std::atomic<bool> gPortable{false};

}  // namespace

bool cpuHasAesNi() { return features().aesNi; }
bool cpuHasShaNi() { return features().shaNi; }
bool useAesNi() { return features().aesNi && !gPortable.load(std::memory_order_relaxed); }
bool useShaNi() { return features().shaNi && !gPortable.load(std::memory_order_relaxed); }
void forcePortableForTest(bool portable) { gPortable.store(portable, std::memory_order_relaxed); }

}  // namespace zqk::codecs
