// Elementwise binary arithmetic: plus, minus, times, the two divisions, rem,
// mod, power and realpow over the double, single and integer classes (char
// and logical taking part as unsigned integers of their width), with scalar
// expansion; and the complex power of one pair of numbers.
//
// Two real double scalars are combined on the stack cells themselves. Real
// double arrays are combined into the storage of an operand that already has
// the result's layout, so that a large operation streams its operands once;
// every other combination pushes a new result and drops the operands. The
// element loops are templates on the operator so that the compiler can
// vectorise them.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/complex_math.h"
#include "engine/machine/array/real_rules.h"

namespace kx {

namespace {

// --- rules of one pair of real numbers ---------------------------------------------


struct PlusOp {
  static double Apply(double a, double b) { return a + b; }
};
struct MinusOp {
  static double Apply(double a, double b) { return a - b; }
};
struct TimesOp {
  static double Apply(double a, double b) { return a * b; }
};
struct DivideOp {
  static double Apply(double a, double b) { return a / b; }
};
struct RemOp {
  static double Apply(double a, double b) { return std::fmod(a, b); }
};
struct ModOp {
  static double Apply(double a, double b) { return RealMod(a, b); }
};
struct RealPowOp {
  static double Apply(double a, double b) { return std::pow(a, b); }
};

// Single operands are combined in double precision and rounded when stored.
template <class Op>
struct ViaDouble {
  static float Apply(float a, float b) {
    return DoubleToSingle(Op::Apply(static_cast<double>(a), static_cast<double>(b)));
  }
};

// --- integer rules: wrapping arithmetic in unsigned types ----------------------------

template <typename T>
struct IntArith {
  using U = std::make_unsigned_t<T>;
  // At least as wide as unsigned int, so that promotions never overflow.
  using W = std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, U>;
  static constexpr bool kSigned = std::is_signed_v<T>;

  static T Wrap(W v) { return static_cast<T>(static_cast<U>(v)); }
  static W Bits(T v) { return static_cast<W>(static_cast<U>(v)); }

