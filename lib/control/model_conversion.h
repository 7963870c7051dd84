// Conversions between the descriptions of a linear time-invariant system:
// transfer function to the companion state-space realisation and back,
// zeros-poles-gain to a cascade of first- and second-order sections, and
// the bilinear substitution s = (αw + β)/(γw + δ) of a transfer function.
//
// Plain functions over raw arrays: polynomials in descending powers (degree
// d: d + 1 coefficients), matrices row by row. They allocate nothing, take
// their scratch from the caller, report nothing and never fail; callers
// check the preconditions (a nonzero leading denominator coefficient, a
// numerator not of higher degree than the denominator, outputs that do not
// overlap the inputs).
#pragma once

#include <cstdint>

#include "lib/control/model_views.h"

namespace kx {

// Companion realisation of rows numerator rows of degree m (≤ n) over the
// denominator den of degree n: A (n x n) with first row −a_k/a_0 and ones
// on the subdiagonal, B = e_1 (n), C (rows x n), D (rows). B, C and D are
// written only when given.
void TfToSsCompanion(const double* den, int32_t n, const double* num, int32_t m, int32_t rows,
                     double* A, double* B, double* C, double* D);

// Numerators and monic denominator of the transfer functions from input iu
// (0-based) of the model. With D each of the ny numerator rows has n + 1
// coefficients, without it n. outNum may be null. work: SsToTfWorkSize(n).
void SsToTf(const StateSpaceView& model, int32_t iu, double* outNum, double* outDen, double* work);
int64_t SsToTfWorkSize(int32_t n);  // n² + 5n + 2

// A list of roots: real parts, imaginary parts (null when all are real)
// and their count.
struct RootArrays {
  double* re;
  double* im;
  int32_t count;
};

// Realises k·Π(s − z)/Π(s − p) as a cascade of sections, each new section
// placed between the input and the chain built before it: A (np x np,
// block upper triangular), B (np), C (np), *D. The zero and pole lists are
// consumed. False when a complex zero or pole has no exact conjugate among
// the rest (the outputs are then meaningless). Needs nz ≤ np.
bool ZpToSs(const RootArrays& zeros, const RootArrays& poles, double k, const StateSpaceOut& out);

// The substitution s = (αw + β)/(γw + δ).
struct BilinearMap {
  double alpha;
  double beta;
  double gamma;
  double delta;
};

// Substitutes the map into num (degree m ≤ n) and den (degree n) and
// multiplies both by (γw + δ)^n: outNum and outDen get n + 1 coefficients
// each (either may be null). With outDen both results are divided by its
// leading coefficient when that is nonzero. work: n + 1 doubles; it may be
// den's own storage, which is read ahead of every write.
void BilinearSubstituteTf(const TransferView& model, const BilinearMap& map, double* outNum,
                          double* outDen, double* work);

}  // namespace kx
