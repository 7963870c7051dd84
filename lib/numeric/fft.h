// The fast Fourier transform kernel: Stockham passes of radix 4, 2, 3 and 5
// and direct sums for other small prime factors (fft_passes.h), Bluestein's
// chirp transform for lengths with a large prime factor, and two real
// modes: two real sequences per complex pass, and one real sequence of
// even length as a complex one of half the length.
//
// Owns the transform only: plain functions over split real and imaginary
// runs of doubles. Nothing is allocated; the twiddle table and the chirp
// transform's buffers live in the work space the caller hands over. The
// input arrays serve as the second buffer of the passes and are
// overwritten.
#pragma once

#include <cstdint>

namespace kx {

// Results of FftTransform.
enum FftStatus : int {
  kFftDone = 0,
  kFftInterrupted = 1,   // the break test said stop (see kernel_stop.h)
  kFftWorkTooSmall = 2,  // nothing touched
  kFftBadLayout = 3,     // a layout the kernel does not take (see FftTransform); nothing touched
};

// Doubles of work space FftTransform needs for a length: the cosine and
// sine tables; for a length with a prime factor above 128 whose direct
// sums would be long, the chirp transform's buffers (some 8 times a length
// of factors 2, 3 and 5 at or above twice the length). Shorter such lengths run
// faster with those buffers too when there is room.
int64_t FftWorkDoubles(int32_t len);

// Split complex storage: the real parts and the imaginary parts.
struct FftBuffers {
  double* re;
  double* im;
};

// count sequences of length len; sequence s starts at index s of each
// array, element t at t * stride. The kernel takes stride == count only.
struct FftLayout {
  int32_t len;
  int32_t count;
  int32_t stride;
};

// Transforms the sequences of `in` into `out`. Forward X[k] = sum x[t]
// e^(-2 pi i kt/len); the inverse carries the factor 1/len. in.im null: the
// input is real, and either count is even and the real sequences are
// transformed two per complex pass (sequence 2p as real part, 2p + 1 as
// imaginary part), or count is 1 and len is even and the sequence is
// transformed as the complex one of length len/2 made of its even and odd
// elements; any other real layout is kFftBadLayout. Both real modes mix two
// sequences (or halves) in one pass, so a caller keeps NaN and infinite
// values out of them. The input pair is overwritten. The break test is
// asked between pieces of the work.
FftStatus FftTransform(const FftBuffers& out, const FftBuffers& in, const FftLayout& layout,
                       bool inverse, double* work, int64_t workCount);

}  // namespace kx
