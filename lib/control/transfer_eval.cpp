// Horner's rule for the two polynomials and one scaled complex quotient.
#include "lib/control/transfer_eval.h"

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

ComplexValue EvalPolynomial(const double* p, int32_t degree, ComplexValue s) {
  // Degree 0 skips the loop and gives p[0]. For degree 2 the value grows from p[0] to p[0]·s +
  // p[1], then to (p[0]·s + p[1])·s + p[2].
  ComplexValue v{p[0], 0.0};
  for (int32_t k = 1; k <= degree; ++k) {
    v = MultiplyComplex(v, s);
    // The coefficients are real, so each one changes the real part alone.
    v.re += p[k];
  }
  return v;
}

}  // namespace

void EvalTransferFunction(const double* num, int32_t numDegree, const double* den,
                          int32_t denDegree, double sRe, double sIm, double* re, double* im) {
  const ComplexValue s{sRe, sIm};
  const ComplexValue value =
      DivideComplex(EvalPolynomial(num, numDegree, s), EvalPolynomial(den, denDegree, s));
  *re = value.re;
  *im = value.im;
}

}  // namespace kx
