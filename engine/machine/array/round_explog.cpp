// Rounding (fix, floor, ceil, round, roundn) and the exponential family
// (exp, expm1, log, log10, log1p, log2, sqrt, reallog, realsqrt) on double
// arrays, in place. A real array switches to complex at its first element
// outside a function's real domain; the logarithms use the natural log
// scaled by stored constants, so that their last digits are fixed.
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/machine/convert.h"
#include "engine/status/kernel_stop.h"
#include "engine/math/elementary.h"
#include "engine/math/processor.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/complex_math.h"
#include "engine/machine/array/real_rules.h"

namespace kx {

namespace {

constexpr double kInvLn10 = 0.4342944819032518;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kPiInvLn10 = 1.3643763538418412;
constexpr double kPiInvLn2 = 4.532360141827194;

template <class Rule>
void RoundLoop(const double* x, double* y, int64_t count) {
  for (int64_t i = 0; i < count; ++i) y[i] = Rule::Apply(x[i]);
}
struct FixRule {
  static double Apply(double x) { return std::trunc(x); }
#if defined(__x86_64__)
  __attribute__((target("avx"))) static __m256d Apply(__m256d x) {
    return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
#endif
};
struct FloorRule {
  static double Apply(double x) { return std::floor(x); }
#if defined(__x86_64__)
  __attribute__((target("avx"))) static __m256d Apply(__m256d x) {
    return _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  }
#endif
};
struct CeilRule {
  static double Apply(double x) { return std::ceil(x); }
#if defined(__x86_64__)
  __attribute__((target("avx"))) static __m256d Apply(__m256d x) {
    return _mm256_round_pd(x, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  }
#endif
};
// RoundHalfUp without a branch on the fraction, which random data would
// mispredict half the time: floor(x) plus 1 or −0 (−0 keeps the floor's
// own sign where it is zero, as RoundHalfUp's plain floor does), chosen by
// the bits. Beyond 2^52 (and for Inf and NaN) x itself.
struct RoundRule {
  static double Apply(double x) {
    if (!(std::fabs(x) < 0x1p52)) return x;
    const double f = std::floor(x);
    const uint64_t up = (x - f >= 0.5) ? 1 : 0;
    constexpr uint64_t kOne = 0x3FF0000000000000;
    constexpr uint64_t kMinusZero = 0x8000000000000000;
    const uint64_t bits = kMinusZero ^ ((kOne ^ kMinusZero) & (0 - up));
    double step = 0;
    std::memcpy(&step, &bits, sizeof step);
    return f + step;
  }
#if defined(__x86_64__)
  // The same steps on four elements, the choices made with bit masks (the
  // compiler turns a blend on a compare into a branch on each lane, which
  // random data mispredicts): the step is −0 with the bits of 1 ^ −0 (that
  // is, of −1) added where up.
  __attribute__((target("avx"))) static __m256d Apply(__m256d x) {
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const __m256d keep = _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1p52), _CMP_NLT_UQ);
    const __m256d f = _mm256_round_pd(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d up = _mm256_cmp_pd(_mm256_sub_pd(x, f), _mm256_set1_pd(0.5), _CMP_GE_OQ);
    const __m256d step =
        _mm256_xor_pd(_mm256_set1_pd(-0.0), _mm256_and_pd(up, _mm256_set1_pd(-1.0)));
    return _mm256_or_pd(_mm256_and_pd(keep, x), _mm256_andnot_pd(keep, _mm256_add_pd(f, step)));
  }
#endif
};

#if defined(__x86_64__)
// With AVX the rounding is one instruction on four elements, where the
// baseline calls the C library's floor for each: exact either way, so the
// bits are the same.
template <class Rule>
__attribute__((target("avx"))) void RoundLoopAvx(const double* x, double* y, int64_t count) {
  int64_t i = 0;
  for (; i + 4 <= count; i += 4) _mm256_storeu_pd(y + i, Rule::Apply(_mm256_loadu_pd(x + i)));
  for (; i < count; ++i) y[i] = Rule::Apply(x[i]);
}
#endif

template <class Rule>
void RoundParts(const double* x, double* y, int64_t count) {
#if defined(__x86_64__)
  if (ProcessorHasAvx()) {
    RoundLoopAvx<Rule>(x, y, count);
    return;
  }
#endif
  RoundLoop<Rule>(x, y, count);
}

Complex ComplexExpLog(ExpLogFunction function, Complex z) {
  switch (function) {
    case ExpLogFunction::kExp: return ComplexExp(z);
    case ExpLogFunction::kExpm1: return ComplexExpm1(z);
    case ExpLogFunction::kLog: return ComplexLog(z);
    case ExpLogFunction::kLog10: {
      const Complex l = ComplexLog(z);
      return {l.re * kInvLn10, l.im * kInvLn10};
    }
    case ExpLogFunction::kLog2: {
      const Complex l = ComplexLog(z);
      return {l.re * kInvLn2, l.im * kInvLn2};
    }
    case ExpLogFunction::kLog1p: return ComplexLog1p(z);
    default:  // kSqrt
      return ComplexSqrt(z);
  }
}

// Real rules; *outside is set for an argument outside the real domain, whose
// result then has the imaginary part *im.
double RealExpLog(ExpLogFunction function, double x, bool* outside, double* im) {
  *outside = false;
  switch (function) {
    case ExpLogFunction::kExp:
      return ElementaryExp(x);
    case ExpLogFunction::kExpm1: return RealExpm1(x);
    case ExpLogFunction::kLog:
    case ExpLogFunction::kLog10:
    case ExpLogFunction::kLog2: {
      const bool natural = function == ExpLogFunction::kLog;
      const bool decimal = function == ExpLogFunction::kLog10;
      if (!(x < 0)) {
        const double r = ElementaryLog(x);
        return natural ? r : r * (decimal ? kInvLn10 : kInvLn2);
      }
      *outside = true;
      const double r = ElementaryLog(-x);
      if (natural) {
        *im = kPi;
        return r;
      }
      *im = decimal ? kPiInvLn10 : kPiInvLn2;
      return r * (decimal ? kInvLn10 : kInvLn2);
    }
    case ExpLogFunction::kLog1p: {
      const double r = RealLog1p(x, im);
      *outside = x < -1;
      return r;
    }
    default:  // kSqrt
      if (!(x < 0)) return std::sqrt(x);
      *outside = true;
      *im = std::sqrt(-x);
      return 0.0;
  }
}

bool AnyNegative(const double* x, int64_t count) {
  bool negative = false;
  for (int64_t i = 0; i < count; ++i) negative |= x[i] < 0;
  return negative;
}

}  // namespace

Status RoundElementwise(InterpreterContext* ctx, Rounding rounding) {
  if (rounding > Rounding::kRound) return kErrIllegal;
  ArrayView v;
  Status status = ReadTopDoubleArray(ctx, &v);
  if (status != 0) return status;
  // The argument's own cells take the result, or, for a value shared with
  // a variable, cells of a new value of its shape.
  const double* x = static_cast<const double*>(v.real);
  double* y = nullptr;
  status = ResultCellsLike(ctx, v, &y);
  if (status != 0) return status;
  const int64_t count = v.numel * (v.complex ? 2 : 1);  // imaginary parts follow the real ones
  switch (rounding) {
    case Rounding::kFix: RoundParts<FixRule>(x, y, count); break;
    case Rounding::kFloor: RoundParts<FloorRule>(x, y, count); break;
    case Rounding::kCeil: RoundParts<CeilRule>(x, y, count); break;
    case Rounding::kRound: RoundParts<RoundRule>(x, y, count); break;
  }
  return y == x ? kOk : DropBelowResults(ctx, 1, 1);
}

Status ApplyExpLogSqrt(InterpreterContext* ctx, ExpLogFunction function) {
  if (function > ExpLogFunction::kSqrt) return kErrIllegal;
  ArrayView v;
  Status status = ReadTopDoubleArray(ctx, &v);
  if (status != 0) return status;
  double* re = static_cast<double*>(v.real);
  double* im = static_cast<double*>(v.imag);
  int64_t end = 0;
  if (im != nullptr) {
    for (int64_t i = 0; i < v.numel; ++i) {
      if (i == end && (status = NextElementBlock(ctx, i, v.numel, &end)) != 0) return status;
      const Complex r = ComplexExpLog(function, {re[i], im[i]});
      re[i] = r.re;
      im[i] = r.im;
    }
    return kOk;
  }
  if (function == ExpLogFunction::kExp) {
    ElementaryArray(ElementaryFunction::kExp, re, re, v.numel);
    return kOk;
  }
  const bool logarithm = function == ExpLogFunction::kLog ||
                         function == ExpLogFunction::kLog10 || function == ExpLogFunction::kLog2;
  if (logarithm && !AnyNegative(re, v.numel)) {
    // The logarithms of an array that stays real run through the array
    // kernel at once (the same bits as one element at a time).
    ElementaryArray(ElementaryFunction::kLog, re, re, v.numel);
    if (function != ExpLogFunction::kLog) {
      const double scale = function == ExpLogFunction::kLog10 ? kInvLn10 : kInvLn2;
      for (int64_t i = 0; i < v.numel; ++i) re[i] *= scale;
    }
    return kOk;
  }
  return ApplyRealLeavingTheRealDomain(ctx, re, v.numel,
                                       [function](double x, bool* outside, double* imaginary) {
                                         return RealExpLog(function, x, outside, imaginary);
                                       });
}

Status ApplyRealLogSqrt(InterpreterContext* ctx, RealOnlyFunction function) {
  if (function > RealOnlyFunction::kRealSqrt) return kErrIllegal;
  Status status = DropImaginaryPart(ctx);
  if (status != 0) return AsArgTypeError(status);
  ArrayView v;
  status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.cls != ArrayClass::kDouble) return kErrWrongType;  // single precision
  double* x = static_cast<double*>(v.real);
  if (function == RealOnlyFunction::kRealLog) {
    ElementaryArray(ElementaryFunction::kLog, x, x, v.numel);
  } else {
    for (int64_t i = 0; i < v.numel; ++i) x[i] = std::sqrt(x[i]);
  }
  return kOk;
}

Status roundn(InterpreterContext* ctx) {
  ArrayView x;
  ArrayView n;
  Status status = ReadArrayView(ctx, 1, &x);
  if (status == 0) status = ReadArrayView(ctx, 0, &n);
  if (status != 0) return AsArgTypeError(status);
  if (x.cls != ArrayClass::kDouble || n.cls != ArrayClass::kDouble) return kErrWrongArgType;
  ElementwiseShape shape;
  status = CommonElementwiseShape(x, n, &shape);
  if (status != 0) return status;
  const double* nr = static_cast<const double*>(n.real);
  const double* ni = static_cast<const double*>(n.imag);
  for (int64_t i = 0; i < n.numel; ++i) {
    if (!(std::floor(nr[i]) == nr[i]) || (ni != nullptr && ni[i] != 0)) {
      return kErrNonIntArg;
    }
  }
  const bool nScalar = n.numel == 1;
  if (nScalar && nr[0] < -310) {  // x itself
    PopValues(ctx, 1);
    return kOk;
  }
  const bool complex = x.imag != nullptr && !(nScalar && nr[0] > 310);
  double* outRe = nullptr;
  double* outIm = nullptr;
  status = AllocDoubleArray(ctx, shape.ndims, shape.dims, &outRe, complex ? &outIm : nullptr);
  if (status != 0) return status;
  const double* xr = static_cast<const double*>(x.real);
  const double* xi = static_cast<const double*>(x.imag);
  const bool xScalar = x.numel == 1;
  // A power and two divisions an element: a long array asks the stop test
  // between blocks of elements.
  constexpr int64_t kStopMask = (int64_t{1} << 20) - 1;
  for (int64_t i = 0; i < shape.numel; ++i) {
    if ((i & kStopMask) == kStopMask && KernelShouldStop()) break;
    const int64_t k = xScalar ? 0 : i;
    const double e = nr[nScalar ? 0 : i];
    double re = xr[k];
    double im = xi ? xi[k] : 0.0;
    if (e > 310) {
      re = 0.0;
      im = 0.0;
    } else if (e >= -310) {
      const double h = std::pow(10.0, e);
      re = RoundHalfUp(re / h) * h;
      im = RoundHalfUp(im / h) * h;
    }
    outRe[i] = re;
    if (outIm != nullptr) outIm[i] = im;
  }
  return DropBelowResults(ctx, 1, 2);
}

// The doors of the roundings, exponentials, logarithms and roots: {name, opcode, place, inputs,
// outputs, operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kRoundExpLogDoors[] = {
    Door("fix", kOpFix, 76, 1, 1, DOOR_OPERATION(RoundElementwise(ctx, Rounding::kFix)),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("floor", kOpFloor, 81, 1, 1, DOOR_OPERATION(RoundElementwise(ctx, Rounding::kFloor)),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("ceil", kOpCeil, 25, 1, 1, DOOR_OPERATION(RoundElementwise(ctx, Rounding::kCeil)),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("round", kOpRound, 214, 1, 1, DOOR_OPERATION(RoundElementwise(ctx, Rounding::kRound)),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("roundn", kOpRoundN, 215, 2, 1, DOOR_OPERATION(roundn(ctx)), RestrictedUse::kLong),
    Door("exp", kOpExp, 62, 1, 1, DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kExp))),
    Door("expm1", kOpExpm1, 63, 1, 1, DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kExpm1))),
    Door("log", kOpLog, 149, 1, 1, DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kLog))),
    Door("log10", kOpLog10, 150, 1, 1,
         DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kLog10))),
    Door("log1p", kOpLog1p, 151, 1, 1,
         DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kLog1p))),
    Door("log2", kOpLog2, 152, 1, 1, DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kLog2))),
    Door("sqrt", kOpSqrt, 232, 1, 1, DOOR_OPERATION(ApplyExpLogSqrt(ctx, ExpLogFunction::kSqrt))),
    Door("reallog", kOpRealLog, 200, 1, 1,
         DOOR_OPERATION(ApplyRealLogSqrt(ctx, RealOnlyFunction::kRealLog))),
    Door("realsqrt", kOpRealSqrt, 204, 1, 1,
         DOOR_OPERATION(ApplyRealLogSqrt(ctx, RealOnlyFunction::kRealSqrt))),
};

constinit const OperationDoorSet kRoundExpLogDoorSet = DoorSetOf(kRoundExpLogDoors);

}  // namespace kx
