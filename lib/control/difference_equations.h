// Running discrete models sample by sample: the difference equation of a
// transfer function for a step, an impulse or given input samples, and the
// state update of a state-space model. Plain functions over raw arrays;
// they allocate nothing and never touch the value stack.
#pragma once

#include <cstdint>

#include "lib/control/break_poll.h"
#include "lib/control/model_views.h"

namespace kx {

// The input of a difference equation: a unit step, a unit impulse, or
// samples u[k·stride] for k = 0 … count − 1 (0 beyond them).
struct DifferenceInput {
  enum Kind { kStep, kImpulse, kSamples } kind;
  const double* u;
  int64_t count;
  int64_t stride;
};

// den[0]·y_k = Σ_j b'_j·u_{k−j} − Σ_{j≥1} den[j]·y_{k−j} of the model
// num (degree m)/den (degree n), num aligned to the denominator by n − m
// leading zeros (coefficients divided by den[0]; inputs and outputs 0
// before k = 0), for k = 0 … last; the values from sample `first` on go to
// out[k − first]. ring: n doubles of history. False when the break check
// fired.
bool RunDifferenceEquation(const TransferView& model, const DifferenceInput& input, int64_t first,
                           int64_t last, double* out, double* ring, const BreakPoll* poll);

// x ← A·x + B·u for one input column (B read with row stride q); xNext is
// n doubles of work.
void StepState(const double* A, const double* B, int32_t q, int32_t n, double u, double* x,
               double* xNext);

}  // namespace kx
