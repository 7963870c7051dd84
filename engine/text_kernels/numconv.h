// Explicit conversions of doubles to integers and to single precision.
//
// A plain cast of a double that is NaN, infinite or outside the target's
// range is undefined behaviour, so every conversion of a double to an
// integer (and of a double to a float) in the system goes through these
// helpers. Wrap-around is computed in unsigned arithmetic.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace kx {

constexpr double kTwoPow31 = 2147483648.0;
constexpr double kTwoPow32 = 4294967296.0;
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

// True when x is finite and has no fractional part.
inline bool IsIntegralDouble(double x) { return std::isfinite(x) && std::trunc(x) == x; }

// The nearest integer to x, halves going up (-2.5 gives -2): what round does,
// and every rounding of a double to an integer in the system. x - floor(x) is
// exact, so a value just below a half (0.49999999999999994) is not carried up
// as floor(x + 0.5) would carry it; from 2^52 on every double is an integer
// and is x itself (x + 0.5 would round to even there, turning 2^52 + 1 into
// 2^52 + 2); NaN and the infinities stay themselves.
inline double RoundHalfUp(double x) {
  if (!(std::fabs(x) < 0x1p52)) return x;
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1 : f;
}

// --- truncate and wrap (8, 16 and 32 bits) ------------------------------------

// Truncates x towards zero and reduces it modulo 2^bits (bits <= 32); returns
// the low bits as an unsigned pattern. NaN and +-Inf give 0. The remainder is
// exact (fmod), so no out-of-range cast can occur.
inline uint32_t WrapDoubleToBits(double x, int bits) {
  if (!std::isfinite(x)) return 0;
  const double modulus = std::ldexp(1.0, bits);
  const double r = std::trunc(std::fmod(x, modulus));  // |r| < 2^bits
  const uint64_t pattern = static_cast<uint64_t>(static_cast<int64_t>(r));
  return static_cast<uint32_t>(pattern & ((uint64_t{1} << bits) - 1));
}

inline int8_t DoubleToInt8Wrap(double x) { return static_cast<int8_t>(WrapDoubleToBits(x, 8)); }
inline uint8_t DoubleToUInt8Wrap(double x) { return static_cast<uint8_t>(WrapDoubleToBits(x, 8)); }
inline int16_t DoubleToInt16Wrap(double x) { return static_cast<int16_t>(WrapDoubleToBits(x, 16)); }
inline uint16_t DoubleToUInt16Wrap(double x) {
  return static_cast<uint16_t>(WrapDoubleToBits(x, 16));
}
inline int32_t DoubleToInt32Wrap(double x) { return static_cast<int32_t>(WrapDoubleToBits(x, 32)); }
inline uint32_t DoubleToUInt32Wrap(double x) { return WrapDoubleToBits(x, 32); }

// --- 64 bits --------------------------------------------------------------------

constexpr int64_t kInt64TopBit = INT64_MIN;

// Truncates x to a signed 64-bit integer; NaN, +-Inf and values outside the
// signed 64-bit range give the pattern with only the top bit set.
inline int64_t DoubleToInt64TopBit(double x) {
  if (!(x >= -kTwoPow63 && x < kTwoPow63)) return kInt64TopBit;  // NaN fails too
  return static_cast<int64_t>(x);
}

// Unsigned 64-bit target: values of [2^63, 2^64) keep their exact value;
// everything else is DoubleToInt64TopBit's pattern (so -1 gives all ones and
// NaN, +-Inf and values of 2^64 or more give only the top bit).
inline uint64_t DoubleToUInt64TopBit(double x) {
  if (x >= kTwoPow63 && x < kTwoPow64) return static_cast<uint64_t>(x);
  return static_cast<uint64_t>(DoubleToInt64TopBit(x));
}

// --- exact and saturating forms ------------------------------------------------------

// Truncates to int32; true when x equals the truncation (false for NaN,
// infinities, fractions and values outside the int32 range).
inline bool DoubleToInt32Exact(double x, int32_t* out) {
  if (!(x > -kTwoPow31 - 1.0 && x < kTwoPow31)) return false;
  const int32_t v = static_cast<int32_t>(x);
  if (static_cast<double>(v) != x) return false;
  *out = v;
  return true;
}

// Unsigned counterpart: true when x is an integer of 0 ... 2^32 - 1.
inline bool DoubleToUInt32Exact(double x, uint32_t* out) {
  if (!(x > -1.0 && x < kTwoPow32)) return false;
  const uint32_t v = static_cast<uint32_t>(x);
  if (static_cast<double>(v) != x) return false;
  *out = v;
  return true;
}

// Truncation clamped to the target range; NaN gives 0.
inline int32_t DoubleToInt32Saturate(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -kTwoPow31) return INT32_MIN;
  if (x >= kTwoPow31) return INT32_MAX;
  return static_cast<int32_t>(x);
}
inline int64_t DoubleToInt64Saturate(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -kTwoPow63) return INT64_MIN;
  if (x >= kTwoPow63) return INT64_MAX;
  return static_cast<int64_t>(x);
}

// --- single precision -----------------------------------------------------------------

// Rounds a double to the nearest float (ties to even) without the undefined
// cast of a value beyond the float range: magnitudes from FLT_MAX up to the
// midpoint 2^128 - 2^103 round to FLT_MAX, larger ones (the tie included,
// FLT_MAX being odd) to infinity.
inline float DoubleToSingle(double x) {
  if (std::isnan(x)) return static_cast<float>(x);
  const double a = std::fabs(x);
  if (a <= static_cast<double>(FLT_MAX)) return static_cast<float>(x);
  const float big = (a < 0x1.ffffffp127) ? FLT_MAX : HUGE_VALF;
  return std::signbit(x) ? -big : big;
}

}  // namespace kx
