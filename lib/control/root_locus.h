// Root-locus kernels: the traced polynomial (1 − k)·den + k·num/|num[0]|,
// the matching of a new root set to the branches' last points, and the
// adaptive walk over k in [0, 1] that builds the branches.
//
// Branch data: for each branch its point count c, then c real parts, then
// c imaginary parts; the terminator −1 after the last branch.
//
// Plain functions over raw arrays; they allocate nothing (the walk keeps
// everything in the room it is given) and never touch the value stack.
#pragma once

#include <cstdint>

#include "lib/control/break_poll.h"
#include "lib/control/model_views.h"

namespace kx {

// out (denDegree + 1) = (1 − k)·den + (k/|num[0]|)·num, num aligned at
// the constant term (numDegree ≤ denDegree).
void RootLocusPolynomial(const double* den, int32_t denDegree, const double* num,
                         int32_t numDegree, double k, double* out);

// Assigns to each new root a distinct old root (assignment[i] = index of
// the old root of new root i; needs newCount ≤ oldCount): a greedy start
// that never pairs roots with imaginary parts of opposite signs, improved
// by a bounded search that keeps conjugate pairs together. Returns the
// total distance Σ |ΔRe| + |ΔIm|; *worstMove the largest distance over
// the pairs with a complex member. A NaN root gives the identity and NaN.
// work: MatchRootSetsWorkSize(oldCount) doubles.
double MatchRootSets(const double* oldRe, const double* oldIm, int32_t oldCount,
                     const double* newRe, const double* newIm, int32_t newCount,
                     int32_t* assignment, double* worstMove, double* work);
int64_t MatchRootSetsWorkSize(int32_t oldCount);

// How finely a locus is traced: pointBudget bounds the points stored; res
// is the largest move of a complex root left unrefined; the view box
// decides which points are worth keeping.
struct LocusDetail {
  int32_t pointBudget;
  double res;
  double xmin, xmax, ymin, ymax;
};

// Walks k from 0 to 1 with steps of 0.02 refined down to ten levels and
// writes the branch data (max(numDegree, denDegree) branches; with a
// numerator of higher degree the two polynomials exchange roles) at out,
// whose room (doubles) also holds the walk's working arrays. Returns the
// doubles written, or −1 when the break check fired.
int32_t RootLocusBranches(const TransferView& model, const LocusDetail& detail, double* out,
                          int32_t room, const BreakPoll* poll);

}  // namespace kx
