// Frequency-domain kernels of the control responses: the default
// frequency range of a model from its poles, the response of a
// single-input state-space model at one complex point and the singular
// values of a state-space model's response there.
//
// Plain functions over raw arrays (matrices row by row, complex matrices
// split into real then imaginary blocks); they allocate nothing, take
// every scratch array from the caller (the sizes below) and never touch
// the value stack.
#pragma once

#include <cstdint>

#include "lib/control/model_views.h"

namespace kx {

// Default range of a transfer function's frequency axis from the poles of
// den (degree d): a decade beyond the smallest and largest pole magnitude,
// [0, 10] when every pole lies at the origin, [0, 1e6] for a denominator
// above degree 6 with a pole beyond 1e6, [1, 10] for degree 0; then at
// most four decades on a logarithmic axis, or from 0 on a linear one when
// the range spans more than a decade. scratch: DefaultFreqRangeTfWorkSize.
void DefaultFreqRangeTf(const double* den, int32_t denDegree, bool logAxis, double* scratch,
                        double* wmin, double* wmax);
int64_t DefaultFreqRangeTfWorkSize(int32_t denDegree);  // 3d + 1

// The same from the eigenvalues of A (n x n); [1, 10] for n = 0 and when
// the eigenvalue iteration fails. scratch: DefaultFreqRangeSsWorkSize.
void DefaultFreqRangeSs(const double* A, int32_t n, bool logAxis, double* scratch, double* wmin,
                        double* wmax);
int64_t DefaultFreqRangeSsWorkSize(int32_t n);  // n² + 3n

// H(s) = C·(sI − A)⁻¹·B + D of a single-input model (nu = 1: B n x 1,
// D ny x 1 or null for zeros) at s = sRe + i·sIm, one complex value per
// output. work: EvalStateSpaceResponseWorkSize.
void EvalStateSpaceResponse(const StateSpaceView& model, double sRe, double sIm, double* re,
                            double* im, double* work);
int64_t EvalStateSpaceResponseWorkSize(int32_t n, int32_t ny);

// The nu singular values, in decreasing order, of G = C·(sI − A)⁻¹·B + D
// at s = sRe + i·sIm. False when the singular value iteration ran out of
// sweeps (the values are then as it left them).
// work: StateSpaceSingularValuesWorkSize.
bool StateSpaceSingularValues(const StateSpaceView& model, double sRe, double sIm, double* sv,
                              double* work);
int64_t StateSpaceSingularValuesWorkSize(int32_t n, int32_t ny, int32_t nu);

// The similarity A ← Uᵀ·A·U with Uᵀ·A·U upper Hessenberg (Householder
// reflections), carried to B ← Uᵀ·B (n x nu) and C ← C·U (ny x n): the
// response is unchanged, and each point then costs O(n²) instead of O(n³).
// work: ReduceStateSpaceToHessenbergWorkSize.
void ReduceStateSpaceToHessenberg(double* A, double* B, double* C, int32_t n, int32_t nu,
                                  int32_t ny, double* work);
int64_t ReduceStateSpaceToHessenbergWorkSize(int32_t n);  // n² + n

}  // namespace kx