  static T Add(T a, T b) { return Wrap(Bits(a) + Bits(b)); }
  static T Sub(T a, T b) { return Wrap(Bits(a) - Bits(b)); }
  static T Mul(T a, T b) { return Wrap(Bits(a) * Bits(b)); }
  // Truncating division; by 0 gives 0; the smallest value by -1 wraps to itself.
  static T Div(T a, T b) {
    if (b == 0) return 0;
    if constexpr (kSigned) {
      if (b == -1) return Wrap(W{0} - Bits(a));
    }
    return static_cast<T>(a / b);
  }
  static T Rem(T a, T b) {
    if (b == 0) return 0;
    if constexpr (kSigned) {
      if (b == -1) return 0;
    }
    return static_cast<T>(a % b);
  }
  // Floored modulo for signed classes (by 0 gives the dividend); the same as
  // rem for unsigned ones.
  static T Mod(T a, T b) {
    if constexpr (kSigned) {
      if (b == 0) return a;
      if (b == -1) return 0;
      T r = static_cast<T>(a % b);
      if (r != 0 && ((r < 0) != (b < 0))) r = static_cast<T>(r + b);  // opposite signs: no overflow
      return r;
    } else {
      return Rem(a, b);
    }
  }
};

template <typename T>
struct IntPlus {
  static T Apply(T a, T b) { return IntArith<T>::Add(a, b); }
};
template <typename T>
struct IntMinus {
  static T Apply(T a, T b) { return IntArith<T>::Sub(a, b); }
};
template <typename T>
struct IntTimes {
  static T Apply(T a, T b) { return IntArith<T>::Mul(a, b); }
};
template <typename T>
struct IntDivide {
  static T Apply(T a, T b) { return IntArith<T>::Div(a, b); }
};
template <typename T>
struct IntRem {
  static T Apply(T a, T b) { return IntArith<T>::Rem(a, b); }
};
template <typename T>
struct IntMod {
  static T Apply(T a, T b) { return IntArith<T>::Mod(a, b); }
};

// --- element loops -------------------------------------------------------------------------

// out may be one of the operands (same index); a scalar operand is read once.
template <class Op, typename T>
void Combine(T* out, const T* a, const T* b, int64_t n, bool aScalar, bool bScalar) {
  if (aScalar && bScalar) {
    if (n > 0) out[0] = Op::Apply(a[0], b[0]);
  } else if (aScalar) {
    const T s = a[0];
    for (int64_t i = 0; i < n; ++i) out[i] = Op::Apply(s, b[i]);
  } else if (bScalar) {
    const T s = b[0];
    for (int64_t i = 0; i < n; ++i) out[i] = Op::Apply(a[i], s);
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = Op::Apply(a[i], b[i]);
  }
}

// The array lies one cell above where its result goes: p[i] = s op p[i + 1]
// (scalar on the left) or p[i + 1] op s. Each element is read before the
// cell is overwritten, so the loop stays vectorisable.
template <class Op>
void CombineShifted(double* p, int64_t n, double s, bool scalarLeft) {
  if (scalarLeft) {
    for (int64_t i = 0; i < n; ++i) p[i] = Op::Apply(s, p[i + 1]);
  } else {
    for (int64_t i = 0; i < n; ++i) p[i] = Op::Apply(p[i + 1], s);
  }
}

void CombineRealDouble(BinaryOp op, double* out, const double* a, const double* b, int64_t n,
                       bool aScalar, bool bScalar) {
  switch (op) {
    case BinaryOp::kPlus: return Combine<PlusOp>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kMinus: return Combine<MinusOp>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kTimes: return Combine<TimesOp>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kRDivide: return Combine<DivideOp>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kRem: return Combine<RemOp>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kMod: return Combine<ModOp>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kRealPow: return Combine<RealPowOp>(out, a, b, n, aScalar, bScalar);
    default: return;
  }
}

void CombineRealDoubleShifted(BinaryOp op, double* p, int64_t n, double s, bool scalarLeft) {
  switch (op) {
    case BinaryOp::kPlus: return CombineShifted<PlusOp>(p, n, s, scalarLeft);
    case BinaryOp::kMinus: return CombineShifted<MinusOp>(p, n, s, scalarLeft);
    case BinaryOp::kTimes: return CombineShifted<TimesOp>(p, n, s, scalarLeft);
    case BinaryOp::kRDivide: return CombineShifted<DivideOp>(p, n, s, scalarLeft);
    case BinaryOp::kRem: return CombineShifted<RemOp>(p, n, s, scalarLeft);
    case BinaryOp::kMod: return CombineShifted<ModOp>(p, n, s, scalarLeft);
    case BinaryOp::kRealPow: return CombineShifted<RealPowOp>(p, n, s, scalarLeft);
    default: return;
  }
}

void CombineRealSingle(BinaryOp op, float* out, const float* a, const float* b, int64_t n,
                       bool aScalar, bool bScalar) {
  switch (op) {
    case BinaryOp::kPlus: return Combine<ViaDouble<PlusOp>>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kMinus: return Combine<ViaDouble<MinusOp>>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kTimes: return Combine<ViaDouble<TimesOp>>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kRDivide: return Combine<ViaDouble<DivideOp>>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kRem: return Combine<ViaDouble<RemOp>>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kMod: return Combine<ViaDouble<ModOp>>(out, a, b, n, aScalar, bScalar);
    case BinaryOp::kRealPow: return Combine<ViaDouble<RealPowOp>>(out, a, b, n, aScalar, bScalar);
    default: return;
  }
}

template <typename T>
void CombineIntegers(BinaryOp op, void* out, const void* a, const void* b, int64_t n, bool aScalar,
                     bool bScalar) {
  T* o = static_cast<T*>(out);
  const T* x = static_cast<const T*>(a);
  const T* y = static_cast<const T*>(b);
  switch (op) {
    case BinaryOp::kPlus: return Combine<IntPlus<T>>(o, x, y, n, aScalar, bScalar);
    case BinaryOp::kMinus: return Combine<IntMinus<T>>(o, x, y, n, aScalar, bScalar);
    case BinaryOp::kTimes: return Combine<IntTimes<T>>(o, x, y, n, aScalar, bScalar);
    case BinaryOp::kRDivide: return Combine<IntDivide<T>>(o, x, y, n, aScalar, bScalar);
    case BinaryOp::kRem: return Combine<IntRem<T>>(o, x, y, n, aScalar, bScalar);
    case BinaryOp::kMod: return Combine<IntMod<T>>(o, x, y, n, aScalar, bScalar);
    default: return;
  }
}

// --- power of real arrays ----------------------------------------------------------------

template <typename F>
F StorePart(double v) {
  if constexpr (std::is_same_v<F, float>) {
    return DoubleToSingle(v);
  } else {
    return v;
  }
}

// Per element: pow for x >= 0; the parity rule for a negative (or NaN) base
// with an integral exponent; otherwise the result on top becomes complex and
// the element is the complex power.
template <typename F>
Status PowerRealElementwise(InterpreterContext* ctx, F* out, const F* x, const F* y, int64_t n,
                            bool xScalar, bool yScalar) {
  F* outIm = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[xScalar ? 0 : i];
    const double e = y[yScalar ? 0 : i];
    double r;
    if (v >= 0) {
      r = std::pow(v, e);
    } else if (IsIntegralExponent(e)) {
      r = IsEvenExponent(e) ? std::pow(std::fabs(v), e) : -std::pow(std::fabs(v), e);
    } else {
      if (outIm == nullptr) {
        void* imag = nullptr;
        const Status status = MakeTopComplex(ctx, &imag);
        if (status != 0) return status;
        outIm = static_cast<F*>(imag);
      }
      double re = 0;
      double im = 0;
      ComplexPowerScalar(v, 0.0, e, 0.0, &re, &im);
      out[i] = StorePart<F>(re);
      outIm[i] = StorePart<F>(im);
      continue;
    }
    out[i] = StorePart<F>(r);
  }
  return kOk;
}

// Whether every element of x .^ y is real: no negative (or NaN) base meets
// an exponent that is not integral.
bool IsRealPower(const double* x, const double* y, int64_t n, bool xScalar, bool yScalar) {
  if (yScalar && IsIntegralExponent(y[0])) return true;
  if (yScalar) {
    bool allNonNegative = true;
    if (xScalar) return x[0] >= 0;
    for (int64_t i = 0; i < n; ++i) allNonNegative &= x[i] >= 0;
    return allNonNegative;
  }
  for (int64_t i = 0; i < n; ++i) {
    const double v = x[xScalar ? 0 : i];
    if (!(v >= 0) && !IsIntegralExponent(y[i])) return false;
  }
  return true;
}

// x .^ y where every element is real (IsRealPower); out may be x or y
// (same index). One exponent takes its rule (RealElementPower); one that is
// not integral is a pow per element of a nonnegative base. An array of
// exponents takes the rules of PowerRealElementwise.
void PowerRealDoubleReal(double* out, const double* x, const double* y, int64_t n, bool xScalar,
                         bool yScalar) {
  if (yScalar && !xScalar && !IsIntegralExponent(y[0])) {
    const double e = y[0];
    for (int64_t i = 0; i < n; ++i) out[i] = std::pow(x[i], e);
  } else if (yScalar && y[0] == 2) {
    for (int64_t i = 0; i < n; ++i) out[i] = x[xScalar ? 0 : i] * x[xScalar ? 0 : i];
  } else if (yScalar) {
    // An integral exponent: the rule of RealElementPower, its parity found once.
    const double e = y[0];
    const bool even = IsEvenExponent(e);
    for (int64_t i = 0; i < n; ++i) {
      const double v = x[xScalar ? 0 : i];
      out[i] = even ? std::pow(std::fabs(v), e) : v >= 0 ? std::pow(v, e) : -std::pow(-v, e);
    }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const double v = x[xScalar ? 0 : i];
      const double e = y[i];
      if (v >= 0) {
        out[i] = std::pow(v, e);
      } else {
        const double m = std::pow(std::fabs(v), e);
        out[i] = IsEvenExponent(e) ? m : -m;
      }
    }
  }
}

