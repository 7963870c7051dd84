// The elementwise builtins of the special functions: the erf family, gamma,
// gammaln, factorial, gammainc, beta, betaln, hypot, nthroot and the
// coordinate conversions cart2pol, cart2sph, pol2cart and sph2cart.
//
// One-argument builtins overwrite their argument's real part and drop its
// imaginary part; the others push a result of the arguments' common size.
// The formulas live in special_functions.cpp.
#include <cmath>

#include "engine/core/args.h"
#include "engine/core/push.h"
#include "engine/core/status.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/special_functions.h"

namespace kx {

namespace {

bool ErrorFunctionOf(double x, const void* data, double* out) {
  const char letter = SelectorOf(data);
  switch (letter) {
    case kSelErf: *out = ErrorFunction(x, ErrorFunctionKind::kErf); break;
    case kSelErfc: *out = ErrorFunction(x, ErrorFunctionKind::kErfc); break;
    case kSelErfcx: *out = ErrorFunction(x, ErrorFunctionKind::kErfcx); break;
    case kSelErfinv: *out = InverseErrorFunction(x); break;
    default: *out = InverseComplementaryErrorFunction(x); break;
  }
  return true;
}

bool GammaOf(double x, const void* data, double* out) {
  switch (SelectorOf(data)) {
    case kSelGamma: *out = GammaFunction(false, x); break;
    case kSelGammaln: *out = x < 0 ? std::nan("") : LogGamma(x); break;
    default: *out = GammaFunction(true, x); break;
  }
  return true;
}

// The two-argument builtins read both as doubles of a common size.
int PushBinaryResult(InterpreterContext* ctx, ElementwiseArgs* args, double** out) {
  int status = ReadElementwiseDoubles(ctx, 2, args);
  if (status == 0) status = PushElementwiseResult(ctx, *args, out);
  return status;
}

}  // namespace

int ApplyErrorFunction(InterpreterContext* ctx, int, int, void* userData) {
  return ApplyToTopInPlace(ctx, ErrorFunctionOf, userData);
}

int ApplyGammaFunction(InterpreterContext* ctx, int, int, void* userData) {
  return ApplyToTopInPlace(ctx, GammaOf, userData);
}

int gammainc(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  double* out = nullptr;
  int status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  for (int64_t k = 0; k < args.numel; ++k) {
    if (!RegIncompleteGamma(args.Re(1, k), args.Re(0, k), &out[k])) return kErrNoConvergence;
    status = PollElementLoop(ctx, k);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 2);
}

int ApplyBetaFunction(InterpreterContext* ctx, int, int, void* userData) {
  ElementwiseArgs args;
  double* out = nullptr;
  int status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  const bool logarithm = SelectorOf(userData) == kSelBetaln;
  for (int64_t k = 0; k < args.numel; ++k) {
    const double a = args.Re(0, k), b = args.Re(1, k);
    out[k] = logarithm ? LogBetaFunction(a, b) : BetaFunction(a, b);
  }
  return DropBelowResults(ctx, 1, 2);
}

int hypot(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  double* out = nullptr;
  int status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  const bool complex = args.im[0] != nullptr || args.im[1] != nullptr;
  for (int64_t k = 0; k < args.numel; ++k) {
    const double components[4] = {args.Re(0, k), args.Re(1, k), args.Im(0, k), args.Im(1, k)};
    out[k] = HypotOfComponents(components, complex ? 4 : 2);
  }
  return DropBelowResults(ctx, 1, 2);
}

int nthroot(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  double* out = nullptr;
  int status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  for (int64_t k = 0; k < args.numel; ++k) out[k] = RealNthRoot(args.Re(0, k), args.Re(1, k));
  return DropBelowResults(ctx, 1, 2);
}

// cart2pol (selector p), cart2sph (s), pol2cart (P), sph2cart (S): the
// outputs asked for, the first always, pushed last first.
int ConvertCoordinates(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  const char kind = SelectorOf(userData);
  ElementwiseArgs args;
  int status = ReadElementwiseDoubles(ctx, nargin, &args);
  if (status != 0) return status;
  const int outputs = OutputsWanted(nargout) > 3 ? 3 : OutputsWanted(nargout);
  for (int o = outputs - 1; o >= 0; --o) {
    double* out = nullptr;
    status = PushElementwiseResult(ctx, args, &out);
    if (status != 0) return status;
    for (int64_t k = 0; k < args.numel; ++k) {
      const double a = args.Re(0, k);
      const double b = args.Re(1, k);
      const double c = nargin > 2 ? args.Re(2, k) : 0.0;
      double v = 0;
      switch (kind) {
        case kSelCartToPol:
          v = o == 0 ? std::atan2(b, a) : o == 1 ? std::sqrt(a * a + b * b) : c;
          break;
        case kSelCartToSph:
          if (o == 0) {
            v = std::atan2(b, a);
          } else if (o == 1) {
            v = std::atan(c / std::sqrt(a * a + b * b));
            if (std::isnan(v)) v = 0.0;
          } else {
            v = std::sqrt(a * a + b * b + c * c);
          }
          break;
        case kSelPolToCart:
          v = o == 0 ? b * std::cos(a) : o == 1 ? b * std::sin(a) : c;
          break;
        default:  // sph2cart: azimuth, elevation, r
          v = o == 0   ? c * std::cos(b) * std::cos(a)
              : o == 1 ? c * std::cos(b) * std::sin(a)
                       : c * std::sin(b);
          break;
      }
      out[k] = v;
    }
  }
  return DropBelowResults(ctx, outputs, nargin);
}

}  // namespace kx
