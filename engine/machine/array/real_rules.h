// Rules of the array operations for real doubles that more than one part
// computes: the elementwise kernels of this library and the register
// programs of the virtual machine, which must give the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/text_kernels/numconv.h"

namespace kx {

// mod(a, b): the result takes the sign of b; mod(a, 0) is a. The exact
// remainder r = fmod(a, b) is the result when it is non-zero and already has
// the sign of a finite b: adding b and reducing again would round r to the
// spacing of b (mod(2, 1e17) would be 0). Otherwise b is added and the sum
// reduced, so that mod(-7, 3) is 2, a zero remainder stays 0 and an infinite
// b gives NaN.
inline double RealMod(double a, double b) {
  if (b == 0) return a;
  const double r = std::fmod(a, b);
  if (r != 0 && std::signbit(r) == std::signbit(b) && std::isfinite(b)) return r;
  return std::fmod(r + b, b);
}

// RealMod of a scalar statement, where integers are the common case:
// below 2^53 in magnitude the integer remainder is fmod's exact one, and
// the steps below give r, r + b (exact, nonzero, of the sign of b) or, for
// a zero remainder, a zero of the sign of b, as fmod(b, b) does. Out of
// line and apart from RealMod, so that the row kernels and the register
// programs, which inline RealMod, keep their code.
[[gnu::noinline]] inline double ScalarRealMod(double a, double b) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (b != 0 && std::fabs(a) < kExactIntegers && std::fabs(b) < kExactIntegers) {
    const auto ia = static_cast<int64_t>(a);
    const auto ib = static_cast<int64_t>(b);
    if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
      const int64_t q = ia % ib;
      if (q == 0) return std::copysign(0.0, b);
      return static_cast<double>((q < 0) == (ib < 0) ? q : q + ib);
    }
  }
  return RealMod(a, b);
}

// The extreme of two numbers as min and max of a row pick it: a NaN
// passes, and of two equal values (0 and -0) the first stays. Any grouping
// of these steps over a row picks what the reduction over the row picks.
template <typename F>
inline F RealPairExtreme(F a, F b, bool max) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  if (max) return a >= b ? a : b;
  return a <= b ? a : b;
}

// Whether y counts as an integer exponent in the power rules (the
// infinities do), and whether it is even.
inline bool IsIntegralExponent(double y) { return std::floor(y) == y; }
inline bool IsEvenExponent(double y) { return std::fmod(y, 2.0) == 0; }

// x .^ y with one exponent y for all elements, where the result is real;
// false when it is complex: a negative (or NaN) base with an exponent that
// is not an integer.
inline bool RealElementPower(double x, double y, double* r) {
  if (y == 2) {
    *r = x * x;
  } else if (IsIntegralExponent(y)) {
    *r = IsEvenExponent(y) ? std::pow(std::fabs(x), y)
         : x >= 0          ? std::pow(x, y)
                           : -std::pow(-x, y);
  } else if (x >= 0) {
    *r = std::pow(x, y);
  } else {
    return false;
  }
  return true;
}

// x ^ y of two real scalars (the matrix power), where the result is real;
// false when it is complex, as for RealElementPower.
inline bool RealScalarPower(double x, double y, double* r) {
  if (y == 2) {
    *r = x * x;
  } else if (x >= 0) {
    *r = std::pow(x, y);
  } else if (IsIntegralExponent(y)) {
    *r = std::pow(std::fabs(x), y);
    if ((static_cast<uint64_t>(DoubleToInt64TopBit(y)) & 1) != 0) *r = -*r;
  } else {
    return false;
  }
  return true;
}

// --- ranges ------------------------------------------------------------------------
// Element k (from 0) of start:step:end is start + k·step, each element one
// rounding from its exact value (repeated addition would let the rounding
// of every step add up). Element 0 is the start itself. A whole start and a
// whole step give whole numbers: start + k·step is exact there, and an end
// that rounding left just short of a whole number (1:0.3/0.1, whose end is
// 2.9999999999999996) still ends on that number. Other ranges never pass
// their end: a last element that the count's tolerance admits beyond it
// (0.3 - 3·0.1 is -5.6e-17) is the end itself. An element equal to the end
// is the end, so that a zero takes the end's sign (3:-1:-0 ends at -0).

