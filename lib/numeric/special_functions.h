// Scalar special functions of the numerical library: the error function
// and its inverses, the gamma function and factorial, the logarithm of the
// gamma function, the regularized incomplete gamma function, the beta
// function, and the small elementwise helpers hypot and nthroot.
//
// Owns the formulas only: plain functions of doubles, no state, no
// allocation, no interpreter values. The distributions and the number
// theory builtins call them directly.
#pragma once

namespace kx {

enum class ErrorFunctionKind {
  kErf,    // erf(x)
  kErfc,   // 1 - erf(x)
  kErfcx,  // exp(x^2) erfc(x)
};

// erf, erfc or erfcx of x; NaN gives NaN.
double ErrorFunction(double x, ErrorFunctionKind kind);

// The x with erf(x) = y: +-Inf at +-1, NaN outside [-1, 1].
double InverseErrorFunction(double y);

// The t with erfc(t) = x: +Inf at 0, -Inf at 2, NaN outside [0, 2].
double InverseComplementaryErrorFunction(double x);

// Gamma(x); with integerOnly x! for a non-negative integer x (NaN
// otherwise), rounded to an integer value.
double GammaFunction(bool integerOnly, double x);

// ln Gamma(x) for x > 0 to a few ulps, near its zeros at 1 and 2 too; NaN
// for negative or NaN x, LogGamma(0) is +Inf.
double LogGamma(double x);

// The Stirling correction mu(z) = ln Gamma(z) - (z - 1/2) ln z + z
// - ln(2 pi)/2 for z > 0, to full double accuracy.
double StirlingCorrection(double z);

// Gamma(z + 1/2) / Gamma(z) for z > 0, without overflow for large z.
double GammaHalfRatio(double z);

// ln(1 + u) - u for u > -1, without cancellation near 0.
double Log1pMinusX(double u);

// x^a e^-x / Gamma(a) for a > 0, x >= 0 (NaN for x < 0), computed without
// forming the powers and the gamma function separately.
double GammaPowerTerm(double a, double x);

// x^a (1 - x)^b / B(a, b) for a, b > 0 and 0 <= x <= 1 (0 at both ends),
// in the same way.
double BetaPowerTerm(double a, double b, double x);

// P(a, x) = gamma(a, x) / Gamma(a), the regularized lower incomplete gamma
// function. false when its series or continued fraction does not converge
// within a cap that grows with sqrt(max(a, x)). NaN arguments give NaN.
bool RegIncompleteGamma(double a, double x, double* out);

// B(a, b) = exp(LogGamma(a) + LogGamma(b) - LogGamma(a + b)); NaN when a or
// b is negative. From 10 on the large logarithms are combined before they
// cancel, so one large argument or two keep full relative accuracy.
double BetaFunction(double a, double b);

// ln B(a, b), formed as BetaFunction forms it; NaN when a or b is negative.
double LogBetaFunction(double a, double b);

// sqrt of the sum of the squares of count components without overflow:
// +Inf when any component is infinite, otherwise the largest magnitude m
// (scanned in order, a NaN passed over unless it comes first) times
// sqrt(sum (c/m)^2); 0 when all are 0.
double HypotOfComponents(const double* components, int count);

// Real n-th root: -((-x)^(1/n)) for negative x and odd integer n,
// otherwise x^(1/n).
double RealNthRoot(double x, double n);

}  // namespace kx
