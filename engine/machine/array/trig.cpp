// Circular and hyperbolic functions with their inverses and reciprocals,
// sinc and atan2, on double arrays (in place, except atan2), and the degree
// builtins (sind ... acscd, atan2d). Inverse functions switch a real array to
// complex at its first element outside their real domain.
//
// Each function is a small record of two rules, one for real and one for
// complex elements; the element loop is a template on it.
#include <cmath>

#include "engine/machine/convert.h"
#include "engine/math/elementary.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/complex_math.h"

namespace kx {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

Complex Divide(Complex a, Complex b) { return ScaledDivide(a.re, a.im, b.re, b.im); }
Complex Scale(Complex z, double f) { return {z.re * f, z.im * f}; }

// --- function records ------------------------------------------------------------------------
// Real(x, outside, im): the real rule; sets *outside and *im for an argument
// outside the real domain. OfComplex(z): the complex rule.

struct SinFn {
  static constexpr ElementaryFunction kArrayKernel = ElementaryFunction::kSin;
  static double Real(double x, bool*, double*) { return ElementarySin(x); }
  static Complex OfComplex(Complex z) { return ComplexSin(z); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexCsc(z); }
};
struct CosFn {
  static constexpr ElementaryFunction kArrayKernel = ElementaryFunction::kCos;
  static double Real(double x, bool*, double*) { return ElementaryCos(x); }
  static Complex OfComplex(Complex z) { return ComplexCos(z); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexSec(z); }
};
struct TanFn {
  static double Real(double x, bool*, double*) { return std::tan(x); }
  static Complex OfComplex(Complex z) { return ComplexTan(z); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexCot(z); }
};
struct SincFn {
  static double Real(double x, bool*, double*) {
    if (x == 0) return 1.0;
    const double t = kPi * x;
    return ElementarySin(t) / t;
  }
  static Complex OfComplex(Complex z) {
    const Complex w = Scale(z, kPi);
    if (w.re == 0 && w.im == 0) return {1.0, 0.0};
    return Divide(ComplexSin(w), w);
  }
};

// An inverse function whose real rule may leave the real domain, from its
// real and complex rules (complex_math.h).
template <double (*RealRule)(double, bool*, double*), Complex (*ComplexRule)(Complex)>
struct InverseFn {
  static double Real(double x, bool* outside, double* im) { return RealRule(x, outside, im); }
  static Complex OfComplex(Complex z) { return ComplexRule(z); }
};
using AsinFn = InverseFn<RealAsin, ComplexAsin>;
using AcosFn = InverseFn<RealAcos, ComplexAcos>;
struct AtanFn {
  static double Real(double x, bool*, double*) { return std::atan(x); }
  static Complex OfComplex(Complex z) { return ComplexAtan(z); }
};

// The inverse functions of the reciprocals (asec x = acos(1/x) and the
// others) from x itself.
using AsecFn = InverseFn<RealAsec, ComplexAsec>;
using AcscFn = InverseFn<RealAcsc, ComplexAcsc>;
struct AcotFn {
  static double Real(double x, bool*, double*) { return std::atan(1 / x); }
  static Complex OfComplex(Complex z) { return ComplexAcot(z); }
};
using AsechFn = InverseFn<RealAsech, ComplexAsech>;
struct AcschFn {
  static double Real(double x, bool*, double*) { return RealAcsch(x); }
  static Complex OfComplex(Complex z) { return ComplexAcsch(z); }
};
using AcothFn = InverseFn<RealAcoth, ComplexAcoth>;

// Hyperbolic rules. Real arguments take the platform's functions, which
// hold over the whole range (no e^x that overflows, no x^2 that overflows,
// no cancellation for small x).
struct SinhFn {
  static double Real(double x, bool*, double*) { return std::sinh(x); }
  static Complex OfComplex(Complex z) { return ComplexSinh(z); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexCsch(z); }
};
struct CoshFn {
  static double Real(double x, bool*, double*) { return std::cosh(x); }
  static Complex OfComplex(Complex z) { return ComplexCosh(z); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexSech(z); }
};
struct TanhFn {
  static double Real(double x, bool*, double*) { return std::tanh(x); }
  static Complex OfComplex(Complex z) { return ComplexTanh(z); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexCoth(z); }
};
struct AsinhFn {
  static double Real(double x, bool*, double*) { return std::asinh(x); }
  static Complex OfComplex(Complex z) { return ComplexAsinh(z); }
};
struct AcoshFn {
  // Below 1 the value is complex: i acos(x) on [-1, 1), acosh(|x|) + i pi
  // below -1 (the principal value, real part not negative); NaN gives
  // NaN + NaN i.
  static double Real(double x, bool* outside, double* im) {
    if (x >= 1) return std::acosh(x);
    *outside = true;
    if (x >= -1) {
      *im = std::acos(x);
      return 0.0;
    }
    if (x < -1) {
      *im = kPi;
      return std::acosh(-x);
    }
    *im = x;
    return x;
  }
  static Complex OfComplex(Complex z) { return ComplexAcosh(z); }
};

// Beyond 1 the real part of atanh is the half log of (1 + x)/(x - 1), taken
// as log1p(2/(|x| - 1)) with the sign of x so that it keeps its digits for
// large |x|; the imaginary part is pi/2.
using AtanhFn = InverseFn<RealAtanh, ComplexAtanh>;

// Degree forms: exact zeros at the multiples where the value is 0.
struct SindFn {
  static double Real(double x, bool*, double*) {
    if (std::fmod(x, 180.0) == 0) return 0.0;
    return ElementarySin(x * kDegToRad);
  }
  static Complex OfComplex(Complex z) { return ComplexSin(Scale(z, kDegToRad)); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexCsc(Scale(z, kDegToRad)); }
};
struct CosdFn {
  static double Real(double x, bool*, double*) {
    if (std::fmod(std::fabs(x), 180.0) == 90) return 0.0;
    return ElementaryCos(x * kDegToRad);
  }
  static Complex OfComplex(Complex z) { return ComplexCos(Scale(z, kDegToRad)); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexSec(Scale(z, kDegToRad)); }
};
struct TandFn {
  static double Real(double x, bool*, double*) {
    if (std::fmod(x, 180.0) == 0) return 0.0;
    return std::tan(x * kDegToRad);
  }
  static Complex OfComplex(Complex z) { return ComplexTan(Scale(z, kDegToRad)); }
  static Complex ReciprocalOfComplex(Complex z) { return ComplexCot(Scale(z, kDegToRad)); }
};
// An inverse function in degrees from its record Fn in radians: outside the
// real domain the real part (0, ±π/2 or π) in exact degrees.
template <class Fn>
struct DegreesFn {
  static double Real(double x, bool* outside, double* im) {
    const double r = Fn::Real(x, outside, im);
    if (!*outside) return r * kRadToDeg;
    *im *= kRadToDeg;
    if (r == 0) return 0.0;
    return r == kPi ? 180.0 : std::copysign(90.0, r);
  }
  static Complex OfComplex(Complex z) { return Scale(Fn::OfComplex(z), kRadToDeg); }
};

// --- element loop ----------------------------------------------------------------------------

// Applies Fn to the top double array in place, inverting each result
// (invertResult).
template <class Fn>
Status ApplyToTop(InterpreterContext* ctx, bool invertResult) {
  ArrayView v;
  Status status = ReadTopDoubleArray(ctx, &v);
  if (status != 0) return status;
  double* re = static_cast<double*>(v.real);
  double* im = static_cast<double*>(v.imag);
  int64_t end = 0;
  if (im != nullptr) {
    for (int64_t i = 0; i < v.numel; ++i) {
      if (i == end && (status = NextElementBlock(ctx, i, v.numel, &end)) != 0) return status;
      const Complex z{re[i], im[i]};
      Complex w;
      if constexpr (requires { Fn::ReciprocalOfComplex(z); }) {
        w = invertResult ? Fn::ReciprocalOfComplex(z) : Fn::OfComplex(z);
      } else {
        w = Fn::OfComplex(z);
        if (invertResult) w = Reciprocal(w);
      }
      re[i] = w.re;
      im[i] = w.im;
    }
    return kOk;
  }
  if constexpr (requires { Fn::kArrayKernel; }) {
    // A real array runs through the array kernel at once (the same bits as
    // one element at a time).
    for (int64_t start = 0; start < v.numel; start = end) {
      if ((status = NextElementBlock(ctx, start, v.numel, &end)) != 0) return status;
      ElementaryArray(Fn::kArrayKernel, re + start, re + start, end - start);
      if (invertResult) {
        for (int64_t i = start; i < end; ++i) re[i] = 1 / re[i];
      }
    }
    return kOk;
  }
  return ApplyRealLeavingTheRealDomain(ctx, re, v.numel,
                                       [invertResult](double x, bool* outside, double* imaginary) {
                                         const double w = Fn::Real(x, outside, imaginary);
                                         return invertResult ? 1 / w : w;
                                       });
}

Status Atan2Scaled(InterpreterContext* ctx, double factor) {
  ArrayView y;
  ArrayView x;
  Status status = ReadArrayView(ctx, 1, &y);
  if (status == 0) status = ReadArrayView(ctx, 0, &x);
  if (status != 0) return AsArgTypeError(status);
  if (y.cls != ArrayClass::kDouble || x.cls != ArrayClass::kDouble) return kErrWrongArgType;
  ElementwiseShape shape;
  status = CommonElementwiseShape(y, x, &shape);
  if (status != 0) return status;
  double* out = nullptr;
  status = AllocDoubleArray(ctx, shape.ndims, shape.dims, &out, nullptr);
  if (status != 0) return status;
  const double* yr = static_cast<const double*>(y.real);
  const double* xr = static_cast<const double*>(x.real);
  const bool yScalar = y.numel == 1;
  const bool xScalar = x.numel == 1;
  for (int64_t i = 0; i < shape.numel; ++i) {
    const double r = std::atan2(yr[yScalar ? 0 : i], xr[xScalar ? 0 : i]);
    out[i] = factor == 1 ? r : r * factor;
  }
  return DropBelowResults(ctx, 1, 2);
}

}  // namespace

