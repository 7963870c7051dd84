// Stability of a real polynomial's roots against the unit circle, and the
// gain and phase margins of a loop transfer function in unity negative
// feedback, scanned along the unit circle.
//
// Plain functions over raw coefficient arrays (descending powers); they
// allocate nothing and never touch the value stack.
#pragma once

#include <cstdint>

#include "lib/control/model_views.h"

namespace kx {

// True when every root of the real polynomial p (degree d) lies strictly
// inside the unit circle (Jury's reduction). Leading zeros lower the
// degree; a constant or the zero polynomial counts as stable. p is
// destroyed.
bool SchurCohnStable(int32_t degree, double* p);

// A loop's margins: pm the phase margin in radians (10 when there is no
// gain crossover) at pmAt, gm the gain-margin pair [lower, upper] at gmAt.
// The places are angles θ of a discrete loop, frequencies of a continuous
// one.
struct LoopMargins {
  double pm;
  double pmAt;
  double gm[2];
  double gmAt[2];
};

// Margins of the discrete loop num/den (numDegree ≤ denDegree) along
// z = e^{jθ}. False when the closed loop den + num is unstable (the
// margins are then untouched). scratch: denDegree + 1 doubles.
bool DiscreteGainPhaseMargins(const TransferView& loop, LoopMargins* margins, double* scratch);

// The same for a continuous loop, mapped to the unit circle by
// s = (v − 1)/(v + 1); the angles come back as frequencies tan(θ/2) (+∞
// at θ = π). scratch: 3(denDegree + 1) doubles.
bool GainPhaseMargins(const TransferView& loop, LoopMargins* margins, double* scratch);

}  // namespace kx
