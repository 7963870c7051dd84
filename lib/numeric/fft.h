// The mixed-radix fast Fourier transform kernel: a radix-2 transform for
// lengths that are powers of two, and a decimation in time that combines
// every other factor of the length by a direct Fourier sum of that size.
//
// Owns the transform only: plain functions over split real and imaginary
// runs of doubles with explicit strides. Nothing is allocated; tables and
// the stack of pass records live in the work space the caller hands over.
// The input arrays serve as the second ping-pong buffer and are
// overwritten.
#pragma once

#include <cstdint>

namespace kx {

// One level of the decomposition.
struct FftPassRecord {
  int32_t offset;  // first element of the current sequence
  int32_t length;  // its length g
  int32_t count;   // sibling sequences at this level
  int32_t stride;  // distance between consecutive elements of one sequence
  int32_t step;    // distance between the first elements of two siblings
  int32_t done;    // siblings finished
};

// Results of FftTransform.
enum FftStatus : int {
  kFftDone = 0,
  kFftInterrupted = 1,   // the break test said stop (see kernel_stop.h)
  kFftWorkTooSmall = 2,  // nothing touched
};

// Doubles of work space FftTransform needs for a length: the cosine and
// sine tables and the pass records; for a length with a prime factor above
// 128 whose direct sums would be long, the chirp transform's buffers (some
// 7 times the power of two at or above twice the length). Shorter such
// lengths run faster with those buffers too when there is room.
int64_t FftWorkDoubles(int32_t len);

// Split complex storage: the real parts and the imaginary parts.
struct FftBuffers {
  double* re;
  double* im;
};

// count sequences of length len; sequence s starts at index s of each
// array, element t at t * stride.
struct FftLayout {
  int32_t len;
  int32_t count;
  int32_t stride;
};

// Transforms the sequences of `in` into `out`. Forward X[k] = sum x[t]
// e^(-2 pi i kt/len); the inverse carries the factor 1/len. in.im null: the
// input is real and count (even) real sequences are transformed two per
// complex pass (sequence 2p as real part, 2p + 1 as imaginary part). The
// input pair is overwritten. The break test is asked between pieces of the
// work.
FftStatus FftTransform(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                       bool inverse, double* work, int64_t workCount);

// Twiddle factors e^(-+2 pi i j/len) for j < len/2 of a power-of-two length,
// shared by every span of the radix-2 transform.
struct FftTwiddleTable {
  const double* cosine;
  const double* sine;  // signed for the direction
  int32_t length;      // the transform length they were made for
};

// Fills cosine[j], sine[j] for j < len/2 (len a power of two) for the
// direction: sine holds -sin forward, +sin inverse.
void BuildRadix2Twiddles(int32_t len, bool inverse, double* cosine, double* sine);

// Transforms one sequence whose length is a power of two (1 included) from
// the source pair into the destination pair (which must not overlap). With
// a table the twiddles are read from it; without one each span derives them
// by a recurrence of complex products from one cosine and sine.
void FftRadix2Transform(double* dstRe, double* dstIm, const double* srcRe, const double* srcIm,
                        int32_t len, int32_t srcStride, int32_t dstStride, bool inverse,
                        const FftTwiddleTable* table);

// The factor a decimation step takes from a length that is not a power of
// two: 3 when it divides, else the first divisor among 5, 7, 11, 13, 17, ...
// (pairs P, P + 2 while P^2 < g, the pair 5, 7 always), else the odd part.
int32_t ChooseFftFactor(int32_t g);

}  // namespace kx
