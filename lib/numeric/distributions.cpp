// Probability distributions: one small function per density, distribution
// function, inverse and variate, and the table that names them. Densities
// of the gamma family and the beta family are formed from the power terms
// of special_functions.h, so that large parameters neither overflow nor
// lose digits; the normal tails go through erfc. Every distribution that
// lives on x >= 0 has density and distribution function 0 below 0.
//
// Every iteration has a cap; variates draw their words in the documented
// order so that a seeded generator reproduces the same values.
#include "lib/numeric/distributions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "lib/numeric/numeric_constants.h"
#include "engine/core/builtin_api.h"
#include "lib/numeric/special_functions.h"

namespace kx {

namespace {

using numeric::kNaN;
using numeric::kInf;
using numeric::kEps;
// Smallest magnitude AvoidTiny lets through; the continued fraction divides by c and by 1 + coef *
// d, and either can cancel to zero.
constexpr double kTiny = numeric::kLentzTiny;
using numeric::kPi;

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt2Pi = 2.5066282746310002;
// Compared with the last Newton step: absolute while x is at most 1, relative to x above that.
constexpr double kNewtonTolerance = 5.684341886080802e-14;  // 2^-44
// The step is tested before the next one is taken, so a step computed in the last round is never
// accepted and the solver returns false.
constexpr int kNewtonSteps = 100;
// Counting starts at 1 and stops on reaching this value, so a rejection loop makes at most 99
// attempts before it returns false.
constexpr int kVariateTrials = 100;

// Returns true so that a caller can store and succeed in one statement. A NaN for bad parameters
// is thus an ordinary result, while false makes the builtins stop the whole array with
// kErrNoConvergence.
bool Set(double* out, double value) {
  *out = value;
  return true;
}

// Each call advances the generator, so the number and order of draws in a variate are part of its
// result for a given seed.
double Uniform(InterpreterContext* ctx) { return RngDraw(ctx, RngDrawKind::kUniform); }
double Normal(InterpreterContext* ctx) { return RngDraw(ctx, RngDrawKind::kNormal); }

// A positive integer (degrees of freedom of the Student and chi-square
// variates).
bool IsPositiveInteger(double nu) { return nu > 0 && std::trunc(nu) == nu && std::isfinite(nu); }

// Phi(z), the standard normal distribution function, accurate in both tails.
double StandardNormalCdf(double z) {
  // Splitting at 0 keeps the lower tail: at z = -10, erf rounds to -1 and (1 + erf) / 2 would give
  // 0, whereas erfc still yields about 7.6e-24.
  if (z >= 0) return (1.0 + ErrorFunction(z / kSqrt2, ErrorFunctionKind::kErf)) / 2.0;
  return ErrorFunction(-z / kSqrt2, ErrorFunctionKind::kErfc) / 2.0;
}

// The z with Phi(z) = p, accurate in both tails.
double StandardNormalInverse(double p) {
  // Below one half the complementary inverse takes 2p directly; forming 2p - 1 would round to -1
  // for a tiny p and lose it.
  if (p < 0.5) return -kSqrt2 * InverseComplementaryErrorFunction(2.0 * p);
  return kSqrt2 * InverseErrorFunction(2.0 * p - 1.0);
}

// --- normal -----------------------------------------------------------------------

bool NormalDensity(double x, double mu, double sigma, double* out) {
  if (sigma < 0) return Set(out, kNaN);
  const double z = (x - mu) / sigma;
  return Set(out, std::exp(-z * z / 2.0) / (sigma * kSqrt2Pi));
}

bool NormalCdf(double x, double mu, double sigma, double* out) {
  if (sigma < 0) return Set(out, kNaN);
  return Set(out, StandardNormalCdf((x - mu) / sigma));
}

bool NormalInverse(double p, double mu, double sigma, double* out) {
  if (sigma < 0) return Set(out, kNaN);
  return Set(out, mu + sigma * StandardNormalInverse(p));
}

bool NormalVariate(InterpreterContext* ctx, double mu, double sigma, double* out) {
  // A negative sigma returns before the draw and leaves the generator where it was; a zero sigma
  // still uses up one draw.
  if (sigma < 0) return Set(out, kNaN);
  return Set(out, mu + sigma * Normal(ctx));
}

// --- uniform ---------------------------------------------------------------------

bool UniformDensity(double x, double a, double b, double* out) {
  // Reversed bounds return false here and in the two functions below, so the builtin reports an
  // error; UniformVariate answers NaN instead. With a == b no x meets a <= x < b, so 1 / (b - a)
  // is not evaluated.
  if (b < a) return false;
  return Set(out, a <= x && x < b ? 1.0 / (b - a) : 0.0);
}

bool UniformCdf(double x, double a, double b, double* out) {
  if (b < a) return false;
  if (x < a) return Set(out, 0.0);
  // Tested before the division, so a == b gives a clean step from 0 to 1 and never 0 / 0.
  if (x >= b) return Set(out, 1.0);
  return Set(out, (x - a) / (b - a));
}

bool UniformInverse(double p, double a, double b, double* out) {
  if (a > b) return false;
  // Written as a negated range so that a NaN p is caught as well.
  if (!(p >= 0 && p <= 1)) return Set(out, kNaN);
  // The end points are returned exactly, since a + (b - a) can differ from b by rounding.
  if (p == 0) return Set(out, a);
  if (p == 1) return Set(out, b);
  return Set(out, a + p * (b - a));
}

bool UniformVariate(InterpreterContext* ctx, double a, double b, double* out) {
  if (b < a) return Set(out, kNaN);
  return Set(out, a + Uniform(ctx) * (b - a));
}

// --- gamma family -------------------------------------------------------------------

// x^(a-1) e^(-x/b) / (Gamma(a) b^a), the gamma density, for x > 0.
double GammaDensityAt(double x, double a, double b) {
  // The power term is y^a e^-y / Gamma(a) with y = x / b; dividing it by x leaves the density. For
  // a = 2, b = 1, x = 1 that is e^-1, about 0.368. Other parameters take the plain formula below.
  if (a > 0 && b > 0) return GammaPowerTerm(a, x / b) / x;
  return std::pow(x, a - 1.0) * std::exp(-x / b) / (GammaFunction(false, a) * std::pow(b, a));
}

// Chi-square with nu degrees of freedom is the gamma distribution of shape nu / 2 and scale 2; the
// functions below rest on the same identity.
bool ChiSquareDensity(double x, double nu, double, double* out) {
  // Zero is cut off here too, because both branches below divide by x.
  if (x <= 0) return Set(out, 0.0);
  if (nu > 0) return Set(out, GammaDensityAt(x, nu / 2.0, 2.0));
  // For nu <= 0 the same density is written out, with the power and the exponential joined in one
  // exponent.
  return Set(out, std::exp((nu * std::log(x / 2.0) - x) / 2.0) /
                      (x * GammaFunction(false, nu / 2.0)));
}

bool ChiSquareCdf(double x, double nu, double, double* out) {
  if (x < 0) return Set(out, 0.0);
  return RegIncompleteGamma(nu / 2.0, x / 2.0, out);
}

bool ChiSquareInverse(double p, double nu, double, double* out) {
  // Solved at scale 1 and doubled afterwards, so the Newton tolerance applies to half the result.
  // NaN and infinity pass through the doubling unchanged.
  if (!GammaInverseCdf(p, nu / 2.0, 1.0, out)) return false;
  *out *= 2.0;
  return true;
}

// Any positive number of degrees of freedom, as the density takes.
bool ChiSquareVariate(InterpreterContext* ctx, double nu, double, double* out) {
  // The negated test also catches NaN; nothing is drawn in these cases.
  if (!(nu > 0) || !std::isfinite(nu)) return Set(out, kNaN);
  return GammaVariate(ctx, nu / 2.0, 2.0, out);
}

bool GammaDensity(double x, double a, double b, double* out) {
  if (x < 0) return Set(out, 0.0);
  // A NaN x fails both tests and reaches the formula below, whose exponential carries it into the
  // result.
  if (x > 0) return Set(out, GammaDensityAt(x, a, b));
  // At zero the formula as it stands (0, 1/b or Inf by the shape).
  return Set(out, std::pow(x, a - 1.0) * std::exp(-x / b) /
                      (GammaFunction(false, a) * std::pow(b, a)));
}

bool GammaCdf(double x, double a, double b, double* out) {
  if (x < 0) return Set(out, 0.0);
  return RegIncompleteGamma(a, x / b, out);
}

bool GammaInverse(double p, double a, double b, double* out) {
  return GammaInverseCdf(p, a, b, out);
}

bool GammaVariateOf(InterpreterContext* ctx, double a, double b, double* out) {
  return GammaVariate(ctx, a, b, out);
}

bool ChiDensity(double x, double nu, double, double* out) {
  if (x < 0) return Set(out, 0.0);
  const double a = nu / 2.0;
  // If X is chi, X^2 is chi-square: its density at x^2 is the power term over x^2, and the change
  // of variable multiplies by 2x, leaving 2 / x. At x = 0 the written-out formula below is used,
  // since this one would divide by zero.
  if (x > 0 && nu > 0) return Set(out, 2.0 * GammaPowerTerm(a, x * x / 2.0) / x);
  return Set(out, std::pow(x, nu - 1.0) * std::exp(-x * x / 2.0) /
                      (std::pow(2.0, a - 1.0) * GammaFunction(false, a)));
}

bool ChiCdf(double x, double nu, double, double* out) {
  // Needed before squaring, which would give a negative x the probability of its mirror image.
  if (x < 0) return Set(out, 0.0);
  return RegIncompleteGamma(nu / 2.0, x * x / 2.0, out);
}

bool ChiVariate(InterpreterContext* ctx, double nu, double, double* out) {
  double g = 0;
  // Shape nu / 2 with scale 2 / nu has mean 1; multiplying by nu below turns it into a chi-square
  // value, whose root is the variate.
  if (!GammaVariate(ctx, nu / 2.0, 2.0 / nu, &g)) return false;
  return Set(out, std::sqrt(nu * g));
}

bool NakagamiDensity(double x, double m, double omega, double* out) {
  if (x < 0) return Set(out, 0.0);
  // X^2 follows a gamma distribution of shape m and scale omega / m, so y is x^2 in units of that
  // scale. Density, distribution function and variate all use this relation.
  const double y = m * x * x / omega;
  if (x > 0 && m > 0 && omega > 0) return Set(out, 2.0 * GammaPowerTerm(m, y) / x);
  // At x = 0 the power of x decides between 0, a finite value and infinity: for m = 0.5 and omega
  // = 1, pow(0, 0) is 1 and the result is about 0.798.
  return Set(out, 2.0 * std::pow(m, m) * std::pow(x, 2.0 * m - 1.0) * std::exp(-y) /
                      (GammaFunction(false, m) * std::pow(omega, m)));
}

bool NakagamiCdf(double x, double m, double omega, double* out) {
  if (x < 0) return Set(out, 0.0);
  return RegIncompleteGamma(m, m * x * x / omega, out);
}

bool NakagamiVariate(InterpreterContext* ctx, double m, double omega, double* out) {
  double g = 0;
  if (!GammaVariate(ctx, m, omega / m, &g)) return false;
  return Set(out, std::sqrt(g));
}

// --- Student's t -------------------------------------------------------------------

bool StudentDensity(double x, double nu, double, double* out) {
  if (!IsPositiveInteger(nu)) return Set(out, kNaN);
  // The ratio is Gamma(nu/2 + 1/2) / Gamma(nu/2), taken as one quantity because the two gamma
  // values overflow separately for large nu.
  const double scale = GammaHalfRatio(nu / 2.0) / std::sqrt(nu * kPi);
  // This is (1 + x^2/nu)^(-(nu+1)/2). With a large nu the sum 1 + x^2/nu would round away digits
  // that the large exponent then magnifies; log1p keeps them.
  return Set(out, scale * std::exp(-(nu + 1.0) / 2.0 * std::log1p(x * x / nu)));
}

bool StudentCdf(double x, double nu, double, double* out) {
  if (!IsPositiveInteger(nu)) return Set(out, kNaN);
  // One degree of freedom is the Cauchy distribution, which has a closed form.
  if (nu == 1) return Set(out, 0.5 + std::atan(x) / kPi);
  if (x == 0) return Set(out, 0.5);
  double i = 0;
  // The incomplete beta value is P(|T| > |x|), so half of it is one tail. For nu = 2 and x =
  // sqrt(2) the argument is 0.5, i is about 0.293, and the result is 1 - 0.146 = 0.854.
  if (!RegIncompleteBeta(nu / (nu + x * x), nu / 2.0, 0.5, &i)) return false;
  return Set(out, x > 0 ? 1.0 - i / 2.0 : i / 2.0);
}

bool StudentInverse(double p, double nu, double, double* out) {
  double y = 0;
  // |2p - 1| is P(|T| <= t), and T^2 / (nu + T^2) is beta distributed with parameters 1/2 and
  // nu/2. Solving for t gives the next line. For nu = 2 and p = 0.854, y is 0.5 and t is sqrt(2).
  // A p outside 0 to 1 makes the first argument exceed 1 and comes back as NaN.
  if (!BetaInverseCdf(std::fabs(2.0 * p - 1.0), 0.5, nu / 2.0, &y)) return false;
  const double t = std::sqrt(nu * y / (1.0 - y));
  return Set(out, p < 0.5 ? -t : t);
}

bool StudentVariate(InterpreterContext* ctx, double nu, double, double* out) {
  if (!IsPositiveInteger(nu)) return Set(out, kNaN);
  double q = 0;
  // The chi-square value is drawn before the normal one; swapping them would change what a seed
  // reproduces.
  if (!ChiSquareVariate(ctx, nu, 0, &q)) return false;
  return Set(out, Normal(ctx) * std::sqrt(nu / q));
}

// --- F -----------------------------------------------------------------------------

bool FDensity(double x, double d1, double d2, double* out) {
  if (x < 0) return Set(out, 0.0);
  if (x == 0) {
    // The limit at 0: 0 above two degrees of freedom, 1 at two, +Inf below.
    return Set(out, d1 > 2 ? 0.0 : (d1 == 2 ? 1.0 : kInf));
  }
  const double s = d1 * x + d2;
  // With t = d1 x / s and 1 - t = d2 / s, the power term is t^(d1/2) (1-t)^(d2/2) / B(d1/2, d2/2),
  // and the density is that over x.
  if (d1 > 0 && d2 > 0) return Set(out, BetaPowerTerm(d1 / 2.0, d2 / 2.0, d1 * x / s) / x);
  const double b = std::exp(LogGamma(d1 / 2.0) + LogGamma(d2 / 2.0) - LogGamma((d1 + d2) / 2.0));
  return Set(out, std::pow(d1 * x / s, d1 / 2.0) * std::pow(d2 / s, d2 / 2.0) / (x * b));
}

bool FCdf(double x, double d1, double d2, double* out) {
  if (x < 0) return Set(out, 0.0);
  double i = 0;
  // This argument order gives the upper tail, hence the subtraction below. For d1 = d2 = 2 and x =
  // 3 the argument is 2 / 8, i is 0.25 and the result 0.75.
  if (!RegIncompleteBeta(d2 / (d2 + d1 * x), d2 / 2.0, d1 / 2.0, &i)) return false;
  return Set(out, 1.0 - i);
}

bool FInverse(double p, double d1, double d2, double* out) {
  double y = 0;
  if (!BetaInverseCdf(p, d1 / 2.0, d2 / 2.0, &y)) return false;
  // y stands for d1 x / (d1 x + d2), solved here for x. With d1 = d2 = 2, y = 0.75 gives 1.5 / 0.5
  // = 3; y = 1 divides by zero and gives infinity for positive parameters.
  return Set(out, d2 * y / (d1 * (1.0 - y)));
}

bool FVariate(InterpreterContext* ctx, double d1, double d2, double* out) {
  double x1 = 0, x2 = 0;
  // The numerator's draws come first, and the second variate is not started when the first one
  // fails.
  if (!ChiSquareVariate(ctx, d1, 0, &x1) || !ChiSquareVariate(ctx, d2, 0, &x2)) return false;
  return Set(out, (x1 * d2) / (x2 * d1));
}

// --- exponential, Rayleigh, Weibull --------------------------------------------------

bool ExponentialDensity(double x, double mu, double, double* out) {
  if (x < 0) return Set(out, 0.0);
  return Set(out, std::exp(-x / mu) / mu);
}

bool ExponentialCdf(double x, double mu, double, double* out) {
  if (x <= 0) return Set(out, 0.0);
  // expm1 keeps small probabilities: for x / mu = 1e-20, 1 - exp(-x / mu) would be 0. The Rayleigh
  // and Weibull functions below do the same.
  return Set(out, -std::expm1(-x / mu));
}

bool ExponentialVariate(InterpreterContext* ctx, double mu, double, double* out) {
  // Mean mu, as in the density and the distribution function.
  return Set(out, -std::log(Uniform(ctx)) * mu);
}

bool RayleighDensity(double x, double b, double, double* out) {
  if (x <= 0) return Set(out, 0.0);
  return Set(out, x / (b * b) * std::exp(-x * x / (2.0 * b * b)));
}

bool RayleighCdf(double x, double b, double, double* out) {
  if (x <= 0) return Set(out, 0.0);
  return Set(out, -std::expm1(-x * x / (2.0 * b * b)));
}

bool RayleighVariate(InterpreterContext* ctx, double b, double, double* out) {
  // Inverts the upper tail, exp(-x^2 / (2 b^2)) = U.
  return Set(out, b * std::sqrt(-2.0 * std::log(Uniform(ctx))));
}

bool WeibullDensity(double x, double a, double b, double* out) {
  if (a <= 0 || b <= 0) return Set(out, kNaN);
  if (x < 0) return Set(out, 0.0);
  // a is the shape and b the scale; a = 1 reduces to the exponential density with mean b.
  const double r = x / b;
  return Set(out, (a / b) * std::pow(r, a - 1.0) * std::exp(-std::pow(r, a)));
}

bool WeibullCdf(double x, double a, double b, double* out) {
  if (a <= 0 || b <= 0) return Set(out, kNaN);
  if (x < 0) return Set(out, 0.0);
  return Set(out, -std::expm1(-std::pow(x / b, a)));
}

bool WeibullVariate(InterpreterContext* ctx, double a, double b, double* out) {
  if (a <= 0 || b <= 0) return Set(out, kNaN);
  // Solves exp(-(x/b)^a) = U for x, the upper tail that WeibullCdf subtracts from 1.
  return Set(out, b * std::pow(-std::log(Uniform(ctx)), 1.0 / a));
}

// --- beta -------------------------------------------------------------------------

bool BetaDensity(double x, double a, double b, double* out) {
  // The end points count as outside, which keeps x (1 - x) below from being zero.
  if (!(x > 0 && x < 1)) return Set(out, 0.0);
  // The power term carries exponents a and b; dividing by x (1 - x) lowers both by one, as the
  // density needs.
  if (a > 0 && b > 0) return Set(out, BetaPowerTerm(a, b, x) / (x * (1.0 - x)));
  return Set(out, std::pow(x, a - 1.0) * std::pow(1.0 - x, b - 1.0) / BetaFunction(a, b));
}

bool BetaCdf(double x, double a, double b, double* out) {
  // Handled here because RegIncompleteBeta answers NaN for an x outside 0 to 1.
  if (x <= 0) return Set(out, 0.0);
  if (x >= 1) return Set(out, 1.0);
  return RegIncompleteBeta(x, a, b, out);
}

bool BetaInverse(double p, double a, double b, double* out) {
  return BetaInverseCdf(p, a, b, out);
}

bool BetaVariate(InterpreterContext* ctx, double a, double b, double* out) {
  double x = 0, y = 0;
  // A gamma value over the sum of two with a common scale is beta distributed. The scale cancels,
  // so 1 serves, and the draws for a precede those for b.
  if (!GammaVariate(ctx, a, 1.0, &x) || !GammaVariate(ctx, b, 1.0, &y)) return false;
  return Set(out, x / (x + y));
}

// --- Cauchy, half-normal, Laplace ----------------------------------------------------

bool CauchyDensity(double x, double a, double b, double* out) {
  const double z = (x - a) / b;
  return Set(out, 1.0 / (kPi * b * (1.0 + z * z)));
}

bool CauchyCdf(double x, double a, double b, double* out) {
  return Set(out, 0.5 + std::atan((x - a) / b) / kPi);
}

bool CauchyVariate(InterpreterContext* ctx, double a, double b, double* out) {
  // Inverse of CauchyCdf: U = 0.75 gives tan(pi/4) = 1 and so a + b, where the distribution
  // function is 0.75.
  return Set(out, a + b * std::tan(kPi * (Uniform(ctx) - 0.5)));
}

bool HalfNormalDensity(double x, double theta, double, double* out) {
  if (x < 0) return Set(out, 0.0);
  return Set(out, (2.0 * theta / kPi) * std::exp(-theta * theta * x * x / kPi));
}

bool HalfNormalCdf(double x, double theta, double, double* out) {
  if (x < 0) return Set(out, 0.0);
  // The scale is sigma = sqrt(pi/2) / theta, so x / (sigma sqrt(2)) becomes theta x / sqrt(pi).
  return Set(out, ErrorFunction(theta * x / std::sqrt(kPi), ErrorFunctionKind::kErf));
}

bool HalfNormalVariate(InterpreterContext* ctx, double theta, double, double* out) {
  // The density's scale: σ = √(π/2)/θ, mean 1/θ.
  return Set(out, std::fabs(Normal(ctx)) * std::sqrt(kPi / 2.0) / theta);
}

bool LaplaceDensity(double x, double mu, double b, double* out) {
  return Set(out, std::exp(-std::fabs(x - mu) / b) / (2.0 * b));
}

bool LaplaceCdf(double x, double mu, double b, double* out) {
  const double e = std::exp(-std::fabs(x - mu) / b);
  // e / 2 is the tail on the side where x lies; right of mu it is the upper one and is taken from
  // 1. At x = mu both forms give 0.5.
  return Set(out, x > mu ? 1.0 - e / 2.0 : e / 2.0);
}

bool LaplaceVariate(InterpreterContext* ctx, double mu, double b, double* out) {
  // The sign of v picks the side of mu and its size the distance. U = 0.75 gives v = 0.25 and mu -
  // b log(0.5), about mu + 0.693 b, where LaplaceCdf returns 0.75.
  const double v = Uniform(ctx) - 0.5;
  const double s = v < 0 ? -1.0 : 1.0;
  return Set(out, mu - b * s * std::log(1.0 - 2.0 * std::fabs(v)));
}

// --- lognormal ---------------------------------------------------------------------

bool LognormalDensity(double x, double mu, double sigma, double* out) {
  if (sigma < 0) return Set(out, kNaN);
  if (x <= 0) return Set(out, 0.0);
  const double z = (std::log(x) - mu) / sigma;
  return Set(out, std::exp(-z * z / 2.0) / (sigma * x * kSqrt2Pi));
}

bool LognormalCdf(double x, double mu, double sigma, double* out) {
  if (sigma < 0) return Set(out, kNaN);
  if (x <= 0) return Set(out, 0.0);
  return Set(out, StandardNormalCdf((std::log(x) - mu) / sigma));
}

bool LognormalInverse(double p, double mu, double sigma, double* out) {
  if (sigma < 0 || !(p >= 0 && p <= 1)) return Set(out, kNaN);
  if (p == 1) return Set(out, kInf);
  return Set(out, std::exp(mu + sigma * StandardNormalInverse(p)));
}

bool LognormalVariate(InterpreterContext* ctx, double mu, double sigma, double* out) {
  if (sigma < 0) return Set(out, kNaN);
  return Set(out, std::exp(mu + sigma * Normal(ctx)));
}

// --- the continued fraction of I_x --------------------------------------------------

// Caps of the fraction: 99 steps for small parameters, growing with the
// square root of the larger one.
int BetaFractionCap(double a, double b) {
  const double largest = a > b ? a : b;
  // Also taken when the comparison fails because of a NaN.
  if (!(largest > 1.0)) return 99;
  const double grow = 10.0 * std::sqrt(largest);
  // For a largest parameter of 100 the cap is 99 + 100 = 199. The limit is applied before the
  // cast, since converting a double too large for int is undefined.
  return 99 + (grow < 1e7 ? static_cast<int>(grow) : 10000000);
}

// The sign of a tiny value is dropped: the replacement is positive. NaN passes through.
double AvoidTiny(double v) { return std::fabs(v) < kTiny ? kTiny : v; }

// CF(x, a, b) by the modified Lentz method; false when it does not converge.
bool BetaContinuedFraction(double x, double a, double b, double* out) {
  // c and d hold the ratios of successive numerators and denominators, and h is the product so
  // far. For x = 0.5 and a = b = 1, h starts at 2, and the first round ends with a factor of 1,
  // giving 2.
  double c = 1.0;
  double d = 1.0 / AvoidTiny(1.0 - (a + b) * x / (a + 1.0));
  double h = d;
  const int cap = BetaFractionCap(a, b);
  for (int m = 1; m <= cap; ++m) {
    const double m2 = 2.0 * m;
    // Each round applies two coefficients, first the even-numbered term and then, below, the
    // odd-numbered one.
    double coef = m * (b - m) * x / ((a - 1.0 + m2) * (a + m2));
    d = 1.0 / AvoidTiny(1.0 + coef * d);
    c = AvoidTiny(1.0 + coef / c);
    h *= d * c;
    coef = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1.0 + m2));
    d = 1.0 / AvoidTiny(1.0 + coef * d);
    c = AvoidTiny(1.0 + coef / c);
    const double del = d * c;
    h *= del;
    // Only the second factor of the round is tested. A NaN never passes, so such input runs to the
    // cap and returns false.
    if (std::fabs(del - 1.0) < kEps) {
      *out = h;
      return true;
    }
  }
  return false;
}

}  // namespace

