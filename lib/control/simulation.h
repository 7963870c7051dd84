// The simulators behind lsim and dlsim: a discrete transfer function or
// state-space model run over input samples and laid out as a polyline or
// as stairs, and the resampling of curves onto given times. Input sample 0
// is time 0 of the simulated model (the origin of the drawn curve).
// Plain functions over raw arrays; they allocate nothing and never touch
// the value stack. They return 0, kKxPlotOverflow when the output does not fit,
// kErrObjTooLarge when the sample count is not a usable integer, or kCtlHalted when the break
// check fired.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/control/break_poll.h"
#include "lib/control/model_views.h"

namespace kx {

// The input: N samples (rows of nu values for a state-space model).
struct InputSamples {
  const double* values;
  int32_t N;
};

// The curve drawn: the times [t0, tf] of a model sampled at period Ts
// whose sample 0 lies at time `origin`; stairs holds each value for a
// period.
struct SimulationSpan {
  double Ts;
  double t0;
  double tf;
  double origin;
  bool stairs;
};

// Runs a discrete transfer function over the input samples and writes, at
// list[*position], the point count, the x values (origin + sample time)
// and the y values of the span, advancing *position past them;
// list[0 … capacity) is the room.
Status SimulateDiscreteTf(const TransferView& model, const InputSamples& input,
                          const SimulationSpan& span, double* list, int32_t capacity,
                          int32_t* position, const BreakPoll* poll);

// Runs a discrete state-space model from the state x0 at time 0 (or 0)
// over the input rows and writes x then the ny y arrays, *count values
// each, at the start of `area` (room doubles, whose end also holds two
// state vectors). givenState: the user gave the initial state, so the
// points start at time 0 at the earliest; otherwise the samples of a
// range before time 0 are points with y = 0.
Status SimulateDiscreteSs(const StateSpaceView& model, const InputSamples& input, const double* x0,
                          bool givenState, const SimulationSpan& span, double* area, int32_t room,
                          int32_t* count, const BreakPoll* poll);

// Replaces the curve data (x, then `curves` y arrays, source values each)
// by the values at the target times (x = the times), linearly
// interpolated, 0 before the first source point, the last source point's
// values from the last source x on. room: doubles from data on.
Status ResampleCurvesAtTimes(double* data, int32_t target, int32_t source, int32_t curves,
                             int32_t room, const double* times);

}  // namespace kx
