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

// x = Re H, y = Im H. continuousMap: the model is the mapped one, the
// stored parameter is tan(θ/2) (+∞ at θ = π) and the delay rotates the
// points by e^{−jw·delay}. negFreq draws the conjugate curve with negative
// parameters.
int32_t SampleNyquistCurve(const SampledModel& model, bool storeW, bool negFreq,
                           bool continuousMap, double* out, int32_t room, int32_t maxPoints,
                           const SamplingView& view, double thetaMin, double thetaMax,
                           double delay, const BreakPoll* poll);

// x = phase of H (unwrapped along the curve, less w·delay), y = |H|;
// logMagnitude measures magnitude differences logarithmically.
int32_t SampleNicholsCurve(const SampledModel& model, bool logMagnitude, bool storeW,
                           bool negFreq, bool continuousMap, double* out, int32_t room,
                           int32_t maxPoints, const SamplingView& view, double thetaMin,
                           double thetaMax, double delay, const BreakPoll* poll);

// A discrete model over the angles [thetaMin, thetaMax] as it is.
int32_t SampleNyquistDiscrete(const SampledModel& model, bool storeW, bool negFreq, double* out,
                              int32_t room, int32_t maxPoints, const SamplingView& view,
                              double thetaMin, double thetaMax, const BreakPoll* poll);
int32_t SampleNicholsDiscrete(const SampledModel& model, bool logMagnitude, bool storeW,
                              bool negFreq, double* out, int32_t room, int32_t maxPoints,
                              const SamplingView& view, double thetaMin, double thetaMax,
                              const BreakPoll* poll);

// A continuous model (numDegree ≤ denDegree) over the frequencies [wmin,
// wmax] (wmax exactly 0: up to infinity); the mapped model takes
// 3(denDegree + 1) doubles at the end of the room.
int32_t SampleNyquistContinuous(const SampledModel& model, double delay, double wmin, double wmax,
                                bool storeW, bool negFreq, double* out, int32_t room,
                                int32_t maxPoints, const SamplingView& view,
                                const BreakPoll* poll);
int32_t SampleNicholsContinuous(const SampledModel& model, double delay, double wmin,
                                double wmax, bool logMagnitude, bool storeW, bool negFreq,
                                double* out, int32_t room, int32_t maxPoints,
                                const SamplingView& view, const BreakPoll* poll);

}  // namespace kx
