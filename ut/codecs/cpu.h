// Run-time choice between the portable cipher and digest code and the x86-64
// instruction-set extensions (AES-NI, the SHA extensions). The features are
// read once with CPUID; tests force the portable path to check both.
#ifndef ZQK_CODECS_CPU_H
#define ZQK_CODECS_CPU_H

namespace zqk::codecs {

// AES-NI with SSSE3 and SSE4.1, as the AES fast path uses them.
bool useAesNi();
// The SHA extensions with SSSE3 and SSE4.1, as the SHA-1 and SHA-256 fast
// paths use them.
bool useShaNi();

// Whether the processor has them, whatever the test hook says.
bool cpuHasAesNi();
bool cpuHasShaNi();

// Test hook: true makes useAesNi and useShaNi answer false until it is reset.
void forcePortableForTest(bool portable);

}  // namespace zqk::codecs

#endif
