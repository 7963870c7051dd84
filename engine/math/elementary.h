// Sine, cosine, exponential and natural logarithm of doubles, for one value
// and for whole arrays. Every path gives the same bits for the same
// argument: a value does not change with the length of the array it sits
// in, with the processor's vector width or from run to run.
//
// The exponential has its own kernel (elementary_exp.h: within 0.51 ulp,
// vectors of AVX-512, AVX2 or SSE2 lanes chosen by the processor). Sine,
// cosine and logarithm are SLEEF's deterministic kernels without fused
// multiply-adds (error at most 1 ulp), loaded when first needed; arrays
// take the widest form the processor runs (AVX-512, AVX or SSE2 lanes), a
// single value the SSE2 form. Where the library is missing, the C
// library's functions serve both paths alike.
//
// A NaN result is the argument itself (quieted) when that is NaN, else the
// processor's default NaN, as the C library gives them.
#pragma once

#include <cstdint>

namespace kx {

enum class ElementaryFunction : int { kSin = 0, kCos = 1, kExp = 2, kLog = 3 };

double ElementaryValue(ElementaryFunction f, double x);

// out[i] = f(in[i]) for count elements; in and out may be the same array.
void ElementaryArray(ElementaryFunction f, const double* in, double* out, int64_t count);

// The same with a given number of lanes (1, 2, 4 or 8): false, and nothing
// written, when this processor or the loaded library has no such form.
// Lets tests compare the forms that other processors would take.
bool ElementaryArrayWithLanes(ElementaryFunction f, int lanes, const double* in, double* out,
                              int64_t count);

// True when SLEEF's kernels are loaded (else the C library serves sine,
// cosine and logarithm).
bool ElementaryKernelsLoaded();

inline double ElementarySin(double x) { return ElementaryValue(ElementaryFunction::kSin, x); }
inline double ElementaryCos(double x) { return ElementaryValue(ElementaryFunction::kCos, x); }
inline double ElementaryExp(double x) { return ElementaryValue(ElementaryFunction::kExp, x); }
inline double ElementaryLog(double x) { return ElementaryValue(ElementaryFunction::kLog, x); }

}  // namespace kx