Status PowerRealDouble(InterpreterContext* ctx, double* out, const double* x, const double* y,
                       int64_t n, bool xScalar, bool yScalar) {
  if (IsRealPower(x, y, n, xScalar, yScalar)) {
    PowerRealDoubleReal(out, x, y, n, xScalar, yScalar);
    return kOk;
  }
  return PowerRealElementwise<double>(ctx, out, x, y, n, xScalar, yScalar);
}

// --- complex operands ------------------------------------------------------------------------

// A real dividend over a complex divisor, by the scaled quotient of every
// complex division; a zero divisor gives p * (+Inf) + 0i.
void RealOverComplex(double p, double c, double d, double* re, double* im) {
  if (c == 0 && d == 0) {
    *re = p * HUGE_VAL;
    *im = 0.0;
    return;
  }
  const ComplexValue z = ScaledSmithQuotient(p, 0.0, c, d, true);
  *re = z.re;
  *im = z.im;
}

// A real operand has a null imaginary pointer and counts as imaginary part 0.
template <BinaryOp Op, typename F>
void CombineComplex(F* outRe, F* outIm, FloatOperand<F> a, FloatOperand<F> b, int64_t n) {
  const F* aRe = a.re;
  const F* aIm = a.im;
  const F* bRe = b.re;
  const F* bIm = b.im;
  const bool aScalar = a.scalar;
  const bool bScalar = b.scalar;
  const bool aReal = aIm == nullptr;
  const bool bReal = bIm == nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t ia = aScalar ? 0 : i;
    const int64_t ib = bScalar ? 0 : i;
    const double p = aRe[ia];
    const double q = aReal ? 0.0 : static_cast<double>(aIm[ia]);
    const double c = bRe[ib];
    const double d = bReal ? 0.0 : static_cast<double>(bIm[ib]);
    double re = 0;
    double im = 0;
    if constexpr (Op == BinaryOp::kPlus) {
      re = p + c;
      im = q + d;
    } else if constexpr (Op == BinaryOp::kMinus) {
      re = p - c;
      im = q - d;
    } else if constexpr (Op == BinaryOp::kTimes) {
      if (aReal) {
        re = p * c;
        im = p * d;
      } else if (bReal) {
        re = p * c;
        im = q * c;
      } else {
        re = p * c - q * d;
        im = p * d + q * c;
      }
    } else if constexpr (Op == BinaryOp::kRDivide) {
      if (bReal) {
        re = p / c;
        im = q / c;
      } else if (aReal) {
        RealOverComplex(p, c, d, &re, &im);
      } else {
        const Complex z = ScaledDivide(p, q, c, d);
        re = z.re;
        im = z.im;
      }
    } else {
      ComplexPowerScalar(p, q, c, d, &re, &im);
    }
    outRe[i] = StorePart<F>(re);
    outIm[i] = StorePart<F>(im);
  }
}

