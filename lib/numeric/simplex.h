// A dense two-phase revised simplex method with an explicit basis inverse,
// for linprog: maximise cost . x subject to A x <= b and optional bounds
// lb <= x <= ub. Plain functions over double arrays; all working storage
// comes from the caller's scratch block, nothing is allocated.
#pragma once

#include <cstdint>

namespace kx {

// Cells (8 bytes each) of scratch that SimplexSolve needs for n variables
// and m rows of A.
int64_t SimplexScratchCells(int32_t n, int32_t m);

// A linear program over n variables: maximise cost . x (cost: n values)
// subject to A x <= b (A: m x n, row by row; b: m values) and the bounds
// lb (nlb values) and ub (nub values): a missing element, -Inf in lb or
// +Inf in ub is no bound; a variable without a finite lower bound is free.
struct LinearProgram {
  int32_t n;
  int32_t m;
  const double* A;
  const double* b;
  const double* cost;
  const double* lb;
  int32_t nlb;
  const double* ub;
  int32_t nub;
};

// Solves the program. Writes x (n values): the solution, all NaN when the
// problem is infeasible, +Inf (-Inf for a variable with only an upper
// bound) where it is unbounded. False when an iteration limit ran out or
// the kernels' break test (KernelShouldStop) stopped it.
bool SimplexSolve(const LinearProgram& lp, double* x, double* scratch);

}  // namespace kx
