// Constants shared by the kernels and builtins of the numerical library,
// in a namespace of their own (the array library has a kPi of its own).
#pragma once

#include <limits>

namespace kx::numeric {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kTwoPi = 6.283185307179586;
// 2^-52, the relative spacing of doubles at 1.
inline constexpr double kEps = 2.220446049250313e-16;
// The floor of the modified Lentz method's continued fractions.
inline constexpr double kLentzTiny = 2.2251e-308;

}  // namespace kx::numeric