Status ApplyTrigFunction(InterpreterContext* ctx, TrigFunction function) {
  // The reciprocal forms invert the result.
  switch (function) {
    case TrigFunction::kSin: return ApplyToTop<SinFn>(ctx, false);
    case TrigFunction::kCos: return ApplyToTop<CosFn>(ctx, false);
    case TrigFunction::kTan: return ApplyToTop<TanFn>(ctx, false);
    case TrigFunction::kSec: return ApplyToTop<CosFn>(ctx, true);
    case TrigFunction::kCsc: return ApplyToTop<SinFn>(ctx, true);
    case TrigFunction::kCot: return ApplyToTop<TanFn>(ctx, true);
    case TrigFunction::kAsin: return ApplyToTop<AsinFn>(ctx, false);
    case TrigFunction::kAcos: return ApplyToTop<AcosFn>(ctx, false);
    case TrigFunction::kAtan: return ApplyToTop<AtanFn>(ctx, false);
    case TrigFunction::kAsec: return ApplyToTop<AsecFn>(ctx, false);
    case TrigFunction::kAcsc: return ApplyToTop<AcscFn>(ctx, false);
    case TrigFunction::kAcot: return ApplyToTop<AcotFn>(ctx, false);
    case TrigFunction::kSinc: return ApplyToTop<SincFn>(ctx, false);
  }
  return kErrIllegal;
}

