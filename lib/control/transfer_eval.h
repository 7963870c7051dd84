// The value of a transfer function num(s)/den(s) at one complex point: the
// kernel that the frequency responses, the margins, the curve samplers and
// the figure's hit tests share. Plain function over raw coefficient arrays
// (descending powers, degree d means d + 1 coefficients); allocates
// nothing and never touches the value stack.
#pragma once

#include <cstdint>

namespace kx {

// *re + i·*im = num(s)/den(s) at s = sRe + i·sIm, both polynomials by
// Horner's rule in complex arithmetic, the quotient by Smith's method. A
// denominator that is exactly 0 gives Nr/0 + 0i when the numerator is
// real (so a pole at a real point reads as ±infinity with imaginary part
// 0), NaN + NaN·i otherwise.
void EvalTransferFunction(const double* num, int32_t numDegree, const double* den,
                          int32_t denDegree, double sRe, double sIm, double* re, double* im);

}  // namespace kx