template <typename F>
void CombineComplexByOp(BinaryOp op, F* outRe, F* outIm, FloatOperand<F> a, FloatOperand<F> b,
                        int64_t n) {
  const auto combine = [&](auto operation) {
    CombineComplex<decltype(operation)::value>(outRe, outIm, a, b, n);
  };
  switch (op) {
    case BinaryOp::kPlus: return combine(std::integral_constant<BinaryOp, BinaryOp::kPlus>());
    case BinaryOp::kMinus: return combine(std::integral_constant<BinaryOp, BinaryOp::kMinus>());
    case BinaryOp::kTimes: return combine(std::integral_constant<BinaryOp, BinaryOp::kTimes>());
    case BinaryOp::kRDivide: return combine(std::integral_constant<BinaryOp, BinaryOp::kRDivide>());
    case BinaryOp::kPower: return combine(std::integral_constant<BinaryOp, BinaryOp::kPower>());
    default: return;
  }
}

// --- operands --------------------------------------------------------------------------------

struct Operand {
  int position;  // 1 the deeper value, 0 the top one
  ArrayView view;
  bool scalar;
};

bool IsElementwiseOperator(BinaryOp op) {
  switch (op) {
    case BinaryOp::kPlus:
    case BinaryOp::kMinus:
    case BinaryOp::kTimes:
    case BinaryOp::kRDivide:
    case BinaryOp::kLDivide:
    case BinaryOp::kRem:
    case BinaryOp::kMod:
    case BinaryOp::kPower:
    case BinaryOp::kRealPow: return true;
    default:
      return false;
  }
}

