// What the processor runs, for code that chooses among forms compiled for
// several instruction sets. The C library has probed the processor before
// main: asking it costs nothing, whereas the compiler's own probe would run
// its cpuid instructions at every start of every program. Its header is C:
// g++ takes its _Bool, clang++ does not, so clang builds (the fuzzers) ask
// the compiler's probe instead.
#pragma once

#if defined(__x86_64__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif

namespace kx {

#if defined(__x86_64__)
#if defined(CPU_FEATURE_ACTIVE)
inline bool ProcessorHasAvx() { return CPU_FEATURE_ACTIVE(AVX); }
inline bool ProcessorHasAvx2() { return CPU_FEATURE_ACTIVE(AVX2); }
inline bool ProcessorHasAvx512() { return CPU_FEATURE_ACTIVE(AVX512F); }
#else
inline bool ProcessorHasAvx() { return __builtin_cpu_supports("avx"); }
inline bool ProcessorHasAvx2() { return __builtin_cpu_supports("avx2"); }
inline bool ProcessorHasAvx512() { return __builtin_cpu_supports("avx512f"); }
#endif
#endif

}  // namespace kx
