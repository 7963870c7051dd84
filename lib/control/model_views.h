// Read-only views of a model's coefficients as the kernels take them: one
// argument naming each array and size instead of a row of pointers and
// counts that compiles with two of them swapped.
#pragma once

#include <cstdint>

namespace kx {

// A state-space model, matrices row by row: A (n x n), B (n x nu),
// C (ny x n) and D (ny x nu, or null for zeros).
struct StateSpaceView {
  const double* A;
  const double* B;
  const double* C;
  const double* D;
  int32_t n;
  int32_t nu;
  int32_t ny;
};

// Where a kernel writes a state-space model's matrices, row by row.
struct StateSpaceOut {
  double* A;
  double* B;
  double* C;
  double* D;
};

// A transfer function num/den, coefficients in descending powers.
struct TransferView {
  const double* num;
  int32_t numDegree;
  const double* den;
  int32_t denDegree;
};

}  // namespace kx