inline bool IsWholeRangeOperand(double x) { return std::isfinite(x) && std::floor(x) == x; }

inline double RangeElement(double start, double step, double end, double k) {
  if (k == 0) return start;
  const double x = start + k * step;
  if (x == end) return end;
  const bool beyond = step > 0 ? x > end : step < 0 && x < end;
  if (!beyond || (IsWholeRangeOperand(start) && IsWholeRangeOperand(step))) return x;
  return end;
}

// The tolerance of a range's count: an end point reached up to rounding
// counts.
inline constexpr double kRangeCountTolerance = 1 + 125 * 0x1p-49;

// The same for a range of single values, whose operands carry the rounding
// of single precision (single(0.1) is 0.1000000015, so the quotient of
// single(0):single(0.1):single(1) is 10.99999985): three units of its last
// place, one for each operand. Beyond 2^20 points it would add whole
// points, and the count is floor(c).
inline constexpr double kSingleRangeCountTolerance = 1 + 3 * 0x1p-23;
inline constexpr double kSingleRangeTolerantLimit = 0x1p20;

// The quotient c = (end - start + step) / step of a range, whose floor with
// the tolerance is the count. An infinite step from a finite start takes
// the start alone when the end lies on its side (c = 1), else nothing
// (c = 0): the limit of the count as the step grows.
inline double RangeQuotient(double start, double step, double end) {
  if (std::isinf(step) && std::isfinite(start) && !std::isnan(end)) {
    return (step > 0 ? end >= start : end <= start) ? 1.0 : 0.0;
  }
  return (end - start + step) / step;
}

// The count of points for the quotient c: floor(c · tolerance), 0 for NaN
// and below 1. Beyond 2^31 points (no range is built there, but a counted
// loop runs) the tolerance would add whole points, and the count is floor(c).
inline double RangeCountOf(double c) {
  const double n = std::floor(c <= 2147483647.0 ? c * kRangeCountTolerance : c);
  return n >= 1 ? n : 0;
}

// The count of a range in the class of its values: single ranges take the
// tolerance of single precision.
inline double RangeCountOf(double c, bool single) {
  if (!single) return RangeCountOf(c);
  const double n = std::floor(c <= kSingleRangeTolerantLimit ? c * kSingleRangeCountTolerance : c);
  return n >= 1 ? n : 0;
}

// --- counted loops ---------------------------------------------------------------
// A counted loop over a real double range keeps the row [a s n k e] as its
// state: start, step, count, the number of values taken and the end, which
// no value passes. It is also the state that the register programs keep
// and step.

inline constexpr int32_t kCountedLoopCells = 5;

// The count of a counted loop from start to end by step (of single values
// with single); a zero step runs no iteration.
inline double CountedLoopCount(double start, double step, double end, bool single = false) {
  return step == 0 ? 0 : RangeCountOf(RangeQuotient(start, step, end), single);
}

// An infinite step runs at most once, with the start: it is kept as 0 so
// that value 0 is start + 0·0 rather than NaN.
inline void StartCountedLoop(double* state, double start, double step, double end,
                             bool single = false) {
  state[0] = start;
  state[1] = std::isinf(step) ? 0.0 : step;
  state[2] = CountedLoopCount(start, step, end, single);
  state[3] = 0;
  state[4] = end;
}

// Value k of the loop, the range's element k.
inline double CountedValue(const double* state, double k) {
  return RangeElement(state[0], state[1], state[4], k);
}

// The next value of the loop into *value: false when the loop is done.
inline bool NextCountedValue(double* state, double* value) {
  const double k = state[3];
  if (!(k < state[2])) return false;
  *value = CountedValue(state, k);
  state[3] = k + 1;
  return true;
}

}  // namespace kx
