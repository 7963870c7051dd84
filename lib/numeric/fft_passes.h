// The Stockham passes of the FFT kernel (fft.cpp): one pass takes the
// sequences of length L = radix · m from one split buffer pair into the
// other, in natural order, so no bit reversal is needed. Radix 4, 2, 3 and
// 5 have butterflies of their own; any other factor is a direct sum.
//
// Pass with radix R over L = R·m, s sequences interleaved (element t of
// sequence q at q + s·t): for p < m and q < s, with a_j the element
// p + j·m,
//   y[q + s·(R·p + k)] = (Σ_j a_j ω_R^(jk)) · w_L^(kp),
// and the next pass runs on L' = m with s' = s·R. All twiddles come from
// one table of e^(-+2 pi i j/N), j < N, for a length N that L divides.
#pragma once

#include <cstdint>

namespace kx {

// The twiddle table of length n: cosine[j] + i sine[j] = e^(-+2 pi i j/n),
// sine signed for the direction. The points 0, n/4, n/2 and 3n/4 are
// exact (when n has them).
struct FftRoots {
  const double* cosine;
  const double* sine;
  int32_t n;
};

// Fills the table of length n for the direction (2n doubles of space).
void FillFftRoots(int32_t n, bool inverse, double* cosine, double* sine);

// Split complex storage read or written by a pass.
struct FftSplit {
  double* re;
  double* im;
};

// The sequences a run of passes transforms: `sequences` interleaved
// sequences of length len; the first pass reads element t of sequence q at
// q · inStep + t · inStride of `in` (scaled by `scale`), every pass after
// it its predecessor's output.
struct FftPassInput {
  FftSplit in;
  int64_t inStep;
  int64_t inStride;
  int32_t len;
  int32_t sequences;
  double scale;
};

// Where a run of passes left the result: in `first` (the first pass's
// output) or in `second`, element t of sequence q at q + sequences · t.
enum class FftResultPlace { kFirst, kSecond, kInput };

// Runs the passes for the length's factors from the input, alternating
// between the buffer pairs first and second (each of sequences · len
// doubles per part, neither overlapping the input except that second may
// be the input itself). exact: the input holds NaN or infinite values, and
// twiddle products leave out the terms whose twiddle part is exactly zero.
// False when the break test said stop.
bool RunFftPasses(const FftPassInput& input, FftSplit first, FftSplit second, const FftRoots& roots,
                  bool inverse, bool exact, FftResultPlace* place);

// The largest prime factor of len (1 for 1).
int32_t LargestPrimeFactor(int32_t len);

}  // namespace kx
