// Probability distributions: the scalar density, distribution function,
// inverse and variate of sixteen named continuous distributions, the table
// that names them, and the regularized incomplete beta function with the
// Newton inverses of the beta and gamma distribution functions.
//
// Owns the formulas and the table; the builtins that apply them to arrays
// live in distribution_builtins.cpp. Nothing here allocates; the variates
// touch only the interpreter's generator state.
#pragma once

namespace kx {

struct InterpreterContext;

// Density, distribution function or inverse at a point with the
// distribution's one or two parameters (p2 unused for one parameter).
// false only when an iteration fails or the parameters are refused
// outright (a uniform with b < a); domain errors give NaN and true.
using DistributionFunction = bool (*)(double x, double p1, double p2, double* out);
// A variate from the interpreter's generator.
using DistributionVariate = bool (*)(InterpreterContext* ctx, double p1, double p2,
                                     double* out);

struct DistributionRow {
  const char* name;
  const char* otherName;  // the second spelling, or null
  int parameters;         // 1 or 2
  bool defaultParameters; // accepts 2 to 4 inputs with p1 = 0, p2 = 1
  DistributionFunction density;
  DistributionFunction distribution;
  DistributionFunction inverse;  // null: not supported
  DistributionVariate variate;
};

// The distributions in lookup order; ends with a row whose name is null.
extern const DistributionRow kDistributionTable[];

// The row named exactly (case-sensitive) by text[0..length), or null.
const DistributionRow* FindDistribution(const char* text, int length);

// I_x(a, b); NaN outside 0 <= x <= 1. false when the continued fraction
// does not converge within a cap that grows with sqrt(max(a, b)).
bool RegIncompleteBeta(double x, double a, double b, double* out);

// The x with I_x(a, b) = p (Newton's method); 0 and 1 at p = 0 and 1.
bool BetaInverseCdf(double p, double a, double b, double* out);

// The x with P(a, x/b) = p (Newton's method); 0 at p = 0, +Inf at p = 1.
bool GammaInverseCdf(double p, double a, double b, double* out);

// A gamma variate of shape a and scale b: Johnk's method below 1, Best's
// rejection method above; false after 99 rejected trials.
bool GammaVariate(InterpreterContext* ctx, double a, double b, double* out);

}  // namespace kx
