// The 2-D convolution kernel of conv2 over raw row-major matrices: every
// output's terms are added in one fixed order (kernel row k, then kernel
// column l, both increasing), whichever form computes it, so the scalar
// loop, the SSE2 vectors and the AVX vectors give the same bits.
#pragma once

#include <cstdint>

namespace kx {

// A row-major matrix: element (r, c) at re[r * cols + c]; im null when real.
struct Conv2Operand {
  int32_t rows;
  int32_t cols;
  const double* re;
  const double* im;
};

// The part of the full convolution that is computed: its size, and the
// offset into a of its first element (row and column).
struct Conv2Window {
  int32_t rows;
  int32_t cols;
  int32_t offR;
  int32_t offC;
};

// y(i, j) = Σ b(Rb-1-k, Cb-1-l) · a(i+offR+k, j+offC+l) over the k and l
// that keep the index into a inside a, in increasing k and, for each k,
// increasing l, starting from +0 (window.rows × window.cols outputs, row by
// row). With yi, a and b are both complex and each term is the complex
// product; without, only the real parts are read. lanes chooses the form:
// 0 the widest the processor runs, 1 scalar only, 2 SSE2, 4 AVX (false,
// nothing written, when the processor lacks it). Asks the kernel stop test
// after every output row; false when it said stop or the form is missing.
bool Convolve2(int lanes, const Conv2Operand& a, const Conv2Operand& b, const Conv2Window& window,
               double* yr, double* yi);

}  // namespace kx