bool RegIncompleteBeta(double x, double a, double b, double* out) {
  if (std::isnan(x) || x < 0 || x > 1) return Set(out, kNaN);
  const double bt = BetaPowerTerm(a, b, x);
  double cf = 0;
  // The fraction converges quickly below this point; above it I_x(a,b) = 1 - I_(1-x)(b,a) is used,
  // and bt serves both since swapping a with b and x with 1 - x leaves it unchanged. For x = 0.5
  // and a = b = 1 the second branch gives 1 - 0.25 * 2 = 0.5.
  if (x < (a + 1.0) / (a + b + 2.0)) {
    if (!BetaContinuedFraction(x, a, b, &cf)) return false;
    return Set(out, bt * cf / a);
  }
  if (!BetaContinuedFraction(1.0 - x, b, a, &cf)) return false;
  return Set(out, 1.0 - bt * cf / b);
}

bool BetaInverseCdf(double p, double a, double b, double* out) {
  if (a < 0 || b < 0 || !(p >= 0 && p <= 1)) return Set(out, kNaN);
  if (p == 0) return Set(out, 0.0);
  if (p == 1) return Set(out, 1.0);
  // Newton iteration on RegIncompleteBeta, started at the mean of the distribution.
  double x = a / (a + b);
  // The negated comparison also replaces the NaN that a = b = 0 produces. Both limits keep the
  // start off 0 and 1, where the step formula degenerates.
  if (!(x >= 1.4901e-08)) x = 1.4901e-08;
  if (x > 0.999999985099) x = 0.999999985099;
  // Any value above the tolerance will do: it makes the test at the top of the loop fail the first
  // time.
  double step = 1.0;
  for (int i = 0; i < kNewtonSteps; ++i) {
    if (std::fabs(step) <= kNewtonTolerance * (x > 1 ? x : 1.0)) return Set(out, x);
    double f = 0;
    if (!RegIncompleteBeta(x, a, b, &f)) return false;
    // Newton step (F - p) / density, the density x^(a-1) (1-x)^(b-1) / B(a, b).
    step = (f - p) * (x * (1.0 - x)) / BetaPowerTerm(a, b, x);
    const double before = x;
    // A full step would reach 0 or go below it, so x is only divided by 8 and stays positive.
    if (step >= x) {
      x /= 8.0;
    } else {
      x -= step;
      // Overshooting 1 moves x seven eighths of the way there instead: from 0.6 it goes to 1 - 0.4
      // / 8 = 0.95.
      if (x >= 1.0) x = 1.0 - (1.0 - before) / 8.0;
    }
  }
  return false;
}