// Two plain real double scalars: the result overwrites the deeper cell.
inline bool TryScalarFastPath(InterpreterContext* ctx, BinaryOp op) {
  const int32_t* d = ctx->descBase + ctx->descTop;
  if (ctx->descTop < 6 || d[-3] != kFlagPlain || d[-2] != 1 || d[-6] != kFlagPlain ||
      d[-5] != 1) {
    return false;
  }
  double* top = ctx->dataBase + ctx->dataTop;
  const double a = top[-2];
  const double b = top[-1];
  double r;
  switch (op) {
    case BinaryOp::kPlus: r = a + b; break;
    case BinaryOp::kMinus: r = a - b; break;
    case BinaryOp::kTimes: r = a * b; break;
    case BinaryOp::kRDivide: r = a / b; break;
    case BinaryOp::kLDivide: r = b / a; break;
    case BinaryOp::kRem: r = std::fmod(a, b); break;
    case BinaryOp::kMod: r = RealMod(a, b); break;
    default: return false;
  }
  top[-2] = r;
  ctx->dataTop -= 1;
  ctx->descTop -= kDescWords;
  return true;
}

// Two plain double scalars, one of them or both complex, under +, -, .*,
// ./ or .\: the complex kernel's one element, written as a complex scalar
// over the deeper operand (the general path's result, without the views).
bool TryComplexScalarFastPath(InterpreterContext* ctx, BinaryOp op) {
  const int32_t* d = ctx->descBase + ctx->descTop;
  if (ctx->descTop < 6 ||
      (op != BinaryOp::kPlus && op != BinaryOp::kMinus && op != BinaryOp::kTimes &&
       op != BinaryOp::kRDivide && op != BinaryOp::kLDivide)) {
    return false;
  }
  const auto scalarCells = [](const int32_t* w) {
    if (w[2] != 1) return 0;
    if (w[0] == kFlagPlain && w[1] == 1) return 1;
    return w[0] == kFlagComplex && w[1] == 2 ? 2 : 0;
  };
  const int32_t bCells = scalarCells(d - kDescWords);
  const int32_t aCells = scalarCells(d - 2 * kDescWords);
  if (aCells == 0 || bCells == 0 || aCells + bCells == 2) return false;
  double* top = ctx->dataBase + ctx->dataTop;
  const double* b = top - bCells;
  const double* a = b - aCells;
  FloatOperand<double> x{a, aCells == 2 ? a + 1 : nullptr, true};
  FloatOperand<double> y{b, bCells == 2 ? b + 1 : nullptr, true};
  if (op == BinaryOp::kLDivide) {  // a .\ b is b ./ a
    std::swap(x, y);
    op = BinaryOp::kRDivide;
  }
  double re = 0.0, im = 0.0;
  CombineComplexByOp(op, &re, &im, x, y, 1);
  double* out = top - aCells - bCells;
  out[0] = re;
  out[1] = im;
  ctx->dataTop -= aCells + bCells - 2;
  ctx->descTop -= kDescWords;
  int32_t* w = ctx->descBase + ctx->descTop - kDescWords;
  w[0] = kFlagComplex;
  w[1] = 2;
  w[2] = 1;
  return true;
}

// A real double operand whose storage is exactly what the allocator would
// give the result: same element count, plain for two dimensions.
bool HoldsRealDoubleResult(const Operand& x, const ElementwiseShape& s) {
  const ArrayView& v = x.view;
  if (v.cls != ArrayClass::kDouble || v.complex || v.numel != s.numel) return false;
  return s.ndims == 2 ? v.plain : !v.plain;
}

// Real double operations other than power, written over an operand's own
// storage. False when neither operand can take the result.
bool TryCombineInPlace(InterpreterContext* ctx, BinaryOp op, const Operand& a, const Operand& b,
                       const ElementwiseShape& s) {
  const Operand& deep = a.position == 1 ? a : b;
  const Operand& top = a.position == 1 ? b : a;
  const double* ar = static_cast<const double*>(a.view.real);
  const double* br = static_cast<const double*>(b.view.real);
  if (HoldsRealDoubleResult(deep, s) && (!deep.scalar || top.scalar) &&
      IsRealDoubleResult(op, ar, br, s.numel, a.scalar, b.scalar)) {
    CombineRealDoublesInto(op, static_cast<double*>(deep.view.real), ar, br, s.numel, a.scalar,
                           b.scalar);
    PopValues(ctx, 1);
    return true;
  }
  const ValueDescriptor* deepDesc = DescAt(ctx, 1);
  if (op != BinaryOp::kPower && deepDesc->flags == kFlagPlain && deepDesc->cells == 1 &&
      !top.scalar && HoldsRealDoubleResult(top, s)) {
    // The scalar's cell is reused: the array (header first) moves down by one
    // cell as its elements are combined.
    double* cell = deep.view.data;
    const double scalar = cell[0];
    if (top.view.headerCells > 0) {
      std::memmove(cell, top.view.data, static_cast<size_t>(top.view.headerCells) * 8);
    }
    CombineRealDoubleShifted(op, cell + top.view.headerCells, s.numel, scalar,
                             /*scalarLeft=*/&deep == &a);
    *DescAt(ctx, 1) = *DescAt(ctx, 0);
    ctx->descTop -= kDescWords;
    ctx->dataTop -= 1;
    return true;
  }
  return false;
}

