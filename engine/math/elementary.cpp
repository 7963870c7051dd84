// The elementary functions' kernels: the exponential's own
// (elementary_exp.cpp); for sine, cosine and logarithm loading SLEEF's
// deterministic forms, choosing the array form by the processor, and the
// element loops.
//
// SLEEF's "cinz" functions compute every lane with one fixed sequence of
// IEEE operations and no fused multiply-add, so their SSE2, AVX and
// AVX-512 forms give the same bits; only the NaNs they return may differ,
// and those are replaced here by the C library's.
#include "engine/math/elementary.h"

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/math/elementary_exp.h"
#include "engine/math/processor.h"

#ifndef KX_SLEEF_SONAME
#define KX_SLEEF_SONAME "libsleef.so.3"
#endif

namespace kx {

namespace {

constexpr int kFunctionCount = 4;
constexpr double kInfinity = HUGE_VAL;

// The NaN an invalid operation gives (sin of Inf, log of a negative number)
// as the C library returns it on x86-64.
constexpr double kInvalidNaN = std::bit_cast<double>(uint64_t{0xFFF8000000000000});

double NaNResult(double x) { return x != x ? x + x : kInvalidNaN; }

// A kernel's result, its NaN replaced as described above.
double MendResult(double x, double r) { return r != r ? NaNResult(x) : r; }

double LibraryValue(ElementaryFunction f, double x) {
  switch (f) {
    case ElementaryFunction::kSin: return std::sin(x);
    case ElementaryFunction::kCos: return std::cos(x);
    case ElementaryFunction::kExp: return ExpValue(x);
    default: return std::log(x);
  }
}

#if defined(__x86_64__)

using TwoLanes = __m128d (*)(__m128d);
using FourLanes = __m256d (*)(__m256d);
using EightLanes = __m512d (*)(__m512d);

struct Kernels {
  TwoLanes two[kFunctionCount] = {};     // SSE2: single values, and arrays without AVX
  FourLanes four[kFunctionCount] = {};   // AVX, when the processor has it
  EightLanes eight[kFunctionCount] = {}; // AVX-512, when the processor has it
  int arrayLanes = 0;                    // the widest form present; 0: the C library
};

constexpr const char* kNames[kFunctionCount] = {"sin", "cos", "exp", "log"};

// Sleef_cinz_sind2_u10sse2 and its kin: the 1-ulp forms without FMA.
void* FindKernel(void* library, int function, int lanes, const char* isa) {
  char symbol[64];
  std::snprintf(symbol, sizeof symbol, "Sleef_cinz_%sd%d_u10%s", kNames[function], lanes, isa);
  return dlsym(library, symbol);
}

Kernels LoadKernels() {
  Kernels k;
  // Local binding: the kernels are only reached through their addresses.
  void* library = dlopen(KX_SLEEF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return k;
  const bool avx512 = ProcessorHasAvx512();
  const bool avx = ProcessorHasAvx();
  bool complete = true;
  for (int f = 0; f < kFunctionCount; ++f) {
    if (f == static_cast<int>(ElementaryFunction::kExp)) continue;  // our own kernel
    k.two[f] = reinterpret_cast<TwoLanes>(FindKernel(library, f, 2, "sse2"));
    if (avx) k.four[f] = reinterpret_cast<FourLanes>(FindKernel(library, f, 4, "avx"));
    if (avx512) {
      k.eight[f] = reinterpret_cast<EightLanes>(FindKernel(library, f, 8, "avx512fnofma"));
    }
    complete = complete && k.two[f] != nullptr && (!avx || k.four[f] != nullptr) &&
               (!avx512 || k.eight[f] != nullptr);
  }
  // All functions come from one source, or none does.
  if (!complete) return Kernels{};
  k.arrayLanes = avx512 ? 8 : avx ? 4 : 2;
  return k;
}

const Kernels& TheKernels() {
  static const Kernels kernels = LoadKernels();
  return kernels;
}

// Whole vectors of arguments to results, in each form's own instruction set.
void RunTwo(TwoLanes kernel, const double* in, double* out, int64_t vectors) {
  for (int64_t v = 0; v < vectors; ++v) {
    _mm_storeu_pd(out + 2 * v, kernel(_mm_loadu_pd(in + 2 * v)));
  }
}

__attribute__((target("avx"))) void RunFour(FourLanes kernel, const double* in, double* out,
                                            int64_t vectors) {
  for (int64_t v = 0; v < vectors; ++v) {
    _mm256_storeu_pd(out + 4 * v, kernel(_mm256_loadu_pd(in + 4 * v)));
  }
}

__attribute__((target("avx512f"))) void RunEight(EightLanes kernel, const double* in,
                                                 double* out, int64_t vectors) {
  for (int64_t v = 0; v < vectors; ++v) {
    _mm512_storeu_pd(out + 8 * v, kernel(_mm512_loadu_pd(in + 8 * v)));
  }
}

// The array in chunks: each chunk's arguments are copied first (the array
// may be computed in place, and a NaN result needs its argument), the last
// one padded with zeros to whole vectors.
void ApplyInChunks(const Kernels& k, int index, int lanes, const double* in, double* out,
                   int64_t count) {
  constexpr int64_t kChunk = 512;
  alignas(64) double arguments[kChunk];
  alignas(64) double results[kChunk];
  for (int64_t start = 0; start < count; start += kChunk) {
    const int64_t n = count - start < kChunk ? count - start : kChunk;
    const int64_t vectors = (n + lanes - 1) / lanes;
    std::memcpy(arguments, in + start, static_cast<size_t>(n) * sizeof(double));
    for (int64_t i = n; i < vectors * lanes; ++i) arguments[i] = 0;
    switch (lanes) {
      case 8: RunEight(k.eight[index], arguments, results, vectors); break;
      case 4: RunFour(k.four[index], arguments, results, vectors); break;
      default: RunTwo(k.two[index], arguments, results, vectors); break;
    }
    for (int64_t i = 0; i < n; ++i) {
      const double r = results[i];
      out[start + i] = std::fabs(r) < kInfinity ? r : MendResult(arguments[i], r);
    }
  }
}

double KernelValue(const Kernels& k, ElementaryFunction f, double x) {
  const __m128d r = k.two[static_cast<int>(f)](_mm_set1_pd(x));
  const double v = _mm_cvtsd_f64(r);
  return std::fabs(v) < kInfinity ? v : MendResult(x, v);
}

bool ApplyWithLanes(const Kernels& k, ElementaryFunction f, int lanes, const double* in,
                    double* out, int64_t count) {
  const int index = static_cast<int>(f);
  const bool present = lanes == 1 || lanes == 2 || (lanes == 4 && k.four[index] != nullptr) ||
                       (lanes == 8 && k.eight[index] != nullptr);
  if (!present) return false;
  if (lanes == 1) {
    for (int64_t i = 0; i < count; ++i) out[i] = KernelValue(k, f, in[i]);
  } else {
    ApplyInChunks(k, index, lanes, in, out, count);
  }
  return true;
}

#endif  // __x86_64__

bool ValidFunction(ElementaryFunction f) {
  const int index = static_cast<int>(f);
  return index >= 0 && index < kFunctionCount;
}

}  // namespace

double ElementaryValue(ElementaryFunction f, double x) {
  if (f == ElementaryFunction::kExp) return ExpValue(x);
#if defined(__x86_64__)
  const Kernels& k = TheKernels();
  if (k.arrayLanes != 0 && ValidFunction(f)) return KernelValue(k, f, x);
#endif
  return LibraryValue(f, x);
}

void ElementaryArray(ElementaryFunction f, const double* in, double* out, int64_t count) {
  if (f == ElementaryFunction::kExp) {
    ExpArray(0, in, out, count);
    return;
  }
#if defined(__x86_64__)
  const Kernels& k = TheKernels();
  if (k.arrayLanes != 0 && ValidFunction(f) &&
      ApplyWithLanes(k, f, k.arrayLanes, in, out, count)) {
    return;
  }
#endif
  for (int64_t i = 0; i < count; ++i) out[i] = LibraryValue(f, in[i]);
}

bool ElementaryArrayWithLanes(ElementaryFunction f, int lanes, const double* in, double* out,
                              int64_t count) {
  if (!ValidFunction(f)) return false;
  if (f == ElementaryFunction::kExp) {
    if (lanes != 1) {
      return (lanes == 2 || lanes == 4 || lanes == 8) && ExpArray(lanes, in, out, count);
    }
    for (int64_t i = 0; i < count; ++i) out[i] = ExpValue(in[i]);
    return true;
  }
#if defined(__x86_64__)
  const Kernels& k = TheKernels();
  if (k.arrayLanes != 0) return ApplyWithLanes(k, f, lanes, in, out, count);
#endif
  if (lanes != 1) return false;
  for (int64_t i = 0; i < count; ++i) out[i] = LibraryValue(f, in[i]);
  return true;
}

bool ElementaryKernelsLoaded() {
#if defined(__x86_64__)
  return TheKernels().arrayLanes != 0;
#else
  return false;
#endif
}

}  // namespace kx
