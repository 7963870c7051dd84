// Phase continuity along a curve, shared by the Bode phase, the Nichols
// points and the Nichols sampler.
#pragma once

#include <cmath>

namespace kx {

constexpr double kControlPi = 3.141592653589793;
constexpr int kUnwrapTurns = 20;

// phi moved by whole turns to lie within π of the reference: at most 20
// turns of 2π down while above ref + π, then at most 20 up while below
// ref − π. Unchanged when either is NaN.
inline double UnwrapPhase(double phi, double ref) {
  if (std::isnan(phi) || std::isnan(ref)) return phi;
  for (int k = 0; k < kUnwrapTurns && phi > ref + kControlPi; ++k) phi -= 2 * kControlPi;
  for (int k = 0; k < kUnwrapTurns && phi < ref - kControlPi; ++k) phi += 2 * kControlPi;
  return phi;
}

}  // namespace kx
