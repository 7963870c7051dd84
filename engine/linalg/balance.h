// Balancing of a square matrix by a diagonal similarity with powers of two
// (the storage conventions of elimination.h).
#pragma once

#include <cstdint>

namespace kx {

// Replaces the n x n matrix re (+ i·im when im is not null) by D⁻¹·A·D,
// D = diag(scale), with powers of two chosen so that the absolute row and
// column sums of every index become comparable; scale (n) receives D. A
// zero row or column leaves its factor at 1; factors stay within
// (2^−49, 2^49).
void BalanceMatrix(int32_t n, double* re, double* im, double* scale);

}  // namespace kx