Status ApplyHyperbolicFunction(InterpreterContext* ctx, HyperbolicFunction function) {
  switch (function) {
    case HyperbolicFunction::kSinh: return ApplyToTop<SinhFn>(ctx, false);
    case HyperbolicFunction::kCosh: return ApplyToTop<CoshFn>(ctx, false);
    case HyperbolicFunction::kTanh: return ApplyToTop<TanhFn>(ctx, false);
    case HyperbolicFunction::kSech: return ApplyToTop<CoshFn>(ctx, true);
    case HyperbolicFunction::kCsch: return ApplyToTop<SinhFn>(ctx, true);
    case HyperbolicFunction::kCoth: return ApplyToTop<TanhFn>(ctx, true);
    case HyperbolicFunction::kAsinh: return ApplyToTop<AsinhFn>(ctx, false);
    case HyperbolicFunction::kAcosh: return ApplyToTop<AcoshFn>(ctx, false);
    case HyperbolicFunction::kAtanh: return ApplyToTop<AtanhFn>(ctx, false);
    case HyperbolicFunction::kAsech: return ApplyToTop<AsechFn>(ctx, false);
    case HyperbolicFunction::kAcsch: return ApplyToTop<AcschFn>(ctx, false);
    case HyperbolicFunction::kAcoth: return ApplyToTop<AcothFn>(ctx, false);
  }
  return kErrIllegal;
}