Status CombineDoubles(InterpreterContext* ctx, BinaryOp op, const Operand& a, const Operand& b,
                      const ElementwiseShape& s) {
  const bool realOnly = op == BinaryOp::kRealPow;
  const double* ar = static_cast<const double*>(a.view.real);
  const double* br = static_cast<const double*>(b.view.real);
  const double* ai = realOnly ? nullptr : static_cast<const double*>(a.view.imag);
  const double* bi = realOnly ? nullptr : static_cast<const double*>(b.view.imag);
  const bool complexResult = ai != nullptr || bi != nullptr;
  if (complexResult && (op == BinaryOp::kRem || op == BinaryOp::kMod)) return kErrWrongType;
  if (!complexResult && s.numel > 0 && TryCombineInPlace(ctx, op, a, b, s)) {
    return kOk;
  }

  double* outRe = nullptr;
  double* outIm = nullptr;
  Status status = AllocDoubleArray(ctx, s.ndims, s.dims, &outRe, complexResult ? &outIm : nullptr);
  if (status != 0) return status;
  if (s.numel > 0) {
    if (!complexResult) {
      if (op == BinaryOp::kPower) {
        status = PowerRealDouble(ctx, outRe, ar, br, s.numel, a.scalar, b.scalar);
      } else {
        CombineRealDouble(op, outRe, ar, br, s.numel, a.scalar, b.scalar);
      }
    } else if (op == BinaryOp::kPower && ai != nullptr && bi == nullptr && b.scalar && br[0] == 2) {
      for (int64_t i = 0; i < s.numel; ++i) {
        const int64_t k = a.scalar ? 0 : i;
        const double p = ar[k];
        const double q = ai[k];
        outRe[i] = p * p - q * q;
        outIm[i] = 2 * p * q;
      }
    } else {
      CombineComplexByOp(op, outRe, outIm, FloatOperandOf<double>(a.view),
                         FloatOperandOf<double>(b.view), s.numel);
    }
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

Status CombineSingles(InterpreterContext* ctx, BinaryOp op, const Operand& a, const Operand& b,
                      const ElementwiseShape& s) {
  const bool realOnly = op == BinaryOp::kRealPow;
  const float* ar = static_cast<const float*>(a.view.real);
  const float* br = static_cast<const float*>(b.view.real);
  const float* ai = realOnly ? nullptr : static_cast<const float*>(a.view.imag);
  const float* bi = realOnly ? nullptr : static_cast<const float*>(b.view.imag);
  const bool complexResult = ai != nullptr || bi != nullptr;
  if (complexResult && (op == BinaryOp::kRem || op == BinaryOp::kMod)) return kErrWrongType;

  float* outRe = nullptr;
  float* outIm = nullptr;
  Status status = AllocSingleArray(ctx, s.ndims, s.dims, &outRe, complexResult ? &outIm : nullptr);
  if (status != 0) return status;
  if (s.numel > 0) {
    if (!complexResult) {
      if (op == BinaryOp::kPower) {
        status = PowerRealElementwise<float>(ctx, outRe, ar, br, s.numel, a.scalar, b.scalar);
      } else {
        CombineRealSingle(op, outRe, ar, br, s.numel, a.scalar, b.scalar);
      }
    } else {
      CombineComplexByOp(op, outRe, outIm, FloatOperandOf<float>(a.view),
                         FloatOperandOf<float>(b.view), s.numel);
    }
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

Status CombineIntegerArrays(InterpreterContext* ctx, BinaryOp op, const Operand& a,
                            const Operand& b, const ElementwiseShape& s) {
  if (op == BinaryOp::kPower || op == BinaryOp::kRealPow) return kErrBadArg;
  const int32_t size = a.view.elementBytes;
  const bool isUnsigned = IsUnsignedCode(a.view.code);
  void* out = nullptr;
  const Status status = AllocIntegerArray(ctx, s.ndims, s.dims, size, isUnsigned, &out);
  if (status != 0) return status;
  const int64_t n = s.numel;
  const void* x = a.view.real;
  const void* y = b.view.real;
  switch (size * (isUnsigned ? -1 : 1)) {
    case 1: CombineIntegers<int8_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case 2: CombineIntegers<int16_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case 4: CombineIntegers<int32_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case 8: CombineIntegers<int64_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case -1: CombineIntegers<uint8_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case -2: CombineIntegers<uint16_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case -4: CombineIntegers<uint32_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    case -8: CombineIntegers<uint64_t>(op, out, x, y, n, a.scalar, b.scalar); break;
    default: return kErrWrongType;
  }
  return DropBelowResults(ctx, 1, 2);
}

// base^n for an integral n >= 1 by binary powering with complex products,
// the bits taken from the highest down as the matrix power takes them. An
// n of 2^63 or more is m·2^e with m below 2^53: base^m, then e squarings
// (the same products as the bits of n). The powering stops at the first
// part that is not finite.
Complex IntegerComplexPower(Complex base, double n) {
  int squarings = 0;
  if (n >= 0x1p63) {
    int exponent = 0;
    const double fraction = std::frexp(n, &exponent);
    n = std::ldexp(fraction, 53);
    squarings = exponent - 53;
  }
  const auto bits = static_cast<uint64_t>(n);
  int top = 0;
  while ((bits >> (top + 1)) != 0) ++top;
  Complex x = base;
  for (int bit = top - 1; bit >= 0; --bit) {
    x = Multiply(x, x);
    if (((bits >> bit) & 1) != 0) x = Multiply(x, base);
    if (!std::isfinite(x.re) || !std::isfinite(x.im)) return x;
  }
  for (int k = 0; k < squarings && std::isfinite(x.re) && std::isfinite(x.im); ++k) {
    x = Multiply(x, x);
  }
  return x;
}

// p + qi to the integral power c (c != 0), the reciprocal by the complex
// division for a negative c: false when a part of the result is not
// finite, where the polar form holds the limits instead, and for a negative
// c whose positive power fell below the normal range (its reciprocal would
// keep only the few bits left).
bool ComplexPowerByProducts(double p, double q, double c, double* re, double* im) {
  Complex x = IntegerComplexPower({p, q}, std::fabs(c));
  if (c < 0) {
    if (ScaledModulus(x.re, x.im) < DBL_MIN) return false;
    x = ScaledDivide(1.0, 0.0, x.re, x.im);
  }
  if (!std::isfinite(x.re) || !std::isfinite(x.im)) return false;
  *re = x.re;
  *im = x.im;
  return true;
}

// t·v for a part t of the exponent and v of the base's logarithm: an
// exactly zero t leaves out an infinite v (the logarithm of 0 or of an
// infinite base), whose product would make the result NaN.
double ExponentTerm(double t, double v) { return t == 0 && std::isinf(v) ? 0.0 : t * v; }

// m·f for f the cosine or sine of the angle phi: an infinite modulus times
// a factor that is zero up to the rounding of phi (cos(π/2) is 6.1e-17 for
// the double nearest π/2) gives the zero of the exact angle, not ±Inf, so
// that (-Inf)^0.5 is 0 + Inf i.
double PolarPart(double m, double f, double phi) {
  if (std::isinf(m) && std::fabs(f) <= 0x1p-52 * std::fabs(phi)) return std::copysign(0.0, f);
  return m * f;
}

}  // namespace

bool IsRealDoubleResult(BinaryOp op, const double* a, const double* b, int64_t n, bool aScalar,
                        bool bScalar) {
  return op != BinaryOp::kPower || IsRealPower(a, b, n, aScalar, bScalar);
}

void CombineRealDoublesInto(BinaryOp op, double* out, const double* a, const double* b, int64_t n,
                            bool aScalar, bool bScalar) {
  if (op == BinaryOp::kPower) {
    PowerRealDoubleReal(out, a, b, n, aScalar, bScalar);
  } else if (op == BinaryOp::kLDivide) {
    CombineRealDouble(BinaryOp::kRDivide, out, b, a, n, bScalar, aScalar);
  } else {
    CombineRealDouble(op, out, a, b, n, aScalar, bScalar);
  }
}

void ComplexPowerScalar(double p, double q, double c, double d, double* re, double* im) {
  if (c == 0 && d == 0) {  // false for NaN parts
    *re = 1.0;
    *im = 0.0;
    return;
  }
  if (p == 0 && q == 0) {
    // A zero base: 0 for an exponent whose real part is positive (or 0, or
    // NaN); an infinite modulus for a negative one, as 1/0 is: Inf + 0i for
    // a real exponent, with no defined angle (NaN) when it has an imaginary
    // part.
    const bool infinite = c < 0;
    *re = infinite ? HUGE_VAL : 0.0;
    *im = infinite && d != 0 ? std::nan("") : 0.0;
    return;
  }
  // An integral real exponent: exact products, so that (1i)^2 is -1 and
  // (1 + i)^2000 is 2^1000.
  if (d == 0 && std::isfinite(c) && std::floor(c) == c && ComplexPowerByProducts(p, q, c, re, im)) {
    return;
  }
  double logModulus;
  double theta;
  if (q == 0) {
    logModulus = std::log(std::fabs(p));
    theta = p >= 0 ? 0.0 : kPi;
  } else {
    logModulus = 0.5 * std::log(p * p + q * q);
    theta = std::atan2(q, p);
  }
  const double m = std::exp(ExponentTerm(c, logModulus) - d * theta);
  const double phi = c * theta + ExponentTerm(d, logModulus);
  *re = PolarPart(m, std::cos(phi), phi);
  *im = PolarPart(m, std::sin(phi), phi);
}

Status ElementwiseBinaryOp(InterpreterContext* ctx, BinaryOp op) {
  if (TryScalarFastPath(ctx, op) || TryComplexScalarFastPath(ctx, op)) return kOk;
  if (!IsElementwiseOperator(op)) return kErrIllegal;
  Status status = ConvertArgsToCommonClass(ctx, 2);
  if (status != 0) return AsArgTypeError(status);
  Operand a{1, {}, false};
  Operand b{0, {}, false};
  status = ReadArrayView(ctx, 1, &a.view);
  if (status == 0) status = ReadArrayView(ctx, 0, &b.view);
  if (status != 0) return AsArgTypeError(status);
  ElementwiseShape shape;
  status = CommonElementwiseShape(a.view, b.view, &shape);
  if (status != 0) return status;
  a.scalar = a.view.numel == 1;
  b.scalar = b.view.numel == 1;
  if (op == BinaryOp::kLDivide) {  // a .\ b is b ./ a
    std::swap(a, b);
    op = BinaryOp::kRDivide;
  }
  switch (a.view.cls) {
    case ArrayClass::kDouble: return CombineDoubles(ctx, op, a, b, shape);
    case ArrayClass::kSingle: return CombineSingles(ctx, op, a, b, shape);
    case ArrayClass::kInteger: return CombineIntegerArrays(ctx, op, a, b, shape);
  }
  return kErrWrongArgType;
}

// The doors of the elementwise arithmetic: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kElementwiseBinaryDoors[] = {
    Door("plus", kOpPlus, 190, 2, 1, DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kPlus))),
    Door("minus", kOpMinus, 164, 2, 1, DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kMinus))),
    Door("times", kOpTimes, 259, 2, 1, DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kTimes))),
    Door("rdivide", kOpRDivide, 198, 2, 1,
         DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kRDivide))),
    Door("ldivide", kOpLDivide, 144, 2, 1,
         DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kLDivide))),
    Door("rem", kOpRem, 206, 2, 1, DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kRem))),
    Door("mod", kOpMod, 166, 2, 1, DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kMod))),
    Door("power", kOpPower, 192, 2, 1, DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kPower))),
    Door("realpow", kOpRealPow, 203, 2, 1,
         DOOR_OPERATION(ElementwiseBinaryOp(ctx, BinaryOp::kRealPow))),
};

constinit const OperationDoorSet kElementwiseBinaryDoorSet = DoorSetOf(kElementwiseBinaryDoors);

}  // namespace kx
