// Rules of the array operations for real doubles that more than one part
// computes: the elementwise kernels of this library and the register
// programs of the virtual machine, which must give the same bits.
#pragma once

#include <cmath>

namespace kx {

// mod(a, b): the result takes the sign of b; mod(a, 0) is a.
inline double RealMod(double a, double b) {
  return b == 0 ? a : std::fmod(std::fmod(a, b) + b, b);
}

// round(x): halves go up, so -2.5 gives -2.
inline double RoundHalfUp(double x) { return std::floor(x + 0.5); }

}  // namespace kx
