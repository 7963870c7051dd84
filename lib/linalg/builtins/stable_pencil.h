// The ordered generalised Schur form that dare takes from a LAPACK library
// when one is installed in the context: the core has no QZ of its own. The
// library declares its routine when it installs; dare uses it only while
// the library's feature marker "=lapack" is present in the calling
// context, so a context without the library keeps the core method.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// Of the real pencil M − λ·L of order `order` (M and L row by row, left
// unchanged): Z (order x order, row by row), orthogonal, whose leading
// columns span the deflating subspace of the eigenvalues strictly inside
// the unit circle, their number in *stable, and every eigenvalue in the
// new order in eigRe/eigIm (Inf where β = 0). work: StablePencilWorkCells.
// Returns 0, kErrNoConvergence (QZ unconverged), kErrBadArg (eigenvalues
// at the unit circle that could not be ordered), or kErrNotSupported when
// the library cannot be loaded.
using StablePencilRoutine = Status (*)(int32_t order, const double* m, const double* l, double* z,
                                       double* eigRe, double* eigIm, int32_t* stable, double* work);

inline int64_t StablePencilWorkCells(int32_t order) {
  const int64_t n = order;
  // Column-major copies of M, L and Z, α (re, im), β, the logical flags as
  // whole cells, and the driver's workspace max(8n, 6n + 16) with room.
  return 3 * n * n + 4 * n + 8 * n + 16;
}

void DeclareStablePencilRoutine(StablePencilRoutine routine);

// The declared routine when `ctx` has the LAPACK library installed, else
// null.
StablePencilRoutine StablePencilRoutineFor(InterpreterContext* ctx);

}  // namespace kx