Status atan2(InterpreterContext* ctx) { return Atan2Scaled(ctx, 1.0); }

Status ApplyDegreeTrig(InterpreterContext* ctx, int nargin, int nargout, DegreeTrig function) {
  (void)nargout;
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  switch (function) {
    case DegreeTrig::kSin: return ApplyToTop<SindFn>(ctx, false);
    case DegreeTrig::kCos: return ApplyToTop<CosdFn>(ctx, false);
    case DegreeTrig::kTan: return ApplyToTop<TandFn>(ctx, false);
    case DegreeTrig::kCsc: return ApplyToTop<SindFn>(ctx, true);
    case DegreeTrig::kSec: return ApplyToTop<CosdFn>(ctx, true);
    case DegreeTrig::kCot: return ApplyToTop<TandFn>(ctx, true);
  }
  return kErrIllegal;
}

Status ApplyInverseDegreeTrig(InterpreterContext* ctx, int nargin, int nargout,
                              DegreeTrig function) {
  (void)nargout;
  if (nargin != 1) return nargin < 1 ? kErrTooFewArgin : kErrTooManyArgin;
  switch (function) {
    case DegreeTrig::kSin: return ApplyToTop<DegreesFn<AsinFn>>(ctx, false);
    case DegreeTrig::kCos: return ApplyToTop<DegreesFn<AcosFn>>(ctx, false);
    case DegreeTrig::kTan: return ApplyToTop<DegreesFn<AtanFn>>(ctx, false);
    case DegreeTrig::kCsc: return ApplyToTop<DegreesFn<AcscFn>>(ctx, false);
    case DegreeTrig::kSec: return ApplyToTop<DegreesFn<AsecFn>>(ctx, false);
    case DegreeTrig::kCot: return ApplyToTop<DegreesFn<AcotFn>>(ctx, false);
  }
  return kErrIllegal;
}

Status atan2d(InterpreterContext* ctx, int nargin, int nargout) {
  (void)nargout;
  if (nargin != 2) return nargin < 2 ? kErrTooFewArgin : kErrTooManyArgin;
  return Atan2Scaled(ctx, kRadToDeg);
}

// The doors of the trigonometric and hyperbolic functions: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kTrigDoors[] = {
    Door("atan2", kOpAtan2, 18, 2, 1, DOOR_OPERATION(atan2(ctx))),
    Door("sin", kOpSin, 224, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kSin))),
    Door("cos", kOpCos, 36, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kCos))),
    Door("tan", kOpTan, 257, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kTan))),
    Door("sec", kOpSec, 217, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kSec))),
    Door("csc", kOpCsc, 42, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kCsc))),
    Door("cot", kOpCot, 38, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kCot))),
    Door("asin", kOpAsin, 14, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kAsin))),
    Door("acos", kOpAcos, 1, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kAcos))),
    Door("atan", kOpAtan, 17, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kAtan))),
    Door("asec", kOpAsec, 12, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kAsec))),
    Door("acsc", kOpAcsc, 5, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kAcsc))),
    Door("acot", kOpAcot, 3, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kAcot))),
    Door("sinc", kOpSinc, 225, 1, 1, DOOR_OPERATION(ApplyTrigFunction(ctx, TrigFunction::kSinc))),
    Door("sinh", kOpSinh, 227, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kSinh))),
    Door("cosh", kOpCosh, 37, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCosh))),
    Door("tanh", kOpTanh, 258, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kTanh))),
    Door("sech", kOpSech, 218, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kSech))),
    Door("csch", kOpCsch, 43, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCsch))),
    Door("coth", kOpCoth, 39, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kCoth))),
    Door("asinh", kOpAsinh, 15, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAsinh))),
    Door("acosh", kOpAcosh, 2, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcosh))),
    Door("atanh", kOpAtanh, 19, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAtanh))),
    Door("asech", kOpAsech, 13, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAsech))),
    Door("acsch", kOpAcsch, 6, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcsch))),
    Door("acoth", kOpAcoth, 4, 1, 1,
         DOOR_OPERATION(ApplyHyperbolicFunction(ctx, HyperbolicFunction::kAcoth))),
};

constinit const OperationDoorSet kTrigDoorSet = DoorSetOf(kTrigDoors);

}  // namespace kx