bool GammaInverseCdf(double p, double a, double b, double* out) {
  if (a < 0 || b < 0 || !(p >= 0 && p <= 1)) return Set(out, kNaN);
  if (p == 0) return Set(out, 0.0);
  // The distribution has no upper end, so no finite x reaches probability 1.
  if (p == 1) return Set(out, kInf);
  // The start in the units of x: near the mode for large shapes.
  double x = a > 1.1 ? b * (a - 1.0) : 0.1 * b;
  double step = 1.0;
  for (int i = 0; i < kNewtonSteps; ++i) {
    if (std::fabs(step) <= kNewtonTolerance * (x > 1 ? x : 1.0)) return Set(out, x);
    double f = 0;
    if (!RegIncompleteGamma(a, x / b, &f)) return false;
    // The divisor is the density at x, formed as in GammaDensityAt.
    step = (f - p) / (GammaPowerTerm(a, x / b) / x);
    const double next = x - step;
    // A step past zero halves x instead: x = 0.1 with a step of 0.3 continues from 0.05.
    x = next < 0 ? x / 2.0 : next;
  }
  return false;
}

bool GammaVariate(InterpreterContext* ctx, double a, double b, double* out) {
  if (a < 0 || b < 0) return Set(out, kNaN);
  double value = 0;
  // Shape 1 is the exponential distribution and takes a single draw.
  if (a == 1) {
    value = -std::log(Uniform(ctx));
  } else if (a < 1) {
    // Johnk's method.
    int trial = 1;
    for (;;) {
      // Each trial uses two draws, the one for x first. Once x + y <= 1 is met, x / (x + y) is
      // beta distributed with parameters a and 1 - a.
      const double x = std::pow(Uniform(ctx), 1.0 / a);
      const double y = std::pow(Uniform(ctx), 1.0 / (1.0 - a));
      if (x + y <= 1.0) {
        // The third draw is made only after acceptance; an exponential value times that beta value
        // has the gamma distribution of shape a.
        value = -std::log(Uniform(ctx)) * x / (x + y);
        break;
      }
      if (++trial >= kVariateTrials) return false;
    }
  } else {
    // Best's rejection method XG.
    const double c1 = a - 1.0;
    // c1 is the mode of the density and positive here, as log(x / c1) requires; c2 sets the spread
    // of the proposals around it.
    const double c2 = 3.0 * a - 0.75;
    int trial = 1;
    for (;;) {
      const double u = Uniform(ctx);
      // Drawn even when x turns out negative, so each trial uses exactly two draws.
      const double v = Uniform(ctx);
      const double w = u * (1.0 - u);
      const double y = std::sqrt(c2 / w) * (u - 0.5);
      const double x = c1 + y;
      if (x >= 0) {
        const double z = 64.0 * w * w * w * v * v;
        // The first test is a cheap sufficient condition that spares the logarithms; the second
        // decides the rest. For a = 3 and u = 0.5, y is 0, x is 2 and z is v^2, which passes at
        // once.
        if (z <= 1.0 - 2.0 * y * y / x || std::log(z) <= 2.0 * (c1 * std::log(x / c1) - y)) {
          value = x;
          break;
        }
      }
      if (++trial >= kVariateTrials) return false;
    }
  }
  // The loops work at scale 1, so b enters only here.
  return Set(out, value * b);
}

