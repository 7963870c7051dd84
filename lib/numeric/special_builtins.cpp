// The elementwise builtins of the special functions: the erf family, gamma,
// gammaln, factorial, gammainc, beta, betaln, hypot, nthroot and the
// coordinate conversions cart2pol, cart2sph, pol2cart and sph2cart.
//
// One-argument builtins overwrite their argument's real part and drop its
// imaginary part; the others push a result of the arguments' common size.
// The formulas live in special_functions.cpp.
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/special_functions.h"

namespace kx {

namespace {

// The member of the error function family a record computes.
enum class ErrorFamilyMember { kErf, kErfc, kErfcx, kErfinv, kErfcinv };

// The member of the gamma family a record computes.
enum class GammaFamilyMember { kGamma, kGammaln, kFactorial };

// beta's value or betaln's logarithm.
enum class BetaForm { kValue, kLogarithm };

// The coordinate conversion a record performs.
enum class CoordinateConversion { kCartToPol, kCartToSph, kPolToCart, kSphToCart };

// data points at the ErrorFamilyMember of the record.
bool ErrorFunctionOf(double x, const void* data, double* out) {
  // The five cases cover the whole enum, so *out is set for each member. Arguments outside a
  // function's domain give NaN, as erfinv(2) does, and are not reported as failures.
  switch (*static_cast<const ErrorFamilyMember*>(data)) {
    case ErrorFamilyMember::kErf: *out = ErrorFunction(x, ErrorFunctionKind::kErf); break;
    case ErrorFamilyMember::kErfc: *out = ErrorFunction(x, ErrorFunctionKind::kErfc); break;
    case ErrorFamilyMember::kErfcx: *out = ErrorFunction(x, ErrorFunctionKind::kErfcx); break;
    case ErrorFamilyMember::kErfinv: *out = InverseErrorFunction(x); break;
    case ErrorFamilyMember::kErfcinv: *out = InverseComplementaryErrorFunction(x); break;
  }
  return true;
}

// data points at the GammaFamilyMember of the record.
bool GammaOf(double x, const void* data, double* out) {
  switch (*static_cast<const GammaFamilyMember*>(data)) {
    // The flag chooses between gamma of x itself and the factorial, which is gamma of x + 1 with
    // NaN for negative or fractional x. For x = 5 the first gives 24 and the second 120.
    case GammaFamilyMember::kGamma: *out = GammaFunction(false, x); break;
    // Negative x gives NaN without a call. Zero passes the test and becomes +Inf, as -ln 0.
    case GammaFamilyMember::kGammaln: *out = x < 0 ? std::nan("") : LogGamma(x); break;
    case GammaFamilyMember::kFactorial: *out = GammaFunction(true, x); break;
  }
  return true;
}

// The two-argument builtins read both as doubles of a common size.
Status PushBinaryResult(InterpreterContext* ctx, ElementwiseArgs* args, double** out) {
  // Leaves the result on top of the two arguments, so callers finish by dropping those two values
  // from below it. *out may be used only when the status is zero.
  Status status = ReadElementwiseDoubles(ctx, 2, args);
  if (status == 0) status = PushElementwiseResult(ctx, *args, out);
  return status;
}

}  // namespace

// One function serves five builtins: the address in userData is matched against the selectors to
// find the member. An address that matches none ends the call before the argument is touched.
Status ApplyErrorFunction(InterpreterContext* ctx, int, int, void* userData) {
  ErrorFamilyMember member = ErrorFamilyMember::kErfcinv;
  if (!DecodeSelector<ErrorFamilyMember>(userData,
                                         {{&kSelErf, ErrorFamilyMember::kErf},
                                          {&kSelErfc, ErrorFamilyMember::kErfc},
                                          {&kSelErfcx, ErrorFamilyMember::kErfcx},
                                          {&kSelErfinv, ErrorFamilyMember::kErfinv},
                                          {&kSelErfcinv, ErrorFamilyMember::kErfcinv}},
                                         &member)) {
    return kErrIllegal;
  }
  // The callback gets a pointer to a local variable, which holds only while this call runs.
  return ApplyToTopInPlace(ctx, ErrorFunctionOf, &member);
}

// Works like ApplyErrorFunction, with the three gamma selectors and GammaOf as the callback.
Status ApplyGammaFunction(InterpreterContext* ctx, int, int, void* userData) {
  GammaFamilyMember member = GammaFamilyMember::kFactorial;
  if (!DecodeSelector<GammaFamilyMember>(userData,
                                         {{&kSelGamma, GammaFamilyMember::kGamma},
                                          {&kSelGammaln, GammaFamilyMember::kGammaln},
                                          {&kSelFactorial, GammaFamilyMember::kFactorial}},
                                         &member)) {
    return kErrIllegal;
  }
  return ApplyToTopInPlace(ctx, GammaOf, &member);
}

Status gammainc(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  double* out = nullptr;
  Status status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  for (int64_t k = 0; k < args.numel; ++k) {
    // The builtin takes x first and a second, while RegIncompleteGamma wants a first, hence the
    // swapped indices. For x = 1 and a = 1 the result is 1 - 1/e, about 0.632. One element that
    // runs out of iterations fails the whole call.
    if (!RegIncompleteGamma(args.Re(1, k), args.Re(0, k), &out[k])) return kErrNoConvergence;
    // A single element can take many steps: with a = 1e6 the cap is 100 + 10 * 1000 = 10100. The
    // poll between elements lets a non-zero status end a long loop early.
    status = PollElementLoop(ctx, k);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 2);
}

Status ApplyBetaFunction(InterpreterContext* ctx, int, int, void* userData) {
  // Has no initial value, which is sound because it is read only after the selector has been
  // decoded.
  BetaForm form;
  if (!DecodeSelector<BetaForm>(
          userData, {{&kSelBeta, BetaForm::kValue}, {&kSelBetaln, BetaForm::kLogarithm}}, &form)) {
    return kErrIllegal;
  }
  ElementwiseArgs args;
  double* out = nullptr;
  Status status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  const bool logarithm = form == BetaForm::kLogarithm;
  for (int64_t k = 0; k < args.numel; ++k) {
    const double a = args.Re(0, k), b = args.Re(1, k);
    // For a = 2 and b = 3, beta gives 1/12 and betaln gives ln(1/12), about -2.485. A negative
    // argument gives NaN in both forms.
    out[k] = logarithm ? LogBetaFunction(a, b) : BetaFunction(a, b);
  }
  return DropBelowResults(ctx, 1, 2);
}

Status hypot(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  double* out = nullptr;
  Status status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  const bool complex = args.im[0] != nullptr || args.im[1] != nullptr;
  for (int64_t k = 0; k < args.numel; ++k) {
    // The real parts come first so that a count of 2 takes just them. If either argument is
    // complex all four count: 1+1i with 1+1i gives sqrt(4) = 2.
    const double components[4] = {args.Re(0, k), args.Re(1, k), args.Im(0, k), args.Im(1, k)};
    out[k] = HypotOfComponents(components, complex ? 4 : 2);
  }
  return DropBelowResults(ctx, 1, 2);
}

Status nthroot(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  double* out = nullptr;
  Status status = PushBinaryResult(ctx, &args, &out);
  if (status != 0) return status;
  // Argument 0 is the radicand and argument 1 the degree. A negative radicand has a real root for
  // odd integer degrees: -8 with 3 gives -2, while -8 with 2 gives NaN.
  for (int64_t k = 0; k < args.numel; ++k) out[k] = RealNthRoot(args.Re(0, k), args.Re(1, k));
  return DropBelowResults(ctx, 1, 2);
}

// cart2pol, cart2sph, pol2cart and sph2cart: the outputs asked for, the
// first always, pushed last first.
Status ConvertCoordinates(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  CoordinateConversion kind = CoordinateConversion::kSphToCart;
  if (!DecodeSelector<CoordinateConversion>(userData,
                                            {{&kSelCartToPol, CoordinateConversion::kCartToPol},
                                             {&kSelCartToSph, CoordinateConversion::kCartToSph},
                                             {&kSelPolToCart, CoordinateConversion::kPolToCart},
                                             {&kSelSphToCart, CoordinateConversion::kSphToCart}},
                                            &kind)) {
    return kErrIllegal;
  }
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, nargin, &args);
  if (status != 0) return status;
  // No conversion has more than three outputs, so a larger request is cut to 3.
  const int outputs = OutputsWanted(nargout) > 3 ? 3 : OutputsWanted(nargout);
  // Counting down leaves output 0 on top of the stack. Every pass computes one output for all
  // elements and reads the inputs again, so the arguments must stay in place until the final drop.
  for (int o = outputs - 1; o >= 0; --o) {
    double* out = nullptr;
    status = PushElementwiseResult(ctx, args, &out);
    if (status != 0) return status;
    for (int64_t k = 0; k < args.numel; ++k) {
      const double a = args.Re(0, k);
      const double b = args.Re(1, k);
      // With two arguments the third coordinate counts as 0, which is also what the polar
      // conversions then return as their third output.
      const double c = nargin > 2 ? args.Re(2, k) : 0.0;
      double v = 0;
      switch (kind) {
        case CoordinateConversion::kCartToPol:
          // The third coordinate passes through unchanged. For (3, 4) the angle is atan2(4, 3),
          // about 0.927, and the radius 5.
          v = o == 0 ? std::atan2(b, a) : o == 1 ? std::sqrt(a * a + b * b) : c;
          break;
        case CoordinateConversion::kCartToSph:
          if (o == 0) {
            v = std::atan2(b, a);
          } else if (o == 1) {
            v = std::atan(c / std::sqrt(a * a + b * b));
            // At the origin the quotient is 0/0, and the elevation is set to 0. On the axis above
            // it, c = 2 gives 2/0 = +Inf and atan yields pi/2 without special care.
            if (std::isnan(v)) v = 0.0;
          } else {
            v = std::sqrt(a * a + b * b + c * c);
          }
          break;
        case CoordinateConversion::kPolToCart:
          // Here a is the angle and b the radius: pi/2 and 2 give x near 0 and y = 2.
          v = o == 0 ? b * std::cos(a) : o == 1 ? b * std::sin(a) : c;
          break;
        case CoordinateConversion::kSphToCart:  // azimuth, elevation, r
          // Elevation is measured from the x-y plane, not from the z axis, so z takes the sine:
          // elevation pi/2 with r = 1 gives z = 1 and x and y near 0.
          v = o == 0   ? c * std::cos(b) * std::cos(a)
              : o == 1 ? c * std::cos(b) * std::sin(a)
                       : c * std::sin(b);
          break;
      }
      out[k] = v;
    }
  }
  // Removes the nargin inputs from under the outputs, which keep their order.
  return DropBelowResults(ctx, outputs, nargin);
}

}  // namespace kx
