// Rules of the array operations for real doubles that more than one part
// computes: the elementwise kernels of this library and the register
// programs of the virtual machine, which must give the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/core/numconv.h"

namespace kx {

// mod(a, b): the result takes the sign of b; mod(a, 0) is a.
inline double RealMod(double a, double b) {
  return b == 0 ? a : std::fmod(std::fmod(a, b) + b, b);
}

// round(x): halves go up, so -2.5 gives -2.
inline double RoundHalfUp(double x) { return std::floor(x + 0.5); }

// Whether y counts as an integer exponent in the power rules (the
// infinities do), and whether it is even.
inline bool IsIntegralExponent(double y) { return std::floor(y + 0.5) == y; }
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

}  // namespace kx