// A null inverse makes icdf answer kErrNotSupported, but random calls the variate without a null
// check, so each row needs one. Rows flagged true may omit parameters, which then default to 0 and
// 1. The last row's null name ends the search.
const DistributionRow kDistributionTable[] = {
    {"norm", "normal", 2, true, NormalDensity, NormalCdf, NormalInverse, NormalVariate},
    {"unif", "uniform", 2, true, UniformDensity, UniformCdf, UniformInverse, UniformVariate},
    {"chi2", "chisquare", 1, false, ChiSquareDensity, ChiSquareCdf, ChiSquareInverse,
     ChiSquareVariate},
    {"student", "t", 1, false, StudentDensity, StudentCdf, StudentInverse, StudentVariate},
    {"f", nullptr, 2, false, FDensity, FCdf, FInverse, FVariate},
    {"exp", "exponential", 1, false, ExponentialDensity, ExponentialCdf, nullptr,
     ExponentialVariate},
    {"beta", nullptr, 2, false, BetaDensity, BetaCdf, BetaInverse, BetaVariate},
    {"rayl", "rayleigh", 1, false, RayleighDensity, RayleighCdf, nullptr, RayleighVariate},
    {"cauchy", nullptr, 2, false, CauchyDensity, CauchyCdf, nullptr, CauchyVariate},
    {"chi", nullptr, 1, false, ChiDensity, ChiCdf, nullptr, ChiVariate},
    {"gamma", nullptr, 2, false, GammaDensity, GammaCdf, GammaInverse, GammaVariateOf},
    {"half-normal", nullptr, 1, false, HalfNormalDensity, HalfNormalCdf, nullptr,
     HalfNormalVariate},
    {"laplace", nullptr, 2, false, LaplaceDensity, LaplaceCdf, nullptr, LaplaceVariate},
    {"logn", "lognormal", 2, true, LognormalDensity, LognormalCdf, LognormalInverse,
     LognormalVariate},
    {"nakagami", nullptr, 2, false, NakagamiDensity, NakagamiCdf, nullptr, NakagamiVariate},
    {"weib", "weibull", 2, false, WeibullDensity, WeibullCdf, nullptr, WeibullVariate},
    {nullptr, nullptr, 0, false, nullptr, nullptr, nullptr, nullptr},
};

const DistributionRow* FindDistribution(const char* text, int length) {
  auto same = [&](const char* name) {
    // Comparing the length first means text needs no terminator and a mere prefix does not match;
    // a null second name matches nothing. Case matters.
    return name != nullptr && static_cast<int>(std::strlen(name)) == length &&
           std::memcmp(name, text, static_cast<size_t>(length)) == 0;
  };
  for (const DistributionRow* row = kDistributionTable; row->name != nullptr; ++row) {
    if (same(row->name) || same(row->otherName)) return row;
  }
  return nullptr;
}

}  // namespace kx
