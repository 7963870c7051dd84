// Adaptive sampling of Nyquist and Nichols curves along the unit circle:
// a parameter angle θ walks from θmin to θmax in steps of 0.05 radian,
// refined by bisection (at most 8 levels) where the curve bends inside the
// view box, with runs of points in one outside region collapsed to their
// ends and a point limit. The continuous entries first map the model to
// the unit circle with s = (v − 1)/(v + 1), so that θ stands for the
// frequency tan(θ/2) and the whole frequency axis fits in [0, π].
//
// Output at `out`: the count N, then x[N], y[N] and, with storeW, the
// parameters w[N]; the functions return the doubles written (1 + 2N or
// 1 + 3N), or −1 when the break check fired. The room (doubles from out
// on) also holds the working blocks and, at its end, the 32 doubles of the
// bisection stacks (and, for the continuous entries, the mapped model).
// Plain functions over raw arrays; they allocate nothing and never touch
// the value stack.
#pragma once

#include <cstdint>

#include "lib/control/break_poll.h"

namespace kx {

// A view box and the resolutions the samplers refine to (Nyquist uses
// resX only).
struct SamplingView {
  double xmin, xmax, ymin, ymax;
  double resX, resY;
};

// A transfer function num/den (degrees, descending coefficients).
struct SampledModel {
  const double* num;
  int32_t numDegree;
  const double* den;
  int32_t denDegree;
};

// How a curve is stored. storeW: the parameters w[N] follow x and y;
// negFreq: the conjugate curve, with negative parameters; logMagnitude
// (Nichols only): magnitude differences are measured logarithmically.
struct CurveStorage {
  bool storeW = false;
  bool negFreq = false;
  bool logMagnitude = false;
};

// The output area: `room` doubles from out on, and the most points kept.
struct CurveBuffer {
  double* out;
  int32_t room;
  int32_t maxPoints;
};

// The frequencies [wmin, wmax] of a continuous model (wmax exactly 0: up to
// infinity) and its delay.
struct FrequencyWalk {
  double wmin;
  double wmax;
  double delay = 0;
};

// What a curve plots. Nyquist: x = Re H, y = Im H. Nichols: x = the phase
// of H (unwrapped along the curve, less w·delay), y = |H|.
enum class CurveKind { kNyquist, kNichols };

// A discrete model over the angles [thetaMin, thetaMax] as it is.
int32_t SampleDiscreteCurve(CurveKind kind, const SampledModel& model, const CurveStorage& storage,
                            const CurveBuffer& buffer, const SamplingView& view, double thetaMin,
                            double thetaMax, const BreakPoll* poll);

// A continuous model (numDegree ≤ denDegree) over a band of frequencies;
// the mapped model takes 3(denDegree + 1) doubles at the end of the room.
int32_t SampleContinuousCurve(CurveKind kind, const SampledModel& model, const FrequencyWalk& band,
                              const CurveStorage& storage, const CurveBuffer& buffer,
                              const SamplingView& view, const BreakPoll* poll);

}  // namespace kx
